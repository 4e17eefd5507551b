#pragma once
// Real input, and what a user sees, through the X server that $DISPLAY names: for tests of the
// window toolkit in-process and of the program's binary from outside.
//
// Pointer and key input is made by xdotool through the XTEST extension, so the server delivers
// it exactly as it delivers a mouse's and a keyboard's. xvfb-run starts no window manager, so a
// close request is sent here the way a window manager sends it. Every call opens a connection
// of its own: the helpers may run on a thread of their own, for instance while the test's
// thread sits in the modal loop of a message box.
//
// Every helper throws std::runtime_error when the X server or xdotool cannot be reached; the
// queries answer 0, false or empty for a window that is not (or no longer) there.
//
//     const XWindowId window = WaitForWindow("Pictrim V 1.00 (KQ) ");
//     const WindowBox box = WindowGeometry(window);
//     DoubleClickAt(box.x + 300, box.y + 26);
//     ASSERT_TRUE(WaitForWindow("---Folder on Deskstop!--"));
//     PressKey("Return");
//     EXPECT_TRUE(WaitForWindowGone("Pictrim V 1.00 (KQ) "));
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using XWindowId = unsigned long;  // an X window id; 0 for none

// Polls done() until it is true or limit has passed, running step() (say, pumping the
// toolkit's messages) between polls. True when done() became true. Use it between injecting
// input and checking its effect.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10),
               const std::function<void()>& step = {});

// The windows on the screen that no window manager looks after (override-redirect), as a tooltip
// or a menu is: the root's viewable children of that kind, the topmost last.
std::vector<XWindowId> PopupWindows();

// Windows by caption, compared exactly (blanks included) with _NET_WM_NAME or else WM_NAME.
// Only viewable windows count: a window that is unmapped or destroyed has no name here.
XWindowId FindWindow(const std::string& name);
XWindowId WaitForWindow(const std::string& name, std::chrono::milliseconds limit = std::chrono::seconds(10));
bool WaitForWindowGone(const std::string& name, std::chrono::milliseconds limit = std::chrono::seconds(10));

// A window's area in screen coordinates, its frame excluded; all 0 when the window is gone.
struct WindowBox {
    int x = 0, y = 0, width = 0, height = 0;
};
WindowBox WindowGeometry(XWindowId window);

// The whole screen (of the default screen number), at 0, 0.
WindowBox ScreenArea();

// The root window of the default screen, for the properties that a window manager sets on it.
XWindowId ScreenRootWindow();

// The screen's dots per inch, from its height in pixels and in millimetres (xvfb-run's -dpi).
int ScreenVerticalDpi();

// True when the keyboard focus is on the window or inside it.
bool HasKeyboardFocus(XWindowId window);

// A property's 32-bit items (each in a long, as Xlib returns them); empty when absent.
std::vector<long> WindowProperty(XWindowId window, const std::string& property);

// An 8-bit property as it is stored, its NUL separators included (WM_CLASS is
// "pictrim\0Pictrim\0"); empty when absent.
std::string WindowTextProperty(XWindowId window, const std::string& property);

// Sets the X resources (the root window's RESOURCE_MANAGER), as xrdb does, such as "Xft.dpi:\t144\n":
// a connection opened after this reads them.
void SetXResources(const std::string& resources);

// Left-button clicks at a point of the screen; the pointer moves there first. Several clicks
// come 80 ms apart: a double-click, or more, for FLTK (1000 ms) and for Windows (500 ms).
void ClickAt(int x, int y, int clicks = 1);
void DoubleClickAt(int x, int y);

// Moves the pointer to a point of the screen, as a mouse does, and leaves it there.
void MovePointerTo(int x, int y);

// Presses and releases a key, named as X names it ("Return", "Escape", "Down", "ctrl+a"). The
// key goes where the server sends keys: to the focus window or the window under the pointer.
// Without a window manager Alt+F4 closes nothing; send a close request instead.
void PressKey(const std::string& key);

// Gives the keyboard focus to the window, as a window manager does when it is clicked.
void FocusWindow(XWindowId window);

// Closes the box of that caption as a user does, with Enter: focus given, Return pressed, again
// until it is gone, for a key sent while the box was still being mapped goes elsewhere. True
// when no such box is left.
bool ConfirmBox(const std::string& caption);

// The window manager's close request: a WM_DELETE_WINDOW client message, as its close box,
// Alt+F4 and Close in its window menu send it.
void SendCloseRequest(XWindowId window);

// Resizes the window, as the window manager does when the user drags its sizing border.
void ResizeWindow(XWindowId window, int width, int height);

// Moves the window's client area to a point of the screen, as the window manager does when the
// user drags its caption.
void MoveWindowTo(XWindowId window, int x, int y);

// The colour on the screen at a point, red in the low byte (as the toolkit's Color).
std::uint32_t ScreenPixel(int x, int y);

// The colours of a screen rectangle, row by row.
struct ScreenImage {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};
ScreenImage CaptureScreen(int x, int y, int width, int height);

// True while a pixmap (say, a bitmap handle) exists on the server.
bool PixmapExists(unsigned long pixmap);

// The same, asked on a connection that the caller holds open (say, the toolkit's, through a
// device context of its window), so that a deletion still in that connection's queue counts.
bool PixmapExistsOn(void* display, unsigned long pixmap);

// A small pixmap made on a connection that the caller holds open (for instance the display of
// the toolkit's device context), usable where a bitmap handle is expected.
unsigned long CreatePixmapOn(void* display, unsigned long drawable);
