#include "export/image_conversion.h"

#include "services/image/bitmap_check.h"
#include "services/image/image_library.h"
#include "services/image/image_pixmap.h"
#include "services/system/picture_memory.h"
#include "services/files/text_file.h"

// The allocator is told first to keep picture-sized memory, so that each picture of the export
// reuses the memory of the one before instead of faulting fresh pages in.
void ImageConversion::StartImageLibrary() {
    KeepPictureMemoryForReuse();
    InitImageLibrary();
}

void ImageConversion::StopImageLibrary() { ShutDownImageLibrary(); }

// Deletes the previous bitmap, then loads the source file as the image library's current
// picture. A file that the bitmap check refuses never reaches a reader: the image library can
// crash, hang or read memory that the file does not hold on a bitmap that lies about itself.
void ImageConversion::LoadBitmapFile() {
    if (currentBitmap != 0) {
        DeleteBitmap();
        currentBitmap = 0;
    }
    // A file that the system will not give is named with the system's reason, before the check
    // reads it as a picture: "Permission denied" says more than "not a bitmap".
    if (const Outcome readable = FileReadable(fileNames.sourceFileName); !readable.Done()) {
        outcome = readable.LedBy("cannot read: ");
        return;
    }
    // The bytes that the check read are those that the picture is made of.
    BitmapLayout layout;
    BitmapBytes bytes;
    if (const Outcome checked = CheckBitmapFile(fileNames.sourceFileName, &layout, &bytes); !checked.Done()) {
        outcome = checked.LedBy("cannot convert it: ");
        return;
    }
    DeviceContext context = workerDisplay.display != nullptr ? workerDisplay : TakeDeviceContext(mainWindow);
    const ImageLoad load = LoadImageAsBitmap(bytes, layout, context);
    if (workerDisplay.display == nullptr) ReleaseDeviceContext(mainWindow, context, 0);
    currentBitmap = load.bitmap;
    outcome = load.outcome.LedBy("cannot load it: ");
}

// Writes the picture of the last load under the target name. After a load that failed, the
// image library still holds the picture before it, which must not appear under this bitmap's
// name, so nothing is written then; the load's failure stays the outcome.
void ImageConversion::SaveJpegFile() {
    if (fileNames.targetFileName.empty() || !outcome.Done()) return;
    outcome = SaveCurrentImageAsJpeg(fileNames.targetFileName).LedBy("cannot save: ");
}

// Runs before StartImageLibrary, so the image library holds no picture yet and the bitmap is 0; the handle
// is kept all the same, for the shut-down to delete.
void ImageConversion::StartUpConversion() {
    windowDc = TakeDeviceContext(mainWindow);
    currentBitmap = BitmapOfCurrentImage(windowDc);
    ReleaseDeviceContext(mainWindow, windowDc, 1);
}

void ImageConversion::ReleaseLastBitmap() {
    if (usedByWorkThread) return;  // a thread left running still converts with them
    if (currentBitmap > 0) DeleteImage(currentBitmap);
    currentBitmap = 0;
    StopImageLibrary();
}

// A bitmap lives on the connection it was made on: the main window's, or a worker's own.
void ImageConversion::DeleteBitmap() {
    if (workerDisplay.display != nullptr)
        FreePixmap(workerDisplay, currentBitmap);
    else
        DeleteImage(currentBitmap);
}

// The bitmap handle held when the worker was forked is its parent's, on the parent's connection:
// the worker neither uses nor deletes it.
Outcome ImageConversion::StartInWorker() {
    currentBitmap = 0;
    workerDisplay = OpenPixmapDisplay();
    if (workerDisplay.display == nullptr) return Outcome::Failed("no display connection of its own could be opened");
    return {};
}

void ImageConversion::StopInWorker() {
    if (currentBitmap != 0) DeleteBitmap();
    currentBitmap = 0;
    ClosePixmapDisplay(workerDisplay);
}

bool ImageConversion::HandOverToWorkThread() {
    if (currentBitmap != 0) DeleteImage(currentBitmap);
    currentBitmap = 0;
    workerDisplay = OpenWorkThreadDisplay();
    usedByWorkThread = workerDisplay.display != nullptr;
    return usedByWorkThread;
}

void ImageConversion::StopOnWorkThread() {
    if (workerDisplay.display == nullptr) {
        if (currentBitmap != 0) DeleteImage(currentBitmap);
        currentBitmap = 0;
        return;
    }
    StopInWorker();
}

void ImageConversion::TakeBackFromWorkThread() { usedByWorkThread = false; }

void ImageConversion::LeaveToWorkThread() { usedByWorkThread = true; }
