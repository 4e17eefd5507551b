// What the memory cgroups leave the process, read from cgroup files of both versions laid out in
// a temporary folder as /proc/self/cgroup and /sys/fs/cgroup give them.
#include "services/system/cgroup_memory.h"
#include "services/system/system_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <string>

#include "tests/support/temp_folder.h"

namespace {

constexpr std::uint64_t MB = std::uint64_t{1} << 20;
// The expected result where nothing sets a limit: the largest value, so that a real limit is
// smaller.
constexpr std::uint64_t NONE = std::numeric_limits<std::uint64_t>::max();

// The expected value is limit less use, plus inactive file cache, at the tightest level of the
// path. In the first v1 case 384 MB - 128 MB + 32 MB gives 288 MB, and the huge limit at the
// hierarchy's root does not count against it.
TEST(SystemMemory, CgroupLimitsOfBothVersionsAreReadAlongThePath) {
    struct Case {
        const char* description;
        std::string cgroupList;  // /proc/self/cgroup
        std::map<std::string, std::string> files;  // below the hierarchies' root
        // In bytes. Use above the limit must give 0: with unsigned numbers 1000 - 2000 would wrap
        // to a huge amount.
        std::uint64_t left;
    } cases[] = {
        {"v2: its own limit less its use",
         "0::/user.slice/app\n",
         {{"user.slice/app/memory.max", "3221225472\n"}, {"user.slice/app/memory.current", "1073741824\n"}},
         2048 * MB},
        {"v2: a tighter limit above it",
         "0::/user.slice/app\n",
         {{"user.slice/app/memory.max", "max\n"},
          {"user.slice/app/memory.current", "100\n"},
          {"user.slice/memory.max", "1073741824\n"},
          {"user.slice/memory.current", "805306368\n"}},
         256 * MB},
        {"v2: inactive file cache counts as left",
         "0::/app\n",
         {{"app/memory.max", "1073741824\n"},
          {"app/memory.current", "1073741824\n"},
          {"app/memory.stat", "anon 1000\nfile 900000000\ninactive_file 536870912\n"}},
         512 * MB},
        {"v2: over its limit leaves nothing",
         "0::/app\n",
         {{"app/memory.max", "1000\n"}, {"app/memory.current", "2000\n"}},
         0},
        {"v2: no limit anywhere", "0::/app\n", {{"app/memory.max", "max\n"}, {"app/memory.current", "5\n"}}, NONE},
        {"v1: the memory hierarchy's limit less its use",
         "4:memory:/process_api/abc\n3:cpuset:/\n0::/\n",
         {{"memory/process_api/abc/memory.limit_in_bytes", "402653184\n"},
          {"memory/process_api/abc/memory.usage_in_bytes", "134217728\n"},
          {"memory/process_api/abc/memory.stat", "cache 0\ntotal_inactive_file 33554432\n"},
          {"memory/memory.limit_in_bytes", "9223372036854771712\n"},
          {"memory/memory.usage_in_bytes", "2000000000\n"}},
         288 * MB},
        {"v1: memory among other controllers of one hierarchy",
         "5:cpu,memory:/a\n",
         {{"memory/a/memory.limit_in_bytes", "104857600\n"}, {"memory/a/memory.usage_in_bytes", "52428800\n"}},
         50 * MB},
        {"v1: a path that the mount does not show is followed up to where it is",
         "4:memory:/docker/abcdef\n",
         {{"memory/memory.limit_in_bytes", "209715200\n"}, {"memory/memory.usage_in_bytes", "104857600\n"}},
         100 * MB},
        {"no cgroups at all", "", {}, NONE},
    };
    // A new folder for each case, so that limits written for one are not found by the next.
    for (const Case& c : cases) {
        TempFolder folder;
        WriteFile(folder / "cgroup", c.cgroupList);
        // The last case has no files, so nothing is written below root and the list itself is
        // empty; that must count as no limit, not as no memory.
        for (const auto& [path, bytes] : c.files) WriteFile(std::filesystem::path(folder / "root") / path, bytes);
        EXPECT_EQ(CgroupMemoryLeft(std::filesystem::path(folder / "cgroup"), std::filesystem::path(folder / "root")),
                  c.left)
            << c.description;
    }
}

// Reads the machine the test runs on, so it can only check bounds: more than 16 MB left by either
// measure, and no more than the cgroups allow. Without a cgroup limit the last comparison is
// against NONE's value and holds for whatever is available.
TEST(SystemMemory, TheMemoryLeftIsKnown) {
    EXPECT_GT(AvailableSystemMemoryBytes(), std::uint64_t{16} << 20);
    EXPECT_GT(AvailableMemoryBytes(), std::uint64_t{16} << 20);
    EXPECT_LE(AvailableSystemMemoryBytes(), CgroupMemoryLeft());
}

}  // namespace
