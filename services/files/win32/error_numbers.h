#pragma once
// Windows' error codes (GetLastError) as the errno values that the room's headers promise, so
// that a reason reads the same in both builds: ERROR_FILE_NOT_FOUND is ENOENT, "No such file or
// directory".
#include <cstdint>

int ErrnoOfWindowsError(std::uint32_t error);

// The errno of GetLastError() now.
int LastErrno();
