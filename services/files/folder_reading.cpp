#include "services/files/folder_reading.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>

#include "services/files/folder_search.h"

namespace {

// Splits "folder/pattern" into the folder to read and the wildcard for the names.
void SplitPattern(const std::string& pattern, std::string& folder, std::string& wildcard) {
    const std::size_t slash = pattern.rfind('/');
    if (slash == std::string::npos) {
        folder = ".";
        wildcard = pattern;
    } else {
        folder = pattern.substr(0, slash + 1);
        wildcard = pattern.substr(slash + 1);
    }
}

// The entry's kind as the folder itself records it, asking the entry only for what the folder
// does not say: a link is followed (a link to a folder is a folder). A folder that may be read
// but not entered (mode r--) tells its entries' kinds, where stat on each of them would fail and
// make every subfolder look like a file. Where stat is asked and fails, the entry is taken for a
// plain file, and why its kind could not be told is kept: a broken link (ENOENT, a drive that
// is not mounted), a loop of links (ELOOP) or a target that may not be looked at (EACCES) may
// stand for a folder as well as for a file.
FolderEntry EntryOf(const std::string& folder, const dirent& entry) {
    FolderEntry found{entry.d_name};
    if (entry.d_type == DT_DIR) found.attributes = FILE_ATTRIBUTE_DIRECTORY;
    if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN) return found;
    struct stat info {};
    if (stat((folder + "/" + entry.d_name).c_str(), &info) != 0)
        found.kindError = errno;
    else if (S_ISDIR(info.st_mode))
        found.attributes = FILE_ATTRIBUTE_DIRECTORY;
    return found;
}

}  // namespace

int ReadFolderEntries(const std::string& pattern, std::vector<FolderEntry>& entries) {
    std::string folder, wildcard;
    SplitPattern(pattern, folder, wildcard);
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return errno;
    // readdir gives null both at the end and on a failure; only errno tells them apart.
    for (errno = 0; const dirent* entry = readdir(dir); errno = 0) {
        if (!MatchesWildcard(wildcard, entry->d_name)) continue;
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            entries.push_back({std::string(name), FILE_ATTRIBUTE_DIRECTORY});
        else
            entries.push_back(EntryOf(folder, *entry));
    }
    const int failure = errno;
    closedir(dir);
    return failure;
}
