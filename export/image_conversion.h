#pragma once
// Bitmaps converted to JPEG files through DevIL.
//
// One bitmap handle is held at a time: each load deletes the previous one, and the shut-down
// deletes the last. A bitmap is checked before DevIL sees it, a failed load writes no JPEG,
// and a JPEG reaches its final name only when it is complete.
#include <string>

#include "export/file_names.h"
#include "services/window_toolkit.h"

struct ImageConversion {
    WindowRecord& mainWindow;
    const ExportFileNames& fileNames;

    DeviceContext windowDc;          // taken for the start-up conversion only
    BitmapHandle currentBitmap = 0;  // the last one made, 0 when none
    bool loaded = false;             // the last LoadBitmapFile made its picture DevIL's current image
    std::string loadFailure;         // why the last LoadBitmapFile failed, "" when it did not
    std::string saveFailure;         // why the last SaveJpegFile failed, "" when it did not

    void StartImageLibrary();
    void StopImageLibrary();
    void LoadBitmapFile();
    void SaveJpegFile();
    // The start-up step: a bitmap of DevIL's (still empty) current image for the main window.
    void StartUpConversion();
    // The shut-down step: the last bitmap handle deleted, then the library stopped.
    void ReleaseLastBitmap();

    // In a worker process, which converts bitmaps for the main process: its bitmaps are made on
    // a connection of its own (workerDisplay), opened by StartInWorker ("" when it could be, else
    // why not) and closed by StopInWorker after the last bitmap's handle is deleted.
    DeviceContext workerDisplay;
    std::string StartInWorker();
    void StopInWorker();
    // The last conversion's loaded flag and reasons as one text, for the worker to send, and
    // taken back in the main process; false for a text that is no outcome.
    std::string Outcome() const;
    bool TakeOutcome(const std::string& outcome);

private:
    void DeleteBitmap();
};
