#pragma once
// The message box's own window, for the window toolkit.
//
// ShowMessageDialog (window_toolkit.cpp) decides where the box goes and whether it blocks its
// owner; RunMessageBox builds the FLTK window, shows it and runs its modal loop. Like
// window_toolkit.h, this header speaks of no FLTK or X11 type.
#include <cstdint>
#include <string>

#include "services/window/window_frame.h"

// Where the box goes, and whom it keeps from input.
struct MessageBoxPlacement {
    ScreenRect centreOn;  // the owner's outer rectangle, or the work area
    ScreenRect keepInside;  // the work area
    bool modal = false;  // true: no other window takes input while the box is shown
    unsigned long owner = 0;  // the owner's X window, which the box stays in front of; 0 for none
    int dpi = 96;  // the density that the box is drawn for: its sizes are scaled by dpi / 96
};

// Shows a box with an exclamation icon, the text and one default OK button, and returns IDOK
// when the user has closed it by OK, Enter, Escape or its close box. Other windows' events are
// dispatched meanwhile, so handlers may be called from within this call. The display must be open.
std::int32_t RunMessageBox(const std::string& text, const std::string& caption, const MessageBoxPlacement& placement);
