#pragma once
// Bitmaps converted to JPEG files through the image library.
//
// One bitmap handle is held at a time: each load deletes the previous one, and the shut-down
// deletes the last. A bitmap is checked before the image library sees it, a failed load writes no JPEG,
// and a JPEG reaches its final name only when it is complete.
#include <string>

#include "export/file_names.h"
#include "services/outcome.h"
#include "services/window/window_toolkit.h"

struct ImageConversion {
    WindowRecord& mainWindow;
    const ExportFileNames& fileNames;

    DeviceContext windowDc;  // taken for the start-up conversion only
    BitmapHandle currentBitmap = 0;  // the last one made, 0 when none
    // What became of the bitmap: the load's outcome after LoadBitmapFile (done: its picture is the
    // image library's current one), the save's after a SaveJpegFile that followed a load that was done.
    Outcome outcome;

    void StartImageLibrary();
    void StopImageLibrary();
    void LoadBitmapFile();
    void SaveJpegFile();
    // The start-up step: a bitmap of the image library's (still empty) current image for the main window.
    void StartUpConversion();
    // The shut-down step: the last bitmap handle deleted, then the library stopped.
    void ReleaseLastBitmap();

    // In a worker process, which converts bitmaps for the main process: its bitmaps are made on
    // a connection of its own (workerDisplay), opened by StartInWorker and closed by StopInWorker
    // after the last bitmap's handle is deleted.
    DeviceContext workerDisplay;
    Outcome StartInWorker();
    void StopInWorker();
    // The export run's thread, which alone uses the image library while the run works, makes its
    // bitmaps on a connection of its own too (workerDisplay). HandOverToWorkThread, on the main
    // thread before the thread starts, deletes the main thread's own bitmap (the start-up one,
    // made on the window's connection) and opens the thread's connection; false when the X server
    // gives none, and the run then works on the main thread, on the window's connection. The
    // thread deletes its last bitmap and closes its connection before it ends (StopOnWorkThread).
    // A thread that is left running (a stopped run) keeps the image library: the shut-down then
    // leaves it alone.
    bool HandOverToWorkThread();
    void StopOnWorkThread();
    void TakeBackFromWorkThread();
    void LeaveToWorkThread();
    bool usedByWorkThread = false;

private:
    void DeleteBitmap();
};
