#pragma once
// The program's icon: a plain window, 32 x 32 pixels in 6 colours, as an XPM picture.
//
// It shows a grey frame with a dark-blue title bar, three grey caption buttons at the right end
// of the title bar and a white client area; the corners around the frame are transparent.
// The main window carries it in 32 x 32 and, for docks and task switchers that show icons
// larger, in 64 x 64 and 128 x 128; scripts/install puts it into the desktop's icon theme.
#include <cstdint>
#include <vector>

inline constexpr int PROGRAM_ICON_SIZE = 32;

// The XPM rows: the header "32 32 6 1", one row per colour, then 32 rows of pixels.
const char* const* ProgramIcon();

// The icon's pixels, row by row, each 0xAARRGGBB (transparent is 0), at scale times its size:
// every pixel becomes a square of scale x scale pixels of its colour, so the larger pictures
// stay as sharp as the small one.
std::vector<std::uint32_t> ProgramIconPixels(int scale);
