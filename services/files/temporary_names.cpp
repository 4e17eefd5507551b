/*
 * Builds and takes apart the hidden temporary names; both functions must agree on the pattern, or
 * a name made by the first is not recognised by the second.
 */
#include "services/files/temporary_names.h"

#include <algorithm>
#include <charconv>
#include <system_error>

std::string TemporaryName(const std::string& folder, std::uint64_t process, unsigned serial) {
    return folder + std::string(TEMPORARY_PREFIX) + std::to_string(process) + "-" + std::to_string(serial) + ".tmp";
}

std::uint64_t TemporaryOwner(std::string_view name) {
    if (!name.starts_with(TEMPORARY_PREFIX)) return 0;
    name.remove_prefix(TEMPORARY_PREFIX.size());
    const auto digits = [](std::string_view text) {
        return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    const std::size_t dash = name.find('-');
    const std::size_t dot = name.find('.');
    // For ".pictrim-4711-3.tmp" the rest is "4711-3.tmp", with dash 4 and dot 6, so the serial is
    // "3". A dot before the dash would make the unsigned length below wrap round.
    if (dash == std::string_view::npos || dot == std::string_view::npos || dot < dash) return 0;
    const std::string_view pid = name.substr(0, dash), serial = name.substr(dash + 1, dot - dash - 1);
    const std::string_view ending = name.substr(dot);
    if (!digits(pid) || !digits(serial) || (ending != ".tmp" && ending != ".jpeg")) return 0;
    std::uint64_t owner = 0;
    const auto [end, error] = std::from_chars(pid.data(), pid.data() + pid.size(), owner);
    // Digits too many for 64 bits pass the test above but fail here, and give 0.
    return error == std::errc() && end == pid.data() + pid.size() ? owner : 0;
}
