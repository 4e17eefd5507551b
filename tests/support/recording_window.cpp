/*
 * Opens a toolkit window whose handler stores its events, then finds that window on the X server
 * by its caption to learn its id and place.
 */
#include "tests/support/recording_window.h"

Outcome RecordingWindow::Open(int x, int y, const std::string& caption) {
    // The handler keeps a pointer to this object, which therefore must not move while the window
    // is open.
    const Outcome opened = OpenWindow(window, x, y, 450, 324, WS_THICKFRAME, nullptr, caption, [this] {
        events.push_back(window.event);
        if (react) react();
        return 0;
    });
    if (!opened.Done()) return opened;
    xWindow = WaitForWindow(caption);
    if (xWindow == 0) return Outcome::Failed("the window never appeared");
    client = WindowGeometry(xWindow);
    return {};
}

void RecordingWindow::Close() {
    DisposeWindow(window);
    Pump();
}

void Pump() { DispatchQueuedMessages(); }
