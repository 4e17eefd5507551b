// The JPEG files that the image library writes of bitmaps of every kind, checked against their
// SHA-256 fingerprints: the same table in every build of the program, so that a build whose
// reading of the bitmap, DevIL or JPEG writer differs from the others by one byte fails here.
// On a mismatch the message gives the fingerprint that this build wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "services/image/bitmap_check.h"
#include "services/image/image_library.h"
#include "tests/support/bitmap_files.h"
#include "tests/support/picture_streams.h"
#include "tests/support/sha256.h"
#include "tests/support/temp_folder.h"

namespace {

class JpegBytesTest : public testing::Test {
protected:
    static void SetUpTestSuite() { InitImageLibrary(); }
    static void TearDownTestSuite() { ShutDownImageLibrary(); }

    // The JPEG file written of the bitmap, as the export writes it: checked, loaded from the
    // bytes that the check read, saved. Else what stopped it.
    std::string ConvertedJpeg(const std::string& bitmap) {
        WriteFile(folder / "picture.bmp", bitmap);
        BitmapLayout layout;
        BitmapBytes bytes;
        if (const Outcome check = CheckBitmapFile(folder / "picture.bmp", &layout, &bytes); !check.Done())
            return "refused by the check: " + check.Reason();
        if (const ImageLoad load = LoadCurrentImage(bytes, layout); !load.outcome.Done())
            return "not loaded: " + load.outcome.Reason();
        if (const Outcome save = SaveCurrentImageAsJpeg(folder / "picture.jpeg"); !save.Done())
            return "not saved: " + save.Reason();
        return ReadFile(folder / "picture.jpeg");
    }

    TempFolder folder;
};

// Gradients across and down with a grain on top, of integers alone: MakeTestPicture's disc is
// drawn in floating point, whose last bits differ between the x87 arithmetic of a 32-bit build
// and the SSE of a 64-bit one, and so do the pictures that the builds would start from.
Picture GrainPicture(int width, int height, int seed) {
    const auto channel = [](int value) { return static_cast<std::uint8_t>(std::clamp(value, 0, 255)); };
    Picture picture{width, height, {}};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int grain = (x * 7 + y * 13 + seed * 5) % 9 - 4;
            picture.pixels.push_back(Rgb{channel(30 + x * 190 / std::max(1, width - 1) + grain),
                                         channel(30 + y * 190 / std::max(1, height - 1) - grain),
                                         channel(128 + (x ^ y) % 32 - 16 + grain)});
        }
    }
    return picture;
}

Picture PictureFor(BitmapKind kind, int width, int height) {
    if (IsPaletteKind(kind))
        return MakePalettePicture(width, height, MakePalette(1 << std::min(BitmapKindBits(kind), 8)));
    return GrainPicture(width, height, static_cast<int>(kind));
}

// Every kind at a width whose rows need padding, from the bottom and, where the kind can, from
// the top; and the sides that put a row's last pixel in the middle of a byte or a word.
TEST_F(JpegBytesTest, EveryKindOfBitmapGivesTheSameJpegFileInEveryBuild) {
    using K = BitmapKind;
    const struct {
        BitmapKind kind;
        bool topDown;
        int width, height;
        const char* sha256;
    } cases[] = {
        {K::Palette1, false, 37, 23, "098d9da06e1933b9a57e171eb946cc8f179f15d3226d801e30d8e9c5a5813e5e"},
        {K::Palette1, true, 37, 23, "098d9da06e1933b9a57e171eb946cc8f179f15d3226d801e30d8e9c5a5813e5e"},
        {K::Palette1, false, 9, 2, "27bf94b1125fc68f42c79c5c1846af781d220bebab99f9caae4169f16651352f"},
        {K::Palette4, false, 37, 23, "f8350180ab5893f0cd57d0d053d7e0980067f760b11a67a380c294ed094e900e"},
        {K::Palette4, true, 37, 23, "f8350180ab5893f0cd57d0d053d7e0980067f760b11a67a380c294ed094e900e"},
        {K::Palette4, false, 5, 3, "fd10c9af794ae1d204c4cec612191f15b5714cc3b206172378ff38c3e1673a91"},
        {K::Palette8, false, 37, 23, "948e9e79255b26d50c3c4194f3a8d6c70d01e0cb2e686fb3fb7ae515584d154a"},
        {K::Palette8, true, 37, 23, "948e9e79255b26d50c3c4194f3a8d6c70d01e0cb2e686fb3fb7ae515584d154a"},
        {K::Rle4, false, 37, 23, "f8350180ab5893f0cd57d0d053d7e0980067f760b11a67a380c294ed094e900e"},
        {K::Rle4, false, 7, 3, "d72f2df82c0792a6bde778510adcfadac2e2d15cc2d1c4593e2908b5f651daca"},
        {K::Rle8, false, 37, 23, "948e9e79255b26d50c3c4194f3a8d6c70d01e0cb2e686fb3fb7ae515584d154a"},
        {K::Rgb16, false, 37, 23, "424a15a8d630951a1734e671cfe437170a938987d28e09fd12b6155d8e41097d"},
        {K::Rgb16, true, 37, 23, "424a15a8d630951a1734e671cfe437170a938987d28e09fd12b6155d8e41097d"},
        {K::Rgb16Masks565, false, 37, 23, "c31b08da732854494be16ea897e8e1c9ef67538b80a8983ad120efb240d8d3ea"},
        {K::Rgb24, false, 37, 23, "1e25cc8c62229dc994521de7df7084548bab595d6a8c1a806578b9a65bb50f62"},
        {K::Rgb24, true, 37, 23, "1e25cc8c62229dc994521de7df7084548bab595d6a8c1a806578b9a65bb50f62"},
        {K::Rgb24, false, 1, 1, "999af1f2f8b9d328329eedbd0eef9335590f444d13fa59277076ebd7ec990e1d"},
        {K::Rgb24, false, 3, 5, "023915558871a2833813050d262059c854441ba4d4754fa8dd568eeb6bd5c077"},
        {K::Rgb32, false, 37, 23, "23b068a31e1edf0ce7720b91f2b70a00dbcd4afba4ab23c322738b5078a4d755"},
        {K::Rgb32, true, 37, 23, "23b068a31e1edf0ce7720b91f2b70a00dbcd4afba4ab23c322738b5078a4d755"},
        {K::Rgb32Masks, false, 37, 23, "8d08d736f612b8c1072ede49ca8fa712dd0913cd366b59c6cf37a2f77b8ebee9"},
        {K::Os2Palette1, false, 37, 23, "098d9da06e1933b9a57e171eb946cc8f179f15d3226d801e30d8e9c5a5813e5e"},
        {K::Os2Palette4, false, 37, 23, "f8350180ab5893f0cd57d0d053d7e0980067f760b11a67a380c294ed094e900e"},
        {K::Os2Palette8, false, 37, 23, "948e9e79255b26d50c3c4194f3a8d6c70d01e0cb2e686fb3fb7ae515584d154a"},
        {K::Os2Rgb24, false, 37, 23, "3415d26ea3864c9708646407deda1018bd2d679bde9c978f4c725cb490162a73"},
        {K::V4Rgb24, false, 37, 23, "7fd85dc76e7140432eb0521c8f04e967df4598c333e73a5a81af85dc730b9f45"},
        {K::V5Rgb24, false, 37, 23, "721a15df338dad430f2abb419d81c05fb92a35cc46c56b6fcd3571f4a227d633"},
        {K::V5Rgb24, true, 37, 23, "721a15df338dad430f2abb419d81c05fb92a35cc46c56b6fcd3571f4a227d633"},
    };
    for (const auto& test : cases) {
        const std::string name = BitmapKindName(test.kind) + (test.topDown ? " top-down " : " ") +
                                 std::to_string(test.width) + "x" + std::to_string(test.height);
        SCOPED_TRACE(name);
        const std::string jpeg = ConvertedJpeg(
            WriteBitmap(PictureFor(test.kind, test.width, test.height), test.kind, test.topDown));
        ASSERT_GT(jpeg.size(), 100u) << jpeg;
        EXPECT_EQ(Sha256Hex(jpeg), test.sha256);
    }
}

// A bitmap whose pixels are a JPEG or PNG stream, read by DevIL's own JPEG and PNG readers.
TEST_F(JpegBytesTest, BitmapsOfJpegAndPngStreamsGiveTheSameJpegFileInEveryBuild) {
    const Picture picture = GrainPicture(45, 31, 5);
    const struct {
        const char* what;
        std::string bitmap;
        const char* sha256;
    } cases[] = {
        {"a JPEG stream", WriteStreamBitmap(EncodeJpeg(picture), StreamKind::Jpeg, 45, 31),
         "e95c9c6fc31d2f8bde8825918d6e814ccd1fb28e801de52c641b70834f2ba1b0"},
        {"a grey JPEG stream", WriteStreamBitmap(EncodeJpeg(picture, 90, true), StreamKind::Jpeg, 45, 31),
         "4aa6b9b84f6e5c96a7fa12bf4c428d3d0ee6c3dd7ee56d2a35695c53ac1542f9"},
        {"a PNG stream", WriteStreamBitmap(EncodePng(picture), StreamKind::Png, 45, 31),
         "2845fc550053f14e1ae4faa11e28e60f99d49b60b970a0a0f24c06b44e30319e"},
        {"a 16-bit PNG stream", WriteStreamBitmap(EncodePng(picture, true), StreamKind::Png, 45, 31),
         "2845fc550053f14e1ae4faa11e28e60f99d49b60b970a0a0f24c06b44e30319e"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        const std::string jpeg = ConvertedJpeg(test.bitmap);
        ASSERT_GT(jpeg.size(), 100u) << jpeg;
        EXPECT_EQ(Sha256Hex(jpeg), test.sha256);
    }
}

// Every header size, bit depth, compression, mask and palette of the bitmap writers, at once:
// one fingerprint of what each gives, its JPEG file or why it was refused.
TEST_F(JpegBytesTest, EveryFormatOfBitmapGivesTheSameFilesInEveryBuild) {
    std::string all;
    std::string each;
    for (const FormatCase& test : FormatsOfEveryKind()) {
        const std::string result = ConvertedJpeg(WriteBitmapFile(MakePictureFor(test, 29, 13, 3), test.format));
        all += test.format.Name() + ": " + result + "\n";
        each += test.format.Name() + " " + Sha256Hex(result) + "\n";
    }
    EXPECT_EQ(Sha256Hex(all), "fa14844912473fff2368abdbe978c8edce8faa7fab9f78dd124769fb10d52eca") << each;
}

}  // namespace
