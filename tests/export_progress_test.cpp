// The progress of a long export on the program's own main window, on a real X server: the
// program runs in this process as main runs it, a user thread double-clicks its project, looks
// at the window while the export works, lays another window over it and takes it away again,
// and answers the closing message. What the display says is read where it is kept
// (Program::progress), what it draws from the screen.
//
// The X server is the test's own, without the DOUBLE-BUFFER extension: with it, Xvfb puts back
// by itself what another window covered (FLTK's back buffer is then the server's), and a
// window that never draws what it is asked to draw again would pass unseen.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/bitmap_files.h"
#include "tests/support/program_texts.h"
#include "tests/support/scoped_env.h"
#include "tests/support/screen_cover.h"
#include "tests/support/temp_folder.h"
#include "tests/support/virtual_x_server.h"
#include "tests/support/x_input.h"
#include "ui/program.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr Color WINDOW_COLOR = RGB(128, 134, 200);
constexpr Color LIST_TEXT = RGB(255, 252, 252);
constexpr Color RED = RGB(255, 0, 0);
constexpr int PAGES = 40;
constexpr int BITMAPS = 300;  // a few seconds of conversions: long enough to watch

// The part that another window covers for a while: the instruction text and the window's
// background around it, which stay as they are during the export.
constexpr int COVER_X = 4, COVER_Y = 40, COVER_WIDTH = 240, COVER_HEIGHT = 160;

// The project list's entry area, where the progress shows, in client coordinates.
constexpr int AREA_X = 250, AREA_Y = 20, AREA_WIDTH = 177, AREA_HEIGHT = 261;

ScreenImage Crop(const ScreenImage& image, int x, int y, int width, int height) {
    ScreenImage part{width, height, {}};
    for (int row = y; row < y + height; ++row)
        for (int column = x; column < x + width; ++column) part.pixels.push_back(image.At(column, row));
    return part;
}

bool Holds(const ScreenImage& image, Color color) {
    return std::find(image.pixels.begin(), image.pixels.end(), color) != image.pixels.end();
}

// What the user thread saw.
struct Sighting {
    std::string failure;  // why it could not look, "" when it could
    ScreenImage first, second;  // the window, 0.5 s apart, while the export works
    bool exportWorkedAtSecond = false;  // no closing message yet when the second was taken
    bool uncoveredPartRedrawn = false;  // what another window covered was drawn again ...
    bool exportWorkedAtRedraw = false;  // ... while the export still worked
    ScreenImage areaUnderMessage;  // the list's place once the closing message is up
    WindowBox message, window;
};

// The program's projects are those of the test's own start folder: the list is made again from
// there, and the export reads from there.
void ListProjectsOf(Program& program, const TempFolder& start) {
    const std::string startFolder = start.Path().string() + "/";
    program.exportRun.getStartFolder = [startFolder] { return startFolder; };
    SendControlMessage(program.ui.mainWindow, PROJECT_LIST_ID, LB_RESETCONTENT, 0, 0);
    program.catalogue.startFolder = startFolder;
    program.catalogue.catalogueSearchPattern = startFolder + "ProjectFiles/*.*";
    program.catalogue.ListProjects();
    ShowProjects(program.ui.mainWindow, program.catalogue.projectNames);
}

// How many worker processes convert the bitmaps: none (this process converts them) or two,
// few enough that the conversions take long enough to watch.
class ExportProgressTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        MakeFolder(home.Path() / "Desktop");
        WriteFile(project / "index.html", "<img src=\"images/photo000.bmp\">\n");
        for (int i = 1; i < PAGES; ++i) WriteFile(project / ("page" + std::to_string(i) + ".html"), "a page\n");
        // One large picture of one colour under many names: the conversions take their time,
        // the bitmaps and their JPEG files little room on the disk.
        const fs::path first = project / "images" / "photo000.bmp";
        const Picture plain{2048, 1536, std::vector<Rgb>(2048 * 1536, Rgb{90, 140, 200})};
        WriteFile(first, WriteBitmap(plain, BitmapKind::Rgb24));
        for (int i = 1; i < BITMAPS; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "photo%03d.bmp", i);
            fs::create_hard_link(first, project / "images" / name);
        }
    }
    void ListOwnProjects(Program& program) { ListProjectsOf(program, start); }

    // The user's side: runs on a thread of its own while the program runs on the test's.
    Sighting WatchTheExport() {
        Sighting seen;
        const XWindowId window = WaitForWindow(CAPTION);
        if (window == 0) return {"no main window"};
        const WindowBox box = WindowGeometry(window);
        seen.window = box;
        if (!WaitUntil([&] { return Holds(CaptureScreen(box.x + AREA_X, box.y + AREA_Y, 120, 16), LIST_TEXT); }))
            return {"the project list was never drawn"};
        const ScreenImage listBefore = CaptureScreen(box.x + AREA_X, box.y + AREA_Y, AREA_WIDTH, 40);
        DoubleClickAt(box.x + AREA_X + 40, box.y + AREA_Y + 6);

        // The list's entry gives way to the progress: the list is emptied first, and the progress
        // comes once the run has its items (and its workers are forked), which under load can take
        // a while.
        if (!WaitUntil([&] {
                const ScreenImage area = CaptureScreen(box.x + AREA_X, box.y + AREA_Y, AREA_WIDTH, 40);
                return area.pixels != listBefore.pixels && Holds(area, LIST_TEXT);
            }))
            return {"the window never changed after the double-click"};
        seen.first = CaptureScreen(box.x, box.y, box.width, box.height);
        std::this_thread::sleep_for(500ms);
        seen.second = CaptureScreen(box.x, box.y, box.width, box.height);
        seen.exportWorkedAtSecond = FindWindow(FINISHED_CAPTION) == 0;

        // Another window over the instruction text, then taken away: the part must look as it
        // did before, not as the server or the other window left it.
        const ScreenImage beforeCover = Crop(seen.second, COVER_X, COVER_Y, COVER_WIDTH, COVER_HEIGHT);
        {
            const ScreenCover cover(box.x + COVER_X, box.y + COVER_Y, COVER_WIDTH, COVER_HEIGHT, RED);
            std::this_thread::sleep_for(200ms);
        }
        seen.uncoveredPartRedrawn = WaitUntil(
            [&] {
                return CaptureScreen(box.x + COVER_X, box.y + COVER_Y, COVER_WIDTH, COVER_HEIGHT).pixels ==
                       beforeCover.pixels;
            },
            1s);
        seen.exportWorkedAtRedraw = FindWindow(FINISHED_CAPTION) == 0;

        const XWindowId message = WaitForWindow(FINISHED_CAPTION, 120s);
        if (message == 0) return {"no closing message"};
        seen.message = WindowGeometry(message);
        seen.areaUnderMessage = CaptureScreen(box.x + AREA_X, box.y + AREA_Y, AREA_WIDTH, AREA_HEIGHT);
        if (!ConfirmBox(FINISHED_CAPTION)) seen.failure = "the closing message did not close";
        return seen;
    }

    TempFolder home;
    ScopedEnv homeVar{"HOME", home.Path().string()};
    ScopedEnv configVar{"XDG_CONFIG_HOME", std::nullopt};
    TempFolder start;
    const std::string projectName = "Big Site";
    const fs::path project = start.Path() / "ProjectFiles" / projectName;
};

}  // namespace

TEST(ProgressText, SaysTheWorkTheFileAtWorkAndTheWholeRunsCount) {
    struct Case {
        ExportWork work;
        int done, total;
        const char* item;
        const char* expected;
    };
    const Case cases[] = {
        {ExportWork::CopyingText, 0, 1920, "index.html", "Copying\nindex.html\n0 of 1920 done"},
        {ExportWork::CopyingText, 11, 1920, "page12.html", "Copying\npage12.html\n11 of 1920 done"},
        {ExportWork::ConvertingBitmap, 1636, 1920, "images/photo036.bmp",
         "Converting\nimages/photo036.bmp\n1636 of 1920 done"},
        {ExportWork::ConvertingBitmap, 0, 1, "R&D.BMP", "Converting\nR&D.BMP\n0 of 1 done"},
        {ExportWork::ConvertingBitmap, 3, 9, "", "Converting\n\n3 of 9 done"},
    };
    for (const Case& c : cases) {
        ProgressState state;
        state.work = c.work;
        state.itemsDone = c.done;
        state.itemsTotal = c.total;
        EXPECT_EQ(ProgressText(state, c.item), c.expected);
    }
}

// The test's own X server, for every case of this process: FLTK keeps the display that it
// opened first for the process's whole life.
void UseOwnXServer() {
    static const VirtualXServer server(96, {"-extension", "DOUBLE-BUFFER"});
    static const ScopedEnv display("DISPLAY", server.Display());
}

TEST_P(ExportProgressTest, TheWindowShowsHowFarTheRunHasComeWhileItWorks) {
    UseOwnXServer();  // before the program opens its window
    Program program;
    program.exportRun.run.conversionWorkers = GetParam();
    std::mutex shownMutex;
    std::vector<std::string> shown;  // what the display showed after each report
    const auto display = program.exportDialogue.reportProgress;
    program.exportDialogue.reportProgress = [&](const ProgressState& state) {
        display(state);
        const std::lock_guard<std::mutex> lock(shownMutex);
        shown.push_back(program.progress.shownText);
    };

    ASSERT_EQ(program.mainSequence.StartUp(), Outcome());
    ListOwnProjects(program);
    ASSERT_EQ(GetListString(program.ui.mainWindow, PROJECT_LIST_ID, 0), projectName);
    Sighting seen;
    std::thread user([&] {
        try {
            seen = WatchTheExport();
        } catch (const std::exception& error) {
            seen.failure = error.what();
        }
        // Whatever went wrong, the program must end: the test's thread waits in its main loop.
        // An export still at work ends in its closing message, which is waited for and closed.
        if (!seen.failure.empty()) {
            if (WaitForWindow(FINISHED_CAPTION, 120s) != 0) ConfirmBox(FINISHED_CAPTION);
            if (const XWindowId window = FindWindow(CAPTION)) SendCloseRequest(window);
        }
    });
    program.mainSequence.MainLoop();
    program.mainSequence.ShutDown();
    user.join();
    ASSERT_EQ(seen.failure, "");

    // The window is drawn and goes on being drawn.
    EXPECT_TRUE(Holds(seen.first, WINDOW_COLOR) && Holds(seen.second, WINDOW_COLOR)) << "no window background";
    const ScreenImage firstArea = Crop(seen.first, AREA_X, AREA_Y, AREA_WIDTH, AREA_HEIGHT);
    const ScreenImage secondArea = Crop(seen.second, AREA_X, AREA_Y, AREA_WIDTH, AREA_HEIGHT);
    EXPECT_TRUE(Holds(firstArea, LIST_TEXT) && Holds(secondArea, LIST_TEXT)) << "no progress text in the list's place";
    EXPECT_NE(firstArea.pixels, secondArea.pixels) << "the progress stood still for 0.5 s";
    EXPECT_TRUE(seen.exportWorkedAtSecond) << "the export was over too soon to watch";
    EXPECT_TRUE(seen.uncoveredPartRedrawn) << "what another window covered stayed as that window left it";
    EXPECT_TRUE(seen.exportWorkedAtRedraw) << "the redraw came only after the export";

    // Once the closing message is up, the progress is gone: the list's place is empty where
    // the message leaves it to be seen.
    bool textLeft = false;
    for (int y = 0; y < AREA_HEIGHT; ++y)
        for (int x = 0; x < AREA_WIDTH; ++x) {
            const int screenX = seen.window.x + AREA_X + x, screenY = seen.window.y + AREA_Y + y;
            const bool underMessage = screenX >= seen.message.x - 10 &&
                                      screenX < seen.message.x + seen.message.width + 10 &&
                                      screenY >= seen.message.y - 40 &&
                                      screenY < seen.message.y + seen.message.height + 10;
            textLeft |= !underMessage && seen.areaUnderMessage.At(x, y) == LIST_TEXT;
        }
    EXPECT_FALSE(textLeft) << "the progress still shows beside the closing message";

    // What the display showed named the project's own files (or none, between two), counted
    // over the whole run as it went.
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(project))
        if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), project).string());
    const std::regex form(R"((Copying|Converting)\n(.*)\n(\d+) of (\d+) done)");
    int conversionsShown = 0;
    for (const std::string& text : shown) {
        std::smatch parts;
        if (text.empty()) continue;
        ASSERT_TRUE(std::regex_match(text, parts, form)) << text;
        EXPECT_EQ(parts[4], std::to_string(PAGES + BITMAPS)) << text;
        if (parts[2].length() == 0) continue;
        EXPECT_EQ(files.count(parts[2]), 1u) << "names no file of the project: " << text;
        const int done = std::stoi(parts[3]);
        if (parts[1] == "Converting") {
            ++conversionsShown;
            // The bitmaps, all of one size, are handed out in name order, and the one shown is the first of those
            // at work: every one before it is done, and without workers none after it. The pages
            // are copied beside them, so any number of them may be done too. With workers, those
            // handed out after it may be done before it, as many as the other workers get
            // through while this one works on it: on a loaded machine one worker can convert two
            // or three while another converts one.
            int number = -1;
            ASSERT_EQ(std::sscanf(parts[2].str().c_str(), "images/photo%d.bmp", &number), 1) << text;
            EXPECT_LE(number, done) << text;
            if (GetParam() < 2) {
                EXPECT_GE(number, done - PAGES) << text;
            }
            EXPECT_LT(done, PAGES + BITMAPS) << "a bitmap shown at work when all were done: " << text;
        } else {
            EXPECT_LT(done, PAGES + BITMAPS) << "a page shown at work when all were done: " << text;
        }
    }
    EXPECT_GE(conversionsShown, 3) << "the conversions were hardly shown";
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), "") << "the display was still there at the end of the run";

    int jpegs = 0;
    for (const auto& entry : fs::directory_iterator(home.Path() / "Desktop" / projectName / "images"))
        jpegs += entry.path().extension() == ".jpeg";
    EXPECT_EQ(jpegs, BITMAPS);
}

INSTANTIATE_TEST_SUITE_P(Conversions, ExportProgressTest, ::testing::Values(0, 2),
                         [](const ::testing::TestParamInfo<int>& workers) {
                             return workers.param < 2 ? std::string("InThisProcess") : "InWorkerProcesses";
                         });

// A bitmap whose name is too long for the display, converted in this process for half a second
// or more: all the while the display names it, its folder given way and its name shortened in
// its middle so that its end still shows, and the bar moves only once it is done.
TEST(LongItemProgress, NamesTheLongItemShortenedWhileItConverts) {
    UseOwnXServer();
    TempFolder home, start;
    const ScopedEnv homeVar{"HOME", home.Path().string()};
    const ScopedEnv configVar{"XDG_CONFIG_HOME", std::nullopt};
    MakeFolder(home.Path() / "Desktop");
    const std::string name = "photo_from_the_summer_holidays_at_the_sea_in_2026_number_0001.bmp";
    const fs::path project = start.Path() / "ProjectFiles" / "Long";
    WriteFile(project / "index.html", "a page\n");
    const Picture plain{9600, 7200, std::vector<Rgb>(9600 * 7200, Rgb{90, 140, 200})};
    WriteFile(project / "images" / name, WriteBitmap(plain, BitmapKind::Rgb24));

    Program program;
    program.exportRun.run.conversionWorkers = 0;
    struct Seen {
        ProgressState state;
        std::string text;
        std::chrono::steady_clock::time_point at;
    };
    std::vector<Seen> seen;  // on this thread, the main thread: no lock
    const auto display = program.exportDialogue.reportProgress;
    program.exportDialogue.reportProgress = [&](const ProgressState& state) {
        display(state);
        seen.push_back({state, program.progress.shownText, std::chrono::steady_clock::now()});
    };
    ASSERT_EQ(program.mainSequence.StartUp(), Outcome());
    ListProjectsOf(program, start);
    program.ui.selectedProjectName = "Long";
    program.exportDialogue.showMessageDialog = [](WindowRecord*, const std::string&, const std::string&,
                                                  std::uint32_t) { return IDOK; };
    program.exportDialogue.ExportProject();
    program.mainSequence.ShutDown();

    int whileConverting = 0;
    bool pageDoneMeanwhile = false;
    std::optional<std::chrono::steady_clock::time_point> conversionBegan, lastShown;
    for (const Seen& report : seen) {
        if (report.state.work != ExportWork::ConvertingBitmap || report.state.item.empty()) continue;
        if (!conversionBegan) conversionBegan = report.at;
        // The display draws at most every DRAW_INTERVAL: the page may still show for a moment.
        if (!report.text.starts_with("Converting")) {
            EXPECT_LT(report.at - *conversionBegan, 100ms) << "the page still shows while the picture converts";
            continue;
        }
        ++whileConverting;
        lastShown = report.at;
        EXPECT_EQ(report.state.item, "images/" + name);
        const std::string shown = report.text.substr(report.text.find('\n') + 1);
        const std::string line = shown.substr(0, shown.find('\n'));
        // The folder has given way to "…" before the name: "…/photo_fr…_0001.bmp". Of the name,
        // from its separator on, what stands before the second "…" begins it, what stands after
        // it ends it, and the end holds at least as much of the name as the beginning.
        const std::string ellipsis = "\u2026";
        ASSERT_TRUE(line.starts_with(ellipsis + "/")) << line;
        const std::string ownName = "/" + name, rest = line.substr(ellipsis.size());
        const std::size_t cut = rest.find(ellipsis);
        ASSERT_NE(cut, std::string::npos) << line;
        const std::string head = rest.substr(0, cut), tail = rest.substr(cut + ellipsis.size());
        EXPECT_TRUE(ownName.starts_with(head) && head.size() >= 4) << line;
        EXPECT_TRUE(ownName.ends_with(tail) && tail.size() >= head.size() && tail.ends_with("0001.bmp")) << line;
        // The page is copied beside the conversion: done a moment after it began, the picture never.
        EXPECT_LE(report.state.itemsDone, 1) << "the picture counted done while it converts";
        pageDoneMeanwhile |= report.state.itemsDone == 1;
        EXPECT_LT(report.state.weightDone, report.state.weightTotal / 100) << "the bar ran ahead of the work";
    }
    // Shown at every pump step or so, however fast this machine converts the picture.
    ASSERT_TRUE(lastShown.has_value()) << "the long conversion was never shown";
    const auto showing = std::chrono::duration_cast<std::chrono::milliseconds>(*lastShown - *conversionBegan);
    EXPECT_GE(whileConverting, std::max<long long>(3, showing.count() / 100))
        << "the long conversion was hardly shown in its " << showing.count() << " ms";
    EXPECT_TRUE(pageDoneMeanwhile) << "the page was never counted done while the picture converted";
    // The main thread reports between two waits for the window's events: the longest time
    // between two reports is the longest that the window went without its events handled.
    std::chrono::steady_clock::duration longest{};
    for (std::size_t i = 1; i < seen.size(); ++i) longest = std::max(longest, seen[i].at - seen[i - 1].at);
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(longest).count();
    std::printf("the longest time between two pump steps during the export: %lld ms\n",
                static_cast<long long>(milliseconds));
    EXPECT_LT(milliseconds, 100);
    EXPECT_TRUE(fs::exists(home.Path() / "Desktop" / "Long" / "images" /
                           "photo_from_the_summer_holidays_at_the_sea_in_2026_number_0001.jpeg"));
}

namespace {

const std::string ELLIPSIS = "\u2026";

// True when the text is whole UTF-8: every character complete, none cut by the shortening.
bool IsWholeUtf8(const std::string& text) {
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        if (length == 0 || at + length > text.size()) return false;
        for (std::size_t next = at + 1; next < at + length; ++next)
            if ((static_cast<unsigned char>(text[next]) & 0xC0) != 0x80) return false;
        at += length;
    }
    return true;
}

// The line is the text shortened in its middle: a beginning of it, "…", and an end of it that
// holds at least as many bytes as the beginning, both of something.
void ExpectShortenedInTheMiddle(const std::string& text, const std::string& line) {
    const std::size_t cut = line.find(ELLIPSIS);
    ASSERT_NE(cut, std::string::npos) << line;
    const std::string head = line.substr(0, cut), tail = line.substr(cut + ELLIPSIS.size());
    EXPECT_TRUE(text.starts_with(head) && text.ends_with(tail)) << line;
    EXPECT_FALSE(head.empty()) << line;
    EXPECT_GE(tail.size(), head.size()) << line;
    EXPECT_LT(head.size() + tail.size(), text.size()) << line;
}

// How an item is to be shown.
enum class Shown { Whole, FoldersShortened, NameShortened, ShortenedInTheMiddle };

void ExpectShownAs(const std::string& item, Shown shown, const std::string& line) {
    const std::size_t separator = item.rfind('/');
    const std::string folders = item.substr(0, separator == std::string::npos ? 0 : separator);
    const std::string ownName = item.substr(folders.size());  // from its separator on
    switch (shown) {
        case Shown::Whole: EXPECT_EQ(line, item); break;
        case Shown::FoldersShortened: {
            // A beginning of the folders, "…", and the name whole.
            ASSERT_TRUE(line.ends_with(ELLIPSIS + ownName)) << line;
            const std::string kept = line.substr(0, line.size() - ELLIPSIS.size() - ownName.size());
            EXPECT_TRUE(!kept.empty() && folders.starts_with(kept) && kept.size() < folders.size()) << line;
            break;
        }
        case Shown::NameShortened:
            // The folders gone to "…", then the name shortened in its middle.
            ASSERT_TRUE(line.starts_with(ELLIPSIS)) << line;
            ExpectShortenedInTheMiddle(ownName, line.substr(ELLIPSIS.size()));
            break;
        case Shown::ShortenedInTheMiddle: ExpectShortenedInTheMiddle(item, line); break;
    }
}

}  // namespace

// What the display shows of an item too long for it: the file's own name stays whole while the
// folders before it give way ("imag…/photo09.bmp", "…/photo09.bmp"); only a name that does not
// fit by itself is shortened, in its middle. Whole characters always; and what it shows fits
// the display, as a text of room to spare draws it: it ends within the display's width.
TEST(ProgressItemFitting, KeepsTheFilesOwnNameWholeAndShortensItsFoldersFirst) {
    UseOwnXServer();
    struct Case {
        const char* what;
        std::string item;
        Shown shown;
    };
    const Case cases[] = {
        {"short folder, short name", "images/photo09.bmp", Shown::Whole},
        {"no folder, short name", "index.html", Shown::Whole},
        {"long folder, short name", "pictures_of_the_summer_holidays_at_the_sea/photo09.bmp", Shown::FoldersShortened},
        {"folders in folders, short name", "photos/2026/summer/holidays/at_the_sea/photo09.bmp",
         Shown::FoldersShortened},
        {"short folder, long name", "images/photo_from_the_summer_holidays_at_the_sea_number_0001.bmp",
         Shown::NameShortened},
        {"long folder, long name", "pictures_of_the_summer_holidays/photo_from_the_summer_holidays_at_the_sea_0002.bmp",
         Shown::NameShortened},
        {"no folder, long name", "photo_from_the_summer_holidays_at_the_sea_in_2026_number_0001.bmp",
         Shown::ShortenedInTheMiddle},
        {"folders of multibyte characters", "Süße_Früchte_und_Blüten_aus_Südfrankreich/Strand_ÄÖÜ.bmp",
         Shown::FoldersShortened},
        {"a name of multibyte characters", "写真/夏休みの海の写真_二〇二六年_番号〇〇〇一_とても長い名前.bmp",
         Shown::NameShortened},
    };

    Program program;
    ASSERT_EQ(program.mainSequence.StartUp(), Outcome());
    WindowRecord& window = program.ui.mainWindow;
    const WindowBox client = WindowGeometry(WaitForWindow(CAPTION));
    ASSERT_TRUE(
        WaitUntil([&] { return ScreenPixel(client.x + 4, client.y + 4) == WINDOW_COLOR; }, 10s, DispatchQueuedMessages))
        << "the window was never drawn";
    // The display's line drawn again by a static text as wide as the window, below the display.
    constexpr int LINE_ID = 99, LINE_Y = 200, LINE_HEIGHT = 20;
    AddControl(window, "STATIC", "", 0, LINE_Y, 434, LINE_HEIGHT, SS_NOPREFIX, LINE_ID);
    ScreenImage previous;  // the line as drawn last: empty at first
    ASSERT_TRUE(WaitUntil(
        [&] {
            previous = CaptureScreen(client.x, client.y + LINE_Y, 434, LINE_HEIGHT);
            return std::count(previous.pixels.begin(), previous.pixels.end(), previous.At(0, 0)) == 434 * LINE_HEIGHT &&
                   previous.At(0, 0) != WINDOW_COLOR;
        },
        10s, DispatchQueuedMessages))
        << "the line's text was never drawn";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ": " + c.item);
        ProgressState state;
        state.work = ExportWork::ConvertingBitmap;
        state.itemsTotal = 1;
        state.item = c.item;
        program.progress.Report(state);
        const std::string text = program.progress.shownText;
        ProgressState done;
        done.work = ExportWork::Done;
        program.progress.Report(done);  // gone again, so that the next item shows at once
        ASSERT_EQ(text.substr(0, text.find('\n') + 1), "Converting\n") << text;
        const std::string shown = text.substr(text.find('\n') + 1);
        const std::string line = shown.substr(0, shown.find('\n'));
        EXPECT_TRUE(IsWholeUtf8(line)) << line;

        ExpectShownAs(c.item, c.shown, line);

        // Drawn with room to spare, the line ends within the display's width.
        SetControlText(window, LINE_ID, line);
        ScreenImage drawn;
        ASSERT_TRUE(WaitUntil(
            [&] {
                drawn = CaptureScreen(client.x, client.y + LINE_Y, 434, LINE_HEIGHT);
                return drawn.pixels != previous.pixels;
            },
            10s, DispatchQueuedMessages))
            << "the line was never drawn";
        previous = drawn;
        int inkEnd = 0;
        for (int y = 0; y < drawn.height; ++y)
            for (int x = 0; x < drawn.width; ++x)
                if (drawn.At(x, y) != drawn.At(drawn.width - 1, 0)) inkEnd = std::max(inkEnd, x + 1);
        EXPECT_GT(inkEnd, 0) << "nothing drawn";
        EXPECT_LE(inkEnd, AREA_WIDTH) << "wider than the display: " << line;
    }
    program.mainSequence.ShutDown();
}

// An item whose name holds a line break or a byte that is no UTF-8 shows on its one line, written
// out as the closing box writes it.
TEST(ProgressItemFitting, NamesTheItemAsTheClosingBoxDoes) {
    UseOwnXServer();
    const struct {
        std::string item, line;
    } cases[] = {
        {"images/two\nlines.bmp", "images/two\\nlines.bmp"},
        {"images/bad\xff.bmp", "images/bad\\xff.bmp"},
        {"images/back\\slash.bmp", "images/back\\\\slash.bmp"},
    };
    Program program;
    ASSERT_EQ(program.mainSequence.StartUp(), Outcome());
    for (const auto& c : cases) {
        ProgressState state;
        state.work = ExportWork::CopyingText;
        state.itemsTotal = 2;
        state.item = c.item;
        program.progress.Report(state);
        EXPECT_EQ(program.progress.shownText, "Copying\n" + c.line + "\n0 of 2 done");
        ProgressState done;
        done.work = ExportWork::Done;
        program.progress.Report(done);
    }
    program.mainSequence.ShutDown();
}
