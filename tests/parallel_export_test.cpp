// The export run with its bitmaps converted by worker processes: the same export folder and the
// same report as one process converting them in table order, whatever the workers meet.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "export/project_export.h"
#include "tests/support/bitmap_files.h"
#include "tests/support/folder_tree.h"
#include "tests/support/image_library_environment.h"
#include "tests/support/jpeg_reader.h"
#include "tests/support/scoped_env.h"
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

// What one export run gave: its folder, its message and what it wrote on standard error.
struct ExportOutcome {
    Tree files;
    std::vector<std::string> messages;
    std::string errorOutput;
};

class ParallelExportTest : public ::testing::Test {
protected:
    // Exports the project with the given worker setting, as a program started afresh would,
    // and moves the export folder out of the way for the next run.
    ExportOutcome Export(int workers, const std::function<void(std::int32_t, int)>& handedOut = {}) {
        Program program;
        ExportOutcome outcome;
        program.catalogue.SetPathPieces();
        program.exportRun.getStartFolder = [this] { return start.Path().string() + "/"; };
        program.exportRun.writeErrorOutput = [&](const std::string& text) { outcome.errorOutput += text; };
        program.exportRun.showMessageDialog = [&](WindowRecord*, const std::string& text, const std::string& caption,
                                                  std::uint32_t) {
            outcome.messages.push_back(caption + "|" + text);
            return IDOK;
        };
        program.exportRun.conversionWorkers = workers;
        program.exportRun.bitmapHandedOut = handedOut;
        EXPECT_EQ(OpenWindow(program.ui.mainWindow, 0, 0, 450, 324, WS_THICKFRAME, nullptr, "export", [] { return 0; }), Outcome());
        program.ui.selectedProjectName = projectName;
        program.ui.runFlag = 1;

        program.exportRun.ExportProject();

        EXPECT_EQ(program.ui.runFlag, 0);
        EXPECT_EQ(ChildProcesses(), std::vector<pid_t>{}) << "a worker process was left behind";
        DeleteImage(program.exportRun.images.currentBitmap, 0);
        DisposeWindow(program.ui.mainWindow);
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

// Good bitmaps of every kind and size, with refused ones and two that share a JPEG name among
// them: each worker meets a different share, and the report must still come in table order.
TEST_F(ParallelExportTest, GivesTheFilesAndTheReportOfOneProcess) {
    int number = 0;
    for (BitmapKind kind : AllBitmapKinds()) {
        const Picture picture = IsPaletteKind(kind) ? MakePalettePicture(90 + number, 40, MakePalette(2))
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

// A worker that dies (here killed as it is handed its bitmap, as a crash inside DevIL would end
// it) costs only that bitmap; a new worker takes the rest of its share.
TEST_F(ParallelExportTest, AWorkerThatDiesCostsOnlyItsBitmap) {
    std::vector<Picture> pictures;
    for (int i = 0; i < 12; ++i) {
        pictures.push_back(MakeTestPicture(400, 300, static_cast<unsigned>(i)));
        WriteFile(project / "images" / ("b" + std::to_string(10 + i) + ".bmp"), WriteBitmap(pictures.back(), BitmapKind::Rgb24));
    }
    const std::set<std::int32_t> killedAt = {3, 4, 9};  // bitmap table entries: b12, b13 and b18

    const ExportOutcome outcome = Export(2, [&](std::int32_t bitmapIndex, int worker) {
        if (killedAt.count(bitmapIndex)) kill(worker, SIGKILL);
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
        EXPECT_EQ(message.find("the image library crashed on this bitmap", at), at + std::string(name).size() + 2) << message;
    }
    EXPECT_LT(message.find("b12.bmp"), message.find("b13.bmp"));
    EXPECT_LT(message.find("b13.bmp"), message.find("b18.bmp"));
}

}  // namespace

namespace {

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
