// Photographs as today's cameras make them, through the real program: a 50-megapixel picture
// behind the V5 header that ImageMagick and GIMP write, and a 10000 x 4000 one behind the
// 40-byte header, more than the 32 Mi pixels that the program once capped bitmaps at.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/bitmap_files.h"
#include "tests/support/jpeg_reader.h"
#include "tests/support/program_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/x_input.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string CAPTION = "Pictrim V 1.00 (KQ) ";
const std::string FINISHED_CAPTION = "---Folder on Deskstop!--";
constexpr int LIST_X = 248, LIST_Y = 18;

// The picture at every 97th pixel of every 89th row: enough to tell it from a flipped, shifted or
// colour-swapped one, and quick to compare at 50 megapixels.
Picture Sample(const Picture& picture) {
    Picture sample{(picture.width + 96) / 97, (picture.height + 88) / 89, {}};
    for (int y = 0; y < picture.height; y += 89)
        for (int x = 0; x < picture.width; x += 97) sample.pixels.push_back(picture.At(x, y));
    return sample;
}

TEST(LargePicture, FiftyMegapixelsAndTenThousandByFourThousandConvertThroughTheProgram) {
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

    program.Start();
    const XWindowId window = WaitForWindow(CAPTION);
    ASSERT_NE(window, 0u) << program.ErrorOutput();
    const WindowBox box = WindowGeometry(window);
    DoubleClickAt(box.x + LIST_X + 40, box.y + LIST_Y + 8);
    const XWindowId finished = WaitForWindow(FINISHED_CAPTION, 120s);
    ASSERT_NE(finished, 0u) << "no message box; stderr: " << program.ErrorOutput();
    FocusWindow(finished);
    PressKey("Return");
    EXPECT_EQ(program.WaitForExit(), 0);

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
