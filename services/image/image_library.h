#pragma once
// DevIL, the image library, with the X11 part of its utility toolkit: started and stopped, a
// bitmap file loaded as its current picture (in two steps: the picture, then a bitmap handle, an
// X Pixmap, made of it), and the current picture saved as a JPEG file.
//
// This is the only unit that includes DevIL's headers; the rest of the program speaks of file
// names, bitmap handles and device contexts. DevIL is a global library with one current picture,
// called from the user-interface thread only. None of its settings is changed here.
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
    BitmapHandle bitmap = 0;  // an X Pixmap of it, 0 when none could be made
};

// The memory that converting a picture of this layout may take at its peak: three copies of it
// at 4 bytes a pixel (the picture, a converted copy and the X image of its bitmap; the picture at
// 8 for a PNG of 16-bit channels), and 20 MB for the program and its libraries.
std::uint64_t ConversionPeakBytes(const BitmapLayout& layout);

// Makes the picture of a file that CheckBitmapFile accepted with layout DevIL's current picture:
// DevIL loads the file itself when it reads that kind right, a JPEG or PNG stream inside it from
// memory (ilLoadL), otherwise DecodeBitmapPixels reads it into a picture of DevIL's own
// (ilTexImage). A picture that needs more memory than is
// available is refused ("needs 478 MB, more than is available") before anything is allocated.
// A load that fails leaves DevIL's previous picture current, or a picture that must not be saved.
ImageLoad LoadCurrentImage(const std::string& fileName, const BitmapLayout& layout);

// LoadCurrentImage, then a bitmap as BitmapOfCurrentImage makes it when it loaded, but for one
// thing: a large picture's pixmap gets its pixels while the picture is saved (by
// SaveCurrentImageAsJpeg, beside the encoding) or, at the latest, as the next picture is loaded;
// it is not to be read before. A picture whose pixmap the X server refuses still counts as
// loaded, with bitmap 0.
ImageLoad LoadImageAsBitmap(const std::string& fileName, const BitmapLayout& layout, const DeviceContext& context);

// Without a layout, DevIL loads the file itself, whatever it holds (ilLoadImage): for watching
// DevIL's own reading without the check in front of it. Then a bitmap of it, as above. A load
// that fails leaves DevIL's previous picture current.
ImageLoad LoadImageAsBitmap(const std::string& fileName, const DeviceContext& context);

// A bitmap of DevIL's current picture: the pixmap that ilutXCreatePixmap would make, pixel for
// pixel, made by services/image_pixmap from DevIL's pixels (by DevIL itself for the few kinds of
// picture and display that unit leaves to it). 0 when there is none, as before InitImageLibrary,
// or when the X server refuses it.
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
// encodes into a stream of ours (ilSaveF) that writes a new file, which takes the name only
// when complete (services/files/replacing_file.h): a JPEG that fails half-way never takes it.
Outcome SaveCurrentImageAsJpeg(const std::string& fileName);
