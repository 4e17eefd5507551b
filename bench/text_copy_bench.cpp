// One large HTML-like file through the program's own copy (LoadTextFile, then SaveTextFile),
// and in the same run through `sed 's/\.bmp/.jpeg/g'` and `cp`, the floor for reading and
// writing the bytes once (coreutils 9 copies inside the kernel, with copy_file_range). Each
// tool runs in a process of its own, five rounds, from a warm page cache; the medians and
// their ratios are printed, with each tool's peak memory. The program's copy is timed twice:
// as the first file of a run, whose line table must first get its memory, and as a later
// file of the same size, whose table has that memory already.
//
// Two references show where the time goes. "line floor" is the least that a copy made one line
// at a time can do: it finds each line end with memchr, copies the line and CR LF into one
// block and writes the block, with no rewriting and no checks; like "pictrim, table grown" it
// is timed on its second pass, with its block grown. "fresh memory" is what a new process
// pays only to touch as many bytes as the copy comes to, the first time it uses that memory.
//
//   build/bench/text_copy_bench [megabytes]     (100 when not given)
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "export/text_copy.h"
#include "tests/support/medians.h"
#include "tests/support/temp_folder.h"

extern char** environ;

namespace {

constexpr int ROUNDS = 5;

// The same text on every run: xorshift64, seeded once.
struct Random {
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    std::uint64_t Next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
    std::size_t Below(std::size_t n) { return static_cast<std::size_t>(Next() % n); }
};

struct SourceFacts {
    std::uint64_t bytes = 0;
    std::uint64_t lines = 0;
    std::uint64_t references = 0;
    std::uint64_t longestLine = 0;
    std::uint64_t copyBytes = 0;  // what the copy must come to: CR LF ends, ".jpeg" names
};

// One line of page text: markup and words, with a picture reference every 300 bytes or so,
// now and then in upper case. One line in 20000 is a long one, 16 KB to 1 MB: a page written
// without line breaks, or a table or a script on one line.
std::string MakeLine(Random& random, std::uint64_t& references) {
    static const char* const words[] = {"the",        "product", "list",   "with", "price", "of", "and",
                                        "<b>new</b>", "item",    "colour", "size", "<br>",  "in", "stock"};
    const std::size_t length = random.Below(20000) == 0 ? 16384 + random.Below(1 << 20) : 20 + random.Below(140);
    std::string line = random.Below(2) ? "<p>" : "  <td>";
    while (line.size() < length) {
        if (random.Below(60) == 0) {
            line += "<img src=\"images/photo" + std::to_string(random.Below(1000)) +
                    (random.Below(20) == 0 ? ".BMP" : ".bmp") + "\" alt=\"photo\"> ";
            ++references;
        } else {
            line += words[random.Below(std::size(words))];
            line += ' ';
        }
    }
    return line;
}

// Writes the source in pieces, so that this process stays small and its children's peak
// memory is their own.
SourceFacts MakeSource(const std::string& path, std::uint64_t bytes) {
    SourceFacts facts;
    Random random;
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return facts;
    while (facts.bytes < bytes) {
        std::uint64_t references = 0;
        std::string line = MakeLine(random, references);
        const char* end = random.Below(3) == 0 ? "\r\n" : "\n";
        std::fputs(line.c_str(), out);
        std::fputs(end, out);
        facts.bytes += line.size() + std::char_traits<char>::length(end);
        facts.lines += 1;
        facts.references += references;
        facts.longestLine = std::max<std::uint64_t>(facts.longestLine, line.size());
        facts.copyBytes += line.size() + references + 2;
    }
    std::fclose(out);
    return facts;
}

struct Outcome {
    double seconds = 0;
    double peakMegabytes = 0;
    bool succeeded = false;
};

// Waits for the child and takes its peak memory from the system's account of it.
Outcome Finish(pid_t child, std::chrono::steady_clock::time_point start) {
    Outcome outcome;
    int status = 0;
    rusage usage{};
    if (child > 0 && wait4(child, &status, 0, &usage) == child) {
        outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        outcome.peakMegabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;
        outcome.succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    return outcome;
}

// The program's own copy, in a child process with a new TextCopy: its table grows from
// nothing, as it does for the first file of an export run.
Outcome CopyWithPictrim(const std::string& source, const std::string& target) {
    const auto start = std::chrono::steady_clock::now();
    pid_t child = fork();
    if (child == 0) {
        ExportFileNames fileNames{source, target};
        TextCopy copy(fileNames);
        copy.LoadTextFile();
        copy.SaveTextFile();
        _exit(copy.outcome.Done() ? 0 : 1);
    }
    return Finish(child, start);
}

// Runs work in a child process that times, itself, the part that counts and sends the seconds
// through a pipe; work says whether it succeeded.
Outcome TimedByChild(const std::function<bool(double& seconds)>& work) {
    int timing[2];
    if (pipe(timing) != 0) return {};
    pid_t child = fork();
    if (child == 0) {
        double seconds = 0;
        const bool worked = work(seconds);
        const bool sent = write(timing[1], &seconds, sizeof seconds) == sizeof seconds;
        _exit(worked && sent ? 0 : 1);
    }
    close(timing[1]);
    Outcome outcome = Finish(child, std::chrono::steady_clock::now());
    if (read(timing[0], &outcome.seconds, sizeof outcome.seconds) != sizeof outcome.seconds) outcome.succeeded = false;
    close(timing[0]);
    return outcome;
}

// The copy of a file that follows one of its size, as in an export run that copies many files
// through one TextCopy: the child copies the file once so that its table grows, then times
// the second copy.
Outcome CopyWithGrownTable(const std::string& source, const std::string& target) {
    return TimedByChild([&](double& seconds) {
        ExportFileNames fileNames{source, target + ".first"};
        TextCopy copy(fileNames);
        copy.LoadTextFile();
        copy.SaveTextFile();
        std::filesystem::remove(fileNames.targetFileName);
        fileNames.targetFileName = target;
        const auto start = std::chrono::steady_clock::now();
        copy.LoadTextFile();
        copy.SaveTextFile();
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return copy.outcome.Done();
    });
}

// The least a line-by-line copy can do, timed like CopyWithGrownTable on its second pass: each
// line end found with memchr (a CR ends a line by itself unless an LF follows it), the line and
// CR LF appended to one block, the block written in writes of 256 KiB.
Outcome CopyLineByLine(const std::string& source, const std::string& target) {
    return TimedByChild([&](double& seconds) {
        std::vector<char> block, buffer(256 * 1024);
        bool copied = true;
        for (int pass = 0; pass < 2; ++pass) {
            const auto start = std::chrono::steady_clock::now();
            block.clear();
            const int in = open(source.c_str(), O_RDONLY);
            const int out = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            bool crPending = false;  // the last block ended with the CR of a line
            for (ssize_t count; (count = read(in, buffer.data(), buffer.size())) > 0;) {
                const char* next = buffer.data();
                const char* const end = next + count;
                if (crPending && *next == '\n') ++next;
                crPending = false;
                const char* cr = nullptr;  // the block's next CR, searched for again once passed
                while (next < end) {
                    if (cr == nullptr || cr < next) {
                        cr = static_cast<const char*>(std::memchr(next, '\r', end - next));
                        if (cr == nullptr) cr = end;
                    }
                    const char* lf = static_cast<const char*>(std::memchr(next, '\n', cr - next));
                    const char* lineEnd = lf ? lf : cr;
                    block.insert(block.end(), next, lineEnd);
                    if (lineEnd == end) break;  // the line goes on in the next block
                    block.push_back('\r');
                    block.push_back('\n');
                    next = lineEnd + 1;
                    if (lineEnd == cr && next < end && *next == '\n') ++next;
                    if (lineEnd == cr && next == end) crPending = true;
                }
            }
            if (!block.empty() && block.back() != '\n') {  // the last line had no line end
                block.push_back('\r');
                block.push_back('\n');
            }
            for (std::size_t done = 0; done < block.size();) {
                const ssize_t count = write(out, block.data() + done,
                                            std::min<std::size_t>(block.size() - done, 256 * 1024));
                if (count <= 0) {
                    copied = false;
                    break;
                }
                done += static_cast<std::size_t>(count);
            }
            close(in);
            copied = close(out) == 0 && copied;
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (pass == 0) std::filesystem::remove(target);
        }
        return copied;
    });
}

// A new process that touches as many bytes of new memory as the copy comes to, one byte a
// page, and exits: what the line table of a first file costs before a byte is copied into it.
Outcome TouchFreshMemory(std::uint64_t bytes) {
    const auto start = std::chrono::steady_clock::now();
    pid_t child = fork();
    if (child == 0) {
        auto memory = std::make_unique_for_overwrite<char[]>(bytes);
        for (std::uint64_t i = 0; i < bytes; i += 4096) memory[i] = 1;
        _exit(memory[0] == 1 ? 0 : 1);
    }
    return Finish(child, start);
}

// A peer tool, its output going to `output` when one is given (sed writes to its stdout).
Outcome RunTool(std::vector<std::string> arguments, const std::string& output) {
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!output.empty())
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const auto start = std::chrono::steady_clock::now();
    pid_t child = -1;
    if (posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) != 0) child = -1;
    posix_spawn_file_actions_destroy(&actions);
    return Finish(child, start);
}

// Reads the copy back: its size must be the source's with CR LF ends and ".jpeg" names, and
// no ".bmp" in any case and no line end other than CR LF may be left in it.
bool CopyIsRight(const std::string& path, const SourceFacts& facts) {
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) return false;
    constexpr std::uint32_t BMP = '.' << 24 | 'b' << 16 | 'm' << 8 | 'p';
    std::vector<char> block(1 << 20);
    std::uint64_t size = 0;
    std::uint32_t lastFour = 0;  // the last four bytes read, in lower case, the newest lowest
    char previous = 0;
    bool right = true;
    for (std::size_t count; (count = std::fread(block.data(), 1, block.size(), in)) > 0;) {
        size += count;
        for (std::size_t i = 0; i < count; ++i) {
            const char c = block[i];
            if ((c == '\n') != (previous == '\r')) right = false;
            const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
            lastFour = lastFour << 8 | static_cast<unsigned char>(lower);
            if (lastFour == BMP) right = false;
            previous = c;
        }
    }
    std::fclose(in);
    return right && previous == '\n' && size == facts.copyBytes;
}

using Tool = std::function<Outcome(const std::string& target)>;

struct Results {
    std::vector<double> seconds, peakMegabytes;
};

// Runs every tool once per round, each on a fresh target that is removed after it, and checks
// the program's first copy. False when a tool failed or the copy is wrong.
bool RunRounds(const TempFolder& folder, const std::vector<std::pair<std::string, Tool>>& tools,
               const SourceFacts& facts, std::vector<Results>& results) {
    for (int round = 1; round <= ROUNDS; ++round) {
        std::printf("round %d:", round);
        for (std::size_t i = 0; i < tools.size(); ++i) {
            const auto& [name, tool] = tools[i];
            const std::string target = folder / ("copy" + std::to_string(i) + ".out");
            const Outcome outcome = tool(target);
            if (!outcome.succeeded) {
                std::fprintf(stderr, "\n%s failed\n", name.c_str());
                return false;
            }
            if (i == 0 && round == 1 && !CopyIsRight(target, facts)) {
                std::fprintf(stderr, "\nthe program's copy is wrong\n");
                return false;
            }
            results[i].seconds.push_back(outcome.seconds);
            results[i].peakMegabytes.push_back(outcome.peakMegabytes);
            std::printf("  %s %.3f s", name.c_str(), outcome.seconds);
            std::filesystem::remove(target);
        }
        std::printf("\n");
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100;
    TempFolder folder;
    const std::string source = folder / "page.html";
    const SourceFacts facts = MakeSource(source, megabytes * 1000 * 1000);
    std::printf("source: %.1f MB, %llu lines, %llu references, longest line %.0f KB\n",
                static_cast<double>(facts.bytes) / 1e6, static_cast<unsigned long long>(facts.lines),
                static_cast<unsigned long long>(facts.references), static_cast<double>(facts.longestLine) / 1024.0);
    RunTool({"cat", source}, "/dev/null");  // the source in the page cache before the first round

    const std::vector<std::pair<std::string, Tool>> tools = {
        {"pictrim", [&](const std::string& target) { return CopyWithPictrim(source, target); }},
        {"pictrim, table grown", [&](const std::string& target) { return CopyWithGrownTable(source, target); }},
        {"sed",
         [&](const std::string& target) {
             return RunTool({"sed", "s/\\.bmp/.jpeg/g", source}, target);
         }},
        {"cp",
         [&](const std::string& target) {
             return RunTool({"cp", source, target}, "");
         }},
        {"line floor", [&](const std::string& target) { return CopyLineByLine(source, target); }},
        {"fresh memory", [&](const std::string&) { return TouchFreshMemory(facts.copyBytes); }},
    };
    std::vector<Results> results(tools.size());
    if (!RunRounds(folder, tools, facts, results)) return 1;

    for (std::size_t i = 0; i < tools.size(); ++i) {
        const double peak = Median(results[i].peakMegabytes);
        std::printf("median %-20s %.3f s, peak memory %.0f MB (%.2f x the file)\n", tools[i].first.c_str(),
                    Median(results[i].seconds), peak, peak * 1024 * 1024 / static_cast<double>(facts.bytes));
    }
    const double sed = Median(results[2].seconds), cp = Median(results[3].seconds);
    for (std::size_t i = 0; i < 2; ++i) {
        const double pictrim = Median(results[i].seconds);
        std::printf("%-20s / sed = %.2f (target below 1), / cp = %.2f (target at most 2)\n", tools[i].first.c_str(),
                    pictrim / sed, pictrim / cp);
    }
    const double lineFloor = Median(results[4].seconds), freshMemory = Median(results[5].seconds);
    std::printf("line floor / cp = %.2f; pictrim, table grown / line floor = %.2f\n", lineFloor / cp,
                Median(results[1].seconds) / lineFloor);
    std::printf("fresh memory / cp = %.2f: the first file's table, before a byte is copied into it\n",
                freshMemory / cp);
    return 0;
}
