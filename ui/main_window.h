#pragma once
// The main sequence: start-up, the main loop and shut-down, around the one main window.
#include <cstdint>
#include <functional>
#include <string>

#include "export/image_conversion.h"
#include "export/path_catalogue.h"
#include "services/window_toolkit.h"

inline constexpr int CANCEL_BUTTON_ID = 5;
inline constexpr int INSTRUCTION_TEXT_ID = 6;

// The user interface's state.
struct UserInterface {
    WindowRecord mainWindow;
    std::int32_t runFlag = 0;             // the main loop runs while it is not 0
    std::int32_t selectedIndex = -1;      // of the project list, -1 when none
    std::string selectedProjectName;      // the text of the entry double-clicked
};

struct MainSequence {
    UserInterface& ui;
    PathCatalogue& catalogue;
    ImageConversion& images;
    std::function<std::int32_t()> handler;  // the main window's handler

    // Opens the main window, lists the projects and starts DevIL. 0, or nonzero when the
    // main window cannot be made (the reason already told on standard error).
    int StartUp();
    // Pumps messages while the run flag is not 0.
    void MainLoop();
    // Releases the last bitmap, stops DevIL and disposes of the main window.
    void ShutDown();
    // The whole program run: the exit code.
    int Run();
};
