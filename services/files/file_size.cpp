/*
 * Takes a file's size from stat, so a link gives its target's size.
 */
#include "services/files/file_size.h"

#include <sys/stat.h>

std::uint64_t FileByteCount(const std::string& fileName) {
    struct stat status {};
    // An empty file gives 0 as well.
    if (stat(fileName.c_str(), &status) != 0 || status.st_size < 0) return 0;
    return static_cast<std::uint64_t>(status.st_size);
}
