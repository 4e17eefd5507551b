#pragma once
// A window of one colour over a part of the screen, as another program's window lies over
// ours; when the object goes, the window goes and uncovers what lay below, which the X server
// then asks its owners to draw again (Expose). On a connection of its own, so that it may be
// used from a thread of its own.
#include <cstdint>

class ScreenCover {
public:
    // color: red in the low byte, as the toolkit's Color. Throws std::runtime_error without a display.
    ScreenCover(int x, int y, int width, int height, std::uint32_t color);
    ~ScreenCover();
    ScreenCover(const ScreenCover&) = delete;
    ScreenCover& operator=(const ScreenCover&) = delete;

private:
    void* m_display = nullptr;
    unsigned long m_window = 0;
};
