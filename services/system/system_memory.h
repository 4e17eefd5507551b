#pragma once
// How much memory the process can still take.
#include <cstdint>

// Linux: the least of what the system has available (MemAvailable and free swap in
// /proc/meminfo), what the memory cgroups of the process leave (CgroupMemoryLeft in
// cgroup_memory.h) and what the process's own limits on its address space and data (RLIMIT_AS,
// RLIMIT_DATA) leave it. The system's figure is only an estimate, but Linux grants large
// allocations beyond it and then ends a process that uses them, and a cgroup's limit ends it the
// same way (its OOM killer), so asking before allocating is the only way to refuse in time.
//
// Windows: the lesser of what the system still grants (GlobalMemoryStatusEx's ullAvailPageFile,
// the commit that is left: Windows refuses an allocation beyond it rather than grant it and end
// the process later) and the free part of the process's own address space (its free regions, by
// VirtualQuery). The address space is the tighter limit of a 32-bit process however much memory
// the machine has: 2 GB (4 GB for a large-address-aware program on 64-bit Windows), of which the
// program's code, heaps and stacks take some, and Wine's own libraries much (500 MB are left free
// under Wine, 1 GB when large-address-aware). Each worker has an address space of its own.
std::uint64_t AvailableMemoryBytes();

// What the process and the processes it starts can still take together, without swapping: on
// Linux the least of MemAvailable and what the memory cgroups leave; on Windows the physical
// memory available (ullAvailPhys). The per-process limits (and a 32-bit process's address space)
// do not count here, as each process has its own. 0 when unknown.
std::uint64_t AvailableSystemMemoryBytes();
