// The least time that a workload's bitmaps take to convert in worker processes on this machine:
// worker processes that are forked and ready (each with its display connection and its image
// library) before the clock starts, each converting its share with the calls that a conversion
// worker makes (LoadBitmapFile with its pixmap, then SaveJpegFile), and nothing else: no
// planning, no messages, no parent that hands the bitmaps out. The export of the same workload
// in bench/project_export_bench cannot come below this; the gap between the two is what the
// export itself adds.
//
//   build/bench/conversion_floor_bench [c] [d] [--rounds N]   (needs an X display; other
//   workload letters and options of project_export_bench are passed over)
//
//   c  20 photos of 6000 x 4000, on 10 processes (two photos each, as the export starts them on
//      15 cores) and on 20 (one each)
//   d  1,000 bitmaps of 200 x 150, on 1, 7 and 14 processes (14 as the export starts them)
//
// Two more loops show what the parts that every conversion shares with the others cost: the
// same calls with each process writing into a folder of its own (the JPEG files of an export
// all go into one folder, whose every new name waits for the others'), and the image library's
// load and save without the pixmap that the design makes of each picture (each pixmap's memory
// is written by the worker and handed to the one X server). A last loop starts the clock before
// the processes are forked, one after another as the export forks its workers, each converting
// as soon as it is ready: what forking them costs the run (each fork copies the mappings of
// every library the program has loaded). And one loop does no image work at all: each process
// reads its bitmaps' files and puts the first bitmap's JPEG in place of each JPEG, as the export
// writes them, which is what the files alone cost the run. Each line gives the fastest, median
// and slowest round, the median time a bitmap takes a process, and the median against the
// export's number of processes.
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "export/image_conversion.h"
#include "services/files/replacing_file.h"
#include "services/image/bitmap_check.h"
#include "services/image/image_library.h"
#include "services/system/picture_memory.h"
#include "services/system/worker_processes.h"
#include "tests/support/bitmap_files.h"
#include "tests/support/medians.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

struct Workload {
    char letter;
    const char* description;
    int bitmaps;
    int width;
    int height;
    std::vector<int> processes;  // the first is the export's own number
};

const Workload WORKLOADS[] = {
    {'c', "20 photos of 6000 x 4000", 20, 6000, 4000, {10, 20}},
    {'d', "1,000 bitmaps of 200 x 150", 1000, 200, 150, {14, 7, 1}},
};

// How each process converts its share.
enum class Loop { AsWorkers, OwnFolders, WithoutPixmap, ForkedOnTheClock, FilesOnly };

const char* LoopName(Loop loop) {
    switch (loop) {
        case Loop::AsWorkers: return "as the workers do";
        case Loop::OwnFolders: return "a folder each";
        case Loop::WithoutPixmap: return "without the pixmap";
        case Loop::ForkedOnTheClock: return "forked on the clock";
        case Loop::FilesOnly: return "only the files";
    }
    return "";
}

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

fs::path BitmapPath(const fs::path& folder, int i) { return folder / ("b" + std::to_string(i) + ".bmp"); }

// Made in a child process, which keeps the pictures out of the memory that every worker would
// inherit.
void MakeBitmaps(const fs::path& folder, const Workload& workload) {
    fs::create_directories(folder);
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        for (int i = 0; i < workload.bitmaps; ++i)
            WriteFile(BitmapPath(folder, i),
                      WriteBitmap(MakeTestPicture(workload.width, workload.height, static_cast<unsigned>(i)),
                                  BitmapKind::Rgb24));
        _exit(0);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "the bitmaps could not be made\n");
        std::exit(1);
    }
}

// The image library's load and save of a bitmap, without the pixmap of a conversion worker.
bool ConvertWithoutPixmap(const std::string& source, const std::string& target) {
    BitmapLayout layout;
    BitmapBytes bytes;
    return CheckBitmapFile(source, &layout, &bytes).Done() && LoadCurrentImage(bytes, layout).outcome.Done() &&
           SaveCurrentImageAsJpeg(target).Done();
}

// The JPEG of the first bitmap, made in a child process as the bitmaps are.
std::string FirstJpeg(const fs::path& in, const fs::path& folder) {
    const fs::path jpeg = folder / "first.jpeg";
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) _exit(ConvertWithoutPixmap(BitmapPath(in, 0).string(), jpeg.string()) ? 0 : 1);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "the first bitmap could not be converted\n");
        std::exit(1);
    }
    std::string bytes = ReadFile(jpeg);
    fs::remove(jpeg);
    return bytes;
}

// Reads the bitmap's file whole, as a load does, and puts the JPEG's bytes in place of the
// target through the file that the export's JPEG writer writes to. The read's buffer is kept from
// bitmap to bitmap, as a worker keeps its pictures' memory.
bool ReadBitmapAndWriteJpeg(const fs::path& bitmap, const std::string& target, const std::string& jpeg) {
    static std::string bytes;
    std::ifstream file(bitmap, std::ios::binary | std::ios::ate);
    if (!file) return false;
    bytes.resize(static_cast<std::size_t>(file.tellg()));
    file.seekg(0);
    file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ReplacingFile copy;
    return file && BeginReplacing(copy, target) == 0 && WriteReplacing(copy, jpeg.data(), jpeg.size()) &&
           FinishReplacing(copy) == 0;
}

// The bitmaps that one process converts: its share of every processes-th one from share on, or,
// when the processes take them from a counter that they share, the next one left, as the
// export hands them to its workers (those forked late then take fewer).
struct Share {
    int first = 0;
    int step = 1;
    std::atomic<int>* counter = nullptr;
    int Next(int done) const { return counter != nullptr ? counter->fetch_add(1) : first + done * step; }
};

// The mean seconds that a bitmap of the share took the process, or -1 when a bitmap failed.
double ConvertShare(const fs::path& in, const fs::path& out, const Workload& workload, const Share& share, Loop loop,
                    const std::string& jpeg, ImageConversion& images, ExportFileNames& names) {
    const double start = Now();
    int done = 0;
    for (int i = share.Next(done); i < workload.bitmaps; i = share.Next(++done)) {
        const std::string target = (out / ("b" + std::to_string(i) + ".jpeg")).string();
        if (loop == Loop::FilesOnly) {
            if (!ReadBitmapAndWriteJpeg(BitmapPath(in, i), target, jpeg)) return -1;
            continue;
        }
        if (loop == Loop::WithoutPixmap) {
            if (!ConvertWithoutPixmap(BitmapPath(in, i).string(), target)) return -1;
            continue;
        }
        names.sourceFileName = BitmapPath(in, i).string();
        images.LoadBitmapFile();
        names.targetFileName = target;
        images.SaveJpegFile();
        if (!images.outcome.Done()) return -1;
    }
    return done == 0 ? 0 : (Now() - start) / done;
}

// One round: the processes are forked and ready first; the time runs from the start signal to
// the last one's report that its share is done (not to its end: a worker gives its memory back
// after the export has told its outcome). Forked on the clock, the time runs from before the
// first fork, and each process starts on its share once it is ready. The seconds, and the mean
// seconds a bitmap took. A process that cannot start or convert says so instead, or dies, and
// the bench ends.
struct Round {
    double seconds = 0;
    double perBitmap = 0;
};

Round RunRound(const fs::path& in, const fs::path& outRoot, const Workload& workload, int processes, Loop loop,
               const std::string& jpeg, ImageConversion& images, ExportFileNames& names) {
    fs::remove_all(outRoot);
    for (int share = 0; share < processes; ++share)
        fs::create_directories(outRoot / (loop == Loop::OwnFolders ? std::to_string(share) : "0"));
    int ready[2], go[2], done[2];
    if (pipe(ready) != 0 || pipe(go) != 0 || pipe(done) != 0) std::exit(1);
    std::fflush(stdout);
    const bool onTheClock = loop == Loop::ForkedOnTheClock;
    void* const shared = mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1,
                              0);
    if (shared == MAP_FAILED) std::exit(1);
    auto* const counter = new (shared) std::atomic<int>(0);
    const double forking = Now();
    for (int share = 0; share < processes; ++share) {
        if (fork() != 0) continue;
        KeepFreedMemoryInWorker();
        const bool started = images.StartInWorker().Done();
        char signal = 0;
        if (write(ready[1], started ? "r" : "f", 1) != 1 || !started) _exit(2);
        close(ready[1]);  // so that one that dies before its word leaves the parent an end, not a wait
        if (!onTheClock && read(go[0], &signal, 1) != 1) _exit(2);
        const fs::path out = outRoot / (loop == Loop::OwnFolders ? std::to_string(share) : "0");
        const double perBitmap = ConvertShare(
            in, out, workload, {.first = share, .step = processes, .counter = onTheClock ? counter : nullptr}, loop,
            jpeg, images, names);
        if (write(done[1], &perBitmap, sizeof perBitmap) != sizeof perBitmap) _exit(2);
        images.StopInWorker();
        _exit(0);
    }
    // Only the processes hold the write ends now: one that dies without a word ends the reads.
    close(ready[1]);
    close(done[1]);
    for (int share = 0; share < processes; ++share) {
        char signal = 0;
        if (read(ready[0], &signal, 1) != 1 || signal != 'r') {
            std::fprintf(stderr, "a process could not start (no display connection of its own)\n");
            std::exit(1);
        }
    }
    const double start = onTheClock ? forking : Now();
    for (int share = 0; share < processes && !onTheClock; ++share)
        if (write(go[1], "g", 1) != 1) std::exit(1);
    Round round;
    for (int share = 0; share < processes; ++share) {
        double perBitmap = 0;
        if (read(done[0], &perBitmap, sizeof perBitmap) != sizeof perBitmap || perBitmap < 0) {
            std::fprintf(stderr, "a process failed on its share\n");
            std::exit(1);
        }
        round.perBitmap += perBitmap / processes;
    }
    round.seconds = Now() - start;
    while (wait(nullptr) > 0) {}
    for (const int end : {ready[0], go[0], go[1], done[0]}) close(end);
    munmap(shared, sizeof(std::atomic<int>));
    return round;
}

void BenchWorkload(const fs::path& folder, const Workload& workload, int rounds, ImageConversion& images,
                   ExportFileNames& names) {
    std::printf("\n%c: %s; %d rounds\n", workload.letter, workload.description, rounds);
    std::printf("  %-44s %8s %8s %8s  %12s  %s\n", "", "fastest", "median", "slowest", "a bitmap", "/ export's");
    const fs::path in = folder / "bitmaps";
    MakeBitmaps(in, workload);
    const std::string jpeg = FirstJpeg(in, folder);
    struct Setting {
        Loop loop;
        int processes;
        std::vector<double> times, perBitmap;
    };
    std::vector<Setting> settings;
    for (const Loop loop :
         {Loop::AsWorkers, Loop::OwnFolders, Loop::WithoutPixmap, Loop::ForkedOnTheClock, Loop::FilesOnly})
        for (const int processes : workload.processes)
            if (loop == Loop::AsWorkers || processes == workload.processes.front())
                settings.push_back({loop, processes, {}, {}});
    // The rounds of all settings interleaved, every other one in reverse order, so that a machine
    // that slows down or speeds up meanwhile weighs on each setting alike.
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < settings.size(); ++i) {
            Setting& setting = settings[round % 2 == 0 ? i : settings.size() - 1 - i];
            const Round result = RunRound(in, folder / "out", workload, setting.processes, setting.loop, jpeg, images,
                                          names);
            setting.times.push_back(result.seconds);
            setting.perBitmap.push_back(result.perBitmap);
        }
    }
    const double reference = Median(settings.front().times);
    for (const Setting& setting : settings) {
        const std::string name = std::to_string(setting.processes) +
                                 (setting.processes == 1 ? " process, " : " processes, ") + LoopName(setting.loop);
        std::printf("  %-44s %7.3fs %7.3fs %7.3fs  %9.3f ms  %5.2f\n", name.c_str(),
                    *std::min_element(setting.times.begin(), setting.times.end()), Median(setting.times),
                    *std::max_element(setting.times.begin(), setting.times.end()), Median(setting.perBitmap) * 1000,
                    Median(setting.times) / reference);
    }
    std::fflush(stdout);
    fs::remove_all(folder / "out");
    fs::remove_all(in);
}

}  // namespace

int main(int argc, char** argv) {
    // The export bench's workload letters and options are taken as scripts/bench hands them to
    // every benchmark: a, b and e have no floor of their own here, and the other options are
    // the export bench's.
    std::string letters;
    int rounds = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (argument.size() == 1 && argument[0] >= 'a' && argument[0] <= 'e')
            letters += argument;
    }
    if (letters.empty()) letters = "cd";
    std::printf("%d cores\n", UsableProcessors());
    // The image library as the program starts it; each worker then opens a display connection of
    // its own, as a conversion worker does.
    WindowRecord window;
    ExportFileNames names;
    ImageConversion images{window, names};
    images.StartImageLibrary();
    TempFolder folder;
    for (const Workload& workload : WORKLOADS)
        if (letters.find(workload.letter) != std::string::npos)
            BenchWorkload(folder.Path(), workload, rounds, images, names);
    return 0;
}
