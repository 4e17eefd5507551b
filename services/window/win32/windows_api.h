#pragma once
// The Windows headers, for the window room's Win32 files, made to live beside the toolkit's own.
//
// The toolkit's headers name some Windows things themselves, with their Windows values, so that
// the rest of the program needs no Windows header: RGB is a function there and a macro here, the
// styles, notifications and messages of window_constants.h are constants there and macros here,
// and MulDiv (desktop_scale.h, which rounds as Windows does) is a C++ function there and a
// kernel32 call here. The macros are undefined once the Windows headers are read, and kernel32's
// MulDiv is declared under another name, so that each name means the toolkit's own: they have
// the same values, and the same results.
//
// UNICODE: the system's own names (IDI_APPLICATION, IDC_ARROW) are then UTF-16 too.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef UNICODE
#define UNICODE
#endif
#define WIN32_LEAN_AND_MEAN
#define MulDiv WindowsMulDiv
#include <windows.h>
#include <commctrl.h>
#undef MulDiv

#undef RGB
#undef BN_CLICKED
#undef LBN_SELCHANGE
#undef LBN_DBLCLK
#undef LB_RESETCONTENT
#undef LB_GETCOUNT
#undef PBM_SETPOS
#undef PBM_SETRANGE32
#undef WS_THICKFRAME
#undef WS_VISIBLE
#undef WS_CHILD
#undef WS_BORDER
#undef WS_VSCROLL
#undef LBS_NOTIFY
#undef LBS_SORT
#undef LBS_NOINTEGRALHEIGHT
#undef SS_NOPREFIX
#undef MB_OK
#undef MB_ICONEXCLAMATION
#undef IDOK

#include "services/window/desktop_scale.h"
#include "services/window/window_toolkit.h"
