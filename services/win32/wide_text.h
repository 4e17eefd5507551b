#pragma once
// The program's strings are UTF-8; Windows' calls take and give UTF-16 (the "W" calls). Every
// name and text crosses over here, at the boundary, for the files room and the window room
// alike, so that a name in any script reaches the file that it names and is listed as it is:
// the ANSI calls would turn "日本.bmp" into "??.bmp".
#include <string>
#include <string_view>

// UTF-16 of UTF-8 text; a byte sequence that is no UTF-8 becomes U+FFFD, and names no file.
std::wstring WideText(std::string_view text);

// UTF-8 of UTF-16 text; an unpaired surrogate becomes U+FFFD.
std::string NarrowText(std::wstring_view text);
