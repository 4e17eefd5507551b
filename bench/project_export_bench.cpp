// A whole export of a generated project through the program's own export run, against the
// same work done by hand in the same run: a serial shell script (mkdir, sed, cjpeg -quality 99
// per bitmap), the same script with xargs -P$(nproc), and mogrify with sed.
//
//   build/bench/project_export_bench [pages bitmaps]     (needs an X display)
//
// Without arguments it exports 400 pages of 50 KB with 80 bitmaps of 1024 x 768, then 1600 pages
// with 320 bitmaps. Every contestant runs once a round, in turn (every other round in reverse),
// for three rounds; each line
// gives the fastest, median and slowest time, the median against the serial script, and the
// spread of that ratio over the rounds (each round's times compared with each other, so that a
// burst of load on the machine falls on all of them alike). The program's time is its export
// run alone, started once its window is open and drawn and DevIL is started, as a user would wait for it.
// Memory is the peak over the process tree of each contestant (see tests/support/measured_child.h).
// The program's runs show their progress in the window as the program does; the time spent in
// the progress display is measured inside them and given as a share of those runs, beside runs
// made without it.
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "services/system_folders.h"
#include "services/worker_processes.h"
#include "tests/support/bitmap_files.h"
#include "tests/support/measured_child.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "ui/main_window.h"
#include "ui/program.h"

namespace fs = std::filesystem;

namespace {

constexpr int ROUNDS = 3;
constexpr int WINDOW_DRAWING_STEPS = 5;  // pump steps of 20 ms before the export, for the window to be drawn

// About 50 KB of page: markup, text and a few bitmap references per kilobyte.
std::string MakePage(int number) {
    std::string page = "<html><head><title>Page " + std::to_string(number) + "</title></head><body>\n";
    for (int row = 0; page.size() < 50 * 1024; ++row) {
        page += "<p>Row " + std::to_string(row) + " of the product list, with a picture of item " +
                std::to_string(row % 100) + ": <img src=\"images/item" + std::to_string(row % 100) +
                ".bmp\" alt=\"item\"> and its price.</p>\n";
    }
    return page + "</body></html>\n";
}

// The three ways to do the export by hand, each called as `bash script source output`. The
// names are cut with ${f##*/}, as a careful user writes it, so that no basename runs per file.
const char* const SERIAL_SCRIPT =
    "set -e\n"
    "src=\"$1\"; out=\"$2\"\n"
    "mkdir -p \"$out\"\n"
    "for d in \"$src\"/*/; do d=${d%/}; mkdir -p \"$out/${d##*/}\"; done\n"
    "for f in \"$src\"/*.html; do sed 's/\\.bmp/.jpeg/g' \"$f\" > \"$out/${f##*/}\"; done\n"
    "for b in \"$src\"/images/*.bmp; do\n"
    "  n=${b##*/}; cjpeg -quality 99 -outfile \"$out/images/${n%.bmp}.jpeg\" \"$b\"\n"
    "done\n";

// One cjpeg per bitmap so that the cores share the bitmaps evenly; the pages go in batches.
const char* const PARALLEL_SCRIPT =
    "set -e\n"
    "src=\"$1\"; out=\"$2\"\n"
    "mkdir -p \"$out\"\n"
    "for d in \"$src\"/*/; do d=${d%/}; mkdir -p \"$out/${d##*/}\"; done\n"
    "printf '%s\\0' \"$src\"/*.html | xargs -0 -P$(nproc) -n 32 sh -c "
    "'for f; do sed \"s/\\.bmp/.jpeg/g\" \"$f\" > \"$0/${f##*/}\"; done' \"$out\"\n"
    "printf '%s\\0' \"$src\"/images/*.bmp | xargs -0 -P$(nproc) -n 1 sh -c "
    "'n=${1##*/}; cjpeg -quality 99 -outfile \"$0/images/${n%.bmp}.jpeg\" \"$1\"' \"$out\"\n";

// mogrify converts every bitmap in one run, writing into the output folder with -path.
const char* const MOGRIFY_SCRIPT =
    "set -e\n"
    "src=\"$1\"; out=\"$2\"\n"
    "mkdir -p \"$out\"\n"
    "for d in \"$src\"/*/; do d=${d%/}; mkdir -p \"$out/${d##*/}\"; done\n"
    "for f in \"$src\"/*.html; do sed 's/\\.bmp/.jpeg/g' \"$f\" > \"$out/${f##*/}\"; done\n"
    "mogrify -path \"$out/images\" -quality 99 -format jpeg \"$src\"/images/*.bmp\n";

struct Contestant {
    std::string name;
    std::function<ChildMeasure()> run;  // one export, timed, into a clean output folder
    std::vector<ChildMeasure> rounds;
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::vector<double> Seconds(const Contestant& contestant) {
    std::vector<double> seconds;
    for (const ChildMeasure& round : contestant.rounds) seconds.push_back(round.seconds);
    return seconds;
}

int JpegFilesIn(const fs::path& folder) {
    int count = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) count += entry.path().extension() == ".jpeg";
    return count;
}

// The time that the progress display takes inside the export runs of one contestant: each run,
// in a child of its own, adds its seconds to the file.
struct ProgressCost {
    fs::path file;

    void Add(double seconds) const {
        if (FILE* out = std::fopen(file.c_str(), "a")) {
            std::fprintf(out, "%.9f\n", seconds);
            std::fclose(out);
        }
    }
    double Total() const {
        double total = 0, seconds = 0;
        FILE* in = std::fopen(file.c_str(), "r");
        while (in && std::fscanf(in, "%lf", &seconds) == 1) total += seconds;
        if (in) std::fclose(in);
        return total;
    }
};

// One export through the program's own export run in a process of its own: the program is set
// up as its start-up leaves it, and the export run is timed.
// workers: the program's setting (-1 as many as processors, 0 none); processors: how many it may
// run on, from the first (0 for all of the machine's). progress: where the time spent drawing
// the progress goes; nullptr runs the export without a progress display.
ChildMeasure ExportWithProgram(const std::string& projectName, const fs::path& desktop, int bitmaps, int workers,
                               int processors, const ProgressCost* progress = nullptr) {
    fs::remove_all(desktop / projectName);
    const ChildMeasure measure = MeasureInChild([&] {
        if (processors > 0) {
            cpu_set_t set;
            CPU_ZERO(&set);
            for (int cpu = 0; cpu < processors; ++cpu) CPU_SET(cpu, &set);
            if (sched_setaffinity(0, sizeof set, &set) != 0) return -1.0;
        }
        Program program;
        program.exportRun.conversionWorkers = workers;
        program.catalogue.SetPathPieces();
        program.catalogue.SetStartFolderAndPattern();
        // The program's own window, drawn before the export starts, as the user sees it before the
        // double-click: its fonts are then in use, and the progress display pays for its own
        // drawing only.
        if (!OpenMainWindow(program.ui.mainWindow, [] { return 0; }).Done()) {
            std::fprintf(stderr, "needs an X display\n");
            return -1.0;
        }
        for (int step = 0; step < WINDOW_DRAWING_STEPS; ++step) PumpMessagesOrWake(-1, 20);
        program.exportRun.images.StartImageLibrary();
        program.ui.selectedProjectName = projectName;
        double progressSeconds = 0;
        const auto display = program.exportRun.reportProgress;
        program.exportRun.reportProgress = nullptr;
        if (progress)
            program.exportRun.reportProgress = [&](const ProgressState& state) {
                const auto start = std::chrono::steady_clock::now();
                display(state);
                progressSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            };
        std::string message;
        program.exportRun.showMessageDialog = [&](WindowRecord*, const std::string& text, const std::string&,
                                                  std::uint32_t) {
            message = text;
            return IDOK;
        };
        const auto start = std::chrono::steady_clock::now();
        program.exportRun.ExportProject();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (progress) progress->Add(progressSeconds);
        program.exportRun.images.ReleaseLastBitmap();
        DisposeWindow(program.ui.mainWindow);
        if (message != "Finished!") {
            std::fprintf(stderr, "the export reported: %s\n", message.c_str());
            return -1.0;
        }
        return seconds;
    });
    if (JpegFilesIn(desktop / projectName / "images") != bitmaps) {
        std::fprintf(stderr, "the program wrote %d of %d JPEG files\n", JpegFilesIn(desktop / projectName / "images"),
                     bitmaps);
        std::exit(1);
    }
    return measure;
}

ChildMeasure ExportWithScript(const fs::path& script, const fs::path& project, const fs::path& out, int bitmaps) {
    fs::remove_all(out);
    const ChildMeasure measure = MeasureCommand("bash '" + script.string() + "' '" + project.string() + "' '" + out.string() + "'");
    if (JpegFilesIn(out / "images") != bitmaps) {
        std::fprintf(stderr, "%s wrote %d of %d JPEG files\n", script.c_str(), JpegFilesIn(out / "images"), bitmaps);
        std::exit(1);
    }
    return measure;
}

void PrintTable(const std::vector<Contestant>& contestants) {
    const std::vector<double> serial = Seconds(contestants[0]);
    const double serialMedian = Median(serial);
    std::printf("  %-34s %7s %7s %7s  %6s  %-13s  %s\n", "", "fastest", "median", "slowest", "/serial",
                "round ratios", "peak memory: tree RSS / tree PSS / own");
    for (const Contestant& contestant : contestants) {
        const std::vector<double> seconds = Seconds(contestant);
        std::vector<double> ratios;
        long rss = 0, pss = 0, own = 0;
        for (std::size_t i = 0; i < seconds.size(); ++i) {
            ratios.push_back(seconds[i] / serial[i]);
            rss = std::max(rss, contestant.rounds[i].treeRssPeakKiB);
            pss = std::max(pss, contestant.rounds[i].treePssPeakKiB);
            own = std::max(own, contestant.rounds[i].ownPeakKiB);
        }
        std::printf("  %-34s %7.3f %7.3f %7.3f  %6.2f  %5.2f - %5.2f  %6.1f / %6.1f / %6.1f MiB\n", contestant.name.c_str(),
                    *std::min_element(seconds.begin(), seconds.end()), Median(seconds),
                    *std::max_element(seconds.begin(), seconds.end()), Median(seconds) / serialMedian,
                    *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()),
                    static_cast<double>(rss) / 1024, static_cast<double>(pss) / 1024, static_cast<double>(own) / 1024);
    }
}

const Contestant& Named(const std::vector<Contestant>& contestants, const std::string& name) {
    return *std::find_if(contestants.begin(), contestants.end(), [&](const Contestant& c) { return c.name == name; });
}

// The median of a's times over b's, and whether it is at most the target.
void PrintTarget(const std::vector<Contestant>& contestants, const std::string& a, const std::string& b, double target) {
    const double ratio = Median(Seconds(Named(contestants, a))) / Median(Seconds(Named(contestants, b)));
    std::printf("  %s / %s: %.2f (target at most %.2f)%s\n", a.c_str(), b.c_str(), ratio, target,
                ratio <= target ? "" : "  MISSED");
}

// What the progress display costs: the time inside it as a share of the runs that showed it
// (target at most 2 %), and the median run with it against the median run without it.
void PrintProgressCost(const std::vector<Contestant>& contestants, const std::string& shown,
                       const std::vector<std::string>& runsShowingIt, const ProgressCost& cost) {
    double runSeconds = 0;
    for (const std::string& name : runsShowingIt)
        for (const double seconds : Seconds(Named(contestants, name))) runSeconds += seconds;
    const double share = cost.Total() / runSeconds;
    const double with = Median(Seconds(Named(contestants, shown)));
    const double without = Median(Seconds(Named(contestants, shown + ", no progress")));
    std::printf("  progress display, %s: %.1f ms of %.2f s, %.2f %% (target at most 2 %%)%s; median run %.3f s with it, "
                "%.3f s without (%+.1f %%)\n",
                shown.c_str(), cost.Total() * 1000, runSeconds, share * 100, share <= 0.02 ? "" : "  MISSED", with,
                without, (with / without - 1) * 100);
}

// The peak memory of a contestant, the most over its rounds of the tree's RSS (the upper bound),
// against a bound in MiB.
void PrintMemory(const std::vector<Contestant>& contestants, const std::string& name, double boundMiB, const std::string& bound) {
    long rss = 0;
    for (const ChildMeasure& round : Named(contestants, name).rounds) rss = std::max(rss, round.treeRssPeakKiB);
    const double peakMiB = static_cast<double>(rss) / 1024;
    std::printf("  peak memory of %s: %.1f MiB (target at most %s = %.1f MiB)%s\n", name.c_str(), peakMiB, bound.c_str(),
                boundMiB, peakMiB <= boundMiB ? "" : "  MISSED");
}

void BenchOneSize(const fs::path& home, int pages, int bitmaps) {
    const std::string projectName = "export-bench-" + std::to_string(getpid());
    const fs::path project = fs::path(GetStartFolder()) / "ProjectFiles" / projectName;
    const fs::path desktop = home / "Desktop";
    MakeFolder(desktop);
    fs::remove_all(project);

    std::printf("%d pages of 50 KB and %d bitmaps of 1024 x 768, 24 bits; %d rounds\n", pages, bitmaps, ROUNDS);
    for (int i = 0; i < pages; ++i) WriteFile(project / ("page" + std::to_string(i) + ".html"), MakePage(i));
    for (int i = 0; i < bitmaps; ++i)
        WriteFile(project / ("images/item" + std::to_string(i) + ".bmp"),
                  WriteBitmap(MakeTestPicture(1024, 768, static_cast<unsigned>(i)), BitmapKind::Rgb24));
    // After "images" in the folder order, so that images is the first subfolder, whose bitmaps are converted.
    for (const char* empty : {"scripts", "styles", "video"}) MakeFolder(project / empty);
    WriteFile(home / "serial.sh", SERIAL_SCRIPT);
    WriteFile(home / "parallel.sh", PARALLEL_SCRIPT);
    WriteFile(home / "mogrify.sh", MOGRIFY_SCRIPT);

    const fs::path out = home / "script-export";
    // The program's runs show their progress, as the program does; two run without it, to see
    // what it costs besides the time measured inside it.
    const ProgressCost oneProcess{home / "progress-one-process"}, allCores{home / "progress-all-cores"};
    fs::remove(oneProcess.file);
    fs::remove(allCores.file);
    std::vector<Contestant> contestants = {
        {"serial script (sed, cjpeg)", [&] { return ExportWithScript(home / "serial.sh", project, out, bitmaps); }},
        {"xargs -P$(nproc) script", [&] { return ExportWithScript(home / "parallel.sh", project, out, bitmaps); }},
        {"mogrify + sed script", [&] { return ExportWithScript(home / "mogrify.sh", project, out, bitmaps); }},
        {"pictrim, one process", [&] { return ExportWithProgram(projectName, desktop, bitmaps, 0, 0, &oneProcess); }},
        {"pictrim, one process, no progress", [&] { return ExportWithProgram(projectName, desktop, bitmaps, 0, 0); }},
        {"pictrim, all cores", [&] { return ExportWithProgram(projectName, desktop, bitmaps, -1, 0, &allCores); }},
        {"pictrim, all cores, no progress", [&] { return ExportWithProgram(projectName, desktop, bitmaps, -1, 0); }},
        {"pictrim, one process on 2 cores", [&] { return ExportWithProgram(projectName, desktop, bitmaps, 0, 2, &oneProcess); }},
        {"pictrim, 2 cores", [&] { return ExportWithProgram(projectName, desktop, bitmaps, -1, 2, &allCores); }},
    };
    // Every other round in reverse order, so that no contestant always runs after the same one:
    // a run right after mogrify finds the disk still writing its files out.
    for (int round = 0; round < ROUNDS; ++round)
        for (std::size_t i = 0; i < contestants.size(); ++i) {
            Contestant& contestant = contestants[round % 2 == 0 ? i : contestants.size() - 1 - i];
            contestant.rounds.push_back(contestant.run());
        }

    PrintTable(contestants);
    PrintTarget(contestants, "pictrim, one process", "serial script (sed, cjpeg)", 0.8);
    PrintTarget(contestants, "pictrim, all cores", "xargs -P$(nproc) script", 1.0);
    PrintTarget(contestants, "pictrim, 2 cores", "pictrim, one process on 2 cores", 1.0);
    PrintProgressCost(contestants, "pictrim, one process", {"pictrim, one process", "pictrim, one process on 2 cores"},
                      oneProcess);
    PrintProgressCost(contestants, "pictrim, all cores", {"pictrim, all cores", "pictrim, 2 cores"}, allCores);
    // Each picture in work holds about three copies of itself at 4 bytes a pixel; each process,
    // the main one and every worker, is allowed 20 MiB besides.
    const double pictureMiB = 1024.0 * 768 * 4 / (1024 * 1024);
    const int workers = std::min({UsableProcessors(), bitmaps,
                                  static_cast<int>(std::uint64_t{1024} * 768 * static_cast<std::uint64_t>(bitmaps) / ProjectExport::PIXELS_PER_WORKER)});
    PrintMemory(contestants, "pictrim, one process", 3 * pictureMiB + 20, "3 x the picture + 20 MiB");
    const double halfAvailable = static_cast<double>(AvailableMemory()) / 2 / (1024 * 1024);
    const double withWorkers = workers * (3 * pictureMiB + 20) + 20;
    PrintMemory(contestants, "pictrim, all cores", std::min(withWorkers, halfAvailable),
                std::to_string(std::max(workers, 1)) + " x (3 x the picture + 20 MiB) + 20 MiB, and half of the free memory " +
                    std::to_string(static_cast<long>(halfAvailable)) + " MiB");
    fs::remove_all(project);
    fs::remove_all(desktop / projectName);
    fs::remove_all(out);
}

}  // namespace

int main(int argc, char** argv) {
    TempFolder home;
    ScopedEnv homeVar("HOME", home.Path().string());
    ScopedEnv configVar("XDG_CONFIG_HOME", std::nullopt);
    std::printf("%ld cores\n", sysconf(_SC_NPROCESSORS_ONLN));
    if (argc > 2) {
        BenchOneSize(home.Path(), std::atoi(argv[1]), std::atoi(argv[2]));
        return 0;
    }
    BenchOneSize(home.Path(), 400, 80);
    BenchOneSize(home.Path(), 1600, 320);
    return 0;
}
