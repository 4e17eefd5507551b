#include "services/files/regular_file.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <system_error>

#include "services/files/win32/error_numbers.h"
#include "services/win32/wide_text.h"

namespace {

// The most that one ReadFile is asked for: its count is a DWORD.
constexpr std::size_t LARGEST_READ = std::size_t{1} << 30;

HANDLE HandleOf(int descriptor) { return reinterpret_cast<HANDLE>(_get_osfhandle(descriptor)); }

// Why a file could not be opened: a folder is named for what it is, as on POSIX, where
// CreateFileW only says that access is denied.
int OpenError(const std::wstring& name, DWORD failure) {
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EISDIR;
    return ErrnoOfWindowsError(failure);
}

// Opens the file for reading, and refuses what is no file on a disk: a device ("NUL", "CON",
// "COM1", which Windows finds under any folder and with any extension) or a pipe.
HANDLE OpenForReading(const std::string& path, int& error) {
    const std::wstring name = WideText(path);
    // Others may read, write, rename and delete it meanwhile, as on POSIX.
    const HANDLE file = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = OpenError(name, GetLastError());
        return INVALID_HANDLE_VALUE;
    }
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        error = NOT_A_REGULAR_FILE;
        return INVALID_HANDLE_VALUE;
    }
    return file;
}

}  // namespace

int OpenRegularFile(const std::string& path, int& error) {
    error = PathError(path);
    if (error != 0) return -1;
    const HANDLE file = OpenForReading(path, error);
    if (file == INVALID_HANDLE_VALUE) return -1;
    // A descriptor of the C runtime, so that the file is held as on POSIX; it owns the handle.
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY | _O_BINARY);
    if (descriptor < 0) {
        CloseHandle(file);
        error = EMFILE;
    }
    return descriptor;
}

std::uint64_t RegularFileSize(int descriptor) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(HandleOf(descriptor), &size) || size.QuadPart < 0) return 0;
    return static_cast<std::uint64_t>(size.QuadPart);
}

std::int64_t ReadRegularFile(int descriptor, char* bytes, std::size_t size, int& error) {
    DWORD count = 0;
    if (!ReadFile(HandleOf(descriptor), bytes, static_cast<DWORD>(std::min(size, LARGEST_READ)), &count, nullptr)) {
        error = LastErrno();
        return -1;
    }
    return count;
}

std::int64_t ReadRegularFileAt(int descriptor, char* bytes, std::size_t size, std::uint64_t offset, int& error) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD count = 0;
    if (!ReadFile(HandleOf(descriptor), bytes, static_cast<DWORD>(std::min(size, LARGEST_READ)), &count, &at)) {
        if (GetLastError() == ERROR_HANDLE_EOF) return 0;
        error = LastErrno();
        return -1;
    }
    return count;
}

void CloseRegularFile(int descriptor) { _close(descriptor); }

Outcome FileReadable(const std::string& path) {
    int error = PathError(path);
    if (error != 0) return Outcome::Failed(DescribeFileError(error));
    const HANDLE file = OpenForReading(path, error);
    if (file == INVALID_HANDLE_VALUE) return Outcome::Failed(DescribeFileError(error));
    CloseHandle(file);
    return {};
}

std::string DescribeFileError(int error) {
    // The C runtime has no words for the errno values that it took from POSIX later.
    switch (error) {
        case NOT_A_REGULAR_FILE: return "not a regular file";
        case ECANCELED: return "Operation canceled";
        case ENOTSUP: return "Operation not supported";
        case ELOOP: return "Too many levels of symbolic links";
        default: return std::generic_category().message(error);
    }
}
