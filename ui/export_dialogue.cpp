#include "ui/export_dialogue.h"

#include <cstdio>

#include "services/tuning.h"

namespace {

const char* const FINISHED_CAPTION = "---Folder on Deskstop!--";
const char* const INCOMPLETE_CAPTION = "Pictrim: the export is incomplete";

}  // namespace

void ExportDialogue::ExportProject() {
    if (!exportRun.Begin()) return;
    while (!exportRun.Stopped() && !exportRun.OutcomeReady()) {
        PumpMessagesOrWake(exportRun.WakeDescriptor(), PUMP_INTERVAL_MS);
        exportRun.WakeSeen();
        if (!exportRun.Stopped() && reportProgress && !exportRun.ForkingWorkers())
            reportProgress(exportRun.progress.Read());
    }
    if (exportRun.Stopped()) {  // StopExport has told what was left out; the window is gone or going
        ui.runFlag = 0;
        return;
    }
    exportRun.TakeOutcome();
    ReportOutcome();
    exportRun.Finish();
}

// Tells the user how the run went, and ends the program's run.
void ExportDialogue::ReportOutcome() {
    if (reportProgress) reportProgress(exportRun.progress.Read());
    // "Finished!" only for a copy that holds everything; anything less has its own caption,
    // and every item that is missing is named, in the box and on standard error.
    const std::string text = exportRun.report.MessageText(pathSeparator);
    if (exportRun.report.Complete()) {
        showMessageDialog(&ui.mainWindow, text, FINISHED_CAPTION, 0);
    } else {
        writeErrorOutput(text);
        showMessageDialog(&ui.mainWindow, text, INCOMPLETE_CAPTION, 0);
    }
    ui.runFlag = 0;
}

void ExportDialogue::StopExport() {
    if (!exportRun.Exporting()) return;
    const StoppedExport stopped = exportRun.Stop();
    writeErrorOutput("the export was stopped: " + std::to_string(stopped.itemsNotExported) + " of " +
                     std::to_string(stopped.itemsTotal) + " items were not exported");
    if (reportProgress) {
        ProgressState over = exportRun.progress.Read();
        over.work = ExportWork::Done;
        reportProgress(over);
    }
}

void ExportDialogue::WriteToStandardError(const std::string& text) {
    std::string lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines += "pictrim: " + text.substr(start, end - start) + "\n";
        start = end + 1;
    }
    std::fputs(lines.c_str(), stderr);
    std::fflush(stderr);
}
