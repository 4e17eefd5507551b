#include "services/window/x_error_trap.h"

#include <mutex>

namespace {

// The innermost trap alive on this thread.
thread_local XErrorTrap* t_innermost = nullptr;
// The handler that was in place before the traps': errors that no trap takes go to it.
XErrorHandler g_beforeTraps = nullptr;
std::once_flag g_installed;

}  // namespace

int PassErrorToTraps(Display* display, XErrorEvent* error) {
    for (XErrorTrap* trap = t_innermost; trap != nullptr; trap = trap->m_outer) {
        if (trap->m_display == display && error->serial >= trap->m_firstRequest) {
            ++trap->m_errors;
            return 0;
        }
    }
    return g_beforeTraps != nullptr ? g_beforeTraps(display, error) : 0;
}

void InstallXErrorTraps() {
    std::call_once(g_installed, [] { g_beforeTraps = XSetErrorHandler(PassErrorToTraps); });
}

XErrorTrap::XErrorTrap(Display* display)
    : m_display(display), m_firstRequest(NextRequest(display)), m_outer(t_innermost) {
    InstallXErrorTraps();
    t_innermost = this;
}

XErrorTrap::~XErrorTrap() {
    // Each XSync costs a round trip to the server; none is needed when Failed() just made one.
    if (NextRequest(m_display) != m_syncedBefore) XSync(m_display, False);
    t_innermost = m_outer;
}

bool XErrorTrap::Failed() {
    XSync(m_display, False);
    m_syncedBefore = NextRequest(m_display);
    return m_errors != 0;
}
