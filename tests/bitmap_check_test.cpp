#include "services/bitmap_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "tests/support/bitmap_files.h"
#include "tests/support/temp_folder.h"

namespace {

std::string ExpectedVerdict(BitmapKind kind) {
    if (kind == BitmapKind::V4Rgb24) return "unsupported BMP header (108 bytes, V4)";
    if (kind == BitmapKind::V5Rgb24) return "unsupported BMP header (124 bytes, V5)";
    return "";
}

// Widths 1 to 9 give every amount of row padding at every depth.
TEST(BitmapCheck, AcceptsEveryKindThatDevILReadsWithEveryRowPadding) {
    for (BitmapKind kind : AllBitmapKinds()) {
        for (int width = 1; width <= 9; ++width) {
            for (bool topDown : {false, true}) {
                const int colors = std::min(1 << std::min(BitmapKindBits(kind), 8), 7);
                const Picture picture = IsPaletteKind(kind) ? MakePalettePicture(width, 8, MakePalette(colors))
                                                            : MakeTestPicture(width, 8);
                EXPECT_EQ(CheckBitmapBytes(WriteBitmap(picture, kind, topDown)), ExpectedVerdict(kind))
                    << BitmapKindName(kind) << " " << width << " x 8" << (topDown ? " top-down" : "");
            }
        }
    }
}

std::string RleBitmap(std::uint16_t bits, int width, int height, std::string stream, int colors) {
    return AssembleBitmap({.width = width, .height = height, .bitCount = bits, .compression = bits == 8 ? 1u : 2u,
                           .colorsUsed = static_cast<std::uint32_t>(colors), .palette = MakePalette(colors),
                           .pixelData = std::move(stream)});
}

// DevIL decodes RLE without bounds on what it leaves out: the check lets through only the
// streams that write every pixel once, in order, inside the palette.
TEST(BitmapCheck, FollowsRleStreamsAsDevILDecodesThem) {
    using namespace std::string_literals;
    const struct {
        const char* name;
        std::uint16_t bits;
        int width, height;
        std::string stream;
        int colors;
        std::string reason;
    } cases[] = {
        {"runs, end of line, end of bitmap", 8, 4, 2, "\4\1\0\0\4\2\0\1"s, 4, ""},
        {"one run over both lines", 8, 4, 2, "\x08\1"s, 4, ""},
        {"a last run longer than the picture", 8, 4, 2, "\x10\3"s, 4, ""},
        {"a literal run with its pad byte", 8, 3, 1, "\0\3\1\2\3\0"s, 4, ""},
        {"a literal run cut short", 8, 3, 1, "\0\3\1\2"s, 4, "RLE data cut short after 0 of 3 pixels"},
        {"a literal run without its pad byte", 8, 3, 1, "\0\3\1\2\3"s, 4, "RLE data cut short after 3 of 3 pixels"},
        {"an early end of line", 8, 4, 2, "\2\1\0\0\4\1"s, 4, "an RLE line that ends after 2 of 4 pixels, leaving the rest unset"},
        {"an end of line after a line ran on", 8, 4, 2, "\6\1\0\0\2\1"s, 4, "an RLE end of line after a line that ran past the picture's width"},
        {"an early end of bitmap", 8, 4, 2, "\4\1\0\1"s, 4, "an RLE end of bitmap after 4 of 8 pixels, leaving the rest unset"},
        {"a delta", 8, 4, 2, "\4\1\0\2\0\1\4\1"s, 4, "an RLE delta, whose skipped pixels DevIL leaves unset"},
        {"no stream at all", 8, 4, 2, ""s, 4, "RLE data cut short after 0 of 8 pixels"},
        {"a run of colour 7 of 4", 8, 4, 1, "\4\7"s, 4, "pixels of colour 7 in a palette of 4 colours"},
        {"a literal colour 9 of 4", 8, 3, 1, "\0\3\1\x09\2\0"s, 4, "pixels of colour 9 in a palette of 4 colours"},
        {"RLE4 runs of two colours", 4, 4, 2, "\4\x12\0\0\4\x34\0\1"s, 16, ""},
        {"RLE4 literal with its pad byte", 4, 5, 1, "\0\5\x12\x34\x50\0"s, 16, ""},
        {"RLE4 run whose second colour is 3 of 3", 4, 4, 1, "\4\x13"s + std::string(64, '\0'), 3,
         "pixels of colour 3 in a palette of 3 colours"},
        {"RLE4 run of one pixel never shows its second colour", 4, 1, 1, "\1\x13"s + std::string(64, '\0'), 3, ""},
        {"RLE4 with a short palette in a short file", 4, 4, 1, "\4\x11"s, 3, "a palette that runs past the end of the file"},
    };
    for (const auto& test : cases)
        EXPECT_EQ(CheckBitmapBytes(RleBitmap(test.bits, test.width, test.height, test.stream, test.colors)), test.reason)
            << test.name;
}

// Uncompressed indices are checked against the palette the file holds, and the padding at the
// end of each row, which DevIL skips, is not.
TEST(BitmapCheck, FindsIndicesBeyondAShortPaletteButNotInRowPadding) {
    using namespace std::string_literals;
    const struct {
        const char* name;
        std::uint16_t bits;
        int width;
        std::string row;  // the one row of pixel data, padded to 4 bytes
        int colors;
        std::string reason;
    } cases[] = {
        {"1 bit, colour 1 of 1", 1, 3, "\x20\0\0\0"s, 1, "pixels of colour 1 in a palette of 1 colour"},
        {"1 bit, set bits only in the padding", 1, 3, "\x1F\xFF\xFF\xFF"s, 1, ""},
        {"4 bits, colour 3 of 3", 4, 3, "\x01\x30\0\0"s, 3, "pixels of colour 3 in a palette of 3 colours"},
        {"4 bits, a high nibble only in the padding", 4, 3, "\x01\x2F\xFF\xFF"s, 3, ""},
        {"8 bits, colour 200 of 100", 8, 2, "\x05\xC8\0\0"s, 100, "pixels of colour 200 in a palette of 100 colours"},
    };
    for (const auto& test : cases) {
        std::string bytes = AssembleBitmap({.width = test.width, .bitCount = test.bits,
                                            .colorsUsed = static_cast<std::uint32_t>(test.colors),
                                            .palette = MakePalette(test.colors), .pixelData = test.row});
        bytes.resize(std::max<std::size_t>(bytes.size(), 200), '\0');  // room for the 16 entries DevIL reads at 4 bits
        EXPECT_EQ(CheckBitmapBytes(bytes), test.reason) << test.name;
    }
}

// DevIL scales each channel by shifting its mask to 8 bits, which only works for a contiguous
// run of at most 8 bits, read from the 12 bytes just before the pixel data.
TEST(BitmapCheck, AcceptsOnlyBitFieldMasksThatDevILConverts) {
    const struct {
        std::uint16_t bits;
        std::uint32_t red, green, blue;
        bool accepted;
    } cases[] = {
        {16, 0xF800, 0x07E0, 0x001F, true},           {16, 0x7C00, 0x03E0, 0x001F, true},
        {32, 0xFF0000, 0xFF00, 0xFF, true},           {32, 0x3FF00000, 0xFFC00, 0x3FF, false},
        {32, 0xFF0000, 0xF0F0, 0xFF, false},          {16, 0xF80000, 0x07E0, 0x001F, false},
        {16, 0, 0x07E0, 0x001F, false},
    };
    for (const auto& test : cases) {
        std::string masks(12, '\0');
        PutU32(masks, 0, test.red), PutU32(masks, 4, test.green), PutU32(masks, 8, test.blue);
        const std::string bytes = AssembleBitmap({.width = 2, .height = 2, .bitCount = test.bits, .compression = 3,
                                                  .masks = masks, .pixelData = std::string(16, '\x55')});
        EXPECT_EQ(CheckBitmapBytes(bytes).empty(), test.accepted) << std::hex << test.red << " " << test.green << " " << test.blue;
    }
    const std::string apart = AssembleBitmap({.width = 2, .height = 2, .bitCount = 16, .compression = 3,
                                              .masks = std::string(16, '\x0F'), .pixelData = std::string(8, '\0')});
    EXPECT_EQ(CheckBitmapBytes(apart), "pixel data at offset 70, not right after the bit-field masks where DevIL looks for them");
}

// The file's name decides which of DevIL's readers gets it, and the file is read only as far as
// the check needs, which must not change the verdict.
TEST(BitmapCheck, ChecksAFileByItsNameAndItsBytes) {
    TempFolder folder;
    const std::string good = WriteBitmap(MakeTestPicture(9, 4), BitmapKind::Rgb24);
    const std::string rle = RleBitmap(8, 4, 2, std::string("\4\1\0\1", 4) + std::string(5000, '\0'), 4);
    WriteFile(folder / "photo.BMP", good);
    WriteFile(folder / "photo.png", good);
    WriteFile(folder / "early.bmp", rle);
    MakeFolder(folder / "folder.bmp");
    ASSERT_EQ(mkfifo((folder / "pipe.bmp").c_str(), 0600), 0);
    const struct {
        const char* name;
        std::string reason;
    } cases[] = {
        {"photo.BMP", ""},
        {"photo.png", "a name that does not end in \".bmp\", which DevIL would read as another format"},
        {"early.bmp", CheckBitmapBytes(rle)},
        {"missing.bmp", "no such file"},
        {"folder.bmp", "not a regular file"},
        {"pipe.bmp", "not a regular file"},
    };
    for (const auto& test : cases) EXPECT_EQ(CheckBitmapFile(folder / test.name), test.reason) << test.name;
    EXPECT_EQ(CheckBitmapBytes(rle), "an RLE end of bitmap after 4 of 8 pixels, leaving the rest unset");
}

}  // namespace
