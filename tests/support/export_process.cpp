/*
 * Runs the export runner in a forked child and turns its exit status and output files into an
 * ExportRunResult. The constructor picks a file name stem, Start forks with standard output and
 * error redirected to files on that stem, and Wait reaps the child and parses them. Kill may come
 * between the two, since the status it collects stays in m_status for Wait. The remaining
 * functions prepare or probe what such runs need: ownership by nobody, a mountable tmpfs, and a
 * child that drops root.
 */
#include "tests/support/export_process.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "tests/support/temp_folder.h"

#ifndef EXPORT_RUNNER
#error "EXPORT_RUNNER names the export runner"
#endif

namespace fs = std::filesystem;

namespace {

// The file system the run's desktop gets: tmpfs, mounted in a user and mount namespace of the
// run's own, so that neither root nor the machine's mounts are needed or touched. What it holds
// at the end is listed into a file outside it: $1 the size in KiB, $2 the desktop, $3 the list.
const char* const MOUNT_THEN_RUN =
    "mount -t tmpfs -o size=\"$1\"k pictrim-test \"$2\" || exit 126; desktop=$2; list=$3; shift 3; \"$@\"; "
    "status=$?; (cd \"$desktop\" && find . -mindepth 1 \\( -type d -printf '%P/\\n' -o -printf '%P\\n' \\)) "
    ">\"$list\"; "
    "exit $status";

// execvp returns only on failure. _exit then ends the child without running the exit handlers or
// flushing the stdio buffers it copied from the test process; 127 is the shell's status for a
// command not found.
[[noreturn]] void Exec(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

void Redirect(int descriptor, const fs::path& file) {
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) dup2(fd, descriptor);
}

}  // namespace

ExportProcess::ExportProcess(fs::path startFolder, std::string project, fs::path home, ExportRunOptions options)
    : m_startFolder(std::move(startFolder)),
      m_project(std::move(project)),
      m_home(std::move(home)),
      m_options(options) {
    static int serial = 0;
    // The process id keeps test programs running at the same time apart, the serial number the
    // runs within one program.
    m_output = fs::temp_directory_path() /
               ("pictrim-export-run-" + std::to_string(getpid()) + "-" + std::to_string(++serial));
}

ExportProcess::~ExportProcess() {
    // The run has to end before its files are removed, as it may still be writing them.
    if (m_pid > 0) Kill();
    std::error_code ignored;
    fs::remove(m_output.string() + ".out", ignored);
    fs::remove(m_output.string() + ".err", ignored);
    fs::remove(m_output.string() + ".tree", ignored);
}

void ExportProcess::Start() {
    std::vector<std::string> arguments = {EXPORT_RUNNER, m_startFolder.string() + "/", m_project};
    if (m_options.asNobody) arguments.push_back("--as-nobody");
    if (m_options.desktopKiB > 0) {
        const std::vector<std::string> mount = {"unshare",
                                                "-rm",
                                                "sh",
                                                "-c",
                                                MOUNT_THEN_RUN,
                                                "sh",
                                                std::to_string(m_options.desktopKiB),
                                                (m_home / "Desktop").string(),
                                                m_output.string() + ".tree"};
        // The runner's command line becomes the tail of the shell's. The second "sh" is $0, the
        // next three are $1 to $3, and after "shift 3" the script's "$@" is the runner with its
        // own arguments.
        arguments.insert(arguments.begin(), mount.begin(), mount.end());
    }
    m_pid = fork();
    if (m_pid < 0) throw std::runtime_error("fork failed");
    if (m_pid == 0) {
        // Set after the fork, so the test process keeps its own environment. XDG_CONFIG_HOME would
        // otherwise take precedence over the .config folder below the new home.
        setenv("HOME", m_home.c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
        Redirect(STDOUT_FILENO, m_output.string() + ".out");
        Redirect(STDERR_FILENO, m_output.string() + ".err");
        Exec(arguments);
    }
}

void ExportProcess::Kill() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGKILL);
    waitpid(m_pid, &m_status, 0);
    m_pid = -1;
}

ExportRunResult ExportProcess::Wait() {
    if (m_pid > 0) {
        waitpid(m_pid, &m_status, 0);
        m_pid = -1;
    }
    ExportRunResult result;
    // A run ended by SIGKILL (9) gives 137.
    result.exitCode = WIFEXITED(m_status) ? WEXITSTATUS(m_status) : 128 + WTERMSIG(m_status);
    const std::string shown = ReadFile(m_output.string() + ".out");
    // The first line is the caption and the rest the text: "Done\nA\nB" gives "Done" and "A\nB".
    // Without a newline the whole output is the caption.
    const std::size_t newline = shown.find('\n');
    result.caption = shown.substr(0, newline);
    result.text = newline == std::string::npos ? "" : shown.substr(newline + 1);
    result.errorOutput = ReadFile(m_output.string() + ".err");
    const std::string tree = ReadFile(m_output.string() + ".tree");
    for (std::size_t start = 0, end; (end = tree.find('\n', start)) != std::string::npos; start = end + 1)
        result.desktopTree.insert(tree.substr(start, end - start));
    return result;
}

ExportRunResult RunExport(const fs::path& startFolder, const std::string& project, const fs::path& home,
                          ExportRunOptions options) {
    ExportProcess run(startFolder, project, home, options);
    run.Start();
    return run.Wait();
}

void GiveToNobody(const fs::path& root) {
    if (geteuid() != 0) return;
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr) throw std::runtime_error("no user nobody");
    const auto give = [&](const fs::path& path) {
        // lchown changes a symbolic link itself, not the file it points to, which may lie outside
        // root.
        if (lchown(path.c_str(), nobody->pw_uid, nobody->pw_gid) != 0)
            throw std::runtime_error("cannot give " + path.string() + " to nobody");
    };
    // The iterator yields only what is below root, so root is given separately.
    give(root);
    for (const auto& entry : fs::recursive_directory_iterator(root)) give(entry.path());
}

bool CanMountSmallFileSystem() {
    static const bool can = std::system(
                                "unshare -rm sh -c 'mount -t tmpfs -o size=16k pictrim-test /mnt' "
                                ">/dev/null 2>&1") == 0;
    return can;
}

int RunAsNobody(const std::function<int()>& function) {
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        if (geteuid() == 0) {
            const passwd* nobody = getpwnam("nobody");
            // The order matters: once setuid has given up root, the process may no longer change
            // its groups.
            if (nobody == nullptr || setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 ||
                setuid(nobody->pw_uid) != 0)
                _exit(255);
        }
        // An exit status keeps only the low 8 bits, so 256 would arrive as 0.
        _exit(function() & 0xFF);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 255) return -1;
    return WEXITSTATUS(status);
}
