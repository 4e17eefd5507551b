#include "services/files/system_folders.h"

#include <shlobj.h>
#include <windows.h>

#include <cerrno>
#include <vector>

#include "services/files/regular_file.h"
#include "services/files/win32/error_numbers.h"
#include "services/win32/wide_text.h"

namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// How much of a full path is its root, which has no parent: "C:\" (3), "\\server\share\",
// "\\?\C:\".
std::size_t RootLength(const std::wstring& path) {
    std::size_t start = 0;
    if (path.rfind(L"\\\\?\\", 0) == 0) start = 4;
    if (path.size() >= start + 2 && path[start + 1] == L':') return std::min(path.size(), start + 3);
    if (start == 0 && path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
        // \\server\share\: two names after the two separators.
        std::size_t names = 0, at = 2;
        for (; at < path.size() && names < 2; ++at)
            if (IsSeparator(path[at])) ++names;
        return at;
    }
    return std::min(path.size(), start + 1);
}

// The path without its last name: "C:\a\b" gives "C:\a", "C:\a" gives "C:\", and the root itself.
std::wstring ParentOf(std::wstring path) {
    const std::size_t root = RootLength(path);
    while (path.size() > root && IsSeparator(path.back())) path.pop_back();
    while (path.size() > root && !IsSeparator(path.back())) path.pop_back();
    while (path.size() > root && IsSeparator(path.back())) path.pop_back();
    return path;
}

// The full path of a path: the current folder put in front, "." and ".." taken out, "/" made "\".
std::wstring FullPath(const std::wstring& path) {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
        if (length == 0) return {};
        if (length < buffer.size()) return std::wstring(buffer.data(), length);
        buffer.resize(length + 1);
    }
}

// The file or folder that a path leads to, its links followed: its volume and its index there.
struct Identity {
    DWORD volume = 0;
    std::uint64_t index = 0;
    friend bool operator==(const Identity&, const Identity&) = default;
};

// Opens what the path leads to for nothing but looking at it. INVALID_HANDLE_VALUE when nothing
// stands there.
HANDLE OpenToLook(const std::wstring& path) {
    return CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool IdentityOf(HANDLE file, Identity& identity) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(file, &information)) return false;
    identity = {information.dwVolumeSerialNumber,
                std::uint64_t{information.nFileIndexHigh} << 32 | information.nFileIndexLow};
    return true;
}

bool IdentityOf(const std::wstring& path, Identity& identity) {
    const HANDLE file = OpenToLook(path);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool known = IdentityOf(file, identity);
    CloseHandle(file);
    return known;
}

// The path by which the system reaches the open file, its links resolved ("\\?\C:\..."); the
// path itself where the system cannot say.
std::wstring ResolvedPath(const std::wstring& path) {
    const HANDLE file = OpenToLook(path);
    if (file == INVALID_HANDLE_VALUE) return path;
    std::vector<wchar_t> buffer(MAX_PATH);
    std::wstring resolved = path;
    for (;;) {
        const DWORD length = GetFinalPathNameByHandleW(file, buffer.data(), static_cast<DWORD>(buffer.size()),
                                                       VOLUME_NAME_DOS);
        if (length == 0) break;
        if (length < buffer.size()) {
            resolved.assign(buffer.data(), length);
            break;
        }
        buffer.resize(length + 1);
    }
    CloseHandle(file);
    return resolved;
}

}  // namespace

unsigned char PathSeparatorCode() { return '\\'; }

std::string GetStartFolder() {
    // The program path has no length limit of ours: grow the buffer until it fits.
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return ".\\";
        if (length < buffer.size()) {
            std::wstring path(buffer.data(), length);
            return NarrowText(path.substr(0, path.find_last_of(L"\\/") + 1));
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::string GetSpecialFolder(int id) {
    if (id != DESKTOP_FOLDER) return {};
    wchar_t path[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT, path))) return {};
    std::wstring desktop = path;
    while (desktop.size() > RootLength(desktop) && IsSeparator(desktop.back())) desktop.pop_back();
    return NarrowText(desktop);
}

int CreateFolder(const std::string& path, Outcome* why) {
    if (CreateDirectoryW(WideText(path).c_str(), nullptr)) {
        if (why != nullptr) *why = Outcome();
        return 1;
    }
    if (why != nullptr) *why = Outcome::Failed(DescribeFileError(LastErrno()));
    return 0;
}

Outcome CreateFolderWithParents(const std::string& path) {
    if (FolderExists(path)) return {};
    // Each folder from the top down, below the root: its parent exists by the time it is made.
    const std::wstring full = FullPath(WideText(path));
    if (full.empty()) return Outcome::Failed(DescribeFileError(LastErrno()));
    for (std::size_t end = RootLength(full) + 1; end <= full.size(); ++end) {
        if (end < full.size() && !IsSeparator(full[end])) continue;
        const std::wstring folder = full.substr(0, end);
        if (CreateDirectoryW(folder.c_str(), nullptr)) continue;
        if (GetLastError() != ERROR_ALREADY_EXISTS) return Outcome::Failed(DescribeFileError(LastErrno()));
        // What stands there already must be a folder: a file in the way is named so.
        if (!FolderExists(NarrowText(folder))) return Outcome::Failed(DescribeFileError(EEXIST));
    }
    if (FolderExists(path)) return {};
    return Outcome::Failed(DescribeFileError(EEXIST));
}

bool FolderExists(const std::string& path) {
    const HANDLE folder = OpenToLook(WideText(path));
    if (folder == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION information{};
    const bool isFolder = GetFileInformationByHandle(folder, &information) &&
                          (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    CloseHandle(folder);
    return isFolder;
}

FolderPlace PlaceOf(const std::string& path, const std::string& folder) {
    Identity folderIdentity;
    if (!IdentityOf(WideText(folder), folderIdentity)) return FolderPlace::APART;
    // The path itself, or the nearest parent that exists; what is missing below that parent
    // would be made in it. Then that one and each folder above it, by the way the system reaches
    // it, its links resolved, told by identity: no spelling (case, "/", "..", a short 8.3 name,
    // another drive letter for the same folder) hides where it leads.
    std::wstring existing = FullPath(WideText(path));
    if (existing.empty()) return FolderPlace::APART;
    bool missing = false;
    Identity identity;
    while (!IdentityOf(existing, identity)) {
        const std::wstring parent = ParentOf(existing);
        if (parent == existing) return FolderPlace::APART;
        existing = parent;
        missing = true;
    }
    if (identity == folderIdentity) return missing ? FolderPlace::INSIDE : FolderPlace::SAME;
    for (std::wstring above = ResolvedPath(existing);;) {
        const std::wstring parent = ParentOf(above);
        if (parent == above) return FolderPlace::APART;
        above = parent;
        if (IdentityOf(above, identity) && identity == folderIdentity) return FolderPlace::INSIDE;
    }
}
