#pragma once
// Where things are: the program file's folder, the desktop, and making folders.
#include <string>

#include "services/outcome.h"

inline constexpr int DESKTOP_FOLDER = 0;

// The character code of the separator between the names of a path: 47 ("/") on POSIX, 92 ("\")
// on Windows. The folders below are given with it.
unsigned char PathSeparatorCode();

// The folder of the program file (/proc/self/exe; GetModuleFileNameW on Windows), ending in the
// separator. Any length.
std::string GetStartFolder();

// The path of a shell folder, without a separator at its end; id 0 is the desktop: XDG_DESKTOP_DIR
// from $XDG_CONFIG_HOME/user-dirs.dirs (default ~/.config) with $HOME expanded, else
// $HOME/Desktop; on Windows CSIDL_DESKTOPDIRECTORY. "" for an unknown id.
std::string GetSpecialFolder(int id);

// Makes one folder (mode 0777 less the umask). Nonzero when it made it; 0 when it did not (it
// exists, its parent is missing, ...), and then *why, when given, says so in the system's
// words ("File exists", "No such file or directory").
int CreateFolder(const std::string& path, Outcome* why = nullptr);

// Makes the folder and every missing folder above it, as `mkdir -p` does; done when the folder
// exists afterwards (made now or before), else why not in the system's words ("Permission
// denied", "File exists" for a file in the way).
Outcome CreateFolderWithParents(const std::string& path);

// True when path names an existing folder (links followed).
bool FolderExists(const std::string& path);

// Where a path leads, its links followed, as against a folder.
enum class FolderPlace {
    APART,  // neither the folder nor inside it
    SAME,  // the folder itself
    INSIDE,  // in the folder, or in one of its folders at any depth
};

// Where path leads against folder, both with their links followed, told by device and inode, so
// that no spelling or link hides it. A path that does not exist yet stands where its nearest
// existing parent leads, as a file or folder made there would: inside the folder when that parent
// is the folder or lies inside it. APART when folder does not exist.
FolderPlace PlaceOf(const std::string& path, const std::string& folder);
