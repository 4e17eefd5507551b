// Every ".bmp" of a line, in any case, rewritten to ".jpeg" from left to right, however the line
// is cut into the pieces in which the text copy reads it.
#include "export/image_references.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// The line cut at the given places, in order; a place may repeat, which gives an empty piece
// as a read does when a line end is the first byte of the next block.
std::vector<std::string> PiecesOf(const std::string& line, const std::vector<std::size_t>& cuts) {
    std::vector<std::string> pieces;
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        pieces.push_back(line.substr(from, cut - from));
        from = cut;
    }
    pieces.push_back(line.substr(from));
    return pieces;
}

// Every way of cutting the line that is tried: whole, in two at each place, one byte a piece,
// and one byte a piece with an empty piece between each two.
std::vector<std::vector<std::string>> CutsOf(const std::string& line) {
    std::vector<std::vector<std::string>> ways = {{line}};
    std::vector<std::size_t> everyByte, everyByteAndEmpty;
    for (std::size_t at = 0; at <= line.size(); ++at) {
        ways.push_back(PiecesOf(line, {at}));
        if (at > 0 && at < line.size()) everyByte.push_back(at);
        if (at > 0 && at < line.size()) everyByteAndEmpty.insert(everyByteAndEmpty.end(), {at, at});
    }
    ways.push_back(PiecesOf(line, everyByte));
    ways.push_back(PiecesOf(line, everyByteAndEmpty));
    return ways;
}

std::string Shown(const std::vector<std::string>& pieces) {
    std::string shown;
    for (const std::string& piece : pieces) shown += ::testing::PrintToString(piece) + " | ";
    return shown;
}

}  // namespace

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
        {".", "."},
        {"a dot that begins none: .bm.bmp", "a dot that begins none: .bm.jpeg"},
        {"not a reference: bmp . bmp .bnp", "not a reference: bmp . bmp .bnp"},
        {"a NUL\0 then a.bmp"s, "a NUL\0 then a.jpeg"s},
        {"NUL inside .b\0mp"s, "NUL inside .b\0mp"s},
        {"bytes beyond ASCII are no letters .\xc2mp \xe2.bmp", "bytes beyond ASCII are no letters .\xc2mp \xe2.jpeg"},
    };
    // The line "mp" after each: what a line's end held back must not join the next line.
    for (const Case& c : cases) {
        for (const std::vector<std::string>& pieces : CutsOf(c.line)) {
            LineTable table;
            RewritingAppender rewriting;
            for (const std::string& piece : pieces) rewriting.RewriteImageReferences(table, piece);
            rewriting.EndLine(table);
            rewriting.RewriteImageReferences(table, "mp");
            rewriting.EndLine(table);
            EXPECT_EQ(table.Text(), c.expected + "\r\nmp\r\n") << "line in pieces: " << Shown(pieces);
        }
    }
}
