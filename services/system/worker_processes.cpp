#include "services/system/worker_processes.h"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

#include "services/system/worker_launch.h"
#include "services/tuning.h"

namespace {

struct Worker {
    WorkerLink link;
    bool ready = false;  // it has said that it started
    bool cannotTake = false;  // a job could not be sent to it: it is ending
    // The jobs handed to it and not yet answered, in the order it works them off: the first is
    // the one it works on; none while it waits for one.
    std::deque<std::size_t> jobs;
    // The most that a job of its has needed: the worker keeps that memory until it ends.
    std::uint64_t heldBytes = 0;
};

class WorkerPool {
public:
    WorkerPool(std::vector<WorkerJob> jobs, const WorkerSetup& setup)
        : m_jobs(Numbered(std::move(jobs))), m_setup(setup) {}
    ~WorkerPool() { EndAll(); }
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    std::size_t Run(const std::function<void(std::size_t)>& collect);

private:
    // Each request carries its job's index, which its answer must name.
    static std::vector<WorkerJob> Numbered(std::vector<WorkerJob> jobs) {
        for (std::size_t job = 0; job < jobs.size(); ++job) jobs[job].request.job = job;
        return jobs;
    }
    bool StartMoreWorkers();
    int WorkersWanted() const;
    bool WantsAnotherWorker() const { return WorkersWanted() > 0; }
    void HandOutJobs();
    bool TakesAnother(const Worker& worker, const std::vector<std::size_t>& sending) const;
    bool MemoryAllowsNext(const Worker& worker) const;
    bool EndIdleWorkersHoldingMemory();
    void TakeMessages(bool wait);
    void TakeMessageFrom(Worker& worker);
    void End(Worker& worker);
    void EndAll();
    int WorkerLimit() const;
    bool Stopped() const { return m_setup.stopped && m_setup.stopped(); }

    const std::vector<WorkerJob> m_jobs;
    const WorkerSetup& m_setup;
    std::vector<Worker> m_workers;
    std::vector<bool> m_answered = std::vector<bool>(m_jobs.size(), false);
    std::size_t m_next = 0;  // how many jobs of the hand-out order have been handed out
    // Jobs that were handed to a worker that died before it came to them: handed out again first.
    std::deque<std::size_t> m_returned;
    std::size_t JobsLeft() const { return m_returned.size() + (m_jobs.size() - m_next); }
    std::size_t NextJob() const {
        if (!m_returned.empty()) return m_returned.front();
        return m_setup.order.empty() ? m_next : m_setup.order[m_next];
    }
    std::size_t TakeNextJob() {
        const std::size_t job = NextJob();
        if (!m_returned.empty())
            m_returned.pop_front();
        else
            ++m_next;
        return job;
    }
    void ReturnJobsOf(Worker& worker);
    bool m_cannotStart = false;  // a worker could not be made or failed to start: no more are tried
    bool m_toldForked = false;  // workersForked has been called
};

// Starts the workers wanted, or as many of them as the system starts at once (services/system/
// worker_launch.h), which then start on their own and say so; false when no process can be made.
// A worker that cannot be made (no process left to the user, no descriptor, no memory) is not
// tried again: those that run take the jobs, and with none the rest is the caller's. Trying again
// at once would only spin until the limit happens to give.
bool WorkerPool::StartMoreWorkers() {
    std::vector<int> channels;
    for (const Worker& other : m_workers) channels.push_back(other.link.channel);
    const std::vector<WorkerLink> links = StartWorkers(m_setup, WorkersWanted(), channels);
    if (links.empty()) {
        m_cannotStart = true;
        return false;
    }
    for (const WorkerLink& link : links) m_workers.push_back({.link = link});
    return true;
}

int WorkerPool::WorkerLimit() const {
    int limit = m_setup.workers;
    // Each worker needs its own share of memory before any job: no more of them than fit.
    if (m_setup.memoryPerWorker > 0 && m_setup.memoryBudget > 0)
        limit = static_cast<int>(
            std::min<std::uint64_t>(static_cast<std::uint64_t>(limit),
                                    std::max<std::uint64_t>(1, m_setup.memoryBudget / m_setup.memoryPerWorker)));
    return std::max(1, limit);
}

// Another worker is started while there are fewer than the limit and a job that none of the
// starting ones will take; so a worker that died is replaced while jobs remain. How many more.
int WorkerPool::WorkersWanted() const {
    const int running = static_cast<int>(m_workers.size());
    if (m_cannotStart || running >= WorkerLimit()) return 0;
    const auto starting = static_cast<std::size_t>(
        std::count_if(m_workers.begin(), m_workers.end(), [](const Worker& w) { return !w.ready; }));
    const std::size_t untaken = JobsLeft() > starting ? JobsLeft() - starting : 0;
    return static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(WorkerLimit() - running), untaken));
}

// What the workers hold stays within what the budget leaves beside the workers themselves, once
// the worker has the next job; one job always may run when no other worker holds anything.
bool WorkerPool::MemoryAllowsNext(const Worker& worker) const {
    if (m_setup.memoryBudget == 0) return true;
    std::uint64_t others = 0;
    for (const Worker& other : m_workers)
        if (&other != &worker && other.link.pid > 0) others += other.heldBytes;
    if (others == 0) return true;
    const auto live = std::count_if(m_workers.begin(), m_workers.end(), [](const Worker& w) { return w.link.pid > 0; });
    const std::uint64_t workers = m_setup.memoryPerWorker * static_cast<std::uint64_t>(live);
    const std::uint64_t forJobs = m_setup.memoryBudget > workers ? m_setup.memoryBudget - workers : 0;
    return others + std::max(worker.heldBytes, m_jobs[NextJob()].memoryBytes) <= forJobs;
}

// Hands the next jobs, in the hand-out order, to the workers that are ready for one: each to a
// worker whose memory, beside what the others hold, leaves room for it. A worker that works on
// short jobs only is handed more of them ahead, so that it does not wait for this process between
// one and the next; what a worker is handed goes out in one write.
void WorkerPool::HandOutJobs() {
    if (Stopped()) return;
    for (Worker& worker : m_workers) {
        std::vector<std::size_t> sending;
        std::string messages;
        while (JobsLeft() > 0 && TakesAnother(worker, sending) && MemoryAllowsNext(worker)) {
            const std::size_t job = TakeNextJob();
            messages += EncodeWorkerMessage(m_jobs[job].request);
            sending.push_back(job);
            worker.heldBytes = std::max(worker.heldBytes, m_jobs[job].memoryBytes);
        }
        if (sending.empty()) continue;
        if (!SendToWorker(worker.link.channel, messages)) {
            // It died: these jobs never reached it and go to others, and so do those it had
            // not come to yet, once its end is read.
            m_returned.insert(m_returned.begin(), sending.begin(), sending.end());
            worker.cannotTake = true;
            if (worker.jobs.empty()) End(worker);
            continue;
        }
        const bool idle = worker.jobs.empty();
        worker.jobs.insert(worker.jobs.end(), sending.begin(), sending.end());
        if (idle && m_setup.handedOut) m_setup.handedOut(worker.jobs.front(), worker.link.pid);
    }
    if (EndIdleWorkersHoldingMemory()) HandOutJobs();
}

// Whether the worker is ready for one more job beside those it holds and those being sent to it:
// for a job when it holds none, and for a short job while all that it holds are short.
bool WorkerPool::TakesAnother(const Worker& worker, const std::vector<std::size_t>& sending) const {
    if (!worker.ready || worker.cannotTake || worker.link.pid < 0) return false;
    const std::size_t held = worker.jobs.size() + sending.size();
    if (held == 0) return true;
    if (m_setup.shortJobBytes == 0) return false;
    const auto isShort = [this](std::size_t job) { return m_jobs[job].memoryBytes <= m_setup.shortJobBytes; };
    return held <= JOBS_AHEAD && isShort(NextJob()) && std::all_of(worker.jobs.begin(), worker.jobs.end(), isShort) &&
           std::all_of(sending.begin(), sending.end(), isShort);
}

// The jobs a worker had not come to when it died go back, ahead of those not handed out yet.
void WorkerPool::ReturnJobsOf(Worker& worker) {
    m_returned.insert(m_returned.begin(), worker.jobs.begin(), worker.jobs.end());
    worker.jobs.clear();
}

// When no job is in work and the next one still fits beside none of the waiting workers, what
// they keep of their earlier jobs stands in its way: all but the one that keeps the most are
// ended (others are started in their place while jobs remain), and the next job runs on that
// one. Whether any was ended.
bool WorkerPool::EndIdleWorkersHoldingMemory() {
    if (JobsLeft() == 0) return false;
    Worker* keeper = nullptr;
    for (Worker& worker : m_workers) {
        if (worker.link.pid < 0) continue;
        if (!worker.jobs.empty() || !worker.ready) return false;  // one in work, or one starting, may yet take it
        if (keeper == nullptr || worker.heldBytes > keeper->heldBytes) keeper = &worker;
    }
    bool ended = false;
    for (Worker& worker : m_workers)
        if (&worker != keeper && worker.link.pid > 0 && worker.heldBytes > 0) {
            End(worker);
            ended = true;
        }
    return ended;
}

// A starting worker says whether it could start; a working one answers for the job it works
// on, or its channel ends because it died. A worker that says anything else is taken for one that
// died on its job.
void WorkerPool::TakeMessageFrom(Worker& worker) {
    const std::optional<WorkerMessage> message = ReceiveFromWorker(worker.link.channel);
    if (!worker.ready) {
        const auto* greeting = message ? std::get_if<WorkerGreeting>(&*message) : nullptr;
        if (greeting != nullptr && greeting->started.Done()) {
            worker.ready = true;
            return;
        }
        m_cannotStart = true;  // no display for it, or no memory: the next would fare no better
        End(worker);
        return;
    }
    const std::size_t job = worker.jobs.front();
    worker.jobs.pop_front();
    const auto* answer = message ? std::get_if<WorkerAnswer>(&*message) : nullptr;
    std::optional<Outcome> outcome;
    if (answer != nullptr && answer->job == job) outcome = answer->outcome;
    m_answered[job] = true;
    if (m_setup.answered) m_setup.answered(job, outcome);
    if (!outcome) {
        ReturnJobsOf(worker);
        End(worker);
    } else if (!worker.jobs.empty()) {
        // It went on with the next job it was handed as soon as it had answered.
        if (m_setup.handedOut) m_setup.handedOut(worker.jobs.front(), worker.link.pid);
    } else if (worker.cannotTake) {
        End(worker);
    }
}

// Takes in what the starting and working workers send; waits for something when asked to.
void WorkerPool::TakeMessages(bool wait) {
    std::vector<int> heard;
    for (const Worker& worker : m_workers)
        if (!worker.ready || !worker.jobs.empty()) heard.push_back(worker.link.channel);
    if (heard.empty()) return;
    for (const int channel : ChannelsToRead(heard, wait)) {
        auto worker = std::find_if(m_workers.begin(), m_workers.end(),
                                   [&](const Worker& w) { return w.link.channel == channel; });
        if (worker != m_workers.end()) TakeMessageFrom(*worker);
    }
    std::erase_if(m_workers, [](const Worker& w) { return w.link.pid < 0; });
}

// Closes the worker's channel, which ends its loop, and waits for it to end.
void WorkerPool::End(Worker& worker) {
    if (worker.link.pid > 0) EndWorker(worker.link);
    worker.link = {};
}

// Closes every channel, which ends the workers side by side, and leaves them to end on their own:
// a worker gives back all the memory of its pictures as it ends, which takes longer than a small
// picture's conversion, and the run's outcome does not wait for that.
void WorkerPool::EndAll() {
    std::vector<WorkerLink> links;
    for (const Worker& worker : m_workers) links.push_back(worker.link);
    LetWorkersEnd(links);
    m_workers.clear();
}

std::size_t WorkerPool::Run(const std::function<void(std::size_t)>& collect) {
    std::size_t collected = 0;
    while (collected < m_jobs.size()) {
        // While workers are still being started, those already started are kept busy.
        const bool forking = WantsAnotherWorker() && StartMoreWorkers();
        if (!forking && !std::exchange(m_toldForked, true) && m_setup.workersForked) m_setup.workersForked();
        HandOutJobs();
        std::erase_if(m_workers, [](const Worker& w) { return w.link.pid < 0; });
        if (m_workers.empty() && !WantsAnotherWorker()) break;  // no worker can be had: the rest is the caller's
        TakeMessages(!forking);
        // A stop ends the workers in the middle of their jobs: what they answer then is no outcome.
        if (Stopped()) break;
        HandOutJobs();
        for (; collected < m_jobs.size() && m_answered[collected]; ++collected) collect(collected);
    }
    EndAll();
    return collected;
}

}  // namespace

std::size_t RunJobsInWorkers(std::vector<WorkerJob> jobs, const WorkerSetup& setup,
                             const std::function<void(std::size_t)>& collect) {
    WorkerPool pool(std::move(jobs), setup);
    return pool.Run(collect);
}

namespace {

// The services that a worker started anew can serve, by name.
struct WorkerServices {
    std::mutex lock;
    std::map<std::string, std::function<WorkerService()>> byName;
};

WorkerServices& AllServices() {
    static auto* services = new WorkerServices;
    return *services;
}

}  // namespace

bool RegisterWorkerService(const std::string& name, std::function<WorkerService()> make) {
    WorkerServices& services = AllServices();
    const std::lock_guard<std::mutex> hold(services.lock);
    return services.byName.emplace(name, std::move(make)).second;
}

std::optional<WorkerService> MakeWorkerService(const std::string& name) {
    WorkerServices& services = AllServices();
    const std::lock_guard<std::mutex> hold(services.lock);
    const auto found = services.byName.find(name);
    if (found == services.byName.end()) return std::nullopt;
    return found->second();
}
