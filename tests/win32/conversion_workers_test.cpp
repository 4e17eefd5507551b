// The export's bitmap conversion in worker processes on Windows, where each worker is this test
// program started again and makes its conversion from nothing: the same files, byte for byte,
// and the same reasons as the conversion in this process.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/file_names.h"
#include "export/image_conversion.h"
#include "services/system/worker_processes.h"
#include "services/window/window_toolkit.h"
#include "tests/support/bitmap_files.h"
#include "tests/support/temp_folder.h"

namespace {

struct Converted {
    std::optional<Outcome> outcome;  // nullopt: the worker ended without a word
    std::string jpeg;  // the file's bytes, "" when none was written
};

// The bitmaps of the table, each under its name, with what this process makes of them.
TEST(ConversionWorkers, WorkersWriteWhatThisProcessWritesAndSayWhatItSays) {
    const TempFolder folder;
    const struct {
        const char* name;
        std::string bytes;  // of the source file; none is written for "missing.bmp"
    } bitmaps[] = {
        {"photo.bmp", WriteBitmap(MakeTestPicture(640, 480, 1), BitmapKind::Rgb24)},
        {"top-down.bmp", WriteBitmap(MakeTestPicture(333, 211, 2), BitmapKind::Rgb24, true)},
        {"masks.bmp", WriteBitmap(MakeTestPicture(120, 90, 3), BitmapKind::Rgb32Masks)},
        {"palette.bmp", WriteBitmap(MakePalettePicture(200, 150, MakePalette(200)), BitmapKind::Palette8)},
        {"run-length.bmp", WriteBitmap(MakePalettePicture(96, 64, MakePalette(12)), BitmapKind::Rle8)},
        {"header-only.bmp", WriteBitmap(MakeTestPicture(64, 64, 4), BitmapKind::Rgb24).substr(0, 54)},
        {"text.bmp", "not a bitmap at all"},
        {"missing.bmp", ""},
    };
    std::vector<WorkerJob> jobs;
    for (const auto& bitmap : bitmaps) {
        const std::string name = bitmap.name;
        if (name != "missing.bmp") WriteFile(folder.Path() / name, bitmap.bytes);
        const std::string stem = name.substr(0, name.size() - 4);
        jobs.push_back({WorkerRequest{0, folder / name, folder / (stem + "-worker.jpeg")}, 0});
    }

    // Here first, as the export converts on its own thread: on a display of its own.
    WindowRecord window;
    ExportFileNames names;
    ImageConversion here{window, names};
    here.StartImageLibrary();
    ASSERT_TRUE(here.StartInWorker().Done());
    std::vector<Converted> expected;
    for (const WorkerJob& job : jobs) {
        names.sourceFileName = job.request.source;
        here.LoadBitmapFile();
        names.targetFileName = job.request.target.substr(0, job.request.target.size() - 12) + "-here.jpeg";
        here.SaveJpegFile();
        expected.push_back({here.outcome, ReadFile(names.targetFileName)});
    }
    here.StopInWorker();
    here.StopImageLibrary();

    std::vector<Converted> found(jobs.size());
    WorkerSetup setup{.workers = 3, .service = "convert"};
    setup.answered = [&](std::size_t job, const std::optional<Outcome>& outcome) { found[job].outcome = outcome; };
    ASSERT_EQ(RunJobsInWorkers(jobs, setup, [](std::size_t) {}), jobs.size());
    WaitForEndingWorkers();

    for (std::size_t i = 0; i < jobs.size(); ++i) {
        SCOPED_TRACE(bitmaps[i].name);
        found[i].jpeg = ReadFile(jobs[i].request.target);
        ASSERT_TRUE(found[i].outcome) << "its worker ended without a word";
        EXPECT_EQ(found[i].outcome->Done(), expected[i].outcome->Done());
        EXPECT_EQ(found[i].outcome->Reason(), expected[i].outcome->Reason());
        EXPECT_EQ(found[i].jpeg.size(), expected[i].jpeg.size());
        EXPECT_TRUE(found[i].jpeg == expected[i].jpeg) << "the JPEG files differ";
    }
    EXPECT_FALSE(expected[0].jpeg.empty()) << "a photo is converted";
    EXPECT_FALSE(expected[6].outcome->Done()) << "a text is no bitmap";
}

}  // namespace

// Started again as a worker, the program serves; else it runs the test.
int main(int argc, char** argv) {
    if (const std::optional<int> code = RunAsWorkerIfAsked()) return *code;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
