#include "services/system_folders.h"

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
    ASSERT_FALSE(start.empty());
    EXPECT_EQ(start.back(), '/');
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
    const Case cases[] = {
        {nullptr, home / "Desktop"},
        {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n", home / "Schreibtisch"},
        {"XDG_DESKTOP_DIR=\"/srv/desk/\"\n", "/srv/desk"},
        {"XDG_DESKTOP_DIR=\"$HOME/My \\\"Desk\\\"\"\n", home / "My \"Desk\""},
        {"XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", home / "Desktop"},
        {"XDG_DESKTOP_DIR=\"relative\"\n", home / "Desktop"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(home / ".config/user-dirs.dirs");
        if (c.userDirs != nullptr) WriteFile(home / ".config/user-dirs.dirs", c.userDirs);
        EXPECT_EQ(GetSpecialFolder(DESKTOP_FOLDER), c.expected) << (c.userDirs ? c.userDirs : "(no file)");
    }

    TempFolder config;
    ScopedEnv otherConfig("XDG_CONFIG_HOME", config.Path().string());
    WriteFile(config / "user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Elsewhere\"\n");
    EXPECT_EQ(GetSpecialFolder(DESKTOP_FOLDER), home / "Elsewhere");
    EXPECT_EQ(GetSpecialFolder(5), "");
}

TEST(SystemFolders, CreateFolderMakesOneLevelOnly) {
    TempFolder folder;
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
