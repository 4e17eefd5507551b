#pragma once
// The message box's own window, and the few things that it shares with the window toolkit.
//
// ShowMessageDialog (window_toolkit.cpp) decides where the box goes and whether it blocks its
// owner; RunMessageBox builds the FLTK window, shows it and runs its modal loop. Like
// window_toolkit.h, this header speaks of no FLTK or X11 type.
#include <cstdint>
#include <string>

#include "services/window_toolkit.h"

// A standard Windows frame: a sizing border of 8 pixels on each side and a caption of 23. On X
// the window manager draws its frame outside our window, so a window's outer rectangle is its
// client area grown by these.
inline constexpr int WindowFrameWidth = 8;
inline constexpr int WindowCaptionHeight = 23;

// The outer origin of a window of the given outer size: centred on centreOn, then moved as
// little as needed to lie inside keepInside (its left and top edges win when it is too big).
ScreenPoint CentreInside(const ScreenRect& centreOn, const ScreenRect& keepInside, int width, int height);

// Asks the window manager, through the Motif hints, for a caption with a system menu and a
// close box, without minimise and maximise boxes; with a sizing border when sizable.
void AskForStandardFrame(unsigned long xWindow, bool sizable);

// Where the box goes, and whom it keeps from input.
struct MessageBoxPlacement {
    ScreenRect centreOn;      // the owner's outer rectangle, or the work area
    ScreenRect keepInside;    // the work area
    bool modal = false;       // true: no other window takes input while the box is shown
    unsigned long owner = 0;  // the owner's X window, which the box stays in front of; 0 for none
};

// Shows a box with an exclamation icon, the text and one default OK button, and returns IDOK
// when the user has closed it by OK, Enter, Escape or its close box. Other windows' events are
// dispatched meanwhile, so handlers may be called from within this call. The display must be open.
std::int32_t RunMessageBox(const std::string& text, const std::string& caption, const MessageBoxPlacement& placement);
