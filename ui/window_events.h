#pragma once
// The main window's reactions to the user.
#include <cstdint>

#include "ui/export_dialogue.h"
#include "ui/user_interface.h"

struct WindowEvents {
    UserInterface& ui;
    ExportDialogue& exportDialogue;

    // Reads ui.mainWindow.event; always 0, so the toolkit goes on with its default processing.
    std::int32_t HandleMainWindowEvent();
};
