#pragma once
// A Windows program run under Wine as a user runs it: a copy of it in a folder of the test's
// own, with its ProjectFiles beside it, started in a Wine session whose desktop it exports to.
// The counterpart of ProgramProcess for the Windows build.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/temp_folder.h"
#include "tests/support/wine_session.h"

class WindowsProgramProcess {
public:
    // The session's desktop is emptied first: each run finds it as a first start does.
    WindowsProgramProcess(const WineSession& session, const std::filesystem::path& program);
    ~WindowsProgramProcess();  // kills the program if it still runs
    WindowsProgramProcess(const WindowsProgramProcess&) = delete;
    WindowsProgramProcess& operator=(const WindowsProgramProcess&) = delete;

    std::filesystem::path ProjectsFolder() const { return m_root.Path() / "ProjectFiles"; }
    std::filesystem::path Desktop() const { return m_session.Desktop(); }

    void Start();
    bool Running();
    // The exit code once the program has ended within limit; nullopt while it still runs.
    std::optional<int> WaitForExit(std::chrono::milliseconds limit = std::chrono::seconds(20));
    // What the program wrote on standard error, its line ends as Windows writes them.
    std::string ErrorOutput() const;
    // The processes that run the program's copy: the program and the workers it started, each
    // a process of Wine's whose command line names the copy.
    int ProcessesLeft() const;

private:
    const WineSession& m_session;
    TempFolder m_root;
    std::filesystem::path m_program;
    pid_t m_pid = -1;
    std::optional<int> m_exitCode;
};
