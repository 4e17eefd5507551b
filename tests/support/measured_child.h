#pragma once
// Work run in a child process of its own, timed, with the memory of the child and every process
// it starts (worker processes, a shell's commands) taken together.
//
// Memory is sampled from /proc every 2 ms over the whole process tree below the child: RSS
// summed over the processes is an upper bound (pages that a fork shares are counted once per
// process), PSS summed is the fair share (each shared page split among those that map it, the
// X server among them for shared-memory pictures). A peak shorter than the sampling interval
// can be missed; the child's own ru_maxrss, which the kernel keeps exactly, is given as well.
// The sampling is not free: each read of a process's memory walks its page tables under the lock
// that its forks and mappings wait for, and keeps a core busy; a timing that is to be compared
// with another is made without it.
#include <functional>
#include <string>

struct ChildMeasure {
    double seconds = 0;  // what the work timed itself, or the child's whole life for a command
    long ownPeakKiB = 0;  // the child's own ru_maxrss
    long treeRssPeakKiB = 0;  // the largest sampled sum of RSS over the tree
    long treePssPeakKiB = 0;  // the largest sampled sum of PSS over the tree
    long minorFaults = 0;  // of the child and every process below it that was waited for
};

enum class MemorySampling { On, Off };  // Off: the tree's peaks stay 0

// Runs work in a forked child and waits for it. The work returns the seconds it timed itself,
// or a negative number when it failed; the caller exits when the child fails (a negative
// result, a signal, or a nonzero exit).
ChildMeasure MeasureInChild(const std::function<double()>& work, MemorySampling sampling = MemorySampling::On);

// Runs a shell command line under bash as the measured child, timed from start to exit.
ChildMeasure MeasureCommand(const std::string& command, MemorySampling sampling = MemorySampling::On);
