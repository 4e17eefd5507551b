/*
 * Holds one X connection for the object's life; a failed opening leaves nothing to close.
 */
#include "tests/support/own_display.h"

#include <X11/Xlib.h>

OwnDisplay::OwnDisplay() {
    if (Display* display = XOpenDisplay(nullptr)) m_context = {display, DefaultRootWindow(display)};
}

OwnDisplay::~OwnDisplay() {
    if (m_context.display != nullptr) XCloseDisplay(static_cast<Display*>(m_context.display));
}
