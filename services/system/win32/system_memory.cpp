#include "services/system/system_memory.h"

#include <windows.h>

#include <algorithm>

namespace {

// The system's figures now; all zero when it gives none.
MEMORYSTATUSEX MemoryStatus() {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) return MEMORYSTATUSEX{};
    return status;
}

// The free part of the process's address space, region by region. ullAvailVirtual would say the
// same on Windows, but Wine gives the size of the whole address space there, however much of it
// is taken: 2040 MB of 2047 for a 32-bit process of which 500 MB are free, the rest being Wine's
// own and its Unix libraries'. A walk of the few dozen regions takes a fraction of a millisecond.
std::uint64_t FreeAddressSpace() {
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    const auto* address = static_cast<const char*>(system.lpMinimumApplicationAddress);
    const auto* end = static_cast<const char*>(system.lpMaximumApplicationAddress);
    std::uint64_t free = 0;
    MEMORY_BASIC_INFORMATION region{};
    while (address < end && VirtualQuery(address, &region, sizeof region) == sizeof region) {
        if (region.State == MEM_FREE) free += region.RegionSize;
        address = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
    }
    return free;
}

}  // namespace

std::uint64_t AvailableMemoryBytes() {
    return std::min<std::uint64_t>(MemoryStatus().ullAvailPageFile, FreeAddressSpace());
}

std::uint64_t AvailableSystemMemoryBytes() { return MemoryStatus().ullAvailPhys; }
