// Bitmaps converted to JPEG by the program's own LoadBitmapFile and SaveJpegFile, against
// libjpeg-turbo's cjpeg (run once per file) and ImageMagick's mogrify (one run over all files)
// at the same quality of 99, in the same run on the same generated 24-bit bitmaps.
//
//   build/bench/image_conversion_bench [small] [large]     (needs an X display)
//
// small bitmaps of 1024 x 768 (100 unless given) and large ones of 3000 x 2000 (10). Each
// contestant runs once a round, in turn, for five rounds; the medians are compared, and the
// spread of the ratios round by round shows how much the machine's load moved them. The program's conversion runs in a
// child process of its own, so that its peak memory is its own and not that of the generator.
// The design holds a bitmap handle per load, whose X pixmap is made only when the handle is
// used, which the export never does: the pixmap of each picture is timed apart to show what it
// would cost, and so are the library calls alone (the load with its handle and the save)
// without the program's checks. Last, the peak memory of one 10000 x 4000 photograph.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "export/image_conversion.h"
#include "services/image/image_library.h"
#include "services/window/promised_bitmap.h"
#include "services/system/picture_memory.h"
#include "tests/support/bitmap_files.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

constexpr int ROUNDS = 5;

struct BitmapSet {
    fs::path folder;
    std::vector<std::string> names;  // without ".bmp"
    std::uintmax_t largestDecodedBytes = 0;  // of the largest picture, at 4 bytes a pixel
};

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Run(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
}

// Runs work in a child process and waits for it; exits when it fails. Its peak memory in KiB.
long InChild(const auto& work) {
    std::fflush(stdout);  // or the child prints the parent's buffer again
    const pid_t child = fork();
    if (child == 0) {
        work();
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "a child process failed\n");
        std::exit(1);
    }
    return usage.ru_maxrss;
}

// The pictures are made in a child process, which keeps them out of the parent's memory and so
// out of every later child's.
BitmapSet MakeBitmaps(const fs::path& folder, int small, int large) {
    BitmapSet set{folder / "bitmaps", {}, 0};
    for (int i = 0; i < small + large; ++i) set.names.push_back((i < small ? "small" : "large") + std::to_string(i));
    InChild([&] {
        for (int i = 0; i < small + large; ++i) {
            const Picture picture = i < small ? MakeTestPicture(1024, 768, static_cast<unsigned>(i))
                                              : MakeTestPicture(3000, 2000, static_cast<unsigned>(i));
            WriteFile(set.folder / (set.names[i] + ".bmp"), WriteBitmap(picture, BitmapKind::Rgb24));
        }
    });
    set.largestDecodedBytes = std::uintmax_t{4} * (large > 0 ? 3000 * 2000 : 1024 * 768);
    return set;
}

void ClearFolder(const fs::path& folder) {
    fs::remove_all(folder);
    fs::create_directories(folder);
}

struct ProgramRun {
    double seconds = 0;
    double loadSeconds = 0;  // of which LoadBitmapFile: the reading, the check and the bitmap handle
    double pixmapSeconds = 0;  // making the X pixmaps of the handles, timed after the run
    long peakKiB = 0;
};

// The X pixmap of the bitmap handle that each load makes, which the export never uses and so
// never makes, timed apart: each picture's handle used once, as drawing it would use it.
double TimePixmaps(const BitmapSet& set, WindowRecord& window, ExportFileNames& names, ImageConversion& images) {
    double seconds = 0;
    for (const std::string& name : set.names) {
        names.sourceFileName = (set.folder / (name + ".bmp")).string();
        images.LoadBitmapFile();
        DeleteImage(images.currentBitmap);
        DeviceContext context = TakeDeviceContext(window);
        const auto start = std::chrono::steady_clock::now();
        images.currentBitmap = BitmapOfCurrentImage(context);
        PixmapOfBitmap(images.currentBitmap);
        seconds += SecondsSince(start);
        ReleaseDeviceContext(window, context, 0);
    }
    return seconds;
}

// The program's own conversion, as the export run calls it: load, then save, for each bitmap.
ProgramRun ConvertWithProgram(const BitmapSet& set, const fs::path& out) {
    ClearFolder(out);
    int times[3] = {0, 0, 0};
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) std::exit(1);
    ProgramRun run;
    run.peakKiB = InChild([&] {
        WindowRecord window;
        ExportFileNames names;
        ImageConversion images{window, names};
        if (!OpenWindow(window, 0, 0, 450, 324, WS_THICKFRAME, nullptr, "bench", [] { return 0; }).Done()) _exit(1);
        images.StartImageLibrary();
        double loading = 0;
        const auto start = std::chrono::steady_clock::now();
        for (const std::string& name : set.names) {
            names.sourceFileName = (set.folder / (name + ".bmp")).string();
            const auto loadStart = std::chrono::steady_clock::now();
            images.LoadBitmapFile();
            loading += SecondsSince(loadStart);
            names.targetFileName = (out / (name + ".jpeg")).string();
            images.SaveJpegFile();
            if (!images.outcome.Done()) _exit(1);
        }
        const double total = SecondsSince(start);
        times[2] = static_cast<int>(TimePixmaps(set, window, names, images) * 1e6);
        images.ReleaseLastBitmap();
        DisposeWindow(window);
        times[0] = static_cast<int>(total * 1e6);
        times[1] = static_cast<int>(loading * 1e6);
        if (write(pipeEnds[1], times, sizeof times) != sizeof times) _exit(1);
    });
    if (read(pipeEnds[0], times, sizeof times) != sizeof times) std::exit(1);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    run.seconds = times[0] / 1e6;
    run.loadSeconds = times[1] / 1e6;
    run.pixmapSeconds = times[2] / 1e6;
    return run;
}

// The two library calls that each conversion must make, and nothing of the program around
// them: DevIL loading the file together with its bitmap handle, then DevIL saving the JPEG. This is
// the floor for any program that converts as the design says.
double ConvertWithLibraryCallsAlone(const BitmapSet& set, const fs::path& out) {
    ClearFolder(out);
    int microseconds = 0;
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) std::exit(1);
    InChild([&] {
        WindowRecord window;
        if (!OpenWindow(window, 0, 0, 450, 324, WS_THICKFRAME, nullptr, "bench", [] { return 0; }).Done()) _exit(1);
        KeepPictureMemoryForReuse();
        InitImageLibrary();
        DeviceContext context = TakeDeviceContext(window);
        const auto start = std::chrono::steady_clock::now();
        for (const std::string& name : set.names) {
            const ImageLoad load = LoadImageAsBitmap((set.folder / (name + ".bmp")).string(), context);
            const Outcome saved = SaveCurrentImageAsJpeg((out / (name + ".jpeg")).string());
            DeleteImage(load.bitmap);
            if (!load.outcome.Done() || !saved.Done()) _exit(1);
        }
        microseconds = static_cast<int>(SecondsSince(start) * 1e6);
        ReleaseDeviceContext(window, context, 0);
        ShutDownImageLibrary();
        DisposeWindow(window);
        if (write(pipeEnds[1], &microseconds, sizeof microseconds) != sizeof microseconds) _exit(1);
    });
    if (read(pipeEnds[0], &microseconds, sizeof microseconds) != sizeof microseconds) std::exit(1);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    return microseconds / 1e6;
}

double ConvertWithCjpeg(const BitmapSet& set, const fs::path& out) {
    ClearFolder(out);
    const auto start = std::chrono::steady_clock::now();
    for (const std::string& name : set.names)
        Run("cjpeg -quality 99 -outfile '" + (out / (name + ".jpeg")).string() + "' '" +
            (set.folder / (name + ".bmp")).string() + "'");
    return SecondsSince(start);
}

// mogrify writes beside its inputs, so it works on a copy of them, made before the clock starts.
double ConvertWithMogrify(const BitmapSet& set, const fs::path& out) {
    ClearFolder(out);
    for (const std::string& name : set.names) fs::copy_file(set.folder / (name + ".bmp"), out / (name + ".bmp"));
    const auto start = std::chrono::steady_clock::now();
    Run("cd '" + out.string() + "' && mogrify -quality 99 -format jpeg *.bmp");
    return SecondsSince(start);
}

// The fastest, median and slowest of a contestant's rounds.
struct Spread {
    double fastest = 0, median = 0, slowest = 0;
};

Spread SpreadOf(std::vector<double> seconds) {
    std::sort(seconds.begin(), seconds.end());
    return {seconds.front(), seconds[seconds.size() / 2], seconds.back()};
}

// The program's median over the peer's, with the spread of the ratios round by round, and
// whether the median ratio is within the target.
void PrintRatio(const char* peer, const std::vector<double>& program, const std::vector<double>& other, double target) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < program.size(); ++i) ratios.push_back(program[i] / other[i]);
    const double ratio = SpreadOf(program).median / SpreadOf(other).median;
    const Spread spread = SpreadOf(ratios);
    std::printf("program / %-8s %.2f, round by round %.2f - %.2f (target at most %.2f)%s\n", peer, ratio,
                spread.fastest, spread.slowest, target, ratio <= target ? "" : "  MISSED");
}

// The peak memory of converting one 10000 x 4000 photograph (40 megapixels, as today's cameras
// make them) in a process of its own, once as DevIL reads it from its file (a 40-byte header) and
// once decoded by the program and handed to DevIL (the V5 header that ImageMagick and GIMP
// write), against 3 x the decoded picture at 4 bytes a pixel + 20 MiB.
void PrintLargePictureMemory(const fs::path& folder) {
    constexpr int WIDTH = 10000, HEIGHT = 4000;
    const struct {
        const char* name;
        BitmapFormat format;
    } kinds[] = {{"40-byte header, read by DevIL", {.headerSize = 40}}, {"V5 header, decoded", {.headerSize = 124}}};
    const double decodedMiB = 4.0 * WIDTH * HEIGHT / (1024.0 * 1024.0);
    const double bound = 3 * decodedMiB + 20;
    for (const auto& kind : kinds) {
        const fs::path bitmap = folder / "large.bmp", jpeg = folder / "large.jpeg";
        InChild([&] { WriteFile(bitmap, WriteBitmapFile(MakeTestPicture(WIDTH, HEIGHT, 3), kind.format)); });
        double seconds = 0;
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0) std::exit(1);
        const long peakKiB = InChild([&] {
            WindowRecord window;
            ExportFileNames names;
            ImageConversion images{window, names};
            if (!OpenWindow(window, 0, 0, 450, 324, WS_THICKFRAME, nullptr, "bench", [] { return 0; }).Done()) _exit(1);
            images.StartImageLibrary();
            const auto start = std::chrono::steady_clock::now();
            names.sourceFileName = bitmap.string();
            images.LoadBitmapFile();
            names.targetFileName = jpeg.string();
            images.SaveJpegFile();
            if (!images.outcome.Done()) _exit(1);
            const double took = SecondsSince(start);
            images.ReleaseLastBitmap();
            DisposeWindow(window);
            if (write(pipeEnds[1], &took, sizeof took) != sizeof took) _exit(1);
        });
        if (read(pipeEnds[0], &seconds, sizeof seconds) != sizeof seconds) std::exit(1);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        const double peakMiB = static_cast<double>(peakKiB) / 1024.0;
        std::printf(
            "peak memory converting one %d x %d bitmap, %s: %.1f MiB in %.2f s (bound 3 x %.1f MiB + 20 MiB = %.1f "
            "MiB)%s\n",
            WIDTH, HEIGHT, kind.name, peakMiB, seconds, decodedMiB, bound, peakMiB <= bound ? "" : "  MISSED");
        fs::remove(bitmap);
        fs::remove(jpeg);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int small = argc > 1 ? std::atoi(argv[1]) : 100;
    const int large = argc > 2 ? std::atoi(argv[2]) : 10;
    TempFolder folder;
    const BitmapSet set = MakeBitmaps(folder.Path(), small, large);
    std::printf("%d bitmaps of 1024 x 768 and %d of 3000 x 2000, 24 bits; %d rounds, each contestant once a round\n",
                small, large, ROUNDS);

    std::vector<double> program, loading, pixmaps, cjpeg, mogrify, libraryCalls;
    long peakKiB = 0;
    for (int round = 0; round < ROUNDS; ++round) {
        const ProgramRun run = ConvertWithProgram(set, folder.Path() / "program");
        program.push_back(run.seconds);
        loading.push_back(run.loadSeconds);
        pixmaps.push_back(run.pixmapSeconds);
        peakKiB = std::max(peakKiB, run.peakKiB);
        cjpeg.push_back(ConvertWithCjpeg(set, folder.Path() / "cjpeg"));
        mogrify.push_back(ConvertWithMogrify(set, folder.Path() / "mogrify"));
        libraryCalls.push_back(ConvertWithLibraryCallsAlone(set, folder.Path() / "calls"));
    }

    const auto print = [](const char* name, const std::vector<double>& seconds) {
        const Spread spread = SpreadOf(seconds);
        std::printf("%-46s %7.3f %7.3f %7.3f s\n", name, spread.fastest, spread.median, spread.slowest);
    };
    std::printf("%-46s %7s %7s %7s\n", "", "fastest", "median", "slowest");
    print("program (LoadBitmapFile + SaveJpegFile)", program);
    print("  of which LoadBitmapFile, its handle included", loading);
    print("  the pixmap of each handle, timed apart", pixmaps);
    print("DevIL's load with handle and save alone", libraryCalls);
    print("cjpeg -quality 99, once per file", cjpeg);
    print("mogrify -quality 99 -format jpeg", mogrify);
    PrintRatio("cjpeg", program, cjpeg, 1.0);
    PrintRatio("mogrify", program, mogrify, 0.4);

    const double largestMiB = static_cast<double>(set.largestDecodedBytes) / (1024.0 * 1024.0);
    const double peakMiB = static_cast<double>(peakKiB) / 1024.0;
    const double memoryBound = 3 * largestMiB + 20;
    std::printf(
        "peak memory of the conversion: %.1f MiB (target at most 3 x the largest decoded picture, %.1f MiB, + 20 MiB = "
        "%.1f MiB)%s\n",
        peakMiB, largestMiB, memoryBound, peakMiB <= memoryBound ? "" : "  MISSED");
    PrintLargePictureMemory(folder.Path());
    return 0;
}
