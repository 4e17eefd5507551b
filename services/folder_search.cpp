#include "services/folder_search.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "services/text_services.h"

struct FolderSearch {
    struct Entry {
        std::string name;
        std::uint32_t attributes = 0;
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

std::uint32_t AttributesOf(const std::string& folder, const std::string& name) {
    struct stat info {};
    // stat follows links: a link to a folder is a folder, a broken link a plain file.
    if (stat((folder + "/" + name).c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
    return 0;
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

SearchHandle BeginFolderSearch(const std::string& pattern) {
    std::string folder, wildcard;
    SplitPattern(pattern, folder, wildcard);
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return nullptr;

    SearchHandle search(new FolderSearch);
    std::vector<FolderSearch::Entry> others;
    bool hasDot = false, hasDotDot = false;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (!MatchesWildcard(wildcard, name)) continue;
        if (name == ".") hasDot = true;
        else if (name == "..") hasDotDot = true;
        else others.push_back({name, AttributesOf(folder, name)});
    }
    closedir(dir);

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

void EndFolderSearch(SearchHandle& search) { search.reset(); }
