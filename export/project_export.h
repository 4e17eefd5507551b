#pragma once
// The export run of one project: planned, then worked off, on a thread of its own while the main
// thread goes on with the window, and stopped from the main thread when the user asks. What the
// user is told of it, and when, is the user interface's (ui/export_dialogue.h).
//
// The threads and processes of a run, what each owns and how a stop goes, are written down in
// CONTRIBUTING.md, "How the export runs side by side".
#include <atomic>
#include <cstdint>
#include <string>

#include "export/export_plan.h"
#include "export/export_report.h"
#include "export/export_run.h"
#include "export/file_names.h"
#include "export/image_conversion.h"
#include "export/path_catalogue.h"
#include "export/run_progress.h"
#include "services/files/system_folders.h"
#include "services/system/work_thread.h"
#include "services/window/window_toolkit.h"

// What a stop left undone, for the user.
struct StoppedExport {
    std::int32_t itemsTotal = 0;
    std::int32_t itemsNotExported = 0;  // not in the export folder
};

struct ProjectExport {
    ProjectExport(WindowRecord& mainWindow, const std::string& selectedProjectName, PathCatalogue& catalogue);
    ProjectExport(const ProjectExport&) = delete;
    ProjectExport& operator=(const ProjectExport&) = delete;

    // Where the program file lies, and so the projects folder; tests give a folder of their own.
    std::function<std::string()> getStartFolder = GetStartFolder;

    ExportFileNames fileNames;
    ImageConversion images;
    ExportReport report;
    RunProgress progress;
    ExportPlan plan;
    ExportRun run;

    // Begins the run of the selected project: on a thread of its own where the system gives one
    // (then it returns at once), else here, to its end. False, with nothing begun, for an empty
    // project name, which would name the projects folder itself.
    bool Begin();
    // The run's outcome is whole (the report and the progress say all there is): all that its
    // thread may still do is wait for its worker processes to end.
    bool OutcomeReady() const { return m_outcomeReady.load(); }
    // Readable whenever the run has moved on; PumpMessagesOrWake waits on it, WakeSeen after.
    int WakeDescriptor() const { return m_workThread.WakeDescriptor(); }
    void WakeSeen() { m_workThread.WakeSeen(); }
    // While its conversion workers are forked, the main thread is to draw nothing new.
    bool ForkingWorkers() const { return m_forkingWorkers.load(); }
    // Once the outcome is ready, the main thread takes it: from then on there is nothing to stop.
    void TakeOutcome() { m_exporting = false; }
    // After the outcome is told: waits until the run's thread is over and takes the image
    // library back.
    void Finish();
    // True from Begin until the outcome is taken or the run is stopped.
    bool Exporting() const { return m_exporting; }
    bool Stopped() const { return m_stopped; }
    // The same, from any thread: the run's own threads look at it between their items.
    bool StopRequested() const { return m_stopRequested.load(std::memory_order_relaxed); }

    // Stops the run, within STOP_WAIT, from the main thread: worker processes are ended, the item
    // at work is given up, no file is put in place after this. Work that cannot be interrupted
    // (one conversion in this process) is left to run until the process ends, with nothing it
    // writes put in place; workLeftRunning says so, and the process must then end without
    // waiting for it.
    StoppedExport Stop();
    bool workLeftRunning = false;

private:
    bool StartWorkThread();
    void DoExportWork();
    int PlanningThreadCount(std::size_t files);

    WorkThread m_workThread;
    RunControl m_control;
    bool m_exporting = false;
    bool m_stopped = false;
    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_outcomeReady{false};
    std::atomic<bool> m_forkingWorkers{false};
};
