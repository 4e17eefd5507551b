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

#include "services/bitmap_check.h"
#include "services/window_toolkit.h"

// ilInit, iluInit and ilutInit. DevIL can be started again after ShutDownImageLibrary.
void InitImageLibrary();
// ilShutDown.
void ShutDownImageLibrary();

// What loading a file gives.
struct ImageLoad {
    bool loaded = false;     // the file's picture is now DevIL's current picture
    BitmapHandle bitmap = 0; // an X Pixmap of it, 0 when none could be made
    std::string failure;     // when not loaded, why not ("invalid file header"); else ""
};

// The memory that converting a picture of this layout may take at its peak: three copies of it
// at 4 bytes a pixel (the picture, a converted copy and the X image of its bitmap), and 20 MB for
// the program and its libraries.
std::uint64_t ConversionPeakBytes(const BitmapLayout& layout);

// Makes the picture of a file that CheckBitmapFile accepted with layout DevIL's current picture:
// DevIL loads the file itself when it reads that kind right, otherwise DecodeBitmapPixels reads
// it into a picture of DevIL's own (ilTexImage). A picture that needs more memory than is
// available is refused ("needs 480 MB, more than is available") before anything is allocated.
// A load that fails leaves DevIL's previous picture current, or a picture that must not be saved.
ImageLoad LoadCurrentImage(const std::string& fileName, const BitmapLayout& layout);

// A bitmap of DevIL's current picture on the device context's display (ilutXCreatePixmap); 0 when
// there is none, as before InitImageLibrary, and when the X server refuses the pixmap (BadAlloc for
// a side longer than 32767): the X error is caught here, where Xlib's default handler would end
// the program.
BitmapHandle BitmapOfCurrentImage(const DeviceContext& context);

// LoadCurrentImage, then BitmapOfCurrentImage when it loaded. A picture whose pixmap the X server
// refuses still counts as loaded, with bitmap 0.
ImageLoad LoadImageAsBitmap(const std::string& fileName, const BitmapLayout& layout, const DeviceContext& context);

// DevIL loads the file itself, whatever it holds, with a bitmap of it: for watching DevIL's own
// reading, without the check in front of it.
ImageLoad LoadImageAsBitmapByDevIL(const std::string& fileName, const DeviceContext& context);

// DevIL's current picture as 8-bit RGB, rows from the top: for comparing what DevIL read with what
// was written.
struct ImagePixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
};
ImagePixels CurrentImagePixels();

// Writes DevIL's current picture as a JPEG file under exactly fileName, replacing any file of
// that name; "" on success, otherwise why not, and then no file is left under fileName. The
// picture is written under a temporary name in the same folder, which ends in ".jpeg" so that
// DevIL picks JPEG and which names no file yet (DevIL does not overwrite), and is then renamed
// over fileName; a JPEG that fails half-way never takes the final name.
std::string SaveCurrentImageAsJpeg(const std::string& fileName);
