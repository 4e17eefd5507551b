#include "services/system/system_memory.h"

#include <sys/resource.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "services/system/cgroup_memory.h"

namespace {

constexpr std::uint64_t UNLIMITED = std::numeric_limits<std::uint64_t>::max();

// The figure of a "Name:  1234 kB" line of a /proc file, in bytes; UNLIMITED when it is missing.
std::uint64_t ProcKilobytes(const char* file, const std::string& name) {
    std::ifstream input(file);
    std::string line;
    while (std::getline(input, line)) {
        if (line.rfind(name + ":", 0) != 0) continue;
        std::istringstream fields(line.substr(name.size() + 1));
        std::uint64_t kilobytes = 0;
        if (fields >> kilobytes) return kilobytes * 1024;
    }
    return UNLIMITED;
}

// What a resource limit leaves beside what the process already uses of it.
std::uint64_t LeftUnder(int resource, std::uint64_t used) {
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UNLIMITED;
    const auto current = static_cast<std::uint64_t>(limit.rlim_cur);
    if (used == UNLIMITED) return current;
    return current > used ? current - used : 0;
}

}  // namespace

std::uint64_t AvailableMemoryBytes() {
    std::uint64_t system = ProcKilobytes("/proc/meminfo", "MemAvailable");
    const std::uint64_t swap = ProcKilobytes("/proc/meminfo", "SwapFree");
    if (system != UNLIMITED && swap != UNLIMITED) system += swap;
    return std::min({system, CgroupMemoryLeft(), LeftUnder(RLIMIT_AS, ProcKilobytes("/proc/self/status", "VmSize")),
                     LeftUnder(RLIMIT_DATA, ProcKilobytes("/proc/self/status", "VmData"))});
}

std::uint64_t AvailableSystemMemoryBytes() {
    const std::uint64_t left = std::min(ProcKilobytes("/proc/meminfo", "MemAvailable"), CgroupMemoryLeft());
    return left == UNLIMITED ? 0 : std::max<std::uint64_t>(left, 1);  // a full cgroup is not "unknown"
}
