// A whole export of a generated project through the program's own export run, against the
// same work done by a shell script with mkdir, sed and cjpeg in the same run.
//
//   build/bench/project_export_bench [pages] [bitmaps]     (needs an X display)
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "services/system_folders.h"
#include "tests/support/bitmap_files.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "ui/program.h"

namespace fs = std::filesystem;

namespace {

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

double SecondsOf(const auto& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Run(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int pages = argc > 1 ? std::atoi(argv[1]) : 300;
    const int bitmaps = argc > 2 ? std::atoi(argv[2]) : 100;

    TempFolder home;
    ScopedEnv homeVar("HOME", home.Path().string());
    ScopedEnv configVar("XDG_CONFIG_HOME", std::nullopt);
    const std::string projectName = "export-bench-" + std::to_string(getpid());
    const fs::path project = fs::path(GetStartFolder()) / "ProjectFiles" / projectName;
    const fs::path desktop = home.Path() / "Desktop";
    MakeFolder(desktop);

    std::printf("making %d pages of 50 KB and %d bitmaps of 1024 x 768 ...\n", pages, bitmaps);
    for (int i = 0; i < pages; ++i) WriteFile(project / ("page" + std::to_string(i) + ".html"), MakePage(i));
    for (int i = 0; i < bitmaps; ++i)
        WriteFile(project / ("images/item" + std::to_string(i) + ".bmp"), WriteBitmap(MakeTestPicture(1024, 768, i), BitmapKind::Rgb24));
    // After "images" in the folder order, so that images is the first subfolder, whose bitmaps are converted.
    for (const char* empty : {"scripts", "styles", "video"}) MakeFolder(project / empty);

    Program program;
    program.catalogue.SetPathPieces();
    program.catalogue.SetStartFolderAndPattern();
    if (OpenWindow(program.ui.mainWindow, 0, 0, 450, 324, WS_THICKFRAME, nullptr, "bench", [] { return 0; }) != 0) {
        std::fprintf(stderr, "needs an X display\n");
        return 1;
    }
    program.images.StartImageLibrary();
    program.ui.selectedProjectName = projectName;
    std::string message;
    program.exportRun.showMessageDialog = [&](WindowRecord*, const std::string& text, const std::string&, std::uint32_t) {
        message = text;
        return IDOK;
    };

    const double ours = SecondsOf([&] { program.exportRun.ExportProject(); });
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);

    // The same export as a shell script would do it, from the same files.
    const fs::path scriptOut = home.Path() / "script-export";
    WriteFile(home.Path() / "export.sh",
              "set -e\n"
              "src=\"$1\"; out=\"$2\"\n"
              "mkdir -p \"$out\"\n"
              "for d in \"$src\"/*/; do mkdir -p \"$out/$(basename \"$d\")\"; done\n"
              "for f in \"$src\"/*.html; do sed 's/\\.bmp/.jpeg/g' \"$f\" > \"$out/$(basename \"$f\")\"; done\n"
              "for b in \"$src\"/images/*.bmp; do\n"
              "  cjpeg -quality 99 -outfile \"$out/images/$(basename \"$b\" .bmp).jpeg\" \"$b\"\n"
              "done\n");
    const double shell = SecondsOf([&] {
        Run("bash '" + (home.Path() / "export.sh").string() + "' '" + project.string() + "' '" + scriptOut.string() + "'");
    });

    std::printf("export run: %.3f s   shell script (mkdir, sed, cjpeg -quality 99): %.3f s   ratio %.2f (target <= 1.10)\n",
                ours, shell, ours / shell);
    std::printf("peak memory of the export run: %.1f MB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
    int pictures = 0;
    for (const auto& entry : fs::directory_iterator(desktop / projectName / "images"))
        pictures += entry.path().extension() == ".jpeg";
    std::printf("JPEG files written: %d of %d; message: %s\n", pictures, bitmaps, message.c_str());

    program.images.StopImageLibrary();
    DisposeWindow(program.ui.mainWindow);
    fs::remove_all(project);
    return 0;
}
