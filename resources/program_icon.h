#pragma once
// The program's icon: a plain window, 32 x 32 pixels in 6 colours, as an XPM picture.
//
// It shows a grey frame with a dark-blue title bar, three grey caption buttons at the right end
// of the title bar and a white client area; the corners around the frame are transparent.
// Give it to SetProgramIcon before the main window opens.

// The XPM rows: the header "32 32 6 1", one row per colour, then 32 rows of pixels.
const char* const* ProgramIcon();
