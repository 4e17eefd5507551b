#include "services/files/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace {

// Why an open of path failed, from errno: a socket cannot be opened at all (ENXIO), and is
// named for what it is, as the other kinds that are no regular file are.
int OpenError(const std::string& path) {
    const int error = errno;
    struct stat status {};
    if (error == ENXIO && stat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode)) return NOT_A_REGULAR_FILE;
    return error;
}

}  // namespace

int OpenRegularFile(const std::string& path, int& error) {
    error = PathError(path);
    if (error != 0) return -1;
    // O_NONBLOCK: a named pipe would wait for a writer in open itself, before fstat could tell
    // what it is. O_NOCTTY: a terminal opened here must not become the program's own.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        error = OpenError(path);
        return -1;
    }
    struct stat status {};
    if (fstat(descriptor, &status) != 0) error = errno;
    // A folder opens for reading on Linux; only its first read would fail. A pipe, a socket, a
    // device or a terminal would give no end or no bytes at all: /dev/zero fills memory, a pipe
    // waits for ever.
    else if (S_ISDIR(status.st_mode))
        error = EISDIR;
    else if (!S_ISREG(status.st_mode))
        error = NOT_A_REGULAR_FILE;
    // Reads of a regular file never wait anyway; the flag is cleared so that none can say EAGAIN.
    else if (fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK) != 0)
        error = errno;
    if (error != 0) {
        close(descriptor);
        return -1;
    }
    posix_fadvise(descriptor, 0, 0, POSIX_FADV_SEQUENTIAL);
    return descriptor;
}

std::uint64_t RegularFileSize(int descriptor) {
    struct stat status {};
    if (fstat(descriptor, &status) != 0 || status.st_size < 0) return 0;
    return static_cast<std::uint64_t>(status.st_size);
}

std::int64_t ReadRegularFile(int descriptor, char* bytes, std::size_t size, int& error) {
    ssize_t count;
    do count = read(descriptor, bytes, size);
    while (count < 0 && errno == EINTR);
    if (count < 0) error = errno;
    return count;
}

std::int64_t ReadRegularFileAt(int descriptor, char* bytes, std::size_t size, std::uint64_t offset, int& error) {
    ssize_t count;
    do count = pread(descriptor, bytes, size, static_cast<off_t>(offset));
    while (count < 0 && errno == EINTR);
    if (count < 0) error = errno;
    return count;
}

void CloseRegularFile(int descriptor) { close(descriptor); }

Outcome FileReadable(const std::string& path) {
    if (const int error = PathError(path)) return Outcome::Failed(DescribeFileError(error));
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) return Outcome::Failed(DescribeFileError(OpenError(path)));
    close(descriptor);
    return {};
}

std::string DescribeFileError(int error) {
    if (error == NOT_A_REGULAR_FILE) return "not a regular file";
    return std::generic_category().message(error);
}
