#include "tests/support/own_display.h"

#include <windows.h>

// On Windows the test's own device context is the screen's, as the image room's own are.
OwnDisplay::OwnDisplay() {
    if (const HDC screen = GetDC(nullptr)) m_context = {screen, 0};
}

OwnDisplay::~OwnDisplay() {
    if (m_context.display != nullptr) ReleaseDC(nullptr, static_cast<HDC>(m_context.display));
}
