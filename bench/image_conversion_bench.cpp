// Bitmaps converted to JPEG by the program's own LoadBitmapFile and SaveJpegFile, against
// libjpeg-turbo's cjpeg (run once per file) and ImageMagick's mogrify (one run over all files)
// at the same quality of 99, in the same run on the same generated 24-bit bitmaps.
//
//   build/bench/image_conversion_bench [small] [large]     (needs an X display)
//
// small bitmaps of 1024 x 768 (100 unless given) and large ones of 3000 x 2000 (10). Each of
// the three is timed three times and its best time counts. The program's conversion runs in a
// child process of its own, so that its peak memory is its own and not that of the generator.
// The X pixmap that each load makes is also timed apart, because it is the one piece of work
// that neither peer does: the design holds a bitmap handle per load, and DevIL makes it by
// converting the picture once more and sending all of it to the X server. So are the library
// calls alone, DevIL's load with its pixmap and DevIL's save, without the program's checks.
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
#include "services/image_library.h"
#include "tests/support/bitmap_files.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

constexpr int Rounds = 3;

struct BitmapSet {
    fs::path folder;
    std::vector<std::string> names;  // without ".bmp"
    std::uintmax_t largestBytes = 0;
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
    for (int i = 0; i < small + large; ++i)
        set.names.push_back((i < small ? "small" : "large") + std::to_string(i));
    InChild([&] {
        for (int i = 0; i < small + large; ++i) {
            const Picture picture = i < small ? MakeTestPicture(1024, 768, static_cast<unsigned>(i))
                                              : MakeTestPicture(3000, 2000, static_cast<unsigned>(i));
            WriteFile(set.folder / (set.names[i] + ".bmp"), WriteBitmap(picture, BitmapKind::Rgb24));
        }
    });
    for (const std::string& name : set.names)
        set.largestBytes = std::max(set.largestBytes, fs::file_size(set.folder / (name + ".bmp")));
    return set;
}

void ClearFolder(const fs::path& folder) {
    fs::remove_all(folder);
    fs::create_directories(folder);
}

struct ProgramRun {
    double seconds = 0;
    double loadSeconds = 0;    // of which LoadBitmapFile: the reading, the check and the X pixmap
    double pixmapSeconds = 0;  // making the X pixmaps alone, timed again after the run
    long peakKiB = 0;
};

// The bitmap handle that each load makes (an X pixmap, which the design requires and nothing
// uses), timed apart: one more pixmap of each picture, made and deleted.
double TimePixmaps(const BitmapSet& set, WindowRecord& window, ExportFileNames& names, ImageConversion& images) {
    double seconds = 0;
    for (const std::string& name : set.names) {
        names.sourceFileName = (set.folder / (name + ".bmp")).string();
        images.LoadBitmapFile();
        DeviceContext context = TakeDeviceContext(window);
        const auto start = std::chrono::steady_clock::now();
        const BitmapHandle extra = BitmapOfCurrentImage(context);
        seconds += SecondsSince(start);
        DeleteImage(extra, 0);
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
        if (OpenWindow(window, 0, 0, 450, 324, WS_THICKFRAME, nullptr, "bench", [] { return 0; }) != 0) _exit(1);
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
            if (!images.loaded || !images.saveFailure.empty()) _exit(1);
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
// them: DevIL loading the file together with its X pixmap, then DevIL saving the JPEG. This is
// the floor for any program that converts as the design says.
double ConvertWithLibraryCallsAlone(const BitmapSet& set, const fs::path& out) {
    ClearFolder(out);
    int microseconds = 0;
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) std::exit(1);
    InChild([&] {
        WindowRecord window;
        if (OpenWindow(window, 0, 0, 450, 324, WS_THICKFRAME, nullptr, "bench", [] { return 0; }) != 0) _exit(1);
        InitImageLibrary();
        DeviceContext context = TakeDeviceContext(window);
        const auto start = std::chrono::steady_clock::now();
        for (const std::string& name : set.names) {
            const ImageLoad load = LoadImageAsBitmapByDevIL((set.folder / (name + ".bmp")).string(), context);
            const std::string failure = SaveCurrentImageAsJpeg((out / (name + ".jpeg")).string());
            DeleteImage(load.bitmap, 0);
            if (!load.loaded || !failure.empty()) _exit(1);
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
    for (const std::string& name : set.names)
        fs::copy_file(set.folder / (name + ".bmp"), out / (name + ".bmp"));
    const auto start = std::chrono::steady_clock::now();
    Run("cd '" + out.string() + "' && mogrify -quality 99 -format jpeg *.bmp");
    return SecondsSince(start);
}

}  // namespace

int main(int argc, char** argv) {
    const int small = argc > 1 ? std::atoi(argv[1]) : 100;
    const int large = argc > 2 ? std::atoi(argv[2]) : 10;
    TempFolder folder;
    const BitmapSet set = MakeBitmaps(folder.Path(), small, large);
    std::printf("%d bitmaps of 1024 x 768 and %d of 3000 x 2000, 24 bits; best of %d rounds\n", small, large, Rounds);

    ProgramRun program{1e9, 0, 0, 0};
    double cjpeg = 1e9, mogrify = 1e9, libraryCalls = 1e9;
    for (int round = 0; round < Rounds; ++round) {
        const ProgramRun run = ConvertWithProgram(set, folder.Path() / "program");
        if (run.seconds < program.seconds)
            program = ProgramRun{run.seconds, run.loadSeconds, run.pixmapSeconds, program.peakKiB};
        program.peakKiB = std::max(program.peakKiB, run.peakKiB);
        cjpeg = std::min(cjpeg, ConvertWithCjpeg(set, folder.Path() / "cjpeg"));
        mogrify = std::min(mogrify, ConvertWithMogrify(set, folder.Path() / "mogrify"));
        libraryCalls = std::min(libraryCalls, ConvertWithLibraryCallsAlone(set, folder.Path() / "calls"));
    }

    const double largestMiB = static_cast<double>(set.largestBytes) / (1024.0 * 1024.0);
    const double peakMiB = static_cast<double>(program.peakKiB) / 1024.0;
    const double memoryBound = 3 * largestMiB + 20;
    std::printf("program (LoadBitmapFile + SaveJpegFile): %7.3f s, of which loading %.3f s\n", program.seconds,
                program.loadSeconds);
    std::printf("  making the X pixmaps alone, timed apart: %.3f s\n", program.pixmapSeconds);
    std::printf("DevIL's load with pixmap and save alone: %7.3f s (/ cjpeg %.2f, / mogrify %.2f)\n", libraryCalls,
                libraryCalls / cjpeg, libraryCalls / mogrify);
    std::printf("cjpeg -quality 99, once per file:        %7.3f s\n", cjpeg);
    std::printf("mogrify -quality 99 -format jpeg:        %7.3f s\n", mogrify);
    std::printf("program / cjpeg:   %.2f (target at most 1.10)%s\n", program.seconds / cjpeg,
                program.seconds <= 1.1 * cjpeg ? "" : "  MISSED");
    std::printf("program / mogrify: %.2f (target at most 0.50)%s\n", program.seconds / mogrify,
                program.seconds <= 0.5 * mogrify ? "" : "  MISSED");
    const double withoutPixmaps = program.seconds - program.pixmapSeconds;
    std::printf("without the X pixmaps: program / cjpeg %.2f, program / mogrify %.2f\n", withoutPixmaps / cjpeg,
                withoutPixmaps / mogrify);
    std::printf("peak memory of the conversion: %.1f MiB (target about 3 x %.1f MiB + 20 MiB = %.1f MiB)%s\n", peakMiB,
                largestMiB, memoryBound, peakMiB <= memoryBound ? "" : "  MISSED");
    return 0;
}
