#pragma once
// X errors of chosen requests caught instead of ending the program.
//
// Xlib's default error handler ends the process, and FLTK's only prints a warning; a refused
// pixmap (BadAlloc for a side longer than 32767) or a refused shared-memory segment must
// instead become a value the caller can act on.
#include <X11/Xlib.h>

// Catches the X errors of the requests made on one connection while it lives. Errors of earlier
// requests still go to the handler that was in place before. Traps nest: an inner trap takes the
// errors of the requests made while it lives, the outer one the rest of its own.
//
// Each connection is used by one thread (the window's by the main thread, the export run's by
// its own), and Xlib tells an error on the thread that reads it from the connection: so the traps
// are kept for each thread, and Xlib's one handler for the process is set once, before any other
// thread runs (InstallXErrorTraps), never while another thread may be in Xlib.
// Sets the handler that passes errors to the traps, in front of the one in place (FLTK's). Once;
// the toolkit does it as it opens its display, a trap made before that does it itself.
void InstallXErrorTraps();

class XErrorTrap {
public:
    explicit XErrorTrap(Display* display);
    ~XErrorTrap();
    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;

    // Waits until the X server has answered every request so far; whether any of this trap's failed.
    bool Failed();

private:
    Display* m_display;
    unsigned long m_firstRequest;
    unsigned long m_syncedBefore = 0;  // every request below this serial has been answered
    int m_errors = 0;
    XErrorTrap* m_outer;
    friend int PassErrorToTraps(Display* display, XErrorEvent* error);
};
