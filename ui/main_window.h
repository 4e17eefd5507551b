#pragma once
// The main window: its caption and size, its colour and its three controls.
#include <cstdint>
#include <functional>
#include <vector>

#include "export/path_catalogue.h"
#include "services/outcome.h"
#include "services/window/window_toolkit.h"

// The controls by id.
inline constexpr int PROJECT_LIST_ID = 1;
inline constexpr int CANCEL_BUTTON_ID = 5;
inline constexpr int INSTRUCTION_TEXT_ID = 6;

// The program's icon in the sizes that the main window carries: 32 x 32, 64 x 64, 128 x 128.
std::vector<IconPicture> ProgramIconPictures();

// Opens the main window with the handler, which centres it while it is made, and sets its
// colour, the project list, the CANCEL button and the instruction text with its font. Done, or
// why the window could not be made.
Outcome OpenMainWindow(WindowRecord& mainWindow, std::function<std::int32_t()> handler);

// Adds an entry to the project list for each project's name; the list sorts them.
void ShowProjects(WindowRecord& mainWindow, const std::vector<std::string>& projectNames);
