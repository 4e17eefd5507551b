#pragma once
// Jobs run in worker processes, each job's answer collected in the order of the jobs.
//
// A worker runs a start function once, then the work function on each job it is handed, one
// after another, and ends after a stop function. Workers talk to the parent through a channel
// each, so that a worker that dies shows as the end of its channel and costs only the job it was
// working on (those it was handed ahead go to others); another worker takes its place while jobs
// remain.
//
// On Linux a worker is a fork of the calling process, which runs the setup's own functions and
// ends with _exit: nothing of the parent's that it inherited is shut down or flushed by it (the
// parent's X connection, its open files, its stdio buffers). Its channel is a socket, and it is
// killed with its parent (PR_SET_PDEATHSIG).
//
// Windows has no fork: a worker is the program itself started anew (CreateProcessW of its own
// file) with a switch that RunAsWorkerIfAsked answers, and two inherited anonymous pipes for its
// channel. It has nothing of its parent: it makes its start, work and stop functions from the
// service that the setup names, registered by the program (RegisterWorkerService). The parent
// reads each worker's pipe on a thread of its own, which hands whole messages over, so that it
// waits for any of its workers at once as Linux polls their sockets; a worker's death is the end
// of its pipe. Every worker is in a job object that kills it when the parent ends. beforeFork and
// afterFork are not called there, as nothing is copied from the parent's memory.
//
// Started anew, a worker costs more than a fork: 60 to 80 ms under Wine from its start to its end,
// its image library started too, as long as converting four or five bitmaps of 1024 x 768. Of
// that, the parent spends 23 to 33 ms in CreateProcessW, and so starts the workers side by side
// (worker_launch.h). The workers pay all the same, and the export converts in them on Windows as
// on Linux (with fewer workers for small pictures, services/tuning.h): under Wine on 15
// processors, 40 bitmaps of 1024 x 768 took 0.65 s in one process and 0.22 s in 7 workers; 20 of
// 6000 x 4000 took 9.8 to 11.0 s in one process, 2.6 to 2.9 s in 4 workers and 1.4 to 2.5 s in
// 15, as the machine's other work left them processors.
//
// Jobs are handed out in their order (or in the order the caller gives), to as many workers as asked, while the memory that the
// workers hold stays within a budget. A worker keeps what its jobs freed for its next job
// (services/system/picture_memory.h), so it holds the memory of the largest job it has run until it
// ends: a job that needs much memory waits until others are done, or goes to a worker that
// already holds that much; a job that needs more than the whole budget runs alone, and idle
// workers that hold memory in its way are ended for it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "services/outcome.h"
#include "services/system/worker_protocol.h"

struct WorkerJob {
    WorkerRequest request;  // handed to the work function in the worker; its job is set here
    std::uint64_t memoryBytes = 0;  // what the job needs at its peak, and its worker keeps
};

struct WorkerSetup {
    int workers = 1;  // at most this many at once
    std::uint64_t memoryBudget = 0;  // for all workers and the jobs in work together
    std::uint64_t memoryPerWorker = 0;  // what each worker needs besides its job
    // Jobs that need at most this much memory are short, done in less time than a message takes
    // to wake a process: a worker that works on short jobs only is handed a few more of them
    // ahead, so that it goes from one to the next without waiting for the parent. 0: none is.
    std::uint64_t shortJobBytes = 0;
    // The jobs' indices in the order they are handed out, each once (the longest first, so that
    // the workers finish together); empty: in their own order. Answers are collected in the
    // jobs' own order all the same.
    std::vector<std::size_t> order;
    // In the worker, before its first job: done when it is ready, else why not (no display).
    std::function<Outcome()> start;
    // In the worker, for each job: its outcome, sent back to the parent.
    std::function<Outcome(const WorkerRequest& request)> work;
    // In the worker, after its last job.
    std::function<void()> stop;
    // Where workers are started anew (Windows), the service whose start, work and stop the worker
    // makes for itself in place of the three above, which are the parent's and cannot cross into
    // another process. Unused where workers are forked.
    std::string service;
    // In the parent, around each fork, on the thread that forks: what must not be held by
    // another thread of the parent as it forks (a lock that the worker would inherit held,
    // by a thread that it does not have) is taken before, and given back after, in the parent
    // and in the worker alike. Taken while the list of running workers is locked. Not called
    // where workers are started anew (Windows): nothing of the parent's is inherited there.
    std::function<void()> beforeFork;
    std::function<void()> afterFork;
    // In the parent, once as many workers have been forked as are wanted, or as could be: what
    // the caller runs beside them starts here, as a fork costs the more, the more threads the
    // process runs.
    std::function<void()> workersForked;
    // In the parent, as a worker comes to a job: right after handing it to a worker that waits,
    // or, for a job handed ahead, as the answer to the one before it comes in.
    std::function<void(std::size_t job, int workerPid)> handedOut;
    // In the parent, as soon as a job's outcome is in, before the outcomes of the jobs before it
    // are: the worker's answer, or nullopt when its worker ended on it without one (it died, was
    // ended by a stop, or said what no worker says).
    std::function<void(std::size_t job, const std::optional<Outcome>& outcome)> answered;
    // In the parent: true once the run is to stop. No worker is started after it, no job handed
    // out and no more answers collected; EndWorkerProcesses ends the workers that run.
    std::function<bool()> stopped;
};

// Runs the jobs and calls collect in the parent for each job in order, as soon as the outcomes
// of it and of every job before it are in (answered has told them). Returns how many jobs were
// collected: all of them, or, when no worker could be started or replaced (the start function
// failed, or no process or socket could be made), the jobs up to the first that no worker ran,
// which the caller must then do itself. The workers are told to end as it returns, and may still
// be ending then: WaitForEndingWorkers waits for them, from the thread that called it (a worker
// is ended by the system once the thread that forked it ends).
std::size_t RunJobsInWorkers(std::vector<WorkerJob> jobs, const WorkerSetup& setup,
                             const std::function<void(std::size_t job)>& collect);

// Waits until the workers of the runs that are over have ended.
void WaitForEndingWorkers();

// Ends every worker process that runs now, in the middle of its job: for a run that is stopped,
// from any thread. The runs they belong to end once their stopped() says so; a run whose
// stopped() is true when this is called starts no worker after it.
void EndWorkerProcesses();

// The processors this process may run on (Linux: sched_getaffinity; Windows: the process's
// affinity mask).
int UsableProcessors();

// --- Workers started anew. ---

// What a worker started anew runs: the same as the setup's start, work and stop, made in the
// worker from nothing.
struct WorkerService {
    std::function<Outcome()> start;
    std::function<Outcome(const WorkerRequest& request)> work;
    std::function<void()> stop;
};

// Registers how a worker makes the named service. The unit that runs the jobs registers it at its
// static initialisation, so that the program started anew as a worker knows it before main runs;
// false when the name is taken.
bool RegisterWorkerService(const std::string& name, std::function<WorkerService()> make);

// The named service, made; nullopt when none is registered under the name.
std::optional<WorkerService> MakeWorkerService(const std::string& name);

// The first call in main: when the process was started as a worker, serves as one until its
// parent is done with it and gives the exit code for main to return; nullopt otherwise, and at
// once, so that the program goes on as itself. Always nullopt on Linux, whose workers are forks.
std::optional<int> RunAsWorkerIfAsked();
