// The Windows program, end to end under Wine: started as a user starts it, beside its
// ProjectFiles, on an X server of 96 dots per inch of its own with openbox as the window manager,
// driven by real pointer and key input (XTEST), and judged against the Linux program: each
// project is exported by both, and the two desktops must hold the same files, byte for byte,
// behind boxes of the same caption and text and the same lines on standard error.
//
// scripts/windows builds the Windows programs and runs this with
//   PICTRIM_WINDOWS_PROGRAM  the program, Pictrim.exe
//   PICTRIM_WINDOWS_HELPERS  the folder of the test's own Windows helpers: stand_in_program.exe,
//                            shaped as the program, which proves the harness by itself, and
//                            box_texts.exe, which tells what the shown boxes say
// Without them (scripts/test on Linux) every case is skipped.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "services/window/window_toolkit.h"
#include "tests/support/bitmap_files.h"
#include "tests/support/export_process.h"
#include "tests/support/folder_tree.h"
#include "tests/support/managed_x_server.h"
#include "tests/support/peer_tools.h"
#include "tests/support/program_process.h"
#include "tests/support/program_texts.h"
#include "tests/support/scoped_env.h"
#include "tests/support/screen_ink.h"
#include "tests/support/temp_folder.h"
#include "tests/support/virtual_x_server.h"
#include "tests/support/windows_program_process.h"
#include "tests/support/wine_session.h"
#include "tests/support/x_input.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Client coordinates of the controls.
constexpr int LIST_X = 248, LIST_Y = 18, LIST_WIDTH = 181, LIST_HEIGHT = 265;
constexpr int BUTTON_X = 117, BUTTON_Y = 258, BUTTON_WIDTH = 70, BUTTON_HEIGHT = 20;
constexpr int TEXT_X = 12, TEXT_Y = 59, TEXT_WIDTH = 230, TEXT_HEIGHT = 100;
const Color WINDOW_COLOR = RGB(128, 134, 200);
const Color LIST_COLOR = RGB(28, 128, 28);
const Color LIST_TEXT_COLOR = RGB(255, 252, 252);

const std::string STAND_IN_CAPTION = "Stand-in window";
const std::string CANCEL_TEXT = "Canceling Program";

std::optional<fs::path> GivenFile(const char* variable, const char* name = nullptr) {
    const char* given = std::getenv(variable);
    if (given == nullptr || *given == '\0') return std::nullopt;
    const fs::path file = name ? fs::path(given) / name : fs::path(given);
    return fs::exists(file) ? std::optional<fs::path>(file) : std::nullopt;
}

std::optional<fs::path> WindowsProgram() { return GivenFile("PICTRIM_WINDOWS_PROGRAM"); }
std::optional<fs::path> StandInProgram() { return GivenFile("PICTRIM_WINDOWS_HELPERS", "stand_in_program.exe"); }
std::optional<fs::path> BoxTextsProgram() { return GivenFile("PICTRIM_WINDOWS_HELPERS", "box_texts.exe"); }

// The Windows side: one X server with its window manager and one Wine prefix for the whole test
// program, made on first use and gone at its end (the prefix before its X server). Each program
// run has a folder of its own and finds the desktop empty.
struct WindowsSide {
    ManagedXServer server{96};
    ScopedEnv display{"DISPLAY", server.Display()};
    WineSession session;
};

// The Linux side: an X server without a window manager, as the Linux program's own tests have.
struct LinuxSide {
    VirtualXServer server{96};
};

WindowsSide& Windows() {
    static WindowsSide side;
    return side;
}

LinuxSide& Linux() {
    static LinuxSide side;
    return side;
}

long long MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Runs a Linux program to its end; whether it succeeded.
bool RunLinuxProgram(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {}
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A box that a Windows program shows, as box_texts.exe tells it.
struct ShownBox {
    std::string caption, text;
};

std::string Unescaped(const std::string& written) {
    std::string text;
    for (std::size_t i = 0; i < written.size(); ++i) {
        if (written[i] != '\\' || i + 1 == written.size()) {
            text += written[i];
            continue;
        }
        const char next = written[++i];
        text += next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : next;
    }
    return text;
}

std::vector<ShownBox> BoxesShown() {
    std::vector<ShownBox> boxes;
    const std::optional<std::string> output = Windows().session.Run(*BoxTextsProgram());
    if (!output) return boxes;
    std::size_t start = 0;
    while (start < output->size()) {
        std::size_t end = output->find('\n', start);
        if (end == std::string::npos) end = output->size();
        const std::string line = output->substr(start, end - start);
        const std::size_t tab = line.find('\t');
        if (tab != std::string::npos)
            boxes.push_back({Unescaped(line.substr(0, tab)), Unescaped(line.substr(tab + 1))});
        start = end + 1;
    }
    return boxes;
}

// The text of the shown box of that caption; nullopt when there is none within a few seconds
// (its X window can be found a moment before Wine has it among the shown windows).
std::optional<std::string> BoxText(const std::string& caption) {
    std::optional<std::string> text;
    WaitUntil(
        [&] {
            for (const ShownBox& box : BoxesShown())
                if (box.caption == caption) text = box.text;
            return text.has_value();
        },
        3s);
    return text;
}

// Standard error as Windows writes it, with CR LF, in lines ending as on Linux.
std::string WithLinuxLineEnds(const std::string& text) {
    std::string written;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] != '\r' || i + 1 == text.size() || text[i + 1] != '\n') written += text[i];
    return written;
}

// A text of the Linux program's as the Windows program writes it: the paths of items joined by
// its own separator, the backslash. (No name in these projects holds a slash or a backslash of
// its own.)
std::string WithWindowsSeparators(std::string text) {
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

// Whichever of the captions shows first within the limit; "" when none does.
std::string WaitForOneOf(const std::vector<std::string>& captions, std::chrono::milliseconds limit) {
    std::string found;
    WaitUntil(
        [&] {
            for (const std::string& caption : captions)
                if (FindWindow(caption) != 0) found = caption;
            return !found.empty();
        },
        limit);
    return found;
}

// The list is drawn once it shows its colour and its first entry's text.
bool ListIsDrawn(const WindowBox& box) {
    return WaitUntil([&] {
        const ScreenImage list = CaptureScreen(box.x + LIST_X + 2, box.y + LIST_Y + 2, 100, 16);
        return std::find(list.pixels.begin(), list.pixels.end(), LIST_COLOR) != list.pixels.end() &&
               std::find(list.pixels.begin(), list.pixels.end(), LIST_TEXT_COLOR) != list.pixels.end();
    });
}

// A part of the screen once it is drawn: when it stays as it is for a tenth of a second.
ScreenImage SettledCapture(int x, int y, int width, int height) {
    ScreenImage shot, before;
    WaitUntil([&] {
        before = shot;
        std::this_thread::sleep_for(100ms);
        shot = CaptureScreen(x, y, width, height);
        return shot.pixels == before.pixels;
    });
    return shot;
}

// How the user chooses the one project of the list.
enum class Way { DoubleClick, Return };

std::string WayName(Way way) { return way == Way::DoubleClick ? "DoubleClick" : "Return"; }

void Choose(Way way, XWindowId window, const WindowBox& box) {
    if (way == Way::DoubleClick) {
        DoubleClickAt(box.x + LIST_X + 40, box.y + LIST_Y + 8);
    } else {
        FocusWindow(window);
        PressKey("Down");
        PressKey("Return");
    }
}

// What one program run showed and left.
struct ExportSeen {
    std::string caption;  // of the box that ended the export
    std::string text;  // of that box, where it can be read
    std::string errors;  // standard error, as the Linux program writes it
    std::map<std::string, std::string> desktop;  // every file and folder on the desktop, with its bytes
    std::optional<int> exitCode;
    long long milliseconds = 0;  // from the choice to the closing box
    std::string failure;  // what went wrong on the way; "" when nothing did
};

const std::vector<std::string> CLOSING_CAPTIONS = {FINISHED_CAPTION, INCOMPLETE_CAPTION};

// Either program exports the one project that make puts into its ProjectFiles, chosen the way
// given; the box's text is read where the box is Wine's.
template <typename Program>
ExportSeen ExportWith(Program& program, const std::function<void(const fs::path&)>& make, Way way, bool onWindows) {
    ExportSeen seen;
    make(program.ProjectsFolder());
    program.Start();
    const XWindowId window = WaitForWindow(CAPTION, 30s);
    if (window == 0) {
        seen.failure = "no main window; stderr: " + program.ErrorOutput();
        return seen;
    }
    const WindowBox box = WindowGeometry(window);
    if (!ListIsDrawn(box)) seen.failure = "the list shows no entry; ";
    const auto chosen = Clock::now();
    Choose(way, window, box);
    seen.caption = WaitForOneOf(CLOSING_CAPTIONS, 60s);
    seen.milliseconds = MillisecondsSince(chosen);
    if (seen.caption.empty()) {
        seen.failure += "no closing box; stderr: " + program.ErrorOutput();
        return seen;
    }
    if (onWindows) seen.text = BoxText(seen.caption).value_or("(no text found)");
    if (!ConfirmBox(seen.caption)) seen.failure += "the closing box stays; ";
    seen.exitCode = program.WaitForExit();
    seen.errors = WithLinuxLineEnds(program.ErrorOutput());
    seen.desktop = TreeWithContentsOf(program.Desktop());
    return seen;
}

ExportSeen ExportOnWindows(const std::function<void(const fs::path&)>& make, Way way) {
    WindowsProgramProcess program(Windows().session, *WindowsProgram());
    ExportSeen seen = ExportWith(program, make, way, true);
    if (!WaitUntil([&] { return program.ProcessesLeft() == 0; }, 3s)) seen.failure += "a worker outlives the program; ";
    return seen;
}

// On Linux the box draws its text itself: its text is what the export's own logic shows there,
// run once more on the same project by export_runner.
ExportSeen ExportOnLinux(const std::function<void(const fs::path&)>& make, Way way) {
    const ScopedEnv display("DISPLAY", Linux().server.Display());
    ProgramProcess program;
    ExportSeen seen = ExportWith(program, make, way, false);
    const TempFolder again;
    make(again.Path() / "ProjectFiles");
    MakeFolder(again.Path() / "home" / "Desktop");
    const std::string project = fs::directory_iterator(again.Path() / "ProjectFiles")->path().filename().string();
    seen.text = RunExport(again.Path(), project, again.Path() / "home").text;
    return seen;
}

// The names of what differs between two desktops: missing on one side, or other bytes.
std::string DesktopDifference(const std::map<std::string, std::string>& onLinux,
                              const std::map<std::string, std::string>& onWindows) {
    std::string difference;
    for (const auto& [name, bytes] : onLinux) {
        const auto other = onWindows.find(name);
        if (other == onWindows.end())
            difference += "  only on Linux: " + name + "\n";
        else if (other->second != bytes)
            difference += "  other bytes: " + name + " (" + std::to_string(bytes.size()) + " on Linux, " +
                          std::to_string(other->second.size()) + " on Windows)\n";
    }
    for (const auto& [name, bytes] : onWindows)
        if (onLinux.count(name) == 0) difference += "  only on Windows: " + name + "\n";
    return difference;
}

// --- The projects ------------------------------------------------------------------------

using ProjectMaker = std::function<void(const fs::path& projects)>;

void MakeDemoProject(const fs::path& projects) {
    if (!RunLinuxProgram({MAKE_DEMO_PROJECT, (projects / "Demo site").string()}))
        throw std::runtime_error("make_demo_project failed");
}

// Bitmaps as ImageMagick writes them by default, at widths whose rows need padding.
void MakeImageMagickProject(const fs::path& projects) {
    const fs::path project = projects / "Magick";
    MakeFolder(project / "images");
    std::string page;
    for (const int width : {1, 3, 37, 101}) {
        const std::string name = "w" + std::to_string(width);
        WritePpm(project / (name + ".ppm"), MakeTestPicture(width, 9, static_cast<unsigned>(width)));
        if (!RunConvert("'" + (project / (name + ".ppm")).string() + "' '" +
                        (project / "images" / (name + ".bmp")).string() + "'"))
            throw std::runtime_error("convert failed");
        fs::remove(project / (name + ".ppm"));
        page += "<img src=\"images/" + name + ".bmp\">\n";
    }
    WriteFile(project / "index.html", page);
}

void MakeHeaderKindsProject(const fs::path& projects) {
    const fs::path project = projects / "Kinds";
    WriteFile(project / "v5.bmp", WriteBitmap(MakeTestPicture(33, 17, 1), BitmapKind::V5Rgb24));
    WriteFile(project / "rgb16.bmp", WriteBitmap(MakeTestPicture(33, 17, 2), BitmapKind::Rgb16));
    WriteFile(project / "rgb565.bmp", WriteBitmap(MakeTestPicture(31, 15, 3), BitmapKind::Rgb16Masks565));
    WriteFile(project / "index.html", "<img src=\"v5.bmp\"><img src=\"rgb16.bmp\"><img src=\"rgb565.bmp\">\n");
}

// Names outside the ANSI code page: Japanese and Korean, of the project, a folder, a page and
// the bitmaps.
void MakeEastAsianProject(const fs::path& projects) {
    const fs::path project = projects / "\u65e5\u672c\u3068\ud55c\uad6d";
    WriteFile(project / "\u753b\u50cf" / "\u5199\u771f.bmp",
              WriteBitmap(MakeTestPicture(40, 30, 4), BitmapKind::Rgb24));
    WriteFile(project / "\u753b\u50cf" / "\uc0ac\uc9c4.bmp",
              WriteBitmap(MakePalettePicture(24, 12, MakePalette(16)), BitmapKind::Palette8));
    WriteFile(project / "\u30da\u30fc\u30b8.html",
              "<img src=\"\u753b\u50cf/\u5199\u771f.bmp\">\n<img src=\"\u753b\u50cf/\uc0ac\uc9c4.bmp\">\n");
}

// A page whose bitmap cannot be read, beside one that exports whole: the export is incomplete.
void MakeFailingProject(const fs::path& projects) {
    const fs::path project = projects / "Failing";
    WriteFile(project / "good.html", "<img src=\"images/fine.bmp\">\n");
    WriteFile(project / "bad.html", "<img src=\"images/broken.bmp\">\n");
    WriteFile(project / "images/fine.bmp", WriteBitmap(MakeTestPicture(16, 16, 6), BitmapKind::Rgb24));
    WriteFile(project / "images/broken.bmp", "BM");
}

struct ProjectCase {
    const char* name;
    ProjectMaker make;
    const char* caption;  // of the closing box
};

const ProjectCase PROJECTS[] = {
    {"DemoProject", MakeDemoProject, FINISHED_CAPTION.c_str()},
    {"ImageMagickOddWidths", MakeImageMagickProject, FINISHED_CAPTION.c_str()},
    {"V5And16BitBitmaps", MakeHeaderKindsProject, FINISHED_CAPTION.c_str()},
    {"JapaneseAndKoreanNames", MakeEastAsianProject, FINISHED_CAPTION.c_str()},
    {"FailingPage", MakeFailingProject, INCOMPLETE_CAPTION.c_str()},
};

struct ExportCase {
    const ProjectCase* project;
    Way way;
};

std::vector<ExportCase> ExportCases() {
    std::vector<ExportCase> cases;
    for (const ProjectCase& project : PROJECTS)
        for (const Way way : {Way::DoubleClick, Way::Return}) cases.push_back({&project, way});
    return cases;
}

void PrintTo(const ExportCase& test, std::ostream* out) { *out << test.project->name << ", " << WayName(test.way); }

std::string ExportCaseName(const ::testing::TestParamInfo<ExportCase>& test) {
    return std::string(test.param.project->name) + "_" + WayName(test.param.way);
}

void SkipWithoutThePrograms(bool needsTheProgram) {
    if (!StandInProgram() || !BoxTextsProgram())
        GTEST_SKIP() << "no Windows helpers given (PICTRIM_WINDOWS_HELPERS): scripts/windows runs these";
    if (needsTheProgram && !WindowsProgram())
        GTEST_SKIP() << "no Windows program given (PICTRIM_WINDOWS_PROGRAM): scripts/windows runs these";
}

}  // namespace

// --- The harness, on the stand-in -------------------------------------------------------

// Each way of driving it reaches the program: both ways of choosing an entry, CANCEL and the
// close box; each box is found by its caption, read, and answered by the key, and the program
// ends as it should.
enum class StandInInput { DoubleClick, Return, Cancel, CloseBox };

struct StandInCase {
    const char* name;
    StandInInput input;
    const char* box;  // the caption of the box that comes; "" for none
    const char* text;  // what it says
    const char* errors;  // standard error, its line ends as on Linux
};

const StandInCase STAND_IN_CASES[] = {
    {"DoubleClick", StandInInput::DoubleClick, "Stand-in box", "Chose Alpha", "stand-in: chose Alpha\n"},
    {"Return", StandInInput::Return, "Stand-in box", "Chose Alpha", "stand-in: chose Alpha\n"},
    {"Cancel", StandInInput::Cancel, "Stand-in cancel", "Canceling", ""},
    {"CloseBox", StandInInput::CloseBox, "", "", ""},
};

void PrintTo(const StandInCase& test, std::ostream* out) { *out << test.name; }

class StandIn : public ::testing::TestWithParam<StandInCase> {};

TEST_P(StandIn, IsDrivenAndEndsAsBuilt) {
    SkipWithoutThePrograms(false);
    if (IsSkipped()) return;
    const StandInCase& test = GetParam();
    WindowsProgramProcess program(Windows().session, *StandInProgram());
    const auto started = Clock::now();
    program.Start();
    const XWindowId window = WaitForWindow(STAND_IN_CAPTION, 30s);
    ASSERT_NE(window, 0u) << "no window; stderr: " << program.ErrorOutput();
    std::printf("the window showed %lld ms after the start\n", static_cast<long long>(MillisecondsSince(started)));
    const WindowBox box = WindowGeometry(window);
    ASSERT_TRUE(ListIsDrawn(box)) << "the list is not drawn";
    EXPECT_EQ(program.ProcessesLeft(), 1) << "the running program is not found among the processes";

    const auto given = Clock::now();
    if (test.input == StandInInput::DoubleClick) Choose(Way::DoubleClick, window, box);
    if (test.input == StandInInput::Return) Choose(Way::Return, window, box);
    if (test.input == StandInInput::Cancel)
        ClickAt(box.x + BUTTON_X + BUTTON_WIDTH / 2, box.y + BUTTON_Y + BUTTON_HEIGHT / 2);
    if (test.input == StandInInput::CloseBox) SendCloseRequest(window);
    if (*test.box != '\0') {
        ASSERT_NE(WaitForWindow(test.box, 10s), 0u) << "no box; stderr: " << program.ErrorOutput();
        std::printf("the box showed %lld ms after the input\n", static_cast<long long>(MillisecondsSince(given)));
        EXPECT_EQ(BoxText(test.box), std::optional<std::string>(test.text));
        EXPECT_TRUE(program.Running()) << "the box ends the program before it is answered";
        EXPECT_TRUE(ConfirmBox(test.box));
    }
    EXPECT_EQ(program.WaitForExit(10s), 0);
    std::printf("the program ended %lld ms after the input\n", static_cast<long long>(MillisecondsSince(given)));
    EXPECT_EQ(WithLinuxLineEnds(program.ErrorOutput()), test.errors);
    EXPECT_TRUE(BoxesShown().empty());
    EXPECT_EQ(program.ProcessesLeft(), 0);
}

INSTANTIATE_TEST_SUITE_P(Inputs, StandIn, ::testing::ValuesIn(STAND_IN_CASES),
                         [](const ::testing::TestParamInfo<StandInCase>& test) {
                             return std::string(test.param.name);
                         });

// --- The program ---------------------------------------------------------------------------

class WindowsExport : public ::testing::TestWithParam<ExportCase> {};

TEST_P(WindowsExport, LeavesTheLinuxProgramsFilesAndSaysTheSame) {
    SkipWithoutThePrograms(true);
    if (IsSkipped()) return;
    const ExportCase& test = GetParam();
    const ExportSeen onLinux = ExportOnLinux(test.project->make, test.way);
    ASSERT_EQ(onLinux.failure, "") << "on Linux";
    const ExportSeen onWindows = ExportOnWindows(test.project->make, test.way);
    ASSERT_EQ(onWindows.failure, "") << "on Windows";

    EXPECT_EQ(onLinux.caption, test.project->caption);
    EXPECT_EQ(onWindows.caption, onLinux.caption);
    EXPECT_EQ(onWindows.text, WithWindowsSeparators(onLinux.text)) << "the box's text";
    EXPECT_EQ(onWindows.errors, WithWindowsSeparators(onLinux.errors)) << "standard error";
    EXPECT_EQ(onWindows.exitCode, 0);
    EXPECT_EQ(onLinux.exitCode, 0);
    EXPECT_FALSE(onLinux.desktop.empty());
    EXPECT_EQ(DesktopDifference(onLinux.desktop, onWindows.desktop), "");
    std::size_t bytes = 0;
    for (const auto& [name, content] : onWindows.desktop) bytes += content.size();
    std::printf(
        "%zu entries, %zu bytes on the desktop; the box came %lld ms after the choice on Linux, %lld ms under Wine\n",
        onWindows.desktop.size(), bytes, onLinux.milliseconds, onWindows.milliseconds);
}

INSTANTIATE_TEST_SUITE_P(Projects, WindowsExport, ::testing::ValuesIn(ExportCases()), ExportCaseName);

// CANCEL and the close box while many large bitmaps convert: the export stops, and the program
// says what the Linux program says.
namespace {

// More bitmaps than the machine has processors, so that the export is still at work when its
// first picture is in place, however many workers convert at once.
constexpr int LARGE_BITMAPS = 48;
constexpr int LARGE_WIDTH = 3000, LARGE_HEIGHT = 2000;
const std::string LONG_PROJECT = "Long";

// Noise, which JPEG encodes slowest, in one file that every bitmap of the project links to.
const fs::path& LargeBitmapFile() {
    static const TempFolder folder;
    static const fs::path file = [] {
        Picture noise{LARGE_WIDTH, LARGE_HEIGHT, {}};
        std::uint32_t state = 1;
        for (int i = 0; i < LARGE_WIDTH * LARGE_HEIGHT; ++i) {
            state = state * 1664525u + 1013904223u;
            noise.pixels.push_back({static_cast<std::uint8_t>(state >> 24), static_cast<std::uint8_t>(state >> 16),
                                    static_cast<std::uint8_t>(state >> 8)});
        }
        const fs::path path = folder.Path() / "large.bmp";
        WriteFile(path, WriteBitmap(noise, BitmapKind::Rgb24));
        return path;
    }();
    return file;
}

void MakeLongProject(const fs::path& projects) {
    const fs::path project = projects / LONG_PROJECT;
    std::string page;
    for (int i = 0; i < LARGE_BITMAPS; ++i) {
        const std::string name = "large" + std::to_string(i) + ".bmp";
        MakeFolder(project / "images");
        fs::create_hard_link(LargeBitmapFile(), project / "images" / name);
        page += "<img src=\"images/" + name + "\">\n";
    }
    WriteFile(project / "index.html", page);
}

int JpegsIn(const fs::path& folder) {
    int count = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) count += entry.path().extension() == ".jpeg";
    return count;
}

enum class Stop { Cancel, CloseBox };

void PrintTo(Stop stop, std::ostream* out) { *out << (stop == Stop::Cancel ? "CANCEL" : "the close box"); }

struct StopSeen {
    std::string cancelText;  // the CANCEL box's text, where it can be read
    bool cancelBoxShown = false;
    std::string errors;
    int jpegs = 0;
    int processes = 0;  // of the Windows program, its workers counted, when it was stopped
    std::optional<int> exitCode;
    std::string failure;
};

// Starts the export, waits for its first picture, then stops it. The program is either's.
template <typename Program>
StopSeen StopTheLongExport(Program& program, Stop stop, bool onWindows) {
    StopSeen seen;
    MakeLongProject(program.ProjectsFolder());
    program.Start();
    const XWindowId window = WaitForWindow(CAPTION, 30s);
    if (window == 0) {
        seen.failure = "no main window; stderr: " + program.ErrorOutput();
        return seen;
    }
    const WindowBox box = WindowGeometry(window);
    ListIsDrawn(box);
    Choose(Way::DoubleClick, window, box);
    const fs::path images = program.Desktop() / LONG_PROJECT / "images";
    if (!WaitUntil([&] { return JpegsIn(images) >= 1; }, 60s)) {
        seen.failure = "no picture was exported";
        return seen;
    }
    if (JpegsIn(images) == LARGE_BITMAPS) seen.failure = "the export was over before it could be stopped; ";
    if constexpr (requires { program.ProcessesLeft(); }) seen.processes = program.ProcessesLeft();
    if (stop == Stop::Cancel) {
        ClickAt(box.x + BUTTON_X + BUTTON_WIDTH / 2, box.y + BUTTON_Y + BUTTON_HEIGHT / 2);
        seen.cancelBoxShown = WaitForWindow(CANCEL_CAPTION, 5s) != 0;
        if (onWindows) seen.cancelText = BoxText(CANCEL_CAPTION).value_or("");
        if (!ConfirmBox(CANCEL_CAPTION)) seen.failure += "the CANCEL box stays; ";
    } else {
        SendCloseRequest(window);
    }
    seen.exitCode = program.WaitForExit();
    seen.errors = WithLinuxLineEnds(program.ErrorOutput());
    seen.jpegs = JpegsIn(images);
    if (FindWindow(FINISHED_CAPTION) != 0) seen.failure += "a closing box came after all; ";
    return seen;
}

}  // namespace

class WindowsStop : public ::testing::TestWithParam<Stop> {};

TEST_P(WindowsStop, StopsTheExportAndSaysWhatLinuxSays) {
    SkipWithoutThePrograms(true);
    if (IsSkipped()) return;
    const Stop stop = GetParam();
    StopSeen onLinux;
    {
        const ScopedEnv display("DISPLAY", Linux().server.Display());
        ProgramProcess program;
        onLinux = StopTheLongExport(program, stop, false);
    }
    ASSERT_EQ(onLinux.failure, "") << "on Linux";
    WindowsProgramProcess program(Windows().session, *WindowsProgram());
    const StopSeen onWindows = StopTheLongExport(program, stop, true);
    ASSERT_EQ(onWindows.failure, "") << "on Windows";

    EXPECT_EQ(onWindows.cancelBoxShown, stop == Stop::Cancel);
    EXPECT_EQ(onLinux.cancelBoxShown, stop == Stop::Cancel);
    if (stop == Stop::Cancel) {
        EXPECT_EQ(onWindows.cancelText, CANCEL_TEXT);
    }
    // How many items were left out depends on the moment; the line and the whole do not.
    const std::regex stopped("pictrim: the export was stopped: [0-9]+ of ([0-9]+) items were not exported\n");
    std::smatch linuxLine, windowsLine;
    ASSERT_TRUE(std::regex_search(onLinux.errors, linuxLine, stopped)) << onLinux.errors;
    ASSERT_TRUE(std::regex_search(onWindows.errors, windowsLine, stopped)) << onWindows.errors;
    EXPECT_EQ(windowsLine[1], linuxLine[1]);
    EXPECT_EQ(onWindows.errors, windowsLine.str()) << "nothing else on standard error";
    EXPECT_LT(onWindows.jpegs, LARGE_BITMAPS);
    EXPECT_EQ(onWindows.exitCode, 0);
    EXPECT_TRUE(WaitUntil([&] { return program.ProcessesLeft() == 0; }, 3s)) << "a worker outlives the program";
    std::printf("stopped with %d of %d pictures exported on Linux, %d under Wine, where %d processes ran it\n",
                onLinux.jpegs, LARGE_BITMAPS, onWindows.jpegs, onWindows.processes);
}

INSTANTIATE_TEST_SUITE_P(Stops, WindowsStop, ::testing::Values(Stop::Cancel, Stop::CloseBox),
                         [](const ::testing::TestParamInfo<Stop>& stop) {
                             return std::string(stop.param == Stop::Cancel ? "Cancel" : "CloseBox");
                         });

// --- The window at 96 dots per inch ----------------------------------------------------------

// The controls where the layout puts them: each control's colour inside it, the window's colour
// just outside it.
struct Spot {
    const char* what;
    int x, y;  // client coordinates
    bool windowColor;  // true: the window's colour; false: anything else
    std::optional<Color> color = std::nullopt;  // when it must be this colour exactly
};

const Spot LAYOUT[] = {
    {"window, top left", 4, 4, true},
    {"window, below the text", 100, 200, true},
    {"window, left of the list", LIST_X - 3, 150, true},
    {"window, right of the list", LIST_X + LIST_WIDTH + 3, 150, true},
    {"window, above the list", LIST_X + 90, LIST_Y - 3, true},
    {"list, empty part", LIST_X + LIST_WIDTH / 2, LIST_Y + LIST_HEIGHT - 20, false, LIST_COLOR},
    {"list, near its top left", LIST_X + 4, LIST_Y + 60, false, LIST_COLOR},
    {"list, near its bottom right", LIST_X + LIST_WIDTH - 24, LIST_Y + LIST_HEIGHT - 4, false, LIST_COLOR},
    {"button, inside", BUTTON_X + 4, BUTTON_Y + 4, false},
    {"button, its far corner", BUTTON_X + BUTTON_WIDTH - 4, BUTTON_Y + BUTTON_HEIGHT - 4, false},
    {"window, left of the button", BUTTON_X - 3, BUTTON_Y + 10, true},
    {"window, right of the button", BUTTON_X + BUTTON_WIDTH + 3, BUTTON_Y + 10, true},
    {"window, above the button", BUTTON_X + 35, BUTTON_Y - 3, true},
    {"text, its far corner", TEXT_X + TEXT_WIDTH - 3, TEXT_Y + TEXT_HEIGHT - 3, false},
    {"window, left of the text", TEXT_X - 3, TEXT_Y + 50, true},
    {"window, right of the text", TEXT_X + TEXT_WIDTH + 3, TEXT_Y + 50, true},
    {"window, above the text", TEXT_X + 100, TEXT_Y - 3, true},
    {"window, below the text's box", TEXT_X + 100, TEXT_Y + TEXT_HEIGHT + 3, true},
};

TEST(WindowsWindow, LooksAsLaidOutAt96Dpi) {
    SkipWithoutThePrograms(true);
    if (IsSkipped()) return;
    WindowsProgramProcess program(Windows().session, *WindowsProgram());
    MakeDemoProject(program.ProjectsFolder());
    ASSERT_EQ(ScreenVerticalDpi(), 96);
    program.Start();
    const XWindowId window = WaitForWindow(CAPTION, 30s);
    ASSERT_NE(window, 0u) << program.ErrorOutput();
    const WindowBox box = WindowGeometry(window);
    // 450 x 324 outside, less Wine's sizing frame of 4 pixels a side and its caption of 19: the X
    // window is the client area, openbox draws its own frame around it.
    EXPECT_EQ(box.width, 442);
    EXPECT_EQ(box.height, 297);
    // Centred on the work area, which without a panel is the whole screen.
    const WindowBox screen = ScreenArea();
    EXPECT_EQ(box.x, (screen.width - 450) / 2 + 4);
    EXPECT_EQ(box.y, (screen.height - 324) / 2 + 4 + 19);
    ASSERT_TRUE(ListIsDrawn(box));
    const ScreenImage shot = SettledCapture(box.x, box.y, box.width, box.height);
    for (const Spot& spot : LAYOUT) {
        const Color seen = shot.At(spot.x, spot.y);
        if (spot.color) {
            EXPECT_EQ(seen, *spot.color) << spot.what;
        } else {
            EXPECT_EQ(seen == WINDOW_COLOR, spot.windowColor) << spot.what << " at " << spot.x << ", " << spot.y;
        }
    }
    // The instruction text has ink in it.
    int ink = 0;
    const Color textBackground = shot.At(TEXT_X + TEXT_WIDTH - 3, TEXT_Y + TEXT_HEIGHT - 3);
    for (int y = TEXT_Y; y < TEXT_Y + TEXT_HEIGHT; ++y)
        for (int x = TEXT_X; x < TEXT_X + TEXT_WIDTH; ++x) ink += shot.At(x, y) != textBackground;
    EXPECT_GT(ink, 200) << "the instruction text shows nothing";
    SendCloseRequest(window);
    EXPECT_EQ(program.WaitForExit(), 0);
}

// The instruction text in its face, broken into the same lines as the Linux program breaks it:
// Wine draws it in the face that the prefix maps its name to, as Linux draws it for that name.
namespace {

template <typename Program>
std::vector<InkLine> InstructionLines(Program& program) {
    MakeFolder(program.ProjectsFolder() / "Demo");
    program.Start();
    const XWindowId window = WaitForWindow(CAPTION, 30s);
    if (window == 0) return {};
    const WindowBox box = WindowGeometry(window);
    ScreenImage text;
    WaitUntil([&] {
        text = SettledCapture(box.x + TEXT_X, box.y + TEXT_Y, TEXT_WIDTH, TEXT_HEIGHT);
        return !InkLines(text, 0, TEXT_HEIGHT).empty();
    });
    SendCloseRequest(window);
    program.WaitForExit();
    return InkLines(text, 0, TEXT_HEIGHT);
}

}  // namespace

TEST(WindowsWindow, BreaksTheInstructionTextAsLinuxDoes) {
    SkipWithoutThePrograms(true);
    if (IsSkipped()) return;
    std::vector<InkLine> onLinux;
    {
        const ScopedEnv display("DISPLAY", Linux().server.Display());
        ProgramProcess program;
        onLinux = InstructionLines(program);
    }
    WindowsProgramProcess program(Windows().session, *WindowsProgram());
    const std::vector<InkLine> onWindows = InstructionLines(program);
    for (const auto& [side, lines] : {std::pair{"Linux", onLinux}, std::pair{"Wine", onWindows}})
        for (const InkLine& line : lines)
            std::printf("%s: rows %d to %d, columns %d to %d\n", side, line.top, line.bottom, line.left, line.right);
    ASSERT_FALSE(onLinux.empty());
    ASSERT_EQ(onWindows.size(), onLinux.size()) << "lines";
    // Each line holds the same words, so its ink begins and ends in the same columns; the lines'
    // distance is the toolkit's own (GDI's is 2 pixels less than FLTK's here).
    for (std::size_t i = 0; i < onLinux.size(); ++i) {
        EXPECT_NEAR(onWindows[i].left, onLinux[i].left, 1) << "line " << i;
        EXPECT_NEAR(onWindows[i].right, onLinux[i].right, 1) << "line " << i;
        EXPECT_NEAR(onWindows[i].bottom - onWindows[i].top, onLinux[i].bottom - onLinux[i].top, 1) << "line " << i;
    }
    EXPECT_NEAR(onWindows[0].top, onLinux[0].top, 1);
}
