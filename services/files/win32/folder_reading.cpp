#include "services/files/folder_reading.h"

#include <windows.h>

#include "services/files/folder_search.h"
#include "services/files/win32/error_numbers.h"
#include "services/win32/wide_text.h"

namespace {

// The folder part of a pattern, with its separator: "C:\p\*.*" gives "C:\p\", "*.*" "".
std::string FolderPart(const std::string& pattern) {
    const std::size_t cut = pattern.find_last_of("\\/");
    return cut == std::string::npos ? std::string() : pattern.substr(0, cut + 1);
}

// Whether the folder part names a file, not a folder: the search then finds no path.
bool NamesAFile(const std::string& folder) {
    if (folder.empty()) return false;
    const DWORD attributes = GetFileAttributesW(WideText(folder.substr(0, folder.size() - 1)).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// A link (a reparse point) is followed, as on POSIX: a link to a folder is a folder, and one whose
// target cannot be opened is taken for a plain file, with the reason kept.
void FollowLink(const std::string& path, FolderEntry& entry) {
    const HANDLE target = CreateFileW(WideText(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    BY_HANDLE_FILE_INFORMATION information{};
    entry.attributes = 0;
    if (target == INVALID_HANDLE_VALUE) {
        entry.kindError = LastErrno();
        return;
    }
    if (!GetFileInformationByHandle(target, &information))
        entry.kindError = LastErrno();
    else if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        entry.attributes = FILE_ATTRIBUTE_DIRECTORY;
    CloseHandle(target);
}

}  // namespace

int ReadFolderEntries(const std::string& pattern, std::vector<FolderEntry>& entries) {
    const std::string folder = FolderPart(pattern);
    const std::string wildcard = pattern.substr(folder.size());
    // Every entry, matched here by the program's own rules: FindFirstFileW's own matching also
    // matches the short 8.3 names, so that "*.bmp" would find "picture.bmpx" as "PICTUR~1.BMP".
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(WideText(folder + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD failure = GetLastError();
        if (NamesAFile(folder)) return ENOTDIR;
        // A drive's root folder holds no "." or "..", and may hold nothing at all.
        if (failure == ERROR_FILE_NOT_FOUND || failure == ERROR_NO_MORE_FILES) return 0;
        return ErrnoOfWindowsError(failure);
    }
    do {
        std::string name = NarrowText(found.cFileName);
        if (!MatchesWildcard(wildcard, name)) continue;
        FolderEntry entry{name};
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) entry.attributes = FILE_ATTRIBUTE_DIRECTORY;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && name != "." && name != "..")
            FollowLink(folder + name, entry);
        entries.push_back(std::move(entry));
    } while (FindNextFileW(search, &found));
    const DWORD end = GetLastError();
    FindClose(search);
    return end == ERROR_NO_MORE_FILES ? 0 : ErrnoOfWindowsError(end);
}
