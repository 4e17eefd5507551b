#pragma once
// DevIL, the image library, with the X11 part of its utility toolkit: started and stopped, a
// bitmap file loaded as its current picture together with a bitmap handle (an X Pixmap) of it,
// and the current picture saved as a JPEG file.
//
// This is the only unit that includes DevIL's headers; the rest of the program speaks of file
// names, bitmap handles and device contexts. DevIL is a global library with one current picture,
// called from the user-interface thread only. None of its settings is changed here.
#include <string>

#include "services/window_toolkit.h"

// ilInit, iluInit and ilutInit. DevIL can be started again after ShutDownImageLibrary.
void InitImageLibrary();
// ilShutDown.
void ShutDownImageLibrary();

// What loading a file gives.
struct ImageLoad {
    bool loaded = false;     // the file's picture is now DevIL's current picture
    BitmapHandle bitmap = 0; // an X Pixmap of it, 0 when none could be made
    std::string failure;     // when not loaded, DevIL's reason ("invalid file header"); else ""
};

// Loads the file as DevIL's current picture (ilLoadImage) and makes a bitmap of it on the device
// context's display, as BitmapOfCurrentImage does. A load that fails leaves DevIL's previous picture current. When the
// X server refuses the pixmap (BadAlloc for a side longer than 32767), the picture still counts
// as loaded, with bitmap 0: the X error is caught here, where Xlib's default handler would end
// the program.
ImageLoad LoadImageAsBitmap(const std::string& fileName, const DeviceContext& context);

// A bitmap of DevIL's current picture: the pixmap that ilutXCreatePixmap would make, pixel for
// pixel, made by services/image_pixmap from DevIL's pixels (by DevIL itself for the few kinds of
// picture and display that unit leaves to it). 0 when there is none, as before InitImageLibrary,
// or when the X server refuses it.
BitmapHandle BitmapOfCurrentImage(const DeviceContext& context);

// Writes DevIL's current picture as a JPEG file under exactly fileName, replacing any file of
// that name; "" on success, otherwise why not, in the system's words where the system failed
// ("No space left on device", "Permission denied"), and then fileName is as it was. DevIL
// encodes into a stream of ours (ilSaveF) that writes a new file, which takes the name only
// when complete (services/replacing_file.h): a JPEG that fails half-way never takes it.
std::string SaveCurrentImageAsJpeg(const std::string& fileName);
