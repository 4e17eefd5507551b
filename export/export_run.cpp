#include "export/export_run.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "services/files/replacing_file.h"
#include "services/files/system_folders.h"
#include "services/files/text_services.h"
#include "services/image/image_library.h"
#include "services/tuning.h"
#include "services/system/work_thread.h"
#include "services/system/worker_processes.h"
#include "services/system/system_memory.h"

namespace {

// One bitmap converted: the load, then the save, under the names given. How it went.
Outcome ConvertBitmap(ImageConversion& images, ExportFileNames& names, const std::string& source,
                      const std::string& target) {
    names.sourceFileName = source;
    images.LoadBitmapFile();
    names.targetFileName = target;
    images.SaveJpegFile();
    return images.outcome;
}

// Where a worker is the program started anew rather than a fork of the run (Windows), it has
// nothing of the run: it makes an image conversion of its own, which needs no window as its
// bitmaps are made on its own display, and converts each bitmap as the run would.
constexpr char CONVERSION_SERVICE[] = "convert";

struct ConversionWorker {
    WindowRecord window;
    ExportFileNames names;
    ImageConversion images{window, names};
};

WorkerService ConversionService() {
    const auto worker = std::make_shared<ConversionWorker>();
    return {.start =
                [worker] {
                    worker->images.StartImageLibrary();
                    return worker->images.StartInWorker();
                },
            .work =
                [worker](const WorkerRequest& request) {
                    return ConvertBitmap(worker->images, worker->names, request.source, request.target);
                },
            .stop =
                [worker] {
                    worker->images.StopInWorker();
                    worker->images.StopImageLibrary();
                }};
}

// Registered before main runs, so that a worker started anew finds it at its first call.
const bool CONVERSION_SERVICE_REGISTERED = RegisterWorkerService(CONVERSION_SERVICE, ConversionService);

}  // namespace

// All folders exist before any file is written. A folder that is there already is no
// failure: exporting again writes into the earlier copy.
void ExportRun::CreateFolders() {
    Outcome created;
    if (CreateFolder(plan.ExportFolder(), &created) == 0 && !FolderExists(plan.ExportFolder()))
        report.Record("", "cannot create the export folder " + plan.ExportFolder() + ": " + created.Reason());
    const NameTable& subfolders = plan.subfolderTable;
    for (std::int32_t i = subfolders.FirstIndex(); i < subfolders.Count(); ++i) {
        if (plan.Unreachable(subfolders[i])) continue;
        const std::string copy = plan.ExportFolder() + plan.catalogue.pathSeparator + subfolders[i];
        if (CreateFolder(copy, &created) == 0 && !FolderExists(copy))
            report.Record(subfolders[i] + plan.catalogue.pathSeparator,
                          "cannot create the folder: " + created.Reason());
    }
}

// A run that was killed while it wrote can have left hidden files of its own in the export
// folder, which would go out with the upload: they are removed before this run writes. Only
// files of the program's own pattern whose process no longer runs are touched.
void ExportRun::RemoveLeftovers() {
    RemoveLeftoversIn(plan.ExportFolder(), "");
    const NameTable& subfolders = plan.subfolderTable;
    for (std::int32_t i = subfolders.FirstIndex(); i < subfolders.Count(); ++i)
        if (!plan.Unreachable(subfolders[i]))
            RemoveLeftoversIn(plan.ExportFolder() + plan.catalogue.pathSeparator + subfolders[i],
                              subfolders[i] + plan.catalogue.pathSeparator);
}

void ExportRun::RemoveLeftoversIn(const std::string& folder, const std::string& itemPrefix) {
    for (const StaleTemporary& left : RemoveStaleTemporaries(folder))
        report.Record(itemPrefix + left.name, "cannot remove this leftover of an earlier export: " + left.reason);
}

// The pages are copied by threads of their own while this thread has the bitmaps converted, so
// that every processor is busy from the start. The threads start once the conversion workers
// have been forked: a fork costs the more, the more threads the process runs. The report is what
// it is when the pages are copied first, one after another: the pages that failed in the table's
// order, then the bitmaps. Each thread copies one page at a time with a copy of its own, which
// holds at most PAGE_THREAD_HOLD bytes of it at once. Where no thread can be had, or too few
// descriptors for the threads' files beside the workers', the pages are copied on this thread:
// first, or, when the threads are refused only after the forks, right then.
void ExportRun::CopyPagesAndConvertBitmaps() {
    const std::int32_t first = plan.textFileTable.FirstIndex();
    const std::size_t pages = plan.PageCount();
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
    m_pagesBesideBitmaps = [&] {
        if (side.Start(threads, pages, copyPage) > 0) return;
        for (std::size_t page = 0; page < pages; ++page) copyPage(0, page);
    };
    // The bitmaps' failures are recorded apart and follow the pages'.
    std::vector<ExportFailure> before = std::exchange(report.failures, {});
    ConvertBitmaps();
    StartPagesBesideBitmaps();
    std::vector<ExportFailure> bitmaps = std::exchange(report.failures, std::move(before));
    side.Join();
    for (std::size_t page = 0; page < pages; ++page)
        if (copied[page] && !copied[page]->Done())
            report.Record(plan.textFileTable[first + static_cast<std::int32_t>(page)], copied[page]->Reason());
    for (ExportFailure& failure : bitmaps) report.Record(std::move(failure.item), std::move(failure.reason));
}

// Starts the page copies that run beside the conversion, once; nothing when none waits.
void ExportRun::StartPagesBesideBitmaps() {
    if (m_pagesBesideBitmaps) std::exchange(m_pagesBesideBitmaps, nullptr)();
}

// As many page threads as processors and pages, as far as the descriptors go: each needs its
// page's two beside those that the conversion needs (a socket for each worker, one more while a
// worker is made, a bitmap and its JPEG in this process). None when the run works on the main
// thread, which has no descriptors counted for more.
int ExportRun::PageThreadCount() const {
    const int pages = static_cast<int>(plan.PageCount());
    if (pageThreads == 0 || pages == 0 || !control.onWorkThread) return 0;
    const int wanted = std::min(pageThreads < 0 ? std::min(UsableProcessors(), MOST_PAGE_THREADS) : pageThreads, pages);
    const int conversion = UsableProcessors() + 1 + WorkThread::WORK_DESCRIPTORS;
    return ThreadsWithinDescriptors(control, wanted, PAGE_DESCRIPTORS, conversion);
}

int ExportRun::ThreadsWithinDescriptors(const RunControl& control, int wanted, int perThread, int reserved) {
    const int spare = control.spareDescriptors(reserved + perThread * wanted) - reserved;
    return std::clamp(spare / perThread, 0, wanted);
}

void ExportRun::CopyTextFiles() {
    const NameTable& pages = plan.textFileTable;
    for (std::int32_t i = pages.FirstIndex(); i < pages.Count() && !StopRequested(); ++i) {
        const Outcome copied = CopyPage(textCopy, fileNames, i);
        if (!copied.Done()) report.Record(pages[i], copied.Reason());
    }
}

// One page copied with the given copy and names: how it went.
Outcome ExportRun::CopyPage(TextCopy& copy, ExportFileNames& names, std::int32_t index) {
    const std::string& name = plan.textFileTable[index];
    if (pageCopyStarting) pageCopyStarting(index);
    progress.Begin(ExportWork::CopyingText, name);
    control.movedOn();
    names.sourceFileName = plan.ProjectFolder() + plan.catalogue.pathSeparator + name;
    copy.LoadTextFile();
    names.targetFileName = plan.ExportFolder() + plan.catalogue.pathSeparator + name;
    copy.SaveTextFile();
    progress.End(name);
    progress.Count(plan.pageBytes[static_cast<std::size_t>(index - plan.textFileTable.FirstIndex())],
                   copy.outcome.Done());
    return copy.outcome;
}

// Each bitmap becomes the JPEG file named like it. Two bitmaps can give one JPEG name (x.bmp
// and x.BMP both give x.jpeg): the first in the table keeps it, and a later one is not
// converted over its picture but named as not exported.
std::vector<ExportRun::BitmapConversion> ExportRun::PlanConversions() {
    std::vector<BitmapConversion> conversions;
    std::unordered_map<std::string, std::string> bitmapOfJpegName;
    const NameTable& bitmaps = plan.bitmapTable;
    const std::string& separator = plan.catalogue.pathSeparator;
    for (std::int32_t i = bitmaps.FirstIndex(); i < bitmaps.Count(); ++i) {
        const std::string& bitmapName = bitmaps[i];
        BitmapConversion conversion{plan.InFirstSubfolder(bitmapName)};
        conversion.pixels = plan.bitmapPixels[static_cast<std::size_t>(i)];
        // The search matched ".bmp" in any case, so the last four characters are its ending:
        // Logo.BMP gives Logo.jpeg, a.b.bmp gives a.b.jpeg.
        const std::string jpegName = LeftText(bitmapName, static_cast<std::int64_t>(TextLength(bitmapName)) - 4) +
                                     ".jpeg";
        const auto [owner, first] = bitmapOfJpegName.try_emplace(jpegName, bitmapName);
        if (!first) {
            conversion.nameTaken = "its JPEG name " + jpegName + " is taken by " + owner->second;
        } else {
            conversion.source = plan.ProjectFolder() + separator + plan.FirstSubfolder() + separator + bitmapName;
            conversion.target = plan.ExportFolder() + separator + plan.FirstSubfolder() + separator + jpegName;
        }
        conversions.push_back(conversion);
    }
    return conversions;
}

// With more than one bitmap and more than one processor, worker processes convert them side by
// side: each runs LoadBitmapFile and SaveJpegFile exactly as below, with an image library of its
// own, and the outcomes are recorded here in the table's order as they come in. The files and
// the report are the same as when this process converts them one after another.
void ExportRun::ConvertBitmaps() {
    m_conversions = PlanConversions();
    m_workerOutcomes.assign(m_conversions.size(), {});
    m_counted.assign(m_conversions.size(), false);
    if (StopRequested()) return;
    std::size_t done = ConvertInWorkers();
    StartPagesBesideBitmaps();  // when no worker was wanted
    for (; done < m_conversions.size() && !StopRequested(); ++done) {
        const BitmapConversion& conversion = m_conversions[done];
        // Workers that could not go on leave this process the bitmaps from the first that none
        // answered; those they took out of turn, the largest first, and did answer are done,
        // and counted in the progress already.
        if (m_workerOutcomes[done].result != WorkerResult::NONE) {
            RecordWorkerOutcome(conversion, m_workerOutcomes[done]);
            continue;
        }
        if (conversion.nameTaken.empty()) {
            progress.Begin(ExportWork::ConvertingBitmap, conversion.item);
            control.movedOn();
            ConvertHere(conversion);
            progress.End(conversion.item);
        }
        RecordConversion(conversion);
        CountConversion(done);
    }
}

// A bitmap dealt with in this process, or one whose JPEG name was taken, for the progress.
void ExportRun::CountConversion(std::size_t index) {
    const BitmapConversion& conversion = m_conversions[index];
    m_counted[index] = true;
    progress.Count(conversion.pixels * RunProgress::PIXEL_WEIGHT,
                   conversion.nameTaken.empty() && images.outcome.Done());
}

// One bitmap's conversion in this process: the load, then the save.
void ExportRun::ConvertHere(const BitmapConversion& conversion) {
    ConvertBitmap(images, fileNames, conversion.source, conversion.target);
}

// What became of the bitmap, from the conversion's outcome.
void ExportRun::RecordConversion(const BitmapConversion& conversion) {
    if (!conversion.nameTaken.empty())
        report.Record(conversion.item, conversion.nameTaken);
    else if (!images.outcome.Done())
        report.Record(conversion.item, images.outcome.Reason());
}

// As many workers as processors, but no more than the work pays for: a worker costs about as much
// to start as converting a few bitmaps (the fork, its own X connection, its first picture's
// memory), so each is to get at least PIXELS_PER_WORKER to convert. Two small bitmaps are
// converted faster by this process alone.
//
// Of those, no more than it takes to convert the bitmaps in as many turns: 20 photos take two
// turns on 15 workers as on 10, and each worker's first picture faults all of its memory in
// anew, the dearest part of a large picture's conversion.
int ExportRun::WorkersForBitmaps(int processors, std::size_t bitmaps, std::uint64_t pixels) {
    const std::uint64_t workers = std::min<std::uint64_t>(
        {static_cast<std::uint64_t>(std::max(processors, 0)), bitmaps, pixels / PIXELS_PER_WORKER});
    if (workers == 0) return 0;
    const std::uint64_t turns = (bitmaps + workers - 1) / workers;
    return static_cast<int>((bitmaps + turns - 1) / turns);
}

int ExportRun::ConversionWorkerCount(std::size_t bitmaps, std::uint64_t pixels) const {
    if (conversionWorkers < 0) return WorkersForBitmaps(UsableProcessors(), bitmaps, pixels);
    return static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(conversionWorkers), bitmaps));
}

// Hands the bitmaps to worker processes in table order and records each outcome in that order;
// how many bitmaps were dealt with, from the first. None when one process is enough (one
// bitmap, one processor, too little work, or workers turned off); when workers cannot be
// started (no X display of their own), those before the first bitmap that none took. This
// process converts the rest.
std::size_t ExportRun::ConvertInWorkers() {
    const std::vector<BitmapConversion>& conversions = m_conversions;
    // The bitmaps that keep their JPEG name are the jobs; the others are only recorded, in turn.
    std::vector<WorkerJob> jobs;
    std::vector<std::size_t> conversionOfJob;
    std::uint64_t allPixels = 0;
    for (std::size_t i = 0; i < conversions.size(); ++i) {
        if (!conversions[i].nameTaken.empty()) continue;
        const std::uint64_t pixels = conversions[i].pixels;
        allPixels += pixels;
        jobs.push_back({WorkerRequest{0, conversions[i].source, conversions[i].target}, PictureMemoryBytes(pixels)});
        conversionOfJob.push_back(i);
    }
    const int workers = ConversionWorkerCount(jobs.size(), allPixels);
    if (workers < 2) return 0;
    // What stands under each target name now, so that a worker that ends between putting its
    // JPEG in place and saying so is seen to have put it there.
    for (const std::size_t conversion : conversionOfJob) {
        m_conversions[conversion].targetBefore = IdentifyFile(conversions[conversion].target);
        m_conversions[conversion].watched = true;
    }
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
    setup.work = [this](const WorkerRequest& request) {
        if (workerTakesBitmap) workerTakesBitmap(request.source);
        ConvertHere({"", request.source, request.target});
        return images.outcome;
    };
    setup.stop = [this] { images.StopInWorker(); };
    setup.service = CONVERSION_SERVICE;
    // Page threads may be putting copies in place as a worker is forked (one that takes the place
    // of another that died, or one forked once they started).
    setup.beforeFork = HoldFilePlacingForFork;
    setup.afterFork = ReleaseFilePlacingAfterFork;
    setup.workersForked = [this] {
        control.forkingWorkers(false);
        StartPagesBesideBitmaps();
    };
    setup.stopped = [this] { return StopRequested(); };
    setup.handedOut = [&](std::size_t job, int worker) {
        // The bitmap's index in the table, where the conversions start at its first used entry.
        if (bitmapHandedOut)
            bitmapHandedOut(static_cast<std::int32_t>(conversionOfJob[job]) + plan.bitmapTable.FirstIndex(), worker);
        progress.Begin(ExportWork::ConvertingBitmap, conversions[conversionOfJob[job]].item);
        control.movedOn();
    };
    // A bitmap is done once its answer is in, though it is recorded only after those before it.
    setup.answered = [&](std::size_t job, const std::optional<Outcome>& answer) {
        const std::size_t index = conversionOfJob[job];
        WorkerOutcome& outcome = m_workerOutcomes[index];
        outcome.result = answer ? WorkerResult::ANSWERED : WorkerResult::DIED;
        if (answer) outcome.outcome = *answer;
        const BitmapConversion& conversion = conversions[index];
        progress.End(conversion.item);
        m_counted[index] = true;
        progress.Count(conversion.pixels * RunProgress::PIXEL_WEIGHT, PlacedByWorker(conversion, outcome));
        control.movedOn();
    };
    std::size_t recorded = 0;
    control.forkingWorkers(true);
    RunJobsInWorkers(jobs, setup, [&](std::size_t job) {
        for (; recorded < conversionOfJob[job]; ++recorded) {
            RecordConversion(conversions[recorded]);
            CountConversion(recorded);
        }
        RecordWorkerOutcome(conversions[recorded], m_workerOutcomes[recorded]);
        ++recorded;
    });
    control.forkingWorkers(false);
    return recorded;
}

// Whether the bitmap's JPEG is in place: as the worker said, or, when it ended without a word,
// as the target name shows. A worker ends by its own crash or by a stop at any moment, also
// between putting the file in place and answering: the file then is whole (it takes its name
// complete), and it is the bitmap's, as nothing else writes under that name.
bool ExportRun::PlacedByWorker(const BitmapConversion& conversion, const WorkerOutcome& outcome) const {
    if (outcome.result == WorkerResult::ANSWERED) return outcome.outcome.Done();
    const FileIdentity now = IdentifyFile(conversion.target);
    return now.exists && now != conversion.targetBefore;
}

// What a worker made of the bitmap; a worker that ended on it without a word and without its
// JPEG in place was ended by the bitmap (the image library crashed on it).
void ExportRun::RecordWorkerOutcome(const BitmapConversion& conversion, const WorkerOutcome& outcome) {
    if (outcome.result == WorkerResult::ANSWERED) {
        if (!outcome.outcome.Done()) report.Record(conversion.item, outcome.outcome.Reason());
    } else if (!PlacedByWorker(conversion, outcome)) {
        report.Record(conversion.item, "the image library crashed on this bitmap");
    }
}

void ExportRun::CountBitmapsPlacedUnanswered() {
    for (std::size_t i = 0; i < m_conversions.size(); ++i) {
        if (m_counted[i] || !m_conversions[i].watched || !PlacedByWorker(m_conversions[i], {})) continue;
        m_counted[i] = true;
        progress.Count(m_conversions[i].pixels * RunProgress::PIXEL_WEIGHT, true);
    }
}
