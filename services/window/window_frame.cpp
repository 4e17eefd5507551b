/*
 * Converts between a window's client area and its outer rectangle, and centres a window inside
 * given bounds. Both directions use the same scaled border and caption, so at one dpi they undo
 * each other exactly.
 */
#include "services/window/window_frame.h"

namespace {

int KeepInside(int start, int length, int low, int high) {
    if (start < low) return low;
    // A span may end exactly on high: start 900 and length 200 within 0 to 1000 give 800.
    if (start + length > high) return high - length;
    return start;
}

int Side(int dpi) { return ScaleToDpi(WINDOW_FRAME_WIDTH, dpi); }
int Caption(int dpi) { return ScaleToDpi(WINDOW_CAPTION_HEIGHT, dpi); }

}  // namespace

// Not clamped: an outer width below two borders gives a negative result, which OpenWindow raises
// to 1.
int ClientWidth(int outerWidth, int dpi) { return outerWidth - 2 * Side(dpi); }
int ClientHeight(int outerHeight, int dpi) { return outerHeight - 2 * Side(dpi) - Caption(dpi); }
int OuterWidth(int clientWidth, int dpi) { return clientWidth + 2 * Side(dpi); }
int OuterHeight(int clientHeight, int dpi) { return clientHeight + 2 * Side(dpi) + Caption(dpi); }

ScreenPoint ClientOrigin(ScreenPoint outer, int dpi) {
    return {outer.x + Side(dpi), outer.y + Side(dpi) + Caption(dpi)};
}

ScreenPoint OuterOrigin(ScreenPoint client, int dpi) {
    return {client.x - Side(dpi), client.y - Side(dpi) - Caption(dpi)};
}

// Sum and size are halved separately: edges 0 and 101 with width 51 give 50 - 25 = 25.
ScreenPoint CentreInside(const ScreenRect& centreOn, const ScreenRect& keepInside, int width, int height) {
    // Integer division truncates toward zero, as the Windows arithmetic does.
    return {KeepInside((centreOn.left + centreOn.right) / 2 - width / 2, width, keepInside.left, keepInside.right),
            KeepInside((centreOn.top + centreOn.bottom) / 2 - height / 2, height, keepInside.top, keepInside.bottom)};
}
