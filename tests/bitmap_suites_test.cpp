// Bitmaps that others made, through the program's conversion: the public bitmap test suite
// bmpsuite (its good, questionable and bad files, against its reference pictures), and the
// bitmaps that ImageMagick writes, against its own reading of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "export/image_conversion.h"
#include "services/image/image_library.h"
#include "tests/support/bitmap_files.h"
#include "tests/support/image_library_environment.h"
#include "tests/support/jpeg_reader.h"
#include "tests/support/peer_tools.h"
#include "tests/support/picture_streams.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

constexpr double FAITHFUL_PSNR = 35.0;

const auto* const imageLibrary = ::testing::AddGlobalTestEnvironment(new ImageLibraryEnvironment);

Picture PictureOf(const ImagePixels& pixels) {
    Picture picture{pixels.width, pixels.height, {}};
    for (std::size_t i = 0; i + 2 < pixels.rgb.size(); i += 3)
        picture.pixels.push_back(Rgb{pixels.rgb[i], pixels.rgb[i + 1], pixels.rgb[i + 2]});
    return picture;
}

// The largest difference of one channel of one pixel, among the visible ones when given; 256
// when the sizes differ.
int MaxDifference(const Picture& actual, const Picture& expected, const std::vector<bool>& visible = {}) {
    if (actual.width != expected.width || actual.height != expected.height) return 256;
    int most = 0;
    for (std::size_t i = 0; i < expected.pixels.size(); ++i) {
        if (i < visible.size() && !visible[i]) continue;
        const Rgb a = actual.pixels[i], e = expected.pixels[i];
        most = std::max({most, std::abs(a.red - e.red), std::abs(a.green - e.green), std::abs(a.blue - e.blue)});
    }
    return most;
}

// What one bitmap became: the load's failure, or DevIL's picture and the JPEG file.
struct ConversionResult {
    std::string failure;
    Picture picture;
    fs::path jpeg;
};

class SuiteTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(OpenWindow(window, 0, 0, 450, 324, WS_THICKFRAME, nullptr, "suites", [] { return 0; }), Outcome());
    }
    void TearDown() override {
        DeleteImage(images.currentBitmap);
        DisposeWindow(window);
    }

    // Whether the JPEG file is the one that cjpeg makes of the picture: DevIL's save writes the
    // same bytes but for its first 20, which name the encoder.
    bool IsCjpegsJpegOf(const fs::path& jpeg, const Picture& picture) {
        const fs::path theirs = folder / "cjpeg.jpeg";
        if (!WriteJpegWithCjpeg(picture, theirs)) return false;
        const std::string ours = ReadFile(jpeg), expected = ReadFile(theirs);
        return ours.size() == expected.size() && ours.size() > 20 &&
               ours.compare(20, std::string::npos, expected, 20) == 0;
    }

    // The bitmap through LoadBitmapFile and SaveJpegFile, as the export run takes it.
    ConversionResult Convert(const fs::path& bitmap) {
        const fs::path jpeg = folder / (bitmap.stem().string() + ".jpeg");
        names.sourceFileName = bitmap;
        images.LoadBitmapFile();
        const bool loaded = images.outcome.Done();
        ConversionResult outcome{images.outcome.Reason(), loaded ? PictureOf(CurrentImagePixels()) : Picture{}, jpeg};
        names.targetFileName = jpeg;
        images.SaveJpegFile();
        if (loaded) {
            EXPECT_EQ(images.outcome, Outcome()) << bitmap;
        }
        EXPECT_EQ(fs::exists(jpeg), loaded) << bitmap << ": a JPEG exactly when the bitmap was read";
        return outcome;
    }

    TempFolder folder;
    WindowRecord window;
    ExportFileNames names;
    ImageConversion images{window, names};
};

#ifdef PICTRIM_BMPSUITE_DIR
const fs::path SuiteFolder = PICTRIM_BMPSUITE_DIR;
#else
const fs::path SuiteFolder;
#endif

// The suite's page lists, for each bitmap, the reference pictures that show it right, just
// before it: <img src="pal8.png"> ... <img src="../g/pal8.bmp">. The bitmap's path relative to the
// suite, with the references.
std::map<std::string, std::vector<fs::path>> ReadReferences() {
    std::ifstream page(SuiteFolder / "bmpsuite.html");
    const std::string html((std::istreambuf_iterator<char>(page)), std::istreambuf_iterator<char>());
    const std::regex image(R"re(<img[^>]*src="([^"]+)")re");
    std::map<std::string, std::vector<fs::path>> references;
    std::vector<fs::path> run;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), image); it != std::sregex_iterator(); ++it) {
        const std::string source = (*it)[1];
        if (source.rfind("../", 0) == 0) {
            references[source.substr(3)] = run;
            run.clear();
        } else {
            run.push_back(SuiteFolder / "ref" / source);
        }
    }
    return references;
}

std::vector<fs::path> SuiteBitmaps(const std::string& set) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(SuiteFolder / set))
        if (entry.path().extension() == ".bmp") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// The reference closest to the picture, with how far it is off where the reference is visible.
struct Match {
    fs::path reference;
    int difference = 256;
    Picture picture;
};

Match ClosestReference(const Picture& picture, const std::vector<fs::path>& references) {
    Match best;
    for (const fs::path& reference : references) {
        const std::optional<Picture> expected = ReadWithImageMagick(reference);
        if (!expected) continue;
        const int difference = MaxDifference(picture, *expected, VisiblePixelsWithImageMagick(reference));
        if (difference < best.difference) best = {reference, difference, *expected};
    }
    return best;
}

class BmpSuiteTest : public SuiteTest {
protected:
    void SetUp() override {
        if (SuiteFolder.empty() || !fs::is_directory(SuiteFolder / "g"))
            GTEST_SKIP() << "the bitmap suite is not at " << SuiteFolder << " (../shared/bmpsuite beside the sources)";
        SuiteTest::SetUp();
    }
};

// Every good bitmap is exactly its reference picture (within 1 of 256 in a channel, for rounding)
// in DevIL's current picture, and its JPEG file is the one that cjpeg makes of that picture.
TEST_F(BmpSuiteTest, EveryGoodBitmapBecomesItsReferencePicture) {
    const auto references = ReadReferences();
    int right = 0;
    for (const fs::path& bitmap : SuiteBitmaps("g")) {
        const std::string name = "g/" + bitmap.filename().string();
        SCOPED_TRACE(name);
        ASSERT_TRUE(references.count(name)) << "not on the suite's page";
        const ConversionResult outcome = Convert(bitmap);
        ASSERT_EQ(outcome.failure, "");
        const Match match = ClosestReference(outcome.picture, references.at(name));
        EXPECT_LE(match.difference, 1) << "closest reference " << match.reference;
        EXPECT_TRUE(IsCjpegsJpegOf(outcome.jpeg, outcome.picture));
        right += match.difference <= 1 ? 1 : 0;
    }
    std::printf("bmpsuite g/: %d right\n", right);
}

// A questionable bitmap is right or refused with a reason, never a wrong picture: one whose
// embedded colour profile swaps two channels back is refused, as no profile is applied.
TEST_F(BmpSuiteTest, EveryQuestionableBitmapIsRightOrRefusedWithAReason) {
    const auto references = ReadReferences();
    int right = 0, refused = 0;
    for (const fs::path& bitmap : SuiteBitmaps("q")) {
        const std::string name = "q/" + bitmap.filename().string();
        SCOPED_TRACE(name);
        const ConversionResult outcome = Convert(bitmap);
        if (!outcome.failure.empty()) {
            std::printf("  %s: %s\n", name.c_str(), outcome.failure.c_str());
            EXPECT_GT(outcome.failure.size(), std::string("cannot convert it: ").size());
            ++refused;
            continue;
        }
        const Match match = ClosestReference(outcome.picture, references.at(name));
        EXPECT_LE(match.difference, 1) << "closest reference " << match.reference;
        EXPECT_TRUE(IsCjpegsJpegOf(outcome.jpeg, outcome.picture));
        ++right;
    }
    std::printf("bmpsuite q/: %d right, %d refused\n", right, refused);
}

// A bad bitmap is refused with a reason or read leniently; either way the run goes on, and nothing
// crashes or hangs.
TEST_F(BmpSuiteTest, EveryBadBitmapIsRefusedOrReadLeniently) {
    int read = 0, refused = 0;
    std::vector<fs::path> bitmaps = SuiteBitmaps("b");
    const std::vector<fs::path> outside = SuiteBitmaps("x");
    bitmaps.insert(bitmaps.end(), outside.begin(), outside.end());
    for (const fs::path& bitmap : bitmaps) {
        SCOPED_TRACE(bitmap.filename().string());
        const ConversionResult outcome = Convert(bitmap);
        std::printf("  %s/%s: %s\n", bitmap.parent_path().filename().c_str(), bitmap.filename().c_str(),
                    outcome.failure.empty() ? "read" : outcome.failure.c_str());
        (outcome.failure.empty() ? read : refused) += 1;
    }
    std::printf("bmpsuite b/ and x/: %d read leniently, %d refused\n", read, refused);
    const Picture after = MakeTestPicture(20, 10, 1);
    WriteFile(folder / "after.bmp", WriteBitmap(after, BitmapKind::Rgb24));
    const ConversionResult outcome = Convert(folder / "after.bmp");
    EXPECT_EQ(outcome.failure, "");
    EXPECT_GT(JpegPsnr(outcome.jpeg, after), FAITHFUL_PSNR);
}

// ImageMagick's "convert" writes V5 bitmaps by default: 24 bits plain, 32 bits with alpha as bit
// fields, palettes RLE8-compressed, RGB565 as 16-bit bit fields; BMP3: writes the 40-byte header.
// Each becomes the picture that ImageMagick itself reads back from it.
TEST_F(SuiteTest, BitmapsThatImageMagickWritesBecomeThePictureItReadsBack) {
    const Picture photo = MakeTestPicture(61, 37, 4);
    const Picture drawing = MakePalettePicture(61, 37, MakePalette(120));
    WritePpm(folder / "photo.ppm", photo);
    WritePpm(folder / "drawing.ppm", drawing);
    const struct {
        const char* name;
        std::string arguments;  // between the source and the bitmap
        const char* source;
        const char* prefix = "";
    } cases[] = {
        {"default-24", "", "photo"},
        {"default-32-alpha", "-alpha set -channel A -fx \"(i+j)%3/3\" +channel", "photo"},
        {"default-8", "", "drawing"},
        {"default-16-rgb565", "-define bmp:subtype=RGB565", "photo"},
        {"bmp3-24", "", "photo", "BMP3:"},
        {"bmp3-8", "", "drawing", "BMP3:"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const fs::path bitmap = folder / (std::string(test.name) + ".bmp");
        ASSERT_TRUE(RunConvert("'" + (folder / (std::string(test.source) + ".ppm")) + "' " + test.arguments + " '" +
                               test.prefix + bitmap.string() + "'"));
        const std::optional<Picture> expected = ReadWithImageMagick(bitmap);
        ASSERT_TRUE(expected);

        const ConversionResult outcome = Convert(bitmap);

        ASSERT_EQ(outcome.failure, "");
        EXPECT_LE(MaxDifference(outcome.picture, *expected), 1);
        EXPECT_TRUE(IsCjpegsJpegOf(outcome.jpeg, outcome.picture));
    }
}

// A bitmap holding a JPEG or PNG stream becomes the stream's picture, read by DevIL from memory:
// the PNG's exactly, the JPEG's as libjpeg decodes it. One whose size is not the header's, one
// cut short and one that DevIL cannot read are refused with their reasons, and nothing is
// written for them.
TEST_F(SuiteTest, BitmapsHoldingJpegAndPngStreamsBecomeTheStreamsPicture) {
    const Picture photo = MakeTestPicture(301, 199, 6);
    const std::string jpeg = EncodeJpeg(photo, 90), png = EncodePng(photo);
    WriteFile(folder / "stream.jpg", jpeg);
    const std::optional<Picture> decoded = ReadJpegFile(folder / "stream.jpg");
    ASSERT_TRUE(decoded);
    std::string badCrc = png;
    badCrc[png.size() - 12 - 1] ^= 0x01;  // the IDAT chunk's checksum
    const struct {
        const char* name;
        std::string bytes;
        Picture picture;
        std::string failure;
    } cases[] = {
        {"jpeg-h40", WriteStreamBitmap(jpeg, StreamKind::Jpeg, 301, 199), *decoded, ""},
        {"jpeg-v5", WriteStreamBitmap(jpeg, StreamKind::Jpeg, 301, 199, 124), *decoded, ""},
        {"jpeg-grey", WriteStreamBitmap(EncodeJpeg(photo, 90, true), StreamKind::Jpeg, 301, 199), {}, ""},
        {"png-h40", WriteStreamBitmap(png, StreamKind::Png, 301, 199), photo, ""},
        {"png-16bit-v4", WriteStreamBitmap(EncodePng(photo, true), StreamKind::Png, 301, 199, 108), photo, ""},
        {"jpeg-size",
         WriteStreamBitmap(jpeg, StreamKind::Jpeg, 301, 200),
         {},
         "cannot convert it: an embedded JPEG picture of 301 x 199 pixels in a bitmap of 301 x 200 pixels"},
        {"png-cut",
         WriteStreamBitmap(png.substr(0, png.size() / 2), StreamKind::Png, 301, 199),
         {},
         "cannot convert it: an embedded PNG stream cut short: its IEND chunk is missing"},
        {"png-bad-checksum", WriteStreamBitmap(badCrc, StreamKind::Png, 301, 199), {}, "cannot load it: "},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const fs::path bitmap = folder / (std::string(test.name) + ".bmp");
        WriteFile(bitmap, test.bytes);
        const ConversionResult outcome = Convert(bitmap);
        if (!test.failure.empty()) {
            EXPECT_EQ(outcome.failure.substr(0, test.failure.size()), test.failure);
            EXPECT_GT(outcome.failure.size(), std::string("cannot load it: ").size());
            continue;
        }
        ASSERT_EQ(outcome.failure, "");
        if (!test.picture.pixels.empty()) {
            EXPECT_EQ(MaxDifference(outcome.picture, test.picture), 0);
        }
        // A grey picture DevIL saves as a grey JPEG, which cjpeg makes only of a grey file.
        if (std::string(test.name) == "jpeg-grey")
            EXPECT_GT(JpegPsnr(outcome.jpeg, outcome.picture), 45.0);
        else
            EXPECT_TRUE(IsCjpegsJpegOf(outcome.jpeg, outcome.picture));
    }
}

// The palette bitmaps that ImageMagick and GraphicsMagick write, at widths that leave every amount
// of padding to the 4-byte stride (which both write into their RLE8 lines): each becomes the
// picture that its writer reads back from it, a JPEG equal from byte 20 on to cjpeg's of that
// picture or within 33 dB of it. One pixel wide, both stop reading their own RLE8 where the
// padding of a line reaches the picture's end and show the last lines black: there the picture is
// the one the writer was given, as the writer itself writes it to a PPM file.
TEST_F(SuiteTest, PaletteBitmapsThatImageMagickAndGraphicsMagickWriteBecomeThePictureTheyReadBack) {
    const struct {
        const char* name;
        bool graphicsMagick;
        std::string arguments;  // between the source and the bitmap
        const char* prefix;
        const char* source;  // a PPM, or a PNG, from which GraphicsMagick writes a V4 header
        std::uint32_t headerSize, bits, compression;
    } cases[] = {
        {"im-palette", false, "-type palette", "", "ppm", 124, 8, 1},
        {"im-colors-256", false, "-colors 256", "", "ppm", 124, 8, 1},
        {"im-bmp3-palette", false, "-type palette", "BMP3:", "ppm", 40, 8, 1},
        {"im-bmp3-rle", false, "-type palette -compress RLE", "BMP3:", "ppm", 40, 8, 1},
        {"im-palette-uncompressed", false, "-type palette -compress None", "", "ppm", 124, 8, 0},
        {"im-16-colours", false, "-colors 16", "", "ppm", 124, 4, 0},
        {"gm-palette", true, "-type Palette", "BMP:", "ppm", 40, 8, 1},
        {"gm-v4-palette", true, "-type Palette", "BMP:", "png", 108, 8, 1},
        {"gm-bmp3-rle", true, "-type Palette -compress RLE", "BMP3:", "ppm", 40, 8, 1},
        {"gm-palette-uncompressed", true, "-type Palette -compress None", "BMP:", "ppm", 40, 8, 0},
        {"gm-16-colours", true, "-colors 16 -type Palette", "BMP:", "ppm", 40, 4, 0},
    };
    int sameBytes = 0, converted = 0, misread = 0;
    for (int width : {1, 3, 301, 1023}) {
        // Its first column of a colour a line, so that even one pixel wide it has more colours than
        // 4 bits can index.
        const std::vector<Rgb> palette = MakePalette(120);
        Picture drawing = MakePalettePicture(width, 23, palette);
        for (int y = 0; y < drawing.height; ++y)
            drawing.pixels[static_cast<std::size_t>(y * width)] = palette[static_cast<std::size_t>(y * 5 + 1)];
        WritePpm(folder / "drawing.ppm", drawing);
        ASSERT_TRUE(RunConvert("'" + (folder / "drawing.ppm") + "' '" + (folder / "drawing.png") + "'"));
        for (const auto& test : cases) {
            const std::string name = std::string(test.name) + "-" + std::to_string(width);
            SCOPED_TRACE(name);
            const fs::path bitmap = folder / (name + ".bmp");
            const std::string arguments = "'" + (folder / ("drawing." + std::string(test.source))) + "' " +
                                          test.arguments + " '" + test.prefix + bitmap.string() + "'";
            ASSERT_TRUE(test.graphicsMagick ? RunGraphicsMagick(arguments) : RunConvert(arguments));
            const std::string bytes = ReadFile(bitmap);
            ASSERT_GE(bytes.size(), 54u);
            const auto field = [&](std::size_t at, int count) {
                std::uint32_t value = 0;
                for (int i = count - 1; i >= 0; --i)
                    value = value << 8 | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
                return value;
            };
            EXPECT_EQ(field(14, 4), test.headerSize);
            EXPECT_EQ(field(28, 2), test.bits);
            EXPECT_EQ(field(30, 4), test.compression);
            const std::optional<Picture> readBack = test.graphicsMagick ? ReadWithGraphicsMagick(bitmap)
                                                                        : ReadWithImageMagick(bitmap);
            ASSERT_TRUE(readBack);
            const fs::path given = folder / (name + ".ppm");
            const std::string toPpm = "'" + (folder / ("drawing." + std::string(test.source))) + "' " + test.arguments +
                                      " 'PPM:" + given.string() + "'";
            ASSERT_TRUE(test.graphicsMagick ? RunGraphicsMagick(toPpm) : RunConvert(toPpm));
            const std::optional<Picture> written = ReadWithImageMagick(given);
            ASSERT_TRUE(written);
            const bool readRight = MaxDifference(*readBack, *written) == 0;
            EXPECT_TRUE(readRight || width == 1) << "the writer's own reading differs from what it was given";
            const Picture& expected = readRight ? *readBack : *written;
            misread += readRight ? 0 : 1;

            const ConversionResult outcome = Convert(bitmap);

            ASSERT_EQ(outcome.failure, "");
            ++converted;
            EXPECT_EQ(MaxDifference(outcome.picture, expected), 0);
            if (IsCjpegsJpegOf(outcome.jpeg, expected))
                ++sameBytes;
            else
                EXPECT_GT(JpegPsnr(outcome.jpeg, expected), 33.0);
        }
    }
    std::printf(
        "ImageMagick and GraphicsMagick palette bitmaps: %d converted, %d of them cjpeg's JPEG of the picture; "
        "%d misread by their writer\n",
        converted, sameBytes, misread);
}

// The bitmaps that Java's ImageIO writes: 8 bits with 256 colours, with a palette of 216 under a
// header that counts 256, RLE8, RLE4, and JPEG and PNG streams, at widths that leave every amount
// of padding. Each becomes the picture that Java reads back from it, a JPEG equal from byte 20 on
// to cjpeg's of that picture or within 33 dB of it (Java decodes JPEG its own way). But for RLE4:
// Java pads an absolute run of an odd count by half the count rounded down, where Windows pads by
// the bytes the run takes, and reads its own streams so; ImageMagick and GraphicsMagick read
// them otherwise. Such a stream runs out of step and is refused.
// Java finds its files, its source among them, under a name that is not all ASCII when it is
// started in the C locale, as on a system where none is set.
TEST_F(SuiteTest, BitmapsThatJavaWritesBecomeThePictureItReadsBack) {
    const fs::path javaFolder = folder / "für-java";
    const fs::path writer = javaFolder / "java_bitmaps.java";
    fs::create_directories(javaFolder);
    fs::copy_file(fs::path(__FILE__).parent_path() / "support" / "java_bitmaps.java", writer);
    const ScopedEnv plainLocale{"LC_ALL", "C"};
    const std::map<std::string, std::array<std::uint32_t, 2>> kinds = {// bits and compression
                                                                       {"indexed", {8, 0}},  {"indexed216", {8, 0}},
                                                                       {"BI_RLE8", {8, 1}},  {"BI_RLE4", {4, 2}},
                                                                       {"BI_JPEG", {24, 4}}, {"BI_PNG", {24, 5}}};
    int converted = 0, sameBytes = 0, unwritten = 0, outOfStep = 0;
    for (int width : {1, 3, 301, 1023}) {
        const fs::path source = javaFolder / ("java-" + std::to_string(width) + ".png");
        const fs::path written = javaFolder / ("java-" + std::to_string(width));
        fs::create_directories(written);
        WritePpm(folder / "java.ppm", MakeTestPicture(width, 23, 8));
        ASSERT_TRUE(RunConvert("'" + (folder / "java.ppm") + "' '" + source.string() + "'"));
        ASSERT_TRUE(RunJava(writer, {source, written}));
        for (const auto& [kind, expected] : kinds) {
            const std::string name = kind + "-" + std::to_string(width);
            SCOPED_TRACE(name);
            const fs::path bitmap = folder / (name + ".bmp");  // a JPEG file of its own name
            if (!fs::exists(written / (kind + ".bmp"))) {
                EXPECT_TRUE(kind == "BI_RLE4" && width == 1) << "Java wrote no bitmap";
                ++unwritten;
                continue;
            }
            fs::copy_file(written / (kind + ".bmp"), bitmap);
            const std::string bytes = ReadFile(bitmap);
            ASSERT_GE(bytes.size(), 54u);
            EXPECT_EQ(static_cast<std::uint8_t>(bytes[28]), expected[0]);
            EXPECT_EQ(static_cast<std::uint8_t>(bytes[30]), expected[1]);
            const std::optional<Picture> readBack = ReadWithImageMagick(written / (kind + "-read.png"));
            ASSERT_TRUE(readBack);

            const ConversionResult outcome = Convert(bitmap);

            if (kind == "BI_RLE4" && outcome.failure.rfind("cannot convert it: RLE data cut short", 0) == 0) {
                ++outOfStep;
                continue;
            }
            ASSERT_EQ(outcome.failure, "");
            ++converted;
            if (IsCjpegsJpegOf(outcome.jpeg, *readBack))
                ++sameBytes;
            else
                EXPECT_GT(JpegPsnr(outcome.jpeg, *readBack), 33.0);
        }
    }
    std::printf(
        "Java's bitmaps: %d converted, %d of them cjpeg's JPEG of its reading; %d not written by Java, %d RLE4 out of "
        "step\n",
        converted, sameBytes, unwritten, outOfStep);
}

}  // namespace
