#pragma once
// The keys that a Windows control leaves to a dialog, for the controls of a plain window.
//
// Outside a dialog box no one moves the focus on Tab, and a list box does nothing on Return. A
// control given to WatchControlKeys answers them as a dialog's controls do: Tab moves the focus
// to the next control that takes it, in the order in which they were made (Shift+Tab to the one
// before, both round the end); Return on a list box with LBS_NOTIFY and a selected entry notifies
// LBN_DBLCLK, as a double-click does, and Return on a push button clicks it. The list box's own
// keys (the arrows, Home, End, Page Up and Down, a typed letter) stay its own.
#include <vector>

#include "services/window/win32/windows_api.h"

// Watches the control's keys from now on, until it is destroyed. focusOrder is the window's
// controls that take the focus, in the order in which they were made; it outlives the control.
void WatchControlKeys(HWND control, const std::vector<HWND>* focusOrder);

// The control that takes the focus after (or, backwards, before) the given one among the
// window's controls, in the order given; the given one when no other takes it, nullptr when
// none does.
HWND NextFocusControl(const std::vector<HWND>& controls, HWND from, bool backwards);
