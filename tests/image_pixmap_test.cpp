#include "services/image/image_pixmap.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <future>
#include <string>
#include <vector>

#include "services/image/bitmap_check.h"
#include "services/image/image_library.h"
#include "tests/support/bitmap_files.h"
#include "tests/support/own_display.h"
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
            contents.pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, static_cast<int>(column), static_cast<int>(row))) & 0xFFFFFF);
    XDestroyImage(image);
    return contents;
}

// Where two pixmaps first differ, "" when they hold the same.
std::string FirstDifference(const PixmapContents& devil, const PixmapContents& ours) {
    if (devil.width != ours.width || devil.height != ours.height || devil.depth != ours.depth)
        return "DevIL's is " + std::to_string(devil.width) + " x " + std::to_string(devil.height) + " at depth " +
               std::to_string(devil.depth) + ", ours " + std::to_string(ours.width) + " x " + std::to_string(ours.height) +
               " at depth " + std::to_string(ours.depth);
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
            bytes.push_back(channel == 'R' ? pixel.red : channel == 'G' ? pixel.green : channel == 'B' ? pixel.blue
                            : channel == 'L' ? grey : static_cast<std::uint8_t>(pixel.red ^ pixel.blue));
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
    ASSERT_TRUE(ilTexImage(static_cast<ILuint>(width), static_cast<ILuint>(height), 1, 1, IL_COLOUR_INDEX, IL_UNSIGNED_BYTE,
                           indexes.data()));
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
                                        ? MakePalettePicture(width, height, MakePalette(1 << std::min(BitmapKindBits(kind), 6)))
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
    } layouts[] = {{"BGR", IL_BGR}, {"BGRA", IL_BGRA}, {"RGB", IL_RGB}, {"RGBA", IL_RGBA}, {"L", IL_LUMINANCE}, {"LA", IL_LUMINANCE_ALPHA}};
    for (const auto& layout : layouts)
        cases.push_back({std::string("pixels as ") + layout.layout, [=](const TempFolder&) { HandPixels(picture, layout.layout, layout.format); }});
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
                         for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint16_t>(i * 977);
                         ASSERT_TRUE(ilTexImage(23, 7, 1, 3, IL_RGB, IL_UNSIGNED_SHORT, pixels.data()));
                     }});
    // Larger than one band of 4 MB, so that it is sent in two without a shared pixmap; and larger
    // than 16 MB, more than a shared pixmap was once given, in five.
    cases.push_back({"1100 x 1000 in bands", [](const TempFolder& folder) {
                         LoadBitmap(folder, MakeTestPicture(1100, 1000, 9), BitmapKind::Rgb24, false);
                     }});
    cases.push_back({"2100 x 2050 over 16 MB", [](const TempFolder& folder) {
                         LoadBitmap(folder, MakeTestPicture(2100, 2050, 10), BitmapKind::Rgb24, false);
                     }});
    return cases;
}

// DevIL started for the whole test program, on a display of its own.
class PixmapTest : public ::testing::TestWithParam<PixmapTransport> {
protected:
    static void SetUpTestSuite() { InitImageLibrary(); }
    static void TearDownTestSuite() { ShutDownImageLibrary(); }

    void SetUp() override {
        ASSERT_NE(display, nullptr) << "no X display";
        LimitPixmapTransport(GetParam());
    }

    void TearDown() override {
        LimitPixmapTransport(PixmapTransport::Best);
    }

    PixmapContents Ours() {
        const BitmapHandle pixmap = BitmapOfCurrentImage(context);
        EXPECT_NE(pixmap, 0u);
        PixmapContents contents = ReadPixmap(display, pixmap);
        XFreePixmap(display, pixmap);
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

// Memory is kept from one pixmap to the next; a pixmap still alive must keep its own pixels, a
// small one and one larger than a band alike, and a later one, smaller or larger, its own.
TEST_P(PixmapTest, APixmapKeepsItsPixelsWhileLaterOnesAreMade) {
    const struct {
        int width, height;
    } sizes[] = {{64, 48}, {1500, 1200}};
    unsigned seed = 0;
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        LoadBitmap(folder, MakeTestPicture(size.width, size.height, ++seed), BitmapKind::Rgb24, false);
        const PixmapContents first = DevILs();
        const BitmapHandle kept = BitmapOfCurrentImage(context);
        LoadBitmap(folder, MakeTestPicture(size.width, size.height, ++seed), BitmapKind::Rgb24, false);
        const PixmapContents second = DevILs();

        const BitmapHandle later = BitmapOfCurrentImage(context);

        EXPECT_EQ(FirstDifference(first, ReadPixmap(display, kept)), "");
        EXPECT_EQ(FirstDifference(second, ReadPixmap(display, later)), "");
        XFreePixmap(display, kept);
        XFreePixmap(display, later);
        for (const int side : {32, 1700}) {
            LoadBitmap(folder, MakeTestPicture(side, side / 2, ++seed), BitmapKind::Rgb24, false);
            EXPECT_EQ(FirstDifference(DevILs(), Ours()), "") << "then " << side << " x " << side / 2;
        }
    }
}

// A pixmap freed through FreePixmap is known to be gone: the next picture writes the kept memory
// without first asking the server whether that pixmap still lives, and is right all the same.
// One freed behind the unit's back is asked after, as before.
TEST_P(PixmapTest, APixmapFreedHereSparesTheNextPictureAQuestionToTheServer) {
    if (GetParam() != PixmapTransport::Best) GTEST_SKIP() << "only a shared pixmap shows the kept memory itself";
    const auto requestsOfNextPixmap = [&](bool freedHere, unsigned seed) {
        LoadBitmap(folder, MakeTestPicture(300, 200, seed), BitmapKind::Rgb24, false);
        const BitmapHandle earlier = BitmapOfCurrentImage(context);
        if (freedHere) FreePixmap(context, earlier);
        else XFreePixmap(display, earlier);
        LoadBitmap(folder, MakeTestPicture(300, 200, seed + 1), BitmapKind::Rgb24, false);
        const PixmapContents expected = DevILs();
        const unsigned long before = NextRequest(display);
        const BitmapHandle next = BitmapOfCurrentImage(context);
        const unsigned long requests = NextRequest(display) - before;
        EXPECT_EQ(FirstDifference(expected, ReadPixmap(display, next)), "");
        FreePixmap(context, next);
        return requests;
    };

    EXPECT_LT(requestsOfNextPixmap(true, 40), requestsOfNextPixmap(false, 50));
}

// A system whose shared segments are smaller than a picture (kernel.shmmax) gives that picture a
// pixmap of the server's own, filled band by band through a segment of one band, and the next
// picture that fits a segment its shared pixmap again.
TEST_P(PixmapTest, APictureLargerThanAnySegmentGoesInBands) {
    LimitSharedSegmentBytes(std::size_t{8} << 20);
    unsigned seed = 20;
    for (const int side : {2100, 300, 1900, 40}) {
        SCOPED_TRACE(std::to_string(side) + " x " + std::to_string(side));
        LoadBitmap(folder, MakeTestPicture(side, side, ++seed), BitmapKind::Rgb24, false);
        EXPECT_EQ(FirstDifference(DevILs(), Ours()), "");
    }
}

// A shared pixmap is asked for without waiting for the server's answer: each such wait costs a
// small bitmap more than its conversion does, as a server gone idle takes its time to wake. So
// a picture's pixmap is made while the server answers nothing at all (stopped), and holds the
// picture once the server goes on.
TEST(SharedPixmapTest, IsMadeWithoutWaitingForTheServer) {
    InitImageLibrary();
    const VirtualXServer server(96);
    Display* const display = XOpenDisplay(server.Display().c_str());
    ASSERT_NE(display, nullptr);
    const DeviceContext context{display, DefaultRootWindow(display)};
    TempFolder folder;
    // The first picture sets up the memory shared with the server, which is waited for.
    LoadBitmap(folder, MakeTestPicture(200, 150, 1), BitmapKind::Rgb24, false);
    FreePixmap(context, BitmapOfCurrentImage(context));
    LoadBitmap(folder, MakeTestPicture(200, 150, 2), BitmapKind::Rgb24, false);

    kill(server.Pid(), SIGSTOP);
    std::future<BitmapHandle> made = std::async(std::launch::async, [&] { return BitmapOfCurrentImage(context); });
    const bool madeWhileStopped = made.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    kill(server.Pid(), SIGCONT);
    const BitmapHandle pixmap = made.get();

    EXPECT_TRUE(madeWhileStopped);
    ASSERT_NE(pixmap, 0u);
    const Pixmap devils = ilutXCreatePixmap(display, DefaultRootWindow(display));
    EXPECT_EQ(FirstDifference(ReadPixmap(display, devils), ReadPixmap(display, pixmap)), "");
    XFreePixmap(display, devils);
    FreePixmap(context, pixmap);
    ReleasePixmapMemory();
    XCloseDisplay(display);
    ShutDownImageLibrary();
}

// A picture held by the test as blue-first rows, as DevIL holds a bitmap's.
struct HeldPicture {
    Picture picture;
    int width = picture.width, height = picture.height;
    std::vector<std::uint8_t> bgr = Channels(picture, "BGR");

    HeldPicture(int w, int h, unsigned seed) : picture(MakeTestPicture(w, h, seed)) {}
    PictureRows Rows() const { return {bgr.data(), width, height, PixelLayout::Bgr}; }
    // The pixmap that the picture must give.
    PixmapContents Pixmap() const {
        PixmapContents contents{static_cast<unsigned>(width), static_cast<unsigned>(height), 24, {}};
        for (const Rgb& pixel : picture.pixels)
            contents.pixels.push_back(std::uint32_t{pixel.red} << 16 | std::uint32_t{pixel.green} << 8 | pixel.blue);
        return contents;
    }
    // What the save does to a picture's rows before it encodes them.
    void Rearrange(RowsRearranged how) {
        const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
        if (how.redAndBlueSwapped)
            for (std::size_t at = 0; at < bgr.size(); at += 3) std::swap(bgr[at], bgr[at + 2]);
        if (how.upsideDown)
            for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom)
                std::swap_ranges(bgr.begin() + static_cast<std::ptrdiff_t>(rowBytes) * top,
                                 bgr.begin() + static_cast<std::ptrdiff_t>(rowBytes) * (top + 1),
                                 bgr.begin() + static_cast<std::ptrdiff_t>(rowBytes) * bottom);
    }
};

// A connection of the test's own, and the kept memory given back after each test.
class DeferredPixmapTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(display, nullptr) << "no X display"; }
    void TearDown() override { ReleasePixmapMemory(); }

    const OwnDisplay own;
    const DeviceContext context = own.Context();
    Display* const display = static_cast<Display*>(context.display);
};

// The pixels of a large picture's pixmap are written beside its save, after the save has put the
// picture's rows in another order in place; or, when no save comes, as the work is finished. In
// every case the pixmap holds the picture as it was when the pixmap was asked for, with or without
// its memory made ready before.
TEST_F(DeferredPixmapTest, HoldsThePictureAsItWasAskedForWhateverItsRowsBecame) {
    const struct {
        const char* description;
        bool prepared;
        bool saved;
        RowsRearranged rearranged;
    } cases[] = {
        {"saved as it is", false, true, {}},
        {"saved red first", false, true, {true, false}},
        {"saved upside down", false, true, {false, true}},
        {"saved red first and upside down", true, true, {true, true}},
        {"memory made ready, saved red first", true, true, {true, false}},
        {"memory made ready, never saved", true, false, {}},
        {"never saved", false, false, {}},
    };
    unsigned seed = 0;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.description);
        // A new segment for each case, so that memory made ready is memory still to be faulted in.
        ReleasePixmapMemory();
        ++seed;
        HeldPicture picture(700 + static_cast<int>(seed), 501, seed);
        const PixmapContents expected = picture.Pixmap();
        if (test.prepared) PreparePixmapMemory(context, picture.width, picture.height);

        const std::optional<BitmapHandle> pixmap = MakePixmap(context, picture.Rows(), PixelWriting::Deferred);
        ASSERT_TRUE(pixmap.has_value());
        if (test.saved) {
            picture.Rearrange(test.rearranged);
            StartDeferredPixels(test.rearranged);
        }
        FinishDeferredPixels();

        EXPECT_EQ(FirstDifference(expected, ReadPixmap(display, *pixmap)), "");
        FreePixmap(context, *pixmap);
    }
}

// Whatever comes between a deferred pixmap and its save, its pixels are written from its own
// picture before the memory that they go to is used for another: a pixmap asked for next, at once
// or deferred, or memory made ready for a picture of another size. A pixmap freed while its
// pixels are being written leaves the kept memory to the next only once they are.
TEST_F(DeferredPixmapTest, IsWrittenBeforeTheNextPictureUsesTheKeptMemory) {
    const struct {
        const char* description;
        int width, height;
        PixelWriting writing;
        bool prepared;
        bool firstFreedWhileWritten = false;
    } nexts[] = {
        {"a small one at once", 40, 30, PixelWriting::Now, false},
        {"a large one at once", 900, 700, PixelWriting::Now, false},
        {"a larger one deferred", 900, 700, PixelWriting::Deferred, false},
        {"a smaller one deferred, its memory made ready", 600, 500, PixelWriting::Deferred, true},
        {"a larger one deferred, its memory made ready", 1200, 800, PixelWriting::Deferred, true},
        {"one of the same size deferred, the first freed while written", 800, 600, PixelWriting::Deferred, false, true},
    };
    unsigned seed = 50;
    for (const auto& next : nexts) {
        SCOPED_TRACE(next.description);
        const HeldPicture first(800, 600, ++seed);
        const std::optional<BitmapHandle> firstPixmap = MakePixmap(context, first.Rows(), PixelWriting::Deferred);
        ASSERT_TRUE(firstPixmap.has_value());
        const HeldPicture second(next.width, next.height, ++seed);
        if (next.firstFreedWhileWritten) {
            StartDeferredPixels({});
            FreePixmap(context, *firstPixmap);
        }

        if (next.prepared) PreparePixmapMemory(context, second.width, second.height);
        const std::optional<BitmapHandle> secondPixmap = MakePixmap(context, second.Rows(), next.writing);
        ASSERT_TRUE(secondPixmap.has_value());
        StartDeferredPixels({});
        FinishDeferredPixels();

        if (!next.firstFreedWhileWritten) {
            EXPECT_EQ(FirstDifference(first.Pixmap(), ReadPixmap(display, *firstPixmap)), "");
            FreePixmap(context, *firstPixmap);
        }
        EXPECT_EQ(FirstDifference(second.Pixmap(), ReadPixmap(display, *secondPixmap)), "");
        FreePixmap(context, *secondPixmap);
    }
}

// The export's load leaves a large picture's pixmap to be written beside its save. Once the save
// is done, or the next picture loaded without one, the pixmap is DevIL's own of the picture as
// loaded: for each way that the save may rearrange the picture's rows in place, and for a picture
// that it leaves as it is.
TEST_F(DeferredPixmapTest, OfAnExportedPictureIsDevILsOwnOnceItIsSavedOrTheNextLoaded) {
    InitImageLibrary();
    TempFolder folder;
    const auto load = [&](const std::string& name, BitmapKind kind, bool topDown, int width, int height, unsigned seed) {
        const Picture picture = IsPaletteKind(kind) ? MakePalettePicture(width, height, MakePalette(256))
                                                    : MakeTestPicture(width, height, seed);
        WriteFile(folder / name, WriteBitmap(picture, kind, topDown));
        BitmapLayout layout;
        EXPECT_EQ(CheckBitmapFile(folder / name, &layout), Outcome());
        const ImageLoad loaded = LoadImageAsBitmap(folder / name, layout, context);
        EXPECT_EQ(loaded.outcome, Outcome());
        return loaded.bitmap;
    };
    const auto devils = [&] {
        const Pixmap pixmap = ilutXCreatePixmap(display, DefaultRootWindow(display));
        PixmapContents contents = ReadPixmap(display, pixmap);
        XFreePixmap(display, pixmap);
        return contents;
    };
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
        const BitmapHandle saved = load("saved.bmp", test.kind, test.topDown, 901, 600, ++seed);
        const PixmapContents savedExpected = devils();
        ASSERT_EQ(SaveCurrentImageAsJpeg(folder / "saved.jpeg"), Outcome());
        EXPECT_EQ(FirstDifference(savedExpected, ReadPixmap(display, saved)), "");

        const BitmapHandle unsaved = load("unsaved.bmp", test.kind, test.topDown, 700, 650, ++seed);
        const PixmapContents unsavedExpected = devils();
        const BitmapHandle next = load("next.bmp", test.kind, test.topDown, 800, 700, ++seed);
        EXPECT_EQ(FirstDifference(unsavedExpected, ReadPixmap(display, unsaved)), "");
        for (const BitmapHandle pixmap : {saved, unsaved, next}) FreePixmap(context, pixmap);
    }
    ShutDownImageLibrary();
}

INSTANTIATE_TEST_SUITE_P(Transports, PixmapTest,
                         ::testing::Values(PixmapTransport::Best, PixmapTransport::SharedImage, PixmapTransport::PlainImage),
                         [](const auto& transport) {
                             return std::string(transport.param == PixmapTransport::Best          ? "Best"
                                                : transport.param == PixmapTransport::SharedImage ? "SharedImage"
                                                                                             : "PlainImage");
                         });

}  // namespace
