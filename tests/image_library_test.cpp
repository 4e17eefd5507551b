#include "services/image/image_library.h"

#include <IL/il.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "services/image/bitmap_check.h"
#include "services/image/image_pixmap.h"
#include "services/system/picture_memory.h"

#include "tests/support/bitmap_files.h"
#include "tests/support/jpeg_reader.h"
#include "tests/support/own_display.h"
#include "tests/support/temp_folder.h"

namespace {

// DevIL as the library wrapper leaves it, on a display of the test's own: what DevIL does that
// the conversion relies on or guards against.
class ImageLibraryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitImageLibrary(); }
    static void TearDownTestSuite() { ShutDownImageLibrary(); }

    void SetUp() override { ASSERT_NE(context.display, nullptr) << "no X display"; }

    ImageLoad Load(const std::string& name) {
        ImageLoad load = LoadImageAsBitmap(folder / name, context);
        FreePixmap(context, load.bitmap);
        return load;
    }

    TempFolder folder;
    const OwnDisplay own;
    const DeviceContext context = own.Context();
};

// A failed load keeps DevIL's earlier picture current, so that a save after it writes that one:
// the reason why the conversion writes nothing after a failed load.
TEST_F(ImageLibraryTest, AFailedLoadGivesDevILsReasonAndKeepsTheEarlierPicture) {
    const Picture earlier = MakeTestPicture(24, 16, 1);
    WriteFile(folder / "earlier.bmp", WriteBitmap(earlier, BitmapKind::Rgb24));
    WriteFile(folder / "v5.bmp", WriteBitmap(MakeTestPicture(24, 16, 2), BitmapKind::V5Rgb24));
    WriteFile(folder / "text.bmp", "no picture at all, but long enough to be read as a header by DevIL");
    const struct {
        const char* name;
        std::string reason;
    } cases[] = {
        {"v5.bmp", "invalid file header"},
        {"text.bmp", "invalid file header"},
        {"missing.bmp", "could not open file"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        ASSERT_TRUE(Load("earlier.bmp").outcome.Done());

        const ImageLoad load = Load(test.name);

        EXPECT_FALSE(load.outcome.Done());
        EXPECT_EQ(load.bitmap, 0u);
        EXPECT_EQ(load.outcome, Outcome::Failed(test.reason));
        EXPECT_EQ(SaveCurrentImageAsJpeg(folder / "after.jpeg"), Outcome());
        EXPECT_GT(JpegPsnr(folder / "after.jpeg", earlier), 35.0);
    }
}

// DevIL's JPEG writer converts a picture held blue first or from the bottom row into copies of
// the whole picture; the save puts the rows in the writer's order in place instead. The file is
// byte for byte what DevIL writes from its own copies, and no block of the picture's size is
// freed by the save, as none was made.
TEST_F(ImageLibraryTest, TheSaveWritesDevILsOwnJpegWithoutCopiesOfThePicture) {
    const struct {
        const char* description;
        BitmapKind kind;
        bool topDown;
        int width;
        int height;
    } cases[] = {
        {"blue first, from the bottom, as DevIL reads a bitmap", BitmapKind::Rgb24, false, 1000, 601},
        {"blue first, from the top", BitmapKind::Rgb24, true, 1000, 600},
        {"blue first, rows that end five pixels into a group of eight", BitmapKind::Rgb24, false, 1005, 31},
        {"blue first, rows that end one pixel into a group of eight", BitmapKind::Rgb24, true, 1001, 30},
        {"blue first, rows narrower than a group of eight", BitmapKind::Rgb24, false, 7, 9},
        {"red first, from the bottom, as the bitmap decoder writes it", BitmapKind::V5Rgb24, false, 1000, 600},
        {"red first, from the bottom, an odd number of rows", BitmapKind::V5Rgb24, false, 1000, 601},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.description);
        WriteFile(folder / "photo.bmp",
                  WriteBitmap(MakeTestPicture(test.width, test.height, 7), test.kind, test.topDown));
        BitmapLayout layout;
        BitmapBytes bytes;
        ASSERT_EQ(CheckBitmapFile(folder / "photo.bmp", &layout, &bytes), Outcome());
        const ImageLoad load = LoadImageAsBitmap(bytes, layout, context);
        ASSERT_EQ(load.outcome, Outcome());
        FreePixmap(context, load.bitmap);
        // DevIL does not write over a file, and what its save returns is not to be trusted.
        std::filesystem::remove(folder / "devil.jpeg");
        ilSave(IL_JPG, (folder / "devil.jpeg").c_str());
        ASSERT_GT(ReadFile(folder / "devil.jpeg").size(), 100u);
        ReleaseKeptPictureMemory();

        EXPECT_EQ(SaveCurrentImageAsJpeg(folder / "photo.jpeg"), Outcome());

        EXPECT_EQ(KeptPictureMemoryBytes(), 0u);
        EXPECT_TRUE(ReadFile(folder / "photo.jpeg") == ReadFile(folder / "devil.jpeg"));
    }
}

// The picture is made of the bytes that the check read: the file is not read again, so a file
// changed after its check still gives the picture checked. Of every kind of bitmap that DevIL
// reads right, and whether DevIL's reader or the program's decoder reads the bytes, the JPEG
// file is byte for byte the one that DevIL writes of the file read by itself.
TEST_F(ImageLibraryTest, APictureIsMadeOfTheCheckedBytesAsDevILMakesItOfTheFile) {
    int number = 0;
    for (const BitmapKind kind : AllBitmapKinds()) {
        // DevIL refuses V4 and V5 headers and misreads 16 bits.
        if (kind == BitmapKind::V4Rgb24 || kind == BitmapKind::V5Rgb24 || BitmapKindBits(kind) == 16) continue;
        for (const bool topDown : {false, true}) {
            if (topDown && (kind >= BitmapKind::Os2Palette1 || kind == BitmapKind::Rle4 || kind == BitmapKind::Rle8))
                continue;
            const int width = 61 + 2 * number++, height = 17 + number % 4;
            const std::string name = BitmapKindName(kind) + (topDown ? " top-down" : "");
            SCOPED_TRACE(name);
            const Picture picture = IsPaletteKind(kind)
                                        ? MakePalettePicture(width, height,
                                                             MakePalette(1 << std::min(BitmapKindBits(kind), 8)))
                                        : MakeTestPicture(width, height, static_cast<unsigned>(number));
            WriteFile(folder / "picture.bmp", WriteBitmap(picture, kind, topDown));
            std::filesystem::remove(folder / "devil.jpeg");
            ASSERT_TRUE(ilLoadImage((folder / "picture.bmp").c_str()));
            ilSave(IL_JPG, (folder / "devil.jpeg").c_str());
            BitmapLayout layout;
            BitmapBytes bytes;
            ASSERT_EQ(CheckBitmapFile(folder / "picture.bmp", &layout, &bytes), Outcome());
            ASSERT_TRUE(layout.readByDevIL);
            WriteFile(folder / "picture.bmp", WriteBitmap(MakeTestPicture(width, height, 99), BitmapKind::Rgb24));

            EXPECT_EQ(LoadCurrentImage(bytes, layout).outcome, Outcome());

            EXPECT_EQ(SaveCurrentImageAsJpeg(folder / "ours.jpeg"), Outcome());
            EXPECT_TRUE(ReadFile(folder / "ours.jpeg") == ReadFile(folder / "devil.jpeg"));
        }
    }
    EXPECT_EQ(LoadCurrentImage(BitmapBytes{}, BitmapLayout{}).outcome,
              Outcome::Failed("bytes that are not the bitmap's that was checked"));
}

}  // namespace
