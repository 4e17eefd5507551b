#include "tests/support/wine_session.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

extern char** environ;

namespace fs = std::filesystem;

namespace {

std::vector<char*> ArgumentVector(std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    return argv;
}

int WaitForChild(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {}
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

WineSession::WineSession() {
    MakeFolder(Desktop());
    MakeFolder(m_root.Path() / "prefix");  // which the server is made for; wineboot fills it
    MakeFolder(m_root.Path() / "tmp");
    // A wineserver that stays while the session lives: each program then starts in a fraction of
    // a second, and none of them starts a server of its own that would outlive it.
    if (RunTool({"wineserver", "-p"}) != 0) throw std::runtime_error("the wineserver did not start");
    if (RunTool({"wineboot", "--init"}) != 0) throw std::runtime_error("wineboot could not make the Wine prefix");
    // The face that the program asks for its instruction text, "ARIEL NARROW", is on no system;
    // the prefix maps it to Arial Narrow's metric twin, as scripts/windows does for the tests
    // under Wine, so that the text is laid out as the Linux program lays it out.
    if (RunTool({"wine", "reg", "add", "HKCU\\Software\\Wine\\Fonts\\Replacements", "/v", "ARIEL NARROW", "/d",
                 "Liberation Sans Narrow", "/f"}) != 0)
        throw std::runtime_error("the prefix's font replacement could not be written");
}

WineSession::~WineSession() {
    // The prefix goes only once no Wine process uses it any more.
    RunTool({"wineserver", "-k"});
    RunTool({"wineserver", "-w"});
}

void WineSession::ClearDesktop() const {
    for (const auto& entry : fs::directory_iterator(Desktop())) fs::remove_all(entry.path());
}

void WineSession::SetVariables() const {
    setenv("HOME", (m_root.Path() / "home").c_str(), 1);
    setenv("WINEPREFIX", (m_root.Path() / "prefix").c_str(), 1);
    setenv("WINEARCH", "win32", 1);
    setenv("WINEDEBUG", "-all", 1);
    setenv("WINEDLLOVERRIDES", "winemenubuilder.exe=d", 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    // The wineserver's socket folder lies under TMPDIR: in the session's folder it goes with it.
    setenv("TMPDIR", (m_root.Path() / "tmp").c_str(), 1);
    for (const char* variable :
         {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_DESKTOP_DIR", "XDG_RUNTIME_DIR"})
        unsetenv(variable);
}

int WineSession::RunTool(const std::vector<std::string>& command) const {
    std::vector<std::string> arguments = command;
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        SetVariables();
        const int devNull = open("/dev/null", O_WRONLY);
        if (devNull >= 0) {
            dup2(devNull, STDOUT_FILENO);
            dup2(devNull, STDERR_FILENO);
        }
        execvp(arguments[0].c_str(), ArgumentVector(arguments).data());
        _exit(127);
    }
    return WaitForChild(child);
}

pid_t WineSession::Start(const fs::path& program, const std::vector<std::string>& arguments, const fs::path& folder,
                         const fs::path& errorFile, const fs::path& outputFile) const {
    std::vector<std::string> command = {"wine", program.string()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        SetVariables();
        const int errors = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int output = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int devNull = open("/dev/null", O_RDONLY);
        if (errors < 0 || output < 0 || devNull < 0 || chdir(folder.c_str()) != 0) _exit(126);
        dup2(devNull, STDIN_FILENO);
        dup2(output, STDOUT_FILENO);
        dup2(errors, STDERR_FILENO);
        close_range(STDERR_FILENO + 1, ~0U, 0);
        execvp("wine", ArgumentVector(command).data());
        _exit(127);
    }
    return child;
}

std::optional<std::string> WineSession::Run(const fs::path& program, const std::vector<std::string>& arguments) const {
    // Into a file rather than a pipe: a Wine process that the program's start brings up (the
    // wineserver, the desktop's explorer) would hold a pipe open after the program has ended.
    const fs::path output = m_root.Path() / "output";
    const pid_t child = Start(program, arguments, m_root.Path(), m_root.Path() / "errors", output);
    if (WaitForChild(child) != 0) return std::nullopt;
    return ReadFile(output);
}
