#pragma once
// Bitmap handles of DevIL's pictures, the platform's part of the image library: DevIL's utility
// toolkit for the platform's bitmaps, and what a handle holds.
//
// On X11 a handle is the promise of a pixmap (services/window/promised_bitmap.h) and holds DevIL's
// picture until it is first used or deleted, so a load while a handle holds the current picture
// goes into a new one. On Windows a handle is an HBITMAP that ilutConvertToHBitmap makes at once
// and holds nothing of DevIL's: every load goes into the current picture.
#include <functional>

#include "services/image/image_library.h"

// ilutInit, and what the platform's toolkit needs set before its first call.
void InitBitmapToolkit();

// After ilShutDown: the pictures that handles held are gone with DevIL's state.
void ForgetHeldPictures();

// Runs a load into a DevIL picture that no handle holds; when it fails, the picture current
// before it is current again, as after DevIL's own failed load.
ImageLoad LoadIntoUnheldPicture(const std::function<ImageLoad()>& load);
