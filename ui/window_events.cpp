#include "ui/window_events.h"

#include "ui/main_window.h"

std::int32_t WindowEvents::HandleMainWindowEvent() {
    // Calls nested in this one (from the message loop of the CANCEL box or of the export's
    // closing box, or from the export's wait for its work) find their own event values; the
    // toolkit restores this call's afterwards.
    const EventValues& event = ui.mainWindow.event;

    if (event.code == EVENT_CREATE) {
        CenterWindow(ui.mainWindow);
        return 0;
    }
    if (event.code == EVENT_COMMAND) {
        // During an export (whose wait dispatches this) the list is empty and the selected
        // project's name is the export's: a double-click there starts nothing and changes nothing.
        if (event.controlId == PROJECT_LIST_ID && event.notifyCode == LBN_DBLCLK && !exportDialogue.Exporting()) {
            ui.selectedIndex = GetListSelection(ui.mainWindow, PROJECT_LIST_ID);
            ui.selectedProjectName = GetListString(ui.mainWindow, PROJECT_LIST_ID, ui.selectedIndex);
            // A double-click beside the entries, or one queued behind an export that has
            // emptied the list, names no project: it starts nothing.
            if (ui.selectedIndex >= 0 && !ui.selectedProjectName.empty()) {
                SendControlMessage(ui.mainWindow, PROJECT_LIST_ID, LB_RESETCONTENT, 0, 0);
                exportDialogue.ExportProject();
            }
        }
        if (event.controlId == CANCEL_BUTTON_ID) {
            // During an export (whose wait dispatches this), the export stops first: the box
            // comes once nothing more is written.
            exportDialogue.StopExport();
            ShowMessageDialog(&ui.mainWindow, "Canceling Program", "CANCELING PROGRAM Y/N", 0);
            DisposeWindow(ui.mainWindow);
            ui.runFlag = 0;
        }
        return 0;
    }
    if (event.code == EVENT_CLOSE) {
        exportDialogue.StopExport();
        DisposeWindow(ui.mainWindow);
        ui.runFlag = 0;
    }
    return 0;
}
