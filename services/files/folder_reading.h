#pragma once
// The entries of one folder as the system lists them: what a folder search (folder_search.h)
// puts in its order.
#include <cstdint>
#include <string>
#include <vector>

struct FolderEntry {
    std::string name;
    std::uint32_t attributes = 0;  // FILE_ATTRIBUTE_DIRECTORY for a folder, links followed
    int kindError = 0;  // errno of the look that could not tell its kind, 0 when it could
};

// Every entry of the folder that the pattern's path names whose name matches its last component
// (MatchesWildcard), "." and ".." among them when they match, in the system's own order. 0, or
// the errno of why the folder could not be read whole (ENOENT, EACCES, ENOTDIR for a file).
int ReadFolderEntries(const std::string& pattern, std::vector<FolderEntry>& entries);
