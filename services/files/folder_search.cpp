#include "services/files/folder_search.h"

#include <algorithm>
#include <vector>

#include "services/files/folder_reading.h"
#include "services/files/regular_file.h"
#include "services/files/text_services.h"

// The matching and the order are the program's own, the same on every system; only the reading
// of the folder speaks to the system (folder_reading.h).
struct FolderSearch {
    std::vector<FolderEntry> entries;
    std::size_t next = 0;
};

void FolderSearchEnd::operator()(FolderSearch* search) const { delete search; }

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
    std::vector<FolderEntry> found;
    // A folder read only in part would pass its missing entries off as absent.
    if (const int failure = ReadFolderEntries(pattern, found)) {
        read = Outcome::Failed(DescribeFileError(failure));
        return nullptr;
    }
    SearchHandle search(new FolderSearch);
    std::vector<FolderEntry> others;
    bool hasDot = false, hasDotDot = false;
    for (FolderEntry& entry : found) {
        if (entry.name == ".")
            hasDot = true;
        else if (entry.name == "..")
            hasDotDot = true;
        else
            others.push_back(std::move(entry));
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
    return error == 0 ? Outcome() : Outcome::Failed(DescribeFileError(error));
}

void EndFolderSearch(SearchHandle& search) { search.reset(); }
