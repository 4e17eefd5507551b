/*
 * Runs a copy of a Windows program through a WineSession and follows it by the pid that the
 * session returns. The constructor prepares the folder and empties the session's desktop, so two
 * runs sharing a session should not overlap. ProcessesLeft looks through /proc instead, since
 * m_pid covers a single process.
 */
#include "tests/support/windows_program_process.h"

#include <signal.h>
#include <sys/wait.h>

#include <thread>

namespace fs = std::filesystem;

// m_program is built from m_root, so m_root must stay declared before it in the class.
WindowsProgramProcess::WindowsProgramProcess(const WineSession& session, const fs::path& program)
    : m_session(session), m_program(m_root.Path() / program.filename()) {
    fs::copy_file(program, m_program);
    MakeFolder(ProjectsFolder());
    m_session.ClearDesktop();
}

WindowsProgramProcess::~WindowsProgramProcess() {
    if (m_pid > 0 && !m_exitCode) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
}

void WindowsProgramProcess::Start() { m_pid = m_session.Start(m_program, {}, m_root.Path(), m_root.Path() / "stderr"); }

bool WindowsProgramProcess::Running() { return m_pid > 0 && !WaitForExit(std::chrono::milliseconds(0)); }

std::optional<int> WindowsProgramProcess::WaitForExit(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!m_exitCode && m_pid > 0) {
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        // Comes after waitpid, so that Running's limit of 0 still polls once.
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return m_exitCode;
}

std::string WindowsProgramProcess::ErrorOutput() const { return ReadFile(m_root.Path() / "stderr"); }

int WindowsProgramProcess::ProcessesLeft() const {
    // Wine names the program by its Windows path (Z:\tmp\...\Pictrim.exe), in which the name of
    // the run's own folder stands as it is.
    const std::string folder = m_root.Path().filename().string();
    int count = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string commandLine = ReadFile(entry.path() / "cmdline");
        // Adds 1 for a match and 0 otherwise; entries without a readable cmdline give an empty
        // string and count as 0.
        count += commandLine.find(folder) != std::string::npos;
    }
    return count;
}
