// A real export run killed at moments spread over its whole length: at every moment each final
// name in the export folder holds either the whole earlier file or the whole new one, and the
// next export leaves no file of the program's own behind.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "tests/support/bitmap_files.h"
#include "tests/support/export_process.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string PROJECT = "site";
constexpr int KILLS = 16;

using Files = std::map<std::string, std::string>;  // relative path, bytes

// The files below a folder with their bytes; the program's own hidden files apart.
void ReadTree(const fs::path& root, Files& files, std::vector<std::string>& ownHidden) {
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_directory()) continue;
        const std::string name = fs::relative(entry.path(), root).string();
        if (entry.path().filename().string().starts_with(".pictrim-"))
            ownHidden.push_back(name);
        else
            files[name] = ReadFile(entry.path());
    }
}

Files TreeFiles(const fs::path& root) {
    Files files;
    std::vector<std::string> ownHidden;
    ReadTree(root, files, ownHidden);
    EXPECT_TRUE(ownHidden.empty()) << ownHidden.front();
    return files;
}

// One version of the project: pages and pictures enough to take a good part of a second.
void MakeProject(const fs::path& project, unsigned version) {
    for (int i = 0; i < 20; ++i)
        WriteFile(project / ("page" + std::to_string(i) + ".html"),
                  std::string(300 * 1024, static_cast<char>('a' + version)) + " img" + std::to_string(i) + ".bmp\n");
    for (int i = 0; i < 20; ++i)
        WriteFile(project / "images" / ("img" + std::to_string(i) + ".bmp"),
                  WriteBitmap(MakeTestPicture(640, 480, version * 100 + static_cast<unsigned>(i)), BitmapKind::Rgb24));
}

struct Versions {
    TempFolder root;
    Files earlier, later;  // the export folder after a whole run of each version
    fs::path laterStart;
};

}  // namespace

TEST(ExportKill, EveryNameHoldsAWholeFileAndTheNextExportLeavesNothingOfOurs) {
    // The workers of a killed run become this process's children, so that it can wait for them.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    Versions versions;
    const fs::path earlierStart = versions.root.Path() / "earlier", laterStart = versions.root.Path() / "later";
    MakeProject(earlierStart / "ProjectFiles" / PROJECT, 1);
    MakeProject(laterStart / "ProjectFiles" / PROJECT, 2);
    const fs::path earlierHome = versions.root.Path() / "earlier home", laterHome = versions.root.Path() / "later home";
    MakeFolder(earlierHome / "Desktop");
    MakeFolder(laterHome / "Desktop");

    ASSERT_EQ(RunExport(earlierStart, PROJECT, earlierHome).caption, "---Folder on Deskstop!--");
    // The quicker of two whole runs: a run slowed by other work on the machine would put the
    // kills after the end of the runs that follow.
    auto length = std::chrono::steady_clock::duration::max();
    for (int run = 0; run < 2; ++run) {
        const auto started = std::chrono::steady_clock::now();
        ASSERT_EQ(RunExport(laterStart, PROJECT, laterHome).caption, "---Folder on Deskstop!--");
        length = std::min(length, std::chrono::steady_clock::now() - started);
    }
    const Files earlier = TreeFiles(earlierHome / "Desktop" / PROJECT);
    const Files later = TreeFiles(laterHome / "Desktop" / PROJECT);

    int leftHidden = 0, killedBeforeTheEnd = 0;
    for (int k = 0; k < KILLS; ++k) {
        SCOPED_TRACE("kill " + std::to_string(k));
        // The earlier export stands on the desktop; the later version is exported over it.
        const fs::path home = versions.root.Path() / ("home " + std::to_string(k));
        fs::create_directories(home / "Desktop");
        fs::copy(earlierHome / "Desktop" / PROJECT, home / "Desktop" / PROJECT, fs::copy_options::recursive);
        {
            ExportProcess run(laterStart, PROJECT, home);
            run.Start();
            const auto wait = length * (k + 1) / (KILLS + 1);
            std::this_thread::sleep_for(wait);
            run.Kill();
            const bool killed = run.Wait().exitCode != 0;
            killedBeforeTheEnd += killed;
            // A run that was over before its kill shows the machine quicker than when the runs
            // were measured (its speed can double from one second to the next): the kills that
            // follow are spread over what that run took at most.
            if (!killed) length = std::min(length, wait);
            // The killed run's workers end a moment after it: until they have, the hidden files
            // they were writing belong to processes that still run, which the next export leaves.
            while (waitpid(-1, nullptr, 0) > 0) {}
        }
        Files files;
        std::vector<std::string> ownHidden;
        ReadTree(home / "Desktop" / PROJECT, files, ownHidden);
        leftHidden += !ownHidden.empty();
        for (const auto& [name, bytes] : files) {
            const bool whole = (earlier.count(name) && earlier.at(name) == bytes) ||
                               (later.count(name) && later.at(name) == bytes);
            EXPECT_TRUE(whole) << name << " holds " << bytes.size()
                               << " bytes, neither the earlier file nor the new one";
        }
        for (const auto& [name, bytes] : earlier) EXPECT_TRUE(files.count(name)) << name << " is gone";

        // The next export, left to finish, gives the later version and nothing of ours besides.
        EXPECT_EQ(RunExport(laterStart, PROJECT, home).caption, "---Folder on Deskstop!--");
        EXPECT_EQ(TreeFiles(home / "Desktop" / PROJECT), later);
        fs::remove_all(home);
    }
    std::printf(
        "%d kills spread over %.0f ms at the end, %d before the run's end; %d left a hidden file, which the next "
        "export removed\n",
        KILLS, std::chrono::duration<double, std::milli>(length).count(), killedBeforeTheEnd, leftHidden);
    EXPECT_GE(killedBeforeTheEnd, KILLS / 2) << "the kills came too late to test anything";
}
