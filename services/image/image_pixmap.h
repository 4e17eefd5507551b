#pragma once
// X pixmaps of pictures held in memory: the bitmap handle that each loaded picture yields.
//
// The pixmap is what DevIL's X11 toolkit makes of its current image: depth 24, the picture's
// size, row 0 of the memory at the top, each pixel's colour channels as they are and nothing of
// alpha. It is made here because DevIL's own routine converts the picture one byte at a time
// and sends all of it through the X connection. Here one tight pass writes the pixel values
// into memory that is kept from picture to picture and, where the X server offers MIT-SHM,
// shared with it: a shared-memory pixmap, of a picture of any size, needs no copy at all; where
// the server offers no shared pixmaps, or no segment of the picture's size can be had, a shared
// image of one band at a time needs one copy inside the server. Without MIT-SHM (a display on
// another machine) the pixels go by XPutImage, in bands that keep the buffer small.
//
// One picture at a time, from one thread, as the image library is used.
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
};

// A pixmap of the picture for the device context's display; 0 when it cannot be asked for, or
// when the X server refuses a pixmap filled through the connection (the error is caught). A
// shared pixmap is not waited for: one that a server out of memory refuses is a handle of
// nothing, which FreePixmap frees without a word. nullopt when the display stores 24-bit pixels
// in a way this unit does not write (anything but 32 bits a pixel, least significant byte first,
// on a little-endian machine), for the caller to make the pixmap another way.
//
// Deferred: a large picture's shared pixmap is asked for at once, but its pixels are written
// later, on a thread of their own while the picture is saved (StartDeferredPixels), or at the
// latest by FinishDeferredPixels. Until then nothing may read the pixmap, and the picture's
// memory may change only as StartDeferredPixels is told. A small picture, or one that goes
// another way, is written at once all the same.
enum class PixelWriting { Now, Deferred };
std::optional<BitmapHandle> MakePixmap(const DeviceContext& context, const PictureRows& picture,
                                       PixelWriting writing = PixelWriting::Now);

// Before a picture of this size is loaded, to have a deferred pixmap: the shared memory that its
// pixmap is to take is set up now, and its pages are faulted in on a thread of their own while
// the picture loads. Nothing is done for a small picture, one that is to go another way, or when
// the memory kept from the picture before is already faulted in.
void PreparePixmapMemory(const DeviceContext& context, int width, int height);

// How the deferred picture's memory was rearranged in place since its pixmap was asked for.
struct RowsRearranged {
    bool redAndBlueSwapped = false;  // a three-byte picture blue first is now red first, or the other way
    bool upsideDown = false;         // the bottom row is now first
};
// Starts writing the deferred pixels, if any, on a thread of their own. The thread only reads
// the picture, so it may be read meanwhile (encoded), but not changed.
void StartDeferredPixels(RowsRearranged since);
// Returns once the deferred pixels, if any, are written and the memory prepared for them is
// faulted in: waits for the threads, or writes the pixels here when no thread was started. Called
// before the picture's memory changes again and before its pixmap is read; the unit itself calls
// it before it writes the kept memory otherwise or gives it back.
void FinishDeferredPixels();

// The ways the pixels can reach the X server, each used only where the server offers it. Best
// is what the program uses; the tests choose the others to check each way against DevIL's own.
enum class PixmapTransport { Best, SharedImage, PlainImage };
void LimitPixmapTransport(PixmapTransport transport);
// The largest shared-memory segment to be had, as the system's limits on shared memory would set
// it (kernel.shmmax); for the tests, to see a picture that gets none go through the banded copy.
// Unlimited unless set; LimitPixmapTransport sets it back.
void LimitSharedSegmentBytes(std::size_t bytes);

// A connection of the process's own to the X display, for a worker process, which must not use
// the connection that its parent opened; the kept memory inherited from the parent is dropped
// first. Its display is null when the display cannot be opened.
DeviceContext OpenPixmapDisplay();
// A connection of a thread's own, for a thread of this process that makes pixmaps while
// another uses the window's connection; nothing is dropped. Its display is null when the display
// cannot be opened.
DeviceContext OpenWorkThreadDisplay();
// Gives the kept memory back and closes the connection.
void ClosePixmapDisplay(DeviceContext& context);
// Frees a pixmap made on the connection; the request goes out with the connection's next. A
// refusal (the pixmap was never made) is dropped.
void FreePixmap(const DeviceContext& context, BitmapHandle pixmap);

// Gives the kept memory back, and the X server its share of it. After the last picture.
void ReleasePixmapMemory();
