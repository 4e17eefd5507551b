#pragma once
// The part of running jobs in worker processes that each system does its own way: how a worker
// process is started and ended, and how its parent talks to it. worker_processes.cpp runs the
// pool of workers over these, the same file on every system.
//
// Linux forks the caller: the worker runs the setup's own functions, and its channel is a socket.
// Windows has no fork: the worker is the program started anew with a switch (RunAsWorkerIfAsked
// serves it), which makes its functions from the setup's service, and its channel is a pair of
// pipes, read in the parent by a thread of the channel's own so that the parent can wait for
// several workers at once.
#include <optional>
#include <string_view>
#include <vector>

#include "services/system/worker_processes.h"
#include "services/system/worker_protocol.h"

// A worker as its parent holds it: the worker's process id, and the parent's end of the channel
// that their messages go over.
struct WorkerLink {
    int pid = -1;
    int channel = -1;
};

// Starts up to `wanted` workers that serve the setup and lists them among the running ones,
// whom EndWorkerProcesses ends: those started, none when no process or channel can be had or
// when the run is stopped (setup.stopped(), asked where a stop from another thread cannot slip
// in between). Each worker that starts says so with a WorkerGreeting. otherChannels are the run's
// other workers' channels, which a new worker must not hold: a worker holding another's channel
// would keep it open after the parent has closed its end.
//
// Linux forks one worker a call, in a millisecond or two: the pool keeps those already started
// busy between the forks. Windows starts them all at once, each from a thread of its own, as
// CreateProcessW holds its caller up until the new process runs (23 to 33 ms under Wine): 15
// workers are started in 80 ms rather than 350.
std::vector<WorkerLink> StartWorkers(const WorkerSetup& setup, int wanted, const std::vector<int>& otherChannels);

// Sends the bytes whole: false when the worker is gone.
bool SendToWorker(int channel, std::string_view bytes);

// Of the channels given, those that have a message in or have ended; waits until one has, unless
// wait is false.
std::vector<int> ChannelsToRead(const std::vector<int>& channels, bool wait);

// One message from a channel that ChannelsToRead named; nullopt when the worker is gone or sent
// what is no message.
std::optional<WorkerMessage> ReceiveFromWorker(int channel);

// Closes the parent's end of the channel, which ends the worker's loop, and waits until the
// worker has ended; it is then no longer among the running ones.
void EndWorker(const WorkerLink& worker);

// Closes the channels, which ends the workers side by side, and leaves them to end on their own:
// WaitForEndingWorkers waits for them.
void LetWorkersEnd(const std::vector<WorkerLink>& workers);
