/*
 * Translates Windows error codes into errno values through one switch, and LastErrno feeds it the
 * calling thread's last error. Several codes may share one errno, so the original code cannot be
 * recovered from the result.
 */
#include "services/files/win32/error_numbers.h"

#include <windows.h>

#include <cerrno>

int ErrnoOfWindowsError(std::uint32_t error) {
    switch (error) {
        case ERROR_SUCCESS: return 0;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_INVALID_DRIVE:
        case ERROR_NOT_READY: return ENOENT;
        case ERROR_ACCESS_DENIED:
        // A file locked or in use elsewhere thus reads the same as one refused for lack of rights.
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_WRITE_PROTECT:
        case ERROR_CURRENT_DIRECTORY: return EACCES;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return EEXIST;
        case ERROR_DIRECTORY: return ENOTDIR;
        case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return ENOSPC;
        case ERROR_FILE_TOO_LARGE: return EFBIG;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: return ENOMEM;
        case ERROR_INVALID_HANDLE: return EBADF;
        case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
        case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
        case ERROR_NOT_SAME_DEVICE: return EXDEV;
        case ERROR_BROKEN_PIPE: return EPIPE;
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_INVALID_PARAMETER: return EINVAL;
        case ERROR_NOT_SUPPORTED: return ENOTSUP;
        // A code without a case still counts as a failure, as 0 is returned for ERROR_SUCCESS
        // alone.
        default: return EIO;
    }
}

// Call it right after the failure: a further Windows call, even a cleanup, may replace the
// thread's last error.
int LastErrno() { return ErrnoOfWindowsError(GetLastError()); }
