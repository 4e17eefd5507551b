/*
 * Drives the bitmap check with bitmaps built in memory and compares its verdict word for word: an
 * empty Reason() means accepted, any other text is the refusal a caller would get. Most tests walk
 * a table of cases; the bytes go to CheckBitmapBytes, and in some tests also through a temporary
 * file to CheckBitmapFile, which must give the same answer. For pictures expected to pass, the
 * BitmapLayout filled in by the check is examined too, above all readByDevIL, which tells whether
 * DevIL can be left to decode the file. The tests share no state, so each can run alone; rewording
 * a refusal means changing the text expected here.
 */
#include "services/image/bitmap_check.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <string>

#include "tests/support/bitmap_files.h"
#include "tests/support/picture_streams.h"
#include "tests/support/temp_folder.h"

namespace {

// DevIL reads the 40-byte header and the OS/2 1.x one, but not 16 bits, which it scales by
// shifting, nor RLE stored from the top, nor OS/2 bitmaps shorter than 54 bytes.
bool DevILReadsIt(BitmapKind kind, bool topDown, std::size_t fileLength) {
    // The row order matters only for these two kinds: an uncompressed bitmap stored from the top
    // does not change the answer.
    const bool rle = kind == BitmapKind::Rle4 || kind == BitmapKind::Rle8;
    // The 54 bytes are the 14-byte file header and the 40-byte info header together. An OS/2 1.x
    // header has only 12 bytes, so a tiny file with one can fall below that although its kind is
    // otherwise readable.
    return kind != BitmapKind::V4Rgb24 && kind != BitmapKind::V5Rgb24 && kind != BitmapKind::Rgb16 &&
           kind != BitmapKind::Rgb16Masks565 && !(rle && topDown) && fileLength >= 54;
}

// Widths 1 to 9 give every amount of row padding at every depth.
TEST(BitmapCheck, AcceptsEveryKindWithEveryRowPaddingAndTellsWhichDevILReads) {
    // The expected answer comes from DevILReadsIt, a second statement of the rule written apart
    // from the check, so a kind added to AllBitmapKinds must be considered there as well.
    for (BitmapKind kind : AllBitmapKinds()) {
        for (int width = 1; width <= 9; ++width) {
            for (bool topDown : {false, true}) {
                // The inner min keeps the shift at 8 or less, since 1 << 32 would be undefined for
                // an int; the outer one caps the palette at 7 colours. 1 bit gives 2 colours, 4
                // bits give 16 cut to 7, and 8 bits give 256 cut to 7. For 4 and 8 bits the
                // palette is thus shorter than the depth allows. Kinds without a palette ignore
                // the number.
                const int colors = std::min(1 << std::min(BitmapKindBits(kind), 8), 7);
                const Picture picture = IsPaletteKind(kind) ? MakePalettePicture(width, 8, MakePalette(colors))
                                                            : MakeTestPicture(width, 8);
                const std::string bytes = WriteBitmap(picture, kind, topDown);
                BitmapLayout layout;
                // Comparing the reason with "" instead of testing a flag makes a failure print why
                // the picture was refused.
                EXPECT_EQ(CheckBitmapBytes(bytes, &layout).Reason(), "")
                    << BitmapKindName(kind) << " " << width << " x 8" << (topDown ? " top-down" : "");
                // The length passed is that of the finished file, headers and palette included,
                // because the 54-byte limit applies to the whole file.
                EXPECT_EQ(layout.readByDevIL, DevILReadsIt(kind, topDown, bytes.size()))
                    << BitmapKindName(kind) << " " << width << " x 8" << (topDown ? " top-down" : "");
            }
        }
    }
}

// Wraps a hand-written RLE stream in a bitmap whose header states exactly the palette it holds, so
// an index equal to colors is the first one out of range. Compression 1 is RLE8 and 2 is RLE4; a
// bits value other than 8 gets RLE4. The height stays positive, which stores the rows from the
// bottom as RLE requires.
std::string RleBitmap(std::uint16_t bits, int width, int height, std::string stream, int colors) {
    return AssembleBitmap({.width = width,
                           .height = height,
                           .bitCount = bits,
                           .compression = bits == 8 ? 1u : 2u,
                           .colorsUsed = static_cast<std::uint32_t>(colors),
                           .palette = MakePalette(colors),
                           .pixelData = std::move(stream)});
}

// RLE streams may skip pixels with an end of line, an end of bitmap or a delta; DevIL leaves those
// unset, so only the streams that skip nothing are left to it. Refused are the streams that would
// write a pixel twice, leave the picture, or use a colour beyond the palette.
TEST(BitmapCheck, FollowsRleStreamsAndLeavesToDevILOnlyThoseThatSkipNothing) {
    using namespace std::string_literals;
    // A stream is made of byte pairs. A count above 0 repeats the colour in the second byte; in
    // RLE4 that byte holds two colours that alternate. After a 0, the second byte means end of
    // line (0), end of bitmap (1), a delta followed by its steps right and down (2), or a literal
    // run of that many pixels (3 or more), padded to an even number of bytes.
    const struct {
        const char* name;
        std::uint16_t bits;
        int width, height;
        // The s suffix keeps the zero bytes; a plain literal would end at the first of them.
        // Traced at 4 x 2, "\6\1\0\0\2\1" puts 4 pixels on the first line and drops 2, ends the
        // line, then sets 2 more: 6 of 8 pixels. Traced at 4 x 3, "\1\1\0\2\2\1\1\3\0\1" sets
        // column 0, moves 2 right and 1 down to column 3, and sets that last pixel before the
        // bitmap ends.
        std::string stream;
        int colors;
        // Skipped pixels are accepted unless an earlier line ran into them. After a run of 6 in a
        // width of 4, the first 2 pixels of the next line are such pixels: ending that line after
        // 1 pixel is refused, ending it after 3 is not.
        std::string reason;
        // Compared only when reason is empty. The RLE4 rows with 3 colours show how file length
        // decides it: 16 entries of 4 bytes after the 54 bytes of headers reach byte 118. With 64
        // zero bytes appended the file has 132 bytes and qualifies; without them it has 68 and
        // does not.
        bool devil;
    } cases[] = {
        {"runs, end of line, end of bitmap", 8, 4, 2, "\4\1\0\0\4\2\0\1"s, 4, "", true},
        {"a run past the width does not go on into the next line", 8, 4, 2, "\x08\1"s, 4,
         "RLE data cut short after 4 of 8 pixels", false},
        {"a last run longer than the picture", 8, 4, 2, "\4\1\0\0\x10\3"s, 4, "", true},
        {"a literal run with its pad byte", 8, 3, 1, "\0\3\1\2\3\0"s, 4, "", true},
        {"a literal run cut short", 8, 3, 1, "\0\3\1\2"s, 4, "RLE data cut short after 0 of 3 pixels", false},
        {"a literal run without its pad byte", 8, 3, 1, "\0\3\1\2\3"s, 4, "RLE data cut short after 3 of 3 pixels",
         false},
        {"an early end of line", 8, 4, 2, "\2\1\0\0\4\1"s, 4, "", false},
        // Pixels past the width are dropped, as ImageMagick's rows padded to the stride need.
        {"an end of line after a line ran on", 8, 4, 2, "\6\1\0\0\4\2"s, 4, "", false},
        {"an end of line after a line ran on, then too little", 8, 4, 2, "\6\1\0\0\2\1"s, 4,
         "RLE data cut short after 6 of 8 pixels", false},
        {"a line padded to the stride by a run of colour 0", 8, 3, 2, "\3\1\1\0\0\0\3\2\1\0\0\1"s, 4, "", false},
        {"an absolute run past the width", 8, 3, 2, "\0\4\1\2\3\0\0\0\3\1\0\1"s, 4, "", false},
        {"RLE4: one pixel too many, as GIMP writes odd widths", 4, 3, 2, "\4\x12\0\0\4\x34\0\1"s, 16, "", false},
        {"RLE4: an absolute run past the width with its padding", 4, 3, 2, "\0\5\x12\x31\x20\0\0\0\3\x11\0\1"s, 16, "",
         false},
        {"the colours of dropped pixels are not looked at", 8, 3, 2, "\3\1\2\7\0\0\3\1\0\1"s, 4, "", false},
        {"a last line past the width", 8, 3, 2, "\3\1\0\0\0\4\1\2\3\7"s, 4, "", true},
        // A reader that runs a line on into the next would show what Windows skips.
        {"an end of bitmap after a line ran on", 8, 4, 2, "\6\1\0\1"s, 4,
         "an RLE stream that skips pixels that a line before it ran into, past the picture's width", false},
        {"a full line run on into the next without an end of line", 8, 4, 3, "\4\1\0\0\4\1\4\2\0\1"s, 4,
         "an RLE stream that skips pixels that a line before it ran into, past the picture's width", false},
        {"an early end of line where the line before ran into", 8, 4, 2, "\6\1\0\0\1\2\0\0"s, 4,
         "an RLE stream that skips pixels that a line before it ran into, past the picture's width", false},
        {"an early end of line past where the line before ran into", 8, 4, 3, "\6\1\0\0\3\2\0\0\4\1"s, 4, "", false},
        {"an early end of bitmap", 8, 4, 2, "\4\1\0\1"s, 4, "", false},
        {"a delta", 8, 4, 2, "\4\1\0\2\0\1\4\1"s, 4, "", false},
        {"a delta right and down", 8, 4, 3, "\1\1\0\2\2\1\1\3\0\1"s, 4, "", false},
        {"a delta right and down, a run past the width, an end of bitmap", 8, 4, 3, "\1\1\0\2\2\1\2\3\0\1"s, 4,
         "an RLE stream that skips pixels that a line before it ran into, past the picture's width", false},
        {"a delta to the end of a line", 8, 4, 2, "\1\1\0\2\3\0\0\0\4\1"s, 4, "", false},
        {"a delta past the end of a line", 8, 4, 2, "\1\1\0\2\4\0"s, 4, "an RLE delta past the end of a line", false},
        {"a delta past the last line", 8, 4, 2, "\1\1\0\2\0\2"s, 4, "an RLE delta past the last line", false},
        {"a delta that moves nowhere", 8, 4, 2, "\1\1\0\2\0\0\0\1"s, 4, "an RLE delta that moves nowhere", false},
        {"a delta after a line ran on", 8, 4, 2, "\6\1\0\2\1\0"s, 4,
         "an RLE delta after a line that ran past the picture's width", false},
        {"a delta cut short", 8, 4, 2, "\1\1\0\2\1"s, 4, "RLE data cut short after 1 of 8 pixels", false},
        {"no stream at all", 8, 4, 2, ""s, 4, "RLE data cut short after 0 of 8 pixels", false},
        {"a run of colour 7 of 4", 8, 4, 1, "\4\7"s, 4, "pixels of colour 7 in a palette of 4 colours", false},
        {"a literal colour 9 of 4", 8, 3, 1, "\0\3\1\x09\2\0"s, 4, "pixels of colour 9 in a palette of 4 colours",
         false},
        {"RLE4 runs of two colours", 4, 4, 2, "\4\x12\0\0\4\x34\0\1"s, 16, "", true},
        {"RLE4 literal with its pad byte", 4, 5, 1, "\0\5\x12\x34\x50\0"s, 16, "", true},
        {"RLE4 run whose second colour is 3 of 3", 4, 4, 1, "\4\x13"s + std::string(64, '\0'), 3,
         "pixels of colour 3 in a palette of 3 colours", false},
        {"RLE4 run of one pixel never shows its second colour", 4, 1, 1, "\1\x13"s + std::string(64, '\0'), 3, "",
         true},
        // DevIL reads 16 palette entries at 4 bits, here past the end of the file.
        {"RLE4 with a short palette in a short file", 4, 4, 1, "\4\x11"s, 3, "", false},
    };
    for (const auto& test : cases) {
        BitmapLayout layout;
        EXPECT_EQ(
            CheckBitmapBytes(RleBitmap(test.bits, test.width, test.height, test.stream, test.colors), &layout).Reason(),
            test.reason)
            << test.name;
        // A refused bitmap will not be decoded, so what the check left in its layout is no part of
        // the contract tested here.
        if (test.reason.empty()) {
            EXPECT_EQ(layout.readByDevIL, test.devil) << test.name;
        }
    }
}

// Uncompressed indices are checked against the palette the file holds, and the padding at the
// end of each row, which DevIL skips, is not.
TEST(BitmapCheck, FindsIndicesBeyondAShortPaletteButNotInRowPadding) {
    using namespace std::string_literals;
    // The first pixel sits in the highest bits. With 3 pixels at 1 bit, 0x20 is 0, 0, 1 and so
    // uses colour 1, while in 0x1F the three pixels are 0 and the set bits are padding. At 4 bits,
    // 01 30 reads as 0, 1, 3, and 01 2F as 0, 1, 2 with the F left over. Each kind of padding case
    // would fail if the check looked at whole bytes.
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
        std::string bytes = AssembleBitmap({.width = test.width,
                                            .bitCount = test.bits,
                                            .colorsUsed = static_cast<std::uint32_t>(test.colors),
                                            .palette = MakePalette(test.colors),
                                            .pixelData = test.row});
        // The max only lets the file grow: the one with 100 colours already has 54 + 400 + 4 = 458
        // bytes, and cutting it to 200 would lose its pixels. The zeros added lie behind the pixel
        // data and are not read as pixels.
        bytes.resize(std::max<std::size_t>(bytes.size(), 200), '\0');  // room for the 16 entries DevIL reads at 4 bits
        EXPECT_EQ(CheckBitmapBytes(bytes).Reason(), test.reason) << test.name;
    }
}

// Any mask of one run of bits within the pixel is read (a mask of 0 leaves its channel dark);
// DevIL is trusted only with one byte a channel at 32 bits, read just before the pixel data.
TEST(BitmapCheck, AcceptsMasksOfOneRunOfBitsAndLeavesToDevILOnlyByteMasks) {
    // Each refusal breaks one rule. 0xF0F0 has bits 4 to 7 and 12 to 15 set, two runs with a gap
    // between them. 0xF80000 reaches bit 23 of a 16-bit pixel. 0x0FE0 covers bits 5 to 11 and
    // meets red's 0xF800 at bit 11. A single mask of 0 is allowed, as the row with no green shows,
    // but three of them leave nothing to display.
    const struct {
        std::uint16_t bits;
        std::uint32_t red, green, blue;
        std::string reason;
        bool devil;
    } cases[] = {
        {16, 0xF800, 0x07E0, 0x001F, "", false},
        {16, 0x7C00, 0x03E0, 0x001F, "", false},
        {16, 0xC000, 0x3800, 0x0400, "", false},
        {32, 0xFF0000, 0xFF00, 0xFF, "", true},
        {32, 0xFF, 0xFF00, 0xFF0000, "", true},
        {32, 0x3FF00000, 0xFFC00, 0x3FF, "", false},
        {32, 0xFE000000, 0x01FFFF80, 0x7F, "", false},
        {32, 0xFF0000, 0, 0xFF, "", false},
        {32, 0xFF0000, 0xF0F0, 0xFF, "a bit-field mask of separate runs of bits (0xF0F0)", false},
        {16, 0xF80000, 0x07E0, 0x001F, "a bit-field mask (0xF80000) wider than 16 bits", false},
        {16, 0xF800, 0x0FE0, 0x001F, "bit-field masks that overlap (red 0xF800, green 0xFE0, blue 0x1F)", false},
        {32, 0, 0, 0, "bit-field masks that hold no colour (red 0x0, green 0x0, blue 0x0)", false},
    };
    for (const auto& test : cases) {
        // Three masks of four bytes each, in the order red, green, blue that the bitmap format
        // fixes.
        std::string masks(12, '\0');
        PutU32(masks, 0, test.red), PutU32(masks, 4, test.green), PutU32(masks, 8, test.blue);
        // The 16 bytes of pixel data are exactly 2 rows of 2 pixels at 32 bits. At 16 bits the
        // picture needs only 8 of them, and the rest trail behind it without changing the verdict.
        const std::string bytes = AssembleBitmap({.width = 2,
                                                  .height = 2,
                                                  .bitCount = test.bits,
                                                  .compression = 3,
                                                  .masks = masks,
                                                  .pixelData = std::string(16, '\x55')});
        BitmapLayout layout;
        EXPECT_EQ(CheckBitmapBytes(bytes, &layout).Reason(), test.reason)
            << std::hex << test.red << " " << test.green << " " << test.blue;
        if (test.reason.empty()) {
            EXPECT_EQ(layout.readByDevIL, test.devil) << std::hex << test.red << " " << test.green << " " << test.blue;
        }
    }
    // These are the masks 0xFF0000, 0xFF00 and 0xFF, which the table above expects DevIL to read.
    // Four more zero bytes stand between them and the pixels, so only the distance can turn
    // readByDevIL to false. The length 16 is given because the literal is full of zero bytes.
    const std::string apart = AssembleBitmap({.width = 2,
                                              .height = 2,
                                              .bitCount = 32,
                                              .compression = 3,
                                              .masks = std::string("\0\0\xFF\0\0\xFF\0\0\xFF\0\0\0\0\0\0\0", 16),
                                              .pixelData = std::string(16, '\0')});
    BitmapLayout layout;
    EXPECT_EQ(CheckBitmapBytes(apart, &layout).Reason(), "");
    EXPECT_FALSE(layout.readByDevIL) << "DevIL looks for the masks just before the pixel data";
    // The masks fill bytes 54 to 65, so an offset of 60 would make half of them pixels. The masks,
    // 0x0F0F0F0F three times, break the rules on runs and overlap too; the expected text shows
    // that the offset is reported first.
    const std::string inside = AssembleBitmap({.width = 2,
                                               .height = 2,
                                               .bitCount = 32,
                                               .compression = 3,
                                               .masks = std::string(12, '\x0F'),
                                               .pixelData = std::string(16, '\0'),
                                               .dataOffset = 60});
    EXPECT_EQ(CheckBitmapBytes(inside).Reason(), "pixel data at offset 60, inside the bit-field masks");
}

// The file's name decides which of DevIL's readers gets it, and the file is read only as far as
// the check needs, which must not change the verdict.
TEST(BitmapCheck, ChecksAFileByItsNameAndItsBytes) {
    TempFolder folder;
    const std::string good = WriteBitmap(MakeTestPicture(9, 4), BitmapKind::Rgb24);
    // The very first pair, 4 pixels of colour 7 in a palette of 4, settles the verdict. The 5000
    // zero bytes behind it make a file that need not be read to its end, which is where reading
    // only a part could give a different answer.
    const std::string rle = RleBitmap(8, 4, 2, std::string("\4\7", 2) + std::string(5000, '\0'), 4);
    WriteFile(folder / "photo.BMP", good);
    // Holds the same bytes as photo.BMP, so the name alone causes the refusal; that one also shows
    // that the case of the ending does not matter.
    WriteFile(folder / "photo.png", good);
    WriteFile(folder / "early.bmp", rle);
    // The folder and the pipe have names ending in ".bmp", so they pass the test of the name and
    // must be refused for what they are.
    MakeFolder(folder / "folder.bmp");
#ifndef _WIN32
    // Opening a pipe for reading blocks until something opens it for writing, and nothing here
    // does: a check that opened it in the ordinary way before looking at the file type would hang
    // this test instead of failing it.
    ASSERT_EQ(mkfifo((folder / "pipe.bmp").c_str(), 0600), 0);
#endif
    const struct {
        const char* name;
        std::string reason;
    } cases[] = {
        {"photo.BMP", ""},
        {"photo.png", "a name that does not end in \".bmp\""},
        {"early.bmp", CheckBitmapBytes(rle).Reason()},
        {"missing.bmp", "no such file"},
        {"folder.bmp", "not a regular file"},
#ifndef _WIN32
        {"pipe.bmp", "not a regular file"},
#endif
    };
    for (const auto& test : cases) EXPECT_EQ(CheckBitmapFile(folder / test.name).Reason(), test.reason) << test.name;
    // The table takes its expected reason for early.bmp from CheckBitmapBytes itself, which proves
    // only that both agree. This line pins the text, so the two cannot agree on a wrong verdict.
    EXPECT_EQ(CheckBitmapBytes(rle).Reason(), "pixels of colour 7 in a palette of 4 colours");
}

}  // namespace

// A JPEG is shown as sRGB, so only a profile of sRGB's primaries may be skipped: a picture whose
// profile swaps two channels back (as some test pictures do) or widens the gamut would come out
// in wrong colours.
TEST(BitmapCheck, SkipsOnlyEmbeddedProfilesOfSrgbsPrimaries) {
    const Picture picture = MakeTestPicture(6, 4);
    // A header of 124 bytes is the V5 one, the version that has fields for the place and size of
    // an embedded profile.
    const BitmapFormat format{.headerSize = 124, .bits = 24, .profile = ColorProfile::Embedded};
    const std::string srgb = WriteBitmapFile(picture, format);
    const std::string srgbProfile = IccProfileOfPrimaries(SRGB_PRIMARIES);
    const std::size_t profileAt = srgb.size() - srgbProfile.size();
    // The cases below cut and replace the end of the file, which makes sense only while the
    // profile is the last thing in it; hence an ASSERT, which stops the test here.
    ASSERT_EQ(srgb.substr(profileAt), srgbProfile);

    // Swaps the profile bytes but leaves the header as it was, with the size of the sRGB profile.
    // A replacement therefore has to be as long as the original, as the edits below are: they
    // overwrite 4 bytes with 4.
    const auto withProfile = [&](const std::string& profile) { return srgb.substr(0, profileAt) + profile; };
    std::string notRgb = srgbProfile;
    // Bytes 16 to 19 of an ICC profile name its colour space.
    notRgb.replace(16, 4, "GRAY");
    std::string noTags = srgbProfile;
    // The tag count follows the 128-byte ICC header. Setting it to 0 leaves the profile without
    // any primaries to compare, which must count as "not sRGB" and not as "nothing to object to".
    noTags.replace(128, 4, std::string(4, '\0'));
    std::string pastTheEnd = srgb;
    // One byte less is enough: the header still states the full size, so the profile now ends one
    // byte behind the file.
    pastTheEnd.resize(srgb.size() - 1);
    const std::string refused = "a bitmap with an embedded colour profile other than sRGB";
    const struct {
        const char* name;
        std::string bytes;
        std::string reason;
    } cases[] = {
        {"sRGB primaries", srgb, ""},
        {"red and green swapped", withProfile(IccProfileOfPrimaries(SWAPPED_PRIMARIES)), refused},
        {"no primaries", withProfile(noTags), refused},
        {"not an RGB profile", withProfile(notRgb), refused},
        {"cut short", pastTheEnd,
         "an embedded colour profile past the end of the file (" + std::to_string(pastTheEnd.size()) + " bytes)"},
    };
    TempFolder folder;
    for (const auto& c : cases) {
        EXPECT_EQ(CheckBitmapBytes(c.bytes).Reason(), c.reason) << c.name;
        const std::filesystem::path file = folder.Path() / "profile.bmp";
        WriteFile(file, c.bytes);
        EXPECT_EQ(CheckBitmapFile(file.string()).Reason(), c.reason) << c.name << ", from its file";
    }
}

// A JPEG or PNG stream in place of the pixels is walked to its end: its own size must be the
// header's, and it must be whole. DevIL's bitmap reader knows no such stream.
TEST(BitmapCheck, ReadsTheSizeOfJpegAndPngStreamsAndFindsTheirEnds) {
    const Picture picture = MakeTestPicture(13, 6, 2);
    const std::string jpeg = EncodeJpeg(picture), png = EncodePng(picture), wide = EncodePng(picture, true);
    std::string progressive = jpeg;  // the same frame header as a progressive one (SOF2)
    progressive[progressive.find("\xFF\xC0")] = '\xFF', progressive[progressive.find("\xFF\xC0") + 1] = '\xC2';
    std::string cmyk = jpeg;
    // Behind the two marker bytes come the segment length (2), the precision (1), the height (2)
    // and the width (2), so byte 9 from the marker is the number of components. Only this number
    // changes; the picture is still coded with its own components, so the refusal has to come from
    // the frame header.
    cmyk[cmyk.find("\xFF\xC0") + 9] = 4;
    const std::string jpegWithTrailer = jpeg + std::string(100, '\x55');
    // The cuts follow the formats. The last 2 bytes of a JPEG are its end of image marker, and the
    // last 12 of a PNG are the IEND chunk; cutting 20 also takes the end of the chunk before it.
    // The first 20 bytes of a PNG are the signature (8), the length and name of IHDR (8) and only
    // the width (4), so the height is missing.
    const struct {
        const char* name;
        std::string bytes;
        std::string reason;
        BitmapCompression compression = BitmapCompression::Jpeg;
        // The length of the stream alone: for the JPEG with 100 bytes after its end it is still
        // jpeg.size(), so the check has to find the end marker and cannot take the rest of the
        // file.
        std::uint64_t streamLength = 0;
        // 4 unless a case says otherwise; 16-bit channels take twice the room, hence 8 for the
        // wide PNG.
        std::uint32_t pixelBytes = 4;
    } cases[] = {
        {"a JPEG", WriteStreamBitmap(jpeg, StreamKind::Jpeg, 13, 6), "", BitmapCompression::Jpeg, jpeg.size()},
        {"a JPEG in a V5 header", WriteStreamBitmap(jpeg, StreamKind::Jpeg, 13, 6, 124), "", BitmapCompression::Jpeg,
         jpeg.size()},
        {"a JPEG rows from the top", WriteStreamBitmap(jpeg, StreamKind::Jpeg, 13, -6), "", BitmapCompression::Jpeg,
         jpeg.size()},
        {"a JPEG with bytes after its end", WriteStreamBitmap(jpegWithTrailer, StreamKind::Jpeg, 13, 6), "",
         BitmapCompression::Jpeg, jpeg.size()},
        {"a PNG", WriteStreamBitmap(png, StreamKind::Png, 13, 6), "", BitmapCompression::Png, png.size()},
        {"a PNG of 16-bit channels", WriteStreamBitmap(wide, StreamKind::Png, 13, 6, 108), "", BitmapCompression::Png,
         wide.size(), 8},
        {"a JPEG of another width", WriteStreamBitmap(jpeg, StreamKind::Jpeg, 12, 6),
         "an embedded JPEG picture of 13 x 6 pixels in a bitmap of 12 x 6 pixels"},
        {"a PNG of another height", WriteStreamBitmap(png, StreamKind::Png, 13, 7),
         "an embedded PNG picture of 13 x 6 pixels in a bitmap of 13 x 7 pixels"},
        {"a progressive JPEG of another height", WriteStreamBitmap(progressive, StreamKind::Jpeg, 13, 600),
         "an embedded JPEG picture of 13 x 6 pixels in a bitmap of 13 x 600 pixels"},
        {"a JPEG without its end", WriteStreamBitmap(jpeg.substr(0, jpeg.size() - 2), StreamKind::Jpeg, 13, 6),
         "an embedded JPEG stream cut short: its end of image marker is missing"},
        {"a JPEG cut in its headers", WriteStreamBitmap(jpeg.substr(0, 100), StreamKind::Jpeg, 13, 6),
         "an embedded JPEG stream cut short: its frame header is missing"},
        {"a PNG without IEND", WriteStreamBitmap(png.substr(0, png.size() - 12), StreamKind::Png, 13, 6),
         "an embedded PNG stream cut short: its IEND chunk is missing"},
        {"a PNG cut in its data", WriteStreamBitmap(png.substr(0, png.size() - 20), StreamKind::Png, 13, 6),
         "an embedded PNG stream cut short: its IEND chunk is missing"},
        {"a PNG cut in its header", WriteStreamBitmap(png.substr(0, 20), StreamKind::Png, 13, 6),
         "an embedded PNG stream cut short: its IHDR chunk is missing"},
        {"a CMYK JPEG, which DevIL reads as RGBA", WriteStreamBitmap(cmyk, StreamKind::Jpeg, 13, 6),
         "an embedded JPEG picture of 4 colour components (CMYK)"},
        {"a PNG where a JPEG should be", WriteStreamBitmap(png, StreamKind::Jpeg, 13, 6),
         "pixel data that is no JPEG stream, in a bitmap that states one"},
        {"a JPEG where a PNG should be", WriteStreamBitmap(jpeg, StreamKind::Png, 13, 6),
         "pixel data that is no PNG stream, in a bitmap that states one"},
    };
    TempFolder folder;
    for (const auto& test : cases) {
        BitmapLayout layout;
        EXPECT_EQ(CheckBitmapBytes(test.bytes, &layout).Reason(), test.reason) << test.name;
        WriteFile(folder / "stream.bmp", test.bytes);
        EXPECT_EQ(CheckBitmapFile(folder / "stream.bmp").Reason(), test.reason) << test.name << ", from its file";
        // The values below have their defaults in the refused cases and mean nothing there.
        if (!test.reason.empty()) continue;
        EXPECT_EQ(layout.compression, test.compression) << test.name;
        EXPECT_EQ(layout.streamLength, test.streamLength) << test.name;
        EXPECT_EQ(layout.BytesRead(), layout.dataOffset + test.streamLength) << test.name;
        EXPECT_EQ(layout.streamPixelBytes, test.pixelBytes) << test.name;
        EXPECT_FALSE(layout.readByDevIL) << test.name;
    }
    // OS/2 2.x headers mean RLE24 by compression 4.
    EXPECT_EQ(CheckBitmapBytes(WriteStreamBitmap(jpeg, StreamKind::Jpeg, 13, 6, 64)).Reason(),
              "a bitmap compressed with RLE24");
}

// A palette that the header states longer than the room before the pixel data is the entries in
// that room; the pixels may use those, and an index beyond them is named.
TEST(BitmapCheck, APaletteCutShortByThePixelDataHoldsTheEntriesBeforeIt) {
    const FormatCase java{{.bits = 8, .shortPalette = true}, 216};
    const std::vector<Rgb> colors = MakePalette(216);
    Picture picture{40, 30, {}};
    // Pixel i gets colour i % 216, and 1200 pixels go round the palette more than five times, so
    // each colour is in use up to the last one, 215.
    for (std::size_t i = 0; i < 40 * 30; ++i) picture.pixels.push_back(colors[i % colors.size()]);
    const std::string bytes = WriteBitmapFile(picture, java.format);
    BitmapLayout layout;
    // An ASSERT, because the edits below index the bytes by layout.dataOffset, which is meaningful
    // only after an accepted check.
    ASSERT_EQ(CheckBitmapBytes(bytes, &layout).Reason(), "");
    EXPECT_EQ(layout.colors, 216u);
    EXPECT_FALSE(layout.readByDevIL) << "DevIL reads all 256 entries that the header states";
    std::string beyond = bytes;
    // Index 216 is the first beyond the palette and 215, tried next, the last within it. Rows of
    // 40 bytes need no padding, so byte 5 is certainly a pixel. As a signed char 216 is -40: the
    // check must read the byte as unsigned to name it correctly.
    beyond[static_cast<std::size_t>(layout.dataOffset) + 5] = static_cast<char>(216);
    EXPECT_EQ(CheckBitmapBytes(beyond).Reason(), "pixels of colour 216 in a palette of 216 colours");
    std::string inside = bytes;
    inside[static_cast<std::size_t>(layout.dataOffset) + 5] = static_cast<char>(215);
    EXPECT_EQ(CheckBitmapBytes(inside).Reason(), "");
    // Entries take 4 bytes and start at byte 54, so the room before the pixels gives the count: 12
    // / 4 = 3, 14 / 4 = 3 with 2 bytes left over, and 0 / 4 and 3 / 4 both 0. A colorsUsed of 0
    // stands for the full 256 colours at 8 bits and is cut down in the same way. The pixels use
    // colours 0 to 2, which just fit 3 entries.
    const struct {
        const char* name;
        std::uint32_t colorsUsed;
        std::int64_t dataOffset;
        std::string reason;
        std::uint32_t colors;
    } cases[] = {
        {"3 of 4 stated entries before the pixels", 4, 54 + 12, "", 3},
        {"a part of an entry is not an entry", 4, 54 + 14, "", 3},
        {"no room at all", 4, 54, "a palette of no colours", 0},
        {"no whole entry", 0, 54 + 3, "a palette of no colours", 0},
    };
    for (const auto& test : cases) {
        const std::string file = AssembleBitmap({.width = 4,
                                                 .bitCount = 8,
                                                 .colorsUsed = test.colorsUsed,
                                                 .palette = MakePalette(3),
                                                 .pixelData = std::string("\0\1\2\0", 4),
                                                 .dataOffset = test.dataOffset});
        BitmapLayout found;
        EXPECT_EQ(CheckBitmapBytes(file, &found).Reason(), test.reason) << test.name;
        // The colors of the refused rows are therefore never compared.
        if (test.reason.empty()) {
            EXPECT_EQ(found.colors, test.colors) << test.name;
        }
    }
}
