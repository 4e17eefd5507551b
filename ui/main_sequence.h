#pragma once
// The main sequence: start-up, the main loop and shut-down, around the one main window.
#include <cstdint>
#include <functional>

#include "export/image_conversion.h"
#include "export/path_catalogue.h"
#include "export/project_export.h"
#include "ui/user_interface.h"

struct MainSequence {
    UserInterface& ui;
    PathCatalogue& catalogue;
    ImageConversion& images;
    const ProjectExport& exportRun;
    std::function<std::int32_t()> handler;  // the main window's handler

    // Opens the main window, lists the projects and starts the image library. Done, or why the
    // main window cannot be made.
    Outcome StartUp();
    // Pumps messages while the run flag is not 0.
    void MainLoop();
    // Releases the last bitmap, stops the image library and disposes of the main window.
    void ShutDown();
    // The whole program run: the exit code. A start-up that fails is told on standard error. A
    // stopped export whose work could not be interrupted ends the process at once once the
    // window is gone: nothing of that work is put in place, and its thread must not outlive the
    // program's state it works on.
    int Run();
};
