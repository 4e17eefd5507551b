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
class XErrorTrap {
public:
    explicit XErrorTrap(Display* display);
    ~XErrorTrap();
    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;

    // Waits until the X server has answered every request so far; whether any of this trap's failed.
    bool Failed();

private:
    static int Record(Display* display, XErrorEvent* error);

    Display* m_display;
    unsigned long m_firstRequest;
    unsigned long m_syncedBefore = 0;  // every request below this serial has been answered
    int m_errors = 0;
    XErrorTrap* m_outer;
    XErrorHandler m_previous;
};
