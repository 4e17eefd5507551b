#pragma once
// The real pictrim binary, run as a user runs it: a copy of it in a folder of the test's own,
// with its ProjectFiles beside it and a home (and so a desktop) of its own.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "tests/support/temp_folder.h"

// How the program is started besides its environment.
struct ProgramStart {
    // As the user nobody when the tests run as root, so that permissions and the per-user process
    // limit hold; the test's folder is then given to nobody first, and the X authority copied
    // where nobody may read it.
    bool asNobody = false;
    // Resource limits (RLIMIT_NPROC, RLIMIT_NOFILE, RLIMIT_FSIZE, ...) set as soft and hard limit
    // right before the program starts.
    std::map<int, std::uint64_t> limits;
    // A cgroup folder whose cgroup.procs the program is put in before it starts; "" for none.
    std::string cgroup;
};

class ProgramProcess {
public:
    ProgramProcess();
    ~ProgramProcess();  // kills the program if it still runs
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    std::filesystem::path ProjectsFolder() const { return m_root.Path() / "ProjectFiles"; }
    std::filesystem::path Desktop() const { return m_root.Path() / "home" / "Desktop"; }
    // The program file that runs: its worker processes run it too.
    std::filesystem::path Binary() const { return m_root.Path() / "pictrim"; }

    // Starts the program; extra environment variables are set for it (an empty value removes one).
    void Start(const std::map<std::string, std::string>& environment = {}, const ProgramStart& how = {});
    // The folder that holds everything of the program's run: its copy, ProjectFiles and home.
    std::filesystem::path Root() const { return m_root.Path(); }
    bool Running();
    // The exit code once the program has ended within limit; nullopt while it still runs.
    std::optional<int> WaitForExit(std::chrono::milliseconds limit = std::chrono::seconds(20));
    // What the program wrote on standard error.
    std::string ErrorOutput() const;

private:
    TempFolder m_root;
    pid_t m_pid = -1;
    std::optional<int> m_exitCode;
};
