/*
 * Builds the main window in a fixed order: the icon pictures are set, the window is opened with
 * its handler, and only then are the colour and the controls added. If opening fails, the reason
 * is returned at once and no control is added. The project list starts empty and is filled by
 * ShowProjects.
 */
#include "ui/main_window.h"

#include <utility>
#include <vector>

#include "resources/program_icon.h"

namespace {

const char* const CAPTION = "Pictrim V 1.00 (KQ) ";  // the trailing blank belongs to it
const char* const INSTRUCTIONS =
    "Double Click on the File you want to prepare for upload.  The File will be placed on your desktop. ";

// LBS_NOTIFY makes the list report LBN_DBLCLK, the notification that starts an export.
constexpr std::uint32_t PROJECT_LIST_STYLE = WS_BORDER | WS_VSCROLL | LBS_NOINTEGRALHEIGHT | LBS_SORT | LBS_NOTIFY;
constexpr std::uint32_t BUTTON_STYLE = WS_CHILD | WS_VISIBLE;

}  // namespace

std::vector<IconPicture> ProgramIconPictures() {
    std::vector<IconPicture> icons;
    for (const int scale : {1, 2, 4})
        icons.push_back({PROGRAM_ICON_SIZE * scale, PROGRAM_ICON_SIZE * scale, ProgramIconPixels(scale)});
    return icons;
}

Outcome OpenMainWindow(WindowRecord& mainWindow, std::function<std::int32_t()> handler) {
    SetProgramIcon(ProgramIconPictures());
    // The window centres itself while it is made (the handler's answer to EVENT_CREATE).
    if (Outcome opened = OpenWindow(mainWindow, 0, 0, 450, 324, WS_THICKFRAME, nullptr, CAPTION, std::move(handler));
        !opened.Done())
        return opened;
    SetWindowColor(mainWindow, RGB(128, 134, 200));
    AddControl(mainWindow, "LISTBOX", "ListBox1", 248, 18, 181, 265, PROJECT_LIST_STYLE, PROJECT_LIST_ID);
    SetControlColor(mainWindow, PROJECT_LIST_ID, RGB(255, 252, 252), RGB(28, 128, 28));
    AddControl(mainWindow, "BUTTON", "CANCEL", 117, 258, 70, 20, BUTTON_STYLE, CANCEL_BUTTON_ID);
    AddControl(mainWindow, "STATIC", INSTRUCTIONS, 12, 59, 230, 100, 0, INSTRUCTION_TEXT_ID);
    SetControlFont(mainWindow, "ARIEL NARROW", 16, 400, INSTRUCTION_TEXT_ID);
    return {};
}

void ShowProjects(WindowRecord& mainWindow, const std::vector<std::string>& projectNames) {
    // Because of LBS_SORT an entry's index can differ from its index in projectNames, so the
    // handler reads the chosen name back from the list.
    for (const std::string& name : projectNames) AddListString(mainWindow, PROJECT_LIST_ID, name);
}
