/*
 * Forks openbox onto the member X server and leaves the constructor only once the root window
 * shows that a window manager has taken over; the destructor ends and reaps it while the server
 * and its home folder still exist.
 */
#include "tests/support/managed_x_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

#include "tests/support/scoped_env.h"
#include "tests/support/x_input.h"

namespace {

// A window manager that has taken the screen names its check window on the root window.
bool WindowManagerRuns() { return !WindowProperty(ScreenRootWindow(), "_NET_SUPPORTING_WM_CHECK").empty(); }

}  // namespace

ManagedXServer::ManagedXServer(int dpi) : m_server(dpi) {
    // Set before the fork, so that openbox inherits it.
    const ScopedEnv display("DISPLAY", m_server.Display());
    m_windowManager = fork();
    if (m_windowManager < 0) throw std::runtime_error("fork failed");
    if (m_windowManager == 0) {
        const int devNull = open("/dev/null", O_WRONLY);
        if (devNull >= 0) {
            dup2(devNull, STDOUT_FILENO);
            dup2(devNull, STDERR_FILENO);
        }
        setenv("HOME", m_home.Path().c_str(), 1);
        for (const char* variable : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
            unsetenv(variable);
        execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
        // Reached only when openbox could not be executed; the child must not run on into the
        // parent's code.
        _exit(127);
    }
    if (!WaitUntil(WindowManagerRuns, std::chrono::seconds(10))) {
        // A constructor that throws runs no destructor, so the child is ended and reaped here.
        kill(m_windowManager, SIGKILL);
        waitpid(m_windowManager, nullptr, 0);
        throw std::runtime_error("openbox did not take the screen");
    }
}

ManagedXServer::~ManagedXServer() {
    kill(m_windowManager, SIGTERM);
    waitpid(m_windowManager, nullptr, 0);
}
