#pragma once
// How much memory the process can still take.
#include <cstdint>
#include <string>

// The least of what the system has available (MemAvailable and free swap in /proc/meminfo), what
// the memory cgroups of the process leave (CgroupMemoryLeft) and what the process's own limits on
// its address space and data (RLIMIT_AS, RLIMIT_DATA) leave it. The system's figure is only an
// estimate, but Linux grants large allocations beyond it and then ends a process that uses them,
// and a cgroup's limit ends it the same way (its OOM killer), so asking before allocating is the
// only way to refuse in time.
std::uint64_t AvailableMemoryBytes();

// What the process and the processes it starts can still take together, without swapping: the
// least of MemAvailable and what the memory cgroups leave. The per-process limits do not count
// here, as each process has its own. 0 when unknown.
std::uint64_t AvailableSystemMemoryBytes();

// What the memory cgroups of the process leave it, in bytes: for the process's own cgroup and
// each one above it, its limit less what it uses, the least of them; the largest figure when no
// cgroup limits it. The cgroups are read from cgroupList (as /proc/self/cgroup gives them) under
// hierarchyRoot (where the hierarchies are mounted): cgroup v2's memory.max and memory.current
// under hierarchyRoot itself, v1's memory.limit_in_bytes and memory.usage_in_bytes under
// hierarchyRoot/memory. Both count the file cache in the use; the part of it that is inactive
// (inactive_file in memory.stat, total_inactive_file in v1) is given back before the cgroup's
// OOM killer ends anything, and so counts as left: after a large page has been copied, the
// cgroup is full of its cache, which is no memory in use.
std::uint64_t CgroupMemoryLeft(const std::string& cgroupList = "/proc/self/cgroup",
                               const std::string& hierarchyRoot = "/sys/fs/cgroup");
