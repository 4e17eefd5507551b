#include "services/image/image_pixmap.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "services/image/bitmap_check.h"
#include "services/image/image_library.h"
#include "services/window/promised_bitmap.h"
#include "tests/support/bitmap_files.h"
#include "tests/support/jpeg_reader.h"
#include "tests/support/own_display.h"
#include "tests/support/pixmap_requests.h"
#include "tests/support/temp_folder.h"
#include "tests/support/virtual_x_server.h"

// After GoogleTest: Xlib defines None and Bool as macros, which GoogleTest uses as names.
#define ILUT_USE_X11
#include <IL/il.h>
#include <IL/ilut.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// What the X server holds for a pixmap: its size, its depth and every pixel's 24 bits.
struct PixmapContents {
    unsigned width = 0, height = 0, depth = 0;
    std::vector<std::uint32_t> pixels;
};

PixmapContents ReadPixmap(Display* display, Pixmap pixmap) {
    PixmapContents contents;
    Window root;
    int x = 0, y = 0;
    unsigned border = 0;
    XGetGeometry(display, pixmap, &root, &x, &y, &contents.width, &contents.height, &border, &contents.depth);
    XImage* image = XGetImage(display, pixmap, 0, 0, contents.width, contents.height, AllPlanes, ZPixmap);
    if (image == nullptr) return contents;
    for (unsigned row = 0; row < contents.height; ++row)
        for (unsigned column = 0; column < contents.width; ++column)
            // A 24-bit pixel's top byte is padding; DevIL leaves whatever its buffer held there.
            contents.pixels.push_back(
                static_cast<std::uint32_t>(XGetPixel(image, static_cast<int>(column), static_cast<int>(row))) &
                0xFFFFFF);
    XDestroyImage(image);
    return contents;
}

// Where two pixmaps first differ, "" when they hold the same.
std::string FirstDifference(const PixmapContents& devil, const PixmapContents& ours) {
    if (devil.width != ours.width || devil.height != ours.height || devil.depth != ours.depth)
        return "DevIL's is " + std::to_string(devil.width) + " x " + std::to_string(devil.height) + " at depth " +
               std::to_string(devil.depth) + ", ours " + std::to_string(ours.width) + " x " +
               std::to_string(ours.height) + " at depth " + std::to_string(ours.depth);
    if (devil.pixels.size() != ours.pixels.size()) return "the pixels of one could not be read";
    for (std::size_t i = 0; i < devil.pixels.size(); ++i)
        if (devil.pixels[i] != ours.pixels[i]) {
            char text[120];
            std::snprintf(text, sizeof text, "pixel %zu of %zu: DevIL's %06X, ours %06X", i, devil.pixels.size(),
                          devil.pixels[i], ours.pixels[i]);
            return text;
        }
    return "";
}

// A picture of the kind as DevIL's current image: from a bitmap file, or handed to DevIL as pixels.
struct PictureCase {
    std::string name;
    std::function<void(const TempFolder&)> makeCurrent;
};

void LoadBitmap(const TempFolder& folder, const Picture& picture, BitmapKind kind, bool topDown) {
    WriteFile(folder / "picture.bmp", WriteBitmap(picture, kind, topDown));
    ASSERT_TRUE(ilLoadImage((folder / "picture.bmp").c_str()));
}

// The picture's pixels in a layout of channels, e.g. "BGRA", "L" or "LA".
std::vector<std::uint8_t> Channels(const Picture& picture, const std::string& layout) {
    std::vector<std::uint8_t> bytes;
    for (const Rgb& pixel : picture.pixels)
        for (char channel : layout) {
            const std::uint8_t grey = static_cast<std::uint8_t>((pixel.red + pixel.green + pixel.blue) / 3);
            bytes.push_back(channel == 'R'   ? pixel.red
                            : channel == 'G' ? pixel.green
                            : channel == 'B' ? pixel.blue
                            : channel == 'L' ? grey
                                             : static_cast<std::uint8_t>(pixel.red ^ pixel.blue));
        }
    return bytes;
}

void HandPixels(const Picture& picture, const std::string& layout, ILenum format) {
    std::vector<std::uint8_t> bytes = Channels(picture, layout);
    ASSERT_TRUE(ilTexImage(static_cast<ILuint>(picture.width), static_cast<ILuint>(picture.height), 1,
                           static_cast<ILubyte>(layout.size()), format, IL_UNSIGNED_BYTE, bytes.data()));
}

// An 8-bit index picture with a full palette of the given layout, every index used.
void HandIndexedPixels(int width, int height, ILenum paletteType, int entryBytes) {
    std::vector<std::uint8_t> indexes;
    for (int i = 0; i < width * height; ++i) indexes.push_back(static_cast<std::uint8_t>(i * 7 % 256));
    ASSERT_TRUE(ilTexImage(static_cast<ILuint>(width), static_cast<ILuint>(height), 1, 1, IL_COLOUR_INDEX,
                           IL_UNSIGNED_BYTE, indexes.data()));
    std::vector<std::uint8_t> palette;
    for (int i = 0; i < 256 * entryBytes; ++i) palette.push_back(static_cast<std::uint8_t>(i * 13 + 5));
    ilRegisterPal(palette.data(), static_cast<ILuint>(palette.size()), paletteType);
}

std::vector<PictureCase> PictureCases() {
    std::vector<PictureCase> cases;
    // Every kind of bitmap file that DevIL reads, with odd widths so that rows end in padding.
    int number = 0;
    for (BitmapKind kind : AllBitmapKinds()) {
        if (kind == BitmapKind::V4Rgb24 || kind == BitmapKind::V5Rgb24) continue;  // DevIL refuses them
        for (bool topDown : {false, true}) {
            if (topDown && kind >= BitmapKind::Os2Palette1) continue;  // OS/2 bitmaps cannot be top-down
            const int width = 29 + 2 * number++, height = 11 + number % 5;
            const Picture picture = IsPaletteKind(kind)
                                        ? MakePalettePicture(width, height,
                                                             MakePalette(1 << std::min(BitmapKindBits(kind), 6)))
                                        : MakeTestPicture(width, height, static_cast<unsigned>(number));
            cases.push_back({BitmapKindName(kind) + (topDown ? " top-down" : ""),
                             [=](const TempFolder& folder) { LoadBitmap(folder, picture, kind, topDown); }});
        }
    }
    // Pictures handed to DevIL as pixels, as a decoder of our own would hand them.
    const Picture picture = MakeTestPicture(37, 19, 5);
    const struct {
        const char* layout;
        ILenum format;
    } layouts[] = {{"BGR", IL_BGR},   {"BGRA", IL_BGRA},   {"RGB", IL_RGB},
                   {"RGBA", IL_RGBA}, {"L", IL_LUMINANCE}, {"LA", IL_LUMINANCE_ALPHA}};
    for (const auto& layout : layouts)
        cases.push_back({std::string("pixels as ") + layout.layout,
                         [=](const TempFolder&) { HandPixels(picture, layout.layout, layout.format); }});
    const struct {
        const char* name;
        ILenum type;
        int bytes;
    } palettes[] = {{"BGR24", IL_PAL_BGR24, 3}, {"BGR32", IL_PAL_BGR32, 4}, {"BGRA32", IL_PAL_BGRA32, 4},
                    {"RGB24", IL_PAL_RGB24, 3}, {"RGB32", IL_PAL_RGB32, 4}, {"RGBA32", IL_PAL_RGBA32, 4}};
    for (const auto& palette : palettes)
        cases.push_back({std::string("indexes into a palette of ") + palette.name,
                         [=](const TempFolder&) { HandIndexedPixels(31, 9, palette.type, palette.bytes); }});
    // Channels of 16 bits: DevIL's own routine makes that pixmap.
    cases.push_back({"16-bit channels", [](const TempFolder&) {
                         std::vector<std::uint16_t> pixels(23 * 7 * 3);
                         for (std::size_t i = 0; i < pixels.size(); ++i)
                             pixels[i] = static_cast<std::uint16_t>(i * 977);
                         ASSERT_TRUE(ilTexImage(23, 7, 1, 3, IL_RGB, IL_UNSIGNED_SHORT, pixels.data()));
                     }});
    // Larger than one band of 4 MB, so that it is sent in two; and in five.
    cases.push_back({"1100 x 1000 in bands", [](const TempFolder& folder) {
                         LoadBitmap(folder, MakeTestPicture(1100, 1000, 9), BitmapKind::Rgb24, false);
                     }});
    cases.push_back({"2100 x 2050 over 16 MB", [](const TempFolder& folder) {
                         LoadBitmap(folder, MakeTestPicture(2100, 2050, 10), BitmapKind::Rgb24, false);
                     }});
    return cases;
}

// The ways of sending the pixels that a test runs with: the shared segment of one band, the
// plain XPutImage, and the shared memory refused by the system, which leaves the plain way.
struct Transport {
    const char* name;
    PixmapTransport transport;
    std::size_t segmentLimit;
};

const Transport TRANSPORTS[] = {
    {"SharedImage", PixmapTransport::Best, SIZE_MAX},
    {"PlainImage", PixmapTransport::PlainImage, SIZE_MAX},
    {"NoSegmentToBeHad", PixmapTransport::Best, 0},
};

// DevIL started for the whole test program, on a display of its own.
class PixmapTest : public ::testing::TestWithParam<Transport> {
protected:
    static void SetUpTestSuite() { InitImageLibrary(); }
    static void TearDownTestSuite() { ShutDownImageLibrary(); }

    void SetUp() override {
        ASSERT_NE(display, nullptr) << "no X display";
        LimitPixmapTransport(GetParam().transport);
        LimitSharedSegmentBytes(GetParam().segmentLimit);
    }

    void TearDown() override { LimitPixmapTransport(PixmapTransport::Best); }

    // The pixmap of a handle of DevIL's current picture, made as the handle is first used.
    PixmapContents Ours() {
        const BitmapHandle bitmap = BitmapOfCurrentImage(context);
        EXPECT_NE(bitmap, 0u);
        PixmapContents contents = ReadPixmap(display, PixmapOfBitmap(bitmap));
        FreePixmap(context, bitmap);
        return contents;
    }

    PixmapContents DevILs() {
        const Pixmap pixmap = ilutXCreatePixmap(display, DefaultRootWindow(display));
        EXPECT_NE(pixmap, 0u);
        PixmapContents contents = ReadPixmap(display, pixmap);
        XFreePixmap(display, pixmap);
        return contents;
    }

    TempFolder folder;
    const OwnDisplay own;
    const DeviceContext context = own.Context();
    Display* const display = static_cast<Display*>(context.display);
};

TEST_P(PixmapTest, HoldsThePixelsDepthAndSizeOfDevILsOwn) {
    for (const PictureCase& test : PictureCases()) {
        SCOPED_TRACE(test.name);
        test.makeCurrent(folder);
        if (::testing::Test::HasFatalFailure()) return;

        EXPECT_EQ(FirstDifference(DevILs(), Ours()), "");
    }
}

// DevIL's empty picture after ilInit, which the start-up conversion turns into a bitmap.
TEST_P(PixmapTest, OfTheEmptyPictureAfterStartIsDevILsToo) {
    ShutDownImageLibrary();
    InitImageLibrary();

    EXPECT_EQ(FirstDifference(DevILs(), Ours()), "");
}

// A handle holds its picture: pictures loaded after it, of the same size or another, leave it
// as it was, and a handle of each shows its own once used, in any order of use.
TEST_P(PixmapTest, AHandleShowsItsOwnPictureWhateverWasLoadedAfterIt) {
    const struct { int width, height; } sizes[] = {{64, 48}, {1500, 1200}};
    unsigned seed = 0;
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        std::vector<PixmapContents> expected;
        std::vector<BitmapHandle> handles;
        for (const int width : {size.width, size.width, size.width / 2}) {
            WriteFile(folder / "picture.bmp",
                      WriteBitmap(MakeTestPicture(width, size.height, ++seed), BitmapKind::Rgb24));
            const ImageLoad load = LoadImageAsBitmap(folder / "picture.bmp", context);
            ASSERT_EQ(load.outcome, Outcome());
            expected.push_back(DevILs());
            handles.push_back(load.bitmap);
        }

        for (const std::size_t used : {1, 0, 2}) {
            EXPECT_EQ(FirstDifference(expected[used], ReadPixmap(display, PixmapOfBitmap(handles[used]))), "")
                << "the handle of picture " << used;
        }
        for (const BitmapHandle handle : handles) FreePixmap(context, handle);
    }
}

INSTANTIATE_TEST_SUITE_P(Transports, PixmapTest, ::testing::ValuesIn(TRANSPORTS),
                         [](const auto& transport) { return std::string(transport.param.name); });

// A bitmap of a picture loaded as the export loads it, on a display of the test's own.
class PromisedBitmapTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(display, nullptr) << "no X display";
        InitImageLibrary();
    }
    void TearDown() override { ShutDownImageLibrary(); }

    BitmapHandle Load(const std::string& name, BitmapKind kind, bool topDown, int width, int height, unsigned seed) {
        const Picture picture = IsPaletteKind(kind) ? MakePalettePicture(width, height, MakePalette(256))
                                                    : MakeTestPicture(width, height, seed);
        WriteFile(folder / name, WriteBitmap(picture, kind, topDown));
        BitmapLayout layout;
        BitmapBytes bytes;
        EXPECT_EQ(CheckBitmapFile(folder / name, &layout, &bytes), Outcome());
        const ImageLoad loaded = LoadImageAsBitmap(bytes, layout, context);
        EXPECT_EQ(loaded.outcome, Outcome());
        EXPECT_NE(loaded.bitmap, 0u);
        return loaded.bitmap;
    }

    PixmapContents DevILs() {
        const Pixmap pixmap = ilutXCreatePixmap(display, DefaultRootWindow(display));
        PixmapContents contents = ReadPixmap(display, pixmap);
        XFreePixmap(display, pixmap);
        return contents;
    }

    TempFolder folder;
    const OwnDisplay own;
    const DeviceContext context = own.Context();
    Display* const display = static_cast<Display*>(context.display);
};

// The X server makes no pixmap with a side over 32767 pixels and answers BadAlloc, which Xlib's
// default handler would turn into the end of the program. DevIL's picture is loaded all the same.
TEST_F(PromisedBitmapTest, APictureTooWideForAnXPixmapStillLoadsAndSaves) {
    const Picture wide = MakeTestPicture(40000, 2, 3);
    WriteFile(folder / "wide.bmp", WriteBitmap(wide, BitmapKind::Rgb24));

    const ImageLoad load = LoadImageAsBitmap(folder / "wide.bmp", context);

    EXPECT_TRUE(load.outcome.Done());
    EXPECT_EQ(load.bitmap, 0u);
    EXPECT_EQ(SaveCurrentImageAsJpeg(folder / "wide.jpeg"), Outcome());
    EXPECT_GT(JpegPsnr(folder / "wide.jpeg", wide), 35.0);
}

// The save puts a picture's rows in its JPEG writer's order in place. A handle used after the
// save, or after the next picture was loaded without a save, shows DevIL's own pixmap of the
// picture as it was loaded: for each way that the save may rearrange the rows, and for a picture
// that it leaves as it is.
TEST_F(PromisedBitmapTest, UsedAfterTheSaveItShowsThePictureAsItWasLoaded) {
    const struct {
        const char* description;
        BitmapKind kind;
        bool topDown;
    } cases[] = {
        {"blue first, from the bottom: swapped and turned", BitmapKind::Rgb24, false},
        {"blue first, from the top: swapped", BitmapKind::Rgb24, true},
        {"red first, from the bottom: turned", BitmapKind::V5Rgb24, false},
        {"a palette's indexes: left as they are", BitmapKind::Palette8, false},
    };
    unsigned seed = 70;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.description);
        const BitmapHandle saved = Load("saved.bmp", test.kind, test.topDown, 901, 600, ++seed);
        const PixmapContents savedExpected = DevILs();
        ASSERT_EQ(SaveCurrentImageAsJpeg(folder / "saved.jpeg"), Outcome());
        const BitmapHandle unsaved = Load("unsaved.bmp", test.kind, test.topDown, 700, 650, ++seed);
        const PixmapContents unsavedExpected = DevILs();
        const BitmapHandle next = Load("next.bmp", test.kind, test.topDown, 800, 700, ++seed);
        ASSERT_EQ(SaveCurrentImageAsJpeg(folder / "next.jpeg"), Outcome());

        EXPECT_EQ(FirstDifference(savedExpected, ReadPixmap(display, PixmapOfBitmap(saved))), "");
        EXPECT_EQ(FirstDifference(unsavedExpected, ReadPixmap(display, PixmapOfBitmap(unsaved))), "");
        for (const BitmapHandle handle : {saved, unsaved, next}) FreePixmap(context, handle);
    }
}

// The picture that a handle holds lives as long as the handle: one that a later load replaced
// goes when its handle is deleted, while the current picture stays current whether a handle
// held it or not. A handle used more than once gives the same pixmap, which its deletion frees.
TEST_F(PromisedBitmapTest, HoldsItsPictureForAsLongAsItLives) {
    const BitmapHandle first = Load("first.bmp", BitmapKind::Rgb24, false, 40, 30, 1);
    const auto firstPicture = static_cast<ILuint>(ilGetInteger(IL_CUR_IMAGE));
    const BitmapHandle second = Load("second.bmp", BitmapKind::Rgb24, false, 50, 20, 2);
    const auto secondPicture = static_cast<ILuint>(ilGetInteger(IL_CUR_IMAGE));
    ASSERT_NE(firstPicture, secondPicture) << "the second load went into the held picture";
    const unsigned long pixmap = PixmapOfBitmap(second);
    ASSERT_NE(pixmap, 0u);
    EXPECT_EQ(PixmapOfBitmap(second), pixmap);
    EXPECT_TRUE(ilIsImage(firstPicture));

    FreePixmap(context, first);
    FreePixmap(context, second);

    EXPECT_FALSE(ilIsImage(firstPicture));
    EXPECT_EQ(static_cast<ILuint>(ilGetInteger(IL_CUR_IMAGE)), secondPicture);
    EXPECT_EQ(ilGetInteger(IL_IMAGE_WIDTH), 50);
    Window root;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    XSync(display, False);
    const auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    EXPECT_FALSE(XGetGeometry(display, pixmap, &root, &x, &y, &width, &height, &border, &depth))
        << "the pixmap was not freed";
    XSetErrorHandler(previous);
}

// A load that fails while a handle holds the current picture leaves that picture current, as
// DevIL's own failed load leaves its picture: a save after it writes that one.
TEST_F(PromisedBitmapTest, AFailedLoadLeavesTheHeldPictureCurrent) {
    const Picture earlier = MakeTestPicture(24, 16, 1);
    WriteFile(folder / "earlier.bmp", WriteBitmap(earlier, BitmapKind::Rgb24));
    WriteFile(folder / "text.bmp", "no picture at all, but long enough to be read as a header by DevIL");
    const ImageLoad held = LoadImageAsBitmap(folder / "earlier.bmp", context);
    ASSERT_EQ(held.outcome, Outcome());
    const auto picture = ilGetInteger(IL_CUR_IMAGE);

    const ImageLoad failed = LoadImageAsBitmap(folder / "text.bmp", context);

    EXPECT_EQ(failed.outcome, Outcome::Failed("invalid file header"));
    EXPECT_EQ(failed.bitmap, 0u);
    EXPECT_EQ(ilGetInteger(IL_CUR_IMAGE), picture);
    EXPECT_EQ(SaveCurrentImageAsJpeg(folder / "after.jpeg"), Outcome());
    EXPECT_GT(JpegPsnr(folder / "after.jpeg", earlier), 35.0);
    FreePixmap(context, held.bitmap);
}

// DevIL stopped takes its pictures with it: a handle that outlived them makes no pixmap, and its
// deletion touches nothing of the DevIL started after.
TEST_F(PromisedBitmapTest, AHandleThatOutlivedDevILMakesNoPixmap) {
    const BitmapHandle outlived = Load("outlived.bmp", BitmapKind::Rgb24, false, 30, 20, 3);
    ShutDownImageLibrary();
    InitImageLibrary();
    const BitmapHandle later = Load("later.bmp", BitmapKind::Rgb24, false, 30, 20, 4);
    const auto picture = ilGetInteger(IL_CUR_IMAGE);

    EXPECT_EQ(PixmapOfBitmap(outlived), 0u);
    FreePixmap(context, outlived);

    EXPECT_EQ(ilGetInteger(IL_CUR_IMAGE), picture);
    EXPECT_NE(PixmapOfBitmap(later), 0u);
    FreePixmap(context, later);
}

// Loaded and deleted unused, a bitmap asks the X server for nothing: every such step of the
// export goes on while the server is stopped and answers nothing at all, and no client asks it
// for a pixmap. Used, a handle's pixmap is asked for once, at its picture's size.
TEST(UnusedBitmapTest, AsksTheServerForNothing) {
    InitImageLibrary();
    TempFolder folder;
    const struct {
        const char* name;
        BitmapKind kind;
        int width, height;
    } bitmaps[] = {
        {"photo.bmp", BitmapKind::Rgb24, 1203, 801},
        {"palette.bmp", BitmapKind::Palette8, 307, 211},
        {"decoded.bmp", BitmapKind::V5Rgb24, 509, 307},
        {"small.bmp", BitmapKind::Rgb24, 37, 23},
    };
    for (const auto& bitmap : bitmaps) {
        const Picture picture = IsPaletteKind(bitmap.kind)
                                    ? MakePalettePicture(bitmap.width, bitmap.height, MakePalette(200))
                                    : MakeTestPicture(bitmap.width, bitmap.height, 5);
        WriteFile(folder / bitmap.name, WriteBitmap(picture, bitmap.kind));
    }
    const auto convertAll = [&](const DeviceContext& context) {
        for (const auto& bitmap : bitmaps) {
            BitmapLayout layout;
            BitmapBytes bytes;
            if (!CheckBitmapFile(folder / bitmap.name, &layout, &bytes).Done()) return false;
            const ImageLoad load = LoadImageAsBitmap(bytes, layout, context);
            if (!load.outcome.Done() || load.bitmap == 0) return false;
            if (!SaveCurrentImageAsJpeg(folder / "out.jpeg").Done()) return false;
            FreePixmap(context, load.bitmap);
        }
        return true;
    };

    {
        const VirtualXServer server(96);
        Display* const display = XOpenDisplay(server.Display().c_str());
        ASSERT_NE(display, nullptr);
        const DeviceContext context{display, DefaultRootWindow(display)};
        kill(server.Pid(), SIGSTOP);
        std::future<bool> converted = std::async(std::launch::async, [&] { return convertAll(context); });
        const bool doneWhileStopped = converted.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        kill(server.Pid(), SIGCONT);
        EXPECT_TRUE(converted.get());
        EXPECT_TRUE(doneWhileStopped) << "a step waited for the stopped server";
        XCloseDisplay(display);
    }

    const OwnDisplay own;
    ASSERT_NE(own.Context().display, nullptr) << "no X display";
    PixmapRequests requests({own.Context().display});
    ASSERT_TRUE(requests.Recording()) << "the X server records no requests";
    EXPECT_TRUE(convertAll(own.Context()));
    const ImageLoad used = LoadImageAsBitmap(folder / "small.bmp", own.Context());
    EXPECT_NE(PixmapOfBitmap(used.bitmap), 0u);
    FreePixmap(own.Context(), used.bitmap);

    EXPECT_EQ(requests.Stop(), (std::vector<PixmapRequest>{{37, 23, 24}}));
    ShutDownImageLibrary();
}

}  // namespace
