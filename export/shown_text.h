#pragma once
// Names as the user reads them, in the closing box, on standard error and in the progress: one
// item on one line, and two names that differ in their bytes never shown alike.
#include <string>
#include <string_view>

// The text with every byte that would break its line or hide what it is written out as an
// escape: "\n", "\r", "\t", "\xHH" for any other control character (C0, DEL and the C1 range),
// for a byte that is no part of valid UTF-8 ("bad\xffname.txt") and for the characters that
// break or turn a line (U+2028, U+2029, the bidirectional marks, embeddings and overrides);
// a backslash is written "\\", so that a name that holds "\n" itself is told from one that holds
// a line end. A backslash that is the path separator stays as it is: there it is never a part
// of a name. Every other character, in any script, shows as it is.
std::string ShownText(std::string_view text, std::string_view pathSeparator);
