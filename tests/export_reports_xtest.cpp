// The real program's reports when its worker processes are caught right after they have put a
// JPEG in place, before they could say so (a library loaded into the program ends or holds them
// there): a file that is in the export is never named as missing, and a stop counts as not
// exported just what is not in the export folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/bitmap_files.h"
#include "tests/support/jpeg_reader.h"
#include "tests/support/program_process.h"
#include "tests/support/program_texts.h"
#include "tests/support/temp_folder.h"
#include "tests/support/x_input.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr int LIST_X = 248, LIST_Y = 18;
constexpr int BUTTON_X = 117, BUTTON_Y = 258;
constexpr int BITMAPS = 10, PAGES = 3;
const std::string PROJECT = "Shop";

// Bitmaps enough for several workers (7.9 M pixels), and a few pages.
std::vector<Picture> MakeProject(const fs::path& project) {
    std::vector<Picture> pictures;
    for (int i = 0; i < PAGES; ++i)
        WriteFile(project / ("page" + std::to_string(i) + ".html"), "<img src=\"images/b0.bmp\">\n");
    for (int i = 0; i < BITMAPS; ++i) {
        pictures.push_back(MakeTestPicture(1024, 768, static_cast<unsigned>(i)));
        WriteFile(project / "images" / ("b" + std::to_string(i) + ".bmp"),
                  WriteBitmap(pictures.back(), BitmapKind::Rgb24));
    }
    return pictures;
}

std::map<std::string, std::string> FaultAfterPlacing(const char* what) {
    return {{"LD_PRELOAD", PLACING_FAULT_LIBRARY}, {"PICTRIM_TEST_AFTER_PLACING", what}};
}

// The program started with its window shown, and the project double-clicked.
WindowBox StartAndExport(ProgramProcess& program, const std::map<std::string, std::string>& environment) {
    program.Start(environment);
    const XWindowId window = WaitForWindow(CAPTION, 20s);
    if (window == 0) {
        ADD_FAILURE() << "no main window: " << program.ErrorOutput();
        return {};
    }
    const WindowBox box = WindowGeometry(window);
    DoubleClickAt(box.x + LIST_X + 40, box.y + LIST_Y + 8);
    return box;
}

int FilesIn(const fs::path& folder, const std::string& ending) {
    int count = 0;
    if (!fs::is_directory(folder)) return 0;
    for (const auto& entry : fs::directory_iterator(folder)) count += entry.path().string().ends_with(ending);
    return count;
}

// Every worker ends the moment after each JPEG is in place: each bitmap is exported all the same,
// and the box says so. Over an earlier export the JPEG takes the place of the earlier file.
TEST(ExportReports, AWorkerEndedRightAfterPlacingItsJpegLeavesTheBitmapExported) {
    for (const bool overEarlier : {false, true}) {
        SCOPED_TRACE(overEarlier ? "over an earlier export" : "into a new export folder");
        ProgramProcess program;
        const fs::path exportFolder = program.Desktop() / PROJECT;
        const std::vector<Picture> pictures = MakeProject(program.ProjectsFolder() / PROJECT);
        for (int i = 0; overEarlier && i < BITMAPS; ++i)
            WriteFile(exportFolder / "images" / ("b" + std::to_string(i) + ".jpeg"), "earlier");

        StartAndExport(program, FaultAfterPlacing("kill"));
        const XWindowId closing = WaitForWindow(FINISHED_CAPTION, 60s);
        EXPECT_NE(closing, 0u) << "stderr: " << program.ErrorOutput();
        if (closing != 0) {
            EXPECT_TRUE(ConfirmBox(FINISHED_CAPTION));
        }
        EXPECT_EQ(program.WaitForExit(10s), 0);
        EXPECT_EQ(program.ErrorOutput(), "");
        for (int i = 0; i < BITMAPS; ++i) {
            const fs::path jpeg = exportFolder / "images" / ("b" + std::to_string(i) + ".jpeg");
            EXPECT_GT(JpegPsnr(jpeg, pictures[static_cast<std::size_t>(i)]), 35.0) << jpeg;
        }
    }
}

// Workers are held right after their first JPEG is in place, and the export is stopped: the
// count on standard error is of what is not in the export folder.
TEST(ExportReports, AStopCountsAsNotExportedWhatIsNotInTheExportFolder) {
    ProgramProcess program;
    const fs::path exportFolder = program.Desktop() / PROJECT;
    MakeProject(program.ProjectsFolder() / PROJECT);

    const WindowBox box = StartAndExport(program, FaultAfterPlacing("hold"));
    ASSERT_TRUE(WaitUntil(
        [&] { return FilesIn(exportFolder, ".html") == PAGES && FilesIn(exportFolder / "images", ".jpeg") > 0; }, 30s))
        << "no JPEG was put in place; stderr: " << program.ErrorOutput();
    // The other workers come to their first placing too; then nothing moves.
    int placed = -1;
    while (placed != FilesIn(exportFolder / "images", ".jpeg")) {
        placed = FilesIn(exportFolder / "images", ".jpeg");
        std::this_thread::sleep_for(300ms);
    }
    ASSERT_LT(placed, BITMAPS) << "every bitmap was placed before the stop";
    ClickAt(box.x + BUTTON_X + 35, box.y + BUTTON_Y + 10);
    ASSERT_NE(WaitForWindow(CANCEL_CAPTION, 20s), 0u) << "stderr: " << program.ErrorOutput();
    EXPECT_TRUE(ConfirmBox(CANCEL_CAPTION));
    EXPECT_EQ(program.WaitForExit(10s), 0);

    const int exported = FilesIn(exportFolder, ".html") + FilesIn(exportFolder / "images", ".jpeg");
    EXPECT_EQ(program.ErrorOutput(), "pictrim: the export was stopped: " + std::to_string(PAGES + BITMAPS - exported) +
                                         " of " + std::to_string(PAGES + BITMAPS) + " items were not exported\n");
}

}  // namespace
