#include "export/image_conversion.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <bit>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "services/image/image_library.h"
#include "services/system/picture_memory.h"
#include "services/window/promised_bitmap.h"
#include "tests/support/bitmap_files.h"
#include "tests/support/image_library_environment.h"
#include "tests/support/jpeg_reader.h"
#include "tests/support/pixmap_requests.h"
#include "tests/support/temp_folder.h"
#include "tests/support/x_input.h"

namespace fs = std::filesystem;

namespace {

// A JPEG at DevIL's quality of 99 comes within 41 to 51 dB of these pictures; a flipped or
// colour-swapped copy of them stays below 30.
constexpr double FAITHFUL_PSNR = 35.0;

const auto* const imageLibrary = ::testing::AddGlobalTestEnvironment(new ImageLibraryEnvironment);

// The conversion of one program run, with a main window on the X display and a folder of files.
class ConversionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(OpenWindow(window, 0, 0, 450, 324, WS_THICKFRAME, nullptr, "conversion", [] { return 0; }),
                  Outcome());
    }

    void TearDown() override {
        DeleteImage(images.currentBitmap);
        DisposeWindow(window);
    }

    // One bitmap of an export run: its load, then its save under the target name.
    void Convert(const std::string& source, const std::string& target) {
        names.sourceFileName = source;
        images.LoadBitmapFile();
        names.targetFileName = target;
        images.SaveJpegFile();
    }

    void ConvertPicture(const Picture& picture, BitmapKind kind, const std::string& name) {
        WriteFile(folder / (name + ".bmp"), WriteBitmap(picture, kind));
        Convert(folder / (name + ".bmp"), folder / (name + ".jpeg"));
    }

    std::set<std::string> FolderNames() const {
        std::set<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder.Path())) found.insert(entry.path().filename().string());
        return found;
    }

    // Asked on the window's own connection, so that a deletion still in its queue counts.
    bool PixmapExists(unsigned long pixmap) {
        DeviceContext context = TakeDeviceContext(window);
        const bool exists = PixmapExistsOn(context.display, pixmap);
        ReleaseDeviceContext(window, context, 0);
        return exists;
    }

    TempFolder folder;
    WindowRecord window;
    ExportFileNames names;
    ImageConversion images{window, names};
};

struct KindCase {
    BitmapKind kind;
    int width;
    int height;
    bool topDown;
    int colors;  // for the palette kinds: how many colours the picture uses
};

// Odd widths make every row end in padding, except for 32 bits, where rows never need any.
const KindCase kindCases[] = {
    {BitmapKind::Palette1, 37, 21, false, 2},     {BitmapKind::Palette1, 1, 1, false, 1},
    {BitmapKind::Palette4, 29, 13, false, 11},    {BitmapKind::Palette8, 45, 19, false, 200},
    {BitmapKind::Palette8, 27, 14, true, 100},    {BitmapKind::Rle4, 39, 17, false, 16},
    {BitmapKind::Rle4, 24, 9, false, 5},          {BitmapKind::Rle8, 41, 23, false, 256},
    {BitmapKind::Rgb16, 31, 11, false, 0},        {BitmapKind::Rgb16Masks565, 33, 9, false, 0},
    {BitmapKind::Rgb24, 35, 15, false, 0},        {BitmapKind::Rgb24, 35, 15, true, 0},
    {BitmapKind::Rgb24, 1, 1, false, 0},          {BitmapKind::Rgb32, 24, 12, false, 0},
    {BitmapKind::Rgb32, 17, 7, true, 0},          {BitmapKind::Rgb32Masks, 23, 13, false, 0},
    {BitmapKind::Os2Palette1, 30, 10, false, 2},  {BitmapKind::Os2Palette4, 26, 12, false, 16},
    {BitmapKind::Os2Palette8, 22, 16, false, 60}, {BitmapKind::Os2Rgb24, 21, 11, false, 0},
};

TEST_F(ConversionTest, EveryKindOfBitmapGivesItsPictureUprightUnderTheTargetName) {
    std::set<std::string> expectedNames;
    int number = 0;
    for (const KindCase& test : kindCases) {
        const std::string name = BitmapKindName(test.kind) + (test.topDown ? "-top-down-" : "-") +
                                 std::to_string(++number);
        SCOPED_TRACE(name + " " + std::to_string(test.width) + " x " + std::to_string(test.height));
        const Picture picture = IsPaletteKind(test.kind)
                                    ? MakePalettePicture(test.width, test.height, MakePalette(test.colors))
                                    : MakeTestPicture(test.width, test.height, static_cast<unsigned>(number));
        WriteFile(folder / (name + ".bmp"), WriteBitmap(picture, test.kind, test.topDown));

        Convert(folder / (name + ".bmp"), folder / (name + ".jpeg"));

        EXPECT_EQ(images.outcome, Outcome());
        EXPECT_NE(images.currentBitmap, 0u);
        EXPECT_GT(JpegPsnr(folder / (name + ".jpeg"), picture), FAITHFUL_PSNR);
        expectedNames.insert({name + ".bmp", name + ".jpeg"});
    }
    EXPECT_EQ(FolderNames(), expectedNames);  // no temporary file is left behind
}

// JPEG halves the colour resolution, and a channel of 4 bits or fewer (or none) makes colour
// steps as steep as they come: its JPEG comes within 26 to 35 dB. The exact comparison of DevIL's
// picture is what shows it right.
constexpr double COARSE_PSNR = 25.0;

bool HasCoarseChannel(const BitmapFormat& format) {
    if (format.storage != PixelStorage::BitFields && format.storage != PixelStorage::AlphaBitFields) return false;
    return std::popcount(format.red) <= 4 || std::popcount(format.green) <= 4 || std::popcount(format.blue) <= 4;
}

std::size_t CountDifferences(const ImagePixels& actual, const Picture& expected) {
    if (actual.width != expected.width || actual.height != expected.height) return expected.pixels.size() + 1;
    std::size_t differences = 0;
    for (std::size_t i = 0; i < expected.pixels.size(); ++i) {
        const Rgb pixel{actual.rgb[3 * i], actual.rgb[3 * i + 1], actual.rgb[3 * i + 2]};
        differences += pixel == expected.pixels[i] ? 0 : 1;
    }
    return differences;
}

// Every header, depth, compression, palette and mask: DevIL's current picture after the load is
// exactly the picture (each channel scaled to the nearest of 256 levels), whether DevIL read the
// file itself or was handed its pixels, and the JPEG shows it.
TEST_F(ConversionTest, EveryFormatOfBitmapBecomesExactlyItsPicture) {
    unsigned seed = 0;
    for (const FormatCase& test : FormatsOfEveryKind()) {
        const std::string name = test.format.Name();
        SCOPED_TRACE(name);
        const Picture picture = MakePictureFor(test, 37, 21, ++seed);
        WriteFile(folder / (name + ".bmp"), WriteBitmapFile(picture, test.format));
        const Picture expected = ExpectedPicture(picture, test.format);

        names.sourceFileName = folder / (name + ".bmp");
        images.LoadBitmapFile();
        ASSERT_EQ(images.outcome, Outcome());
        EXPECT_EQ(CountDifferences(CurrentImagePixels(), expected), 0u);
        names.targetFileName = folder / (name + ".jpeg");
        images.SaveJpegFile();

        EXPECT_EQ(images.outcome, Outcome());
        EXPECT_NE(images.currentBitmap, 0u);
        EXPECT_GT(JpegPsnr(folder / (name + ".jpeg"), expected),
                  HasCoarseChannel(test.format) ? COARSE_PSNR : FAITHFUL_PSNR);
    }
}

// The bitmap handle of each load is deleted by the next: a pixmap made of it when it was used
// goes with it.
TEST_F(ConversionTest, TwoBitmapsInARowGiveTwoPicturesAndHoldOneBitmap) {
    const Picture first = MakeTestPicture(40, 30, 1), second = MakePalettePicture(40, 30, MakePalette(6));
    ConvertPicture(first, BitmapKind::Rgb24, "first");
    const unsigned long firstPixmap = PixmapOfBitmap(images.currentBitmap);
    ASSERT_TRUE(PixmapExists(firstPixmap));

    ConvertPicture(second, BitmapKind::Rgb24, "second");

    EXPECT_FALSE(PixmapExists(firstPixmap));
    EXPECT_TRUE(PixmapExists(PixmapOfBitmap(images.currentBitmap)));
    EXPECT_GT(JpegPsnr(folder / "first.jpeg", first), FAITHFUL_PSNR);
    EXPECT_GT(JpegPsnr(folder / "second.jpeg", second), FAITHFUL_PSNR);
    EXPECT_LT(JpegPsnr(folder / "second.jpeg", first), 20.0);
}

// The conversions ask the X server for no pixmap: each bitmap's handle is deleted unused. The
// one handle that is used gets its pixmap, at its picture's size.
TEST_F(ConversionTest, NoPixmapIsMadeUntilABitmapIsUsed) {
    DeviceContext connection = TakeDeviceContext(window);
    PixmapRequests requests({connection.display});
    ReleaseDeviceContext(window, connection, 0);
    ASSERT_TRUE(requests.Recording()) << "the X server records no requests";
    int number = 0;
    for (const KindCase& test : kindCases) {
        const Picture picture = IsPaletteKind(test.kind)
                                    ? MakePalettePicture(test.width, test.height, MakePalette(test.colors))
                                    : MakeTestPicture(test.width, test.height, 3);
        ConvertPicture(picture, test.kind, "picture" + std::to_string(++number));
        ASSERT_EQ(images.outcome, Outcome()) << BitmapKindName(test.kind);
        ASSERT_NE(images.currentBitmap, 0u);
    }
    ConvertPicture(MakeTestPicture(1203, 601, 4), BitmapKind::Rgb24, "photo");
    EXPECT_NE(PixmapOfBitmap(images.currentBitmap), 0u);

    EXPECT_EQ(requests.Stop(), (std::vector<PixmapRequest>{{1203, 601, 24}}));
}

// DevIL keeps its previous picture when a load fails; a save would write that one under the
// failed bitmap's name.
TEST_F(ConversionTest, ABitmapThatFailsAfterOneThatLoadedWritesNothing) {
    ConvertPicture(MakeTestPicture(20, 10, 1), BitmapKind::Rgb24, "good");
    const unsigned long goodPixmap = PixmapOfBitmap(images.currentBitmap);
    ASSERT_TRUE(PixmapExists(goodPixmap));

    WriteFile(folder / "modern.bmp",
              AssembleBitmap({.width = 20, .height = 10, .bitCount = 64, .pixelData = std::string(1600, 'x')}));
    Convert(folder / "modern.bmp", folder / "modern.jpeg");

    EXPECT_EQ(images.outcome, Outcome::Failed("cannot convert it: a 64-bit bitmap")) << "the failure stays the load's";
    EXPECT_EQ(images.currentBitmap, 0u);
    EXPECT_FALSE(PixmapExists(goodPixmap));
    EXPECT_EQ(FolderNames(), (std::set<std::string>{"good.bmp", "good.jpeg", "modern.bmp"}));
}

TEST_F(ConversionTest, AnExistingJpegIsReplaced) {
    WriteFile(folder / "photo.jpeg", "a stale picture");
    const Picture picture = MakeTestPicture(30, 20, 3);

    ConvertPicture(picture, BitmapKind::Rgb24, "photo");

    EXPECT_EQ(images.outcome, Outcome());
    EXPECT_GT(JpegPsnr(folder / "photo.jpeg", picture), FAITHFUL_PSNR);
    EXPECT_EQ(FolderNames(), (std::set<std::string>{"photo.bmp", "photo.jpeg"}));
}

TEST_F(ConversionTest, AnEmptyTargetNameWritesNothing) {
    WriteFile(folder / "photo.bmp", WriteBitmap(MakeTestPicture(8, 8), BitmapKind::Rgb24));

    Convert(folder / "photo.bmp", "");

    EXPECT_EQ(images.outcome, Outcome());
    EXPECT_EQ(FolderNames(), (std::set<std::string>{"photo.bmp"}));
}

// A missing folder and a folder in the JPEG's place make the save fail whoever runs the test: an
// unwritable folder would not stop root, as which CI runs it (export_failures_test has the
// permission cases, as another user).
TEST_F(ConversionTest, ASaveThatFailsIsRecordedAndLeavesNoFileBehind) {
    WriteFile(folder / "photo.bmp", WriteBitmap(MakeTestPicture(8, 8), BitmapKind::Rgb24));
    MakeFolder(folder / "taken.jpeg");
    const struct {
        std::string target;
        std::string reason;
    } cases[] = {
        {folder / "missing/photo.jpeg", "cannot save: No such file or directory"},
        {folder / "taken.jpeg", "cannot save: Is a directory"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.target);
        Convert(folder / "photo.bmp", test.target);

        EXPECT_EQ(images.outcome, Outcome::Failed(test.reason)) << "the load was done, the save failed";
    }
    EXPECT_TRUE(fs::is_directory(folder / "taken.jpeg"));
    EXPECT_TRUE(fs::is_empty(folder / "taken.jpeg"));
    EXPECT_EQ(FolderNames(), (std::set<std::string>{"photo.bmp", "taken.jpeg"}));
}

// The start-up conversion before DevIL was ever started is tested in image_startup_test.cpp, in
// a process of its own: DevIL cannot be put back into that state once it has been started.

// When no project is exported, the start-up bitmap is the last one; made while DevIL runs, it
// is a real bitmap (of DevIL's empty 1 x 1 picture), which the shut-down deletes with the pixmap
// that its use made.
TEST_F(ConversionTest, ShutDownDeletesTheStartUpBitmap) {
    images.StartUpConversion();
    ASSERT_NE(images.currentBitmap, 0u);
    const unsigned long startUp = PixmapOfBitmap(images.currentBitmap);
    ASSERT_TRUE(PixmapExists(startUp));

    images.ReleaseLastBitmap();

    EXPECT_FALSE(PixmapExists(startUp));
    InitImageLibrary();
}

// A 24-bit bitmap of that size whose pixels are all black, written as a sparse file: quick to
// make at any size.
void WriteBlackBitmap(const fs::path& file, int width, int height) {
    const std::string header = AssembleBitmap({.width = width, .height = height});
    const std::uintmax_t stride = (static_cast<std::uintmax_t>(width) * 3 + 3) / 4 * 4;
    WriteFile(file, header);
    fs::resize_file(file, header.size() + stride * static_cast<std::uintmax_t>(height));
}

// Lowers the process's limit on its data while it lives, as a machine with little memory would.
class DataLimit {
public:
    explicit DataLimit(rlim_t bytesMoreThanUsed) {
        getrlimit(RLIMIT_DATA, &m_saved);
        std::ifstream status("/proc/self/status");
        std::string line;
        rlim_t used = 0;
        while (std::getline(status, line))
            if (line.rfind("VmData:", 0) == 0) used = std::stoull(line.substr(7)) * 1024;
        rlimit lowered = m_saved;
        lowered.rlim_cur = used + bytesMoreThanUsed;
        setrlimit(RLIMIT_DATA, &lowered);
    }
    ~DataLimit() { setrlimit(RLIMIT_DATA, &m_saved); }
    DataLimit(const DataLimit&) = delete;
    DataLimit& operator=(const DataLimit&) = delete;

private:
    rlimit m_saved{};
};

// No pixel count is too large by itself; a picture that the memory left cannot hold is refused
// with what it needs before its picture is allocated, and the next one converts. What a 24-bit
// bitmap needs is its picture, 3 bytes a pixel, and 8 MB, as its rows are read from the file
// straight into it: a picture that fits within that is converted.
TEST_F(ConversionTest, APictureThatMemoryCannotHoldIsRefusedWithItsNeedAndTheRunGoesOn) {
    constexpr rlim_t MB = 1024 * 1024;
    WriteBlackBitmap(folder / "panorama.bmp", 10000, 4000);
    const Picture small = MakeTestPicture(30, 20, 5);
    WriteFile(folder / "small.bmp", WriteBitmap(small, BitmapKind::Rgb24));
    {
        const DataLimit limit(100 * MB);
        Convert(folder / "panorama.bmp", folder / "panorama.jpeg");
        // 120 MB of the picture, and 8 MB.
        EXPECT_EQ(images.outcome, Outcome::Failed("cannot load it: needs 123 MB, more than is available"));
        EXPECT_FALSE(fs::exists(folder / "panorama.jpeg"));

        // A gigabyte of RLE, every byte of which the check must read: 20000 x 20000 pixels of
        // colour 0, one end of line after another.
        const std::string rleHeader = AssembleBitmap({.width = 20000,
                                                      .height = 20000,
                                                      .bitCount = 8,
                                                      .compression = 1,
                                                      .colorsUsed = 1,
                                                      .palette = MakePalette(1)});
        WriteFile(folder / "long.bmp", rleHeader);
        fs::resize_file(folder / "long.bmp", std::uintmax_t{1} << 30);
        Convert(folder / "long.bmp", folder / "long.jpeg");
        EXPECT_EQ(images.outcome,
                  Outcome::Failed("cannot convert it: needs 1024 MB to be checked, more than is available"));

        Convert(folder / "small.bmp", folder / "small.jpeg");
        EXPECT_EQ(images.outcome, Outcome());
        EXPECT_GT(JpegPsnr(folder / "small.jpeg", small), FAITHFUL_PSNR);
    }
    {
        ReleaseKeptPictureMemory();
        const DataLimit limit(140 * MB);
        Convert(folder / "panorama.bmp", folder / "panorama.jpeg");
        EXPECT_EQ(images.outcome, Outcome()) << "the 123 MB that it needs fit into 140";
        EXPECT_TRUE(fs::exists(folder / "panorama.jpeg"));
    }
}

// The blocks kept from earlier pictures for reuse count as memory in use, but a picture that
// needs their room gets it: they are given up before the picture is refused.
TEST_F(ConversionTest, BlocksKeptFromEarlierPicturesMakeRoomForTheNext) {
    WriteBlackBitmap(folder / "photo.bmp", 4000, 2000);  // needs its picture's 24 MB and 8 MB
    constexpr std::size_t MB = std::size_t{1} << 20;
    ReleaseKeptPictureMemory();
    std::vector<void*> earlier;
    for (int i = 0; i < 3; ++i) earlier.push_back(TakePictureMemory(80 * MB));
    for (void* block : earlier) GivePictureMemoryBack(block);
    const std::size_t kept = KeptPictureMemoryBytes();
    ASSERT_GE(kept, 240 * MB);
    {
        const DataLimit limit(20 * MB);
        Convert(folder / "photo.bmp", folder / "photo.jpeg");
    }
    EXPECT_EQ(images.outcome, Outcome());
    EXPECT_TRUE(fs::exists(folder / "photo.jpeg"));
    EXPECT_LT(KeptPictureMemoryBytes(), kept);
}

std::string WithField(std::string bytes, std::size_t at, std::uint32_t value) {
    PutU32(bytes, at, value);
    return bytes;
}

// Each kind of bitmap that made DevIL 1.7.8 crash, hang, allocate gigabytes or write memory it
// never read, and each kind it cannot read at all.
TEST_F(ConversionTest, MalformedBitmapsAreRefusedWithTheirReasonAndTheRunGoesOn) {
    const Picture picture = MakeTestPicture(16, 8, 4);
    const std::string good = WriteBitmap(picture, BitmapKind::Rgb24);
    const std::vector<Rgb> twoColors = MakePalette(2);
    const struct {
        const char* name;
        std::string bytes;
        std::string reason;
    } cases[] = {
        {"no bitmap at all", "GIF89a" + std::string(200, '\0'), "no BMP signature (\"BM\") at its start"},
        {"an OS/2 bitmap array", "BA" + good.substr(2), "an OS/2 bitmap array"},
        {"a header cut short", good.substr(0, 40), "a header cut short (40 of 54 bytes)"},
        {"pixel data cut short", good.substr(0, good.size() / 2), "pixel data cut short (165 of 384 bytes)"},
        {"pixel data past the end", WithField(good, 10, 1 << 20), "pixel data at offset 1048576, past the end"},
        {"65536 x 65536 at 1 bit",
         AssembleBitmap({.width = 65536, .height = 65536, .bitCount = 1, .palette = twoColors}),
         "a picture of 65536 x 65536 pixels"},
        {"1073741825 x 4", AssembleBitmap({.width = 1073741825, .height = 4, .bitCount = 32}),
         "a picture of 1073741825 x 4 pixels"},
        {"60000 x 60000 in 60 bytes", AssembleBitmap({.width = 60000, .height = 60000}),
         "a picture of 60000 x 60000 pixels"},
        {"wider than JPEG allows", AssembleBitmap({.width = 70000, .pixelData = std::string(210000, 'x')}),
         "a picture of 70000 x 1 pixels"},
        {"a billion pixels at 1 bit",
         AssembleBitmap({.width = 32768, .height = 32768, .bitCount = 1, .palette = twoColors}),
         "a picture of 32768 x 32768 pixels"},
        {"colour 5 of a 1-colour palette",
         AssembleBitmap({.width = 4,
                         .height = 2,
                         .bitCount = 8,
                         .colorsUsed = 1,
                         .palette = MakePalette(1),
                         .pixelData = std::string("\0\0\5\0\0\0\0\0", 8)}),
         "pixels of colour 5 in a palette of 1 colour"},
        {"an RLE8 picture of 32 Mi pixels in 2 bytes",
         AssembleBitmap({.width = 8192,
                         .height = 4096,
                         .bitCount = 8,
                         .compression = 1,
                         .colorsUsed = 2,
                         .palette = twoColors,
                         .pixelData = std::string("\x10\0", 2)}),
         "RLE data cut short after 16 of 33554432 pixels"},
        {"an RLE8 delta past the last line",
         AssembleBitmap({.width = 8,
                         .height = 2,
                         .bitCount = 8,
                         .compression = 1,
                         .colorsUsed = 2,
                         .palette = twoColors,
                         .pixelData = std::string("\x08\0\0\0\0\2\4\1\0\1", 10)}),
         "an RLE delta past the last line"},
        {"a JPEG inside a BMP that ends after its start",
         AssembleBitmap({.width = 16, .height = 8, .bitCount = 0, .compression = 4, .pixelData = "\xFF\xD8"}),
         "an embedded JPEG stream cut short: its frame header is missing"},
        {"a PNG inside a BMP that is no PNG",
         AssembleBitmap({.width = 16, .height = 8, .bitCount = 0, .compression = 5, .pixelData = "\x89PNG"}),
         "pixel data that is no PNG stream, in a bitmap that states one"},
        {"64 bits a pixel",
         AssembleBitmap({.width = 2, .height = 2, .bitCount = 64, .pixelData = std::string(32, 'x')}),
         "a 64-bit bitmap"},
        {"OS/2 Huffman 1D",
         AssembleBitmap({.headerSize = 64,
                         .width = 8,
                         .height = 1,
                         .bitCount = 1,
                         .compression = 3,
                         .palette = twoColors,
                         .pixelData = std::string(4, 'x')}),
         "a bitmap compressed with Huffman 1D"},
        {"OS/2 RLE24",
         AssembleBitmap(
             {.headerSize = 64, .width = 2, .height = 1, .compression = 4, .pixelData = std::string(8, 'x')}),
         "a bitmap compressed with RLE24"},
        {"a header of 66 bytes",
         AssembleBitmap({.headerSize = 66, .width = 2, .height = 1, .pixelData = std::string(8, 'x')}),
         "a bitmap header of 66 bytes, which no kind of bitmap has"},
        {"overlapping bit-field masks",
         AssembleBitmap({.width = 2,
                         .height = 2,
                         .bitCount = 32,
                         .compression = 3,
                         .masks = std::string("\0\xFF\0\0\0\xFF\0\0\0\0\xFF\0", 12),
                         .pixelData = std::string(16, 'x')}),
         "bit-field masks that overlap (red 0xFF00, green 0xFF00, blue 0xFF0000)"},
        {"two colour planes", WithField(good, 26, 0x00180002), "2 colour planes (a bitmap has 1)"},
    };
    ConvertPicture(picture, BitmapKind::Rgb24, "before");  // DevIL now holds a picture that must not reappear
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        WriteFile(folder / "bad.bmp", test.bytes);

        Convert(folder / "bad.bmp", folder / "bad.jpeg");

        EXPECT_FALSE(images.outcome.Done());
        EXPECT_EQ(images.outcome.Reason().rfind("cannot convert it: " + test.reason, 0), 0u) << images.outcome;
        EXPECT_FALSE(fs::exists(folder / "bad.jpeg"));
    }
    ConvertPicture(picture, BitmapKind::Rgb24, "after");
    EXPECT_EQ(images.outcome, Outcome());
    EXPECT_GT(JpegPsnr(folder / "after.jpeg", picture), FAITHFUL_PSNR);
}

}  // namespace
