#pragma once
// What a folder holds, for comparing with what a test expects.
#include <filesystem>
#include <map>
#include <set>
#include <string>

// Every entry below a folder, as paths relative to it; folders end in "/". Empty when the
// folder does not exist.
std::set<std::string> TreeOf(const std::filesystem::path& root);

// The same entries with the bytes of each file ("" for a folder).
std::map<std::string, std::string> TreeWithContentsOf(const std::filesystem::path& root);
