// The text file service on real files: what opens and what is refused, and bytes written into
// a copy that takes the target's place only when it is closed. How the reading splits lines is
// tried through the text copy, which reads every page (tests/text_copy_test.cpp).
#include "services/files/text_file.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/folder_tree.h"
#include "tests/support/temp_folder.h"

using namespace std::string_literals;

// The rows share one folder and run in order, each with its own TextFile. A row passes only when
// the result, the error code and the handle agree, so a failed open that kept a handle would show.
TEST(TextFileOpening, GivesZeroOnSuccessAndOneWithTheReasonOnFailure) {
    TempFolder folder;
    WriteFile(folder / "present.txt", "text\n");
    MakeFolder(folder / "folder");
#ifndef _WIN32
    // Nothing has this pipe open for writing, so a plain blocking open for reading would wait here
    // without end instead of failing the row.
    ASSERT_EQ(mkfifo((folder / "pipe.txt").c_str(), 0644), 0);
    const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path is a small fixed array, so the copy is bounded and ends with a NUL; the folder's
    // path must be short enough to fit.
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", (folder / "socket.txt").c_str());
    ASSERT_EQ(bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // Closing the descriptor does not remove the name that bind made, so socket.txt stays in the
    // folder for its row.
    close(socket);
    std::filesystem::create_symlink("/dev/null", folder / "null.txt");
#endif
    // Taken after the fixtures are made, so that only what the opens themselves add or remove can
    // differ.
    const std::set<std::string> before = TreeOf(folder.Path());
    struct Case {
        const char* description;
        std::string path;
        const char* mode;
        int result;
        // The expected file.error: 0 after success, else an errno value or NOT_A_REGULAR_FILE.
        int error;
    } cases[] = {
        {"existing file for reading", folder / "present.txt", "R", 0, 0},
        {"missing file for reading", folder / "absent.txt", "R", 1, ENOENT},
        {"folder for reading", folder / "folder", "R", 1, EISDIR},
        {"new file for writing", folder / "new.txt", "W", 0, 0},
        {"file in a missing folder", folder / "absent/new.txt", "W", 1, ENOENT},
        {"folder for writing", folder / "folder", "W", 1, EISDIR},
        {"unknown mode", folder / "present.txt", "A", 1, EINVAL},
        {"path with a NUL names no file", folder / "present.txt" + "\0.bak"s, "R", 1, EINVAL},
        {"empty path for writing", "", "W", 1, ENOENT},
#ifdef _WIN32
        {"the NUL device for reading", "NUL", "R", 1, NOT_A_REGULAR_FILE},
#else
        {"named pipe for reading: refused without waiting", folder / "pipe.txt", "R", 1, NOT_A_REGULAR_FILE},
        {"socket for reading", folder / "socket.txt", "R", 1, NOT_A_REGULAR_FILE},
        {"device for reading, through a link", folder / "null.txt", "R", 1, NOT_A_REGULAR_FILE},
        {"endless device for reading", "/dev/zero", "R", 1, NOT_A_REGULAR_FILE},
#endif
    };
    for (const Case& c : cases) {
        TextFile file;
        file.error = -1;  // an earlier failure, forgotten by the open
        EXPECT_EQ(OpenTextFile(file, c.path, c.mode), c.result) << c.description;
        EXPECT_EQ(file.error, c.error) << c.description << ": " << DescribeFileError(file.error);
        EXPECT_EQ(file.handle != nullptr, c.result == 0) << c.description;
        // Called after failed opens too, so it must accept a variable without a file. For new.txt
        // it ends the write without giving the file its name, which the tree check below relies
        // on.
        DiscardTextFile(file);
    }
    EXPECT_EQ(TreeOf(folder.Path()), before) << "failed and discarded opens leave nothing";
}

TEST(TextFileWriting, ReplacesTheTargetOnlyOnClose) {
    TempFolder folder;
    const std::string target = folder / "copy.html";
    WriteFile(target, "earlier copy");
    // Longer than three buffers, so the check before the close does not merely find bytes still
    // waiting in memory.
    const std::string longLine(3 * TEXT_FILE_BUFFER_SIZE + 7, 'w');
    // The s suffix keeps all five bytes of the third piece; as a plain literal it would end at its
    // NUL and become "a".
    const std::vector<std::string> pieces = {"first\r\n", "\r\n", "a\0b\r\n"s, longLine, "\r\nlast\r\n"};

    TextFile file;
    ASSERT_EQ(OpenTextFile(file, target, "W"), 0);
    for (const std::string& piece : pieces) EXPECT_EQ(WriteTextBytes(file, piece), 0);
    EXPECT_EQ(ReadFile(target), "earlier copy") << "the target changes only when the copy is closed";
    std::string_view piece;
    bool lineEnded = false;
    EXPECT_EQ(ReadTextPiece(file, piece, lineEnded), -1) << "a file being written has nothing to read";
    // The refused read just above must not spoil the copy: the close still succeeds and every
    // piece is in the target.
    EXPECT_EQ(CloseTextFile(file), 0);

    EXPECT_EQ(file.handle, nullptr);
    EXPECT_EQ(ReadFile(target), "first\r\n\r\na\0b\r\n"s + longLine + "\r\nlast\r\n");
    EXPECT_EQ(TreeOf(folder.Path()), std::set<std::string>{"copy.html"});
#ifndef _WIN32
    // A file made by the service has the rights that creating it in place would give.
    mode_t mask = umask(0);
    // umask tells the old mask only by setting a new one, so the old one is put back at once,
    // before anything else creates a file.
    umask(mask);
    struct stat status {};
    ASSERT_EQ(stat(target.c_str(), &status), 0);
    // With a mask of 022, for example, 0666 & ~022 gives 0644.
    EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask);
#endif
}

// Bytes written keep their place among those written before and after them, whether they go
// through the buffer or, being larger than it, straight to the file.
TEST(TextFileWriting, WritesBytesAsTheyAreInOrder) {
    TempFolder folder;
    const std::string target = folder / "copy.txt";
    const std::string large(3 * TEXT_FILE_BUFFER_SIZE + 5, 'b');
    std::string mixed;  // bytes of every value, and line ends that stay as they are
    for (int i = 0; i < 256; ++i) mixed += static_cast<char>(i);
    // With these four the string has 260 bytes. Any translation of line ends, or a stop at the
    // NUL, would change the size or the bytes.
    mixed += "\n\r\r\n";

    TextFile file;
    ASSERT_EQ(OpenTextFile(file, target, "W"), 0);
    EXPECT_EQ(WriteTextBytes(file, "line before\r\n"), 0);
    EXPECT_EQ(WriteTextBytes(file, mixed), 0);
    EXPECT_EQ(WriteTextBytes(file, ""), 0);
    // The short pieces before this one may still be in the buffer. They have to reach the file
    // first, or the large piece would land ahead of them.
    EXPECT_EQ(WriteTextBytes(file, large), 0);
    EXPECT_EQ(WriteTextBytes(file, "line after\r\n"), 0);
    EXPECT_EQ(WriteTextBytes(file, large), 0);
    EXPECT_EQ(CloseTextFile(file), 0);
    const std::string expected = "line before\r\n" + mixed + large + "line after\r\n" + large;
    const std::string written = ReadFile(target);
    EXPECT_EQ(written.size(), expected.size());
    // Compared inside EXPECT_TRUE so that a failure does not print both long strings.
    EXPECT_TRUE(written == expected) << "the bytes differ";

    // The close above left the variable without a file, so the write is refused with EBADF, just
    // as it is below for a file opened for reading.
    EXPECT_EQ(WriteTextBytes(file, "no file"), -1);
    EXPECT_EQ(file.error, EBADF);
    ASSERT_EQ(OpenTextFile(file, target, "R"), 0);
    EXPECT_EQ(WriteTextBytes(file, "a file for reading"), -1);
    EXPECT_EQ(file.error, EBADF);
    EXPECT_EQ(CloseTextFile(file), 0);
    EXPECT_EQ(ReadFile(target), expected);
}

TEST(TextFileWriting, DiscardLeavesTheEarlierFileAndNoTemporaryFile) {
    TempFolder folder;
    const std::string target = folder / "copy.txt";
    WriteFile(target, "earlier copy");
    TextFile file;
    ASSERT_EQ(OpenTextFile(file, target, "W"), 0);
    // 100000 lines of 24 bytes make 2,400,000 bytes. ASSERT ends the test at the first failed
    // write instead of reporting each one.
    for (int i = 0; i < 100000; ++i) ASSERT_EQ(WriteTextBytes(file, "a line of the new copy\r\n"), 0);
    DiscardTextFile(file);
    EXPECT_EQ(file.handle, nullptr);
    EXPECT_EQ(ReadFile(target), "earlier copy");
    EXPECT_EQ(TreeOf(folder.Path()), std::set<std::string>{"copy.txt"});
}

#ifndef _WIN32
// A writer killed while its copy is half written: the copy's bytes are on their way to the
// disk, and the target still holds the earlier file, before and after the kill.
TEST(TextFileWriting, KilledWriterLeavesTheEarlierFileIntact) {
    TempFolder folder;
    const std::string target = folder / "copy.txt";
    WriteFile(target, "earlier copy");
    // The child sends one byte through this pipe when its writes are done, so the parent looks at
    // the folder at a known moment without sleeping.
    int written[2];
    ASSERT_EQ(pipe(written), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TextFile file;
        // _exit leaves without running the destructors of the test objects that the child got from
        // the fork, such as the folder's.
        if (OpenTextFile(file, target, "W") != 0) _exit(1);
        for (int i = 0; i < 200000; ++i) WriteTextBytes(file, "a line of the new copy\r\n");
        if (write(written[1], "w", 1) != 1) _exit(1);
        // Keeps the copy open and unfinished until the kill. pause returns after a handled signal,
        // hence the loop.
        for (;;) pause();
    }
    // While the parent held this end, a child that ended early would leave the read below waiting;
    // with it closed, the read gives 0 and the assertion fails.
    close(written[1]);
    char ready = 0;
    ASSERT_EQ(read(written[0], &ready, 1), 1) << "the writer could not start";
    close(written[0]);

    // The copy has no name while it is written, so the kill leaves nothing of it behind.
    EXPECT_EQ(TreeOf(folder.Path()), std::set<std::string>{"copy.txt"});
    EXPECT_EQ(ReadFile(target), "earlier copy");
    // SIGKILL cannot be caught, so no code of the child gets to close or discard the copy.
    kill(child, SIGKILL);
    int status = 0;
    // Waiting first makes sure the child is gone, with its files closed by the system, before the
    // folder is looked at again.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(ReadFile(target), "earlier copy");
    EXPECT_EQ(TreeOf(folder.Path()), std::set<std::string>{"copy.txt"});
}
#endif

TEST(TextFileVariable, EmptyVariableReadsNothingWritesNothingAndClosesQuietly) {
    TextFile file;
    EXPECT_EQ(CloseTextFile(file), 0);
    EXPECT_EQ(file.error, 0);
    // Both results start with stale values, so the checks show that a failed read clears them and
    // does not just leave them alone.
    std::string_view piece = "left over";
    bool lineEnded = true;
    EXPECT_EQ(ReadTextPiece(file, piece, lineEnded), -1);
    EXPECT_EQ(piece, "");
    EXPECT_FALSE(lineEnded);
    EXPECT_EQ(WriteTextBytes(file, "text"), -1);
    EXPECT_EQ(file.error, EBADF);
    DiscardTextFile(file);
    EXPECT_EQ(file.handle, nullptr);
}

TEST(TextFileVariable, ReadingFileIsClosedByCloseAndByTheNextOpen) {
    TempFolder folder;
    WriteFile(folder / "a.txt", "from a\n");
    WriteFile(folder / "b.txt", "from b\n");
    TextFile file;
    std::string_view piece;
    bool lineEnded = false;
    ASSERT_EQ(OpenTextFile(file, folder / "a.txt", "R"), 0);
    // Opened over a.txt without a close between. The read that follows must start with b.txt, with
    // nothing left from the first file.
    ASSERT_EQ(OpenTextFile(file, folder / "b.txt", "R"), 0);
    EXPECT_EQ(ReadTextPiece(file, piece, lineEnded), 0);
    // The piece comes without its LF; lineEnded is what tells that the line was complete.
    EXPECT_EQ(piece, "from b");
    EXPECT_TRUE(lineEnded);
    EXPECT_EQ(CloseTextFile(file), 0);
    EXPECT_EQ(file.handle, nullptr);
    EXPECT_EQ(ReadTextPiece(file, piece, lineEnded), -1);
}
