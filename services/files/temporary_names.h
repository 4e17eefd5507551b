#pragma once
// The hidden names under which files are written before they take their target's place
// (replacing_file.h): ".pictrim-4711-3.tmp", the writing process's id and a serial number, and
// whose a name found in a folder is. The same names on every system, so that either build
// cleans up after the other.
#include <cstdint>
#include <string>
#include <string_view>

// The hidden name for the folder (which ends in its separator, or is "" for the current one).
// It does not grow with the target's name, so a target name of the system's greatest length
// still has one beside it.
std::string TemporaryName(const std::string& folder, std::uint64_t process, unsigned serial);

// The process id in a name of the program's own pattern (".pictrim-PID-N.tmp", and the
// ".pictrim-PID-N.jpeg" of earlier versions), 0 for any other name.
std::uint64_t TemporaryOwner(std::string_view name);

// What every such name begins with.
inline constexpr std::string_view TEMPORARY_PREFIX = ".pictrim-";
