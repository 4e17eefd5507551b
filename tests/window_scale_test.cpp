// The real program's window on desktops of several densities: at 96 dpi exactly the picture
// that the README shows, and at 120, 144 and 192 dpi the same window scaled as a whole: its size,
// its three controls, the list's entries and the CANCEL box.
//
// Each density is an X server of the test's own, of 3840 x 2160 pixels, so that the window at
// 192 dpi fits as it does on such a screen.
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "services/window/window_toolkit.h"
#include "tests/support/program_process.h"
#include "tests/support/program_texts.h"
#include "tests/support/scoped_env.h"
#include "tests/support/screen_ink.h"
#include "tests/support/temp_folder.h"
#include "tests/support/virtual_x_server.h"
#include "tests/support/x_input.h"

namespace {

using namespace std::chrono_literals;

constexpr Color WINDOW_COLOR = RGB(128, 134, 200);
constexpr Color LIST_BACKGROUND = RGB(28, 128, 28);

// The controls at 96 dpi, in client coordinates.
struct Rect {
    int x, y, width, height;
};
constexpr Rect LIST = {248, 18, 181, 265}, BUTTON = {117, 258, 70, 20}, INSTRUCTION = {12, 59, 230, 100};

int Scale(int size, int dpi) { return (size * dpi * 2 + 96) / (96 * 2); }

bool SamePixels(const ScreenImage& a, const ScreenImage& b) {
    return a.width == b.width && a.height == b.height && a.pixels == b.pixels;
}

// A capture of the window's client area once two in a row agree.
ScreenImage SettledCapture(const WindowBox& box) {
    ScreenImage last = CaptureScreen(box.x, box.y, box.width, box.height);
    WaitUntil([&] {
        const ScreenImage now = CaptureScreen(box.x, box.y, box.width, box.height);
        const bool settled = SamePixels(now, last) && now.At(2, 2) == WINDOW_COLOR;
        last = now;
        return settled;
    });
    return last;
}

// The README's picture of the window, decoded by ImageMagick into the colours a capture holds.
ScreenImage ReadmePicture() {
    const std::string command = std::string("convert '") + PICTRIM_SOURCE_DIR "/docs/pictrim-window.png' rgb:-";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return {};
    ScreenImage image{434, 285, {}};
    unsigned char rgb[3];
    while (std::fread(rgb, 1, 3, pipe) == 3) image.pixels.push_back(RGB(rgb[0], rgb[1], rgb[2]));
    pclose(pipe);
    if (image.pixels.size() != 434u * 285u) return {};
    return image;
}

// The first and last rows of the first entry's text: where a pixel is neither the list's green
// nor (for a selected entry) anything else than the text; measured in the list's left part.
std::pair<int, int> EntryInkRows(const ScreenImage& shot, int dpi) {
    int first = -1, last = -1;
    const int left = Scale(LIST.x + 4, dpi), right = Scale(LIST.x + 60, dpi);
    for (int y = Scale(LIST.y + 2, dpi); y < Scale(LIST.y + 40, dpi); ++y)
        for (int x = left; x < right; ++x)
            if (shot.At(x, y) != LIST_BACKGROUND) {
                if (first < 0) first = y;
                last = y;
                break;
            }
    return {first, last};
}

struct Measured {
    int width = 0, height = 0;
    int inkFirst = 0, inkLast = 0;
    WindowBox cancelBox;
};

// Starts the program on the server, checks the window at dpi against the picture at 96 dpi (or,
// at 96, against the README's), opens and closes the CANCEL box.
Measured CheckWindow(const VirtualXServer& server, int dpi, const ScreenImage& at96) {
    Measured measured;
    const ScopedEnv display("DISPLAY", server.Display());
    ProgramProcess program;
    MakeFolder(program.ProjectsFolder() / "DemoSite");
    program.Start({{"DISPLAY", server.Display()}});
    const XWindowId window = WaitForWindow(CAPTION);
    EXPECT_NE(window, 0u) << program.ErrorOutput();
    if (window == 0) return measured;
    const WindowBox box = WindowGeometry(window);
    measured.width = box.width;
    measured.height = box.height;
    EXPECT_LE(std::abs(box.width * 96 - 434 * dpi), 96) << "window width " << box.width;
    EXPECT_LE(std::abs(box.height * 96 - 285 * dpi), 96) << "window height " << box.height;
    const ScreenImage shot = SettledCapture(box);

    if (dpi == 96) {
        EXPECT_TRUE(SamePixels(shot, at96)) << "the window at 96 dpi is not the README's picture";
    } else {
        // Each control's corners hold, 3 scaled pixels inside, the colour that they hold at 96
        // dpi, and the window's colour lies 2 pixels outside its scaled edges.
        for (const Rect& control : {LIST, BUTTON, INSTRUCTION}) {
            const int left = Scale(control.x, dpi), top = Scale(control.y, dpi);
            const int right = Scale(control.x + control.width, dpi), bottom = Scale(control.y + control.height, dpi);
            const int inset = Scale(3, dpi);
            SCOPED_TRACE("control at " + std::to_string(control.x) + ", " + std::to_string(control.y));
            EXPECT_EQ(shot.At(left + inset, top + inset), at96.At(control.x + 3, control.y + 3));
            EXPECT_EQ(shot.At(right - 1 - inset, bottom - 1 - inset),
                      at96.At(control.x + control.width - 4, control.y + control.height - 4));
            EXPECT_EQ(shot.At(left - 2, (top + bottom) / 2), WINDOW_COLOR);
            if (right + 2 < shot.width) {
                EXPECT_EQ(shot.At(right + 1, (top + bottom) / 2), WINDOW_COLOR);
            }
            EXPECT_EQ(shot.At((left + right) / 2, top - 2), WINDOW_COLOR);
            if (bottom + 1 < shot.height) {
                EXPECT_EQ(shot.At((left + right) / 2, bottom + 1), WINDOW_COLOR);
            }
        }
    }
    std::tie(measured.inkFirst, measured.inkLast) = EntryInkRows(shot, dpi);

    ClickAt(box.x + Scale(BUTTON.x + BUTTON.width / 2, dpi), box.y + Scale(BUTTON.y + BUTTON.height / 2, dpi));
    const XWindowId cancelBox = WaitForWindow(CANCEL_CAPTION);
    EXPECT_NE(cancelBox, 0u) << "no CANCEL box";
    if (cancelBox != 0) measured.cancelBox = WindowGeometry(cancelBox);
    EXPECT_TRUE(ConfirmBox(CANCEL_CAPTION));
    EXPECT_EQ(program.WaitForExit(), 0);
    return measured;
}

TEST(WindowScale, TheWholeWindowIsScaledWithTheDesktopsDensity) {
    const ScreenImage readme = ReadmePicture();
    ASSERT_EQ(readme.width, 434) << "the README's picture could not be read";
    Measured at96;
    for (const int dpi : {96, 120, 144, 192}) {
        SCOPED_TRACE(std::to_string(dpi) + " dpi");
        VirtualXServer server(dpi, {}, "3840x2160x24");
        const Measured measured = CheckWindow(server, dpi, readme);
        if (dpi == 96) {
            at96 = measured;
            continue;
        }
        // The entry's text and the box grow with the density: within 3 per cent, as a font of 14
        // pixels at 96 dpi is one of 18 (not 17.5) at 120.
        const int inkHeight96 = at96.inkLast - at96.inkFirst + 1, inkHeight = measured.inkLast - measured.inkFirst + 1;
        EXPECT_LE(std::abs(inkHeight * 96 - inkHeight96 * dpi), 2 * dpi) << "entry text " << inkHeight << " rows high";
        EXPECT_LE(std::abs(measured.cancelBox.width * 96 - at96.cancelBox.width * dpi),
                  at96.cancelBox.width * dpi * 3 / 100)
            << "CANCEL box " << measured.cancelBox.width << " wide, " << at96.cancelBox.width << " at 96 dpi";
        EXPECT_LE(std::abs(measured.cancelBox.height * 96 - at96.cancelBox.height * dpi),
                  at96.cancelBox.height * dpi * 3 / 100)
            << "CANCEL box " << measured.cancelBox.height << " high, " << at96.cancelBox.height << " at 96 dpi";
    }
}

// The closing box of an export that could not do everything, on desktops of 96 and 192 dpi: an
// item too long for one line of the box goes on indented under its first line, by as much more
// as the density is higher, and no line reaches into the box's margin.
TEST(WindowScale, TheIncompleteExportsWrappedItemsAreIndentedWithTheDensity) {
    std::map<int, int> indents;  // of the continuation lines, by density
    for (const int dpi : {96, 192}) {
        SCOPED_TRACE(std::to_string(dpi) + " dpi");
        VirtualXServer server(dpi, {}, "3840x2160x24");
        const ScopedEnv display("DISPLAY", server.Display());
        ProgramProcess program;
        // Two pictures that are no bitmaps, whose names make their lines in the box wrap.
        for (const char* name : {"holidays_by_the_sea_with_the_whole_family_0001.bmp",
                                 "holidays_by_the_sea_with_the_whole_family_0002.bmp"})
            WriteFile(program.ProjectsFolder() / "DemoSite" / "images" / name, "BM");
        program.Start({{"DISPLAY", server.Display()}});
        const XWindowId window = WaitForWindow(CAPTION);
        ASSERT_NE(window, 0u) << program.ErrorOutput();
        const WindowBox box = WindowGeometry(window);
        SettledCapture(box);
        DoubleClickAt(box.x + Scale(LIST.x + 40, dpi), box.y + Scale(LIST.y + 8, dpi));
        const XWindowId incomplete = WaitForWindow(INCOMPLETE_CAPTION, 30s);
        ASSERT_NE(incomplete, 0u) << program.ErrorOutput();
        const WindowBox shown = WindowGeometry(incomplete);
        // Drawn, and settled: two captures in a row agree, with the icon's yellow in them.
        ScreenImage shot = CaptureScreen(shown.x, shown.y, shown.width, shown.height);
        EXPECT_TRUE(WaitUntil([&] {
            const ScreenImage now = CaptureScreen(shown.x, shown.y, shown.width, shown.height);
            const bool yellow = std::any_of(now.pixels.begin(), now.pixels.end(), [](std::uint32_t color) {
                return (color & 0xFF) > 200 && ((color >> 8) & 0xFF) > 150 && ((color >> 16) & 0xFF) < 80;
            });
            const bool settled = SamePixels(now, shot) && yellow;
            shot = now;
            return settled;
        })) << "the box was never drawn";
        EXPECT_TRUE(ConfirmBox(INCOMPLETE_CAPTION));
        EXPECT_EQ(program.WaitForExit(), 0);

        // Right of the icon, above the OK button.
        const std::vector<InkLine> lines = InkLines(shot, Scale(16 + 32 + 4, dpi),
                                                    shot.height - Scale(12 + 26 + 8, dpi));
        ASSERT_GE(lines.size(), 5u) << "the heading, a blank line, and each item on two lines or more";
        int textLeft = shot.width;
        for (const InkLine& line : lines) textLeft = std::min(textLeft, line.left);
        int firstLines = 0, indent = shot.width;
        for (const InkLine& line : lines) {
            if (line.left - textLeft <= Scale(2, dpi))
                ++firstLines;
            else
                indent = std::min(indent, line.left - textLeft);
            EXPECT_LE(line.right, shot.width - Scale(16, dpi)) << "a line reaches into the box's margin";
        }
        EXPECT_EQ(firstLines, 3) << "the heading and the two items each begin one line";
        indents[dpi] = indent;
    }
    EXPECT_LE(std::abs(indents[96] - 16), 3) << indents[96];
    EXPECT_LE(std::abs(indents[192] - 2 * indents[96]), 3)
        << indents[192] << " at 192 dpi, " << indents[96] << " at 96";
}

}  // namespace
