#include "export/project_export.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>

#include "services/image/bitmap_size.h"
#include "services/image/image_library.h"
#include "services/files/file_size.h"
#include "services/files/folder_search.h"
#include "services/files/replacing_file.h"
#include "services/files/system_folders.h"
#include "services/system/system_memory.h"
#include "services/files/text_services.h"
#include "services/system/worker_processes.h"

namespace {

const char* const FINISHED_CAPTION = "---Folder on Deskstop!--";
const char* const INCOMPLETE_CAPTION = "Pictrim: the export is incomplete";

bool IsDotEntry(const std::string& name) { return name == "." || name == ".."; }

// Text and HTML files are told by their ending in any case: readme.TXT and INDEX.HTML are
// pages of the project as much as notes.txt is.
bool IsTextFileName(const std::string& name) {
    return EndsWithIgnoringCase(name, ".txt") || EndsWithIgnoringCase(name, ".html");
}

}  // namespace

std::string ProjectExport::ProjectFolder() const {
    return catalogue.startFolder + catalogue.projectsFolderName + catalogue.pathSeparator + selectedProjectName;
}

std::string ProjectExport::ExportFolder() const {
    return desktopFolder + catalogue.pathSeparator + selectedProjectName;
}

// The first subfolder's name, "" when the project has none: the bitmaps of the project
// folder itself are converted then, and their JPEG files land in the export folder itself.
std::string ProjectExport::FirstSubfolder() const {
    const std::int32_t first = subfolderTable.FirstIndex();
    return subfolderTable.Count() > first ? subfolderTable[first] : std::string();
}

// A bitmap's name as the user knows it, relative to the project: "images/logo.bmp".
std::string ProjectExport::InFirstSubfolder(const std::string& name) const {
    const std::string first = FirstSubfolder();
    return first.empty() ? name : first + catalogue.pathSeparator + name;
}

void ProjectExport::ExportProject() {
    if (selectedProjectName.empty()) return;
    stopRequested = false;
    stopped = false;
    outcomeReady = false;
    exporting = true;
    progress.Plan(0, 0);
    if (!StartWorkThread()) {
        // Without a thread of its own the run works here, as the window waits for it.
        DoExportWork();
        exporting = false;
        ReportOutcome();
        return;
    }
    while (!workThread.Finished() && !outcomeReady && !stopped) {
        PumpMessagesOrWake(workThread.WakeDescriptor(), PUMP_INTERVAL_MS);
        workThread.WakeSeen();
        if (!stopped && reportProgress && !forkingWorkers) reportProgress(progress.Read());
    }
    exporting = false;
    if (stopped) {  // StopExport has told what was left out; the window is gone or going
        runFlag = 0;
        return;
    }
    ReportOutcome();
    workThread.Join();
    images.TakeBackFromWorkThread();
}

// The run goes on a thread of its own where the system gives one, with an X connection of its
// own and descriptors enough for the work's files beside them (not so under ulimit -u 1 or a
// tight ulimit -n).
bool ProjectExport::StartWorkThread() {
    onWorkThread = false;
    if (!workThread.Reserve().Done() || !images.HandOverToWorkThread()) return false;
    onWorkThread = true;
    if (workThread.Start([this] { DoExportWork(); }).Done()) return true;
    onWorkThread = false;
    images.StopOnWorkThread();  // closes the connection that the thread would have used
    images.TakeBackFromWorkThread();
    return false;
}

// Tells the user how the run went, and ends the program's run.
void ProjectExport::ReportOutcome() {
    if (reportProgress) reportProgress(progress.Read());
    // "Finished!" only for a copy that holds everything; anything less has its own caption,
    // and every item that is missing is named, in the box and on standard error.
    if (report.Complete()) {
        showMessageDialog(&mainWindow, report.MessageText(catalogue.pathSeparator), FINISHED_CAPTION, 0);
    } else {
        writeErrorOutput(report.MessageText(catalogue.pathSeparator));
        showMessageDialog(&mainWindow, report.MessageText(catalogue.pathSeparator), INCOMPLETE_CAPTION, 0);
    }
    runFlag = 0;
}

// The run's steps, on the run's own thread: it alone uses the image library meanwhile, on an X
// connection of its own. Where no thread could be had, on the main thread.
void ProjectExport::DoExportWork() {
    report.Clear();
    projectFolderUnreadable = false;
    unreachableEntries.clear();
    catalogue.startFolder = getStartFolder();
    CollectTextFiles();
    CollectSubfolders();
    CollectBitmaps();
    desktopFolder = GetSpecialFolder(DESKTOP_FOLDER);
    if (MakeDesktopFolder()) {
        PlanProgress();
        if (StaysOutOfProject()) {
            if (!StopRequested()) CreateFolders();
            if (!StopRequested()) RemoveLeftovers();
            CopyPagesAndConvertBitmaps();
        }
    }
    progress.Finish();
    // A worker that ends gives back its pictures' memory, which takes longer than converting a
    // small picture, and this thread's own X connection closes with a round trip that waits
    // behind the workers' last requests: the outcome is told meanwhile. This thread finishes
    // both all the same, so that a run whose thread is over has left no process or connection
    // behind.
    outcomeReady = true;
    workThread.Wake();
    images.StopOnWorkThread();
    WaitForEndingWorkers();
}

void ProjectExport::StopExport() {
    if (!exporting || stopped) return;
    stopped = true;
    // In this order: nothing more is put in place, the run's thread stops at its next item, and
    // the workers end in the middle of theirs (their unnamed files go with them).
    StopPuttingFilesInPlace();
    stopRequested = true;
    EndWorkerProcesses();
    if (workThread.JoinWithin(STOP_WAIT)) {
        images.TakeBackFromWorkThread();
        // A worker ended between the two steps that put its file in place leaves the file under
        // a hidden name; the workers are gone now, so such a name is removed here and now.
        if (!desktopFolder.empty()) RemoveLeftovers();
    } else {
        workThread.Abandon();
        workLeftRunning = true;
        images.LeaveToWorkThread();
    }
    const ProgressState state = progress.Read();
    writeErrorOutput("the export was stopped: " + std::to_string(state.itemsTotal - state.itemsExported) + " of " +
                     std::to_string(state.itemsTotal) + " items were not exported");
    if (reportProgress) {
        ProgressState over = state;
        over.work = ExportWork::Done;
        reportProgress(over);
    }
}

// The whole run's items and what they weigh, for the progress: the pages by their size, the
// bitmaps by the pixels their headers state.
void ProjectExport::PlanProgress() {
    const std::int32_t firstPage = textFileTable.FirstIndex();
    const std::int32_t firstBitmap = bitmapTable.FirstIndex();
    const auto pages = static_cast<std::size_t>(std::max(textFileTable.Count() - firstPage, 0));
    const auto bitmaps = static_cast<std::size_t>(std::max(bitmapTable.Count() - firstBitmap, 0));
    std::vector<std::uint64_t> pageBytes(pages);
    bitmapPixels.assign(static_cast<std::size_t>(std::max(bitmapTable.Count(), 0)), 0);
    // Each file has a place of its own in pageBytes or bitmapPixels, whichever thread weighs it.
    const auto weigh = [&](int, std::size_t file) {
        if (file < pages) {
            pageBytes[file] =
                FileByteCount(ProjectFolder() + catalogue.pathSeparator + textFileTable[firstPage + static_cast<std::int32_t>(file)]);
            return;
        }
        const std::int32_t bitmap = firstBitmap + static_cast<std::int32_t>(file - pages);
        bitmapPixels[static_cast<std::size_t>(bitmap)] = BitmapPixelCount(
            ProjectFolder() + catalogue.pathSeparator + FirstSubfolder() + catalogue.pathSeparator + bitmapTable[bitmap]);
    };
    {
        SideThreads threads;
        const int wanted = PlanningThreadCount(pages + bitmaps);
        if (wanted == 0 || threads.Start(wanted, pages + bitmaps, weigh) == 0)
            for (std::size_t file = 0; file < pages + bitmaps; ++file) weigh(0, file);
    }  // joined before any worker is forked: a fork costs the more, the more threads run
    std::uint64_t weight = 0;
    for (const std::uint64_t bytes : pageBytes) weight += bytes;
    for (const std::uint64_t pixels : bitmapPixels) weight += pixels * RunProgress::PIXEL_WEIGHT;
    progress.Plan(static_cast<std::int32_t>(pages + bitmaps), weight);
}

// Threads to weigh the files with, as far as the descriptors go (one file each at a time); none
// for a small project, or when the run works on the main thread.
int ProjectExport::PlanningThreadCount(std::size_t files) {
    if (!onWorkThread || files < 2 * FILES_PER_PLANNING_THREAD) return 0;
    const int wanted = static_cast<int>(std::min<std::size_t>(
        {static_cast<std::size_t>(UsableProcessors()), static_cast<std::size_t>(MOST_PLANNING_THREADS), files / FILES_PER_PLANNING_THREAD}));
    return ThreadsWithinDescriptors(wanted, 1, WorkThread::WORK_DESCRIPTORS);
}

// Of the wanted threads, as many as the descriptors allow when each holds perThread open beside
// the reserved ones.
int ProjectExport::ThreadsWithinDescriptors(int wanted, int perThread, int reserved) {
    const int spare = workThread.SpareDescriptors(reserved + perThread * wanted) - reserved;
    return std::clamp(spare / perThread, 0, wanted);
}

void ProjectExport::WriteToStandardError(const std::string& text) {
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

// One folder search of the run, on the project search pattern, that fills the table with the
// entries it wants (asked with the entry attributes set). Done when the folder could be read,
// whether or not anything matched; else why not.
Outcome ProjectExport::CollectEntries(NameTable& table, std::size_t capacity,
                                      const std::function<bool(const std::string&)>& wanted) {
    table.Clear(capacity);
    Outcome search;
    catalogue.searchHandle = BeginFolderSearch(projectSearchPattern, &search);
    if (!catalogue.searchHandle) return search;
    do {
        catalogue.entryName = NextFolderEntry(catalogue.searchHandle, &catalogue.entryAttributes);
        if (!catalogue.entryName.empty() && wanted(catalogue.entryName)) table.Add(catalogue.entryName);
    } while (!catalogue.entryName.empty());
    EndFolderSearch(catalogue.searchHandle);
    return {};
}

// A project folder that cannot be read (removed or renamed since the list was made, or without
// permission) gives an export folder without its pages or folders, which must not pass for a
// finished copy. The first two searches both read it; it is named once.
void ProjectExport::RecordUnreadableProjectFolder(const Outcome& search) {
    if (search.Done() || projectFolderUnreadable) return;
    projectFolderUnreadable = true;
    report.Record("", "cannot read the project folder " + ProjectFolder() + ": " + search.Reason());
}

bool ProjectExport::EntryIsFolder() const { return (catalogue.entryAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

void ProjectExport::CollectTextFiles() {
    projectSearchPattern = ProjectFolder() + catalogue.pathSeparator + "*.*";
    // A folder is never a text file: a subfolder named old.html is only recreated.
    RecordUnreadableProjectFolder(CollectEntries(textFileTable, TEXT_FILE_CAPACITY, [this](const std::string& name) {
        return !IsDotEntry(name) && !EntryIsFolder() && IsTextFileName(name);
    }));
}

// An entry whose kind cannot be told (a link to a drive that is not mounted) may stand for a
// folder: it keeps its place among the subfolders, so that no folder after it is taken for the
// first, but nothing is made of it, and it is named. One named like a page is named by its copy.
void ProjectExport::CollectSubfolders() {
    projectSearchPattern = ProjectFolder() + catalogue.pathSeparator + "*.*";
    RecordUnreadableProjectFolder(CollectEntries(subfolderTable, SUBFOLDER_CAPACITY, [this](const std::string& name) {
        if (IsDotEntry(name)) return false;
        if (EntryIsFolder()) return true;
        const Outcome kind = LastEntryKind(catalogue.searchHandle);
        if (kind.Done() || IsTextFileName(name)) return false;
        unreachableEntries.insert(name);
        report.Record(name, "cannot tell whether it is a file or a folder: " + kind.Reason());
        return true;
    }));
}

bool ProjectExport::Unreachable(const std::string& subfolder) const { return unreachableEntries.contains(subfolder); }

void ProjectExport::CollectBitmaps() {
    // Without a subfolder the piece is empty and the path holds "//", which reads as one "/".
    // A first subfolder whose kind cannot be told is named already; none of its bitmaps can be had.
    if (Unreachable(FirstSubfolder())) {
        bitmapTable.Clear();
        return;
    }
    projectSearchPattern =
        ProjectFolder() + catalogue.pathSeparator + FirstSubfolder() + catalogue.pathSeparator + "*.bmp";
    // A folder named like a bitmap (photos.bmp) is a folder: it is left alone, as folders are
    // never text files.
    const Outcome search =
        CollectEntries(bitmapTable, BITMAP_CAPACITY, [this](const std::string&) { return !EntryIsFolder(); });
    // Without a subfolder the search read the project folder itself, already named when it failed.
    if (FirstSubfolder().empty())
        RecordUnreadableProjectFolder(search);
    else if (!search.Done())
        report.Record(FirstSubfolder() + catalogue.pathSeparator, "cannot read the folder: " + search.Reason());
}

// Nothing of the export may be written into the project: with a desktop folder named like the
// project that is a link to it (or a project folder that is a link to the desktop's copy), the
// export would rewrite the project's pages in place and put its JPEG files beside its bitmaps,
// for good. So before anything is written, the export folder and every subfolder copy that it
// would write into are followed through their links; when one is the project folder or lies
// inside it, nothing is written and the box says so. The files are written by replacing names
// in these folders, never through a link that stands under such a name, so the folders are all
// that need be looked at.
bool ProjectExport::StaysOutOfProject() {
    const auto refuse = [this](const std::string& item, const std::string& what, FolderPlace place) {
        const char* const how = place == FolderPlace::SAME ? " is the project folder " : " lies inside the project folder ";
        report.Record(item, "cannot export: " + what + how + ProjectFolder() + (place == FolderPlace::SAME ? " itself" : ""));
    };
    if (const FolderPlace place = PlaceOf(ExportFolder(), ProjectFolder()); place != FolderPlace::APART) {
        refuse("", "the export folder " + ExportFolder(), place);
        return false;
    }
    bool apart = true;
    for (std::int32_t i = subfolderTable.FirstIndex(); i < subfolderTable.Count(); ++i) {
        if (Unreachable(subfolderTable[i])) continue;
        const std::string copy = ExportFolder() + catalogue.pathSeparator + subfolderTable[i];
        if (const FolderPlace place = PlaceOf(copy, ProjectFolder()); place != FolderPlace::APART) {
            refuse(subfolderTable[i] + catalogue.pathSeparator, "its copy " + copy, place);
            apart = false;
        }
    }
    return apart;
}

// A fresh account, or one whose user-dirs.dirs names a desktop not made yet, has no desktop
// folder: it is made, with its parents, as the desktop's own set-up would. Without it nothing
// of the export can be written, which is said once rather than for every item.
bool ProjectExport::MakeDesktopFolder() {
    // A desktop that would be made inside the project is not: the export is refused there, as
    // one that leads into the project.
    if (PlaceOf(desktopFolder, ProjectFolder()) != FolderPlace::APART) return true;
    const Outcome made = CreateFolderWithParents(desktopFolder);
    if (!made.Done()) report.Record("", "cannot create the desktop folder " + desktopFolder + ": " + made.Reason());
    return made.Done();
}

// All folders exist before any file is written. A folder that is there already is no
// failure: exporting again writes into the earlier copy.
void ProjectExport::CreateFolders() {
    Outcome created;
    if (CreateFolder(ExportFolder(), &created) == 0 && !FolderExists(ExportFolder()))
        report.Record("", "cannot create the export folder " + ExportFolder() + ": " + created.Reason());
    for (std::int32_t i = subfolderTable.FirstIndex(); i < subfolderTable.Count(); ++i) {
        if (Unreachable(subfolderTable[i])) continue;
        const std::string copy = ExportFolder() + catalogue.pathSeparator + subfolderTable[i];
        if (CreateFolder(copy, &created) == 0 && !FolderExists(copy))
            report.Record(subfolderTable[i] + catalogue.pathSeparator, "cannot create the folder: " + created.Reason());
    }
}

// A run that was killed while it wrote can have left hidden files of its own in the export
// folder, which would go out with the upload: they are removed before this run writes. Only
// files of the program's own pattern whose process no longer runs are touched.
void ProjectExport::RemoveLeftovers() {
    RemoveLeftoversIn(ExportFolder(), "");
    for (std::int32_t i = subfolderTable.FirstIndex(); i < subfolderTable.Count(); ++i)
        if (!Unreachable(subfolderTable[i]))
            RemoveLeftoversIn(ExportFolder() + catalogue.pathSeparator + subfolderTable[i],
                              subfolderTable[i] + catalogue.pathSeparator);
}

void ProjectExport::RemoveLeftoversIn(const std::string& folder, const std::string& itemPrefix) {
    for (const StaleTemporary& left : RemoveStaleTemporaries(folder))
        report.Record(itemPrefix + left.name,
                      "cannot remove this leftover of an earlier export: " + left.reason);
}

// The pages are copied by threads of their own while this thread has the bitmaps converted, so
// that every processor is busy from the start. The threads start once the conversion workers
// have been forked: a fork costs the more, the more threads the process runs. The report is what
// it is when the pages are copied first, one after another: the pages that failed in the table's
// order, then the bitmaps. Each thread copies one page at a time with a copy of its own, which
// holds at most PAGE_THREAD_HOLD bytes of it at once. Where no thread can be had, or too few
// descriptors for the threads' files beside the workers', the pages are copied on this thread:
// first, or, when the threads are refused only after the forks, right then.
void ProjectExport::CopyPagesAndConvertBitmaps() {
    const std::int32_t first = textFileTable.FirstIndex();
    const auto pages = static_cast<std::size_t>(std::max(textFileTable.Count() - first, 0));
    const int threads = PageThreadCount();
    if (threads == 0) {
        CopyTextFiles();
        ConvertBitmaps();
        return;
    }
    struct PageCopier {
        ExportFileNames names;
        TextCopy copy{names};
        PageCopier() { copy.holdBytes = PAGE_THREAD_HOLD; }
    };
    std::vector<std::unique_ptr<PageCopier>> copiers;
    for (int i = 0; i < threads; ++i) copiers.push_back(std::make_unique<PageCopier>());
    std::vector<std::optional<Outcome>> copied(pages);  // by page, from the first; none for a page not copied
    const auto copyPage = [&](int thread, std::size_t page) {
        if (StopRequested()) return;
        PageCopier& copier = *copiers[static_cast<std::size_t>(thread)];
        copied[page] = CopyPage(copier.copy, copier.names, first + static_cast<std::int32_t>(page));
    };
    SideThreads side;
    pagesBesideBitmaps = [&] {
        if (side.Start(threads, pages, copyPage) > 0) return;
        for (std::size_t page = 0; page < pages; ++page) copyPage(0, page);
    };
    std::vector<ExportFailure> before = std::exchange(report.failures, {});
    ConvertBitmaps();
    StartPagesBesideBitmaps();
    std::vector<ExportFailure> bitmaps = std::exchange(report.failures, std::move(before));
    side.Join();
    for (std::size_t page = 0; page < pages; ++page)
        if (copied[page] && !copied[page]->Done())
            report.Record(textFileTable[first + static_cast<std::int32_t>(page)], copied[page]->Reason());
    for (ExportFailure& failure : bitmaps) report.Record(std::move(failure.item), std::move(failure.reason));
}

void ProjectExport::StartPagesBesideBitmaps() {
    if (pagesBesideBitmaps) std::exchange(pagesBesideBitmaps, nullptr)();
}

// As many page threads as processors and pages, as far as the descriptors go: each needs its
// page's two beside those that the conversion needs (a socket for each worker, one more while a
// worker is made, a bitmap and its JPEG in this process). None when the run works on the main
// thread, which has no descriptors counted for more.
int ProjectExport::PageThreadCount() {
    const int pages = std::max(textFileTable.Count() - textFileTable.FirstIndex(), 0);
    if (pageThreads == 0 || pages == 0 || !onWorkThread) return 0;
    const int wanted = std::min(pageThreads < 0 ? std::min(UsableProcessors(), MOST_PAGE_THREADS) : pageThreads, pages);
    const int conversion = UsableProcessors() + 1 + WorkThread::WORK_DESCRIPTORS;
    return ThreadsWithinDescriptors(wanted, PAGE_DESCRIPTORS, conversion);
}

void ProjectExport::CopyTextFiles() {
    for (std::int32_t i = textFileTable.FirstIndex(); i < textFileTable.Count() && !StopRequested(); ++i) {
        const Outcome copied = CopyPage(textCopy, fileNames, i);
        if (!copied.Done()) report.Record(textFileTable[i], copied.Reason());
    }
}

// One page copied with the given copy and names: how it went.
Outcome ProjectExport::CopyPage(TextCopy& copy, ExportFileNames& names, std::int32_t index) {
    const std::string& name = textFileTable[index];
    if (pageCopyStarting) pageCopyStarting(index);
    progress.Begin(ExportWork::CopyingText, name);
    workThread.Wake();
    names.sourceFileName = ProjectFolder() + catalogue.pathSeparator + name;
    copy.LoadTextFile();
    names.targetFileName = ExportFolder() + catalogue.pathSeparator + name;
    copy.SaveTextFile();
    progress.End(name);
    progress.Count(FileByteCount(names.sourceFileName), copy.outcome.Done());
    return copy.outcome;
}

// Each bitmap becomes the JPEG file named like it. Two bitmaps can give one JPEG name (x.bmp
// and x.BMP both give x.jpeg): the first in the table keeps it, and a later one is not
// converted over its picture but named as not exported.
//
// With more than one bitmap and more than one processor, worker processes convert them side by
// side: each runs LoadBitmapFile and SaveJpegFile exactly as below, with an image library of its own, and
// the outcomes are recorded here in the table's order as they come in. The files and the
// report are the same as when this process converts them one after another.
void ProjectExport::ConvertBitmaps() {
    std::vector<BitmapConversion> conversions;
    std::unordered_map<std::string, std::string> bitmapOfJpegName;
    for (std::int32_t i = bitmapTable.FirstIndex(); i < bitmapTable.Count(); ++i) {
        const std::string bitmapName = bitmapTable[i];
        BitmapConversion conversion{InFirstSubfolder(bitmapName)};
        conversion.pixels = bitmapPixels[static_cast<std::size_t>(i)];
        // The search matched ".bmp" in any case, so the last four characters are its ending:
        // Logo.BMP gives Logo.jpeg, a.b.bmp gives a.b.jpeg.
        bitmapTable[i] = LeftText(bitmapName, static_cast<std::int64_t>(TextLength(bitmapName)) - 4);
        const std::string jpegName = bitmapTable[i] + ".jpeg";
        const auto [owner, first] = bitmapOfJpegName.try_emplace(jpegName, bitmapName);
        if (!first) {
            conversion.nameTaken = "its JPEG name " + jpegName + " is taken by " + owner->second;
        } else {
            conversion.source =
                ProjectFolder() + catalogue.pathSeparator + FirstSubfolder() + catalogue.pathSeparator + bitmapName;
            conversion.target =
                ExportFolder() + catalogue.pathSeparator + FirstSubfolder() + catalogue.pathSeparator + jpegName;
        }
        conversions.push_back(conversion);
    }
    if (StopRequested()) return;
    WorkerAnswers answers(conversions.size());
    std::size_t done = ConvertInWorkers(conversions, answers);
    StartPagesBesideBitmaps();  // when no worker was wanted
    for (; done < conversions.size() && !StopRequested(); ++done) {
        const BitmapConversion& conversion = conversions[done];
        // Workers that could not go on leave this process the bitmaps from the first that none
        // answered; those they took out of turn, the largest first, and did answer are done,
        // and counted in the progress already.
        if (answers[done]) {
            RecordWorkerAnswer(conversion, *answers[done]);
            continue;
        }
        if (conversion.nameTaken.empty()) {
            progress.Begin(ExportWork::ConvertingBitmap, conversion.item);
            workThread.Wake();
            ConvertHere(conversion);
            progress.End(conversion.item);
        }
        RecordConversion(conversion);
        CountConversion(conversion);
    }
}

// A bitmap dealt with in this process, or one whose JPEG name was taken, for the progress.
void ProjectExport::CountConversion(const BitmapConversion& conversion) {
    progress.Count(conversion.pixels * RunProgress::PIXEL_WEIGHT, conversion.nameTaken.empty() && images.outcome.Done());
}

// One bitmap's conversion in this process: the load, then the save.
void ProjectExport::ConvertHere(const BitmapConversion& conversion) {
    fileNames.sourceFileName = conversion.source;
    images.LoadBitmapFile();
    fileNames.targetFileName = conversion.target;
    images.SaveJpegFile();
}

// What became of the bitmap, from the conversion's outcome.
void ProjectExport::RecordConversion(const BitmapConversion& conversion) {
    if (!conversion.nameTaken.empty()) report.Record(conversion.item, conversion.nameTaken);
    else if (!images.outcome.Done()) report.Record(conversion.item, images.outcome.Reason());
}

// As many workers as processors, but no more than the work pays for: a worker costs about as much
// to start as converting a few bitmaps (the fork, its own X connection, its first picture's
// memory), so each is to get at least PIXELS_PER_WORKER to convert. Two small bitmaps are
// converted faster by this process alone.
//
// Of those, no more than it takes to convert the bitmaps in as many turns: 20 photos take two
// turns on 15 workers as on 10, and each worker's first picture faults all of its memory in
// anew, the dearest part of a large picture's conversion.
int ProjectExport::WorkersForBitmaps(int processors, std::size_t bitmaps, std::uint64_t pixels) {
    const std::uint64_t workers =
        std::min<std::uint64_t>({static_cast<std::uint64_t>(std::max(processors, 0)), bitmaps, pixels / PIXELS_PER_WORKER});
    if (workers == 0) return 0;
    const std::uint64_t turns = (bitmaps + workers - 1) / workers;
    return static_cast<int>((bitmaps + turns - 1) / turns);
}

int ProjectExport::ConversionWorkerCount(std::size_t bitmaps, std::uint64_t pixels) const {
    if (conversionWorkers < 0) return WorkersForBitmaps(UsableProcessors(), bitmaps, pixels);
    return static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(conversionWorkers), bitmaps));
}

// Hands the bitmaps to worker processes in table order and records each outcome in that order;
// how many bitmaps were dealt with, from the first. None when one process is enough (one
// bitmap, one processor, too little work, or workers turned off); when workers cannot be
// started (no X display of their own), those before the first bitmap that none took. This
// process converts the rest.
std::size_t ProjectExport::ConvertInWorkers(const std::vector<BitmapConversion>& conversions, WorkerAnswers& answers) {
    // The bitmaps that keep their JPEG name are the jobs; the others are only recorded, in turn.
    std::vector<WorkerJob> jobs;
    std::vector<std::size_t> conversionOfJob;
    std::uint64_t allPixels = 0;
    for (std::size_t i = 0; i < conversions.size(); ++i) {
        if (!conversions[i].nameTaken.empty()) continue;
        const std::uint64_t pixels = conversions[i].pixels;
        allPixels += pixels;
        jobs.push_back({conversions[i].source + '\0' + conversions[i].target, PictureMemoryBytes(pixels)});
        conversionOfJob.push_back(i);
    }
    const int workers = ConversionWorkerCount(jobs.size(), allPixels);
    if (workers < 2) return 0;
    WorkerSetup setup;
    setup.workers = workers;
    // Half of what the system and the memory cgroups leave; a cgroup that is full leaves 1 byte,
    // so that the jobs then run one at a time.
    const std::uint64_t available = AvailableSystemMemoryBytes();
    setup.memoryBudget = available == 0 ? 0 : std::max<std::uint64_t>(1, available / 2);
    setup.memoryPerWorker = MEMORY_PER_WORKER;
    setup.shortJobBytes = PictureMemoryBytes(SHORT_BITMAP_PIXELS);
    // The largest pictures first, so that none is left to convert alone at the end while the
    // other workers are done; pictures of one size keep the table's order.
    setup.order.resize(jobs.size());
    for (std::size_t job = 0; job < jobs.size(); ++job) setup.order[job] = job;
    std::stable_sort(setup.order.begin(), setup.order.end(),
                     [&](std::size_t a, std::size_t b) { return jobs[a].memoryBytes > jobs[b].memoryBytes; });
    setup.start = [this] { return images.StartInWorker(); };
    setup.work = [this](const std::string& request) {
        const std::size_t apart = request.find('\0');
        if (workerTakesBitmap) workerTakesBitmap(request.substr(0, apart));
        ConvertHere({"", request.substr(0, apart), request.substr(apart + 1)});
        return images.OutcomeMessage();
    };
    setup.stop = [this] { images.StopInWorker(); };
    setup.workersForked = [this] {
        forkingWorkers = false;
        StartPagesBesideBitmaps();
    };
    setup.stopped = [this] { return StopRequested(); };
    std::size_t recorded = 0;
    setup.handedOut = [&](std::size_t job, pid_t worker) {
        // The bitmap's index in the table, where the conversions start at its first used entry.
        if (bitmapHandedOut)
            bitmapHandedOut(static_cast<std::int32_t>(conversionOfJob[job]) + bitmapTable.FirstIndex(),
                            static_cast<int>(worker));
        progress.Begin(ExportWork::ConvertingBitmap, conversions[conversionOfJob[job]].item);
        workThread.Wake();
    };
    // A bitmap is done once its answer is in, though it is recorded only after those before it.
    setup.answered = [&](std::size_t job, const WorkerAnswer& answer) {
        answers[conversionOfJob[job]] = answer;
        const BitmapConversion& conversion = conversions[conversionOfJob[job]];
        progress.End(conversion.item);
        progress.Count(conversion.pixels * RunProgress::PIXEL_WEIGHT, answer && *answer == "+");
        workThread.Wake();
    };
    forkingWorkers = true;
    RunJobsInWorkers(jobs, setup, [&](std::size_t job, const WorkerAnswer& answer) {
        for (; recorded < conversionOfJob[job]; ++recorded) {
            RecordConversion(conversions[recorded]);
            CountConversion(conversions[recorded]);
        }
        RecordWorkerAnswer(conversions[recorded], answer);
        ++recorded;
    });
    forkingWorkers = false;
    return recorded;
}

// What a worker answered for the bitmap; none at all when the bitmap ended the worker.
void ProjectExport::RecordWorkerAnswer(const BitmapConversion& conversion, const WorkerAnswer& answer) {
    if (!answer || !images.TakeOutcomeMessage(*answer)) report.Record(conversion.item, "the image library crashed on this bitmap");
    else RecordConversion(conversion);
}
