#pragma once
// Jobs run in worker processes, each job's answer collected in the order of the jobs.
//
// A worker is a fork of the calling process. It runs a start function once, then the work
// function on each job it is handed, one after another, and ends with _exit after a stop function:
// nothing of the parent's that it inherited is shut down or flushed by it (the parent's X
// connection, its open files, its stdio buffers). Workers talk to the parent through a socket
// each, so that a worker that dies shows as the end of its socket and costs only the job it was
// working on (those it was handed ahead go to others); another worker takes its place while jobs
// remain.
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
    // In the parent, around each fork, on the thread that forks: what must not be held by
    // another thread of the parent as it forks (a lock that the worker would inherit held,
    // by a thread that it does not have) is taken before, and given back after, in the parent
    // and in the worker alike. Taken while the list of running workers is locked.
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

// The processors this process may run on.
int UsableProcessors();
