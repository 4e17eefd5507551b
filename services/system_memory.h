#pragma once
// How much memory the process can still take.
#include <cstdint>

// The least of what the system has available (MemAvailable and free swap in /proc/meminfo) and
// what the process's own limits on its address space and data (RLIMIT_AS, RLIMIT_DATA) leave it.
// The system's figure is only an estimate, but Linux grants large allocations beyond it and then
// ends a process that uses them, so asking before allocating is the only way to refuse in time.
std::uint64_t AvailableMemoryBytes();
