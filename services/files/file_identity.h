#pragma once
// Which file stands under a name: told by the file itself, not by its name or its times, so that
// a file put in place of another is told from it even within the same moment.
#include <cstdint>
#include <string>

struct FileIdentity {
    bool exists = false;
    std::uint64_t device = 0;
    std::uint64_t file = 0;  // the file's number on its device

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The file that the path names now (a link is not followed: a name replaced by the program is
// never a link); "exists" is false when nothing stands there or it cannot be looked at.
FileIdentity IdentifyFile(const std::string& path);
