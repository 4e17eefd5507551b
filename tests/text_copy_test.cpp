// The text and HTML copies: each line rewritten so that every ".bmp" reads ".jpeg", every line
// ended by CR LF, and a copy that reaches the target name only whole and only from a source
// that could be read to its end.
#include "export/text_copy.h"
#include "services/tuning.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "export/project_export.h"
#include "services/files/text_file.h"
#include "tests/support/folder_tree.h"
#include "tests/support/temp_folder.h"

using namespace std::string_literals;

namespace {

// The line as the copy must give it: every ".bmp" in any case made ".jpeg", looked for here a
// byte at a time from the left, apart from the copy's own search.
std::string Rewritten(const std::string& line) {
    const auto letter = [](char c, char lower) { return (c | 0x20) == lower; };  // ASCII letters only
    std::string rewritten;
    for (std::size_t at = 0; at < line.size(); ++at) {
        if (line.size() - at >= 4 && line[at] == '.' && letter(line[at + 1], 'b') && letter(line[at + 2], 'm') &&
            letter(line[at + 3], 'p')) {
            rewritten += ".jpeg";
            at += 3;
        } else {
            rewritten += line[at];
        }
    }
    return rewritten;
}

// Compares byte strings too long to show by their sizes and where they first differ.
void ExpectSameBytes(const std::string& actual, const std::string& expected) {
    auto [a, e] = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    if (a != actual.end() || e != expected.end())
        ADD_FAILURE() << "sizes " << actual.size() << " and " << expected.size() << ", first difference at byte "
                      << a - actual.begin() << ": "
                      << ::testing::PrintToString(std::string(a, std::min(a + 40, actual.end()))) << " where "
                      << ::testing::PrintToString(std::string(e, std::min(e + 40, expected.end()))) << " was expected";
}

// A copy with its own folder: the source and the target are files in it.
struct TextCopyFiles : ::testing::Test {
    TempFolder folder;
    ExportFileNames fileNames{folder / "page.html", folder / "export/page.html"};
    TextCopy copy{fileNames};

    TextCopyFiles() { MakeFolder(folder / "export"); }

    // Loads the source bytes and saves them; the target's bytes.
    std::string CopyOf(const std::string& source) {
        WriteFile(fileNames.sourceFileName, source);
        copy.LoadTextFile();
        EXPECT_EQ(copy.outcome, Outcome()) << copy.outcome.Reason();
        copy.SaveTextFile();
        EXPECT_EQ(copy.outcome, Outcome()) << copy.outcome.Reason();
        EXPECT_TRUE(std::filesystem::exists(fileNames.targetFileName));
        return ReadFile(fileNames.targetFileName);
    }
};

// Runs `work` in a child process and gives what it wrote to its pipe, once the child has
// ended of itself. The child ends with _exit, so none of the test's cleanups run twice.
std::string RunInChild(const std::function<std::string()>& work) {
    int output[2];
    if (pipe(output) != 0) return "no pipe";
    pid_t child = fork();
    if (child < 0) return "no child";
    if (child == 0) {
        close(output[0]);
        std::string result = work();
        _exit(write(output[1], result.data(), result.size()) == static_cast<ssize_t>(result.size()) ? 0 : 1);
    }
    close(output[1]);
    std::string result;
    char block[256];
    for (ssize_t count; (count = read(output[0], block, sizeof block)) > 0;)
        result.append(block, static_cast<std::size_t>(count));
    close(output[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed: " + result;
    return result;
}

}  // namespace

// One copy for all rows, in order, so that each row also shows that nothing of the file
// before it reaches its copy.
TEST_F(TextCopyFiles, CopiesEveryLineRewrittenAndEndedByCrLf) {
    struct Case {
        const char* description;
        std::string source;
        std::string expected;
    } cases[] = {
        {"all three line ends", "a.bmp\r\nb\rc.BMP\nd\r\n", "a.jpeg\r\nb\r\nc.jpeg\r\nd\r\n"},
        {"no final line end", "<p>last line", "<p>last line\r\n"},
        {"empty file gives an empty copy", "", ""},
        {"empty lines kept", "\n\r\n\rx\n\n", "\r\n\r\n\r\nx\r\n\r\n"},
        {"NUL kept with the bytes after it", "a\0b.bmp\nc\0\n"s, "a\0b.jpeg\r\nc\0\r\n"s},
        {"other bytes unchanged", "\t \xff\x01\x7f<a href='x'>\n", "\t \xff\x01\x7f<a href='x'>\r\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(CopyOf(c.source), c.expected) << c.description;
}

TEST_F(TextCopyFiles, CopiesLongLinesAndManyLinesWhole) {
    std::string longLine, longLineCopy;
    for (int i = 0; i < 5000; ++i) {
        longLine += "<img src=\"pictures/p" + std::to_string(i) + ".bmp\">";
        longLineCopy += "<img src=\"pictures/p" + std::to_string(i) + ".jpeg\">";
    }
    ASSERT_GT(longLine.size(), 100000u);
    ExpectSameBytes(CopyOf("before\n" + longLine + "\nafter"), "before\r\n" + longLineCopy + "\r\nafter\r\n");

    std::string manyLines, manyLinesCopy;
    for (int i = 1; i <= 10000; ++i) {
        manyLines += "line " + std::to_string(i) + " b" + std::to_string(i) + ".bmp\n";
        manyLinesCopy += "line " + std::to_string(i) + " b" + std::to_string(i) + ".jpeg\r\n";
    }
    ExpectSameBytes(CopyOf(manyLines), manyLinesCopy);
    EXPECT_EQ(copy.lineTable.Count(), 10000u);
    EXPECT_EQ(copy.lineTable.Line(4999), "line 5000 b5000.jpeg");
}

// The copy takes most lines where they lie in the buffer of the file being read, and gathers
// those that cross two reads of it: a ".bmp" split between two reads, or at the end of a line
// that crosses them, or in the last line of the file without a line end, is rewritten all
// the same, and each line comes out as it would whole.
TEST_F(TextCopyFiles, RewritesLinesThatCrossReadsOfTheBuffer) {
    const std::size_t block = TEXT_FILE_BUFFER_SIZE;
    std::string longLine;
    while (longLine.size() < 3 * block) longLine += "<img src=\"a.BMP\"> .bm ";
    struct Case {
        const char* description;
        std::vector<std::string> lines;  // written with LF; the last one with none
    } cases[] = {
        {"\".bmp\" split after its \".b\"", {std::string(block - 2, 'x') + ".bmp.bmp", "next.bmp"}},
        {"\".bmp\" split after its \".\"", {std::string(block - 1, 'x') + ".Bmp", "next"}},
        {"\".bmp\" ends a line crossing reads", {"first", std::string(block, 'y') + "z.bmp", ".bmp"}},
        {"long line of references", {"a.bmp", longLine, "b.bmp"}},
        {"last line crosses a read without a line end", {std::string(block - 3, 'x') + "c.bmp"}},
    };
    for (const Case& c : cases) {
        std::string source, expected;
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            source += c.lines[i] + (i + 1 < c.lines.size() ? "\n" : "");
            expected += Rewritten(c.lines[i]) + "\r\n";
        }
        SCOPED_TRACE(c.description);
        ExpectSameBytes(CopyOf(source), expected);
        EXPECT_EQ(copy.lineTable.Count(), c.lines.size());
    }
}

// The line ends where the copy meets them: in a page read TEXT_FILE_BUFFER_SIZE bytes at a time.
// Each page is copied alone, and after a first line whose length makes the first read end at
// each place in the page in turn, from before its first byte to after its last (to after its
// 16th, in a long page): a CR that ends one read and the LF that begins the next are one line
// end all the same. The table holds as much as a copy of its own does, or one byte, which ends
// a part of the copy after every piece read: the load stops, and the save reads on, also between
// a CR and its LF.
struct TextCopyLineEnds : TextCopyFiles, ::testing::WithParamInterface<std::size_t> {};

INSTANTIATE_TEST_SUITE_P(Holds, TextCopyLineEnds, ::testing::Values(TEXT_COPY_HOLD, std::size_t{1}));

TEST_P(TextCopyLineEnds, EndsLinesAtCrLfLoneCrLoneLfAndTheEndOfTheFileWhereverAReadEnds) {
    copy.holdBytes = GetParam();
    const std::size_t block = TEXT_FILE_BUFFER_SIZE;
    const std::string long3Blocks(2 * block + 10, 'y');
    std::string loneCrs, alternating;
    std::vector<std::string> loneCrLines(block, "ab"), alternatingLines;
    for (std::size_t i = 0; i < block; ++i) loneCrs += "ab\r";
    for (std::size_t i = 0; i < block; ++i) {
        alternating += i % 2 ? "c\n" : "dd\r";
        alternatingLines.push_back(i % 2 ? "c" : "dd");
    }
    struct Case {
        const char* description;
        std::string page;
        std::vector<std::string> lines;
    } cases[] = {
        {"empty file", "", {}},
        {"no line end", "one", {"one"}},
        {"final LF gives no empty line after it", "one\n", {"one"}},
        {"final CR LF", "one\r\n", {"one"}},
        {"final lone CR", "one\r", {"one"}},
        {"all three mixed", "a\r\nb\rc\nd", {"a", "b", "c", "d"}},
        {"two LF give an empty line", "a\n\nb", {"a", "", "b"}},
        {"CR then CR LF", "a\r\r\nb", {"a", "", "b"}},
        {"LF then CR is two line ends", "a\n\rb", {"a", "", "b"}},
        {"LF after a CR LF is a line end of its own", "a\r\n\nb", {"a", "", "b"}},
        {"CR LF twice", "\r\n\r\n", {"", ""}},
        {"only line ends", "\r\n\n\r", {"", "", ""}},
        {"NUL is data", "a\0b\nc\0"s, {"a\0b"s, "c\0"s}},
        {"NUL on either side of a CR LF", "\0\r\n\0"s, {"\0"s, "\0"s}},
        {"every other byte is data", "\x01\xff\t \x7f\n", {"\x01\xff\t \x7f"}},
        {"line across three reads", long3Blocks + "\r\nz", {long3Blocks, "z"}},
        {"many lines of lone CR", loneCrs, loneCrLines},
        {"CR and LF taking turns", alternating, alternatingLines},
    };
    constexpr std::size_t MOST_READ_ENDS = 16;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        std::string expected;
        for (const std::string& line : c.lines) expected += line + "\r\n";
        {
            SCOPED_TRACE("the page alone");
            ExpectSameBytes(CopyOf(c.page), expected);
        }
        for (std::size_t into = 0; into <= std::min(c.page.size(), MOST_READ_ENDS); ++into) {
            SCOPED_TRACE("the first read ends " + std::to_string(into) + " bytes into the page");
            const std::string first(block - into - 1, 'f');  // and its LF, the first read's last byte but `into`
            ExpectSameBytes(CopyOf(first + "\n" + c.page), first + "\r\n" + expected);
        }
    }
}

TEST_F(TextCopyFiles, SaveLeavesTheTableAsItWas) {
    std::string expected = CopyOf("one.bmp\ntwo\n");
    fileNames.targetFileName = folder / "export/second.html";
    copy.SaveTextFile();
    EXPECT_EQ(ReadFile(fileNames.targetFileName), expected);
}

// Each source is tried after a file that loaded well, so a table left over from it would show.
TEST_F(TextCopyFiles, SourceThatCannotBeReadWritesNothingAndTheEarlierCopyStays) {
    MakeFolder(folder / "a folder.html");
    struct Case {
        const char* description;
        std::string source;
        std::string failure;
    } cases[] = {
        {"missing source", folder / "missing.html", "cannot read: No such file or directory"},
        {"folder as source", folder / "a folder.html", "cannot read: Is a directory"},
    };
    for (const Case& c : cases) {
        CopyOf("a line that must not reach the copy\n");
        WriteFile(fileNames.targetFileName, "earlier copy");
        const std::set<std::string> before = TreeOf(folder.Path());

        fileNames.sourceFileName = c.source;
        copy.LoadTextFile();
        EXPECT_EQ(copy.outcome, Outcome::Failed(c.failure)) << c.description;
        EXPECT_EQ(copy.lineTable.Count(), 0u) << c.description;
        copy.SaveTextFile();
        EXPECT_EQ(copy.outcome, Outcome::Failed(c.failure)) << c.description << ": the failure is the load's";
        EXPECT_EQ(ReadFile(fileNames.targetFileName), "earlier copy") << c.description;
        EXPECT_EQ(TreeOf(folder.Path()), before) << c.description;
        fileNames.sourceFileName = folder / "page.html";
    }
}

TEST_F(TextCopyFiles, TargetThatCannotBeCreatedIsRecordedAndNothingIsTouched) {
    MakeFolder(folder / "export/a folder.html");
    struct Case {
        const char* description;
        std::string target;
        std::string failure;
    } cases[] = {
        {"target in a missing folder", folder / "missing/page.html", "cannot write: No such file or directory"},
        {"folder under the target name", folder / "export/a folder.html", "cannot write: Is a directory"},
    };
    for (const Case& c : cases) {
        WriteFile(fileNames.sourceFileName, "a.bmp\n");
        copy.LoadTextFile();
        const std::set<std::string> before = TreeOf(folder.Path());
        fileNames.targetFileName = c.target;
        copy.SaveTextFile();
        EXPECT_EQ(copy.outcome, Outcome::Failed(c.failure)) << c.description;
        EXPECT_EQ(TreeOf(folder.Path()), before) << c.description;
    }
}

// The copy is larger than the child may write (RLIMIT_FSIZE), so a write fails with EFBIG
// after the first blocks have gone to the file: the failure is recorded, the part written is
// removed, and the earlier copy stays byte for byte.
TEST_F(TextCopyFiles, FailedWriteLeavesTheEarlierCopyIntact) {
    std::string source;
    while (source.size() < 4 * TEXT_FILE_BUFFER_SIZE) source += "<p><img src=\"photo.bmp\"> a line of text</p>\n";
    WriteFile(fileNames.sourceFileName, source);
    const std::string earlierCopy = "earlier copy\r\n"s + '\0' + "with a NUL\r\n";
    WriteFile(fileNames.targetFileName, earlierCopy);
    const std::set<std::string> before = TreeOf(folder.Path());

    std::string failure = RunInChild([&] {
        signal(SIGXFSZ, SIG_IGN);  // a write beyond the limit then fails with EFBIG
        rlimit limit{TEXT_FILE_BUFFER_SIZE + 1000, TEXT_FILE_BUFFER_SIZE + 1000};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return "setrlimit failed"s;
        copy.LoadTextFile();
        copy.SaveTextFile();
        return copy.outcome.Reason();
    });
    EXPECT_EQ(failure, "cannot write: File too large");
    EXPECT_EQ(ReadFile(fileNames.targetFileName), earlierCopy);
    EXPECT_EQ(TreeOf(folder.Path()), before) << "no part of the new copy is left";
}

// A source whose one line is larger than the memory the child may have (RLIMIT_AS): 160 MiB of
// NUL bytes in a sparse file, with 64 MiB to spare. The copy goes through a table of bounded
// size, so it is made whole, and the next file loads as ever.
TEST_F(TextCopyFiles, SourceLargerThanMemoryIsCopiedWholeAndTheNextFileLoads) {
    const std::string hugeSource = folder / "huge.html";
    constexpr std::uintmax_t HUGE_SIZE = std::uintmax_t{160} << 20;
    WriteFile(hugeSource, "");
    std::filesystem::resize_file(hugeSource, HUGE_SIZE);
    WriteFile(fileNames.sourceFileName, "small.bmp\n");

    std::string outcome = RunInChild([&] {
        long pages = 0;
        if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
            std::fclose(statm);
        }
        if (pages == 0) return "no statm"s;
        rlim_t addressSpace = static_cast<rlim_t>(pages * sysconf(_SC_PAGESIZE)) + (64u << 20);
        rlimit limit{addressSpace, addressSpace};
        if (setrlimit(RLIMIT_AS, &limit) != 0) return "setrlimit failed"s;
        std::string small = fileNames.sourceFileName;
        fileNames.sourceFileName = hugeSource;
        copy.LoadTextFile();
        copy.SaveTextFile();
        std::string result = copy.outcome.Done() ? "copied" : copy.outcome.Reason();
        fileNames.sourceFileName = small;
        copy.LoadTextFile();
        return result + ", then " + (copy.outcome.Done() ? std::string(copy.lineTable.Line(0)) : copy.outcome.Reason());
    });
    EXPECT_EQ(outcome, "copied, then small.jpeg");
    EXPECT_EQ(std::filesystem::file_size(fileNames.targetFileName), HUGE_SIZE + 2) << "one line, and its CR LF";
}

// A file larger than the table holds goes through it in parts, with long lines in pieces of a
// read each: every ".bmp" is rewritten also where a part or a piece ends inside it, every line
// end comes out as CR LF, also a CR whose LF is the first byte of the next part, and a second save
// writes the same copy again. The table holds as much as a copy of its own does, as much as a
// page thread's does, and less than one read of the file.
struct TextCopyInParts : TextCopyFiles, ::testing::WithParamInterface<std::size_t> {};

INSTANTIATE_TEST_SUITE_P(Holds, TextCopyInParts,
                         ::testing::Values(TEXT_COPY_HOLD, PAGE_THREAD_HOLD, std::size_t{5000}));

TEST_P(TextCopyInParts, FileLargerThanTheTableIsCopiedByteForByteAsIfHeldWhole) {
    copy.holdBytes = GetParam();
    const std::string ends[] = {"\n", "\r\n", "\r"};
    std::vector<std::string> lines;
    std::size_t size = 0;
    for (int i = 0; size < 3 * TEXT_COPY_HOLD; ++i) {
        // Lines of many lengths, each with references at its start, inside and at its end, so
        // that the parts and the pieces end at every place in and around a ".bmp".
        std::string line = ".bmp" +
                           std::string(static_cast<std::size_t>(i * 7919 % 70000), static_cast<char>('a' + i % 26)) +
                           "x.BmP" + std::string(static_cast<std::size_t>(i % 5), '.') + "y.bm" + (i % 3 ? ".bmp" : "");
        if (i % 97 == 0) line += std::string(TEXT_FILE_BUFFER_SIZE + static_cast<std::size_t>(i % 13), 'L') + ".b";
        size += line.size() + 2;
        lines.push_back(line);
    }
    std::string source, expected;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        source += lines[i] + (i + 1 < lines.size() ? ends[i % 3] : "");
        expected += Rewritten(lines[i]) + "\r\n";
    }
    ExpectSameBytes(CopyOf(source), expected);
    fileNames.targetFileName = folder / "export/second.html";
    copy.SaveTextFile();
    EXPECT_EQ(copy.outcome, Outcome()) << copy.outcome.Reason();
    ExpectSameBytes(ReadFile(fileNames.targetFileName), expected);
}
