// The export run with its bitmaps converted by worker processes: the same export folder and the
// same report as one process converting them in table order, whatever the workers meet.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "export/project_export.h"
#include "tests/support/bitmap_files.h"
#include "tests/support/folder_tree.h"
#include "tests/support/image_library_environment.h"
#include "tests/support/jpeg_reader.h"
#include "tests/support/pixmap_requests.h"
#include "tests/support/scoped_env.h"
#include "services/tuning.h"
#include "tests/support/temp_folder.h"
#include "ui/program.h"

namespace fs = std::filesystem;

namespace {

const auto* const imageLibrary = ::testing::AddGlobalTestEnvironment(new ImageLibraryEnvironment);

using Tree = std::map<std::string, std::string>;  // relative path (folders end in "/"), bytes

// The processes that this test program has started and not yet waited for.
std::vector<pid_t> ChildProcesses() {
    std::vector<pid_t> children;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream list(task.path() / "children");
        for (pid_t child = 0; list >> child;) children.push_back(child);
    }
    return children;
}

// The descriptors that this test program holds open, each with what it stands for ("socket:[4711]").
std::map<int, std::string> OpenDescriptors() {
    std::map<int, std::string> open;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const fs::path target = fs::read_symlink(entry.path(), error);
        open[std::stoi(entry.path().filename().string())] = error ? "?" : target.string();
    }
    return open;
}

// What one export run gave: its folder, its message and what it wrote on standard error.
struct ExportOutcome {
    Tree files;
    std::vector<std::string> messages;
    std::string errorOutput;
    ProgressState progress;  // at the end of the run
};

class ParallelExportTest : public ::testing::Test {
protected:
    // Exports the project with the given worker setting, as a program started afresh would,
    // and moves the export folder out of the way for the next run.
    ExportOutcome Export(int workers, const std::function<void(std::int32_t, int)>& handedOut = {},
                         const std::function<void(Program&)>& set = {}) {
        auto programOwned = std::make_unique<Program>();
        Program& program = *programOwned;
        ExportOutcome outcome;
        program.catalogue.SetPathPieces();
        program.exportRun.getStartFolder = [this] { return start.Path().string() + "/"; };
        program.exportDialogue.writeErrorOutput = [&](const std::string& text) { outcome.errorOutput += text; };
        program.exportDialogue.showMessageDialog = [&](WindowRecord*, const std::string& text,
                                                       const std::string& caption, std::uint32_t) {
            outcome.messages.push_back(caption + "|" + text);
            return IDOK;
        };
        program.exportRun.run.conversionWorkers = workers;
        program.exportRun.run.bitmapHandedOut = handedOut;
        if (set) set(program);
        EXPECT_EQ(OpenWindow(program.ui.mainWindow, 0, 0, 450, 324, WS_THICKFRAME, nullptr, "export", [] { return 0; }),
                  Outcome());
        program.ui.selectedProjectName = projectName;
        program.ui.runFlag = 1;
        const std::map<int, std::string> openBefore = OpenDescriptors();

        program.exportDialogue.ExportProject();

        outcome.progress = program.exportRun.progress.Read();
        EXPECT_EQ(program.ui.runFlag, 0);
        EXPECT_EQ(ChildProcesses(), std::vector<pid_t>{}) << "a worker process was left behind";
        DeleteImage(program.exportRun.images.currentBitmap);
        DisposeWindow(program.ui.mainWindow);
        // The run's own X connection, the workers' sockets, the pages and bitmaps: all closed by
        // the time the program is gone.
        programOwned.reset();
        EXPECT_EQ(OpenDescriptors(), openBefore) << "a descriptor of the run was left open";
        outcome.files = TreeWithContentsOf(exportFolder);
        fs::remove_all(exportFolder);
        return outcome;
    }

    TempFolder start;
    TempFolder home;
    ScopedEnv homeVar{"HOME", home.Path().string()};
    ScopedEnv configVar{"XDG_CONFIG_HOME", std::nullopt};
    const std::string projectName = "site";
    const fs::path project = start.Path() / "ProjectFiles" / projectName;
    const fs::path exportFolder = home.Path() / "Desktop" / projectName;

    void SetUp() override {
        MakeFolder(home.Path() / "Desktop");
        WriteFile(project / "index.html", "<img src=\"images/p0.bmp\">\n");
    }
};

// How many workers the bitmaps get: no more than the processors, the bitmaps and the pixels pay
// for, and of those no more than it takes to convert the bitmaps in as many turns.
TEST(ConversionWorkers, AsManyAsTheWorkPaysForAndNoMoreThanItsTurnsNeed) {
    constexpr std::uint64_t PHOTO = 6000 * 4000;
    constexpr std::uint64_t SMALL = 200 * 150;
    const struct {
        int processors;
        std::size_t bitmaps;
        std::uint64_t pixels;
        int workers;
    } cases[] = {
        {15, 20, 20 * PHOTO, 10},  // two turns either way
        {15, 16, 16 * PHOTO, 8},    {15, 15, 15 * PHOTO, 15},
        {15, 45, 45 * PHOTO, 15},   {15, 46, 46 * PHOTO, 12},  // four turns of at most 12
        {2, 3, 3 * PHOTO, 2},       {15, 1000, 1000 * SMALL, 14},  // as many as the pixels pay for
        {15, 5, 5 * 1024 * 768, 1},  // too few pixels for two
        {15, 1, PHOTO, 1},          {0, 20, 20 * PHOTO, 0},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(std::to_string(test.bitmaps) + " bitmaps on " + std::to_string(test.processors) + " processors");
        EXPECT_EQ(ExportRun::WorkersForBitmaps(test.processors, test.bitmaps, test.pixels), test.workers);
    }
}

// Good bitmaps of every kind and size, with refused ones and two that share a JPEG name among
// them: each worker meets a different share, and the report must still come in table order.
TEST_F(ParallelExportTest, GivesTheFilesAndTheReportOfOneProcess) {
    int number = 0;
    for (BitmapKind kind : AllBitmapKinds()) {
        const Picture picture = IsPaletteKind(kind)
                                    ? MakePalettePicture(90 + number, 40, MakePalette(2))
                                    : MakeTestPicture(300 + 17 * number, 200, static_cast<unsigned>(number));
        WriteFile(project / "images" / ("p" + std::to_string(number++) + "-" + BitmapKindName(kind) + ".bmp"),
                  WriteBitmap(picture, kind));
    }
    const std::string good = WriteBitmap(MakeTestPicture(64, 32, 7), BitmapKind::Rgb24);
    WriteFile(project / "images/cut-short.bmp", good.substr(0, good.size() / 2));
    WriteFile(project / "images/gif.bmp", "GIF89a" + std::string(100, '\0'));
    WriteFile(project / "images/empty.bmp", "");
    WriteFile(project / "images/twice.bmp", good);
    WriteFile(project / "images/twice.BMP", WriteBitmap(MakeTestPicture(64, 32, 8), BitmapKind::Rgb24));
    WriteFile(project / "images/large.bmp", WriteBitmap(MakeTestPicture(1500, 1000, 9), BitmapKind::Rgb24));

    const ExportOutcome oneProcess = Export(0);
    const ExportOutcome workers = Export(4);

    ASSERT_GT(oneProcess.files.size(), 15u);
    EXPECT_TRUE(oneProcess.files == workers.files);
    for (const auto& [name, bytes] : oneProcess.files)
        EXPECT_TRUE(workers.files.count(name) && workers.files.at(name) == bytes) << name << " differs";
    ASSERT_EQ(oneProcess.messages.size(), 1u);
    EXPECT_NE(oneProcess.messages[0].find("images/cut-short.bmp"), std::string::npos) << oneProcess.messages[0];
    EXPECT_NE(oneProcess.messages[0].find("is taken by twice.BMP"), std::string::npos) << oneProcess.messages[0];
    EXPECT_EQ(workers.messages, oneProcess.messages);
    EXPECT_EQ(workers.errorOutput, oneProcess.errorOutput);
}

// Neither the workers nor the main process ask the X server for a pixmap of a bitmap: every
// bitmap handle of an export is deleted unused. (The window's own drawing may ask for pixmaps of
// its own size.)
TEST_F(ParallelExportTest, NoProcessAsksForAPixmapOfABitmap) {
    std::set<std::pair<unsigned, unsigned>> sizes;
    int number = 0;
    for (BitmapKind kind : AllBitmapKinds()) {
        const unsigned width = 211 + 2 * static_cast<unsigned>(number), height = 97 + static_cast<unsigned>(number);
        const Picture picture = IsPaletteKind(kind)
                                    ? MakePalettePicture(static_cast<int>(width), static_cast<int>(height),
                                                         MakePalette(2))
                                    : MakeTestPicture(static_cast<int>(width), static_cast<int>(height), 1);
        WriteFile(project / "images" / ("p" + std::to_string(number++) + ".bmp"), WriteBitmap(picture, kind));
        sizes.insert({width, height});
    }
    for (const int workers : {0, 4}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        PixmapRequests requests;
        ASSERT_TRUE(requests.Recording()) << "the X server records no requests";

        const ExportOutcome outcome = Export(workers);

        EXPECT_EQ(outcome.messages, std::vector<std::string>{"---Folder on Deskstop!--|Finished!"});
        for (const PixmapRequest& request : requests.Stop())
            EXPECT_EQ(sizes.count({request.width, request.height}), 0u)
                << "a pixmap of " << request.width << " x " << request.height;
    }
}

// A project of hundreds of files is weighed for the progress by threads that share its files:
// the plan is every page's size and every bitmap's pixels, each counted once, as the run then
// counts them done.
TEST_F(ParallelExportTest, AProjectOfManyFilesIsPlannedWhole) {
    std::uint64_t weight = fs::file_size(project / "index.html");
    for (int i = 0; i < 300; ++i) {
        const std::string page(static_cast<std::size_t>(100 + i), 'x');
        WriteFile(project / ("page" + std::to_string(i) + ".txt"), page);
        weight += page.size();
    }
    for (int i = 0; i < 100; ++i) {
        const int width = 1 + i % 7, height = 1 + i % 5;
        WriteFile(project / "images" / ("p" + std::to_string(i) + ".bmp"),
                  WriteBitmap(MakeTestPicture(width, height, i), BitmapKind::Rgb24, false));
        weight += static_cast<std::uint64_t>(width * height) * RunProgress::PIXEL_WEIGHT;
    }

    const ExportOutcome outcome = Export(2);

    EXPECT_EQ(outcome.progress.itemsTotal, 401);
    EXPECT_EQ(outcome.progress.itemsExported, 401);
    EXPECT_EQ(outcome.progress.weightTotal, weight);
    EXPECT_EQ(outcome.progress.weightDone, weight);
}

// A worker that dies (here ending itself as it takes its bitmap, as a crash inside DevIL would end
// it) costs only that bitmap; a new worker takes the rest of its share. The bitmaps are larger
// than those handed ahead, so that each worker holds one bitmap at a time.
TEST_F(ParallelExportTest, AWorkerThatDiesCostsOnlyItsBitmap) {
    static_assert(600 * 450 > SHORT_BITMAP_PIXELS);
    std::vector<Picture> pictures;
    for (int i = 0; i < 12; ++i) {
        pictures.push_back(MakeTestPicture(600, 450, static_cast<unsigned>(i)));
        WriteFile(project / "images" / ("b" + std::to_string(10 + i) + ".bmp"),
                  WriteBitmap(pictures.back(), BitmapKind::Rgb24));
    }
    const std::set<std::int32_t> killedAt = {3, 4, 9};  // bitmap table entries: b12, b13 and b18

    const ExportOutcome outcome = Export(2, {}, [](Program& program) {
        program.exportRun.run.workerTakesBitmap = [](const std::string& source) {
            for (const char* name : {"/b12.bmp", "/b13.bmp", "/b18.bmp"})
                if (source.ends_with(name)) raise(SIGKILL);
        };
    });

    for (int i = 0; i < 12; ++i) {
        const std::string jpeg = "images/b" + std::to_string(10 + i) + ".jpeg";
        SCOPED_TRACE(jpeg);
        if (killedAt.count(i + 1)) {
            EXPECT_EQ(outcome.files.count(jpeg), 0u);
        } else {
            ASSERT_EQ(outcome.files.count(jpeg), 1u);
            WriteFile(home.Path() / "check.jpeg", outcome.files.at(jpeg));
            EXPECT_GT(JpegPsnr(home.Path() / "check.jpeg", pictures[i]), 35.0);
        }
    }
    ASSERT_EQ(outcome.messages.size(), 1u);
    const std::string& message = outcome.messages[0];
    EXPECT_EQ(message.rfind("Pictrim: the export is incomplete|The export is incomplete: 3 items", 0), 0u) << message;
    for (const char* name : {"images/b12.bmp", "images/b13.bmp", "images/b18.bmp"}) {
        const std::size_t at = message.find(name);
        ASSERT_NE(at, std::string::npos) << message;
        EXPECT_EQ(message.find("the image library crashed on this bitmap", at), at + std::string(name).size() + 2)
            << message;
    }
    EXPECT_LT(message.find("b12.bmp"), message.find("b13.bmp"));
    EXPECT_LT(message.find("b13.bmp"), message.find("b18.bmp"));
}

// Workers take the largest bitmap first. When they die and none can be started in their place,
// this process converts the bitmaps from the first that no worker answered; one that a worker
// took out of turn and answered stands as its worker left it, converted once and counted once.
TEST_F(ParallelExportTest, BitmapsThatWorkersAnsweredOutOfTurnAreNotConvertedAgain) {
    std::vector<Picture> pictures;
    for (int i = 0; i < 6; ++i) {
        pictures.push_back(MakeTestPicture(i == 5 ? 900 : 300, i == 5 ? 600 : 200, static_cast<unsigned>(i)));
        WriteFile(project / "images" / ("b" + std::to_string(i) + ".bmp"),
                  WriteBitmap(pictures.back(), BitmapKind::Rgb24));
    }
    const std::optional<std::string> display = std::getenv("DISPLAY")
                                                   ? std::optional<std::string>(std::getenv("DISPLAY"))
                                                   : std::nullopt;
    std::vector<std::int32_t> handedOut;

    // The first worker takes b5; the second dies with b0, and no worker can start after it; the
    // first, once b5 is done, dies with the next one it is given: b1 when the second's death was
    // seen by then, else the first bitmap that the second was not handed ahead.
    ExportOutcome outcome = Export(
        2,
        [&](std::int32_t bitmapIndex, int) {
            handedOut.push_back(bitmapIndex);
            if (handedOut.size() == 2) unsetenv("DISPLAY");
        },
        [](Program& program) {
            program.exportRun.run.workerTakesBitmap = [](const std::string& source) {
                if (!source.ends_with("/b5.bmp")) raise(SIGKILL);
            };
        });
    if (display) setenv("DISPLAY", display->c_str(), 1);

    ASSERT_GE(handedOut.size(), 3u);
    EXPECT_EQ(handedOut[0], 6) << "the largest bitmap, b5, goes first";
    ASSERT_EQ(outcome.messages.size(), 1u);
    const std::string& message = outcome.messages[0];
    EXPECT_EQ(message.rfind("Pictrim: the export is incomplete|The export is incomplete: 2 items", 0), 0u) << message;
    // Every bitmap but the two that the workers died with is converted, b5 among them.
    const std::int32_t firstBitmap = handedOut[1];  // b0's index in the bitmap table
    const std::set<int> diedWith = {0, handedOut[2] - firstBitmap};
    EXPECT_NE(handedOut[2] - firstBitmap, 5);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(outcome.files.count("images/b" + std::to_string(i) + ".jpeg"), diedWith.contains(i) ? 0u : 1u) << i;
    EXPECT_EQ(outcome.progress.itemsDone, outcome.progress.itemsTotal);
    EXPECT_EQ(outcome.progress.weightDone, outcome.progress.weightTotal);
    EXPECT_EQ(outcome.progress.itemsExported, outcome.progress.itemsTotal - 2);
}

}  // namespace

namespace {

// The page copies start once the conversion workers have been forked: a fork costs the more,
// the more threads the process runs. The first page finds every worker there already.
TEST_F(ParallelExportTest, PagesStartOnceTheWorkersAreForked) {
    static_assert(600 * 450 > SHORT_BITMAP_PIXELS, "one bitmap a worker at a time: all three are wanted");
    for (int i = 0; i < 6; ++i)
        WriteFile(project / "images" / ("b" + std::to_string(i) + ".bmp"),
                  WriteBitmap(MakeTestPicture(600, 450, static_cast<unsigned>(i)), BitmapKind::Rgb24));
    for (int i = 0; i < 4; ++i)
        WriteFile(project / ("page" + std::to_string(i) + ".html"), "<img src=\"images/b0.bmp\">\n");
    std::atomic<int> workersAtFirstPage = -1;

    const ExportOutcome outcome = Export(3, {}, [&](Program& program) {
        program.exportRun.run.pageCopyStarting = [&](std::int32_t) {
            int unseen = -1;
            workersAtFirstPage.compare_exchange_strong(unseen, static_cast<int>(ChildProcesses().size()));
        };
    });

    ASSERT_EQ(outcome.messages.size(), 1u);
    EXPECT_EQ(outcome.messages[0], "---Folder on Deskstop!--|Finished!");
    EXPECT_EQ(workersAtFirstPage, 3);
}

// Workers that cannot open a display of their own (here none is named to them) leave the
// bitmaps to the main process, which converts them all.
TEST_F(ParallelExportTest, WhenNoWorkerCanStartTheMainProcessConvertsTheBitmaps) {
    for (int i = 0; i < 4; ++i)
        WriteFile(project / "images" / ("b" + std::to_string(i) + ".bmp"),
                  WriteBitmap(MakeTestPicture(40, 30, static_cast<unsigned>(i)), BitmapKind::Rgb24));
    // The first export opens the main window's connection while the display is still named.
    const ExportOutcome oneProcess = Export(0);
    int handedOut = 0;

    const ExportOutcome outcome = [&] {
        ScopedEnv noDisplay("DISPLAY", std::nullopt);
        return Export(4, [&](std::int32_t, int) { ++handedOut; });
    }();

    EXPECT_EQ(handedOut, 0);
    EXPECT_TRUE(outcome.files == oneProcess.files);
    EXPECT_EQ(outcome.messages, oneProcess.messages);
}

}  // namespace

namespace {

using namespace std::chrono_literals;

// Waits until the condition holds, without timing anything: the limit only ends a run that
// would otherwise hang. True when it holds.
bool HoldUntil(const std::function<bool()>& condition) {
    const auto limit = std::chrono::steady_clock::now() + 30s;
    while (!condition() && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(1ms);
    return condition();
}

// Pages that fail in different ways among good ones, small and larger than a copy holds at once,
// with bitmaps beside them of which one fails: pages done out of order are still named in the
// table's order, before the bitmaps, as when one thread copies them one after another.
class ParallelPagesTest : public ParallelExportTest {
protected:
    static constexpr int PAGES = 12;

    void SetUp() override {
        ParallelExportTest::SetUp();
        for (int i = 0; i < PAGES; ++i) {
            const std::size_t size = i % 4 == 1 ? TEXT_COPY_HOLD + 3 * 1024 * 1024
                                                : 2000 + 100 * static_cast<std::size_t>(i);
            std::string text = "<img src=\"images/b" + std::to_string(i) + ".bmp\">\r\n";
            while (text.size() < size) text += "line " + std::to_string(text.size()) + " of x.bmp\n";
            WriteFile(project / ("page" + std::to_string(i) + (i % 2 ? ".txt" : ".html")), text);
        }
        fs::create_symlink(project / "nowhere.txt", project / "gone.txt");
        fs::create_symlink(project / "nowhere.html", project / "lost.html");
        WriteFile(project / "blocked.html", "its copy's name is a folder that holds a file\n");
        for (int i = 0; i < 4; ++i)
            WriteFile(project / "images" / ("b" + std::to_string(i) + ".bmp"),
                      WriteBitmap(MakeTestPicture(200, 150, static_cast<unsigned>(i)), BitmapKind::Rgb24));
        WriteFile(project / "images/cut.bmp", "BM");
    }

    // The copy of blocked.html cannot take its name: a folder with a file in it stands there.
    void BlockOneCopy() { WriteFile(exportFolder / "blocked.html" / "inside", "x"); }
};

TEST_F(ParallelPagesTest, NamesTheFailedPagesInTheTableOrderWhenTheyEndOutOfOrder) {
    BlockOneCopy();
    const ExportOutcome oneThread = Export(0, {}, [](Program& program) { program.exportRun.run.pageThreads = 0; });
    BlockOneCopy();
    // The first page of the table is held until the last has started: the pages between them
    // are done before it.
    std::atomic<bool> lastStarted{false};
    bool heldFirst = false;
    const ExportOutcome threads = Export(2, {}, [&](Program& program) {
        program.exportRun.run.pageThreads = 4;
        program.exportRun.run.pageCopyStarting = [&](std::int32_t page) {
            if (page == program.exportRun.plan.textFileTable.Count() - 1) lastStarted = true;
            if (page == 0) heldFirst = HoldUntil([&] { return lastStarted.load(); });
        };
    });

    EXPECT_TRUE(heldFirst) << "the pages did not run side by side";
    ASSERT_EQ(oneThread.messages.size(), 1u);
    const std::string& message = oneThread.messages[0];
    EXPECT_EQ(message.rfind("Pictrim: the export is incomplete|The export is incomplete: 4 items", 0), 0u) << message;
    for (const char* name : {"gone.txt: cannot read: ", "lost.html: cannot read: ", "blocked.html: cannot write: "})
        EXPECT_NE(message.find(name), std::string::npos) << message;
    EXPECT_LT(message.find("blocked.html"), message.find("images/cut.bmp")) << message;
    EXPECT_LT(message.find("gone.txt"), message.find("images/cut.bmp")) << message;
    EXPECT_EQ(threads.messages, oneThread.messages);
    EXPECT_EQ(threads.errorOutput, oneThread.errorOutput);
    EXPECT_GT(oneThread.files.size(), static_cast<std::size_t>(PAGES + 4));
    EXPECT_TRUE(threads.files == oneThread.files) << "the copies differ";
}

// A stop while pages are copied side by side (here as soon as four are at work, which are held
// until then) leaves only whole copies and no hidden file. A stop lasts for the process, so the
// run goes in a process of its own.
TEST_F(ParallelPagesTest, AStopAmongPagesAtWorkLeavesWholeFilesOnly) {
    const ExportOutcome whole = Export(0, {}, [](Program& program) { program.exportRun.run.pageThreads = 0; });
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child runs this test afresh, fixture and all, and ends with _Exit while a copy may
    // still be at work on its thread: it cannot remove its folders itself. It makes them in a
    // temporary folder of ours, which goes with all that it holds once the child is gone.
    const TempFolder childTemp;
    const ScopedEnv childTempVar{"TMPDIR", childTemp.Path().string()};
    EXPECT_EXIT(
        {
            std::atomic<int> started{0};
            std::mutex lock;
            std::vector<std::string> held;
            const ExportOutcome stopped = Export(2, {}, [&](Program& program) {
                program.exportRun.run.pageThreads = 4;
                program.exportRun.run.pageCopyStarting = [&](std::int32_t page) {
                    {
                        const std::lock_guard<std::mutex> hold(lock);
                        held.push_back(program.exportRun.plan.textFileTable[page]);
                    }
                    ++started;
                    HoldUntil([&] { return program.exportRun.StopRequested(); });
                };
                // On the main thread, as the window's CANCEL does it.
                program.exportDialogue.reportProgress = [&](const ProgressState&) {
                    if (started >= 4 && !program.exportRun.Stopped()) program.exportDialogue.StopExport();
                };
            });
            std::string faults;
            if (!stopped.messages.empty()) faults += "a closing box was shown\n";
            if (stopped.errorOutput.find("the export was stopped: ") == std::string::npos)
                faults += "no stop was told\n";
            for (const auto& [name, bytes] : stopped.files) {
                if (fs::path(name).filename().string().starts_with(".pictrim-"))
                    faults += name + " is left\n";
                else if (!name.ends_with("/") && (!whole.files.count(name) || whole.files.at(name) != bytes))
                    faults += name + " is not a whole copy\n";
            }
            if (held.size() < 4) faults += "fewer than four pages were at work side by side\n";
            for (const std::string& name : held)
                if (stopped.files.count(name)) faults += name + " was held until the stop and put in place\n";
            std::fputs(faults.c_str(), stderr);
            std::fflush(stderr);
            // At once: a copy that was at work may still be ending on its thread.
            std::_Exit(faults.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
