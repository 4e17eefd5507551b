/*
 * Identifies a path by the device and inode numbers lstat reports.
 */
#include "services/files/file_identity.h"

#include <sys/stat.h>

FileIdentity IdentifyFile(const std::string& path) {
    struct stat info {};
    // Two failed lookups compare equal, whatever their errors.
    if (lstat(path.c_str(), &info) != 0) return {};
    return {true, static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}
