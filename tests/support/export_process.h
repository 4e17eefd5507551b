#pragma once
// An export run of the real program's logic in a process of its own (tests/export_runner.cpp):
// as the user nobody, on a small file system of its own, or killed half-way.
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

struct ExportRunOptions {
    // Run as the user nobody when the tests run as root, so that permissions hold; the folders
    // it needs must be given to nobody first (GiveToNobody).
    bool asNobody = false;
    // When not 0, the desktop is a new, empty file system of this many KiB, mounted in a
    // namespace of the run's own, so that the run finds the disk full.
    int desktopKiB = 0;
};

struct ExportRunResult {
    int exitCode = -1;  // 128 + the signal when it was killed
    std::string caption;  // of the box that ended the run; "" when none was shown
    std::string text;  // of that box
    std::string errorOutput;  // what the run wrote on standard error
    // With desktopKiB: what its desktop held when it ended, as paths relative to the desktop,
    // folders ending in "/" (the file system goes with the run).
    std::set<std::string> desktopTree;
};

class ExportProcess {
public:
    // The projects folder is startFolder/ProjectFiles, the desktop home/Desktop.
    ExportProcess(std::filesystem::path startFolder, std::string project, std::filesystem::path home,
                  ExportRunOptions options = {});
    ~ExportProcess();  // kills the run if it still goes on
    ExportProcess(const ExportProcess&) = delete;
    ExportProcess& operator=(const ExportProcess&) = delete;

    void Start();
    void Kill();  // SIGKILL, then waits for it
    ExportRunResult Wait();

private:
    std::filesystem::path m_startFolder;
    std::string m_project;
    std::filesystem::path m_home;
    ExportRunOptions m_options;
    std::filesystem::path m_output;  // where its standard output and error go
    pid_t m_pid = -1;
    int m_status = 0;
};

// Starts, waits and gives what the run showed.
ExportRunResult RunExport(const std::filesystem::path& startFolder, const std::string& project,
                          const std::filesystem::path& home, ExportRunOptions options = {});

// Makes the user nobody the owner of root and of everything below it, when the tests run as
// root; nothing otherwise. The modes stay as they are.
void GiveToNobody(const std::filesystem::path& root);

// True when this machine lets a test mount a small file system of its own (ExportRunOptions
// desktopKiB).
bool CanMountSmallFileSystem();

// Runs the function in a child process, as the user nobody when the tests run as root (as the
// tests' own user otherwise), and gives what it returned (0 to 255); -1 when the child could not
// become nobody or did not end normally. The folders it needs must be given to nobody first.
int RunAsNobody(const std::function<int()>& function);
