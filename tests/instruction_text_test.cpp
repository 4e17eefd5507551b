// The instruction text of the real main window, as drawn on desktops of 96 to 192 dots per
// inch, stated by the screen or by Xft.dpi: where its last words "your desktop." land, measured
// on screenshots. The whole window is scaled with the density, its box too, so the whole text
// shows at every density.
//
// Each screen is an X server of the test's own, and each case runs in a child process of this
// program on it: FLTK opens one display per process. The child builds the program's own main
// window and, beside it, two texts in boxes too tall to cut anything: the whole instruction,
// and the instruction without its last words. The rows where those two differ are the rows of
// "your desktop."; the main window's box must show the top of the whole text exactly.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/scoped_env.h"
#include "tests/support/virtual_x_server.h"
#include "tests/support/x_input.h"
#include "ui/program.h"

namespace {

using namespace std::chrono_literals;

const std::string CAPTION = "Pictrim V 1.00 (KQ) ";
const std::string INSTRUCTIONS =
    "Double Click on the File you want to prepare for upload.  The File will be placed on your desktop. ";
const std::string LAST_WORDS = "your desktop. ";
// The box at 96 dpi, in the main window's client coordinates, and scaled as the toolkit scales
// a control: by its edges.
constexpr int BOX_X = 12, BOX_Y = 59, BOX_WIDTH = 230, BOX_HEIGHT = 100;
constexpr Color WINDOW_COLOR = RGB(128, 134, 200);
constexpr int TALL = 300;  // a box height at 96 dpi that holds the text at any density

int Scale(int size, int dpi) { return (size * dpi * 2 + 96) / (96 * 2); }  // halves rounded up

// What the layout gives on a screen: the whole text inside the box, or the last words below it.
enum class Fits { WholeText, LastWordsCut };
const char* const CASE_VARIABLE = "PICTRIM_INSTRUCTION_CASE";
const char* const DPI_VARIABLE = "PICTRIM_INSTRUCTION_DPI";

struct Shot {
    ScreenImage image;
    // The rows that hold a pixel other than the box's background.
    std::vector<int> InkRows(std::uint32_t background) const {
        std::vector<int> rows;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x)
                if (image.At(x, y) != background) {
                    rows.push_back(y);
                    break;
                }
        return rows;
    }
};

// The rows in which two pictures of the same width differ.
std::vector<int> RowsThatDiffer(const ScreenImage& a, const ScreenImage& b) {
    std::vector<int> rows;
    for (int y = 0; y < std::min(a.height, b.height); ++y)
        for (int x = 0; x < a.width; ++x)
            if (a.At(x, y) != b.At(x, y)) {
                rows.push_back(y);
                break;
            }
    return rows;
}

bool SamePixels(const ScreenImage& a, const ScreenImage& b) {
    return a.width == b.width && a.height == b.height && a.pixels == b.pixels;
}

// A capture once it no longer changes: the toolkit draws in the test's own thread, pumped here.
ScreenImage SettledCapture(int x, int y, int width, int height) {
    ScreenImage last = CaptureScreen(x, y, width, height);
    WaitUntil(
        [&] {
            const ScreenImage now = CaptureScreen(x, y, width, height);
            const bool settled = SamePixels(now, last) && now.At(width - 1, height - 1) != 0;
            last = now;
            return settled;
        },
        10s, [] { DispatchQueuedMessages(); });
    return last;
}

// The child's work, on the display that it was given.
void CheckTheInstructionText(Fits fits, int dpi) {
    Program program;
    ASSERT_EQ(program.mainSequence.StartUp(), Outcome());
    const XWindowId mainWindow = WaitForWindow(CAPTION);
    ASSERT_NE(mainWindow, 0u);
    const WindowBox main = WindowGeometry(mainWindow);
    ASSERT_TRUE(WaitUntil([&] { return ScreenPixel(main.x + 4, main.y + 4) == WINDOW_COLOR; }, 10s,
                          [] { DispatchQueuedMessages(); }));

    // Above the main window, which is centred, so that neither covers the other.
    WindowRecord reference;
    ASSERT_EQ(OpenWindow(reference, 0, 0, 3 * BOX_X + 2 * BOX_WIDTH + 16, TALL + 20 + 39, 0, nullptr,
                         "Instruction reference", [] { return 0; }),
              Outcome());
    AddControl(reference, "STATIC", INSTRUCTIONS, BOX_X, 10, BOX_WIDTH, TALL, 0, 1);
    // The box's scaled place and size, from its scaled edges.
    const int boxX = Scale(BOX_X, dpi), boxY = Scale(BOX_Y, dpi);
    const int boxWidth = Scale(BOX_X + BOX_WIDTH, dpi) - boxX, boxHeight = Scale(BOX_Y + BOX_HEIGHT, dpi) - boxY;
    const int refX = Scale(BOX_X, dpi), refY = Scale(10, dpi), tall = Scale(10 + TALL, dpi) - refY;
    const int refX2 = Scale(2 * BOX_X + BOX_WIDTH, dpi);
    SetControlFont(reference, "ARIEL NARROW", 16, 400, 1);
    const std::string withoutLastWords = INSTRUCTIONS.substr(0, INSTRUCTIONS.size() - LAST_WORDS.size());
    AddControl(reference, "STATIC", withoutLastWords, 2 * BOX_X + BOX_WIDTH, 10, BOX_WIDTH, TALL, 0, 2);
    SetControlFont(reference, "ARIEL NARROW", 16, 400, 2);
    const XWindowId referenceWindow = WaitForWindow("Instruction reference");
    ASSERT_NE(referenceWindow, 0u);
    const WindowBox ref = WindowGeometry(referenceWindow);
    ASSERT_LE(ref.y + ref.height, main.y) << "the reference window covers the main window";

    const ScreenImage box = SettledCapture(main.x + boxX, main.y + boxY, boxWidth, boxHeight);
    const ScreenImage whole = SettledCapture(ref.x + refX, ref.y + refY, boxWidth, tall);
    const ScreenImage cut = SettledCapture(ref.x + refX2, ref.y + refY, boxWidth, tall);
    const std::uint32_t background = whole.At(boxWidth - 1, tall - 1);
    ASSERT_NE(background, WINDOW_COLOR) << "the text boxes were never drawn";

    const std::vector<int> lastWords = RowsThatDiffer(whole, cut);
    ASSERT_FALSE(lastWords.empty()) << "\"your desktop.\" is drawn nowhere";
    const int lastInk = Shot{whole}.InkRows(background).back();
    const int wordsEnd = lastWords.back();
    std::printf(
        "at %d dpi: \"your desktop.\" in rows %d to %d of the text, whose ink ends in row %d; the box holds rows "
        "0 to %d\n",
        dpi, lastWords.front(), wordsEnd, lastInk, boxHeight - 1);

    // The main window draws the same text in the same face, cut only by its box.
    ScreenImage topOfWhole = whole;
    topOfWhole.height = boxHeight;
    topOfWhole.pixels.resize(static_cast<std::size_t>(boxWidth * boxHeight));
    EXPECT_TRUE(SamePixels(box, topOfWhole)) << "the main window's text differs from the text drawn in the same face";
    // Nothing spills out of the box onto the window.
    const ScreenImage below = CaptureScreen(main.x + boxX, main.y + boxY + boxHeight, boxWidth, 6);
    EXPECT_TRUE(std::all_of(below.pixels.begin(), below.pixels.end(), [](std::uint32_t c) {
        return c == WINDOW_COLOR;
    })) << "the text is drawn below its box";

    if (fits == Fits::WholeText) {
        EXPECT_LT(wordsEnd, boxHeight) << "\"your desktop.\" is cut by the box";
        EXPECT_LT(lastInk, boxHeight) << "the text is cut by the box";
    } else {
        EXPECT_GE(wordsEnd, boxHeight) << "\"your desktop.\" fits now: this case may expect the whole text";
    }

    DisposeWindow(reference);
    program.mainSequence.ShutDown();
}

// The child: runs only when the test below starts it, with the case in its environment.
TEST(InstructionTextOnScreen, DISABLED_AsTheCaseSays) {
    const char* fits = std::getenv(CASE_VARIABLE);
    const char* dpi = std::getenv(DPI_VARIABLE);
    ASSERT_TRUE(fits != nullptr && dpi != nullptr) << "started by InstructionText.* only";
    CheckTheInstructionText(std::string(fits) == "whole" ? Fits::WholeText : Fits::LastWordsCut, std::atoi(dpi));
}

struct DensityCase {
    int screenDpi;
    const char* xftDpi;  // the X resources' Xft.dpi, nullptr for none
    int dpi;  // the density that the window is drawn for
    Fits fits;
};

// At 96 dpi the text, 21 pixels high in Liberation Sans Narrow, takes four lines of the box's
// 100 pixels. At 120 dpi it is 27 pixels high, and the box 125: a box of 100 pixels, as the
// window had before it was scaled, showed three lines and the top of the fourth. Xft.dpi, as a
// scaled desktop sets it, wins over the screen's own density.
TEST(InstructionText, WholeTextIsDrawnInsideTheBoxAtEveryDensity) {
    const DensityCase cases[] = {
        {96, nullptr, 96, Fits::WholeText},   {100, nullptr, 100, Fits::WholeText},
        {120, nullptr, 120, Fits::WholeText}, {144, nullptr, 144, Fits::WholeText},
        {192, nullptr, 192, Fits::WholeText}, {96, "144", 144, Fits::WholeText},
        {192, "96.0", 96, Fits::WholeText},   {96, "120", 120, Fits::WholeText},
    };
    for (const DensityCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.screenDpi) + " dpi screen, Xft.dpi " + (c.xftDpi ? c.xftDpi : "not set"));
        // A screen large enough for the window and the reference above it at 192 dpi.
        VirtualXServer server(c.screenDpi, {}, "3840x2160x24");
        if (c.xftDpi) {
            const ScopedEnv display("DISPLAY", server.Display());
            SetXResources(std::string("Xft.antialias:\t1\nXft.dpi:\t") + c.xftDpi + "\n");
        }
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            setenv("DISPLAY", server.Display().c_str(), 1);
            setenv(CASE_VARIABLE, c.fits == Fits::WholeText ? "whole" : "cut", 1);
            setenv(DPI_VARIABLE, std::to_string(c.dpi).c_str(), 1);
            execl("/proc/self/exe", "instruction_text_test", "--gtest_also_run_disabled_tests",
                  "--gtest_filter=InstructionTextOnScreen.DISABLED_AsTheCaseSays", static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the check on the screen failed (output above)";
    }
}

}  // namespace
