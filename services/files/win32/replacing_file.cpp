#include "services/files/replacing_file.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <set>

#include "services/files/regular_file.h"
#include "services/files/temporary_names.h"
#include "services/files/win32/error_numbers.h"
#include "services/win32/wide_text.h"
#include "services/tuning.h"

// Windows has no file without a name: the new file is written under a hidden name beside the
// target from the start, and MoveFileExW puts it over the target in one step. It is opened for
// deletion by others, so that a stop can remove its name while its writer still holds it.

namespace {

// How many hidden names a new file tries before giving up; another process would have to hold
// every one of them.
constexpr int TEMPORARY_NAME_ATTEMPTS = 100;

// Files are put in place under this lock, and the hidden names of files still being written are
// kept here (replacing_file.cpp has the why).
struct Placing {
    std::mutex lock;
    bool stopped = false;
    std::set<std::string> hiddenNames;
};

// Made as the program loads, before any thread, and never destroyed: a thread may still write
// at the process's end.
Placing* const PLACING = new Placing;

Placing& FilePlacing() { return *PLACING; }

// The folder part of a path, where the new file goes: "a\b\c.txt" gives "a\b\", "c.txt" "".
std::string FolderOf(const std::string& path) {
    const std::size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

std::string NextTemporaryName(const std::string& folder) {
    static std::atomic<unsigned> serial{0};
    return TemporaryName(folder, GetCurrentProcessId(), serial++);
}

HANDLE HandleOf(int descriptor) { return reinterpret_cast<HANDLE>(_get_osfhandle(descriptor)); }

int CreateNamed(ReplacingFile& file, const std::string& folder) {
    for (int attempt = 0; attempt < TEMPORARY_NAME_ATTEMPTS; ++attempt) {
        std::string name = NextTemporaryName(folder);
        Placing& placing = FilePlacing();
        const std::lock_guard<std::mutex> hold(placing.lock);
        if (placing.stopped) return ECANCELED;
        const HANDLE handle = CreateFileW(WideText(name).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                          nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_EXISTS) continue;
            return LastErrno();
        }
        const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
        if (descriptor < 0) {
            CloseHandle(handle);
            DeleteFileW(WideText(name).c_str());
            return EMFILE;
        }
        file.descriptor = descriptor;
        file.temporaryPath = std::move(name);
        placing.hiddenNames.insert(file.temporaryPath);
        return 0;
    }
    return EEXIST;
}

// Puts the closed, complete file in place of the target. It shows once it has the target's name.
int PutInPlace(ReplacingFile& file) {
    const std::wstring temporary = WideText(file.temporaryPath);
    SetFileAttributesW(temporary.c_str(), FILE_ATTRIBUTE_NORMAL);
    const std::wstring target = WideText(file.targetPath);
    if (!MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        const int error = LastErrno();
        // Windows refuses to put a file over a folder as it refuses any access (EACCES); POSIX's
        // rename says what stands there, and the reason reads the same in both builds.
        const DWORD standing = GetFileAttributesW(target.c_str());
        if (standing != INVALID_FILE_ATTRIBUTES && (standing & FILE_ATTRIBUTE_DIRECTORY) != 0) return EISDIR;
        return error;
    }
    FilePlacing().hiddenNames.erase(file.temporaryPath);
    file.temporaryPath.clear();
    return 0;
}

// Called with the placing lock held.
void CloseAndRemove(ReplacingFile& file) {
    if (file.descriptor >= 0) _close(file.descriptor);
    file.descriptor = -1;
    if (!file.temporaryPath.empty()) {
        DeleteFileW(WideText(file.temporaryPath).c_str());
        FilePlacing().hiddenNames.erase(file.temporaryPath);
    }
    file.temporaryPath.clear();
}

// Whether a process of that id runs. One that may not be looked at runs (another user's); an id
// that a new process has taken since keeps the file, which is the safe mistake.
bool ProcessRuns(std::uint64_t id) {
    if (id == GetCurrentProcessId()) return true;
    if (id > 0xFFFFFFFF) return false;
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id));
    if (process == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    const bool runs = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return runs;
}

}  // namespace

int BeginReplacing(ReplacingFile& file, const std::string& targetPath) {
    file = ReplacingFile();
    file.targetPath = targetPath;
    return CreateNamed(file, FolderOf(targetPath));
}

bool WriteReplacing(ReplacingFile& file, const char* bytes, std::size_t size) {
    if (file.writeError != 0) return false;
    if (file.descriptor < 0) {
        file.writeError = EBADF;
        return false;
    }
    if (size >= 2) {
        file.lastBytes[0] = static_cast<unsigned char>(bytes[size - 2]);
        file.lastBytes[1] = static_cast<unsigned char>(bytes[size - 1]);
    } else if (size == 1) {
        file.lastBytes[0] = file.lastBytes[1];
        file.lastBytes[1] = static_cast<unsigned char>(bytes[0]);
    }
    const HANDLE handle = HandleOf(file.descriptor);
    while (size > 0) {
        DWORD count = 0;
        if (!WriteFile(handle, bytes, static_cast<DWORD>(std::min(size, LARGEST_WRITE)), &count, nullptr) ||
            count == 0) {
            file.writeError = count == 0 && GetLastError() == ERROR_SUCCESS ? EIO : LastErrno();
            return false;
        }
        bytes += count;
        size -= count;
        file.written += count;
    }
    return true;
}

int FinishReplacing(ReplacingFile& file) {
    const std::lock_guard<std::mutex> hold(FilePlacing().lock);
    if (file.descriptor < 0) return file.writeError != 0 ? file.writeError : EBADF;
    if (FilePlacing().stopped) {
        CloseAndRemove(file);
        return ECANCELED;
    }
    int error = file.writeError;
    // Closed first: the move needs the file closed, and no write may fail after it.
    const int descriptor = file.descriptor;
    file.descriptor = -1;
    if (_close(descriptor) != 0 && error == 0) error = EIO;
    if (error == 0) error = PutInPlace(file);
    if (error != 0) CloseAndRemove(file);
    return error;
}

void AbandonReplacing(ReplacingFile& file) {
    const std::lock_guard<std::mutex> hold(FilePlacing().lock);
    CloseAndRemove(file);
}

void StopPuttingFilesInPlace() {
    Placing& placing = FilePlacing();
    const std::lock_guard<std::mutex> hold(placing.lock);
    placing.stopped = true;
    // Their writers hold them open for deletion: each goes once its writer closes it.
    for (const std::string& name : placing.hiddenNames) DeleteFileW(WideText(name).c_str());
    placing.hiddenNames.clear();
}

std::vector<StaleTemporary> RemoveStaleTemporaries(const std::string& folder) {
    std::vector<StaleTemporary> failures;
    const std::string separator = folder.empty() || folder.back() == '\\' || folder.back() == '/' ? "" : "\\";
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(WideText(folder + separator + std::string(TEMPORARY_PREFIX) + "*").c_str(),
                                         &found);
    // A folder that cannot be read gives no failure (replacing_file.cpp has the why).
    if (search == INVALID_HANDLE_VALUE) return failures;
    std::vector<std::string> stale;
    do {
        std::string name = NarrowText(found.cFileName);
        const std::uint64_t owner = TemporaryOwner(name);
        if (owner > 0 && !ProcessRuns(owner)) stale.push_back(std::move(name));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    for (const std::string& name : stale)
        if (!DeleteFileW(WideText(folder + separator + name).c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND)
            failures.push_back({name, DescribeFileError(LastErrno())});
    return failures;
}

// Windows has no signal for a file grown past a limit.
void IgnoreFileSizeSignal() {}

// Held around the start of a worker, as on POSIX around a fork.
void HoldFilePlacingForFork() { PLACING->lock.lock(); }
void ReleaseFilePlacingAfterFork() { PLACING->lock.unlock(); }
