// Every ".bmp" of a line, in any case, rewritten to ".jpeg" from left to right.
#include "export/image_references.h"

#include <gtest/gtest.h>

#include <string>

using namespace std::string_literals;

TEST(RewriteImageReferences, RewritesEveryBmpInAnyCaseFromLeftToRight) {
    struct Case {
        std::string line;
        std::string expected;
    } cases[] = {
        {"", ""},
        {".bmp", ".jpeg"},
        {".bmp at the start", ".jpeg at the start"},
        {"at the end a.bmp", "at the end a.jpeg"},
        {"<img src=\"a.bmp\"> <img src=\"b.bmp\">", "<img src=\"a.jpeg\"> <img src=\"b.jpeg\">"},
        {"twice in a row .bmp.bmp", "twice in a row .jpeg.jpeg"},
        {"followed by letters .bmpfoo", "followed by letters .jpegfoo"},
        {"inside a word my.bmp.old", "inside a word my.jpeg.old"},
        {"B.BMP b.Bmp c.bMp d.bmP", "B.jpeg b.jpeg c.jpeg d.jpeg"},
        {"dots before ...bmp", "dots before ...jpeg"},
        {"the jpeg put in forms nothing .b.bmpmp", "the jpeg put in forms nothing .b.jpegmp"},
        {"only the first three at the end .bm", "only the first three at the end .bm"},
        {".b", ".b"},
        {"not a reference: bmp . bmp .bnp", "not a reference: bmp . bmp .bnp"},
        {"a NUL\0 then a.bmp"s, "a NUL\0 then a.jpeg"s},
        {"NUL inside .b\0mp"s, "NUL inside .b\0mp"s},
        {"bytes beyond ASCII are no letters .\xc2mp \xe2.bmp",
         "bytes beyond ASCII are no letters .\xc2mp \xe2.jpeg"},
    };
    // Each row through both ways in: the line rewritten in place, and the line added to a table
    // as the text copy adds every line it reads.
    LineTable table;
    for (const Case& c : cases) {
        std::string line = c.line;
        RewriteImageReferences(line);
        EXPECT_EQ(line, c.expected) << "line: " << c.line;
        table.Clear();
        AppendRewritten(table, c.line);
        EXPECT_EQ(table.Text(), c.expected + "\r\n") << "line added to a table: " << c.line;
    }
}
