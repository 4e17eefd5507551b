#pragma once
// The export's work once it is planned: the folders made, the leftovers of killed runs removed,
// the pages copied and the bitmaps converted, each failure recorded in the report and each item
// counted in the progress. The steps run on the run's thread; the pages go to threads of their
// own and the bitmaps to worker processes where that pays (see CONTRIBUTING.md, "How the export
// runs side by side").
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "export/export_plan.h"
#include "export/export_report.h"
#include "export/file_names.h"
#include "export/image_conversion.h"
#include "export/run_progress.h"
#include "export/text_copy.h"
#include "services/files/file_identity.h"

// What the one who runs the steps gives them, rather than have them reach back for it.
struct RunControl {
    // True once the run is to stop: each step ends at its next item, and what is at work is given up.
    std::function<bool()> stopRequested;
    // The run has moved on (another item at work, more done): the main thread is to look.
    std::function<void()> movedOn;
    // While worker processes are being forked (true), and once they are (false): a fork holds
    // the program's memory map meanwhile, so the main thread draws nothing new then.
    std::function<void(bool)> forkingWorkers;
    // How many more descriptors the process can open now, counted up to the number given.
    std::function<int(int upTo)> spareDescriptors;
    // The steps run on a thread of their own, which has descriptors counted for more; else on
    // the main thread, which copies the pages itself.
    bool onWorkThread = false;
};

struct ExportRun {
    ExportRun(const ExportPlan& planned, ExportReport& reported, RunProgress& counted, ImageConversion& conversion,
              ExportFileNames& names, const RunControl& given)
        : plan(planned), report(reported), progress(counted), images(conversion), fileNames(names), control(given) {}

    const ExportPlan& plan;
    ExportReport& report;
    RunProgress& progress;
    ImageConversion& images;
    ExportFileNames& fileNames;  // the names that images reads
    const RunControl& control;

    TextCopy textCopy{fileNames};

    // How many worker processes convert the bitmaps: -1 as many as there are processors and the
    // work pays for, 0 or 1 none (this process converts them itself), else that many. Never more
    // than bitmaps.
    int conversionWorkers = -1;
    // How many threads copy the pages, side by side with each other and with the bitmaps'
    // conversion: -1 as many as there are processors and pages (and descriptors for their
    // files), 0 none: the pages are copied one after another before the bitmaps, on the run's
    // thread. The report names the pages in the table's order all the same.
    int pageThreads = -1;
    // For tests: called each time a bitmap (its index in the bitmap table) is handed to a worker
    // process; in a worker forked from the run (not in one started anew, which has none of the
    // run's functions) as it takes a bitmap (its source file), before converting it; on the
    // thread that copies a page (its index in the text file table), before it starts on it.
    std::function<void(std::int32_t bitmapIndex, int workerPid)> bitmapHandedOut;
    std::function<void(const std::string& sourceFile)> workerTakesBitmap;
    std::function<void(std::int32_t pageIndex)> pageCopyStarting;

    // All folders exist before any file is written.
    void CreateFolders();
    // Hidden files that a killed run left in the export folder are removed before this one writes.
    void RemoveLeftovers();
    void CopyPagesAndConvertBitmaps();
    // After a stop, once no worker process runs any more: the bitmaps that workers put in place
    // but were ended before they could say so are counted as exported, as they are.
    void CountBitmapsPlacedUnanswered();

    // How many workers convert the bitmaps when every processor may have one (below two: none).
    static int WorkersForBitmaps(int processors, std::size_t bitmaps, std::uint64_t pixels);
    // What a thread that copies pages holds open at once: the page and its copy.
    static constexpr int PAGE_DESCRIPTORS = 2;
    // Of the wanted threads, as many as the descriptors allow when each holds perThread open
    // beside the reserved ones.
    static int ThreadsWithinDescriptors(const RunControl& control, int wanted, int perThread, int reserved);

private:
    // One bitmap of the conversion step: where it comes from and goes to, or why it is not converted.
    struct BitmapConversion {
        std::string item;  // "images/logo.bmp"
        std::string source;  // full paths
        std::string target;
        std::string nameTaken;  // when its JPEG name belongs to a bitmap before it: the reason
        std::uint64_t pixels = 0;  // as its header states them
        // What stood under the target name before a worker process was handed the bitmap.
        FileIdentity targetBefore;
        bool watched = false;  // targetBefore is known
    };
    // What a worker process made of a bitmap.
    enum class WorkerResult { NONE, ANSWERED, DIED };
    struct WorkerOutcome {
        WorkerResult result = WorkerResult::NONE;
        Outcome outcome;  // when answered
    };

    bool StopRequested() const { return control.stopRequested(); }
    void RemoveLeftoversIn(const std::string& folder, const std::string& itemPrefix);
    int PageThreadCount() const;
    void StartPagesBesideBitmaps();
    void CopyTextFiles();
    Outcome CopyPage(TextCopy& copy, ExportFileNames& names, std::int32_t index);
    std::vector<BitmapConversion> PlanConversions();
    void ConvertBitmaps();
    void ConvertHere(const BitmapConversion& conversion);
    void RecordConversion(const BitmapConversion& conversion);
    void CountConversion(std::size_t index);
    int ConversionWorkerCount(std::size_t bitmaps, std::uint64_t pixels) const;
    std::size_t ConvertInWorkers();
    bool PlacedByWorker(const BitmapConversion& conversion, const WorkerOutcome& outcome) const;
    void RecordWorkerOutcome(const BitmapConversion& conversion, const WorkerOutcome& outcome);

    // While the bitmaps are converted: starts the page copies that wait to run beside them.
    std::function<void()> m_pagesBesideBitmaps;
    // The conversions of the run, and by conversion what a worker made of it.
    std::vector<BitmapConversion> m_conversions;
    std::vector<WorkerOutcome> m_workerOutcomes;
    std::vector<bool> m_counted;  // by conversion: counted in the progress
};
