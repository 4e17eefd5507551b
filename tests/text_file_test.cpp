// The text file service on real files: lines split at every kind of line end, also across the
// blocks in which the file is read; lines written with CR LF into a copy that takes the
// target's place only when it is closed.
#include "services/files/text_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

namespace {

using Lines = std::vector<std::string>;

// Every line of the file as the service reads it, checking the end-of-file protocol on the
// way: AtEndOfFile says 0 before each line, ReadTextLine gives 0 for it, and -1 after the last.
Lines ReadLines(const std::string& path) {
    TextFile file;
    EXPECT_EQ(OpenTextFile(file, path, "R"), 0) << path;
    Lines lines;
    std::string line;
    while (AtEndOfFile(file) == 0) {
        EXPECT_EQ(ReadTextLine(file, line), 0);
        lines.push_back(line);
    }
    EXPECT_EQ(ReadTextLine(file, line), -1);
    EXPECT_EQ(line, "");
    EXPECT_EQ(file.error, 0);
    EXPECT_EQ(CloseTextFile(file), 0);
    return lines;
}

// The same through ReadTextLineView, with the same protocol. A line from a single read of the
// buffer is a view of it, not of the spill; either view is taken before the next read.
Lines ReadLinesAsViews(const std::string& path) {
    TextFile file;
    EXPECT_EQ(OpenTextFile(file, path, "R"), 0) << path;
    Lines lines;
    std::string spill = "left over";
    std::string_view line;
    while (AtEndOfFile(file) == 0) {
        EXPECT_EQ(ReadTextLineView(file, spill, line), 0);
        lines.emplace_back(line);
    }
    EXPECT_EQ(ReadTextLineView(file, spill, line), -1);
    EXPECT_EQ(line, "");
    EXPECT_EQ(file.error, 0);
    EXPECT_EQ(CloseTextFile(file), 0);
    return lines;
}

struct LineCase {
    const char* description;
    std::string bytes;
    Lines expected;
};

// Compares the lines read with those expected and shows where they first differ: the start
// and the size of each line, as lines of a quarter of a megabyte are too long to show.
void ExpectLines(const std::vector<LineCase>& cases) {
    TempFolder folder;
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.description);
        WriteFile(folder / "source.txt", c.bytes);
        const Lines lines = ReadLines(folder / "source.txt");
        EXPECT_TRUE(ReadLinesAsViews(folder / "source.txt") == lines) << "the views give other lines";
        EXPECT_EQ(lines.size(), c.expected.size());
        auto [read, expected] =
            std::mismatch(lines.begin(), lines.end(), c.expected.begin(), c.expected.end());
        if (read != lines.end() && expected != c.expected.end())
            ADD_FAILURE() << "line " << read - lines.begin() << " is "
                          << ::testing::PrintToString(read->substr(0, 40)) << " of " << read->size()
                          << " bytes, " << ::testing::PrintToString(expected->substr(0, 40)) << " of "
                          << expected->size() << " expected";
    }
}

}  // namespace

TEST(TextFileReading, EndsLinesAtCrLfLoneCrLoneLfAndTheEndOfTheFile) {
    ExpectLines({
        {"empty file", "", {}},
        {"no line end", "one", {"one"}},
        {"final LF gives no empty line after it", "one\n", {"one"}},
        {"final CR LF", "one\r\n", {"one"}},
        {"final lone CR", "one\r", {"one"}},
        {"all three mixed", "a\r\nb\rc\nd", {"a", "b", "c", "d"}},
        {"two LF give an empty line", "a\n\nb", {"a", "", "b"}},
        {"CR then CR LF", "a\r\r\nb", {"a", "", "b"}},
        {"LF then CR is two line ends", "a\n\rb", {"a", "", "b"}},
        {"only line ends", "\r\n\n\r", {"", "", ""}},
        {"NUL is data", "a\0b\nc\0"s, {"a\0b"s, "c\0"s}},
        {"every other byte is data", "\x01\xff\t \x7f\n", {"\x01\xff\t \x7f"}},
    });
}

TEST(TextFileReading, FindsLineEndsThatStraddleTwoReads) {
    const std::size_t block = TEXT_FILE_BUFFER_SIZE;
    const std::string lastOfBlock(block - 1, 'x');  // the byte after it is the block's last
    const std::string long3Blocks(2 * block + 10, 'y');
    std::string loneCrs, alternating;
    Lines loneCrLines(block, "ab"), alternatingLines;
    for (std::size_t i = 0; i < block; ++i) loneCrs += "ab\r";
    for (std::size_t i = 0; i < block; ++i) {
        alternating += i % 2 ? "c\n" : "dd\r";
        alternatingLines.push_back(i % 2 ? "c" : "dd");
    }
    ExpectLines({
        {"CR ends a block, its LF begins the next", lastOfBlock + "\r\nnext", {lastOfBlock, "next"}},
        {"lone CR ends a block", lastOfBlock + "\rnext", {lastOfBlock, "next"}},
        {"lone CR ends a block, CR begins the next", lastOfBlock + "\r\rnext", {lastOfBlock, "", "next"}},
        {"CR LF split at the end of the file", lastOfBlock + "\r\n", {lastOfBlock}},
        {"LF after a split CR LF is a line end of its own", lastOfBlock + "\r\n\n", {lastOfBlock, ""}},
        {"LF ends a block", lastOfBlock + "\nnext", {lastOfBlock, "next"}},
        {"line across three blocks", long3Blocks + "\r\nz", {long3Blocks, "z"}},
        {"many lines of lone CR", loneCrs, loneCrLines},
        {"CR and LF taking turns", alternating, alternatingLines},
    });
}

TEST(TextFileOpening, GivesZeroOnSuccessAndOneWithTheReasonOnFailure) {
    TempFolder folder;
    WriteFile(folder / "present.txt", "text\n");
    MakeFolder(folder / "folder");
    ASSERT_EQ(mkfifo((folder / "pipe.txt").c_str(), 0644), 0);
    const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", (folder / "socket.txt").c_str());
    ASSERT_EQ(bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    close(socket);
    std::filesystem::create_symlink("/dev/null", folder / "null.txt");
    const std::set<std::string> before = TreeOf(folder.Path());
    struct Case {
        const char* description;
        std::string path;
        const char* mode;
        int result;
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
        {"named pipe for reading: refused without waiting", folder / "pipe.txt", "R", 1, NOT_A_REGULAR_FILE},
        {"socket for reading", folder / "socket.txt", "R", 1, NOT_A_REGULAR_FILE},
        {"device for reading, through a link", folder / "null.txt", "R", 1, NOT_A_REGULAR_FILE},
        {"endless device for reading", "/dev/zero", "R", 1, NOT_A_REGULAR_FILE},
    };
    for (const Case& c : cases) {
        TextFile file;
        file.error = -1;  // an earlier failure, forgotten by the open
        EXPECT_EQ(OpenTextFile(file, c.path, c.mode), c.result) << c.description;
        EXPECT_EQ(file.error, c.error) << c.description << ": " << DescribeFileError(file.error);
        EXPECT_EQ(file.handle != nullptr, c.result == 0) << c.description;
        DiscardTextFile(file);
    }
    EXPECT_EQ(TreeOf(folder.Path()), before) << "failed and discarded opens leave nothing";
}

TEST(TextFileWriting, EndsEveryLineWithCrLfAndReplacesTheTargetOnlyOnClose) {
    TempFolder folder;
    const std::string target = folder / "copy.html";
    WriteFile(target, "earlier copy");
    const std::string longLine(3 * TEXT_FILE_BUFFER_SIZE + 7, 'w');
    const Lines lines = {"first", "", "a\0b"s, longLine, "last"};

    TextFile file;
    ASSERT_EQ(OpenTextFile(file, target, "W"), 0);
    for (const std::string& line : lines) EXPECT_EQ(WriteTextLine(file, line), 0);
    EXPECT_EQ(ReadFile(target), "earlier copy") << "the target changes only when the copy is closed";
    EXPECT_EQ(AtEndOfFile(file), 1) << "a file being written has nothing to read";
    EXPECT_EQ(CloseTextFile(file), 0);

    EXPECT_EQ(file.handle, nullptr);
    EXPECT_EQ(ReadFile(target), "first\r\n\r\na\0b\r\n"s + longLine + "\r\nlast\r\n");
    EXPECT_EQ(TreeOf(folder.Path()), std::set<std::string>{"copy.html"});
    // A file made by the service has the rights that creating it in place would give.
    mode_t mask = umask(0);
    umask(mask);
    struct stat status {};
    ASSERT_EQ(stat(target.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask);
}

// Bytes written as they are keep their place among the lines written before and after them,
// whether they go through the buffer or, being larger than it, straight to the file.
TEST(TextFileWriting, WritesBytesAsTheyAreInOrderWithTheLines) {
    TempFolder folder;
    const std::string target = folder / "copy.txt";
    const std::string large(3 * TEXT_FILE_BUFFER_SIZE + 5, 'b');
    std::string mixed;  // bytes of every value, and line ends that stay as they are
    for (int i = 0; i < 256; ++i) mixed += static_cast<char>(i);
    mixed += "\n\r\r\n";

    TextFile file;
    ASSERT_EQ(OpenTextFile(file, target, "W"), 0);
    EXPECT_EQ(WriteTextLine(file, "line before"), 0);
    EXPECT_EQ(WriteTextBytes(file, mixed), 0);
    EXPECT_EQ(WriteTextBytes(file, ""), 0);
    EXPECT_EQ(WriteTextBytes(file, large), 0);
    EXPECT_EQ(WriteTextLine(file, "line after"), 0);
    EXPECT_EQ(WriteTextBytes(file, large), 0);
    EXPECT_EQ(CloseTextFile(file), 0);
    const std::string expected = "line before\r\n" + mixed + large + "line after\r\n" + large;
    const std::string written = ReadFile(target);
    EXPECT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected) << "the bytes differ";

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
    for (int i = 0; i < 100000; ++i) ASSERT_EQ(WriteTextLine(file, "a line of the new copy"), 0);
    DiscardTextFile(file);
    EXPECT_EQ(file.handle, nullptr);
    EXPECT_EQ(ReadFile(target), "earlier copy");
    EXPECT_EQ(TreeOf(folder.Path()), std::set<std::string>{"copy.txt"});
}

// A writer killed while its copy is half written: the copy's bytes are on their way to the
// disk, and the target still holds the earlier file, before and after the kill.
TEST(TextFileWriting, KilledWriterLeavesTheEarlierFileIntact) {
    TempFolder folder;
    const std::string target = folder / "copy.txt";
    WriteFile(target, "earlier copy");
    int written[2];
    ASSERT_EQ(pipe(written), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TextFile file;
        if (OpenTextFile(file, target, "W") != 0) _exit(1);
        for (int i = 0; i < 200000; ++i) WriteTextLine(file, "a line of the new copy");
        if (write(written[1], "w", 1) != 1) _exit(1);
        for (;;) pause();
    }
    close(written[1]);
    char ready = 0;
    ASSERT_EQ(read(written[0], &ready, 1), 1) << "the writer could not start";
    close(written[0]);

    // The copy has no name while it is written, so the kill leaves nothing of it behind.
    EXPECT_EQ(TreeOf(folder.Path()), std::set<std::string>{"copy.txt"});
    EXPECT_EQ(ReadFile(target), "earlier copy");
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(ReadFile(target), "earlier copy");
    EXPECT_EQ(TreeOf(folder.Path()), std::set<std::string>{"copy.txt"});
}

TEST(TextFileVariable, EmptyVariableReadsNothingWritesNothingAndClosesQuietly) {
    TextFile file;
    std::string line = "left over";
    EXPECT_EQ(CloseTextFile(file), 0);
    EXPECT_EQ(file.error, 0);
    EXPECT_EQ(AtEndOfFile(file), 1);
    EXPECT_EQ(ReadTextLine(file, line), -1);
    EXPECT_EQ(line, "");
    std::string_view view = "left over";
    EXPECT_EQ(ReadTextLineView(file, line, view), -1);
    EXPECT_EQ(view, "");
    EXPECT_EQ(WriteTextLine(file, "text"), -1);
    EXPECT_EQ(file.error, EBADF);
    DiscardTextFile(file);
    EXPECT_EQ(file.handle, nullptr);
}

TEST(TextFileVariable, ReadingFileIsClosedByCloseAndByTheNextOpen) {
    TempFolder folder;
    WriteFile(folder / "a.txt", "from a\n");
    WriteFile(folder / "b.txt", "from b\n");
    TextFile file;
    std::string line;
    ASSERT_EQ(OpenTextFile(file, folder / "a.txt", "R"), 0);
    ASSERT_EQ(OpenTextFile(file, folder / "b.txt", "R"), 0);
    EXPECT_EQ(ReadTextLine(file, line), 0);
    EXPECT_EQ(line, "from b");
    EXPECT_EQ(CloseTextFile(file), 0);
    EXPECT_EQ(file.handle, nullptr);
    EXPECT_EQ(AtEndOfFile(file), 1);
}
