// The image room on Win32 itself, under Wine: bitmaps loaded and JPEG files saved under names in
// any script, the HBITMAPs of DevIL's Windows toolkit, and saves that fail with the target left
// as it was. Run by scripts/windows.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "services/image/bitmap_check.h"
#include "services/image/image_library.h"
#include "services/image/image_pixmap.h"
#include "tests/support/bitmap_files.h"
#include "tests/support/picture_streams.h"
#include "tests/support/temp_folder.h"

// After the room's headers: the window room's constants and RGB are names that windows.h makes
// macros of.
#include <windows.h>

namespace {

const std::string JAPANESE = "\u65e5\u672c\u8a9e";  // 日本語
const std::string KOREAN = "\ud55c\uad6d\uc5b4";  // 한국어
const std::string CAFE = "caf\u00e9";  // in the ANSI code page, but not ASCII

// A path in the program's strings (UTF-8) as the test's own file calls take it.
std::filesystem::path PathOf(const std::string& name) {
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(name.data()), name.size()));
}

HBITMAP BitmapOf(BitmapHandle handle) { return reinterpret_cast<HBITMAP>(static_cast<std::uintptr_t>(handle)); }

// The names in the folder, hidden ones too.
std::vector<std::string> NamesIn(const TempFolder& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
        const std::u8string name = entry.path().filename().u8string();
        names.emplace_back(reinterpret_cast<const char*>(name.data()), name.size());
    }
    return names;
}

class ImageRoomTest : public testing::Test {
protected:
    static void SetUpTestSuite() { InitImageLibrary(); }
    static void TearDownTestSuite() { ShutDownImageLibrary(); }

    void SetUp() override { ASSERT_NE(context.display, nullptr) << "no screen device context"; }
    void TearDown() override { ClosePixmapDisplay(context); }

    // The bitmap's JPEG file as the export makes it: checked, loaded from the checked bytes, saved.
    Outcome Convert(const std::string& bitmap, const std::string& jpeg) {
        BitmapLayout layout;
        BitmapBytes bytes;
        if (Outcome check = CheckBitmapFile(bitmap, &layout, &bytes); !check.Done()) return check;
        const ImageLoad load = LoadImageAsBitmap(bytes, layout, context);
        FreePixmap(context, load.bitmap);
        if (!load.outcome.Done()) return load.outcome;
        return SaveCurrentImageAsJpeg(jpeg);
    }

    TempFolder folder;
    DeviceContext context = OpenPixmapDisplay();
};

// Each name reaches its file through the wide calls: the bitmap is checked and read, the JPEG
// written under a name of the same script, byte for byte the file written under a plain name.
// DevIL's own load of the file by name reads it from memory where DevIL cannot open the name,
// and fails as it fails where it can.
TEST_F(ImageRoomTest, NamesInAnyScriptLoadAndSaveTheSameFiles) {
    const std::string bitmap = WriteBitmap(MakeTestPicture(53, 29, 4), BitmapKind::Rgb24);
    WriteFile(folder.Path() / "plain.bmp", bitmap);
    ASSERT_EQ(Convert(folder / "plain.bmp", folder / "plain.jpeg"), Outcome());
    const std::string expected = ReadFile(folder.Path() / "plain.jpeg");
    ASSERT_GT(expected.size(), 100u);

    for (const std::string& name : {CAFE, JAPANESE, KOREAN, JAPANESE + " " + KOREAN + " " + CAFE}) {
        SCOPED_TRACE(name);
        WriteFile(PathOf(folder / (name + ".bmp")), bitmap);

        EXPECT_EQ(Convert(folder / (name + ".bmp"), folder / (name + ".jpeg")), Outcome());
        EXPECT_TRUE(ReadFile(PathOf(folder / (name + ".jpeg"))) == expected);

        const ImageLoad byName = LoadImageAsBitmap(folder / (name + ".bmp"), context);
        ASSERT_EQ(byName.outcome, Outcome());
        EXPECT_NE(byName.bitmap, 0u);
        FreePixmap(context, byName.bitmap);
        EXPECT_EQ(SaveCurrentImageAsJpeg(folder / (name + " again.jpeg")), Outcome());
        EXPECT_TRUE(ReadFile(PathOf(folder / (name + " again.jpeg"))) == expected);

        const ImageLoad missing = LoadImageAsBitmap(folder / (name + " missing.bmp"), context);
        EXPECT_EQ(missing.outcome, Outcome::Failed("could not open file"));
        EXPECT_EQ(missing.bitmap, 0u);
        // A file that DevIL cannot read gives DevIL's reason, and leaves the earlier picture.
        WriteFile(PathOf(folder / (name + " text.bmp")), "no picture at all, but long enough for DevIL's header");
        const ImageLoad text = LoadImageAsBitmap(folder / (name + " text.bmp"), context);
        EXPECT_EQ(text.outcome, Outcome::Failed("invalid file header"));
        EXPECT_EQ(text.bitmap, 0u);
        EXPECT_EQ(SaveCurrentImageAsJpeg(folder / (name + " after.jpeg")), Outcome());
        EXPECT_TRUE(ReadFile(PathOf(folder / (name + " after.jpeg"))) == expected);
    }
}

// The handle is an HBITMAP of the picture's size, compatible with the screen, that shows DevIL's
// picture the right way up in the right colours, for each way that the picture is read; the
// window room's DeleteObject of it, as FreePixmap does, frees it.
TEST_F(ImageRoomTest, TheBitmapHandleShowsThePictureAndIsFreed) {
    const Picture picture = MakeTestPicture(37, 21, 6);
    // Colours that 5 bits a channel keep exactly, for the 16-bit bitmap.
    const Picture primaries = MakePalettePicture(
        37, 21, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}, {0, 0, 0}, {255, 255, 0}});
    const struct {
        const char* what;
        std::string bitmap;
        const Picture& shown;
    } cases[] = {
        {"24 bits from the bottom, read by DevIL", WriteBitmap(picture, BitmapKind::Rgb24), picture},
        {"24 bits from the top, read by DevIL", WriteBitmap(picture, BitmapKind::Rgb24, true), picture},
        {"32 bits, read by DevIL", WriteBitmap(picture, BitmapKind::Rgb32), picture},
        {"8 bits, decoded here", WriteBitmap(primaries, BitmapKind::Palette8), primaries},
        {"4 bits with RLE, decoded here", WriteBitmap(primaries, BitmapKind::Rle4), primaries},
        {"16 bits, decoded here", WriteBitmap(primaries, BitmapKind::Rgb16), primaries},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        WriteFile(folder.Path() / "picture.bmp", test.bitmap);
        BitmapLayout layout;
        BitmapBytes bytes;
        ASSERT_EQ(CheckBitmapFile(folder / "picture.bmp", &layout, &bytes), Outcome());

        const ImageLoad load = LoadImageAsBitmap(bytes, layout, context);

        ASSERT_EQ(load.outcome, Outcome());
        ASSERT_NE(load.bitmap, 0u);
        const HBITMAP handle = BitmapOf(load.bitmap);
        BITMAP information{};
        ASSERT_EQ(GetObjectW(handle, sizeof information, &information), static_cast<int>(sizeof information));
        EXPECT_EQ(information.bmWidth, 37);
        EXPECT_EQ(information.bmHeight, 21);
        EXPECT_EQ(information.bmBitsPixel, GetDeviceCaps(static_cast<HDC>(context.display), BITSPIXEL));
        // Read back as 32-bit rows from the top, blue first.
        BITMAPINFO format{};
        format.bmiHeader = {sizeof(BITMAPINFOHEADER), 37, -21, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        std::vector<std::uint8_t> rows(37 * 21 * 4);
        ASSERT_EQ(GetDIBits(static_cast<HDC>(context.display), handle, 0, 21, rows.data(), &format, DIB_RGB_COLORS),
                  21);
        int wrong = 0;
        for (int y = 0; y < 21; ++y) {
            for (int x = 0; x < 37; ++x) {
                const std::uint8_t* shown = &rows[static_cast<std::size_t>(y * 37 + x) * 4];
                if (!(Rgb{shown[2], shown[1], shown[0]} == test.shown.At(x, y))) ++wrong;
            }
        }
        EXPECT_EQ(wrong, 0) << "pixels that differ from the bitmap file's";

        FreePixmap(context, load.bitmap);
        EXPECT_EQ(GetObjectType(handle), 0u) << "the bitmap is still there";
    }
}

// Without a picture, as before the first load, there is nothing to make a bitmap of.
TEST(ImageRoomStart, BeforeTheLibraryStartsThereIsNoBitmap) {
    DeviceContext context = OpenWorkThreadDisplay();
    ASSERT_NE(context.display, nullptr);
    EXPECT_EQ(BitmapOfCurrentImage(context), 0u);
    EXPECT_EQ(BitmapOfCurrentImage(DeviceContext{}), 0u);
    ClosePixmapDisplay(context);
    EXPECT_EQ(context.display, nullptr);
}

// A save that cannot be put in place leaves the target as it was and nothing of its own beside it:
// a file that another handle holds open without sharing its deletion, a folder of the name, a
// folder that is not there. (A read-only target cannot be told here: Windows refuses to replace
// it, Wine replaces it.)
TEST_F(ImageRoomTest, AFailedSaveLeavesTheTargetAsItWas) {
    WriteFile(folder.Path() / "picture.bmp", WriteBitmap(MakeTestPicture(20, 10, 8), BitmapKind::Rgb24));
    WriteFile(folder.Path() / "held.jpeg", "the earlier file");
    const HANDLE held = CreateFileW((folder.Path() / "held.jpeg").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    MakeFolder(folder.Path() / "folder.jpeg");
    const std::vector<std::string> before = NamesIn(folder);
    const struct {
        const char* name;
        const char* reason;
    } cases[] = {
        {"held.jpeg", "Permission denied"},
        {"folder.jpeg", "Is a directory"},
        {"missing folder\\picture.jpeg", "No such file or directory"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(Convert(folder / "picture.bmp", folder / test.name), Outcome::Failed(test.reason));
        EXPECT_EQ(NamesIn(folder), before);
    }
    CloseHandle(held);
    EXPECT_EQ(ReadFile(folder.Path() / "held.jpeg"), "the earlier file");
    EXPECT_TRUE(std::filesystem::is_directory(folder.Path() / "folder.jpeg"));
}

}  // namespace
