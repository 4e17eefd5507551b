/*
 * Wires the program's parts together by references into one another, so each member is declared
 * after those it refers to; the handler and the progress report reach their targets through this.
 */
#pragma once
// The whole program's state, made once by main (and by tests that want a program of their own).
#include "export/path_catalogue.h"
#include "export/project_export.h"
#include "ui/export_dialogue.h"
#include "ui/export_progress.h"
#include "ui/main_sequence.h"
#include "ui/main_window.h"
#include "ui/user_interface.h"
#include "ui/window_events.h"

struct Program {
    UserInterface ui;
    PathCatalogue catalogue;
    ProjectExport exportRun{ui.mainWindow, ui.selectedProjectName, catalogue};
    ExportDialogue exportDialogue{ui, exportRun, catalogue.pathSeparator};
    WindowEvents events{ui, exportDialogue};
    ExportProgress progress{ui.mainWindow, catalogue.pathSeparator};
    MainSequence mainSequence{ui, catalogue, exportRun.images, exportRun,
                              [this] { return events.HandleMainWindowEvent(); }};

    Program() {
        exportDialogue.reportProgress = [this](const ProgressState& state) { progress.Report(state); };
    }
    // A copy's references and captured this would still point into the object it was copied from.
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    int Run() { return mainSequence.Run(); }
};
