#pragma once
// Every ".bmp" in a line, in any case, rewritten to ".jpeg", from left to right: the pages of
// the export name the JPEG files that the image conversion writes in place of the bitmaps.
#include <string>
#include <string_view>

#include "export/line_table.h"

// Adds each line of a page to the table rewritten, in the pieces in which the line comes: whole
// from one read of the file, or a read at a time when it is longer. The table gets the same bytes
// whichever way the line is cut, also where a piece ends inside a ".bmp" ("x.b" | "mp"). The
// stretches between the ".bmp" go to the table from where they are read; nothing of the line is
// gathered but the at most three bytes at a piece's end that may begin a ".bmp".
class RewritingAppender {
public:
    // Adds the next piece of the line, every ".bmp" in it made ".jpeg".
    void RewriteImageReferences(LineTable& table, std::string_view piece);
    // Ends the line in the table, with the bytes held back.
    void EndLine(LineTable& table);

private:
    std::string m_held;  // ".", ".b" or ".bm" (in any case) from the end of the last piece
};
