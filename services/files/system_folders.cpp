#include "services/files/system_folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <system_error>
#include <vector>

namespace {

std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
    if (const passwd* user = getpwuid(getuid()); user != nullptr && user->pw_dir != nullptr) return user->pw_dir;
    return "/";
}

std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// The value of XDG_DESKTOP_DIR in user-dirs.dirs, "" when it has none. The file is written
// as shell assignments: XDG_DESKTOP_DIR="$HOME/Desktop", the value either "$HOME/..." or an
// absolute path, with \" \\ \$ and \` escaped.
std::string DesktopFromUserDirs(const std::string& home) {
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    const std::string config = (configHome != nullptr && *configHome == '/') ? configHome : home + "/.config";
    std::ifstream file(config + "/user-dirs.dirs");
    const std::string key = "XDG_DESKTOP_DIR=\"";
    std::string line, found;
    while (std::getline(file, line)) {
        const std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, key.size(), key) != 0) continue;
        std::string value;
        for (std::size_t i = start + key.size(); i < line.size() && line[i] != '"'; ++i) {
            if (line[i] == '\\' && i + 1 < line.size()) ++i;
            value += line[i];
        }
        found = value;  // the last assignment wins, as in the shell
    }
    if (found.rfind("$HOME", 0) == 0) return home + found.substr(5);
    if (!found.empty() && found.front() == '/') return found;
    return {};
}

}  // namespace

unsigned char PathSeparatorCode() { return '/'; }

std::string GetStartFolder() {
    // The program path has no length limit of ours: grow the buffer until readlink fits.
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) return "./";
        if (static_cast<std::size_t>(length) < buffer.size()) {
            std::string path(buffer.data(), static_cast<std::size_t>(length));
            return path.substr(0, path.rfind('/') + 1);
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::string GetSpecialFolder(int id) {
    if (id != DESKTOP_FOLDER) return {};
    const std::string home = HomeFolder();
    std::string desktop = DesktopFromUserDirs(home);
    if (desktop.empty()) desktop = home + "/Desktop";
    return WithoutTrailingSlashes(desktop);
}

int CreateFolder(const std::string& path, Outcome* why) {
    if (mkdir(path.c_str(), 0777) == 0) {
        if (why != nullptr) *why = Outcome();
        return 1;
    }
    if (why != nullptr) *why = Outcome::Failed(std::generic_category().message(errno));
    return 0;
}

Outcome CreateFolderWithParents(const std::string& path) {
    if (FolderExists(path)) return {};
    // Each folder from the top down: its parent exists by the time it is made.
    for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        const std::string folder = path.substr(0, end);
        if (!folder.empty() && folder.back() != '/' && mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST)
            return Outcome::Failed(std::generic_category().message(errno));
        if (end == std::string::npos) break;
    }
    if (FolderExists(path)) return {};
    return Outcome::Failed(std::generic_category().message(EEXIST));
}

bool FolderExists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

namespace {

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The path with every link and "." or ".." resolved; "" when it cannot be resolved.
std::string ResolvedPath(const std::string& path) {
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return {};
    std::string result = resolved;
    std::free(resolved);
    return result;
}

// The path without its last name: "/a/b" gives "/a", "/a" gives "/", "a" gives ".".
std::string ParentOf(const std::string& path) {
    const std::size_t slash = WithoutTrailingSlashes(path).rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

FolderPlace PlaceOf(const std::string& path, const std::string& folder) {
    struct stat folderInfo {};
    if (stat(folder.c_str(), &folderInfo) != 0) return FolderPlace::APART;
    // The path itself, or the nearest parent that exists, resolved; what is missing below that
    // parent would be made in it.
    std::string existing = path;
    bool missing = false;
    std::string resolved = ResolvedPath(existing);
    while (resolved.empty()) {
        const std::string parent = ParentOf(existing);
        if (parent == existing) return FolderPlace::APART;
        existing = parent;
        missing = true;
        resolved = ResolvedPath(existing);
    }
    for (bool first = true;; first = false) {
        struct stat info {};
        if (stat(resolved.c_str(), &info) == 0 && SameFile(info, folderInfo))
            return first && !missing ? FolderPlace::SAME : FolderPlace::INSIDE;
        if (resolved == "/") return FolderPlace::APART;
        resolved = ParentOf(resolved);
    }
}
