#pragma once
// Every ".bmp" in a line, in any case, rewritten to ".jpeg", from left to right: the pages of
// the export name the JPEG files that the image conversion writes in place of the bitmaps.
#include <string>
#include <string_view>

#include "export/line_table.h"

// Rewrites the line in place.
void RewriteImageReferences(std::string& line);

// Adds the line to the table as RewriteImageReferences gives it, without gathering the
// rewritten line anywhere first: the stretches between the ".bmp" go to the table from where
// they are read. The text copy stores every line it reads this way.
void AppendRewritten(LineTable& table, std::string_view line);

// AppendRewritten for a line that comes in pieces, as a line longer than a read of the file
// does: the table gets the same bytes as AppendRewritten of the whole line would give it, also
// where a piece ends inside a ".bmp" ("x.b" | "mp"). Nothing of the line is gathered but the
// at most three bytes at a piece's end that may begin a ".bmp".
class RewritingAppender {
public:
    void AppendPiece(LineTable& table, std::string_view piece);
    // Ends the line in the table, with the bytes held back.
    void EndLine(LineTable& table);

private:
    std::string m_held;  // ".", ".b" or ".bm" (in any case) from the end of the last piece
};

