/*
 * Builds in memory the small bitmaps the fuzzer starts from, each with a file name and whether the
 * program should convert it. Plain kinds, detailed formats and embedded JPEG or PNG streams are
 * expected to convert, and a last group to be refused. The replay's --seeds run compares this with
 * the real result, so a wrong flag here fails it.
 */
#include "tests/fuzz/bitmap_seeds.h"

#include <algorithm>

#include "tests/support/picture_streams.h"

namespace {

// A top-down bitmap states a negative height, which the unsigned 16-bit height of the old OS/2
// header cannot hold. The RLE kinds pass, so their top-down seeds are expected to convert.
bool CanBeTopDown(BitmapKind kind) {
    return kind != BitmapKind::Os2Palette1 && kind != BitmapKind::Os2Palette4 && kind != BitmapKind::Os2Palette8 &&
           kind != BitmapKind::Os2Rgb24;
}

}  // namespace

std::vector<BitmapSeed> MakeBitmapSeeds() {
    std::vector<BitmapSeed> seeds;
    // Rows of 24-bit pixels take 3, 21 and 48 bytes at these widths, so they need 1, 3 and 0 bytes
    // of padding.
    const int sizes[][2] = {{1, 1}, {7, 3}, {16, 9}};
    for (BitmapKind kind : AllBitmapKinds()) {
        for (const auto& size : sizes) {
            for (bool topDown : {false, true}) {
                if (topDown && !CanBeTopDown(kind)) continue;
                // Gives 2 colours at 1 bit, 16 at 4 bits and 40 at 8 bits. The inner limit matters
                // for 32 bits, where the shift would be undefined for an int.
                const int colors = std::min(1 << std::min(BitmapKindBits(kind), 8), 40);
                const Picture picture = IsPaletteKind(kind) ? MakePalettePicture(size[0], size[1], MakePalette(colors))
                                                            : MakeTestPicture(size[0], size[1], 7);
                // --write-seeds uses the names as file names in one folder, so each must be
                // different.
                const std::string name = BitmapKindName(kind) + "-" + std::to_string(size[0]) + "x" +
                                         std::to_string(size[1]) + (topDown ? "-top-down" : "") + ".bmp";
                seeds.push_back({name, WriteBitmap(picture, kind, topDown)});
            }
        }
    }
    for (const FormatCase& test : FormatsOfEveryKind()) {
        for (const auto& size : sizes) {
            const Picture picture = MakePictureFor(test, size[0], size[1], 3);
            const std::string name = test.format.Name() + "-" + std::to_string(size[0]) + "x" +
                                     std::to_string(size[1]) + ".bmp";
            seeds.push_back({name, WriteBitmapFile(picture, test.format)});
        }
    }
    // JPEG and PNG streams in place of the pixels, of every kind of header that may hold them.
    for (const auto& size : sizes) {
        const Picture picture = MakeTestPicture(size[0], size[1], 5);
        const std::string name = std::to_string(size[0]) + "x" + std::to_string(size[1]) + ".bmp";
        for (std::uint32_t header : {40u, 108u, 124u}) {
            const std::string prefix = "h" + std::to_string(header) + "-";
            seeds.push_back({prefix + "jpeg-" + name,
                             WriteStreamBitmap(EncodeJpeg(picture), StreamKind::Jpeg, size[0], size[1], header)});
            seeds.push_back({prefix + "png-" + name,
                             WriteStreamBitmap(EncodePng(picture), StreamKind::Png, size[0], size[1], header)});
        }
        seeds.push_back({"jpeg-grey-" + name,
                         WriteStreamBitmap(EncodeJpeg(picture, 80, true), StreamKind::Jpeg, size[0], size[1])});
        seeds.push_back(
            {"png-16bit-" + name, WriteStreamBitmap(EncodePng(picture, true), StreamKind::Png, size[0], size[1])});
    }
    // Kinds that the program refuses, so that the fuzzer starts next to each refusal too.
    const std::vector<Rgb> twoColors = MakePalette(2);
    // The pixel data is sized so that the kind itself is the reason to refuse: 3 x 2 pixels of 64
    // bits fill exactly 48 bytes. The RLE24 string needs its explicit length of 12, as it would
    // otherwise end at its first zero byte, after 4.
    const struct {
        const char* name;
        BitmapFields fields;
    } refused[] = {
        {"refused-64bit.bmp", {.width = 3, .height = 2, .bitCount = 64, .pixelData = std::string(48, 'x')}},
        {"refused-png.bmp",
         {.headerSize = 124, .width = 3, .height = 2, .bitCount = 0, .compression = 5, .pixelData = "\x89PNG\r\n"}},
        {"refused-jpeg.bmp",
         {.headerSize = 124, .width = 3, .height = 2, .bitCount = 0, .compression = 4, .pixelData = "\xFF\xD8\xFF"}},
        {"refused-huffman.bmp",
         {.headerSize = 64,
          .width = 8,
          .height = 2,
          .bitCount = 1,
          .compression = 3,
          .palette = twoColors,
          .pixelData = std::string(8, 'x')}},
        {"refused-rle24.bmp",
         {.headerSize = 64,
          .width = 2,
          .height = 2,
          .compression = 4,
          .pixelData = std::string("\2\1\2\3\0\0\2\1\2\3\0\1", 12)}},
        {"refused-cmyk.bmp",
         {.headerSize = 124,
          .width = 2,
          .height = 2,
          .bitCount = 32,
          .compression = 11,
          .pixelData = std::string(16, 'x')}},
    };
    for (const auto& kind : refused) seeds.push_back({kind.name, AssembleBitmap(kind.fields), false});
    const Picture picture = MakeTestPicture(7, 3, 5);
    const std::string jpeg = EncodeJpeg(picture), png = EncodePng(picture);
    // The stream holds 7 x 3 pixels but the header states 7 x 4.
    seeds.push_back({"refused-jpeg-size.bmp", WriteStreamBitmap(jpeg, StreamKind::Jpeg, 7, 4), false});
    seeds.push_back({"refused-png-size.bmp", WriteStreamBitmap(png, StreamKind::Png, 8, 3), false});
    // Drops the two-byte end marker that closes a JPEG stream.
    seeds.push_back(
        {"refused-jpeg-cut.bmp", WriteStreamBitmap(jpeg.substr(0, jpeg.size() - 2), StreamKind::Jpeg, 7, 3), false});
    // Drops the closing IEND chunk: 4 bytes each of length, type and checksum, with no data.
    seeds.push_back(
        {"refused-png-cut.bmp", WriteStreamBitmap(png.substr(0, png.size() - 12), StreamKind::Png, 7, 3), false});
    return seeds;
}
