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
