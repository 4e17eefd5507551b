#pragma once
// The memory cgroups of a Linux process, which limit it as the system's own figures do not.
#include <cstdint>
#include <string>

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
