// The real program, started as a user starts it and driven by real input, against projects and
// desktops that a hostile or unlucky setup gives it: links that lead the export into the project,
// pipes, sockets, devices and terminals under the names of pages and bitmaps, a first subfolder
// that is a broken link, and limits on processes, descriptors, file sizes and memory. In each
// case the program ends within seconds with its box, says on standard error what the box says,
// leaves the project byte for byte as it was and writes nothing outside the export folder.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <cctype>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/bitmap_files.h"
#include "tests/support/program_process.h"
#include "tests/support/program_texts.h"
#include "tests/support/temp_folder.h"
#include "tests/support/x_input.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Offsets in pixels from the window's top left corner; the test adds 40 and 8 more, so its double
// click lands 288 right of and 26 below that corner.
constexpr int LIST_X = 248, LIST_Y = 18;
// The folder's name both below the projects folder and on the desktop, so the project and its
// export differ in their parent folder alone.
const std::string PROJECT = "Shop";
// 25 bytes with the line feed; the file-size case repeats it to build a long page.
const std::string PAGE = "<img src=\"images/a.bmp\">\n";

// Where a case works.
struct Places {
    ProgramProcess& program;
    // The export folder is the desktop folder plus the project's name, so the cases reach the
    // desktop itself through exportFolder.parent_path(). Neither path need be a real folder: some
    // cases put links there.
    fs::path project, exportFolder;
};

// Every entry below root with what it holds: a file's bytes (by hash), a link's target, a
// folder, or the kind of anything else; nothing that is no regular file is opened.
std::map<std::string, std::string> TreeOf(const fs::path& root, const fs::path& leaveOut = {}) {
    std::map<std::string, std::string> tree;
    // The iterator does not follow links to folders by default, so a link into the project is
    // recorded once and not walked through.
    for (auto entry = fs::recursive_directory_iterator(root); entry != fs::recursive_directory_iterator(); ++entry) {
        const fs::path path = entry->path();
        // The slash is added before the prefix test so that a neighbour whose name merely begins
        // like the left out folder, such as Shop2 beside Shop, is still recorded.
        if (!leaveOut.empty() && (path == leaveOut || path.string().starts_with(leaveOut.string() + "/"))) {
            // Skipping the entry alone would not be enough: the iterator would still descend into
            // the folder on its next step.
            entry.disable_recursion_pending();
            continue;
        }
        const std::string name = fs::relative(path, root).string();
        // Names are relative to the root, so this leaves out the two entries directly below it;
        // one of the same name in a subfolder has that folder in front and is kept.
        if (name == "stderr" || name == "xauthority") continue;
        // The status of the entry itself, not of what a link leads to: a link to /dev/zero is
        // recorded as a link instead of being taken for a device.
        const fs::file_status status = entry->symlink_status();
        if (fs::is_symlink(status))
            tree[name] = "link to " + fs::read_symlink(path).string();
        else if (fs::is_directory(status))
            tree[name] = "folder";
        else if (fs::is_regular_file(status))
            tree[name] = std::to_string(std::hash<std::string>{}(ReadFile(path)));
        else
            tree[name] = "special " + std::to_string(static_cast<int>(status.type()));
    }
    return tree;
}

// A memory cgroup below the test's own, removed again at the end; unusable where none can be made.
class MemoryCgroup {
public:
    // Tries the cgroups that the process belongs to, in the order the kernel lists them, and keeps
    // the first below which a limited one can be made. If none works, Folder() stays empty and the
    // caller has to check that.
    explicit MemoryCgroup(std::uint64_t limitBytes) {
        std::ifstream list("/proc/self/cgroup");
        for (std::string line; std::getline(list, line);) {
            // A line reads number:controllers:path. For "5:memory:/a" the colons are at 1 and 8,
            // which gives the controllers "memory" and the path "/a"; for "0::/a" the controllers
            // are empty.
            const std::size_t first = line.find(':'), second = line.find(':', first + 1);
            const std::string controllers = line.substr(first + 1, second - first - 1);
            const std::string path = line.substr(second + 1);
            // Version 1 of cgroups: the memory controller has a hierarchy and a limit file of its
            // own.
            if (controllers == "memory" && TryMake("/sys/fs/cgroup/memory" + path, "memory.limit_in_bytes", limitBytes))
                return;
            // Version 2 has a single hierarchy, listed with the number 0 and no controllers.
            if (line.starts_with("0::") && TryMake("/sys/fs/cgroup" + path, "memory.max", limitBytes)) return;
        }
    }
    // A worker of a program that was killed may take a moment to leave the cgroup after it.
    ~MemoryCgroup() {
        // Removal is tried again only while the cgroup is busy, up to 200 times 10 ms apart, so
        // about 2 seconds at most; another error ends the loop at once. With an empty folder name
        // there is nothing to remove.
        for (int tries = 0; !m_folder.empty() && rmdir(m_folder.c_str()) != 0 && errno == EBUSY && tries < 200; ++tries)
            std::this_thread::sleep_for(10ms);
    }
    const std::string& Folder() const { return m_folder; }

private:
    bool TryMake(const std::string& parent, const char* limitFile, std::uint64_t limitBytes) {
        // The process number keeps test processes that run at the same time out of each other's
        // cgroups.
        const std::string folder = parent + "/pictrim-test-" + std::to_string(getpid());
        // A folder that already exists under this name is used again, and its limit is written
        // anew.
        if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return false;
        std::ofstream limit(folder + "/" + limitFile);
        limit << limitBytes;
        // Closed before the check, because a buffered write may reach the kernel, and be refused
        // by it, only here.
        limit.close();
        // The stream tells whether the limit was accepted; cgroup.procs tells whether the folder
        // is a cgroup that processes can be moved into. When either fails, the folder is removed,
        // so that the constructor can go on to the next line with nothing left behind.
        if (!limit || !fs::exists(folder + "/cgroup.procs")) {
            rmdir(folder.c_str());
            return false;
        }
        // Set only once the cgroup is ready, so a name that is not empty means a usable cgroup
        // that the destructor has to remove.
        m_folder = folder;
        return true;
    }
    std::string m_folder;
};

// A bitmap of side x side pixels in RLE8, of a megabyte or less: its picture needs 3 bytes a
// pixel and 8 MB, 422 MB at 12000 pixels a side, 192 MB at 8000.
std::string LargeRleBitmap(int side) {
    std::string row;
    // Each pair is a run length and the palette index 1. A run length is one byte, so a row is
    // split into runs of at most 250: 8000 pixels take 32 runs, or 64 bytes.
    for (int left = side; left > 0; left -= 250) row += {static_cast<char>(std::min(left, 250)), '\1'};
    // The RLE8 code for the end of a line. With it a row of 8000 pixels is 66 bytes, and 8000 rows
    // are 528,000 bytes for a picture of 64 million pixels.
    row += {'\0', '\0'};
    BitmapFields fields;
    fields.width = fields.height = side;
    fields.bitCount = 8;
    // 1 is RLE8 in the bitmap header, and it goes with 8 bits a pixel.
    fields.compression = 1;
    fields.palette = MakePalette(256);
    for (int y = 0; y < side; ++y) fields.pixelData += row;
    // The RLE8 code for the end of the bitmap, after the last line's own end.
    fields.pixelData += {'\0', '\1'};
    return AssembleBitmap(fields);
}

// The cases fill these fields by position, so a new field belongs at the end, with a default,
// unless all the cases are changed with it.
struct BoundaryCase {
    const char* name;
    // Makes the project (the usual one is made before) and whatever stands in the way.
    std::function<void(const Places&)> arrange;
    // The title of the closing box. The test waits for a window of this title and then confirms
    // it, so a run that ends with the other box fails.
    std::string caption;
    // The lines on standard error, after "pictrim: "; {project} and {export} stand for the paths.
    std::vector<std::string> errorLines;
    // Files that the export folder must hold afterwards.
    std::vector<std::string> exported;
    // The default for cases that stop before this field; a case that sets a later one has to give
    // the start as well.
    ProgramStart start{.asNobody = true};
    // When nothing at all may be written (the export would have gone into the project).
    bool nothingWritten = false;
    // Where no such cgroup can be made, the case is skipped, not failed.
    std::uint64_t cgroupBytes = 0;  // run in a memory cgroup of this size; 0 for none
    // The desktop that ~/.config/user-dirs.dirs names below the home ("Schreibtisch"); "" for
    // none, and then the desktop is ~/Desktop.
    std::string userDirsDesktop;
    // Folders outside the export folder that the run makes (relative to the program's root).
    std::vector<std::string> foldersMade;
};

// GoogleTest finds this function by its name and argument types and prints a case by its name,
// instead of as raw bytes.
void PrintTo(const BoundaryCase& c, std::ostream* out) { *out << c.name; }

// The usual project: a page, the bitmap it shows, and a second subfolder with a bitmap that the
// page does not mention. The cases add to it, move it or replace parts of it.
void MakeProject(const fs::path& project) {
    WriteFile(project / "index.html", PAGE);
    WriteFile(project / "images/a.bmp", WriteBitmap(MakeTestPicture(8, 8, 1), BitmapKind::Rgb24));
    WriteFile(project / "scripts/menu.bmp", WriteBitmap(MakeTestPicture(8, 8, 2), BitmapKind::Rgb24));
}

// Bitmaps enough for worker processes: three of 2048 x 2048, 12 M pixels in all.
void AddLargeBitmaps(const fs::path& project) {
    for (int i = 1; i <= 3; ++i)
        WriteFile(project / ("images/large" + std::to_string(i) + ".bmp"),
                  WriteBitmap(MakeTestPicture(2048, 2048, static_cast<unsigned>(i)), BitmapKind::Rgb24));
}

// Opening a pipe that has no writer normally blocks the reader, so a program that simply opened it
// would hang until the test's time ran out. The assertion leaves this helper alone; the calling
// case goes on.
void MakeFifo(const fs::path& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0) << path; }

void MakeSocket(const fs::path& path) {
    const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path has to be shorter than the address field, so that it fits with its terminating zero
    // and snprintf cuts nothing off.
    ASSERT_LT(path.string().size(), sizeof address.sun_path);
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    // It is bind that makes the socket file in the folder; nobody listens on it.
    ASSERT_EQ(bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << path;
    close(socket);  // the socket file stays
}

// A terminal of the test's own: the pseudo-terminal's device, kept open while the program runs.
int g_terminal = -1;
std::string TerminalDevice() {
    // Opened on the first call and kept, so later calls name the same device.
    if (g_terminal < 0) {
        g_terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);  // the program is to get no descriptor of it
        // The device can be opened by its name only after it has been granted and unlocked.
        grantpt(g_terminal);
        unlockpt(g_terminal);
    }
    // ptsname returns a buffer that its next call may overwrite; returning a std::string copies it
    // in time.
    return ptsname(g_terminal);
}

const std::string NOT_REGULAR = "not a regular file";

std::vector<BoundaryCase> Cases() {
    // Shared by the cases that set fields after the start and so have to write it out.
    const ProgramStart asNobody{.asNobody = true};
    return {
        {"no desktop folder yet",
         [](const Places& at) { fs::remove(at.exportFolder.parent_path()); },
         FINISHED_CAPTION,
         {},
         {"index.html", "images/a.jpeg", "scripts/"},
         asNobody,
         false,
         0,
         "",
         {"home/Desktop"}},
        {"user-dirs names a desktop that is not made yet",
         [](const Places&) {},
         FINISHED_CAPTION,
         {},
         {"index.html", "images/a.jpeg", "scripts/"},
         asNobody,
         false,
         0,
         "Schreibtisch/Arbeit",
         {"home/Schreibtisch", "home/Schreibtisch/Arbeit"}},
        {"a desktop that cannot be made is one line",
         [](const Places& at) {
             // The desktop is home/locked/Desktop here, so this makes "locked" and takes away its
             // write permission. The program must not run as root for this, as root may write
             // regardless of the mode.
             MakeFolder(at.exportFolder.parent_path().parent_path());
             fs::permissions(at.exportFolder.parent_path().parent_path(), static_cast<fs::perms>(0555));
         },
         INCOMPLETE_CAPTION,
         {"cannot create the desktop folder {desktop}: Permission denied"},
         {},
         asNobody,
         true,
         0,
         "locked/Desktop"},
        {"a file where the desktop would be made",
         [](const Places& at) {
             // This removes an empty folder only, so the desktop must hold nothing yet; the file
             // then takes its name.
             fs::remove(at.exportFolder.parent_path());
             WriteFile(at.exportFolder.parent_path(), "not a folder");
         },
         INCOMPLETE_CAPTION,
         {"cannot create the desktop folder {desktop}: File exists"},
         {},
         asNobody,
         true},
        {"a desktop to be made inside the project is not made",
         [](const Places& at) {
             // home/inside becomes a link to the project's images, so making inside/Desktop would
             // put a folder into the project.
             fs::create_directory_symlink(at.project / "images", at.exportFolder.parent_path().parent_path());
         },
         INCOMPLETE_CAPTION,
         {"cannot export: the export folder {export} lies inside the project folder {project}"},
         {},
         asNobody,
         true,
         0,
         "inside/Desktop"},
        {"names that would break their line are written out",
         [](const Places& at) {
             // A real line break here, and a backslash followed by an n in the next name. Written
             // out, the first becomes \n and the second has its backslash doubled, so the two
             // messages stay apart.
             MakeFifo(at.project / "two\nlines.html");
             MakeFifo(at.project / "two\\nlines.html");
             // The byte 0xff never occurs in UTF-8, so the message has to show it as \xff.
             MakeFifo(at.project / "images/bad\xffname.bmp");
         },
         INCOMPLETE_CAPTION,
         {"two\\nlines.html: cannot read: " + NOT_REGULAR, "two\\\\nlines.html: cannot read: " + NOT_REGULAR,
          "images/bad\\xffname.bmp: cannot convert it: " + NOT_REGULAR},
         {"index.html", "images/a.jpeg"}},
        {"export folder is a link to the project",
         [](const Places& at) { fs::create_directory_symlink(at.project, at.exportFolder); },
         INCOMPLETE_CAPTION,
         {"cannot export: the export folder {export} is the project folder {project} itself"},
         {},
         {.asNobody = true},
         true},
        {"project folder is a link to the desktop's copy",
         [](const Places& at) {
             // The real folder moves to the desktop and the project's old path becomes a link to
             // it: the reverse of the case before, with the same message expected.
             fs::rename(at.project, at.exportFolder);
             fs::create_directory_symlink(at.exportFolder, at.project);
         },
         INCOMPLETE_CAPTION,
         {"cannot export: the export folder {export} is the project folder {project} itself"},
         {},
         {.asNobody = true},
         true},
        {"a subfolder copy is a link into the project",
         [](const Places& at) {
             // The export folder is a real one this time and just its subfolder leads back, so the
             // check has to be made for each subfolder's copy and not for the top folder alone.
             MakeFolder(at.exportFolder);
             fs::create_directory_symlink(at.project / "images", at.exportFolder / "images");
         },
         INCOMPLETE_CAPTION,
         {"images/: cannot export: its copy {export}/images lies inside the project folder {project}"},
         {},
         {.asNobody = true},
         true},
        {"the desktop lies inside the project",
         [](const Places& at) {
             // The desktop becomes a link to the project's images, so the export folder would be
             // images/Shop inside the project.
             fs::remove(at.exportFolder.parent_path());
             fs::create_directory_symlink(at.project / "images", at.exportFolder.parent_path());
         },
         INCOMPLETE_CAPTION,
         {"cannot export: the export folder {export} lies inside the project folder {project}"},
         {},
         {.asNobody = true},
         true},
        {"named pipes as a page and as a bitmap",
         [](const Places& at) {
             MakeFifo(at.project / "pipe.html");
             MakeFifo(at.project / "images/pipe.bmp");
         },
         INCOMPLETE_CAPTION,
         {"pipe.html: cannot read: " + NOT_REGULAR, "images/pipe.bmp: cannot convert it: " + NOT_REGULAR},
         {"index.html", "images/a.jpeg"}},
        {"sockets as a page and as a bitmap",
         [](const Places& at) {
             MakeSocket(at.project / "socket.html");
             MakeSocket(at.project / "images/socket.bmp");
         },
         INCOMPLETE_CAPTION,
         {"socket.html: cannot read: " + NOT_REGULAR, "images/socket.bmp: cannot read: " + NOT_REGULAR},
         {"index.html", "images/a.jpeg"}},
        {"devices as pages and as a bitmap, through links",
         [](const Places& at) {
             // The links lead to character devices: /dev/null would read as an empty page, while
             // /dev/zero and /dev/urandom never come to an end.
             fs::create_symlink("/dev/null", at.project / "null.html");
             fs::create_symlink("/dev/zero", at.project / "zero.txt");
             fs::create_symlink("/dev/urandom", at.project / "urandom.html");
             fs::create_symlink("/dev/zero", at.project / "images/zero.bmp");
         },
         INCOMPLETE_CAPTION,
         {"null.html: cannot read: " + NOT_REGULAR, "urandom.html: cannot read: " + NOT_REGULAR,
          "zero.txt: cannot read: " + NOT_REGULAR, "images/zero.bmp: cannot convert it: " + NOT_REGULAR},
         {"index.html", "images/a.jpeg"}},
        {"a terminal as a page and as a bitmap",
         [](const Places& at) {
             // Both links lead to one terminal, as TerminalDevice() opens it once. Nothing is
             // typed there, so a program that read from it would wait.
             fs::create_symlink(TerminalDevice(), at.project / "tty.html");
             fs::create_symlink(TerminalDevice(), at.project / "images/tty.bmp");
         },
         INCOMPLETE_CAPTION,
         {"tty.html: cannot read: " + NOT_REGULAR, "images/tty.bmp: cannot convert it: " + NOT_REGULAR},
         {"index.html", "images/a.jpeg"},
         {.asNobody = false}},
        {"no process for a worker (ulimit -u 1)",
         [](const Places& at) { AddLargeBitmaps(at.project); },
         FINISHED_CAPTION,
         {},
         {"index.html", "images/a.jpeg", "images/large1.jpeg", "images/large2.jpeg", "images/large3.jpeg"},
         {.asNobody = true, .limits = {{RLIMIT_NPROC, 1}}}},
        // Standard input, output and error and the window's connection leave one descriptor:
        // no socket pair for a worker.
        {"no descriptor for a worker's socket (ulimit -n 5)",
         [](const Places& at) { AddLargeBitmaps(at.project); },
         FINISHED_CAPTION,
         {},
         {"index.html", "images/a.jpeg", "images/large1.jpeg", "images/large2.jpeg", "images/large3.jpeg"},
         {.asNobody = true, .limits = {{RLIMIT_NOFILE, 5}}}},
        {"a file-size limit (ulimit -f)",
         [](const Places& at) {
             AddLargeBitmaps(at.project);
             std::string page;
             while (page.size() < 64 * 1024) page += PAGE;
             // The loop stops at 2622 lines of 25 bytes, 65,550 bytes, which is about twice the
             // limit of 32 KiB; the usual page and its small picture stay below it.
             WriteFile(at.project / "long.html", page);
         },
         INCOMPLETE_CAPTION,
         {"long.html: cannot write: File too large", "images/large1.bmp: cannot save: File too large",
          "images/large2.bmp: cannot save: File too large", "images/large3.bmp: cannot save: File too large"},
         {"index.html", "images/a.jpeg"},
         {.asNobody = true, .limits = {{RLIMIT_FSIZE, 32 * 1024}}}},
        {"a first subfolder that is a broken link",
         [](const Places& at) {
             // The link's target need not exist for the link to be made. The page and the scripts
             // folder are still expected in the export, so the failure of the first subfolder must
             // not end the run.
             fs::remove_all(at.project / "images");
             fs::create_directory_symlink("/media/a-drive-that-is-not-mounted/images", at.project / "images");
         },
         INCOMPLETE_CAPTION,
         {"images: cannot tell whether it is a file or a folder: No such file or directory"},
         {"index.html", "scripts/"}},
        {"a picture larger than the memory cgroup, beside one that fits",
         [](const Places& at) {
             // The cgroup allows 384 MB: the first picture needs more than that and is refused,
             // the second needs about half and must still be converted.
             WriteFile(at.project / "images/big.bmp", LargeRleBitmap(12000));
             WriteFile(at.project / "images/fits.bmp", LargeRleBitmap(8000));
         },
         INCOMPLETE_CAPTION,
         {"images/big.bmp: cannot load it: needs 422 MB, more than is available"},
         {"index.html", "images/a.jpeg", "images/fits.jpeg"},
         {.asNobody = true},
         false,
         std::uint64_t{384} << 20},
        {"a page larger than the memory cgroup",
         [](const Places& at) {
             WriteFile(at.project / "huge.html", "");
             // Growing an empty file leaves a hole that reads as zeros, so the page is 256 MB long
             // but takes next to no room on the disk. That is more than the 160 MB of the cgroup,
             // so it cannot be held there whole.
             fs::resize_file(at.project / "huge.html", std::uintmax_t{256} << 20);
         },
         FINISHED_CAPTION,
         {},
         {"index.html", "huge.html", "images/a.jpeg"},
         {.asNobody = true},
         false,
         std::uint64_t{160} << 20},
    };
}

// Turns an expected line into the one for this run's folders. Each search starts again from the
// beginning, so a path that held its own placeholder would keep the loop from ending.
std::string Substituted(std::string line, const Places& at) {
    for (const auto& [key, value] : {std::pair{"{project}", at.project.string()},
                                     {"{export}", at.exportFolder.string()},
                                     {"{desktop}", at.exportFolder.parent_path().string()}})
        for (std::size_t found; (found = line.find(key)) != std::string::npos;)
            line.replace(found, std::string(key).size(), value);
    return line;
}

class ExportBoundaries : public ::testing::TestWithParam<BoundaryCase> {};

TEST_P(ExportBoundaries, EndsWithItsBoxAndWritesNothingButTheExport) {
    const BoundaryCase& c = GetParam();
    // Declared before the program, so it is destroyed after it: the cgroup can be removed only
    // when no process is left in it.
    std::optional<MemoryCgroup> cgroup;
    // A copy, because the case is constant and the cgroup's path is known only now.
    ProgramStart start = c.start;
    if (c.cgroupBytes > 0) {
        cgroup.emplace(c.cgroupBytes);
        if (cgroup->Folder().empty())
            GTEST_SKIP() << "no memory cgroup can be made here (as root, below the test's own)";
        start.cgroup = cgroup->Folder();
    }
    ProgramProcess program;
    fs::path desktop = program.Desktop();
    if (!c.userDirsDesktop.empty()) {
        WriteFile(program.Root() / "home/.config/user-dirs.dirs",
                  "XDG_DESKTOP_DIR=\"$HOME/" + c.userDirsDesktop + "\"\n");
        // The test's own idea of the desktop has to follow the file just written, or it would look
        // for the export in the wrong folder.
        desktop = program.Root() / "home" / c.userDirsDesktop;
    }
    const Places at{program, program.ProjectsFolder() / PROJECT, desktop / PROJECT};
    MakeProject(at.project);
    // After MakeProject, because some cases move the project or replace parts of it.
    c.arrange(at);
    // Taken after the arrangement, so that its links and pipes count as the state to be kept.
    const auto before = TreeOf(program.Root());
    auto beforeOutside = TreeOf(program.Root(), at.exportFolder);
    // Folders that the run is expected to make are entered beforehand, such as home/Desktop where
    // a case has removed it; the comparison then fails if they are not made, too.
    for (const std::string& folder : c.foldersMade) beforeOutside[folder] = "folder";

    program.Start({}, start);
    const XWindowId window = WaitForWindow(CAPTION, 20s);
    // The message gives -1 as the exit code when the wait yields none.
    ASSERT_NE(window, 0u) << "exit " << program.WaitForExit(1s).value_or(-1) << ": " << program.ErrorOutput();
    const WindowBox box = WindowGeometry(window);
    DoubleClickAt(box.x + LIST_X + 40, box.y + LIST_Y + 8);
    const XWindowId closing = WaitForWindow(c.caption, 30s);
    ASSERT_NE(closing, 0u) << "no box captioned " << c.caption << "; stderr: " << program.ErrorOutput();
    EXPECT_TRUE(ConfirmBox(c.caption));
    // The exit code is 0 even after an incomplete export; the box and standard error report the
    // failures.
    EXPECT_EQ(program.WaitForExit(10s), 0);

    std::string expectedErrors;
    for (const std::string& line : c.errorLines) expectedErrors += "pictrim: " + Substituted(line, at) + "\n";
    // The heading goes in front of the lines collected above. Its empty second line carries the
    // prefix too, so one failure gives three lines: the count with "1 item", "pictrim: " alone,
    // and the failure. Without failures standard error must be empty.
    if (!c.errorLines.empty()) {
        const std::string count = std::to_string(c.errorLines.size());
        expectedErrors = "pictrim: The export is incomplete: " + count +
                         (c.errorLines.size() == 1 ? " item" : " items") + " could not be exported.\npictrim: \n" +
                         expectedErrors;
    }
    EXPECT_EQ(program.ErrorOutput(), expectedErrors);
    if (c.nothingWritten) {
        // The whole tree is compared here, export folder included, while the other branch leaves
        // that folder out.
        EXPECT_EQ(TreeOf(program.Root()), before) << "something was written";
    } else {
        EXPECT_EQ(TreeOf(program.Root(), at.exportFolder), beforeOutside) << "written outside the export folder";
    }
    // A name with a slash at its end, such as scripts/, exists only if it is a folder.
    for (const std::string& file : c.exported) EXPECT_TRUE(fs::exists(at.exportFolder / file)) << file;
    // Names beginning with .pictrim- must not stay behind in a finished export. The folder is
    // walked only when writing was expected, as the iterator throws where there is no folder.
    if (!c.nothingWritten) {
        for (const auto& entry : fs::recursive_directory_iterator(at.exportFolder))
            EXPECT_FALSE(entry.path().filename().string().starts_with(".pictrim-")) << entry.path();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ExportBoundaries, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<BoundaryCase>& tested) {
                             std::string name;
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so "(ulimit -u 1)" becomes "_ulimit__u_1_". Two cases must
                             // still differ after this, as the names have to be unique.
                             for (const char ch : std::string(tested.param.name))
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

}  // namespace
