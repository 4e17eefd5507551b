#pragma once
// The export run: one project turned into its export folder on the desktop.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "export/export_report.h"
#include "export/file_names.h"
#include "export/image_conversion.h"
#include "export/name_table.h"
#include "export/path_catalogue.h"
#include "export/run_progress.h"
#include "export/text_copy.h"
#include "services/files/system_folders.h"
#include "services/window/window_toolkit.h"
#include "services/system/work_thread.h"

struct ProjectExport {
    // Set elsewhere and read here.
    WindowRecord& mainWindow;
    const std::string& selectedProjectName;
    std::int32_t& runFlag;
    PathCatalogue& catalogue;

    // The run's own. It sets the file names before each load and save of the text copy and the
    // image conversion, which read them; the main sequence starts and stops the image library
    // through images, and deletes its last bitmap.
    ExportFileNames fileNames;
    TextCopy textCopy{fileNames};
    ImageConversion images{mainWindow, fileNames};
    std::string projectSearchPattern;
    NameTable textFileTable{0};   // names at 0 .. Count() - 1
    NameTable subfolderTable{1};  // names at 1 .. Count() - 1
    NameTable bitmapTable{1};     // names at 1 .. Count() - 1
    std::string desktopFolder;
    ExportReport report;
    std::vector<std::uint64_t> bitmapPixels;  // by bitmap table index, as the headers state them
    bool projectFolderUnreadable = false;  // recorded once, however many searches it fails
    // Entries of the project folder whose kind could not be told (broken links), kept in the
    // subfolder table in their place and named; nothing is made of them.
    std::unordered_set<std::string> unreachableEntries;
    // While the bitmaps are converted: starts the page copies that wait to run beside them.
    std::function<void()> pagesBesideBitmaps;

    // How the closing message reaches the user; tests that only look at the files swap it.
    std::function<std::int32_t(WindowRecord*, const std::string&, const std::string&, std::uint32_t)>
        showMessageDialog = ShowMessageDialog;
    // Where the program file lies, and so the projects folder; tests give a folder of their own.
    std::function<std::string()> getStartFolder = GetStartFolder;
    // Where the lines of an incomplete export go besides the box: standard error, so that they
    // stay on record once the box is closed.
    std::function<void(const std::string&)> writeErrorOutput = WriteToStandardError;

    // How many worker processes convert the bitmaps: -1 as many as there are processors and the
    // work pays for, 0 or 1 none (this process converts them itself), else that many. Never more
    // than bitmaps.
    int conversionWorkers = -1;
    // Called each time a bitmap (its index in the bitmap table) is handed to a worker process:
    // for tests, which watch the order in which the bitmaps go out.
    std::function<void(std::int32_t bitmapIndex, int workerPid)> bitmapHandedOut;
    // Called in a worker process as it takes a bitmap (its source file), before converting it:
    // for tests, which end the worker there as the image library crashing on it would.
    std::function<void(const std::string& sourceFile)> workerTakesBitmap;

    // How many threads copy the pages, side by side with each other and with the bitmaps'
    // conversion: -1 as many as there are processors and pages (and descriptors for their
    // files), 0 none: the pages are copied one after another before the bitmaps, on the run's
    // thread. The report names the pages in the table's order all the same.
    int pageThreads = -1;
    // Called on the thread that copies a page (its index in the text file table), before it
    // starts on it: for tests, which hold pages back so that they end out of order.
    std::function<void(std::int32_t pageIndex)> pageCopyStarting;

    // Told on the main thread, each time the run has moved on (another item at work, a share
    // more done) and at least every PUMP_INTERVAL_MS, with where it stands; told once more with
    // Done before the closing message. The main window shows from it how far the run has come.
    std::function<void(const ProgressState& state)> reportProgress;

    // Copies the selected project to the desktop, tells the user how it went, and clears the
    // run flag. An empty project name starts nothing: it would name the projects folder itself.
    //
    // The run's work (the searches, the folders, the pages and the bitmaps) goes on
    // a thread of its own, in the same order, while this thread goes on handling the window's
    // events, at least every PUMP_INTERVAL_MS, so that the window is drawn, can be moved, answers the
    // window manager and can stop the run. The closing message comes on this thread once the
    // outcome is whole, while the workers still give their memory back. A run stopped meanwhile
    // (StopExport) shows no closing message.
    void ExportProject();

    // True while ExportProject's work goes on.
    bool Exporting() const { return exporting; }
    // Stops the run's work, within STOP_WAIT, from the main thread (the window events): worker
    // processes are ended, the item at work is given up, no file is put in place after this, and
    // standard error names how many items were not exported. Work that cannot be interrupted
    // (one conversion in this process) is left to run until the process ends, with nothing it
    // writes put in place; workLeftRunning says so, and the process must then end without
    // waiting for it (the main sequence ends it at once).
    void StopExport();
    bool workLeftRunning = false;

    // The run's thread and what it tells; whether a run works, and whether it was stopped.
    WorkThread workThread;
    RunProgress progress;
    bool exporting = false;
    bool onWorkThread = false;  // the run works on a thread of its own, not on the main thread
    bool stopped = false;
    std::atomic<bool> stopRequested{false};
    // The run's outcome is whole: all that its thread still does is wait for its workers to end.
    std::atomic<bool> outcomeReady{false};
    // The run's thread is forking its conversion workers. A fork holds the program's memory map
    // meanwhile, and the main thread waits on any memory that it maps or touches anew: the
    // progress took 13 ms to come up in the middle of the forks, against under 3 ms without
    // them. The display is drawn once they are forked, a few tens of milliseconds on.
    std::atomic<bool> forkingWorkers{false};

    // Each line of the text on standard error, after "pictrim: ".
    static void WriteToStandardError(const std::string& text);

    static constexpr std::size_t TEXT_FILE_CAPACITY = 600;
    static constexpr std::size_t SUBFOLDER_CAPACITY = 510;
    static constexpr std::size_t BITMAP_CAPACITY = 1201;
    // What a conversion worker needs besides its picture: its own display connection and image
    // library, and the pages it writes of what it shares with this process.
    static constexpr std::uint64_t MEMORY_PER_WORKER = std::uint64_t{20} << 20;
    // The least a conversion worker is started for: two or three bitmaps of 1024 x 768, or seventy
    // of 200 x 150. Measured on 15 cores and on 2, 140 bitmaps of 200 x 150 take 0.6 x the time
    // with two workers that they take without, 1,000 of them 0.6 - 0.9 x with 14 workers that
    // they take with 7; five of 1024 x 768 take about as long with two workers as without.
    static constexpr std::uint64_t PIXELS_PER_WORKER = 2 << 20;
    // A bitmap of at most this many pixels (512 x 512) converts in a few milliseconds: its worker
    // is handed the next ones ahead, as waking it for each costs it up to a millisecond here.
    static constexpr std::uint64_t SHORT_BITMAP_PIXELS = 256 << 10;
    // How many workers convert the bitmaps when every processor may have one (below two: none).
    static int WorkersForBitmaps(int processors, std::size_t bitmaps, std::uint64_t pixels);
    // The longest the main thread waits for events during the run: the run's thread wakes it
    // sooner when it has moved on.
    static constexpr int PUMP_INTERVAL_MS = 50;
    // What a thread that copies pages holds open at once: the page and its copy.
    static constexpr int PAGE_DESCRIPTORS = 2;
    // The most threads that copy pages, one for each processor up to this. Writing the copies
    // into the page cache scales with the threads: on 15 cores, 2,000 pages of 1 MiB take 1.4 s
    // on three and 0.4 s on fifteen.
    static constexpr int MOST_PAGE_THREADS = 16;
    // What a page thread's copy holds of its page at once. A page goes through it in parts, so
    // that the threads together hold less than one copy that holds a large page whole: fifteen
    // of them at 128 KiB peak at 16 MiB for the whole program, three at TEXT_COPY_HOLD at 20 MiB.
    static constexpr std::size_t PAGE_THREAD_HOLD = std::size_t{128} << 10;
    // The files that each thread weighs for the progress when a run plans it: a stat of a page or
    // a read of a bitmap's header apiece, which for a thousand bitmaps comes to more than
    // forking the workers that wait for it. Smaller projects are weighed on the run's thread.
    static constexpr std::size_t FILES_PER_PLANNING_THREAD = 128;
    static constexpr int MOST_PLANNING_THREADS = 8;
    // How long a stop waits for the run's thread to end before it leaves it to run: the thread
    // ends within a few milliseconds when it is between two items or waits for workers; the
    // window goes without its events handled meanwhile, so this stays below 100 ms.
    static constexpr std::chrono::milliseconds STOP_WAIT{80};

private:
    bool StartWorkThread();
    void DoExportWork();
    void ReportOutcome();
    bool StopRequested() const { return stopRequested.load(std::memory_order_relaxed); }
    void PlanProgress();
    int PlanningThreadCount(std::size_t files);
    int ThreadsWithinDescriptors(int wanted, int perThread, int reserved);

    Outcome CollectEntries(NameTable& table, std::size_t capacity,
                           const std::function<bool(const std::string&)>& wanted);
    void RecordUnreadableProjectFolder(const Outcome& search);
    bool EntryIsFolder() const;
    void CollectTextFiles();
    void CollectSubfolders();
    void CollectBitmaps();
    bool Unreachable(const std::string& subfolder) const;
    bool MakeDesktopFolder();
    bool StaysOutOfProject();
    void CreateFolders();
    void RemoveLeftovers();
    void RemoveLeftoversIn(const std::string& folder, const std::string& itemPrefix);
    void CopyPagesAndConvertBitmaps();
    int PageThreadCount();
    // Starts the page copies that run beside the conversion, once; nothing when none waits.
    void StartPagesBesideBitmaps();
    void CopyTextFiles();
    Outcome CopyPage(TextCopy& copy, ExportFileNames& names, std::int32_t index);
    // One bitmap of the conversion step: where it comes from and goes to, or why it is not converted.
    struct BitmapConversion {
        std::string item;       // "images/logo.bmp"
        std::string source;     // full paths
        std::string target;
        std::string nameTaken;  // when its JPEG name belongs to a bitmap before it: the reason
        std::uint64_t pixels = 0;  // as its header states them
    };
    void ConvertBitmaps();
    void ConvertHere(const BitmapConversion& conversion);
    void RecordConversion(const BitmapConversion& conversion);
    int ConversionWorkerCount(std::size_t bitmaps, std::uint64_t pixels) const;
    // By conversion, the answer of a worker that converted it, whether or not it was recorded.
    using WorkerAnswers = std::vector<std::optional<std::optional<std::string>>>;
    std::size_t ConvertInWorkers(const std::vector<BitmapConversion>& conversions, WorkerAnswers& answers);
    void RecordWorkerAnswer(const BitmapConversion& conversion, const std::optional<std::string>& answer);
    void CountConversion(const BitmapConversion& conversion);
    std::string ProjectFolder() const;
    std::string ExportFolder() const;
    std::string FirstSubfolder() const;
    std::string InFirstSubfolder(const std::string& name) const;
};
