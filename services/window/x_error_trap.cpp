#include "services/window/x_error_trap.h"

#include <atomic>

namespace {

// The innermost trap alive. Xlib's error handler is one per process, and the image library
// that makes the requests is used from one thread at a time; while an export works it is the
// export's thread, and errors of the window's connection, on the main thread, come through
// Record too, which passes them on to the handler before the traps.
std::atomic<XErrorTrap*> g_innermost = nullptr;

}  // namespace

XErrorTrap::XErrorTrap(Display* display)
    : m_display(display), m_firstRequest(NextRequest(display)), m_outer(g_innermost), m_previous(XSetErrorHandler(Record)) {
    g_innermost = this;
}

XErrorTrap::~XErrorTrap() {
    // Each XSync costs a round trip to the server; none is needed when Failed() just made one.
    if (NextRequest(m_display) != m_syncedBefore) XSync(m_display, False);
    g_innermost = m_outer;
    XSetErrorHandler(m_previous);
}

bool XErrorTrap::Failed() {
    XSync(m_display, False);
    m_syncedBefore = NextRequest(m_display);
    return m_errors != 0;
}

int XErrorTrap::Record(Display* display, XErrorEvent* error) {
    XErrorHandler before = nullptr;
    for (XErrorTrap* trap = g_innermost; trap != nullptr; trap = trap->m_outer) {
        if (trap->m_display == display && error->serial >= trap->m_firstRequest) {
            ++trap->m_errors;
            return 0;
        }
        before = trap->m_previous;
    }
    return before != nullptr ? before(display, error) : 0;
}
