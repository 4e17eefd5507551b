// Makes the demo project that scripts/run puts in ProjectFiles on a first start: two pages and
// a note that name three small bitmaps in an images folder.
//
//   make_demo_project FOLDER
#include <cstdio>
#include <filesystem>

#include "tests/support/bitmap_files.h"
#include "tests/support/temp_folder.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_demo_project FOLDER\n");
        return 2;
    }
    const std::filesystem::path project = argv[1];
    WriteFile(project / "index.html",
              "<!DOCTYPE html>\n<html>\n<head><title>Demo site</title></head>\n<body>\n"
              "<h1><img src=\"images/logo.bmp\" alt=\"logo\"> Demo site</h1>\n"
              "<p><img src=\"images/banner.bmp\" alt=\"banner\"></p>\n"
              "<p>See the <a href=\"about.html\">about page</a>.</p>\n</body>\n</html>\n");
    WriteFile(project / "about.html",
              "<!DOCTYPE html>\n<html>\n<head><title>About</title></head>\n<body>\n"
              "<p><img src=\"images/photo.BMP\" alt=\"photo\"> Made with bitmaps, shipped as JPEG.</p>\n"
              "</body>\n</html>\n");
    WriteFile(project / "notes.txt", "Pictures: logo.bmp, banner.bmp, photo.BMP\r\n");
    WriteFile(project / "images/logo.bmp", WriteBitmap(MakeTestPicture(64, 64, 1), BitmapKind::Rgb24));
    WriteFile(project / "images/banner.bmp", WriteBitmap(MakeTestPicture(320, 80, 2), BitmapKind::Rgb24));
    WriteFile(project / "images/photo.BMP", WriteBitmap(MakeTestPicture(160, 120, 3), BitmapKind::Rgb24));
    std::printf("made the demo project %s\n", project.c_str());
    return 0;
}
