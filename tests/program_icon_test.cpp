// The program's icon: the picture itself, and a window opened after SetProgramIcon showing it.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "resources/program_icon.h"
#include "services/window/window_toolkit.h"
#include "ui/main_window.h"
#include "tests/support/x_input.h"

namespace {

constexpr std::uint32_t TRANSPARENT = 0;  // as 0xAARRGGBB, the layout of _NET_WM_ICON
constexpr std::uint32_t DARK_BLUE = 0xFF000080;
constexpr std::uint32_t WHITE = 0xFFFFFFFF;
constexpr std::uint32_t GREY = 0xFFC0C0C0;

// An XPM picture read the simple way: one character a pixel, colours "#RRGGBB" or "None".
struct Picture {
    int width = 0, height = 0, colours = 0;
    std::vector<std::uint32_t> pixels;  // 0xAARRGGBB
    std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

Picture ReadXpm(const char* const* xpm) {
    Picture picture;
    int charsPerPixel = 0;
    std::istringstream(xpm[0]) >> picture.width >> picture.height >> picture.colours >> charsPerPixel;
    if (charsPerPixel != 1) return {};
    std::map<char, std::uint32_t> palette;
    for (int i = 1; i <= picture.colours; ++i) {
        const std::string line = xpm[i];
        const std::string value = line.substr(line.rfind(' ') + 1);
        palette[line[0]] = value == "None"
                               ? TRANSPARENT
                               : 0xFF000000 | static_cast<std::uint32_t>(std::stoul(value.substr(1), nullptr, 16));
    }
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) picture.pixels.push_back(palette.at(xpm[1 + picture.colours + y][x]));
    return picture;
}

// The columns where caption buttons start in the title bar's middle row, that is where the
// blue gives way to something else.
std::vector<int> CaptionButtonStarts(const std::function<std::uint32_t(int, int)>& at) {
    std::vector<int> starts;
    const int row = 6;
    for (int x = 4; x < 28; ++x)
        if (at(x, row) != DARK_BLUE && at(x - 1, row) == DARK_BLUE) starts.push_back(x);
    return starts;
}

void ExpectPlainWindow(const std::function<std::uint32_t(int, int)>& at) {
    EXPECT_EQ(at(0, 0), TRANSPARENT) << "corner";
    EXPECT_EQ(at(6, 6), DARK_BLUE) << "title bar";
    EXPECT_EQ(at(16, 18), WHITE) << "client area";
    EXPECT_EQ(at(2, 15), GREY) << "frame";
    const std::vector<int> buttons = CaptionButtonStarts(at);
    ASSERT_EQ(buttons.size(), 3u) << "caption buttons";
    EXPECT_GE(buttons.front(), 10) << "the bar's left part stays free, as for a caption";
    EXPECT_EQ(at(buttons.back() + 1, 6), GREY) << "grey buttons";
    EXPECT_NE(at(26, 6), DARK_BLUE) << "the last one ends at the bar's right end";
    EXPECT_EQ(at(27, 6), DARK_BLUE);
}

TEST(ProgramIcon, IsAPlainWindowOf32By32PixelsIn16ColoursAtMost) {
    const Picture picture = ReadXpm(ProgramIcon());
    ASSERT_EQ(picture.width, 32);
    ASSERT_EQ(picture.height, 32);
    EXPECT_LE(picture.colours, 16);
    ExpectPlainWindow([&](int x, int y) { return picture.At(x, y); });
}

// The window carries the icon in 32 x 32, 64 x 64 and 128 x 128, the larger ones the same pixels
// made into squares (no blur: every pixel of a square has its pixel's colour), and the class
// by which a taskbar groups it and finds its desktop entry.
TEST(ProgramIcon, IsShownInEverySizeByAWindowOpenedAfterSetProgramIcon) {
    SetProgramIcon(ProgramIconPictures());
    WindowRecord window;
    ASSERT_EQ(OpenWindow(window, 0, 0, 450, 324, WS_THICKFRAME, nullptr, "Toolkit icon test", [] { return 0; }),
              Outcome());
    const XWindowId xWindow = WaitForWindow("Toolkit icon test");
    EXPECT_EQ(WindowTextProperty(xWindow, "WM_CLASS"), std::string("pictrim\0Pictrim\0", 16));
    // _NET_WM_ICON: for each size its width, its height, then one 0xAARRGGBB item a pixel.
    const std::vector<long> icon = WindowProperty(xWindow, "_NET_WM_ICON");
    const Picture small = ReadXpm(ProgramIcon());
    std::size_t start = 0;
    for (const int side : {32, 64, 128}) {
        SCOPED_TRACE(std::to_string(side) + " x " + std::to_string(side));
        ASSERT_GE(icon.size(), start + 2 + static_cast<std::size_t>(side * side));
        ASSERT_EQ(icon[start], side);
        ASSERT_EQ(icon[start + 1], side);
        const auto at = [&](int x, int y) {
            const auto pixel = static_cast<std::uint32_t>(icon[start + 2 + static_cast<std::size_t>(y * side + x)]);
            return (pixel >> 24) == 0 ? TRANSPARENT : pixel;
        };
        const int scale = side / 32;
        int differing = 0;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) differing += at(x, y) != small.At(x / scale, y / scale);
        EXPECT_EQ(differing, 0) << "pixels that are not their small pixel's colour";
        ExpectPlainWindow([&](int x, int y) { return at(x * scale, y * scale); });
        start += 2 + static_cast<std::size_t>(side * side);
    }
    EXPECT_EQ(start, icon.size()) << "sizes beyond the three";
    DisposeWindow(window);
}

}  // namespace
