#include "ui/main_sequence.h"

#include <cstdio>
#include <cstdlib>

#include "services/files/replacing_file.h"
#include "ui/main_window.h"

Outcome MainSequence::StartUp() {
    IgnoreFileSizeSignal();
    catalogue.SetPathPieces();
    if (Outcome opened = OpenMainWindow(ui.mainWindow, handler); !opened.Done()) return opened;
    images.StartUpConversion();
    catalogue.SetStartFolderAndPattern();
    catalogue.ListProjects();
    ShowProjects(ui.mainWindow, catalogue.projectNames);
    images.StartImageLibrary();
    ui.runFlag = 1;
    return {};
}

void MainSequence::MainLoop() {
    // Input that arrives while a step dispatches is handled in that same step, so a run flag
    // cleared by the export ends the loop only once everything then queued has been seen.
    do {
        PumpMessages();
    } while (ui.runFlag != 0);
}

void MainSequence::ShutDown() {
    images.ReleaseLastBitmap();
    DisposeWindow(ui.mainWindow);  // nothing when the window events disposed of it already
}

int MainSequence::Run() {
    if (const Outcome started = StartUp(); !started.Done()) {
        std::fprintf(stderr, "pictrim: cannot open the main window: %s\n", started.Reason().c_str());
        return EXIT_FAILURE;
    }
    MainLoop();
    ShutDown();
    if (exportRun.workLeftRunning) {
        std::fflush(nullptr);
        std::_Exit(EXIT_SUCCESS);
    }
    return EXIT_SUCCESS;
}
