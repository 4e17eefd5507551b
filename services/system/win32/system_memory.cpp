#include "services/system/system_memory.h"

#include <windows.h>

#include <algorithm>

// Windows refuses an allocation that it cannot commit, where Linux grants it and ends the
// process later, so its own figures are the ones to ask: what can still be committed (physical
// memory and the page file) and, for a 32-bit process, what is left of its address space.
// Memory cgroups are Linux's; CgroupMemoryLeft has no Windows build.

namespace {

bool MemoryStatus(MEMORYSTATUSEX& status) {
    status = {};
    status.dwLength = sizeof status;
    return GlobalMemoryStatusEx(&status) != 0;
}

}  // namespace

std::uint64_t AvailableMemoryBytes() {
    MEMORYSTATUSEX status;
    if (!MemoryStatus(status)) return 0;
    return std::min<std::uint64_t>(status.ullAvailPageFile, status.ullAvailVirtual);
}

std::uint64_t AvailableSystemMemoryBytes() {
    MEMORYSTATUSEX status;
    if (!MemoryStatus(status)) return 0;
    return status.ullAvailPhys;
}
