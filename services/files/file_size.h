#pragma once
// The size of a file, read without opening it.
#include <cstdint>
#include <string>

// Its size in bytes as the system states it now; 0 when it cannot be asked (it is gone, say).
std::uint64_t FileByteCount(const std::string& fileName);
