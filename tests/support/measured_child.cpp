#include "tests/support/measured_child.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// The child processes of every thread of pid: a process forked by a thread other than the first
// (the program's export thread forks its workers) is listed under that thread only.
std::vector<pid_t> ChildrenOf(pid_t pid) {
    std::vector<pid_t> children;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream listed(task.path() / "children");
        for (pid_t child = 0; listed >> child;) children.push_back(child);
    }
    return children;
}

struct Usage {
    long rssKiB = 0;
    long pssKiB = 0;
};

Usage UsageOf(pid_t pid) {
    Usage usage;
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    // The first line names the address range; then "Rss:   1234 kB" and the like, one a line.
    for (std::string line; std::getline(rollup, line);) {
        if (line.rfind("Rss:", 0) == 0)
            usage.rssKiB = std::atol(line.c_str() + 4);
        else if (line.rfind("Pss:", 0) == 0)
            usage.pssKiB = std::atol(line.c_str() + 4);
    }
    return usage;
}

// RSS and PSS summed over pid and everything below it.
Usage TreeUsage(pid_t root) {
    Usage total;
    std::vector<pid_t> pending{root};
    while (!pending.empty()) {
        const pid_t pid = pending.back();
        pending.pop_back();
        const Usage usage = UsageOf(pid);
        total.rssKiB += usage.rssKiB;
        total.pssKiB += usage.pssKiB;
        for (pid_t child : ChildrenOf(pid)) pending.push_back(child);
    }
    return total;
}

// Samples the tree below child until it has ended; then fills in the peaks and when it ended.
ChildMeasure WaitSampling(pid_t child, MemorySampling sampling, std::chrono::steady_clock::time_point& ended) {
    ChildMeasure measure;
    std::atomic<bool> done = false;
    std::thread sampler;
    if (sampling == MemorySampling::On)
        sampler = std::thread([&] {
            while (!done) {
                const Usage usage = TreeUsage(child);
                measure.treeRssPeakKiB = std::max(measure.treeRssPeakKiB, usage.rssKiB);
                measure.treePssPeakKiB = std::max(measure.treePssPeakKiB, usage.pssKiB);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    int status = 0;
    rusage usage{};
    // The child stays a zombie, and its /proc entry readable, until waited for; waitid with
    // WNOWAIT lets the sampler see its last state first.
    siginfo_t info{};
    waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT);
    ended = std::chrono::steady_clock::now();
    done = true;
    if (sampler.joinable()) sampler.join();
    const pid_t waited = wait4(child, &status, 0, &usage);
    if (waited != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "a measured child process failed\n");
        std::exit(1);
    }
    measure.ownPeakKiB = usage.ru_maxrss;
    measure.minorFaults = usage.ru_minflt;
    return measure;
}

}  // namespace

ChildMeasure MeasureInChild(const std::function<double()>& work, MemorySampling sampling) {
    int ends[2];
    if (pipe(ends) != 0) std::exit(1);
    std::fflush(stdout);  // or the child prints the parent's buffer again
    const pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        const double seconds = work();
        std::fflush(stdout);
        const bool sent = write(ends[1], &seconds, sizeof seconds) == sizeof seconds;
        _exit(seconds >= 0 && sent ? 0 : 1);
    }
    close(ends[1]);
    std::chrono::steady_clock::time_point ended;
    ChildMeasure measure = WaitSampling(child, sampling, ended);
    double seconds = -1;
    if (read(ends[0], &seconds, sizeof seconds) != sizeof seconds || seconds < 0) std::exit(1);
    close(ends[0]);
    measure.seconds = seconds;
    return measure;
}

ChildMeasure MeasureCommand(const std::string& command, MemorySampling sampling) {
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execl("/bin/bash", "bash", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    std::chrono::steady_clock::time_point ended;
    ChildMeasure measure = WaitSampling(child, sampling, ended);
    measure.seconds = std::chrono::duration<double>(ended - start).count();
    return measure;
}
