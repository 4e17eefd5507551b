// The real program, end to end: started as a user starts it, driven by real input on the X
// server, and judged by what it leaves on the desktop and its exit code.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "services/window/window_toolkit.h"
#include "tests/support/bitmap_files.h"
#include "tests/support/folder_tree.h"
#include "tests/support/jpeg_reader.h"
#include "tests/support/program_process.h"
#include "tests/support/program_texts.h"
#include "tests/support/temp_folder.h"
#include "tests/support/x_input.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Client coordinates of the controls.
constexpr int LIST_X = 248, LIST_Y = 18, LIST_WIDTH = 181, LIST_HEIGHT = 265;
constexpr int BUTTON_X = 117, BUTTON_Y = 258, BUTTON_WIDTH = 70, BUTTON_HEIGHT = 20;

class ProgramTest : public ::testing::Test {
protected:
    void MakeDemoProject(const std::string& name) {
        const fs::path project = program.ProjectsFolder() / name;
        WriteFile(project / "index.html", "<img src=\"images/logo.bmp\">\n<img src=\"images/Photo.BMP\">\n");
        WriteFile(project / "style.css", "body {}");
        WriteFile(project / "images/logo.bmp", WriteBitmap(MakeTestPicture(32, 24, 1), BitmapKind::Rgb24));
        WriteFile(project / "images/Photo.BMP", WriteBitmap(MakeTestPicture(20, 10, 2), BitmapKind::Palette8));
        MakeFolder(project / "scripts");
    }

    // Starts the program and waits until its window shows; its client area's place on screen.
    WindowBox StartAndShow() {
        program.Start();
        window = WaitForWindow(CAPTION);
        if (window == 0) ADD_FAILURE() << "no main window; stderr: " << program.ErrorOutput();
        return WindowGeometry(window);
    }

    // The first entry of the project list, in screen coordinates.
    static std::pair<int, int> FirstEntry(const WindowBox& box) { return {box.x + LIST_X + 40, box.y + LIST_Y + 8}; }

    // Gives a dialog the focus and presses a key in it, as a user who has it in front of him.
    static void AnswerDialog(XWindowId dialog, const std::string& key) {
        FocusWindow(dialog);
        PressKey(key);
    }

    // Asks the window manager to close the main window: the program must end at once, with no
    // box to hold it open, and leave nothing on the desktop.
    void CloseAndExpectNothingExported() {
        SendCloseRequest(window);
        EXPECT_EQ(program.WaitForExit(), 0);
        EXPECT_TRUE(TreeOf(program.Desktop()).empty());
    }

    // True when, for a while, no window of that name shows up.
    static bool StaysAway(const std::string& name) {
        return !WaitUntil([&] { return FindWindow(name) != 0; }, 700ms);
    }

    ProgramProcess program;
    XWindowId window = 0;
};

}  // namespace

TEST_F(ProgramTest, DoubleClickExportsTheProjectAndEnds) {
    MakeDemoProject("Demo Site");
    const WindowBox box = StartAndShow();
    ASSERT_NE(window, 0u);
    const auto [x, y] = FirstEntry(box);
    DoubleClickAt(x, y);

    const XWindowId finished = WaitForWindow(FINISHED_CAPTION);
    ASSERT_NE(finished, 0u) << "no message box; stderr: " << program.ErrorOutput();
    AnswerDialog(finished, "Return");
    EXPECT_EQ(program.WaitForExit(), 0);

    const fs::path exported = program.Desktop() / "Demo Site";
    EXPECT_EQ(TreeOf(exported),
              (std::set<std::string>{"index.html", "images/", "images/logo.jpeg", "images/Photo.jpeg", "scripts/"}));
    EXPECT_EQ(ReadFile(exported / "index.html"),
              "<img src=\"images/logo.jpeg\">\r\n<img src=\"images/Photo.jpeg\">\r\n");
    EXPECT_GT(JpegPsnr(exported / "images/logo.jpeg", MakeTestPicture(32, 24, 1)), 30.0);
}

// The keyboard alone: the window focused, Down selects the first project and Enter exports it,
// as a double-click does; the second project, chosen by its letter, with keypad Enter.
TEST_F(ProgramTest, TheKeyboardAloneSelectsAndExportsAProject) {
    for (const std::vector<std::string>& keys : {std::vector<std::string>{"Down", "Return"}, {"z", "KP_Enter"}}) {
        SCOPED_TRACE(keys.front() + ", " + keys.back());
        ProgramProcess run;
        const std::string chosen = keys.front() == "z" ? "Zoo" : "Demo Site";
        for (const std::string& name : {std::string("Demo Site"), std::string("Zoo")})
            WriteFile(run.ProjectsFolder() / name / "index.html", name + "\n");
        run.Start();
        const XWindowId shown = WaitForWindow(CAPTION);
        ASSERT_NE(shown, 0u) << run.ErrorOutput();
        FocusWindow(shown);
        for (const std::string& key : keys) PressKey(key);
        const XWindowId finished = WaitForWindow(FINISHED_CAPTION);
        ASSERT_NE(finished, 0u) << "no export; stderr: " << run.ErrorOutput();
        AnswerDialog(finished, "Return");
        EXPECT_EQ(run.WaitForExit(), 0);
        EXPECT_EQ(TreeOf(run.Desktop()), (std::set<std::string>{chosen + "/", chosen + "/index.html"}));
    }
}

// An export that cannot do everything says so under its own caption, names every item in the
// box and on standard error, and still ends the program once the box is closed.
TEST_F(ProgramTest, AnIncompleteExportSaysSoAndNamesEveryItem) {
    const fs::path project = program.ProjectsFolder() / "Clash";
    WriteFile(project / "index.html", "<img src=\"images/x.bmp\">\n");
    WriteFile(project / "images/x.BMP", WriteBitmap(MakeTestPicture(8, 8, 1), BitmapKind::Rgb24));
    WriteFile(project / "images/x.bmp", WriteBitmap(MakeTestPicture(8, 8, 2), BitmapKind::Rgb24));
    for (int i = 0; i < 30; ++i) WriteFile(project / "images" / ("bad" + std::to_string(i) + ".bmp"), "BM");
    const WindowBox box = StartAndShow();
    ASSERT_NE(window, 0u);
    const auto [x, y] = FirstEntry(box);
    DoubleClickAt(x, y);

    const XWindowId incomplete = WaitForWindow(INCOMPLETE_CAPTION);
    ASSERT_NE(incomplete, 0u) << "no box captioned " << INCOMPLETE_CAPTION << "; stderr: " << program.ErrorOutput();
    EXPECT_TRUE(StaysAway(FINISHED_CAPTION));
    const WindowBox shown = WindowGeometry(incomplete);
    EXPECT_LE(shown.y + shown.height + 8, ScreenArea().height) << "the box of 31 items reaches below the screen";
    AnswerDialog(incomplete, "Return");
    EXPECT_EQ(program.WaitForExit(), 0);

    const std::string errors = program.ErrorOutput();
    EXPECT_NE(errors.find("pictrim: The export is incomplete: 31 items could not be exported.\n"), std::string::npos)
        << errors;
    EXPECT_NE(errors.find("pictrim: images/x.bmp: its JPEG name x.jpeg is taken by x.BMP\n"), std::string::npos)
        << errors;
    for (int i = 0; i < 30; ++i)
        EXPECT_NE(errors.find("pictrim: images/bad" + std::to_string(i) + ".bmp: "), std::string::npos) << i;
    EXPECT_GT(JpegPsnr(program.Desktop() / "Clash/images/x.jpeg", MakeTestPicture(8, 8, 1)), 30.0);
}

TEST_F(ProgramTest, CancelAsksThenEndsWithNothingExported) {
    MakeDemoProject("Demo");
    const WindowBox box = StartAndShow();
    ASSERT_NE(window, 0u);
    ClickAt(box.x + BUTTON_X + BUTTON_WIDTH / 2, box.y + BUTTON_Y + BUTTON_HEIGHT / 2);

    const XWindowId cancel = WaitForWindow(CANCEL_CAPTION);
    ASSERT_NE(cancel, 0u);
    EXPECT_TRUE(program.Running());  // the window stays until the box is answered
    AnswerDialog(cancel, "Escape");
    EXPECT_EQ(program.WaitForExit(), 0);
    EXPECT_TRUE(TreeOf(program.Desktop()).empty());
}

TEST_F(ProgramTest, CloseRequestEndsAtOnceWithoutABox) {
    MakeDemoProject("Demo");
    StartAndShow();
    ASSERT_NE(window, 0u);
    CloseAndExpectNothingExported();
}

TEST_F(ProgramTest, SingleClickOnlySelects) {
    MakeDemoProject("Demo");
    const WindowBox box = StartAndShow();
    ASSERT_NE(window, 0u);
    const auto [x, y] = FirstEntry(box);
    ClickAt(x, y);
    EXPECT_TRUE(StaysAway(FINISHED_CAPTION));
    EXPECT_TRUE(program.Running());
    CloseAndExpectNothingExported();
}

TEST_F(ProgramTest, DoubleClickOnAnEmptyListDoesNothing) {
    // Files only: the projects folder has no project, and the list stays empty.
    WriteFile(program.ProjectsFolder() / "index.html", "would be copied onto the desktop");
    const WindowBox box = StartAndShow();
    ASSERT_NE(window, 0u);
    const auto [x, y] = FirstEntry(box);
    DoubleClickAt(x, y);
    EXPECT_TRUE(StaysAway(FINISHED_CAPTION));
    EXPECT_TRUE(program.Running());
    CloseAndExpectNothingExported();
}

TEST_F(ProgramTest, WithoutADisplayItSaysSoAndFails) {
    program.Start({{"DISPLAY", ":4711"}});
    const auto exitCode = program.WaitForExit();
    ASSERT_TRUE(exitCode.has_value()) << "the program waits for ever without a window";
    EXPECT_NE(*exitCode, 0);
    EXPECT_NE(program.ErrorOutput().find("cannot open the main window"), std::string::npos) << program.ErrorOutput();
}

TEST_F(ProgramTest, TheWindowLooksAsDesigned) {
    MakeDemoProject("Demo");
    const WindowBox box = StartAndShow();
    ASSERT_NE(window, 0u);
    // 450 x 324 outside, less a standard frame of 8 pixels a side and a caption of 23.
    EXPECT_EQ(box.width, 434);
    EXPECT_EQ(box.height, 285);
    // Shown is not yet drawn: wait for the window's colour, then for the list's entry.
    ASSERT_TRUE(WaitUntil([&] { return ScreenPixel(box.x + 4, box.y + 4) == RGB(128, 134, 200); }));
    ASSERT_TRUE(WaitUntil([&] { return ScreenPixel(box.x + LIST_X + 90, box.y + LIST_Y + 200) == RGB(28, 128, 28); }));
    const ScreenImage shot = CaptureScreen(box.x, box.y, box.width, box.height);

    struct Place {
        const char* what;
        int x, y;
        Color expected;
    };
    const Place places[] = {
        {"window background, top left", 4, 4, RGB(128, 134, 200)},
        {"window background, below the text", 100, 200, RGB(128, 134, 200)},
        {"window background, right of the list", 432, 150, RGB(128, 134, 200)},
        {"empty part of the project list", LIST_X + LIST_WIDTH / 2, LIST_Y + LIST_HEIGHT - 20, RGB(28, 128, 28)},
    };
    for (const auto& place : places) EXPECT_EQ(shot.At(place.x, place.y), place.expected) << place.what;

    // The button and the instruction text are drawn in the system colours, not the window's.
    EXPECT_NE(shot.At(BUTTON_X + 3, BUTTON_Y + 3), RGB(128, 134, 200));
    EXPECT_NE(shot.At(12 + 225, 59 + 95), RGB(128, 134, 200));
    // The project's name is written in the list in its text colour.
    bool listHasText = false;
    for (int y = LIST_Y + 2; y < LIST_Y + 18; ++y)
        for (int x = LIST_X + 2; x < LIST_X + 60; ++x) listHasText |= shot.At(x, y) == RGB(255, 252, 252);
    EXPECT_TRUE(listHasText);

    SendCloseRequest(window);
    EXPECT_EQ(program.WaitForExit(), 0);
}

// Project names in Chinese, Japanese and Korean show their characters: where no installed font
// had them, each would be drawn as empty boxes, and two names of as many characters would look
// alike.
TEST_F(ProgramTest, ProjectNamesInEveryScriptShowTheirCharacters) {
    const std::vector<std::string> names = {
        "Caf\u00e9",    "\u4e2d\u6587", "\u5317\u4eac", "\u3072\u3089\u304c\u306a", "\u30ab\u30bf\u30ab\u30ca",
        "\ud55c\uad6d", "\uc11c\uc6b8"};
    for (const std::string& name : names) MakeFolder(program.ProjectsFolder() / name);
    const WindowBox box = StartAndShow();
    ASSERT_NE(window, 0u);
    constexpr int ROW_HEIGHT = 17;
    const auto rowInk = [&](std::size_t row) {
        const ScreenImage image = CaptureScreen(
            box.x + LIST_X + 2, box.y + LIST_Y + 2 + ROW_HEIGHT * static_cast<int>(row), LIST_WIDTH - 4, ROW_HEIGHT);
        std::vector<bool> ink;
        for (const std::uint32_t pixel : image.pixels) ink.push_back(pixel != RGB(28, 128, 28));
        return ink;
    };
    ASSERT_TRUE(WaitUntil([&] { return ScreenPixel(box.x + LIST_X + 90, box.y + LIST_Y + 200) == RGB(28, 128, 28); }))
        << "the list is not drawn";
    std::vector<std::vector<bool>> inks;
    ASSERT_TRUE(WaitUntil([&] {
        inks.clear();
        for (std::size_t row = 0; row < names.size(); ++row) inks.push_back(rowInk(row));
        return std::count(inks.back().begin(), inks.back().end(), true) > 0;
    })) << "the list shows no last entry";
    for (std::size_t row = 0; row < names.size(); ++row) {
        EXPECT_GT(std::count(inks[row].begin(), inks[row].end(), true), 20) << "row " << row << " is empty";
        for (std::size_t other = 0; other < row; ++other)
            EXPECT_TRUE(inks[row] != inks[other]) << names[other] << " and " << names[row] << " look alike";
    }
    SendCloseRequest(window);
    EXPECT_EQ(program.WaitForExit(), 0);
}

// Two projects whose long names differ only at their ends look different in the list, and the
// pointer resting on one shows its whole name in a tooltip wider than the list.
TEST_F(ProgramTest, LongProjectNamesAreToldApartAndShownWholeInATooltip) {
    const std::vector<std::string> names = {"Pictures of the summer holidays at the sea, part 1",
                                            "Pictures of the summer holidays at the sea, part 2"};
    for (const std::string& name : names) MakeFolder(program.ProjectsFolder() / name);
    const WindowBox box = StartAndShow();
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(WaitUntil([&] { return ScreenPixel(box.x + LIST_X + 90, box.y + LIST_Y + 200) == RGB(28, 128, 28); }));
    constexpr int ROW_HEIGHT = 17;
    const ScreenImage first = CaptureScreen(box.x + LIST_X + 2, box.y + LIST_Y + 2, LIST_WIDTH - 4, ROW_HEIGHT);
    const ScreenImage second = CaptureScreen(box.x + LIST_X + 2, box.y + LIST_Y + 2 + ROW_HEIGHT, LIST_WIDTH - 4,
                                             ROW_HEIGHT);
    EXPECT_TRUE(first.pixels != second.pixels) << "the two names look alike";

    EXPECT_TRUE(PopupWindows().empty());
    MovePointerTo(box.x + LIST_X + 60, box.y + LIST_Y + 2 + ROW_HEIGHT / 2);
    std::vector<XWindowId> popups;
    ASSERT_TRUE(WaitUntil([&] { return !(popups = PopupWindows()).empty(); }, 5s)) << "no tooltip";
    EXPECT_GT(WindowGeometry(popups.front()).width, LIST_WIDTH) << "the tooltip does not hold the whole name";
    SendCloseRequest(window);
    EXPECT_EQ(program.WaitForExit(), 0);
}
