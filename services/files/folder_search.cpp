#include "services/files/folder_search.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

#include "services/files/text_services.h"

struct FolderSearch {
    struct Entry {
        std::string name;
        std::uint32_t attributes = 0;
        int kindError = 0;  // errno of the stat that could not tell its kind, 0 when it could
    };
    std::vector<Entry> entries;
    std::size_t next = 0;
};

void FolderSearchEnd::operator()(FolderSearch* search) const { delete search; }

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
FolderSearch::Entry EntryOf(const std::string& folder, const dirent& entry) {
    FolderSearch::Entry found{entry.d_name};
    if (entry.d_type == DT_DIR) found.attributes = FILE_ATTRIBUTE_DIRECTORY;
    if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN) return found;
    struct stat info {};
    if (stat((folder + "/" + entry.d_name).c_str(), &info) != 0) found.kindError = errno;
    else if (S_ISDIR(info.st_mode)) found.attributes = FILE_ATTRIBUTE_DIRECTORY;
    return found;
}

}  // namespace

bool ComesBeforeInFolder(std::string_view a, std::string_view b) {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const auto ua = static_cast<unsigned char>(AsciiUpper(a[i]));
        const auto ub = static_cast<unsigned char>(AsciiUpper(b[i]));
        if (ua != ub) return ua < ub;
    }
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

bool MatchesWildcard(std::string_view pattern, std::string_view name) {
    // "*.*" is the Windows way of saying "everything": it matches names without a dot too.
    if (pattern == "*.*" || pattern == "*") return true;
    // Iterative matching with one backtrack point for the last '*' seen; linear in practice
    // and never recursive, so no name can make it deep.
    std::size_t p = 0, n = 0, starAt = std::string_view::npos, resumeAt = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starAt = p++;
            resumeAt = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || AsciiUpper(pattern[p]) == AsciiUpper(name[n]))) {
            ++p;
            ++n;
        } else if (starAt != std::string_view::npos) {
            p = starAt + 1;
            n = ++resumeAt;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

SearchHandle BeginFolderSearch(const std::string& pattern, Outcome* outcome) {
    Outcome ignored;
    Outcome& read = outcome != nullptr ? *outcome : ignored;
    read = Outcome();
    std::string folder, wildcard;
    SplitPattern(pattern, folder, wildcard);
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        read = Outcome::Failed(std::generic_category().message(errno));
        return nullptr;
    }

    SearchHandle search(new FolderSearch);
    std::vector<FolderSearch::Entry> others;
    bool hasDot = false, hasDotDot = false;
    // readdir gives null both at the end and on a failure; only errno tells them apart.
    for (errno = 0; const dirent* entry = readdir(dir); errno = 0) {
        const std::string name = entry->d_name;
        if (!MatchesWildcard(wildcard, name)) continue;
        if (name == ".") hasDot = true;
        else if (name == "..") hasDotDot = true;
        else others.push_back(EntryOf(folder, *entry));
    }
    const int failure = errno;
    closedir(dir);
    // A folder read only in part would pass its missing entries off as absent.
    if (failure != 0) {
        read = Outcome::Failed(std::generic_category().message(failure));
        return nullptr;
    }

    // "." and ".." come first, as on NTFS; the rest in the order NTFS keeps its index.
    if (hasDot) search->entries.push_back({".", FILE_ATTRIBUTE_DIRECTORY});
    if (hasDotDot) search->entries.push_back({"..", FILE_ATTRIBUTE_DIRECTORY});
    std::sort(others.begin(), others.end(),
              [](const auto& a, const auto& b) { return ComesBeforeInFolder(a.name, b.name); });
    for (auto& entry : others) search->entries.push_back(std::move(entry));

    if (search->entries.empty()) return nullptr;
    return search;
}

std::string NextFolderEntry(SearchHandle& search, std::uint32_t* attributes) {
    if (!search || search->next >= search->entries.size()) return {};
    const auto& entry = search->entries[search->next++];
    if (attributes != nullptr) *attributes = entry.attributes;
    return entry.name;
}

Outcome LastEntryKind(const SearchHandle& search) {
    if (!search || search->next == 0) return {};
    const int error = search->entries[search->next - 1].kindError;
    return error == 0 ? Outcome() : Outcome::Failed(std::generic_category().message(error));
}

void EndFolderSearch(SearchHandle& search) { search.reset(); }
