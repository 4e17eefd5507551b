#pragma once
// X pixmaps of pictures held in memory: what a bitmap handle becomes the first time it is used.
//
// The pixmap is what DevIL's X11 toolkit makes of its current image: depth 24, the picture's
// size, row 0 of the memory at the top, each pixel's colour channels as they are and nothing of
// alpha. It is made here because DevIL's own routine converts the picture one byte at a time
// and sends all of it through the X connection. Here one tight pass writes the pixel values, a
// band of rows at a time, into memory shared with the X server where it offers MIT-SHM, and
// into a buffer sent by XPutImage where it does not (a display on another machine).
//
// One picture at a time, from the thread that uses the display.
//
// On Windows only the device contexts and the freeing of handles are built (win32/
// image_pixmap.cpp): a context of the process's or a thread's own is the screen's (GetDC of no
// window, released by ClosePixmapDisplay), a handle is an HBITMAP that DevIL's Windows toolkit
// makes, and FreePixmap is DeleteObject. MakePixmap and the transport's limits are X11's.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "services/window/window_toolkit.h"

// How a pixel of the picture, or an entry of its palette, lays out its bytes.
enum class PixelLayout { Bgr, Bgra, Rgb, Rgba, Luminance, LuminanceAlpha, Indexed };
enum class PaletteLayout { Bgr24, Bgr32, Rgb24, Rgb32 };  // a 32-bit entry's fourth byte is unused or alpha

struct PictureRows {
    const std::uint8_t* pixels = nullptr;  // width x height pixels, row after row, without padding
    int width = 0;
    int height = 0;
    PixelLayout layout = PixelLayout::Bgr;
    // Indexed pictures only. An index past the palette's end shows black.
    const std::uint8_t* palette = nullptr;
    int paletteColours = 0;
    PaletteLayout paletteLayout = PaletteLayout::Bgr32;
    // The rows lie in memory the other way up: the pixmap's row 0 is the last in memory.
    bool upsideDown = false;
};

// A pixmap of the picture for the device context's display, under the id given (one reserved
// on the display's connection and not yet used); 0 when the X server refuses it (the error is
// caught). nullopt when the display stores 24-bit pixels in a way this unit does not write
// (anything but 32 bits a pixel, least significant byte first, on a little-endian machine), for
// the caller to make the pixmap another way.
std::optional<BitmapHandle> MakePixmap(const DeviceContext& context, const PictureRows& picture, unsigned long id);

// The ways the pixels can reach the X server, each used only where the server offers it. Best
// is what the program uses; the tests choose the other to check both ways against DevIL's own.
enum class PixmapTransport { Best, PlainImage };
void LimitPixmapTransport(PixmapTransport transport);
// The largest shared-memory segment to be had, as the system's limits on shared memory would set
// it (kernel.shmmax); for the tests, to see a picture that gets none go by XPutImage. Unlimited
// unless set; LimitPixmapTransport sets it back.
void LimitSharedSegmentBytes(std::size_t bytes);

// A connection of the process's own to the X display, for a worker process, which must not use
// the connection that its parent opened: the bitmap handles inherited from the parent are
// forgotten first. Its display is null when the display cannot be opened.
DeviceContext OpenPixmapDisplay();
// A connection of a thread's own, for a thread of this process that makes bitmaps while
// another uses the window's connection; nothing is forgotten. Its display is null when the
// display cannot be opened.
DeviceContext OpenWorkThreadDisplay();
// Closes the connection; the handles made on it go with it.
void ClosePixmapDisplay(DeviceContext& context);
// Deletes a bitmap handle made on the connection: a promised one as promised_bitmap.h does, a
// pixmap of the connection with the request going out with the connection's next. A refusal
// (the pixmap was never made) is dropped.
void FreePixmap(const DeviceContext& context, BitmapHandle pixmap);
