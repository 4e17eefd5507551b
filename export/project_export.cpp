#include "export/project_export.h"

#include <algorithm>

#include "services/files/replacing_file.h"
#include "services/system/worker_processes.h"
#include "services/tuning.h"

ProjectExport::ProjectExport(WindowRecord& mainWindow, const std::string& selectedProjectName, PathCatalogue& catalogue)
    : images{mainWindow, fileNames},
      plan{catalogue, selectedProjectName, report},
      run(plan, report, progress, images, fileNames, m_control) {
    m_control.stopRequested = [this] { return StopRequested(); };
    m_control.movedOn = [this] { m_workThread.Wake(); };
    m_control.forkingWorkers = [this](bool forking) { m_forkingWorkers = forking; };
    m_control.spareDescriptors = [this](int upTo) { return m_workThread.SpareDescriptors(upTo); };
}

bool ProjectExport::Begin() {
    if (plan.selectedProjectName.empty()) return false;
    m_stopRequested = false;
    m_stopped = false;
    m_outcomeReady = false;
    m_exporting = true;
    progress.Plan(0, 0);
    if (StartWorkThread()) return true;
    // Without a thread of its own the run works here, as the window waits for it.
    DoExportWork();
    m_exporting = false;
    return true;
}

// The run goes on a thread of its own where the system gives one, with an X connection of its
// own and descriptors enough for the work's files beside them (not so under ulimit -u 1 or a
// tight ulimit -n).
bool ProjectExport::StartWorkThread() {
    m_control.onWorkThread = false;
    if (!m_workThread.Reserve().Done() || !images.HandOverToWorkThread()) return false;
    m_control.onWorkThread = true;
    if (m_workThread.Start([this] { DoExportWork(); }).Done()) return true;
    m_control.onWorkThread = false;
    images.StopOnWorkThread();  // closes the connection that the thread would have used
    images.TakeBackFromWorkThread();
    return false;
}

void ProjectExport::Finish() {
    m_exporting = false;
    if (m_stopped) return;
    m_workThread.Join();
    images.TakeBackFromWorkThread();
}

// The run's steps, on the run's own thread: it alone uses the image library meanwhile, on an X
// connection of its own. Where no thread could be had, on the main thread.
void ProjectExport::DoExportWork() {
    report.Clear();
    plan.projectFolderUnreadable = false;
    plan.unreachableEntries.clear();
    plan.catalogue.startFolder = getStartFolder();
    plan.CollectTextFiles();
    plan.CollectSubfolders();
    plan.CollectBitmaps();
    plan.desktopFolder = GetSpecialFolder(DESKTOP_FOLDER);
    if (plan.MakeDesktopFolder()) {
        plan.WeighFiles(PlanningThreadCount(plan.PageCount() + plan.BitmapCount()));
        std::uint64_t weight = 0;
        for (const std::uint64_t bytes : plan.pageBytes) weight += bytes;
        for (const std::uint64_t pixels : plan.bitmapPixels) weight += pixels * RunProgress::PIXEL_WEIGHT;
        progress.Plan(static_cast<std::int32_t>(plan.PageCount() + plan.BitmapCount()), weight);
        if (plan.StaysOutOfProject()) {
            if (!StopRequested()) run.CreateFolders();
            if (!StopRequested()) run.RemoveLeftovers();
            run.CopyPagesAndConvertBitmaps();
        }
    }
    // A worker that ends gives back its pictures' memory, which takes longer than converting a
    // small picture, and this thread's own X connection closes with a round trip that waits
    // behind the workers' last requests: the outcome is told meanwhile. This thread finishes
    // both all the same, so that a run whose thread is over has left no process or connection
    // behind. A stopped run's outcome is what is in place once no worker can place any more.
    if (!StopRequested()) {
        progress.Finish();
        m_outcomeReady = true;
        m_workThread.Wake();
    }
    images.StopOnWorkThread();
    WaitForEndingWorkers();
    if (StopRequested()) {
        run.CountBitmapsPlacedUnanswered();
        progress.Finish();
        m_outcomeReady = true;
    }
}

// Threads to weigh the files with, as far as the descriptors go (one file each at a time); none
// for a small project, or when the run works on the main thread.
int ProjectExport::PlanningThreadCount(std::size_t files) {
    if (!m_control.onWorkThread || files < 2 * FILES_PER_PLANNING_THREAD) return 0;
    const int wanted = static_cast<int>(
        std::min<std::size_t>({static_cast<std::size_t>(UsableProcessors()),
                               static_cast<std::size_t>(MOST_PLANNING_THREADS), files / FILES_PER_PLANNING_THREAD}));
    return ExportRun::ThreadsWithinDescriptors(m_control, wanted, 1, WorkThread::WORK_DESCRIPTORS);
}

StoppedExport ProjectExport::Stop() {
    if (!m_exporting || m_stopped) return {};
    m_stopped = true;
    m_exporting = false;
    // In this order: nothing more is put in place, the run's thread stops at its next item, and
    // the workers end in the middle of theirs (their unnamed files go with them).
    StopPuttingFilesInPlace();
    m_stopRequested = true;
    EndWorkerProcesses();
    if (m_workThread.JoinWithin(STOP_WAIT)) {
        images.TakeBackFromWorkThread();
        // A worker ended between the two steps that put its file in place leaves the file under
        // a hidden name; the workers are gone now, so such a name is removed here and now.
        if (!plan.desktopFolder.empty()) run.RemoveLeftovers();
    } else {
        m_workThread.Abandon();
        workLeftRunning = true;
        images.LeaveToWorkThread();
    }
    const ProgressState state = progress.Read();
    return {state.itemsTotal, state.itemsTotal - state.itemsExported};
}
