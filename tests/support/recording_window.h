#pragma once
// A top-level window of the toolkit whose handler records every event it is called with, for
// tests that drive the window by real input and then look at what reached the handler.
//
//     RecordingWindow recording;
//     ASSERT_EQ(recording.Open(760, 0, "Toolkit test"), Outcome());
//     ClickAt(recording.client.x + 152, recording.client.y + 268);
//     WaitUntil([&] { return !recording.events.empty(); }, 10s, Pump);
#include <functional>
#include <string>
#include <vector>

#include "services/outcome.h"
#include "services/window/window_toolkit.h"
#include "tests/support/x_input.h"

struct RecordingWindow {
    WindowRecord window;
    std::vector<EventValues> events;
    std::function<void()> react;  // runs inside the handler, after the event is recorded
    XWindowId xWindow = 0;  // the window on the X server, once Open has seen it there
    WindowBox client;  // its client area on the screen

    // Opens the window at the outer position with the main window's outer size (450 x 324)
    // and a sizing border, and waits until the server shows it. Done, or why not.
    Outcome Open(int x, int y, const std::string& caption);
    // Disposes of the window and dispatches what that leaves queued.
    void Close();
};

// One step of the toolkit's messages, without waiting: the step to run while WaitUntil polls.
void Pump();
