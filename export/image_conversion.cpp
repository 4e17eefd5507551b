#include "export/image_conversion.h"

#include "services/bitmap_check.h"
#include "services/image_library.h"
#include "services/image_pixmap.h"
#include "services/picture_memory.h"
#include "services/text_file.h"

// The allocator is told first to keep picture-sized memory, so that each picture of the export
// reuses the memory of the one before instead of faulting fresh pages in.
void ImageConversion::StartImageLibrary() {
    KeepPictureMemoryForReuse();
    InitImageLibrary();
}

void ImageConversion::StopImageLibrary() { ShutDownImageLibrary(); }

// Deletes the previous bitmap, then loads the source file as DevIL's current picture. A file
// that the bitmap check refuses never reaches a reader: DevIL 1.7.8 can crash, hang or read memory
// that the file does not hold on a bitmap that lies about itself.
void ImageConversion::LoadBitmapFile() {
    if (currentBitmap != 0) {
        DeleteBitmap();
        currentBitmap = 0;
    }
    loaded = false;
    loadFailure.clear();
    // A file that the system will not give is named with the system's reason, before the check
    // reads it as a picture: "Permission denied" says more than "not a bitmap".
    if (const int error = FileReadError(fileNames.sourceFileName)) {
        loadFailure = "cannot read: " + DescribeFileError(error);
        return;
    }
    BitmapLayout layout;
    if (std::string reason = CheckBitmapFile(fileNames.sourceFileName, &layout); !reason.empty()) {
        loadFailure = "cannot convert it: " + reason;
        return;
    }
    DeviceContext context = workerDisplay.display != nullptr ? workerDisplay : TakeDeviceContext(mainWindow);
    const ImageLoad load = LoadImageAsBitmap(fileNames.sourceFileName, layout, context);
    if (workerDisplay.display == nullptr) ReleaseDeviceContext(mainWindow, context, 0);
    currentBitmap = load.bitmap;
    loaded = load.loaded;
    if (!loaded) loadFailure = "cannot load it: " + load.failure;
}

// Writes the picture of the last load under the target name. After a load that failed, DevIL
// still holds the picture before it, which must not appear under this bitmap's name, so nothing
// is written then; the load's failure is already recorded.
void ImageConversion::SaveJpegFile() {
    saveFailure.clear();
    if (fileNames.targetFileName.empty() || !loaded) return;
    if (std::string reason = SaveCurrentImageAsJpeg(fileNames.targetFileName); !reason.empty())
        saveFailure = "cannot save: " + reason;
}

// Runs before StartImageLibrary, so DevIL holds no picture yet and the bitmap is 0; the handle
// is kept all the same, for the shut-down to delete.
void ImageConversion::StartUpConversion() {
    windowDc = TakeDeviceContext(mainWindow);
    currentBitmap = BitmapOfCurrentImage(windowDc);
    ReleaseDeviceContext(mainWindow, windowDc, 1);
}

void ImageConversion::ReleaseLastBitmap() {
    if (currentBitmap > 0) DeleteImage(currentBitmap, 0);
    currentBitmap = 0;
    StopImageLibrary();
}

// A bitmap lives on the connection it was made on: the main window's, or a worker's own.
void ImageConversion::DeleteBitmap() {
    if (workerDisplay.display != nullptr) FreePixmap(workerDisplay, currentBitmap);
    else DeleteImage(currentBitmap, 0);
}

// The bitmap handle held when the worker was forked is its parent's, on the parent's connection:
// the worker neither uses nor deletes it.
std::string ImageConversion::StartInWorker() {
    currentBitmap = 0;
    workerDisplay = OpenPixmapDisplay();
    return workerDisplay.display != nullptr ? "" : "cannot open the X display";
}

void ImageConversion::StopInWorker() {
    if (currentBitmap != 0) DeleteBitmap();
    currentBitmap = 0;
    ClosePixmapDisplay(workerDisplay);
}

// The outcome as the worker sends it: the loaded flag, then the two reasons, apart by NUL
// characters, which no reason holds.
std::string ImageConversion::Outcome() const {
    return std::string(loaded ? "1" : "0") + '\0' + loadFailure + '\0' + saveFailure;
}

bool ImageConversion::TakeOutcome(const std::string& outcome) {
    const std::size_t first = outcome.find('\0');
    const std::size_t second = first == std::string::npos ? std::string::npos : outcome.find('\0', first + 1);
    if (second == std::string::npos) return false;
    loaded = outcome[0] == '1';
    loadFailure = outcome.substr(first + 1, second - first - 1);
    saveFailure = outcome.substr(second + 1);
    return true;
}
