#pragma once
// DevIL, the image library, with the platform's part of its utility toolkit (X11 on Linux, Win32
// on Windows): started and stopped, a bitmap file loaded as its current picture (in two steps:
// the picture, then a bitmap handle of it), and the current picture saved as a JPEG file. On X11
// the handle's Pixmap is made when the handle is first used; on Windows the handle is the
// HBITMAP that ilutConvertToHBitmap makes at once.
//
// The room's units are the only ones that include DevIL's headers; the rest of the program
// speaks of file names, bitmap handles and device contexts. DevIL is a global library with one
// current picture, called from one thread only. None of its settings is changed here.
#include <cstdint>
#include <string>
#include <vector>

#include "services/image/bitmap_check.h"
#include "services/outcome.h"
#include "services/window/window_toolkit.h"

// ilInit, iluInit and ilutInit. DevIL can be started again after ShutDownImageLibrary.
void InitImageLibrary();
// ilShutDown.
void ShutDownImageLibrary();

// What loading a file gives.
struct ImageLoad {
    // Done: the file's picture is now DevIL's current picture; else why not ("invalid file header").
    Outcome outcome;
    BitmapHandle bitmap = 0;  // a handle of it, 0 when no pixmap can show it
};

// The memory that converting a picture of this many pixels takes at its peak, besides the
// program itself: the export plans its workers by it, and a load refuses a picture that the
// memory left cannot hold ("needs 478 MB"). While the picture loads, its file's bytes lie beside
// the picture as the image library holds it: 3 bytes a pixel for a bitmap (and 1 more for the
// rows that DevIL's reader gathers when they are padded or of 32 bits), up to 4 or 8 for a JPEG
// or PNG stream. While it saves, the picture lies beside the copy in 8-bit RGB that the JPEG
// writer converts it into where the picture is held otherwise (a stream's picture; a bitmap's
// rows are put in order in place). And 8 MB for the buffers of libjpeg and the image library.
// Measured for 6000 x 4000 pixels of a 24-bit bitmap: 141 MB (MiB, as all here), 146 estimated.
// Without a layout, the dearest bitmap: 32 bits a pixel read by DevIL, 8 bytes a pixel in all.
std::uint64_t PictureMemoryBytes(std::uint64_t pixels, const BitmapLayout* layout = nullptr);

// Makes the picture of a file that CheckBitmapFile accepted with layout DevIL's current picture,
// from the bytes that the check read (the file is not opened again): DevIL's own reader reads
// them from memory for a 24- or 32-bit bitmap of a kind that it reads right, and so does DevIL's
// JPEG or PNG reader a stream inside them (ilLoadL); otherwise, a palette's indices among them,
// DecodeBitmapPixels reads them into a picture of DevIL's own (ilTexImage). A picture that needs more memory than is available beside its bytes is
// refused ("needs 478 MB, more than is available") before its picture is allocated. A load that
// fails leaves DevIL's previous picture current, or a picture that must not be saved.
ImageLoad LoadCurrentImage(const BitmapBytes& bytes, const BitmapLayout& layout);

// LoadCurrentImage, then a bitmap of it as BitmapOfCurrentImage makes it, when it loaded. A
// picture that no pixmap can show still counts as loaded, with bitmap 0.
ImageLoad LoadImageAsBitmap(const BitmapBytes& bytes, const BitmapLayout& layout, const DeviceContext& context);

// Without a layout, DevIL loads the file itself, whatever it holds (ilLoadImage): for watching
// DevIL's own reading without the check in front of it. Then a bitmap of it, as above. A load
// that fails leaves DevIL's previous picture current. On Windows this is ilutWinLoadImage, which
// loads into DevIL's first picture (the one current unless a caller bound another), for a name
// that the ANSI code page holds; a name that it does not is read through the wide calls and
// DevIL reads it from memory (ilLoadL), of the type that its extension says.
ImageLoad LoadImageAsBitmap(const std::string& fileName, const DeviceContext& context);

// A bitmap of DevIL's current picture, as a promise (services/window/promised_bitmap.h): the
// handle holds the picture, which a later load leaves as it is, and the first use of the handle
// makes the pixmap that ilutXCreatePixmap would have made of it then, pixel for pixel, made by
// services/image_pixmap from DevIL's pixels (by DevIL itself for the few kinds of picture and
// display that unit leaves to it); 0 as that pixmap when the X server refuses it. A handle
// deleted unused costs the X server nothing. 0 when there is no picture, as before
// InitImageLibrary, or when it has a side longer than a pixmap's 32767 pixels.
// On Windows: ilutConvertToHBitmap of the context's HDC, a bitmap compatible with it (32 bits a
// pixel for the screen's or a window's, 1 bit for a memory DC's), made at once; 0 when there is
// no picture or GDI makes no bitmap of it.
BitmapHandle BitmapOfCurrentImage(const DeviceContext& context);

// DevIL's current picture as 8-bit RGB, rows from the top: for comparing what DevIL read with what
// was written.
struct ImagePixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
};
ImagePixels CurrentImagePixels();

// Writes DevIL's current picture as a JPEG file under exactly fileName, replacing any file of
// that name. Done, or why not, in the system's words where the system failed ("No space left on
// device", "Permission denied"), and then fileName is as it was. DevIL
// encodes into a stream of ours (ilSaveF; memory_streams.h) that writes a new file, which takes
// the name only when complete (services/files/replacing_file.h): a JPEG that fails half-way
// never takes it. The name may be in any script: on Windows it is opened by the wide calls.
Outcome SaveCurrentImageAsJpeg(const std::string& fileName);
