#include "services/system/worker_launch.h"

#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>

#include "services/system/picture_memory.h"
#include "services/system/worker_socket.h"

namespace {

// --- The worker's side. ---

// Starts, says whether it is ready, then answers each request until the parent closes its end;
// never returns.
[[noreturn]] void WorkerMain(int socket, pid_t parent, const WorkerSetup& setup) {
    // A parent that is killed takes its workers with it, as a run killed half-way must stop
    // writing; the parent may have gone already before this was set.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(1);
    // A file-size limit (ulimit -f) makes a write fail with EFBIG, which the work names, rather
    // than end the worker as if its bitmap had crashed it.
    signal(SIGXFSZ, SIG_IGN);
    // What a job frees stays in the worker for the next, as the parent counts it.
    KeepFreedMemoryInWorker();
    const Outcome started = setup.start ? setup.start() : Outcome();
    if (!SendToWorkerSocket(socket, EncodeWorkerMessage(WorkerGreeting{started})) || !started.Done()) _exit(1);
    while (const std::optional<WorkerMessage> message = ReceiveWorkerMessage(socket)) {
        const auto* request = std::get_if<WorkerRequest>(&*message);
        if (request == nullptr) break;
        if (!SendToWorkerSocket(socket, EncodeWorkerMessage(WorkerAnswer{request->job, setup.work(*request)}))) break;
    }
    if (setup.stop) setup.stop();
    _exit(0);
}

// --- The parent's side. ---

// The workers of every run, so that a stop from another thread finds them all. A worker is
// forked under the lock, so that a stop either finds it here or is seen before the fork.
struct RunningWorkers {
    std::mutex lock;
    std::vector<pid_t> pids;
    // Workers of runs that are over, told to end and not yet waited for: listed in pids too.
    std::vector<pid_t> ending;
};

RunningWorkers& AllWorkers() {
    static auto* workers = new RunningWorkers;
    return *workers;
}

// Waits until the worker has ended, and takes it off the running ones. It is taken off before
// it is reaped: until then its pid cannot be given to another process, which a stop that ends
// every listed pid would otherwise kill.
void WaitForWorker(pid_t pid) {
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {}
    RunningWorkers& running = AllWorkers();
    {
        const std::lock_guard<std::mutex> hold(running.lock);
        std::erase(running.pids, pid);
    }
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
}

// A worker is a fork of this process, with one end of a socket pair. A worker that cannot be made
// (no process left to the user, no descriptor, no memory: EAGAIN, EMFILE, ENOMEM) gives nullopt.
std::optional<WorkerLink> ForkWorker(const WorkerSetup& setup, const std::vector<int>& otherChannels) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return std::nullopt;
    std::fflush(nullptr);  // or the worker's exit could write the parent's buffered output again
    const pid_t parent = getpid();
    RunningWorkers& running = AllWorkers();
    const std::lock_guard<std::mutex> hold(running.lock);
    if (setup.stopped && setup.stopped()) {
        close(ends[0]);
        close(ends[1]);
        return std::nullopt;
    }
    // What the worker may touch of this process, and the order of the locks held over the fork:
    // CONTRIBUTING.md, "How the export runs side by side".
    if (setup.beforeFork) setup.beforeFork();
    const pid_t pid = fork();
    if (setup.afterFork) setup.afterFork();
    if (pid == 0) {
        close(ends[0]);
        for (const int other : otherChannels) close(other);
        WorkerMain(ends[1], parent, setup);
    }
    close(ends[1]);
    if (pid < 0) {
        close(ends[0]);
        return std::nullopt;
    }
    running.pids.push_back(pid);
    return WorkerLink{.pid = pid, .channel = ends[0]};
}

}  // namespace

// One fork a call, however many are wanted.
std::vector<WorkerLink> StartWorkers(const WorkerSetup& setup, int wanted, const std::vector<int>& otherChannels) {
    if (wanted < 1) return {};
    if (const std::optional<WorkerLink> link = ForkWorker(setup, otherChannels)) return {*link};
    return {};
}

bool SendToWorker(int channel, std::string_view bytes) { return SendToWorkerSocket(channel, bytes); }

std::vector<int> ChannelsToRead(const std::vector<int>& channels, bool wait) {
    std::vector<pollfd> polled;
    for (const int channel : channels) polled.push_back({channel, POLLIN, 0});
    while (poll(polled.data(), polled.size(), wait ? -1 : 0) < 0 && errno == EINTR) {}
    std::vector<int> readable;
    for (const pollfd& entry : polled)
        if (entry.revents != 0) readable.push_back(entry.fd);
    return readable;
}

std::optional<WorkerMessage> ReceiveFromWorker(int channel) { return ReceiveWorkerMessage(channel); }

void EndWorker(const WorkerLink& worker) {
    if (worker.channel >= 0) close(worker.channel);
    if (worker.pid > 0) WaitForWorker(worker.pid);
}

void LetWorkersEnd(const std::vector<WorkerLink>& workers) {
    RunningWorkers& running = AllWorkers();
    const std::lock_guard<std::mutex> hold(running.lock);
    for (const WorkerLink& worker : workers) {
        if (worker.channel >= 0) close(worker.channel);
        if (worker.pid > 0) running.ending.push_back(worker.pid);
    }
}

void WaitForEndingWorkers() {
    RunningWorkers& running = AllWorkers();
    std::vector<pid_t> ending;
    {
        const std::lock_guard<std::mutex> hold(running.lock);
        ending.swap(running.ending);
    }
    for (const pid_t pid : ending) WaitForWorker(pid);
}

void EndWorkerProcesses() {
    RunningWorkers& running = AllWorkers();
    const std::lock_guard<std::mutex> hold(running.lock);
    // Only pids not yet waited for are listed, so none of them can belong to another process yet.
    for (const pid_t pid : running.pids) kill(pid, SIGKILL);
}

// Workers are forks here: no process is ever started as one.
std::optional<int> RunAsWorkerIfAsked() { return std::nullopt; }

int UsableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return std::max(1, CPU_COUNT(&set));
}
