// Bitmaps through the real program, started as a user starts it: one of every format, with the
// kinds it refuses among them, and photographs as today's cameras make them.
#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "tests/support/bitmap_files.h"
#include "tests/support/jpeg_reader.h"
#include "tests/support/picture_streams.h"
#include "tests/support/program_process.h"
#include "tests/support/program_texts.h"
#include "tests/support/temp_folder.h"
#include "tests/support/x_input.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr int LIST_X = 248, LIST_Y = 18;

// Exports the one project: a double-click on it, then the box at the end closed.
void ExportTheProject(ProgramProcess& program, const std::string& closingCaption) {
    program.Start();
    const XWindowId window = WaitForWindow(CAPTION);
    ASSERT_NE(window, 0u) << program.ErrorOutput();
    const WindowBox box = WindowGeometry(window);
    DoubleClickAt(box.x + LIST_X + 40, box.y + LIST_Y + 8);
    const XWindowId closing = WaitForWindow(closingCaption, 120s);
    ASSERT_NE(closing, 0u) << "no box captioned " << closingCaption << "; stderr: " << program.ErrorOutput();
    EXPECT_TRUE(ConfirmBox(closingCaption));
    EXPECT_EQ(program.WaitForExit(), 0);
}

// A channel of 4 bits or fewer makes colour steps that JPEG's halved colour resolution blurs.
bool HasCoarseChannel(const BitmapFormat& format) {
    if (format.storage != PixelStorage::BitFields && format.storage != PixelStorage::AlphaBitFields) return false;
    return std::popcount(format.red) <= 4 || std::popcount(format.green) <= 4 || std::popcount(format.blue) <= 4;
}

TEST(BitmapProgram, EveryFormatConvertsAndEveryRefusedKindIsNamedWithNoFileWritten) {
    ProgramProcess program;
    const fs::path images = program.ProjectsFolder() / "Formats" / "images";
    struct Expected {
        std::string name;
        Picture picture;
        double psnr;
    };
    std::vector<Expected> expected;
    unsigned seed = 0;
    for (const FormatCase& test : FormatsOfEveryKind()) {
        const std::string name = test.format.Name() + "-" + std::to_string(++seed);
        const Picture picture = MakePictureFor(test, 41, 23, seed);
        WriteFile(images / (name + ".bmp"), WriteBitmapFile(picture, test.format));
        expected.push_back({name, ExpectedPicture(picture, test.format), HasCoarseChannel(test.format) ? 25.0 : 35.0});
    }
    // JPEG and PNG streams in place of the pixels; the JPEG's picture is encoded twice.
    const Picture photo = MakeTestPicture(41, 23, 77);
    const std::string jpeg = EncodeJpeg(photo), png = EncodePng(photo);
    WriteFile(images / "jpeg-stream.bmp", WriteStreamBitmap(jpeg, StreamKind::Jpeg, 41, 23));
    WriteFile(images / "png-stream-v5.bmp", WriteStreamBitmap(png, StreamKind::Png, 41, 23, 124));
    expected.push_back({"jpeg-stream", photo, 33.0});
    expected.push_back({"png-stream-v5", photo, 35.0});

    // A short palette, as Java writes it, with one pixel of the colour past its end.
    const FormatCase java{{.bits = 8, .shortPalette = true}, 30};
    std::string beyond = WriteBitmapFile(MakePictureFor(java, 41, 23), java.format);
    const auto dataOffset = static_cast<std::size_t>(static_cast<unsigned char>(beyond[10]) |
                                                     static_cast<unsigned char>(beyond[11]) << 8);
    beyond[dataOffset + 1] = static_cast<char>((dataOffset - 54) / 4);  // the palette's length, right after the header
    std::string badChecksum = png;
    badChecksum[png.size() - 13] ^= 0x01;  // the IDAT chunk's
    const struct {
        const char* name;
        std::string bytes;
        std::string reason;
    } refused[] = {
        {"deep", AssembleBitmap({.width = 3, .height = 2, .bitCount = 64, .pixelData = std::string(48, 'x')}),
         "a 64-bit bitmap"},
        {"huffman",
         AssembleBitmap({.headerSize = 64,
                         .width = 8,
                         .height = 2,
                         .bitCount = 1,
                         .compression = 3,
                         .palette = MakePalette(2),
                         .pixelData = std::string(8, 'x')}),
         "a bitmap compressed with Huffman 1D"},
        {"jpeg-size", WriteStreamBitmap(jpeg, StreamKind::Jpeg, 41, 24),
         "an embedded JPEG picture of 41 x 23 pixels in a bitmap of 41 x 24 pixels"},
        {"jpeg-cut", WriteStreamBitmap(jpeg.substr(0, jpeg.size() - 40), StreamKind::Jpeg, 41, 23),
         "an embedded JPEG stream cut short: its end of image marker is missing"},
        {"png-cut", WriteStreamBitmap(png.substr(0, 40), StreamKind::Png, 41, 23),
         "an embedded PNG stream cut short: its IEND chunk is missing"},
        {"png-checksum", WriteStreamBitmap(badChecksum, StreamKind::Png, 41, 23), ""},
        {"palette-beyond", beyond, "pixels of colour 30 in a palette of 30 colours"},
    };
    for (const auto& kind : refused) WriteFile(images / (std::string(kind.name) + ".bmp"), kind.bytes);

    ExportTheProject(program, INCOMPLETE_CAPTION);

    const fs::path exported = program.Desktop() / "Formats/images";
    for (const Expected& one : expected)
        EXPECT_GT(JpegPsnr(exported / (one.name + ".jpeg"), one.picture), one.psnr) << one.name;
    const std::string errors = program.ErrorOutput();
    for (const auto& kind : refused) {
        EXPECT_FALSE(fs::exists(exported / (std::string(kind.name) + ".jpeg"))) << kind.name;
        // DevIL's own reason for a stream it cannot read is DevIL's to word.
        const std::string line = "images/" + std::string(kind.name) + ".bmp: cannot " +
                                 (kind.reason.empty() ? std::string("load it: ") : "convert it: " + kind.reason);
        EXPECT_NE(errors.find(line), std::string::npos) << errors;
    }
}

// The picture at every 97th pixel of every 89th row: enough to tell it from a flipped, shifted or
// colour-swapped one, and quick to compare at 50 megapixels.
Picture Sample(const Picture& picture) {
    Picture sample{(picture.width + 96) / 97, (picture.height + 88) / 89, {}};
    for (int y = 0; y < picture.height; y += 89)
        for (int x = 0; x < picture.width; x += 97) sample.pixels.push_back(picture.At(x, y));
    return sample;
}

TEST(BitmapProgram, FiftyMegapixelsAndTenThousandByFourThousandConvertThroughTheProgram) {
    ProgramProcess program;
    const fs::path images = program.ProjectsFolder() / "Photos" / "images";
    const struct {
        const char* name;
        int width, height;
        BitmapFormat format;
    } photos[] = {
        {"camera.bmp", 8660, 5774, {.headerSize = 124, .bits = 24}},
        {"panorama.bmp", 10000, 4000, {.headerSize = 40, .bits = 24}},
    };
    std::vector<Picture> samples;
    for (const auto& photo : photos) {
        const Picture picture = MakeTestPicture(photo.width, photo.height, 9);
        WriteFile(images / photo.name, WriteBitmapFile(picture, photo.format));
        samples.push_back(Sample(picture));
    }

    ExportTheProject(program, FINISHED_CAPTION);

    for (std::size_t i = 0; i < std::size(photos); ++i) {
        const fs::path jpeg = program.Desktop() / "Photos/images" / fs::path(photos[i].name).replace_extension(".jpeg");
        const std::optional<Picture> converted = ReadJpegFile(jpeg);
        ASSERT_TRUE(converted) << jpeg;
        EXPECT_EQ(converted->width, photos[i].width);
        EXPECT_EQ(converted->height, photos[i].height);
        EXPECT_GT(PeakSignalToNoise(Sample(*converted), samples[i]), 35.0) << jpeg;
    }
}

}  // namespace
