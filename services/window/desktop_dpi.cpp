// The desktop's density on X: the X resources' Xft.dpi, else the screen's own.
#include <FL/x.H>

#include <cmath>

#include "services/window/desktop_dpi.h"
#include "services/window/desktop_scale.h"

namespace {

// The screen's height in pixels over its height in inches.
int ScreenDpi() {
    const int millimetres = DisplayHeightMM(fl_display, fl_screen);
    if (millimetres <= 0) return 96;
    return static_cast<int>(std::lround(DisplayHeight(fl_display, fl_screen) * 25.4 / millimetres));
}

}  // namespace

int DesktopDpi() {
    if (!fl_display) return 96;
    const char* resources = XResourceManagerString(fl_display);
    const int fromResources = resources ? XftDpiFromResources(resources) : 0;
    return fromResources > 0 ? fromResources : ScreenDpi();
}
