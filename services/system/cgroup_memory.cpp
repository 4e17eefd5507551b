#include "services/system/cgroup_memory.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <limits>
#include <string>
#include <string_view>

namespace {

constexpr std::uint64_t UNLIMITED = std::numeric_limits<std::uint64_t>::max();

// The number that a cgroup file holds on its first line; UNLIMITED when the file is missing, says
// "max" (cgroup v2's word for no limit) or holds no number.
std::uint64_t CgroupFigure(const std::string& file) {
    std::ifstream input(file);
    std::string text;
    if (!(input >> text)) return UNLIMITED;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() ? value : UNLIMITED;
}

// The figure of a "name 1234" line of a cgroup's memory.stat; 0 when it is missing.
std::uint64_t CgroupStat(const std::string& file, const std::string& name) {
    std::ifstream input(file);
    std::string key;
    std::uint64_t value = 0;
    while (input >> key >> value)
        if (key == name) return value;
    return 0;
}

// What one cgroup leaves, UNLIMITED when it sets no limit.
struct CgroupFiles {
    const char* limit;
    const char* usage;
    const char* inactiveCache;  // the memory.stat line of the cache it can give back
};
constexpr CgroupFiles V2_FILES{"memory.max", "memory.current", "inactive_file"};
constexpr CgroupFiles V1_FILES{"memory.limit_in_bytes", "memory.usage_in_bytes", "total_inactive_file"};

std::uint64_t LeftInCgroup(const std::string& folder, const CgroupFiles& files) {
    const std::uint64_t limit = CgroupFigure(folder + "/" + files.limit);
    if (limit == UNLIMITED) return UNLIMITED;
    std::uint64_t usage = CgroupFigure(folder + "/" + files.usage);
    if (usage == UNLIMITED) return UNLIMITED;
    const std::uint64_t cache = CgroupStat(folder + "/memory.stat", files.inactiveCache);
    usage -= std::min(usage, cache);
    return limit > usage ? limit - usage : 0;
}

// The least that the cgroup at path (below mount) and every cgroup above it leave. A path that
// the mount does not show (a container's cgroups are mounted from its own cgroup down, while
// /proc/self/cgroup may name the path from the host's root) is followed up to where it is found.
std::uint64_t LeftAlongPath(const std::string& mount, std::string path, const CgroupFiles& files) {
    std::uint64_t left = UNLIMITED;
    for (;;) {
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        left = std::min(left, LeftInCgroup(mount + (path == "/" ? "" : path), files));
        const std::size_t slash = path.rfind('/');
        if (slash == std::string::npos || path == "/") return left;
        path = slash == 0 ? "/" : path.substr(0, slash);
    }
}

// True when the comma-separated controller list of a /proc/self/cgroup line names "memory".
bool NamesMemoryController(std::string_view controllers) {
    for (std::size_t start = 0; start <= controllers.size();) {
        std::size_t end = controllers.find(',', start);
        if (end == std::string_view::npos) end = controllers.size();
        if (controllers.substr(start, end - start) == "memory") return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

std::uint64_t CgroupMemoryLeft(const std::string& cgroupList, const std::string& hierarchyRoot) {
    std::ifstream input(cgroupList);
    std::uint64_t left = UNLIMITED;
    // Each line is "hierarchy-id:controllers:path"; v2's one line has id 0 and no controllers.
    for (std::string line; std::getline(input, line);) {
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string_view id = std::string_view(line).substr(0, first);
        const std::string_view controllers = std::string_view(line).substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        if (path.empty() || path[0] != '/') continue;
        if (id == "0" && controllers.empty())
            left = std::min(left, LeftAlongPath(hierarchyRoot, path, V2_FILES));
        else if (NamesMemoryController(controllers))
            left = std::min(left, LeftAlongPath(hierarchyRoot + "/memory", path, V1_FILES));
    }
    return left;
}
