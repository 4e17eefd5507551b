#pragma once
// The Windows messages, notification codes, styles and results that the window toolkit
// understands, under their Windows names and with their Windows values; one family a line.
#include <cstdint>

// What a handler finds in event.code. EVENT_CREATE is WM_CREATE: it comes inside OpenWindow,
// before the window shows. EVENT_COMMAND: a control notifies. EVENT_CLOSE: the window manager
// asks to close the window.
inline constexpr std::int32_t EVENT_CREATE = 1, EVENT_COMMAND = 0x8004, EVENT_CLOSE = 0x8002;

// A control's notification codes, which come with EVENT_COMMAND in event.notifyCode.
inline constexpr std::int32_t BN_CLICKED = 0, LBN_SELCHANGE = 1, LBN_DBLCLK = 2;

// Messages to a list box (SendControlMessage).
inline constexpr std::uint32_t LB_RESETCONTENT = 0x0184, LB_GETCOUNT = 0x018B;

// Messages to a progress bar: its range (first the low end, second the high), its position.
inline constexpr std::uint32_t PBM_SETPOS = 0x0402, PBM_SETRANGE32 = 0x0406;

// Window styles, list box styles, and the static text style under which its "&" is shown, not
// read as a mnemonic.
inline constexpr std::uint32_t WS_THICKFRAME = 0x00040000, WS_VISIBLE = 0x10000000, WS_CHILD = 0x40000000,
                               WS_BORDER = 0x00800000, WS_VSCROLL = 0x00200000;
inline constexpr std::uint32_t LBS_NOTIFY = 0x0001, LBS_SORT = 0x0002, LBS_NOINTEGRALHEIGHT = 0x0100;
inline constexpr std::uint32_t SS_NOPREFIX = 0x0080;

// Message box flags, and the button that closed the box.
inline constexpr std::uint32_t MB_OK = 0x00, MB_ICONEXCLAMATION = 0x30;
inline constexpr std::int32_t IDOK = 1;
