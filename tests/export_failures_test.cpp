// What an export run that cannot do everything leaves behind and says: each case on real
// folders, run by the real export in a process of its own (as the user nobody when the tests
// run as root, so that permissions hold), judged by the box's text, the files in the export
// folder and the earlier copy that must stay as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/bitmap_files.h"
#include "tests/support/export_process.h"
#include "tests/support/folder_tree.h"
#include "tests/support/jpeg_reader.h"
#include "tests/support/program_texts.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

const std::string PROJECT = "site";

// The lines of a box's text after its heading and the blank line below it.
std::vector<std::string> ItemLines(const std::string& text) {
    std::vector<std::string> lines;
    const std::size_t start = text.find("\n\n");
    if (start == std::string::npos) return lines;
    for (std::size_t from = start + 2;;) {
        const std::size_t end = text.find('\n', from);
        lines.push_back(text.substr(from, end - from));
        if (end == std::string::npos) return lines;
        from = end + 1;
    }
}

std::string Heading(std::size_t items) {
    return "The export is incomplete: " + std::to_string(items) + (items == 1 ? " item" : " items") +
           " could not be exported.";
}

const std::string PAGE = "<img src=\"images/a.bmp\">\n";
const std::string PAGE_COPY = "<img src=\"images/a.jpeg\">\r\n";
const std::string EARLIER = "the earlier copy";

// Where a case works: the project, the export folder and the home whose Desktop holds it.
struct Places {
    fs::path root, project, home, exportFolder;
};

struct FailureCase {
    const char* name;
    // Makes the project, an earlier copy, and the obstacle.
    std::function<void(const Places&)> arrange;
    // The box's lines below its heading, "{project}" standing for the project folder's path.
    std::vector<std::string> lines;
    // The export folder afterwards, and the files of the earlier copy that must be as they were.
    std::set<std::string> tree;
    std::map<std::string, std::string> unchanged;
    ExportRunOptions options{.asNobody = true};
    // Further checks of the export folder.
    std::function<void(const fs::path& exportFolder)> check;
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

void MakeProject(const Places& at) {
    WriteFile(at.project / "index.html", PAGE);
    WriteFile(at.project / "images/a.bmp", WriteBitmap(MakeTestPicture(8, 8, 1), BitmapKind::Rgb24));
}

void MakeEarlierCopy(const Places& at) {
    WriteFile(at.exportFolder / "index.html", EARLIER);
    WriteFile(at.exportFolder / "images/a.jpeg", EARLIER);
}

void SetMode(const fs::path& path, mode_t mode) { ASSERT_EQ(chmod(path.c_str(), mode), 0) << path; }

std::string Replaced(std::string text, const std::string& placeholder, const std::string& value) {
    for (std::size_t at; (at = text.find(placeholder)) != std::string::npos;)
        text.replace(at, placeholder.size(), value);
    return text;
}

// A long name for a page whose copy's path the system cannot take, though its source's it can.
const std::string LONG_PAGE = std::string(200, 'p') + ".html";

// A picture whose JPEG file takes far more room than a small desktop has: noise does not compress.
Picture NoisePicture(int side) {
    Picture picture = MakeTestPicture(side, side, 9);
    unsigned state = 12345;
    for (auto& pixel : picture.pixels) {
        state = state * 1103515245u + 12345u;
        pixel = {static_cast<std::uint8_t>(state >> 24), static_cast<std::uint8_t>(state >> 16),
                 static_cast<std::uint8_t>(state >> 8)};
    }
    return picture;
}

const FailureCase FAILURE_CASES[] = {
    {"ProjectFolderWithoutRights",
     [](const Places& at) {
         MakeProject(at);
         MakeEarlierCopy(at);
         SetMode(at.project, 0);
     },
     {"cannot read the project folder {project}: Permission denied"},
     {"index.html", "images/", "images/a.jpeg"},
     {{"index.html", EARLIER}, {"images/a.jpeg", EARLIER}}},
    {"ProjectFolderGone",
     [](const Places&) {},
     {"cannot read the project folder {project}: No such file or directory"},
     {},
     {}},
    {"ProjectIsAFile",
     [](const Places& at) { WriteFile(at.project, "a file where the project was"); },
     {"cannot read the project folder {project}: Not a directory"},
     {},
     {}},
    {"FirstSubfolderWithoutRights",
     [](const Places& at) {
         MakeProject(at);
         MakeEarlierCopy(at);
         SetMode(at.project / "images", 0);
     },
     {"images/: cannot read the folder: Permission denied"},
     {"index.html", "images/", "images/a.jpeg"},
     {{"images/a.jpeg", EARLIER}}},
    {"FirstSubfolderThatCanOnlyBeEntered",
     [](const Places& at) {
         MakeProject(at);
         SetMode(at.project / "images", 0100);
     },
     {"images/: cannot read the folder: Permission denied"},
     {"index.html", "images/"},
     {{"index.html", PAGE_COPY}}},
    {"FirstSubfolderThatCanOnlyBeListed",
     [](const Places& at) {
         MakeProject(at);
         MakeEarlierCopy(at);
         SetMode(at.project / "images", 0400);
     },
     {"images/a.bmp: cannot read: Permission denied"},
     {"index.html", "images/", "images/a.jpeg"},
     {{"index.html", PAGE_COPY}, {"images/a.jpeg", EARLIER}}},
    {"ProjectFolderThatCanOnlyBeListed",
     [](const Places& at) {
         MakeProject(at);
         SetMode(at.project, 0400);
     },
     // Its subfolders are still told from its files, and made.
     {"images/: cannot read the folder: Permission denied", "index.html: cannot read: Permission denied"},
     {"images/"},
     {}},
    {"UnreadablePage",
     [](const Places& at) {
         MakeProject(at);
         MakeEarlierCopy(at);
         SetMode(at.project / "index.html", 0);
     },
     {"index.html: cannot read: Permission denied"},
     {"index.html", "images/", "images/a.jpeg"},
     {{"index.html", EARLIER}}},
    {"ExportSubfolderNotWritable",
     [](const Places& at) {
         MakeProject(at);
         MakeEarlierCopy(at);
         SetMode(at.exportFolder / "images", 0555);
     },
     {"images/a.bmp: cannot save: Permission denied"},
     {"index.html", "images/", "images/a.jpeg"},
     {{"index.html", PAGE_COPY}, {"images/a.jpeg", EARLIER}}},
    {"ExportFolderNotWritable",
     [](const Places& at) {
         MakeProject(at);
         WriteFile(at.exportFolder / "index.html", EARLIER);
         SetMode(at.exportFolder, 0555);
     },
     {"images/: cannot create the folder: Permission denied", "index.html: cannot write: Permission denied",
      "images/a.bmp: cannot save: No such file or directory"},
     {"index.html"},
     {{"index.html", EARLIER}}},
    {"TwoBitmapsWithOneJpegName",
     [](const Places& at) {
         WriteFile(at.project / "index.html", "<img src=\"images/x.bmp\"><img src=\"images/x.BMP\">");
         WriteFile(at.project / "images/x.BMP", WriteBitmap(MakeTestPicture(8, 8, 1), BitmapKind::Rgb24));
         WriteFile(at.project / "images/x.bmp", WriteBitmap(MakeTestPicture(8, 8, 2), BitmapKind::Rgb24));
     },
     // The folder order puts x.BMP first ('B' before 'b'): it keeps the name.
     {"images/x.bmp: its JPEG name x.jpeg is taken by x.BMP"},
     {"index.html", "images/", "images/x.jpeg"},
     {{"index.html", "<img src=\"images/x.jpeg\"><img src=\"images/x.jpeg\">\r\n"}},
     {},
     [](const fs::path& exportFolder) {
         EXPECT_GT(JpegPsnr(exportFolder / "images/x.jpeg", MakeTestPicture(8, 8, 1)), 30.0)
             << "the picture of x.BMP, which came first";
     }},
    {"NameTooLongForTheDesktop",
     [](const Places& at) {
         WriteFile(at.project / "index.html", PAGE);
         WriteFile(at.project / LONG_PAGE, "a.bmp");
     },
     {LONG_PAGE + ": cannot write: File name too long"},
     {"index.html"},
     {{"index.html", PAGE_COPY}}},
};

class ExportFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ExportFailureTest, NamesEveryItemMissingAndOverwritesNothing) {
    const FailureCase& c = GetParam();
    TempFolder root;
    Places at{root.Path(), root.Path() / "ProjectFiles" / PROJECT, root.Path() / "home", {}};
    if (std::string(c.name) == "NameTooLongForTheDesktop") {
        // A desktop so deep that the export folder's path still fits, but not with the long name.
        at.home = root.Path();
        for (int i = 0; i < 19; ++i) at.home /= std::string(200, static_cast<char>('a' + i));
        at.home /= std::string(3950 - at.home.string().size(), 'z');
    }
    at.exportFolder = at.home / "Desktop" / PROJECT;
    MakeFolder(at.home / "Desktop");
    MakeFolder(at.root / "ProjectFiles");
    c.arrange(at);
    GiveToNobody(at.root);

    const ExportRunResult run = RunExport(at.root, PROJECT, at.home, c.options);

    EXPECT_EQ(run.exitCode, 0) << run.errorOutput;
    EXPECT_EQ(run.caption, INCOMPLETE_CAPTION);
    std::vector<std::string> expected;
    for (const auto& line : c.lines) expected.push_back(Replaced(line, "{project}", at.project.string()));
    EXPECT_EQ(run.text.substr(0, run.text.find('\n')), Heading(expected.size())) << run.text;
    EXPECT_EQ(ItemLines(run.text), expected) << run.text;
    for (const auto& line : expected)
        EXPECT_NE(run.errorOutput.find("pictrim: " + line + "\n"), std::string::npos) << run.errorOutput;

    EXPECT_EQ(TreeOf(at.exportFolder), c.tree);
    for (const auto& [name, bytes] : c.unchanged) EXPECT_EQ(ReadFile(at.exportFolder / name), bytes) << name;
    if (c.check) c.check(at.exportFolder);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExportFailureTest, ::testing::ValuesIn(FAILURE_CASES),
                         [](const auto& test) { return std::string(test.param.name); });

// A desktop that runs out of room: the page and the picture that do not fit are named with the
// system's reason, and neither a part of them nor a temporary file is left. The small page and
// picture are written while the large ones fill the room for a moment, so either of them may
// fail the same way; whichever is there is whole, and whichever is not is named.
TEST(ExportFullDisk, NamesWhatDidNotFitAndLeavesNoPartOfIt) {
    if (!CanMountSmallFileSystem()) GTEST_SKIP() << "this machine lets no test mount a file system of its own";
    TempFolder root;
    const fs::path project = root.Path() / "ProjectFiles" / PROJECT;
    WriteFile(project / "small.html", "<img src=\"images/a.bmp\">");
    WriteFile(project / "large.html", std::string(400 * 1024, 'x'));
    WriteFile(project / "images/a.bmp", WriteBitmap(NoisePicture(8), BitmapKind::Rgb24));
    WriteFile(project / "images/noise.bmp", WriteBitmap(NoisePicture(400), BitmapKind::Rgb24));
    MakeFolder(root.Path() / "home/Desktop");

    const ExportRunResult run = RunExport(root.Path(), PROJECT, root.Path() / "home", {.desktopKiB = 256});

    EXPECT_EQ(run.exitCode, 0) << run.errorOutput;
    EXPECT_EQ(run.caption, INCOMPLETE_CAPTION);
    const std::vector<std::string> lines = ItemLines(run.text);
    const auto named = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    const std::string smallPage = "small.html: cannot write: No space left on device";
    const std::string smallPicture = "images/a.bmp: cannot save: No space left on device";
    // What must fail and what may; the pages come first, each in the table's order.
    std::set<std::string> expected{"large.html: cannot write: No space left on device",
                                   "images/noise.bmp: cannot save: No space left on device"};
    if (named(smallPage)) expected.insert(smallPage);
    if (named(smallPicture)) expected.insert(smallPicture);
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()), expected) << run.text;
    EXPECT_EQ(lines.size(), expected.size()) << run.text;
    EXPECT_TRUE(std::is_partitioned(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find(".html") != std::string::npos;
    })) << run.text;
    std::set<std::string> tree{"site/", "site/images/"};
    if (!named(smallPage)) tree.insert("site/small.html");
    if (!named(smallPicture)) tree.insert("site/images/a.jpeg");
    EXPECT_EQ(run.desktopTree, tree);
}

}  // namespace
