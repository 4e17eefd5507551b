/*
 * Runs whole exports in this process against temporary folders. Tests of the fixture fill a
 * project folder below the start folder, call Export(), and then check the tree on the desktop,
 * the rewritten pages, the pictures and the message shown. The fixture replaces the hooks of
 * program.exportRun, so the dialog's text goes into messages and the error text into errorOutput.
 * The checks follow Export() without waiting, so they rely on the export being complete when it
 * returns. The plain tests at the end check the report's text and the lines written to standard
 * error without a project.
 */
#include "export/project_export.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "services/files/system_folders.h"
#include "tests/support/bitmap_files.h"
#include "tests/support/export_process.h"
#include "tests/support/folder_tree.h"
#include "tests/support/image_library_environment.h"
#include "tests/support/jpeg_reader.h"
#include "tests/support/program_texts.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "ui/program.h"

namespace fs = std::filesystem;

namespace {

// GoogleTest takes ownership of the environment, so nothing here may delete it. The initialiser of
// a namespace-scope variable registers it before the tests are run.
const auto* const imageLibrary = ::testing::AddGlobalTestEnvironment(new ImageLibraryEnvironment);

// A program whose start folder, and so its projects folder, and whose desktop are folders of
// the test's own.
class ExportTest : public ::testing::Test {
protected:
    // A fatal failure in here skips the test's body, but TearDown still runs. The lambdas capture
    // the fixture, which outlives the program because the program is its member.
    void SetUp() override {
        MakeFolder(desktop);
        program.catalogue.SetPathPieces();
        program.exportRun.getStartFolder = [this] { return start.Path().string() + "/"; };
        program.exportRun.writeErrorOutput = [this](const std::string& text) { errorOutput += text; };
        ASSERT_EQ(OpenWindow(program.ui.mainWindow, 0, 0, 450, 324, WS_THICKFRAME, nullptr, "export", [] { return 0; }),
                  Outcome());
        // The state in which a project has been chosen and the program is still running: a
        // finished export sets runFlag to 0, while one that never starts leaves it at 1.
        program.ui.selectedProjectName = projectName;
        program.ui.runFlag = 1;
        // Answers at once in place of a real box, so the export never waits for a user. Caption
        // and text are kept as one string with a bar between them. The checks are EXPECT because
        // ASSERT returns without a value and would not compile in a lambda that returns one.
        program.exportRun.showMessageDialog = [this](WindowRecord* owner, const std::string& text,
                                                     const std::string& caption, std::uint32_t flags) {
            EXPECT_EQ(owner, &program.ui.mainWindow);
            EXPECT_EQ(flags, 0u);
            messages.push_back(caption + "|" + text);
            return IDOK;
        };
    }
    void TearDown() override { DisposeWindow(program.ui.mainWindow); }

    void Export() { program.exportRun.ExportProject(); }
    std::set<std::string> Exported() const { return TreeOf(exportFolder); }
    // With any other number of messages the count itself comes back, such as "(0 messages)", so
    // that a failed comparison tells how many there were.
    std::string OnlyMessage() const { return messages.size() == 1 ? messages[0] : "(" + std::to_string(messages.size()) + " messages)"; }

    // The order of the members matters: the folders come first because the variables and paths
    // below are built from them, and the program comes after HOME has been set. Destruction runs
    // backwards, so the program goes before the variables and the folders it used.
    TempFolder start;
    TempFolder home;
    ScopedEnv homeVar{"HOME", home.Path().string()};
    // Without a value here the desktop lookup falls back to .config below the temporary home,
    // where one test puts its user-dirs.dirs.
    ScopedEnv configVar{"XDG_CONFIG_HOME", std::nullopt};
    const fs::path desktop = home.Path() / "Desktop";
    const std::string projectName = "export test";
    const fs::path project = start.Path() / "ProjectFiles" / projectName;
    const fs::path exportFolder = desktop / projectName;
    Program program;
    std::vector<std::string> messages;
    std::string errorOutput;
};

// Has the form in which the dialog hook stores a message, caption first. It is compared letter for
// letter, so it can only change together with the program's own texts.
const std::string FINISHED = "---Folder on Deskstop!--|Finished!";

}  // namespace

// Endings count in either case, so readme.TXT and INDEX.HTML are copied, while .css, .htm and a
// file named just TXT are not. The folder old.html is treated as a folder in spite of its name and
// is made empty.
TEST_F(ExportTest, MixedProjectGivesPagesFoldersAndPictures) {
    WriteFile(project / "index.html", "<img src=\"images/a.bmp\"><img src=\"images/B.BMP\">\n");
    WriteFile(project / "notes.txt", "see a.bmp\r\nand b.bmp");
    WriteFile(project / "readme.TXT", "x.Bmp\n");
    WriteFile(project / "INDEX.HTML", "");
    WriteFile(project / "style.css", "a.bmp");
    WriteFile(project / "page.htm", "a.bmp");
    WriteFile(project / "TXT", "no ending");
    MakeFolder(project / "old.html");
    WriteFile(project / "images/a.bmp", WriteBitmap(MakeTestPicture(8, 6, 1), BitmapKind::Rgb24));
    WriteFile(project / "images/B.BMP", WriteBitmap(MakeTestPicture(5, 3, 2), BitmapKind::Rgb24));

    Export();

    EXPECT_EQ(Exported(), (std::set<std::string>{"index.html", "INDEX.HTML", "notes.txt", "readme.TXT", "images/",
                                                 "images/a.jpeg", "images/B.jpeg", "old.html/"}));
    EXPECT_EQ(ReadFile(exportFolder / "index.html"), "<img src=\"images/a.jpeg\"><img src=\"images/B.jpeg\">\r\n");
    // The source mixes bitmap names with a CRLF line and a last line without an end. The existing
    // CRLF is not doubled, and the last line gains one.
    EXPECT_EQ(ReadFile(exportFolder / "notes.txt"), "see a.jpeg\r\nand b.jpeg\r\n");
    EXPECT_EQ(ReadFile(exportFolder / "readme.TXT"), "x.jpeg\r\n");
    // An empty page has no line, so its copy gets no line end either.
    EXPECT_EQ(ReadFile(exportFolder / "INDEX.HTML"), "");
    EXPECT_GT(JpegPsnr(exportFolder / "images/B.jpeg", MakeTestPicture(5, 3, 2)), 30.0);
    EXPECT_EQ(OnlyMessage(), FINISHED);
    EXPECT_EQ(program.ui.runFlag, 0);
}

// The first subfolder is images, which comes before scripts, so skip.bmp stays behind and scripts
// is made empty. As soon as there is a subfolder, bitmaps beside the pages such as top.bmp are not
// converted. In a.b.bmp only the last ending is replaced.
TEST_F(ExportTest, OnlyTheFirstSubfolderIsConvertedAndNothingDeeperIsMade) {
    WriteFile(project / "images/logo.bmp", WriteBitmap(MakeTestPicture(4, 4, 3), BitmapKind::Rgb24));
    WriteFile(project / "images/a.b.bmp", WriteBitmap(MakeTestPicture(4, 4, 4), BitmapKind::Rgb24));
    MakeFolder(project / "images/deeper");
    MakeFolder(project / "images/old.bmp");  // a folder named like a bitmap is left alone, not reported
    WriteFile(project / "images/inner.html", "a.bmp");
    WriteFile(project / "scripts/skip.bmp", WriteBitmap(MakeTestPicture(4, 4, 5), BitmapKind::Rgb24));
    WriteFile(project / "top.bmp", WriteBitmap(MakeTestPicture(4, 4, 6), BitmapKind::Rgb24));

    Export();

    EXPECT_EQ(Exported(), (std::set<std::string>{"images/", "images/logo.jpeg", "images/a.b.jpeg", "scripts/"}));
    EXPECT_EQ(OnlyMessage(), FINISHED);
}

// The counterpart of top.bmp above: with no subfolder to take pictures from, the project folder's
// own bitmaps are converted.
TEST_F(ExportTest, WithoutSubfoldersThePicturesLandInTheExportFolder) {
    WriteFile(project / "index.html", "<img src=\"logo.bmp\">");
    WriteFile(project / "logo.bmp", WriteBitmap(MakeTestPicture(6, 2, 7), BitmapKind::Rgb24));
    Export();
    EXPECT_EQ(Exported(), (std::set<std::string>{"index.html", "logo.jpeg"}));
    EXPECT_EQ(ReadFile(exportFolder / "index.html"), "<img src=\"logo.jpeg\">\r\n");
    EXPECT_EQ(OnlyMessage(), FINISHED);
}

TEST_F(ExportTest, EmptyProjectGivesAnEmptyExportFolder) {
    MakeFolder(project);
    Export();
    EXPECT_TRUE(fs::is_directory(exportFolder));
    EXPECT_TRUE(Exported().empty());
    EXPECT_EQ(OnlyMessage(), FINISHED);
    EXPECT_EQ(program.ui.runFlag, 0);
}

TEST_F(ExportTest, ExportingAgainReplacesCopiesAndKeepsOtherFiles) {
    WriteFile(project / "index.html", "new a.bmp");
    WriteFile(project / "images/a.bmp", WriteBitmap(MakeTestPicture(8, 8, 9), BitmapKind::Rgb24));
    // The old page has 37 characters and the new copy 12, so a copy written over it without
    // cutting it short would leave an old tail behind.
    WriteFile(exportFolder / "index.html", "old and much longer than the new copy");
    WriteFile(exportFolder / "images/a.jpeg", "stale picture");
    WriteFile(exportFolder / "kept.txt", "only the older copy has me");

    Export();

    EXPECT_EQ(ReadFile(exportFolder / "index.html"), "new a.jpeg\r\n");
    EXPECT_GT(JpegPsnr(exportFolder / "images/a.jpeg", MakeTestPicture(8, 8, 9)), 30.0);
    EXPECT_EQ(ReadFile(exportFolder / "kept.txt"), "only the older copy has me");
    EXPECT_EQ(OnlyMessage(), FINISHED);
}

TEST_F(ExportTest, AMissingProjectFolderIsReportedOnceAndOnStandardError) {
    Export();  // the project was never made, as if removed after the list was filled
    const std::string text = "The export is incomplete: 1 item could not be exported.\n\ncannot read the project folder " +
                             project.string() + ": No such file or directory";
    EXPECT_EQ(OnlyMessage(), INCOMPLETE_CAPTION + "|" + text);
    // The hook receives the bare text, without the caption and without the "pictrim: " that
    // WriteToStandardError puts before each line.
    EXPECT_EQ(errorOutput, text);
    EXPECT_EQ(program.ui.runFlag, 0);
}

// The hidden files that a killed run left behind go, also those of a process that has ended and
// is not yet reaped (a killed run's worker, until init reaps it); those of a run that still goes
// on, and files that only look like them, stay.
TEST_F(ExportTest, LeftoversOfAKilledRunAreRemovedAndNothingElse) {
    // A child that has ended and been reaped gives a process number that belongs to no running
    // process. The children leave through _exit, so they run none of the exit handlers inherited
    // from the test program.
    const pid_t dead = fork();
    if (dead == 0) _exit(0);
    ASSERT_GT(dead, 0);
    ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
    // Not reaped until after the export, so its number still exists while the export looks at it.
    // A plain signal 0 probe would succeed for it, as for a living process.
    const pid_t zombie = fork();
    if (zombie == 0) _exit(0);
    ASSERT_GT(zombie, 0);
    siginfo_t ended{};
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(zombie), &ended, WEXITED | WNOWAIT), 0);  // ended, not reaped
    const std::string deadPid = std::to_string(dead), livePid = std::to_string(getpid());
    WriteFile(project / "index.html", "a.bmp");
    WriteFile(project / "images/a.bmp", WriteBitmap(MakeTestPicture(4, 4, 1), BitmapKind::Rgb24));
    MakeFolder(project / "scripts");
    // Each of these misses the pattern in one way: a process that is alive (this one), no numbers
    // at all, no number at the end, no leading dot, or something after the ending.
    const std::set<std::string> kept = {".pictrim-" + livePid + "-1.tmp", ".pictrim-notes.tmp", ".pictrim-" + deadPid + "-x.tmp",
                                        "pictrim-" + deadPid + "-1.tmp", ".pictrim-" + deadPid + "-1.tmp.txt"};
    const std::set<std::string> removed = {".pictrim-" + deadPid + "-1.tmp", ".pictrim-" + deadPid + "-12.jpeg",
                                           ".pictrim-" + std::to_string(zombie) + "-3.tmp"};
    // The leftovers are put in the export folder and in both subfolders, so scripts must be
    // cleaned too although none of its files are converted.
    for (const char* folder : {"", "images/", "scripts/"})
        for (const auto& names : {kept, removed})
            for (const auto& name : names) WriteFile(exportFolder / (folder + name), "left");

    Export();
    ASSERT_EQ(waitpid(zombie, nullptr, 0), zombie);

    std::set<std::string> expected = {"index.html", "images/", "images/a.jpeg", "scripts/"};
    for (const char* folder : {"", "images/", "scripts/"})
        for (const auto& name : kept) expected.insert(folder + name);
    EXPECT_EQ(Exported(), expected);
    EXPECT_EQ(OnlyMessage(), FINISHED);
}

TEST_F(ExportTest, ADesktopThatCannotBeWrittenIsReported) {
    WriteFile(project / "index.html", "x");
    WriteFile(project / "notes.txt", "y");
    MakeFolder(project / "images");
    // A file where the desktop's parent should be: no folder can be made below it, even by root.
    WriteFile(home.Path() / "blocked", "a file");
    // Moves the desktop below the plain file. The program has to expand $HOME itself, as the path
    // in the expected message shows.
    WriteFile(home.Path() / ".config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/blocked/Desktop\"\n");

    Export();

    // Nothing of the export can be written, which is said once rather than for every item.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], INCOMPLETE_CAPTION + "|The export is incomplete: 1 item could not be exported.\n\n" +
                               "cannot create the desktop folder " + (home.Path() / "blocked/Desktop").string() +
                               ": Not a directory");
}

TEST_F(ExportTest, ABitmapThatCannotBeReadIsNamedAndTheOthersConverted) {
    WriteFile(project / "images/a.bmp", WriteBitmap(MakeTestPicture(4, 4, 1), BitmapKind::Rgb24));
    // A bitmap that holds a PNG picture, which the program cannot convert.
    WriteFile(project / "images/modern.bmp", AssembleBitmap({.width = 4, .height = 4, .bitCount = 0, .compression = 5, .pixelData = "\x89PNG"}));
    WriteFile(project / "images/truncated.bmp", "BM but nothing else");
    WriteFile(project / "images/c.bmp", WriteBitmap(MakeTestPicture(4, 4, 2), BitmapKind::Rgb24));

    Export();

    EXPECT_EQ(Exported(), (std::set<std::string>{"images/", "images/a.jpeg", "images/c.jpeg"}));
    EXPECT_GT(JpegPsnr(exportFolder / "images/c.jpeg", MakeTestPicture(4, 4, 2)), 30.0);
    ASSERT_EQ(messages.size(), 1u);
    // Only the count, and each name with the colon after it, are checked, which leaves the wording
    // of the reasons free. The tree above also shows that neither failed bitmap leaves a picture
    // behind.
    EXPECT_NE(messages[0].find("The export is incomplete: 2 items"), std::string::npos) << messages[0];
    EXPECT_NE(messages[0].find("images/modern.bmp: "), std::string::npos) << messages[0];
    EXPECT_NE(messages[0].find("images/truncated.bmp: "), std::string::npos) << messages[0];
}

TEST_F(ExportTest, MoreNamesThanTheTablesReserveAreAllExported) {
    for (int i = 0; i < 601; ++i) WriteFile(project / ("page" + std::to_string(i) + ".html"), "p.bmp");
    MakeFolder(project / "a images");  // the first subfolder in the folder order
    for (int i = 0; i < 510; ++i) MakeFolder(project / ("folder" + std::to_string(i)));
    for (int i = 0; i < 1201; ++i) WriteFile(project / ("a images/b" + std::to_string(i) + ".bmp"), WriteBitmap(MakeTestPicture(1, 1, i), BitmapKind::Rgb24));

    Export();

    // Folders are listed with a slash at the end, so no entry can be counted twice. The 511
    // folders are the 510 numbered ones and "a images".
    std::size_t pages = 0, folders = 0, pictures = 0;
    for (const auto& name : Exported()) {
        if (name.ends_with(".html")) ++pages;
        else if (name.ends_with("/")) ++folders;
        else if (name.ends_with(".jpeg")) ++pictures;
    }
    EXPECT_EQ(pages, 601u);
    EXPECT_EQ(folders, 511u);
    EXPECT_EQ(pictures, 1201u);
    EXPECT_EQ(OnlyMessage(), FINISHED);
}

TEST_F(ExportTest, AnEmptyProjectNameStartsNothing) {
    // With an empty name the project's path would be ProjectFiles itself, and this file would be
    // exported as if it were a page.
    WriteFile(start.Path() / "ProjectFiles" / "stray.txt", "would land on the desktop");
    program.ui.selectedProjectName.clear();
    Export();
    EXPECT_TRUE(TreeOf(desktop).empty());
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(program.ui.runFlag, 1);
}

// A failure recorded without a name is listed by its reason alone, with no colon before it, and
// still counts: 40 files and one folder make 41. Every entry in lines starts with a line end,
// which gives the blank line below the heading.
TEST(ExportReport, ListsEveryFailureHoweverMany) {
    ExportReport report;
    EXPECT_EQ(report.MessageText("/"), "Finished!");
    std::string lines;
    for (int i = 0; i < 40; ++i) {
        report.Record("f" + std::to_string(i) + ".txt", "cannot read: Input/output error");
        lines += "\nf" + std::to_string(i) + ".txt: cannot read: Input/output error";
    }
    report.Record("", "cannot read the project folder /p: Permission denied");
    lines += "\ncannot read the project folder /p: Permission denied";
    EXPECT_EQ(report.MessageText("/"), "The export is incomplete: 41 items could not be exported.\n" + lines);
}

TEST(ExportReport, StandardErrorGetsEveryLineAfterTheProgramsName) {
    ::testing::internal::CaptureStderr();
    // The empty line gets the program's name as well, and the last line gets the line end that the
    // text lacks.
    ProjectExport::WriteToStandardError("The export is incomplete: 2 items could not be exported.\n\na: x\nb: y");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "pictrim: The export is incomplete: 2 items could not be exported.\npictrim: \npictrim: a: x\npictrim: b: y\n");
}
