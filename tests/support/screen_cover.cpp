#include "tests/support/screen_cover.h"

#include <X11/Xlib.h>

#include <stdexcept>

ScreenCover::ScreenCover(int x, int y, int width, int height, std::uint32_t color) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) throw std::runtime_error("cannot open the X display");
    m_display = display;
    // A 24-bit TrueColor screen (as the tests' servers have) keeps red in the high byte.
    const unsigned long pixel = (color & 0xFF) << 16 | (color & 0xFF00) | (color >> 16 & 0xFF);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = pixel;
    attributes.override_redirect = True;  // placed exactly, as no window manager would do
    m_window = XCreateWindow(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(width),
                             static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                             CWBackPixel | CWOverrideRedirect, &attributes);
    XMapRaised(display, m_window);
    XSync(display, False);  // mapped and painted in its colour once the server has answered
}

ScreenCover::~ScreenCover() {
    auto* display = static_cast<Display*>(m_display);
    XDestroyWindow(display, m_window);
    XSync(display, False);
    XCloseDisplay(display);
}
