/*
 * Reads the screen's vertical pixels per inch, falling back to 96 on failure.
 */
#include "services/window/desktop_dpi.h"

#include "services/window/win32/windows_api.h"

int DesktopDpi() {
    const HDC screen = GetDC(nullptr);
    if (!screen) return 96;
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : 96;
}
