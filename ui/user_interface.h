#pragma once
// The user interface's state: the main window and what the user chose in it.
#include <cstdint>
#include <string>

#include "services/window/window_toolkit.h"

struct UserInterface {
    WindowRecord mainWindow;
    std::int32_t runFlag = 0;  // the main loop runs while it is not 0
    std::int32_t selectedIndex = -1;  // of the project list, -1 when none
    std::string selectedProjectName;  // the text of the entry double-clicked
};
