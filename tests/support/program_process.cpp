#include "tests/support/program_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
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
    if (m_pid > 0 && !m_exitCode) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
}

void ProgramProcess::Start(const std::map<std::string, std::string>& environment) {
    const std::string binary = (m_root.Path() / "pictrim").string();
    const std::string home = (m_root.Path() / "home").string();
    const std::string errors = (m_root.Path() / "stderr").string();
    m_pid = fork();
    if (m_pid < 0) throw std::runtime_error("fork failed");
    if (m_pid == 0) {
        setenv("HOME", home.c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
        for (const auto& [name, value] : environment) {
            if (value.empty()) unsetenv(name.c_str());
            else setenv(name.c_str(), value.c_str(), 1);
        }
        const int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) dup2(fd, STDERR_FILENO);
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
            m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return m_exitCode;
}

std::string ProgramProcess::ErrorOutput() const { return ReadFile(m_root.Path() / "stderr"); }
