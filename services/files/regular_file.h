#pragma once
// Regular files opened for reading on the system's own calls, and the system's words for what
// went wrong: what the text files and the bitmap headers are read through. Errors are errno
// values on every system, so that the room's callers say why in the same words.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

#include "services/outcome.h"

// The error of a file that is none of a regular file's kind: a named pipe, a socket, a device,
// a terminal. DescribeFileError calls it "not a regular file". No errno value has this number.
inline constexpr int NOT_A_REGULAR_FILE = -1;

// Opens an existing regular file for reading, following links: the descriptor, or -1 with the
// reason in error (an errno value, EISDIR for a folder, NOT_A_REGULAR_FILE for any other kind).
// Nothing waits: the kind is asked of the open file before a byte is read, and the open itself
// cannot block on a named pipe. The file is read from its start on; CloseRegularFile closes it.
int OpenRegularFile(const std::string& path, int& error);

// The file's size in bytes now; 0 when the system cannot say.
std::uint64_t RegularFileSize(int descriptor);

// Reads up to size bytes from where the last read ended: how many, 0 at the end of the file, or
// -1 with the errno in error.
std::int64_t ReadRegularFile(int descriptor, char* bytes, std::size_t size, int& error);

// Reads up to size bytes from offset on, wherever the reads before ended: how many, 0 at the
// end of the file, or -1 with the errno in error.
std::int64_t ReadRegularFileAt(int descriptor, char* bytes, std::size_t size, std::uint64_t offset, int& error);

void CloseRegularFile(int descriptor);

// Done when the file at path can be opened for reading, else why not in the system's words
// ("Permission denied"). Nothing waits: a named pipe is opened without blocking, and closed
// again at once.
Outcome FileReadable(const std::string& path);

// Why a path can name no file, 0 when it can. A NUL byte would end the path early and name the
// file before it; an empty path would put the temporary file of a copy in the current folder.
inline int PathError(const std::string& path) {
    if (path.empty()) return ENOENT;
    return path.find('\0') == std::string::npos ? 0 : EINVAL;
}

// The system's words for an errno value, e.g. "No such file or directory".
std::string DescribeFileError(int error);
