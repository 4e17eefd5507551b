#include "tests/support/virtual_x_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

VirtualXServer::VirtualXServer(int dpi, const std::vector<std::string>& options, const std::string& screen) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) throw std::runtime_error("pipe failed");
    std::vector<std::string> arguments = {"Xvfb",    "-displayfd", std::to_string(pipeEnds[1]), "-screen",   "0",
                                          screen,    "-dpi",       std::to_string(dpi),         "-nolisten", "tcp",
                                          "-noreset"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    m_pid = fork();
    if (m_pid < 0) throw std::runtime_error("fork failed");
    if (m_pid == 0) {
        close(pipeEnds[0]);
        const int devNull = open("/dev/null", O_WRONLY);
        if (devNull >= 0) {
            dup2(devNull, STDOUT_FILENO);
            dup2(devNull, STDERR_FILENO);
        }
        execvp("Xvfb", argv.data());
        _exit(127);
    }
    close(pipeEnds[1]);
    // The server writes its display number and a newline once it accepts connections.
    std::string number;
    char c = 0;
    for (;;) {
        const ssize_t got = read(pipeEnds[0], &c, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got != 1 || c == '\n') break;
        number += c;
    }
    close(pipeEnds[0]);
    if (number.empty()) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
        throw std::runtime_error("Xvfb did not start");
    }
    m_display = ":" + number;
}

VirtualXServer::~VirtualXServer() {
    if (m_pid <= 0) return;
    // Xvfb's SIGTERM only sets a flag that it reads between its waits for clients: one that
    // comes just before it starts to wait is seen when something else wakes it, which for an
    // idle server is its screen saver's timer, ten minutes on (about one stop in 1500 hung so).
    // Each SIGTERM that finds it waiting wakes it, so it is told again until it has gone.
    for (int tries = 0; tries < 100; ++tries) {
        kill(m_pid, SIGTERM);
        for (int poll = 0; poll < 10; ++poll) {
            if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) return;
            usleep(10000);
        }
    }
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
}
