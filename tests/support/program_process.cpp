/*
 * Runs a private copy of the program in a temporary folder and collects its exit status. The
 * constructor lays out that folder, Start forks and prepares the child up to execl, and Running
 * and WaitForExit share one waitpid loop. The loop stores the result in m_exitCode, which together
 * with m_pid tells the destructor whether a child is still left to kill and reap.
 */
#include "tests/support/program_process.h"

#include "tests/support/export_process.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <stdexcept>
#include <thread>

#ifndef PICTRIM_BINARY
#error "PICTRIM_BINARY names the program under test"
#endif

namespace fs = std::filesystem;

ProgramProcess::ProgramProcess() {
    fs::copy_file(PICTRIM_BINARY, m_root.Path() / "pictrim");
    MakeFolder(ProjectsFolder());
    MakeFolder(Desktop());
}

ProgramProcess::~ProgramProcess() {
    // Once m_exitCode is set the child has been reaped and its pid may belong to another process,
    // so no signal is sent then.
    if (m_pid > 0 && !m_exitCode) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
}

void ProgramProcess::Start(const std::map<std::string, std::string>& environment, const ProgramStart& how) {
    const std::string binary = (m_root.Path() / "pictrim").string();
    const std::string home = (m_root.Path() / "home").string();
    const std::string errors = (m_root.Path() / "stderr").string();
    const bool dropToNobody = how.asNobody && geteuid() == 0;
    std::string authority;
    const passwd* nobody = dropToNobody ? getpwnam("nobody") : nullptr;
    if (dropToNobody) {
        if (nobody == nullptr) throw std::runtime_error("no user nobody");
        // The X server's cookie lies where only root may read it; nobody gets a copy of its own.
        if (const char* given = std::getenv("XAUTHORITY"); given != nullptr && fs::exists(given)) {
            authority = (m_root.Path() / "xauthority").string();
            fs::copy_file(given, authority, fs::copy_options::overwrite_existing);
        }
        // With the file made here, before the folder is handed over, the child's later open as
        // root only truncates it and does not create a file owned by root.
        WriteFile(errors, "");
        GiveToNobody(m_root.Path());
    }
    m_pid = fork();
    if (m_pid < 0) throw std::runtime_error("fork failed");
    if (m_pid == 0) {
        setenv("HOME", home.c_str(), 1);
        // Whatever the program writes for itself (a font cache, say) lands in its home, where the
        // tests see it, not in the caches of whoever runs them.
        for (const char* variable : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
            unsetenv(variable);
        if (!authority.empty()) setenv("XAUTHORITY", authority.c_str(), 1);
        for (const auto& [name, value] : environment) {
            if (value.empty())
                unsetenv(name.c_str());
            else
                setenv(name.c_str(), value.c_str(), 1);
        }
        const int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) dup2(fd, STDERR_FILENO);
        // The program starts with standard input, output and error only, as from a shell: a
        // descriptor of the test's own would count against a descriptor limit of the case.
        close_range(STDERR_FILENO + 1, ~0U, 0);
        if (!how.cgroup.empty()) {
            const std::string pid = std::to_string(getpid());
            const int procs = open((how.cgroup + "/cgroup.procs").c_str(), O_WRONLY);
            if (procs < 0 || write(procs, pid.data(), pid.size()) != static_cast<ssize_t>(pid.size())) _exit(126);
            close(procs);
        }
        // Groups go before the user: after setuid the process would no longer have the right to
        // change them. The cgroup write above still runs with the rights of the starting user.
        if (dropToNobody && (setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0))
            _exit(126);
        for (const auto& [resource, value] : how.limits) {
            const rlimit limit{static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
            // Set after the change of user, so for nobody a value above the inherited hard limit
            // fails and ends the child with 126.
            if (setrlimit(resource, &limit) != 0) _exit(126);
        }
        execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
}

bool ProgramProcess::Running() { return m_pid > 0 && !WaitForExit(std::chrono::milliseconds(0)); }

std::optional<int> ProgramProcess::WaitForExit(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!m_exitCode && m_pid > 0) {
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            // A death by signal is reported as a shell does: SIGKILL (9) gives 137.
            m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        // Checked only after waitpid, so a limit of 0 still polls once, which Running relies on.
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return m_exitCode;
}

std::string ProgramProcess::ErrorOutput() const { return ReadFile(m_root.Path() / "stderr"); }
