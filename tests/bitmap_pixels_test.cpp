/*
 * Checks that pixel decoding turns bitmap bytes into exact RGB values, and that it refuses input
 * that does not fit its layout. Bitmaps are built in memory, and CheckBitmapBytes must accept them
 * first, because it fills the BitmapLayout that DecodeBitmapPixels and the size of the output
 * buffer depend on. Decode wraps that sequence and returns a top-down Picture for comparison. The
 * last test calls the two steps itself, so that it can change the bytes or the buffer between
 * them.
 */
#include "services/image/bitmap_pixels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "services/image/bitmap_check.h"
#include "tests/support/bitmap_files.h"

namespace {

// The decoded pixels as a picture, rows from the top.
Picture Decode(const std::string& bytes, bool bottomRowFirst = false) {
    BitmapLayout layout;
    const std::string reason = CheckBitmapBytes(bytes, &layout).Reason();
    // EXPECT does not leave the function, and ASSERT needs a void one, so the next line returns an
    // empty picture before an unfilled layout can size the buffer.
    EXPECT_EQ(reason, "");
    if (!reason.empty()) return {};
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(layout.Pixels() * 3));
    EXPECT_TRUE(DecodeBitmapPixels(layout, bytes, rgb, bottomRowFirst));
    Picture picture{static_cast<int>(layout.width), static_cast<int>(layout.height), {}};
    for (std::size_t row = 0; row < layout.height; ++row) {
        // With the bottom row first, picture row 0 of a 5-row bitmap lies in buffer row 4. Undoing
        // the flip here lets both orders be compared with the same expected picture.
        const auto from = static_cast<std::size_t>(bottomRowFirst ? layout.height - 1 - row : row);
        for (std::size_t x = 0; x < layout.width; ++x) {
            const std::uint8_t* pixel = &rgb[static_cast<std::size_t>((from * layout.width + x) * 3)];
            picture.pixels.push_back(Rgb{pixel[0], pixel[1], pixel[2]});
        }
    }
    return picture;
}

std::size_t CountDifferences(const Picture& actual, const Picture& expected) {
    // One more than the pixel count cannot be mistaken for a picture that differs everywhere, and
    // is nonzero even if nothing was expected. Returning here also keeps the loop from indexing
    // past the smaller picture.
    if (actual.width != expected.width || actual.height != expected.height) return expected.pixels.size() + 1;
    std::size_t differences = 0;
    for (std::size_t i = 0; i < expected.pixels.size(); ++i)
        differences += actual.pixels[i] == expected.pixels[i] ? 0 : 1;
    return differences;
}

// Odd sizes give every row padding, a single pixel the smallest file of each kind.
TEST(BitmapPixels, EveryFormatDecodesToExactlyItsPictureInBothRowOrders) {
    // At 24 bits a row of 7 pixels takes 21 bytes and is padded to 24, while 64 pixels fill whole
    // 4-byte units at any depth.
    const int sizes[][2] = {{1, 1}, {7, 5}, {33, 17}, {64, 40}};
    unsigned seed = 0;
    for (const FormatCase& test : FormatsOfEveryKind()) {
        for (const auto& size : sizes) {
            const Picture picture = MakePictureFor(test, size[0], size[1], ++seed);
            const std::string bytes = WriteBitmapFile(picture, test.format);
            const Picture expected = ExpectedPicture(picture, test.format);
            for (bool bottomRowFirst : {false, true})
                EXPECT_EQ(CountDifferences(Decode(bytes, bottomRowFirst), expected), 0u)
                    << test.format.Name() << " " << size[0] << " x " << size[1]
                    << (bottomRowFirst ? " bottom row first" : "");
        }
    }
}

// Each level v of an n-bit channel becomes the nearest integer to v x 255 / (2^n - 1), computed
// here in floating point: 5-bit 31 is 255, not the 248 of a shift, and 3 is 25, not the 24 of
// bit replication.
TEST(BitmapPixels, EveryLevelOfAChannelIsScaledToTheNearestOf256) {
    for (int bits : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 16, 18, 24}) {
        // Up to 11 bits each level is tested; from 12 bits on, 4096 levels spread from 0 to the
        // maximum keep the bitmap small.
        const std::uint32_t levels = bits >= 12 ? 4096 : 1u << bits;
        const std::uint32_t maximum = bits == 32 ? 0xFFFFFFFFu : (std::uint32_t{1} << bits) - 1;
        std::string row;
        for (std::uint32_t i = 0; i < levels; ++i) {
            // The product needs 64 bits: 4095 x 16777215 for a 24-bit channel overflows 32. The
            // last i gives exactly the maximum.
            const std::uint32_t level = bits >= 12
                                            ? static_cast<std::uint32_t>(std::uint64_t{i} * maximum / (levels - 1))
                                            : i;
            // Each level is one 32-bit pixel, low byte first, so the row needs no padding.
            for (int shift = 0; shift < 32; shift += 8) row.push_back(static_cast<char>((level >> shift) & 0xFF));
        }
        std::string masks(12, '\0');
        // For 5 bits the masks are 0x1F, 0x20 and 0x40. No level exceeds the maximum, so green
        // must decode to 0.
        PutU32(masks, 0, maximum);  // red takes the low bits; green and blue one bit each above them
        PutU32(masks, 4, bits < 31 ? 1u << bits : 0);
        PutU32(masks, 8, bits < 30 ? 1u << (bits + 1) : 0);
        const Picture decoded = Decode(AssembleBitmap({.width = static_cast<std::int32_t>(levels),
                                                       .bitCount = 32,
                                                       .compression = 3,
                                                       .masks = masks,
                                                       .pixelData = row}));
        ASSERT_EQ(decoded.pixels.size(), levels) << bits << " bits";
        for (std::uint32_t i = 0; i < levels; ++i) {
            const double level = bits >= 12 ? static_cast<double>(std::uint64_t{i} * maximum / (levels - 1)) : i;
            // The maximum is odd, so no level falls halfway between two integers and the rounding
            // of ties cannot matter.
            EXPECT_EQ(decoded.pixels[i].red, std::lround(level * 255.0 / maximum)) << bits << " bits, level " << level;
            EXPECT_EQ(decoded.pixels[i].green, 0) << bits << " bits, level " << level;
        }
    }
}

// The pixels that an RLE stream skips take palette colour 0, whichever way they are skipped.
TEST(BitmapPixels, PixelsThatRleSkipsTakeColourZero) {
    using namespace std::string_literals;
    // Colour 0 is deliberately not black, so skipped pixels left at zero bytes would fail the
    // comparison.
    const std::vector<Rgb> palette = {{10, 20, 30}, {200, 100, 50}, {0, 255, 0}};
    const Rgb o = palette[0], a = palette[1], b = palette[2];
    const struct {
        const char* name;
        // Pairs of count and colour, where a count of 0 introduces 0 for end of line, 1 for end of
        // bitmap or 2 for a move right and up. The bottom row comes first: in
        // "\1\2\0\2\1\2\1\1\0\1" b lands at the bottom left, the move goes from x = 1 to x = 2 two
        // rows higher, and a lands in the top row. The s suffix keeps the zero bytes, at which a
        // plain literal would end.
        std::string stream;
        std::vector<Rgb> expected;  // 4 x 3, rows from the top
    } cases[] = {
        {"an end of line after two", "\2\1\0\0\4\2\0\0\4\1\0\1"s, {a, a, a, a, b, b, b, b, a, a, o, o}},
        {"an end of bitmap", "\4\1\0\1"s, {o, o, o, o, o, o, o, o, a, a, a, a}},
        {"a delta right", "\1\2\0\2\2\0\1\2\0\0\4\1\0\0\4\1\0\1"s, {a, a, a, a, a, a, a, a, b, o, o, b}},
        {"a delta down and right", "\1\2\0\2\1\2\1\1\0\1"s, {o, o, a, o, o, o, o, o, b, o, o, o}},
        {"a delta to the end of a line, then its end",
         "\1\2\0\2\3\0\0\0\4\1\0\1"s,
         {o, o, o, o, a, a, a, a, b, o, o, o}},
    };
    for (const auto& test : cases) {
        const Picture decoded = Decode(AssembleBitmap({.width = 4,
                                                       .height = 3,
                                                       .bitCount = 8,
                                                       .compression = 1,
                                                       .colorsUsed = 3,
                                                       .palette = palette,
                                                       .pixelData = test.stream}));
        EXPECT_EQ(decoded.pixels, test.expected) << test.name;
    }
}

// The decoder reads no byte beyond the bytes it is given, even when the layout is another file's:
// a file that changed between the check and the load.
TEST(BitmapPixels, RefusesBytesThatAreNotTheOnesChecked) {
    const FormatCase rle{{.headerSize = 124, .bits = 8, .storage = PixelStorage::Rle}, 40};
    const std::string bytes = WriteBitmapFile(MakePictureFor(rle, 30, 20), rle.format);
    BitmapLayout layout;
    ASSERT_EQ(CheckBitmapBytes(bytes, &layout).Reason(), "");
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(layout.Pixels() * 3));
    // The layout still describes the whole file, so one missing byte must be enough for a refusal.
    EXPECT_FALSE(DecodeBitmapPixels(layout, bytes.substr(0, bytes.size() - 1), rgb));
    std::string cut = bytes;
    const auto dataOffset = static_cast<std::size_t>(layout.dataOffset);
    // The length stays the same, so only the stream's content can give it away: each pair now
    // reads as 255 pixels of colour 255.
    cut.replace(dataOffset, cut.size() - dataOffset, cut.size() - dataOffset, '\xFF');
    EXPECT_FALSE(DecodeBitmapPixels(layout, cut, rgb)) << "a stream of colours beyond the palette";
    // Room for one pixel too few.
    std::vector<std::uint8_t> small(rgb.size() - 3);
    EXPECT_FALSE(DecodeBitmapPixels(layout, bytes, small));
    // The unaltered bytes and the full buffer still decode with this layout, so the refusals above
    // come from what was changed.
    EXPECT_TRUE(DecodeBitmapPixels(layout, bytes, rgb));
}

}  // namespace
