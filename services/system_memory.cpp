#include "services/system_memory.h"

#include <sys/resource.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

namespace {

constexpr std::uint64_t Unlimited = std::numeric_limits<std::uint64_t>::max();

// The figure of a "Name:  1234 kB" line of a /proc file, in bytes; Unlimited when it is missing.
std::uint64_t ProcKilobytes(const char* file, const std::string& name) {
    std::ifstream input(file);
    std::string line;
    while (std::getline(input, line)) {
        if (line.rfind(name + ":", 0) != 0) continue;
        std::istringstream fields(line.substr(name.size() + 1));
        std::uint64_t kilobytes = 0;
        if (fields >> kilobytes) return kilobytes * 1024;
    }
    return Unlimited;
}

// What a resource limit leaves beside what the process already uses of it.
std::uint64_t LeftUnder(int resource, std::uint64_t used) {
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return Unlimited;
    const auto current = static_cast<std::uint64_t>(limit.rlim_cur);
    if (used == Unlimited) return current;
    return current > used ? current - used : 0;
}

}  // namespace

std::uint64_t AvailableMemoryBytes() {
    std::uint64_t system = ProcKilobytes("/proc/meminfo", "MemAvailable");
    const std::uint64_t swap = ProcKilobytes("/proc/meminfo", "SwapFree");
    if (system != Unlimited && swap != Unlimited) system += swap;
    return std::min({system, LeftUnder(RLIMIT_AS, ProcKilobytes("/proc/self/status", "VmSize")),
                     LeftUnder(RLIMIT_DATA, ProcKilobytes("/proc/self/status", "VmData"))});
}
