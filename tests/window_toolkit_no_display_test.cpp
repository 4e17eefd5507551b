// The window toolkit where no X display can be opened. A program of its own: once FLTK has a
// display open in a process, it never tries to open one again.
#include <gtest/gtest.h>

#include <cstdlib>

#include "services/window/window_toolkit.h"

namespace {

TEST(WindowToolkitWithoutDisplay, ReportsFailureAndLetsTheProcessGoOn) {
    // FLTK's own way of opening the display would end the process here, with exit code 1.
    const char* const displays[] = {nullptr, "bogus", ":4711"};  // unset, malformed, no server
    for (const char* display : displays) {
        if (display)
            setenv("DISPLAY", display, 1);
        else
            unsetenv("DISPLAY");
        const char* what = display ? display : "(unset)";
        WindowRecord window;
        bool handlerCalled = false;
        const Outcome result = OpenWindow(window, 0, 0, 450, 324, WS_THICKFRAME, nullptr, "No display", [&] {
            handlerCalled = true;
            return 0;
        });
        EXPECT_FALSE(result.Done()) << what;
        EXPECT_NE(result.Reason().find("no X display"), std::string::npos) << what << ": " << result.Reason();
        EXPECT_FALSE(window.handle) << what;
        EXPECT_FALSE(handlerCalled) << what;
        EXPECT_EQ(ShowMessageDialog(nullptr, "Canceling Program", "CANCELING PROGRAM Y/N", 0), 0)
            << what << ": no box, so no button was chosen";
        PumpMessages();  // nothing can arrive: even the wait returns at once
        DeleteImage(1234);
    }
}

}  // namespace
