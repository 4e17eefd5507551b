#pragma once
// The standard Windows frame around a window: its size, where a window goes when it is
// centred (window_manager_hints.h asks an X window manager to draw such a frame).
//
// A standard frame is a sizing border of 8 pixels on each side and a caption of 23 at 96 dpi,
// scaled with the window at other densities (10 and 29 at 120 dpi). On X the window manager
// draws its frame outside our window, so a window's outer rectangle, which is what Windows
// sizes and centres, is its client area grown by these.
#include "services/window/desktop_scale.h"

inline constexpr int WINDOW_FRAME_WIDTH = 8;
inline constexpr int WINDOW_CAPTION_HEIGHT = 23;

// A rectangle in screen coordinates, right and bottom exclusive.
struct ScreenRect {
    int left = 0, top = 0, right = 0, bottom = 0;
};

struct ScreenPoint {
    int x = 0, y = 0;
};

// The client area's size inside an outer size, and the outer size around a client area, both
// in pixels of the screen, with the frame of a window drawn for dpi.
int ClientWidth(int outerWidth, int dpi);
int ClientHeight(int outerHeight, int dpi);
int OuterWidth(int clientWidth, int dpi);
int OuterHeight(int clientHeight, int dpi);

// Where the client area begins when the outer rectangle begins at outer, and the reverse.
ScreenPoint ClientOrigin(ScreenPoint outer, int dpi);
ScreenPoint OuterOrigin(ScreenPoint client, int dpi);

// The outer origin of a window of the given outer size: centred on centreOn, then moved as
// little as needed to lie inside keepInside (its left and top edges win when it is too big).
ScreenPoint CentreInside(const ScreenRect& centreOn, const ScreenRect& keepInside, int width, int height);
