#pragma once
// Where things are: the program file's folder, the desktop, and making folders.
#include <string>

#include "services/outcome.h"

inline constexpr int DESKTOP_FOLDER = 0;

// The folder of the program file (/proc/self/exe), ending in "/". Any length.
std::string GetStartFolder();

// The path of a shell folder, without "/" at its end; id 0 is the desktop: XDG_DESKTOP_DIR
// from $XDG_CONFIG_HOME/user-dirs.dirs (default ~/.config) with $HOME expanded, else
// $HOME/Desktop. "" for an unknown id.
std::string GetSpecialFolder(int id);

// Makes one folder (mode 0777 less the umask). Nonzero when it made it; 0 when it did not (it
// exists, its parent is missing, ...), and then *why, when given, says so in the system's
// words ("File exists", "No such file or directory").
int CreateFolder(const std::string& path, Outcome* why = nullptr);

// True when path names an existing folder (links followed).
bool FolderExists(const std::string& path);
