#include "services/files/replacing_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <limits>
#include <mutex>
#include <set>
#include <string_view>
#include <system_error>

#include "services/files/temporary_names.h"
#include "services/tuning.h"

namespace {

// How many hidden names a new file tries before giving up; another process would have to hold
// every one of them.
constexpr int TEMPORARY_NAME_ATTEMPTS = 100;

// Files are put in place under this lock, and the hidden names of files still being written are
// kept here, so that StopPuttingFilesInPlace, called from another thread than the one that
// writes, leaves no name half-made behind: after it, no link or rename is made and no hidden
// name of this process stands.
struct Placing {
    std::mutex lock;
    bool stopped = false;
    std::set<std::string> hiddenNames;
};

// Made as the program loads, before any thread, and never destroyed: a thread may still write
// at the process's end.
Placing* const PLACING = new Placing;

Placing& FilePlacing() { return *PLACING; }

// The folder part of a path, where the new file goes: "a/b/c.txt" gives "a/b/", "c.txt" "".
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A hidden name in the folder that no other file of this process has had: ".pictrim-4711-3.tmp".
std::string NextTemporaryName(const std::string& folder) {
    static std::atomic<unsigned> serial{0};
    return TemporaryName(folder, static_cast<std::uint64_t>(getpid()), serial++);
}

// Whether unnamed files can be linked by their /proc/self/fd name; without /proc they could
// never be given one. Asked as the program loads, so that no thread is in the middle of asking
// while another forks.
const bool CAN_LINK_UNNAMED_FILES = access("/proc/self/fd", X_OK) == 0;

bool CanLinkUnnamedFiles() { return CAN_LINK_UNNAMED_FILES; }

int OpenUnnamed(const std::string& folder) {
    if (!CanLinkUnnamedFiles()) return -1;
    return ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
}

// An unnamed file is not possible there: the kernel or the file system does not know O_TMPFILE.
bool NoUnnamedFiles(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOSYS; }

int CreateNamed(ReplacingFile& file, const std::string& folder) {
    for (int attempt = 0; attempt < TEMPORARY_NAME_ATTEMPTS; ++attempt) {
        std::string name = NextTemporaryName(folder);
        Placing& placing = FilePlacing();
        const std::lock_guard<std::mutex> hold(placing.lock);
        if (placing.stopped) return ECANCELED;
        const int descriptor = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor >= 0) {
            file.descriptor = descriptor;
            file.temporaryPath = std::move(name);
            placing.hiddenNames.insert(file.temporaryPath);
            return 0;
        }
        if (errno != EEXIST) return errno;
    }
    return EEXIST;
}

// Gives the unnamed file the name, which must be free. 0, or errno (EEXIST when it is taken).
int LinkUnnamed(int descriptor, const std::string& name) {
    const std::string self = "/proc/self/fd/" + std::to_string(descriptor);
    return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

// Links the unnamed file under a free hidden name beside the target, for the rename over it.
int LinkUnderHiddenName(ReplacingFile& file) {
    const std::string folder = FolderOf(file.targetPath);
    for (int attempt = 0; attempt < TEMPORARY_NAME_ATTEMPTS; ++attempt) {
        std::string name = NextTemporaryName(folder);
        const int error = LinkUnnamed(file.descriptor, name);
        if (error == 0) {
            file.temporaryPath = std::move(name);
            return 0;
        }
        if (error != EEXIST) return error;
    }
    return EEXIST;
}

// Puts the complete file in place of the target, the descriptor still open.
int PutInPlace(ReplacingFile& file) {
    if (file.temporaryPath.empty()) {
        // A free target name takes the file in one step, and nothing hidden ever has a name.
        const int error = LinkUnnamed(file.descriptor, file.targetPath);
        if (error != EEXIST) return error;
        if (const int hidden = LinkUnderHiddenName(file)) return hidden;
    }
    if (rename(file.temporaryPath.c_str(), file.targetPath.c_str()) != 0) return errno;
    FilePlacing().hiddenNames.erase(file.temporaryPath);
    file.temporaryPath.clear();
    return 0;
}

// Called with the placing lock held.
void CloseAndRemove(ReplacingFile& file) {
    if (file.descriptor >= 0) close(file.descriptor);
    file.descriptor = -1;
    if (!file.temporaryPath.empty()) {
        unlink(file.temporaryPath.c_str());
        FilePlacing().hiddenNames.erase(file.temporaryPath);
    }
    file.temporaryPath.clear();
}

// Whether a process of that id runs. One of another user that runs counts (EPERM); an id that a
// new process has taken since keeps the file, which is the safe mistake. A process that has ended
// and waits to be reaped (a zombie: the worker of a killed run, whose parent went with it, until
// init reaps it) writes nothing more, so its files are stale.
bool ProcessRuns(pid_t pid) {
    if (pid == getpid()) return true;
    if (kill(pid, 0) != 0 && errno != EPERM) return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t nameEnd = line.rfind(')');  // the state follows the name, which may hold anything
    if (nameEnd == std::string::npos || nameEnd + 2 >= line.size()) return true;
    const char state = line[nameEnd + 2];
    return state != 'Z' && state != 'X';
}

}  // namespace

int BeginReplacing(ReplacingFile& file, const std::string& targetPath) {
    file = ReplacingFile();
    file.targetPath = targetPath;
    const std::string folder = FolderOf(targetPath);
    file.descriptor = OpenUnnamed(folder);
    if (file.descriptor >= 0) return 0;
    const int error = errno;
    if (CanLinkUnnamedFiles() && !NoUnnamedFiles(error)) return error;
    return CreateNamed(file, folder);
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
    while (size > 0) {
        const ssize_t count = write(file.descriptor, bytes, std::min(size, LARGEST_WRITE));
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            file.writeError = count < 0 ? errno : EIO;
            return false;
        }
        bytes += count;
        size -= static_cast<std::size_t>(count);
        file.written += static_cast<std::size_t>(count);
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
    const int descriptor = file.descriptor;
    if (file.temporaryPath.empty()) {
        // An unnamed file is linked through its descriptor, so it is closed once it has a name.
        // File systems that only report write failures on close (NFS) have no unnamed files.
        if (error == 0) error = PutInPlace(file);
        file.descriptor = -1;
        close(descriptor);
    } else {
        // A named one is closed first: close() reports the failures of writes that some file
        // systems only make now, and the rename must not happen after one.
        file.descriptor = -1;
        if (close(descriptor) != 0 && error == 0) error = errno;
        if (error == 0) error = PutInPlace(file);
    }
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
    // Their writers go on into files without a name, which the system removes once they are closed.
    for (const std::string& name : placing.hiddenNames) unlink(name.c_str());
    placing.hiddenNames.clear();
}

std::vector<StaleTemporary> RemoveStaleTemporaries(const std::string& folder) {
    std::vector<StaleTemporary> failures;
    DIR* dir = opendir(folder.c_str());
    // A folder that cannot be read, or is read only in part, gives no failure for what it did not
    // yield: the leftovers that it hides are not the run's own work, and the export's writes into
    // that folder, which come next, report a folder that cannot be used.
    if (dir == nullptr) return failures;
    std::vector<std::string> stale;
    while (const dirent* entry = readdir(dir)) {
        const std::uint64_t owner = TemporaryOwner(entry->d_name);
        if (owner > 0 && owner <= static_cast<std::uint64_t>(std::numeric_limits<pid_t>::max()) &&
            !ProcessRuns(static_cast<pid_t>(owner)))
            stale.emplace_back(entry->d_name);
    }
    closedir(dir);
    for (const auto& name : stale)
        if (unlink((folder + "/" + name).c_str()) != 0 && errno != ENOENT)
            failures.push_back({name, std::generic_category().message(errno)});
    return failures;
}

void IgnoreFileSizeSignal() { signal(SIGXFSZ, SIG_IGN); }

// A process forked while another of its threads puts a file in place would start with the lock
// held by a thread it does not have, and its own first file would wait for ever: the fork is
// made while the forking thread holds it, and both processes let it go after (CONTRIBUTING.md,
// "How the export runs side by side").
void HoldFilePlacingForFork() { PLACING->lock.lock(); }
void ReleaseFilePlacingAfterFork() { PLACING->lock.unlock(); }
