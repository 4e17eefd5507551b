// The memory figures on Windows, against what the system says it has in all and against memory
// that the test takes.
#include "services/system/system_memory.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>

namespace {

constexpr std::uint64_t MB = std::uint64_t{1} << 20;

// The process can take at least a picture's worth, no more than its address space holds, and
// its workers together no more than the machine's memory.
TEST(SystemMemory, TheFiguresArePlausible) {
    MEMORYSTATUSEX total{};
    total.dwLength = sizeof total;
    ASSERT_TRUE(GlobalMemoryStatusEx(&total));

    EXPECT_GT(AvailableMemoryBytes(), 16 * MB);
    EXPECT_LE(AvailableMemoryBytes(), total.ullTotalVirtual);
    EXPECT_LE(AvailableMemoryBytes(), total.ullTotalPageFile);
    EXPECT_GT(AvailableSystemMemoryBytes(), 16 * MB);
    EXPECT_LE(AvailableSystemMemoryBytes(), total.ullTotalPhys);
}

// What the process takes of its address space is no longer available to it, whether it is only
// reserved or committed; given back, it is available again.
TEST(SystemMemory, TakenAddressSpaceIsNotAvailable) {
    for (const DWORD taking : {DWORD{MEM_RESERVE}, DWORD{MEM_RESERVE | MEM_COMMIT}}) {
        SCOPED_TRACE(taking == MEM_RESERVE ? "reserved" : "committed");
        const std::uint64_t before = AvailableMemoryBytes();
        void* taken = VirtualAlloc(nullptr, 128 * MB, taking, PAGE_READWRITE);
        ASSERT_NE(taken, nullptr);
        const std::uint64_t during = AvailableMemoryBytes();
        VirtualFree(taken, 0, MEM_RELEASE);
        const std::uint64_t after = AvailableMemoryBytes();

        EXPECT_LE(during + 120 * MB, before);
        EXPECT_GE(after, during + 120 * MB);
    }
}

}  // namespace
