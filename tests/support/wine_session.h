#pragma once
// A Wine of a test program's own, for driving Windows programs from the Linux side: a HOME with
// its Desktop and a 32-bit Wine prefix made in a temporary folder, both removed with the object
// after its wineserver has ended. The prefix is made once, in the constructor (5 to 7 s); its
// wineserver is kept running, so that each program started in it shows its window within about
// a tenth of a second.
//
// Wine links the prefix's desktop (C:\users\USER\Desktop) to $HOME/Desktop when it makes the
// prefix, so HOME and its Desktop are made first and stay for the prefix's life. Every Wine
// process is started with the same variables: WINEARCH=win32 (which counts only when the prefix
// is made), WINEDEBUG=-all, no menu builder (it would write menu entries into HOME), no session
// bus (its daemons would outlive the run), no XDG folders of the caller's.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

class WineSession {
public:
    // Throws std::runtime_error when the prefix cannot be made.
    WineSession();
    ~WineSession();
    WineSession(const WineSession&) = delete;
    WineSession& operator=(const WineSession&) = delete;

    // Where the Windows programs' desktop lies, as the Linux side sees it.
    std::filesystem::path Desktop() const { return m_root.Path() / "home" / "Desktop"; }
    // Removes everything on the desktop, so that the next program finds it empty.
    void ClearDesktop() const;

    // Starts a Windows program under Wine in the session, in the folder given, with standard
    // error and output into the files given; the process id of the Windows process (Wine's
    // loader becomes it).
    pid_t Start(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                const std::filesystem::path& folder, const std::filesystem::path& errorFile,
                const std::filesystem::path& outputFile = "/dev/null") const;

    // Runs a Windows console program to its end; what it wrote on standard output, or nothing
    // when it failed.
    std::optional<std::string> Run(const std::filesystem::path& program,
                                   const std::vector<std::string>& arguments = {}) const;

private:
    void SetVariables() const;  // in a child process, before it runs Wine
    int RunTool(const std::vector<std::string>& command) const;

    TempFolder m_root;
};
