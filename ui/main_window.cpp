#include "ui/main_window.h"

#include <cstdio>
#include <cstdlib>

#include "resources/program_icon.h"

namespace {

const char* const CAPTION = "Pictrim V 1.00 (KQ) ";  // the trailing blank belongs to it
const char* const INSTRUCTIONS =
    "Double Click on the File you want to prepare for upload.  The File will be placed on your desktop. ";

constexpr std::uint32_t PROJECT_LIST_STYLE = WS_BORDER | WS_VSCROLL | LBS_NOINTEGRALHEIGHT | LBS_SORT | LBS_NOTIFY;
constexpr std::uint32_t BUTTON_STYLE = WS_CHILD | WS_VISIBLE;

}  // namespace

int MainSequence::StartUp() {
    catalogue.SetPathPieces();

    SetProgramIcon(ProgramIcon());
    // The window centres itself while it is made (the handler's answer to EVENT_CREATE).
    if (OpenWindow(ui.mainWindow, 0, 0, 450, 324, WS_THICKFRAME, nullptr, CAPTION, handler) != 0) {
        const char* display = std::getenv("DISPLAY");
        std::fprintf(stderr, "pictrim: cannot open the main window: no X display could be opened (DISPLAY=%s)\n",
                     display != nullptr ? display : "not set");
        return 1;
    }
    SetWindowColor(ui.mainWindow, RGB(128, 134, 200));
    AddControl(ui.mainWindow, "LISTBOX", "ListBox1", 248, 18, 181, 265, PROJECT_LIST_STYLE, PROJECT_LIST_ID);
    SetControlColor(ui.mainWindow, PROJECT_LIST_ID, RGB(255, 252, 252), RGB(28, 128, 28));
    AddControl(ui.mainWindow, "BUTTON", "CANCEL", 117, 258, 70, 20, BUTTON_STYLE, CANCEL_BUTTON_ID);
    AddControl(ui.mainWindow, "STATIC", INSTRUCTIONS, 12, 59, 230, 100, 0, INSTRUCTION_TEXT_ID);
    SetControlFont(ui.mainWindow, "ARIEL NARROW", 16, 400, 0, INSTRUCTION_TEXT_ID);

    images.StartUpConversion();
    catalogue.SetStartFolderAndPattern();
    catalogue.ListProjects();
    images.StartImageLibrary();
    ui.runFlag = 1;
    return 0;
}

void MainSequence::MainLoop() {
    // Input that arrives while a step dispatches is handled in that same step, so a run flag
    // cleared by the export ends the loop only once everything then queued has been seen.
    do {
        PumpMessages(1);
    } while (ui.runFlag != 0);
}

void MainSequence::ShutDown() {
    images.ReleaseLastBitmap();
    DisposeWindow(ui.mainWindow);  // nothing when the window events disposed of it already
}

int MainSequence::Run() {
    if (StartUp() != 0) return EXIT_FAILURE;
    MainLoop();
    ShutDown();
    return EXIT_SUCCESS;
}
