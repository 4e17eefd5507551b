/*
 * Checks the folder functions against real files, links and environment variables. Each test that
 * needs files builds them in temporary folders of its own, and the desktop test also points HOME
 * and XDG_CONFIG_HOME there, so the results do not depend on the user's own desktop settings.
 * Expected values are written out as paths or outcomes beside the input that leads to them.
 */
#include "services/files/system_folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

TEST(SystemFolders, StartFolderIsTheProgramsFolderWithASlash) {
    const std::string start = GetStartFolder();
    // Stops the test here, since back() must not be called on an empty string.
    ASSERT_FALSE(start.empty());
    EXPECT_EQ(start.back(), '/');
    // Appending an empty path adds the trailing slash; paths with and without it compare unequal.
    EXPECT_EQ(std::filesystem::path(start), std::filesystem::canonical("/proc/self/exe").parent_path() / "");
}

TEST(SystemFolders, DesktopComesFromUserDirsOrHome) {
    TempFolder home;
    ScopedEnv homeVar("HOME", home.Path().string());
    ScopedEnv configVar("XDG_CONFIG_HOME", std::nullopt);

    struct Case {
        const char* userDirs;  // nullptr: no file
        std::string expected;
    };
    // A trailing slash is dropped and escaped quotes are resolved. A file without a desktop entry,
    // or with a relative path in it, gives the same folder as no file.
    const Case cases[] = {
        {nullptr, home / "Desktop"},
        {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n", home / "Schreibtisch"},
        {"XDG_DESKTOP_DIR=\"/srv/desk/\"\n", "/srv/desk"},
        {"XDG_DESKTOP_DIR=\"$HOME/My \\\"Desk\\\"\"\n", home / "My \"Desk\""},
        {"XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", home / "Desktop"},
        {"XDG_DESKTOP_DIR=\"relative\"\n", home / "Desktop"},
    };
    for (const auto& c : cases) {
        // Keeps one case's file from being read by the next; removing a file that is not there is
        // no error.
        std::filesystem::remove(home / ".config/user-dirs.dirs");
        if (c.userDirs != nullptr) WriteFile(home / ".config/user-dirs.dirs", c.userDirs);
        EXPECT_EQ(GetSpecialFolder(DESKTOP_FOLDER), c.expected) << (c.userDirs ? c.userDirs : "(no file)");
    }

    TempFolder config;
    ScopedEnv otherConfig("XDG_CONFIG_HOME", config.Path().string());
    // HOME still holds the last case's file, which leads to Desktop, so getting Elsewhere proves
    // that XDG_CONFIG_HOME was followed.
    WriteFile(config / "user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Elsewhere\"\n");
    EXPECT_EQ(GetSpecialFolder(DESKTOP_FOLDER), home / "Elsewhere");
    EXPECT_EQ(GetSpecialFolder(5), "");
}

TEST(SystemFolders, CreateFolderMakesOneLevelOnly) {
    TempFolder folder;
    // Starts as a failure, so that the comparison after the first call shows that success
    // overwrites it.
    Outcome why = Outcome::Failed("not set");
    EXPECT_NE(CreateFolder(folder / "new", &why), 0);
    EXPECT_EQ(why, Outcome());
    EXPECT_TRUE(FolderExists(folder / "new"));
    EXPECT_EQ(CreateFolder(folder / "new", &why), 0);
    EXPECT_EQ(why, Outcome::Failed("File exists"));
    EXPECT_EQ(CreateFolder(folder / "missing/child", &why), 0);
    EXPECT_EQ(why, Outcome::Failed("No such file or directory"));
    EXPECT_FALSE(FolderExists(folder / "missing"));
    WriteFile(folder / "file", "x");
    EXPECT_EQ(CreateFolder(folder / "file"), 0);
    EXPECT_FALSE(FolderExists(folder / "file"));
}

// Where a path leads against a folder, through links and into paths that do not exist yet.
TEST(SystemFolders, PlaceOfFollowsLinksAndMissingNames) {
    TempFolder folder;
    const std::filesystem::path project = folder / "ProjectFiles/Shop";
    MakeFolder(folder / "ProjectFiles");
    MakeFolder(project);
    MakeFolder(project / "images");
    MakeFolder(folder / "Desktop");
    std::filesystem::create_directory_symlink(project, folder / "Desktop/Shop");
    std::filesystem::create_directory_symlink(project / "images", folder / "Desktop/pictures");
    std::filesystem::create_directory_symlink(folder / "Desktop", folder / "Elsewhere");
    // Shop2 begins with the project's name, so comparing paths as plain text would wrongly find it
    // inside. Elsewhere/Shop passes through two links, and pictures/new/deeper goes on into
    // missing names after one.
    const struct {
        std::filesystem::path path;
        FolderPlace place;
    } cases[] = {
        {project, FolderPlace::SAME},
        {folder / "ProjectFiles/./Shop/", FolderPlace::SAME},
        {folder / "Desktop/Shop", FolderPlace::SAME},
        {folder / "Elsewhere/Shop", FolderPlace::SAME},
        {folder / "Desktop/Shop/images", FolderPlace::INSIDE},
        {folder / "Desktop/pictures", FolderPlace::INSIDE},
        {folder / "Desktop/pictures/new/deeper", FolderPlace::INSIDE},
        {project / "missing", FolderPlace::INSIDE},
        {folder / "Desktop", FolderPlace::APART},
        {folder / "Desktop/Other", FolderPlace::APART},
        {folder / "ProjectFiles", FolderPlace::APART},
        {folder / "ProjectFiles/Shop2", FolderPlace::APART},
    };
    for (const auto& c : cases) EXPECT_EQ(PlaceOf(c.path, project), c.place) << c.path;
    EXPECT_EQ(PlaceOf(project, folder / "no such project"), FolderPlace::APART);
}
