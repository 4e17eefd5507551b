// What converting bitmaps in worker processes gains on Windows, where each worker is this
// program started again: the same bitmaps converted by the export's own conversion, in this
// process alone and in 1, 2, 4 ... workers, and what starting one worker costs.
//
//     worker_conversion_bench [count width height [workers...]]
//
// With no arguments: 40 bitmaps of 1024 x 768, then 20 of 6000 x 4000, each with 1, 2, 4, 8 and
// as many workers as there are processors.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "export/export_run.h"
#include "services/image/image_library.h"
#include "services/system/system_memory.h"
#include "services/system/worker_processes.h"
#include "services/tuning.h"
#include "tests/support/bitmap_files.h"
#include "tests/support/temp_folder.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A worker that does nothing: what is left of a job is the start and one message each way.
const bool IDLE_REGISTERED = RegisterWorkerService(
    "idle", [] { return WorkerService{.work = [](const WorkerRequest&) { return Outcome(); }}; });

struct Batch {
    std::vector<std::string> sources;
    std::vector<std::string> targets;
    std::uint64_t pixels = 0;  // of each
};

// count copies of one bitmap, each converted to a JPEG of its own.
Batch MakeBatch(const TempFolder& folder, int count, int width, int height) {
    const std::string first = folder / "bitmap-0.bmp";
    WriteFile(first, WriteBitmap(MakeTestPicture(width, height), BitmapKind::Rgb24));
    Batch batch;
    batch.pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    for (int i = 0; i < count; ++i) {
        const std::string source = folder / ("bitmap-" + std::to_string(i) + ".bmp");
        if (i > 0) std::filesystem::copy_file(first, source);
        batch.sources.push_back(source);
        batch.targets.push_back(folder / ("bitmap-" + std::to_string(i) + ".jpeg"));
    }
    return batch;
}

void RemoveTargets(const Batch& batch) {
    for (const std::string& target : batch.targets) std::filesystem::remove(target);
}

// The batch converted here, as the conversion service does it in a worker; how many failed.
int ConvertHere(const Batch& batch) {
    std::optional<WorkerService> service = MakeWorkerService("convert");
    const Outcome started = service ? service->start() : Outcome::Failed("no conversion service");
    if (!started.Done()) {
        std::printf("    here: %s\n", started.Reason().c_str());
        return static_cast<int>(batch.sources.size());
    }
    int failed = 0;
    for (std::size_t i = 0; i < batch.sources.size(); ++i) {
        const Outcome converted = service->work({i, batch.sources[i], batch.targets[i]});
        if (!converted.Done()) {
            if (failed == 0) std::printf("    here: %s\n", converted.Reason().c_str());
            ++failed;
        }
    }
    service->stop();
    return failed;
}

// The batch converted by workers as the export hands it to them; how many failed.
int ConvertInWorkers(const Batch& batch, int workers, const std::string& service) {
    std::vector<WorkerJob> jobs;
    for (std::size_t i = 0; i < batch.sources.size(); ++i)
        jobs.push_back({WorkerRequest{0, batch.sources[i], batch.targets[i]}, PictureMemoryBytes(batch.pixels)});
    WorkerSetup setup;
    setup.workers = workers;
    setup.memoryBudget = std::max<std::uint64_t>(1, AvailableSystemMemoryBytes() / 2);
    setup.memoryPerWorker = MEMORY_PER_WORKER;
    setup.shortJobBytes = PictureMemoryBytes(SHORT_BITMAP_PIXELS);
    setup.service = service;
    int failed = 0;
    setup.answered = [&](std::size_t, const std::optional<Outcome>& outcome) {
        if (outcome && outcome->Done()) return;
        if (failed == 0) std::printf("    worker: %s\n", outcome ? outcome->Reason().c_str() : "ended without a word");
        ++failed;
    };
    const std::size_t collected = RunJobsInWorkers(jobs, setup, [](std::size_t) {});
    WaitForEndingWorkers();
    return failed + static_cast<int>(jobs.size() - collected);
}

void MeasureWorkerStart() {
    const int runs = 10;
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        const auto start = Clock::now();
        ConvertInWorkers({{""}, {""}, 0}, 1, "idle");
        times.push_back(SecondsSince(start));
    }
    std::sort(times.begin(), times.end());
    std::printf("one worker started, handed one job and ended: median %.1f ms, least %.1f ms, most %.1f ms\n",
                times[runs / 2] * 1000, times.front() * 1000, times.back() * 1000);
}

// What starting workers holds the parent up: the time until the last of them is started, as the
// pool tells it (workersForked), before any has said that it is ready.
void MeasureParentsShare(int workers) {
    std::vector<WorkerJob> jobs(static_cast<std::size_t>(workers), WorkerJob{});
    WorkerSetup setup{.workers = workers, .service = "idle"};
    const auto start = Clock::now();
    double started = 0;
    setup.workersForked = [&] { started = SecondsSince(start); };
    RunJobsInWorkers(jobs, setup, [](std::size_t) {});
    const double all = SecondsSince(start);
    WaitForEndingWorkers();
    std::printf("%d workers started by the parent in %.1f ms (%.1f ms each), all their jobs answered after %.1f ms\n",
                workers, started * 1000, started * 1000 / workers, all * 1000);
}

void MeasureBatch(int count, int width, int height, std::vector<int> workerCounts) {
    const TempFolder folder;
    const auto making = Clock::now();
    const Batch batch = MakeBatch(folder, count, width, height);
    // The export's own choice, which also links in the export run that registers the conversion.
    const int chosen = ExportRun::WorkersForBitmaps(UsableProcessors(), batch.sources.size(),
                                                    batch.pixels * batch.sources.size());
    std::printf("%d bitmaps of %d x %d (made in %.1f s), %d workers as the export chooses:\n", count, width, height,
                SecondsSince(making), chosen);
    const auto here = Clock::now();
    const int failedHere = ConvertHere(batch);
    const double hereSeconds = SecondsSince(here);
    std::printf("  this process alone: %.2f s%s\n", hereSeconds,
                failedHere > 0 ? (" (" + std::to_string(failedHere) + " failed)").c_str() : "");
    if (chosen >= 2 && std::find(workerCounts.begin(), workerCounts.end(), chosen) == workerCounts.end())
        workerCounts.push_back(chosen);
    for (const int workers : workerCounts) {
        RemoveTargets(batch);
        const auto start = Clock::now();
        const int failed = ConvertInWorkers(batch, workers, "convert");
        const double seconds = SecondsSince(start);
        std::printf("  %2d workers: %.2f s, %.2fx%s\n", workers, seconds, hereSeconds / seconds,
                    failed > 0 ? (" (" + std::to_string(failed) + " failed)").c_str() : "");
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (const std::optional<int> code = RunAsWorkerIfAsked()) return *code;
    if (!IDLE_REGISTERED) return 1;
    const int processors = UsableProcessors();
    std::printf("%d processors, %llu MB available to this process\n", processors,
                static_cast<unsigned long long>(AvailableMemoryBytes() >> 20));
    MeasureWorkerStart();
    MeasureParentsShare(processors);
    std::vector<int> workers;
    for (int i = 4; i < argc; ++i) workers.push_back(std::atoi(argv[i]));
    if (workers.empty()) workers = {1, 2, 4, 8, processors};
    if (argc >= 4) {
        MeasureBatch(std::atoi(argv[1]), std::atoi(argv[2]), std::atoi(argv[3]), workers);
        return 0;
    }
    MeasureBatch(40, 1024, 768, workers);
    MeasureBatch(20, 6000, 4000, workers);
    return 0;
}
