#pragma once
// Bitmap handles that promise their X Pixmap: the handle is given at once, and the pixmap of its
// picture is made the first time the handle is used (drawn, read back, handed to the X server).
// The export only makes each bitmap's handle and deletes it again: a handle deleted unused costs
// no pixmap, no memory in the server and no request to it.
//
// A promised handle is an X id reserved on its display's connection, without a request, so that
// no pixmap of any connection has it; the pixmap made for it takes that id where its maker can
// choose one. Handles of one display are used from one thread at a time, as the displays are.
#include <memory>

#include "services/window/window_toolkit.h"

// The picture that a promised handle holds, of which its pixmap is made. It lives as long as the
// handle does, and is destroyed when the handle is deleted (or its display closed).
class BitmapPicture {
public:
    virtual ~BitmapPicture() = default;
    // The pixmap of the picture on the context's display, under the id given if the maker can
    // choose it, else under its own; 0 when none can be made (the X server refused it).
    virtual unsigned long MakePixmap(const DeviceContext& context, unsigned long id) = 0;
};

// A handle of the picture on the context's display; 0 when the context has no display.
BitmapHandle PromiseBitmap(const DeviceContext& context, std::unique_ptr<BitmapPicture> picture);

// The X Pixmap behind a handle, made now when this is the handle's first use; the handle itself
// when it is no promise (a pixmap made otherwise). 0 for handle 0, and when no pixmap could be made.
unsigned long PixmapOfBitmap(BitmapHandle handle);

// Deletes a promised handle: frees its pixmap, if one was made, and destroys its picture. False,
// with nothing done, when the handle is no promise.
bool DeletePromisedBitmap(BitmapHandle handle);

// In a process forked from the one that made the handles: they are its parent's, on its parent's
// connections, which this process must not use. Their pictures are destroyed here; no request
// is sent.
void ForgetInheritedBitmaps();
