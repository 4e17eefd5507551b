// Runs a test program on an X server of its own, the screen that the tests expect (1280 x 1024
// pixels of 24 bits, 96 dots per inch, no reset when the last client goes), which lives as long
// as the program:
//
//   own_x_server PROGRAM [ARGUMENT...]
//
// CTest starts every test that sends no real input through it, so that a window that one test
// maps can never take the keyboard focus or the pointer from an input test on the shared
// server, and such tests need not take turns. The program's exit code is this one's; a program
// ended by a signal ends this process by the same signal, once the server is gone.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "tests/support/virtual_x_server.h"

namespace {

volatile sig_atomic_t programPid = 0;

// CTest's timeout, or a Ctrl-C, ends the program first; the server goes after it.
void PassOnSignal(int signal) {
    if (programPid > 0) kill(programPid, signal);
}

int RunOnServer(char** program) {
    const VirtualXServer server(96);
    setenv("DISPLAY", server.Display().c_str(), 1);
    // The server asks for no cookie; one named here would be that of the server this was
    // started on.
    unsetenv("XAUTHORITY");
    struct sigaction passOn = {};
    passOn.sa_handler = PassOnSignal;
    sigemptyset(&passOn.sa_mask);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &passOn, nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        perror("own_x_server: fork");
        return 125;
    }
    if (pid == 0) {
        execv(program[0], program);
        perror("own_x_server: cannot start the program");
        _exit(127);
    }
    programPid = pid;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return 125;
    if (WIFSIGNALED(status)) return -WTERMSIG(status);
    return WEXITSTATUS(status);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: own_x_server PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    int result = 0;
    try {
        result = RunOnServer(argv + 1);
    } catch (const std::exception& failure) {
        fprintf(stderr, "own_x_server: %s\n", failure.what());
        return 125;
    }
    if (result < 0) {
        signal(-result, SIG_DFL);
        raise(-result);
    }
    return result;
}
