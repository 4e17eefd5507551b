#pragma once
// A connection of the test's own to the X server that $DISPLAY names, with a device context on
// its root window: for tests of the image library that need no window of the toolkit. Closed
// when it goes. On Windows it is the screen's device context (win32/own_display.cpp).
#include "services/window/window_toolkit.h"

class OwnDisplay {
public:
    OwnDisplay();
    ~OwnDisplay();
    OwnDisplay(const OwnDisplay&) = delete;
    OwnDisplay& operator=(const OwnDisplay&) = delete;

    // Empty (display null) when no connection could be opened.
    const DeviceContext& Context() const { return m_context; }

private:
    DeviceContext m_context;
};
