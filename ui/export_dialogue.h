#pragma once
// The export as the user meets it: the double-click's export runs while the window goes on
// answering (and shows how far it has come), then a box tells how it went and the program's
// run ends; a stop on CANCEL or the close box says on standard error what was left out.
#include <cstdint>
#include <functional>
#include <string>

#include "export/project_export.h"
#include "export/run_progress.h"
#include "services/window/window_toolkit.h"
#include "ui/user_interface.h"

struct ExportDialogue {
    UserInterface& ui;
    ProjectExport& exportRun;
    const std::string& pathSeparator;  // for the names in the closing box

    // How the closing message reaches the user; tests that only look at the files swap it.
    std::function<std::int32_t(WindowRecord*, const std::string&, const std::string&, std::uint32_t)>
        showMessageDialog = ShowMessageDialog;
    // Where the lines of an incomplete export go besides the box: standard error, so that they
    // stay on record once the box is closed.
    std::function<void(const std::string&)> writeErrorOutput = WriteToStandardError;
    // Told on the main thread, each time the run has moved on and at least every
    // PUMP_INTERVAL_MS, with where it stands; told once more with Done before the closing
    // message. The main window shows from it how far the run has come.
    std::function<void(const ProgressState& state)> reportProgress;

    // Copies the selected project to the desktop, tells the user how it went, and clears the
    // run flag. An empty project name starts nothing. The window's events are handled
    // meanwhile, so that it is drawn, can be moved, answers the window manager and can stop the
    // run; a run stopped meanwhile (StopExport) shows no closing message.
    void ExportProject();
    // True while ExportProject's run goes on.
    bool Exporting() const { return exportRun.Exporting(); }
    // Stops the run (nothing when none goes on) and names on standard error how many of its
    // items were not exported.
    void StopExport();

    // Each line of the text on standard error, after "pictrim: ".
    static void WriteToStandardError(const std::string& text);

private:
    void ReportOutcome();
};
