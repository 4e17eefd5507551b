#pragma once
// A name in the program's strings as the C++ library's file calls take it. The program's strings
// are the system's own bytes on POSIX and UTF-8 on Windows, which the library would otherwise read
// in the ANSI code page there: "日本.bmp" would name "??.bmp".
#include <filesystem>
#include <string_view>
#include <system_error>

// The path of the name; empty, and so naming no file, for bytes that are no UTF-8 on Windows.
inline std::filesystem::path FilePath(std::string_view name) {
    try {
        return std::filesystem::path(std::u8string_view(reinterpret_cast<const char8_t*>(name.data()), name.size()));
    } catch (const std::system_error&) {
        return {};
    }
}
