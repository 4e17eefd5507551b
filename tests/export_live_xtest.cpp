// The real program while it exports, on an X server of the test's own without a compositor (and
// without DOUBLE-BUFFER, with which Xvfb would itself put back what another window covered):
// input given during the export, the window manager's ping, a covering window taken away, and
// stops at several moments, in one process on one core and with worker processes. Each moment
// is found by what the export has left on the desktop, never by waiting a while.
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "services/window/window_frame.h"
#include "services/window/window_toolkit.h"
#include "tests/support/bitmap_files.h"
#include "tests/support/jpeg_reader.h"
#include "tests/support/program_process.h"
#include "tests/support/program_texts.h"
#include "tests/support/scoped_env.h"
#include "tests/support/screen_cover.h"
#include "tests/support/temp_folder.h"
#include "tests/support/virtual_x_server.h"
#include "tests/support/x_input.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int LIST_X = 248, LIST_Y = 18;
constexpr int BUTTON_X = 117, BUTTON_Y = 258, BUTTON_WIDTH = 70, BUTTON_HEIGHT = 20;
constexpr int COVER_X = 4, COVER_Y = 40, COVER_WIDTH = 240, COVER_HEIGHT = 160;  // the instruction text
constexpr int PAGES = 30;
constexpr int SMALL_BITMAPS = 8;
// The last bitmap takes half a second or more to convert, in this process or in a worker alike.
constexpr int PHOTO_WIDTH = 9600, PHOTO_HEIGHT = 7200;
const std::string LONG_NAME = "zz_long_photo.bmp";
const std::string PROJECT = "Live";

const std::string PAGE_TEXT = "<img src=\"images/zz_long_photo.bmp\">\n";
const std::string PAGE_COPY = "<img src=\"images/zz_long_photo.jpeg\">\r\n";

Picture SmallPicture(int i) { return MakeTestPicture(160, 120, static_cast<unsigned>(i + 1)); }

// The long bitmap's file, made once for the whole test program and linked into each project.
const fs::path& LongBitmapFile() {
    static const TempFolder folder;
    static const fs::path file = [] {
        const fs::path path = folder.Path() / LONG_NAME;
        // Noise, which JPEG encodes slowest: a plain picture of this size converts in a quarter of
        // a second, sooner than the window can be covered and uncovered.
        Picture noise{PHOTO_WIDTH, PHOTO_HEIGHT, {}};
        noise.pixels.reserve(static_cast<std::size_t>(PHOTO_WIDTH) * PHOTO_HEIGHT);
        std::uint32_t state = 1;
        for (int i = 0; i < PHOTO_WIDTH * PHOTO_HEIGHT; ++i) {
            state = state * 1664525u + 1013904223u;
            noise.pixels.push_back({static_cast<std::uint8_t>(state >> 24), static_cast<std::uint8_t>(state >> 16),
                                    static_cast<std::uint8_t>(state >> 8)});
        }
        WriteFile(path, WriteBitmap(noise, BitmapKind::Rgb24));
        return path;
    }();
    return file;
}

void UseOwnXServer() {
    static const VirtualXServer server(96, {"-extension", "DOUBLE-BUFFER"});
    static const ScopedEnv display("DISPLAY", server.Display());
}

// How the conversions run: in the program's own process on one core, or in worker processes.
enum class Cores { One, All };

std::string CoresName(Cores cores) { return cores == Cores::One ? "OneCore" : "AllCores"; }

class LiveExport {
public:
    explicit LiveExport(Cores cores) {
        UseOwnXServer();
        const fs::path project = program.ProjectsFolder() / PROJECT;
        for (int i = 0; i < PAGES; ++i) WriteFile(project / ("page" + std::to_string(i) + ".html"), PAGE_TEXT);
        for (int i = 0; i < SMALL_BITMAPS; ++i)
            WriteFile(project / "images" / ("a" + std::to_string(i) + ".bmp"),
                      WriteBitmap(SmallPicture(i), BitmapKind::Rgb24));
        fs::create_hard_link(LongBitmapFile(), project / "images" / LONG_NAME);
        // The program inherits the processors it may use: on one, it converts in its own process.
        cpu_set_t all, one;
        sched_getaffinity(0, sizeof all, &all);
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &all)) {
                CPU_SET(cpu, &one);
                break;
            }
        if (cores == Cores::One) sched_setaffinity(0, sizeof one, &one);
        program.Start();
        if (cores == Cores::One) sched_setaffinity(0, sizeof all, &all);
        window = WaitForWindow(CAPTION);
        box = WindowGeometry(window);
    }

    fs::path Export() const { return program.Desktop() / PROJECT; }
    fs::path Images() const { return Export() / "images"; }

    int JpegsInPlace() const {
        int count = 0;
        if (fs::exists(Images()))
            for (const auto& entry : fs::directory_iterator(Images())) count += entry.path().extension() == ".jpeg";
        return count;
    }

    void StartExport() {
        // Drawn is when the list shows its entry in its text colour.
        WaitUntil([&] {
            const ScreenImage list = CaptureScreen(box.x + LIST_X + 2, box.y + LIST_Y + 2, 100, 14);
            return std::find(list.pixels.begin(), list.pixels.end(), RGB(255, 252, 252)) != list.pixels.end();
        });
        DoubleClickAt(box.x + LIST_X + 40, box.y + LIST_Y + 8);
    }

    // The export is in the middle of the long conversion: every small bitmap is in place.
    bool WaitForTheLongConversion() {
        return WaitUntil([&] { return JpegsInPlace() == SMALL_BITMAPS; }, 60s) &&
               !fs::exists(Images() / "zz_long_photo.jpeg") && FindWindow(FINISHED_CAPTION) == 0;
    }

    void ClickCancel() const { ClickAt(box.x + BUTTON_X + BUTTON_WIDTH / 2, box.y + BUTTON_Y + BUTTON_HEIGHT / 2); }

    // What the export left: only whole files under their final names, nothing hidden.
    std::string WholeFilesOnly() const {
        if (!fs::exists(Export())) return "";
        for (const auto& entry : fs::recursive_directory_iterator(Export())) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with(".")) return "a hidden file is left: " + name;
            if (entry.is_directory()) continue;
            if (entry.path().extension() == ".html" && ReadFile(entry.path()) != PAGE_COPY)
                return "a part of a page: " + name;
            if (entry.path().extension() == ".jpeg") {
                const std::optional<Picture> picture = ReadJpegFile(entry.path());
                if (!picture) return "a JPEG file that is not whole: " + name;
                if (name == "zz_long_photo.jpeg") {
                    if (picture->width != PHOTO_WIDTH || picture->height != PHOTO_HEIGHT)
                        return "the long picture in another size";
                } else if (JpegPsnr(entry.path(), SmallPicture(std::stoi(name.substr(1)))) < 30.0) {
                    return "a picture that is not its bitmap's: " + name;
                }
            }
        }
        return "";
    }

    // Processes that run the program's file: the program and its workers.
    int ProcessesLeft() const {
        int count = 0;
        for (const auto& entry : fs::directory_iterator("/proc")) {
            std::error_code error;
            const fs::path exe = fs::read_symlink(entry.path() / "exe", error);
            count += !error && exe == program.Binary();
        }
        return count;
    }

    bool NoProcessLeft() const {
        return WaitUntil([&] { return ProcessesLeft() == 0; }, 3s);
    }

    ProgramProcess program;
    XWindowId window = 0;
    WindowBox box;
};

// The window manager's side of _NET_WM_PING, on a connection of its own: a ping sent to the
// window, and the time until the answer comes back to the root window; nullopt when none came
// within the limit.
class StandInWindowManager {
public:
    StandInWindowManager() : m_display(XOpenDisplay(nullptr)) {
        XSelectInput(m_display, DefaultRootWindow(m_display), SubstructureNotifyMask);
        m_protocols = XInternAtom(m_display, "WM_PROTOCOLS", False);
        m_ping = XInternAtom(m_display, "_NET_WM_PING", False);
    }
    ~StandInWindowManager() { XCloseDisplay(m_display); }
    StandInWindowManager(const StandInWindowManager&) = delete;
    StandInWindowManager& operator=(const StandInWindowManager&) = delete;

    bool Advertised(XWindowId window) const {
        const std::vector<long> protocols = WindowProperty(window, "WM_PROTOCOLS");
        return std::find(protocols.begin(), protocols.end(), static_cast<long>(m_ping)) != protocols.end();
    }

    std::optional<std::chrono::milliseconds> Ping(XWindowId window, std::chrono::milliseconds limit) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = m_protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(m_ping);
        event.xclient.data.l[1] = ++m_stamp;
        event.xclient.data.l[2] = static_cast<long>(window);
        XSendEvent(m_display, window, False, NoEventMask, &event);
        XFlush(m_display);
        const auto sent = Clock::now();
        while (Clock::now() - sent < limit) {
            while (XPending(m_display) > 0) {
                XEvent answer;
                XNextEvent(m_display, &answer);
                if (answer.type == ClientMessage && answer.xclient.message_type == m_protocols &&
                    answer.xclient.data.l[1] == m_stamp && answer.xclient.data.l[2] == static_cast<long>(window))
                    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent);
            }
            std::this_thread::sleep_for(2ms);
        }
        return std::nullopt;
    }

private:
    Display* m_display;
    Atom m_protocols = 0, m_ping = 0;
    long m_stamp = 1000;
};

}  // namespace

// Input during the export: what the list and the keys get is dropped, and the closing box is
// answered only by input given once it is shown; CANCEL and the close box stop the export.
struct InputCase {
    const char* name;
    enum { Key, ClickList, DoubleClickList, Cancel, Close } kind;
    const char* key;
};

std::string InputCaseName(const ::testing::TestParamInfo<InputCase>& input) { return input.param.name; }

class InputDuringExport : public ::testing::TestWithParam<InputCase> {};

TEST_P(InputDuringExport, EndsAsBuilt) {
    const InputCase& input = GetParam();
    LiveExport live(Cores::All);
    ASSERT_NE(live.window, 0u) << live.program.ErrorOutput();
    live.StartExport();
    ASSERT_TRUE(live.WaitForTheLongConversion()) << "the export never reached its long conversion";

    if (input.kind == InputCase::Key) {
        FocusWindow(live.window);
        PressKey(input.key);
    } else if (input.kind == InputCase::ClickList || input.kind == InputCase::DoubleClickList) {
        ClickAt(live.box.x + LIST_X + 40, live.box.y + LIST_Y + 8, input.kind == InputCase::ClickList ? 1 : 2);
    } else if (input.kind == InputCase::Cancel) {
        live.ClickCancel();
    } else {
        SendCloseRequest(live.window);
    }

    if (input.kind == InputCase::Cancel) {
        ASSERT_NE(WaitForWindow(CANCEL_CAPTION, 5s), 0u) << "no box after CANCEL";
        EXPECT_EQ(FindWindow(FINISHED_CAPTION), 0u);
        EXPECT_TRUE(ConfirmBox(CANCEL_CAPTION));
    } else if (input.kind == InputCase::Close) {
        // No box: the program ends at once.
    } else {
        // The export goes on to its end; the closing box stays until it is answered.
        const XWindowId finished = WaitForWindow(FINISHED_CAPTION, 60s);
        ASSERT_NE(finished, 0u) << "no closing box; stderr: " << live.program.ErrorOutput();
        EXPECT_FALSE(WaitUntil([] { return FindWindow(FINISHED_CAPTION) == 0; }, 700ms))
            << "input given before the box was shown answered it";
        EXPECT_TRUE(live.program.Running());
        EXPECT_TRUE(ConfirmBox(FINISHED_CAPTION));
    }
    EXPECT_EQ(live.program.WaitForExit(10s), 0);
    EXPECT_EQ(live.WholeFilesOnly(), "");
    EXPECT_TRUE(live.NoProcessLeft());
    const std::string errors = live.program.ErrorOutput();
    const bool stops = input.kind == InputCase::Cancel || input.kind == InputCase::Close;
    EXPECT_EQ(errors.find("pictrim: the export was stopped: 1 of " + std::to_string(PAGES + SMALL_BITMAPS + 1) +
                          " items were not exported\n") != std::string::npos,
              stops)
        << errors;
    EXPECT_EQ(fs::exists(live.Images() / "zz_long_photo.jpeg"), !stops) << "the long picture, stopped or not";
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, InputDuringExport,
    ::testing::Values(InputCase{"Return", InputCase::Key, "Return"}, InputCase{"Escape", InputCase::Key, "Escape"},
                      InputCase{"Space", InputCase::Key, "space"}, InputCase{"ListClick", InputCase::ClickList, ""},
                      InputCase{"ListDoubleClick", InputCase::DoubleClickList, ""},
                      InputCase{"Cancel", InputCase::Cancel, ""}, InputCase{"CloseBox", InputCase::Close, ""}),
    InputCaseName);

// During one long conversion in the program's own process, the window answers the window
// manager's pings within a second and draws again what another window covered.
TEST(LiveWindow, AnswersPingsAndRedrawsDuringOneLongConversionInItsOwnProcess) {
    LiveExport live(Cores::One);
    ASSERT_NE(live.window, 0u) << live.program.ErrorOutput();
    StandInWindowManager manager;
    // The program adds the protocol to those that FLTK sets as it maps the window, so the window
    // can be found by its name a moment before the protocol is there.
    EXPECT_TRUE(WaitUntil([&] { return manager.Advertised(live.window); }, 5s))
        << "_NET_WM_PING is not in WM_PROTOCOLS";
    const auto idle = manager.Ping(live.window, 5s);
    ASSERT_TRUE(idle.has_value()) << "no answer to a ping before the export";
    EXPECT_LT(*idle, 1s);

    live.StartExport();
    ASSERT_TRUE(live.WaitForTheLongConversion()) << "the export never reached its long conversion";
    // Pinged from the start, the cover's time too: a fast machine converts the picture in a few
    // tenths of a second, of which the cover and the redraw take their part.
    std::chrono::milliseconds longest{0};
    int pings = 0;
    const auto ping = [&] {
        const auto answer = manager.Ping(live.window, 5s);
        if (!answer) return false;
        longest = std::max(longest, *answer);
        ++pings;
        std::this_thread::sleep_for(25ms);
        return true;
    };
    const ScreenImage before = CaptureScreen(live.box.x + COVER_X, live.box.y + COVER_Y, COVER_WIDTH, COVER_HEIGHT);
    {
        const ScreenCover cover(live.box.x + COVER_X, live.box.y + COVER_Y, COVER_WIDTH, COVER_HEIGHT, RGB(255, 0, 0));
        const auto covered = Clock::now();
        while (Clock::now() - covered < 200ms)
            ASSERT_TRUE(ping()) << "a ping while the window was covered went unanswered";
    }
    const auto uncovered = Clock::now();
    const bool redrawn = WaitUntil(
        [&] {
            return CaptureScreen(live.box.x + COVER_X, live.box.y + COVER_Y, COVER_WIDTH, COVER_HEIGHT).pixels ==
                   before.pixels;
        },
        500ms);
    EXPECT_TRUE(redrawn) << "what another window covered was not drawn again within 0.5 s";
    EXPECT_FALSE(fs::exists(live.Images() / "zz_long_photo.jpeg")) << "the redraw came only after the long conversion";
    std::printf("redrawn %lld ms after it was uncovered\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - uncovered).count()));

    // The pings so far all came during the long conversion, which is not over yet.
    while (FindWindow(FINISHED_CAPTION) == 0 && !fs::exists(live.Images() / "zz_long_photo.jpeg") && pings < 10)
        ASSERT_TRUE(ping()) << "a ping during the export went unanswered";
    EXPECT_GE(pings, 3) << "the long conversion was over too soon to ping";
    EXPECT_LT(longest, 1s);
    std::printf("%d pings during the long conversion, the slowest answered in %lld ms\n", pings,
                static_cast<long long>(longest.count()));

    ASSERT_NE(WaitForWindow(FINISHED_CAPTION, 60s), 0u);
    EXPECT_TRUE(ConfirmBox(FINISHED_CAPTION));
    EXPECT_EQ(live.program.WaitForExit(), 0);
}

// The window moved during the export: the closing box comes up centred on it where it stands.
TEST(LiveWindow, CentresTheClosingBoxOnTheWindowWhereItWasMovedDuringTheExport) {
    LiveExport live(Cores::All);
    ASSERT_NE(live.window, 0u) << live.program.ErrorOutput();
    live.StartExport();
    ASSERT_TRUE(live.WaitForTheLongConversion()) << "the export never reached its long conversion";
    MoveWindowTo(live.window, 100, 200);
    ASSERT_TRUE(
        WaitUntil([&] { return WindowGeometry(live.window).x == 100 && WindowGeometry(live.window).y == 200; }));
    const XWindowId finished = WaitForWindow(FINISHED_CAPTION, 60s);
    ASSERT_NE(finished, 0u);
    const WindowBox box = WindowGeometry(finished);
    const WindowBox screen = ScreenArea();
    const ScreenRect moved{100 - WINDOW_FRAME_WIDTH, 200 - WINDOW_FRAME_WIDTH - WINDOW_CAPTION_HEIGHT,
                           100 + live.box.width + WINDOW_FRAME_WIDTH, 200 + live.box.height + WINDOW_FRAME_WIDTH};
    const ScreenPoint outer = CentreInside(moved, {0, 0, screen.width, screen.height}, OuterWidth(box.width, 96),
                                           OuterHeight(box.height, 96));
    EXPECT_EQ(box.x, ClientOrigin(outer, 96).x);
    EXPECT_EQ(box.y, ClientOrigin(outer, 96).y);
    EXPECT_TRUE(ConfirmBox(FINISHED_CAPTION));
    EXPECT_EQ(live.program.WaitForExit(), 0);
}

// CANCEL at several moments of the export: it stops within a second, whatever is at work, and
// leaves whole files only and no process.
enum class Moment { AtOnce, AfterTheFirstPicture, InTheLongConversion };

struct StopCase {
    Moment moment;
    Cores cores;
};

std::string StopCaseName(const ::testing::TestParamInfo<StopCase>& stop) {
    const char* const moments[] = {"AtOnce", "AfterTheFirstPicture", "InTheLongConversion"};
    return std::string(moments[static_cast<int>(stop.param.moment)]) + "_" + CoresName(stop.param.cores);
}

class StopDuringExport : public ::testing::TestWithParam<StopCase> {};

TEST_P(StopDuringExport, LeavesWholeFilesOnlyAndNoProcess) {
    const StopCase stop = GetParam();
    LiveExport live(stop.cores);
    ASSERT_NE(live.window, 0u) << live.program.ErrorOutput();
    live.StartExport();
    if (stop.moment == Moment::AfterTheFirstPicture) {
        ASSERT_TRUE(WaitUntil([&] { return live.JpegsInPlace() >= 1; }, 60s));
    }
    if (stop.moment == Moment::InTheLongConversion) {
        ASSERT_TRUE(live.WaitForTheLongConversion());
    }
    const auto clicked = Clock::now();
    live.ClickCancel();
    ASSERT_NE(WaitForWindow(CANCEL_CAPTION, 5s), 0u) << "no box after CANCEL";
    const auto stopped = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - clicked);
    std::printf("the box came %lld ms after the click\n", static_cast<long long>(stopped.count()));
    EXPECT_LT(stopped, 1s);
    EXPECT_TRUE(ConfirmBox(CANCEL_CAPTION));
    EXPECT_EQ(live.program.WaitForExit(10s), 0);
    EXPECT_EQ(live.WholeFilesOnly(), "");
    EXPECT_TRUE(live.NoProcessLeft());
    EXPECT_NE(live.program.ErrorOutput().find("pictrim: the export was stopped: "), std::string::npos)
        << live.program.ErrorOutput();
    EXPECT_FALSE(fs::exists(live.Images() / "zz_long_photo.jpeg"));
}

INSTANTIATE_TEST_SUITE_P(Moments, StopDuringExport,
                         ::testing::Values(StopCase{Moment::AtOnce, Cores::One}, StopCase{Moment::AtOnce, Cores::All},
                                           StopCase{Moment::AfterTheFirstPicture, Cores::One},
                                           StopCase{Moment::AfterTheFirstPicture, Cores::All},
                                           StopCase{Moment::InTheLongConversion, Cores::One},
                                           StopCase{Moment::InTheLongConversion, Cores::All}),
                         StopCaseName);
