// A whole export of a generated project through the program's own export run, against the
// same work done by hand in the same run: a serial shell script (mkdir, sed, cjpeg -quality 99
// per bitmap), the same script with xargs -P$(nproc), mogrify with sed, and a Python script with
// Pillow in a pool of as many processes as there are cores; and against the limit, the least time
// that the work can take on this machine. Every contestant writes the program's export byte for
// byte (the JPEG files after their JFIF header), which the bench checks against an export by the
// program made before it measures anything.
//
//   build/bench/project_export_bench [a b c d e f g] [--rounds N] [--more] [--workers N,N,...] [--bitmaps N]
//   (needs an X display)
//
// The workloads, all but f without letters:
//   a  300 pages of 50 KB and 100 bitmaps of 1024 x 768
//   b  1,600 pages of 20 KB and 320 bitmaps of 1024 x 768
//   c  20 photos of 6000 x 4000
//   d  1,000 bitmaps of 200 x 150
//   e  2,000 pages of 1 MiB, no bitmaps
//   f  40 photos of 8000 x 6000 in 256 colours, RLE8, as ImageMagick writes them (BMP3:), only when
//      named: its project takes 3 GB on disk and minutes to make, and each round minutes more
//   g  a site: 60 pages of 16 KB (.html, and .txt; lines ended by LF, CR LF or a lone CR, some
//      without an end on the last; ".bmp" written in any case), 50 photos of 1920 x 1080, 50
//      palette logos of 400 x 200 and 50 icons of 128 x 128 with alpha (32 bits, V5 header)
// Bitmaps are of 24 bits where not said otherwise.
//
// Every contestant runs once a round, in turn (every other round in reverse), for three rounds
// unless --rounds says otherwise: the xargs script, the Pillow pool, the program on all cores, on
// 2 cores, and as one process on 2 cores. --more adds the serial script, mogrify, the program as
// one process and the program's runs without their progress display; --workers adds the program
// with that many workers on all cores, and with 2 on 2 cores, to see what the pixels-per-worker
// rule should be, and --bitmaps gives the workloads that have bitmaps that many of each kind
// instead (a small project finds where a worker starts to pay). The runs on 2 cores take the
// first two of the CPUs that the bench was started on.
//
// Each line gives the fastest, median and slowest time, the median against the xargs script, the
// spread of that ratio over the rounds (each round's times compared with each other, so that a
// burst of load on the machine falls on all of them alike), the median of the minor page faults
// of the whole process tree, and its peak memory, sampled in a run of each contestant of its own
// before the timed ones (see tests/support/measured_child.h). The program's time is its export
// run alone, started once its window is open and drawn and DevIL is started, up to its closing
// message, as a user would wait for it. Below the table come the program on all cores against
// the xargs script and against the best peer (the fastest of the other tools), with the peak
// memory of both; at the end, a table of every workload: the program's median, each peer's, the
// best peer, the program against it and against the limit, and the peak memory of both trees.
//
// The limit is libjpeg-turbo's encode time (tjbench, quality 99, 4:2:0, on one core, measured in
// each round on the first bitmap of each kind that the workload has) for every picture divided
// among the cores, plus the time to read every file of the project once, in one thread, from the
// page cache, and the time to write every file of the export once (the pages and JPEG files of
// the program's export written anew into a fresh folder, in one thread, into the page cache),
// both measured in each round too. Beside it the bench prints the rate that each core gets while
// every core runs tjbench at once, and the limit at that rate.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "services/files/system_folders.h"
#include "services/system/system_memory.h"
#include "services/system/worker_processes.h"
#include "tests/support/bitmap_files.h"
#include "tests/support/measured_child.h"
#include "tests/support/medians.h"
#include "tests/support/peer_tools.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "ui/main_window.h"
#include "ui/program.h"

namespace fs = std::filesystem;

namespace {

constexpr int WINDOW_DRAWING_STEPS = 5;  // pump steps of 20 ms before the export, for the window to be drawn

// The CPUs that the bench was started on, in their order, read once as it starts (main asks for
// them first). Runs pinned to n cores get the first n of these, not CPUs 0 to n - 1, which may lie
// outside what the bench was given (taskset -c 8-14 build/bench/project_export_bench), and "all
// cores" are these.
const std::vector<int>& CpusGiven() {
    static const std::vector<int> cpus = [] {
        std::vector<int> given;
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof set, &set) == 0)
            for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
                if (CPU_ISSET(cpu, &set)) given.push_back(cpu);
        if (given.empty()) given.push_back(std::max(0, sched_getcpu()));
        return given;
    }();
    return cpus;
}

int CoresGiven() { return static_cast<int>(CpusGiven().size()); }

// How the bitmaps of a group are written.
enum class BitmapStyle {
    Rgb24,  // 24 bits a pixel, as most tools write a photo
    PaletteRle8,  // a photo in 256 colours, RLE8, as ImageMagick writes it (-colors 256 -compress RLE BMP3:)
    Palette8,  // a logo in a few colours, 8 bits a pixel, uncompressed
    Alpha32,  // 32 bits with alpha in bit fields behind a V5 header, as ImageMagick writes an icon with alpha
};

// Bitmaps of one size and style, named images/<name><n>.bmp from 0 on.
struct BitmapGroup {
    const char* name;
    int count;
    int width;
    int height;
    BitmapStyle style;

    std::uint64_t Pixels() const {
        return static_cast<std::uint64_t>(count) * static_cast<std::uint64_t>(width) *
               static_cast<std::uint64_t>(height);
    }
};

// How a workload's pages are written.
enum class PageStyle {
    Plain,  // page<n>.html, every line ended by LF, every bitmap named ".bmp"
    Site,  // as a site's pages come from several editors and hands (MakeSitePage)
};

struct Workload {
    char letter;
    const char* description;
    const char* withGivenBitmaps;  // the description when --bitmaps says how many of each group
    int pages;
    std::size_t pageBytes;
    PageStyle pageStyle;
    std::vector<BitmapGroup> groups;

    int Bitmaps() const {
        int bitmaps = 0;
        for (const BitmapGroup& group : groups) bitmaps += group.count;
        return bitmaps;
    }
    std::uint64_t Pixels() const {
        std::uint64_t pixels = 0;
        for (const BitmapGroup& group : groups) pixels += group.Pixels();
        return pixels;
    }
    // The pixels of its largest bitmap.
    std::uint64_t LargestPicture() const {
        std::uint64_t largest = 0;
        for (const BitmapGroup& group : groups)
            if (group.count > 0)
                largest = std::max(largest,
                                   static_cast<std::uint64_t>(group.width) * static_cast<std::uint64_t>(group.height));
        return largest;
    }
};

// f is not among the workloads run without letters: its project takes 3 GB and a few minutes to
// make, and a round takes minutes.
const std::vector<Workload> WORKLOADS = {
    {'a',
     "300 pages of 50 KB and 100 bitmaps of 1024 x 768",
     "pages and bitmaps of 1024 x 768, as many as given",
     300,
     50 * 1024,
     PageStyle::Plain,
     {{"item", 100, 1024, 768, BitmapStyle::Rgb24}}},
    {'b',
     "1,600 pages of 20 KB and 320 bitmaps of 1024 x 768",
     "pages and bitmaps of 1024 x 768, as many as given",
     1600,
     20 * 1024,
     PageStyle::Plain,
     {{"item", 320, 1024, 768, BitmapStyle::Rgb24}}},
    {'c',
     "20 photos of 6000 x 4000",
     "photos of 6000 x 4000, as many as given",
     0,
     0,
     PageStyle::Plain,
     {{"item", 20, 6000, 4000, BitmapStyle::Rgb24}}},
    {'d',
     "1,000 bitmaps of 200 x 150",
     "bitmaps of 200 x 150, as many as given",
     0,
     0,
     PageStyle::Plain,
     {{"item", 1000, 200, 150, BitmapStyle::Rgb24}}},
    {'e', "2,000 pages of 1 MiB, no bitmaps", "2,000 pages of 1 MiB, no bitmaps", 2000, 1 << 20, PageStyle::Plain, {}},
    {'f',
     "40 photos of 8000 x 6000 in 256 colours, RLE8",
     "photos of 8000 x 6000 in 256 colours, RLE8, as many as given",
     0,
     0,
     PageStyle::Plain,
     {{"photo", 40, 8000, 6000, BitmapStyle::PaletteRle8}}},
    {'g',
     "a site: 60 pages, 50 photos 1920 x 1080, 50 logos, 50 icons",
     "a site: 60 pages; photos, logos, icons, as many as given",
     60,
     16 * 1024,
     PageStyle::Site,
     {{"photo", 50, 1920, 1080, BitmapStyle::Rgb24},
      {"logo", 50, 400, 200, BitmapStyle::Palette8},
      {"icon", 50, 128, 128, BitmapStyle::Alpha32}}},
};
const char* const WORKLOADS_WITHOUT_LETTERS = "abcdeg";

// The body of a page of about the bytes given: markup, text and a few bitmap references per
// kilobyte. Each page is its own title and this body.
std::string MakePageBody(std::size_t bytes) {
    std::string body;
    for (int row = 0; body.size() < bytes; ++row) {
        body += "<p>Row " + std::to_string(row) + " of the product list, with a picture of item " +
                std::to_string(row % 100) + ": <img src=\"images/item" + std::to_string(row % 100) +
                ".bmp\" alt=\"item\"> and its price.</p>\n";
    }
    return body + "</body></html>\n";
}

std::string MakePage(int number, const std::string& body) {
    return "<html><head><title>Page " + std::to_string(number) + "</title></head><body>\n" + body;
}

// A page of a site, of about the bytes given, as pages come from several editors and hands: its
// lines end in LF, in CR LF or in a lone CR, by its number, and one page in four mixes all three;
// one in five has a last line without an end; its references to the site's bitmaps are written
// ".bmp", ".BMP" or ".Bmp". The name of every tenth page ends in .txt, the others' in .html.
std::string MakeSitePage(int number, std::size_t bytes, const std::vector<BitmapGroup>& groups) {
    static constexpr const char* LINE_ENDS[] = {"\n", "\r\n", "\r"};
    static constexpr const char* EXTENSIONS[] = {".bmp", ".BMP", ".Bmp"};
    int line = 0;
    const auto end = [&] { return LINE_ENDS[number % 4 == 3 ? line++ % 3 : number % 4]; };
    std::string page = "<html><head><title>Page " + std::to_string(number) + "</title></head><body>";
    page += end();
    for (int row = 0; page.size() < bytes; ++row) {
        const BitmapGroup& group = groups[static_cast<std::size_t>(row) % groups.size()];
        const int bitmap = (row + number) % std::max(group.count, 1);
        page += "<p>Row " + std::to_string(row) + " of the catalogue: <img src=\"images/" + group.name +
                std::to_string(bitmap) + EXTENSIONS[(row + number) % 3] + "\" alt=\"\"> and its text.</p>";
        page += end();
    }
    page += "</body></html>";
    if (number % 5 != 4) page += end();
    return page;
}

std::string SitePageName(int number) { return "page" + std::to_string(number) + (number % 10 == 9 ? ".txt" : ".html"); }

// The export by hand, as a careful user writes it. Two helpers do the work on files, each
// called as `sh helper folder file...`, so that every way below writes the same bytes:
//
// pages.sh copies pages into the folder as the program does: every ".bmp" in any case made
// ".jpeg", and every line ended by CR LF, where a line ends at CR LF, a lone CR, a lone LF or
// the end of the file. sed splits lines at LF only, so its rules, in turn: a CR before the LF
// belongs to a CR LF and goes (the fourth rule puts it back); every CR left is a lone CR, which
// ends a line of its own and becomes CR LF; every line then ends in CR, to which sed adds the
// LF; and "$a\" appends nothing but gives a last line without an end its LF (GNU sed). "a\rb\r\n"
// gives "a\r\nb\r\n", and "last" at the end of the file "last\r\n". The C locale makes sed match
// bytes, as the program does.
const char* const PAGES_HELPER = R"SH(set -e
export LC_ALL=C
out=$1; shift
for f; do
  sed -e 's/\.bmp/.jpeg/gI' -e 's/\r$//' -e 's/\r/\r\n/g' -e 's/$/\r/' -e '$a\' "$f" > "$out/${f##*/}"
done
)SH";

// bitmaps.sh converts bitmaps into the folder as JPEG files of quality 99, 4:2:0: with cjpeg, and
// with ImageMagick where cjpeg reads no such bitmap (RLE, or a header of more than 40 bytes, as
// bitmaps with alpha have; JPEG keeps no alpha, and the colours stay as stored under it). Both
// write libjpeg-turbo's JPEG with its standard Huffman tables, as the program does; ImageMagick
// would otherwise make its own for each picture, a second pass over it.
const char* const BITMAPS_HELPER = R"SH(set -e
out=$1; shift
for b; do
  n=${b##*/}; jpeg="$out/${n%.bmp}.jpeg"
  cjpeg -quality 99 -outfile "$jpeg" "$b" 2>/dev/null ||
    convert "$b" -quality 99 -sampling-factor 4:2:0 -define jpeg:optimize-coding=false "$jpeg"
done
)SH";

// The three ways to do the export by hand, each called as `bash script source output` beside
// the helpers. The names are cut with ${f##*/}, so that no basename runs per file. A project
// without pages or without bitmaps leaves out that step.
const char* const SERIAL_SCRIPT = R"SH(set -e; shopt -s nullglob
src="$1"; out="$2"; here=${0%/*}
mkdir -p "$out"
for d in "$src"/*/; do d=${d%/}; mkdir -p "$out/${d##*/}"; done
pages=("$src"/*.html "$src"/*.txt); bitmaps=("$src"/images/*.bmp)
((${#pages[@]} == 0)) || sh "$here/pages.sh" "$out" "${pages[@]}"
((${#bitmaps[@]} == 0)) || sh "$here/bitmaps.sh" "$out/images" "${bitmaps[@]}"
)SH";

// One helper per bitmap so that the cores share the bitmaps evenly; the pages go in batches.
const char* const PARALLEL_SCRIPT = R"SH(set -e; shopt -s nullglob
src="$1"; out="$2"; here=${0%/*}
mkdir -p "$out"
for d in "$src"/*/; do d=${d%/}; mkdir -p "$out/${d##*/}"; done
pages=("$src"/*.html "$src"/*.txt); bitmaps=("$src"/images/*.bmp)
((${#pages[@]} == 0)) || printf '%s\0' "${pages[@]}" | xargs -0 -P$(nproc) -n 32 sh "$here/pages.sh" "$out"
((${#bitmaps[@]} == 0)) || printf '%s\0' "${bitmaps[@]}" | xargs -0 -P$(nproc) -n 1 sh "$here/bitmaps.sh" "$out/images"
)SH";

// mogrify converts every bitmap in one run, writing into the output folder with -path, with the
// same JPEG settings as bitmaps.sh.
const char* const MOGRIFY_SCRIPT = R"SH(set -e; shopt -s nullglob
src="$1"; out="$2"; here=${0%/*}
mkdir -p "$out"
for d in "$src"/*/; do d=${d%/}; mkdir -p "$out/${d##*/}"; done
pages=("$src"/*.html "$src"/*.txt); bitmaps=("$src"/images/*.bmp)
((${#pages[@]} == 0)) || sh "$here/pages.sh" "$out" "${pages[@]}"
((${#bitmaps[@]} == 0)) ||
  mogrify -path "$out/images" -quality 99 -sampling-factor 4:2:0 -define jpeg:optimize-coding=false -format jpeg "${bitmaps[@]}"
)SH";

// The export with Pillow, in a pool of as many processes as the bench has cores, called as
// `python3 pillow.py processes source output`: the bitmaps of the first subfolder, then the pages,
// one job each, handed to whichever process is free, so that the processes share the work. Pages
// are rewritten as pages.sh rewrites them, bitmaps written as JPEG of quality 99, 4:2:0, with
// libjpeg-turbo's standard Huffman tables (Pillow's default), their colours taken as stored.
const char* const PILLOW_SCRIPT = R"PY(import multiprocessing
import os
import re
import sys

from PIL import Image

BITMAP_NAME = re.compile(rb"\.bmp", re.IGNORECASE)
LINE_END = re.compile(rb"\r\n|\r|\n")


def copy_page(source, target):
    with open(source, "rb") as page:
        text = LINE_END.sub(b"\r\n", BITMAP_NAME.sub(b".jpeg", page.read()))
    if text and not text.endswith(b"\r\n"):
        text += b"\r\n"
    with open(target, "wb") as copy:
        copy.write(text)


def convert_bitmap(source, target):
    with Image.open(source) as picture:
        # JPEG keeps no palette and no alpha: a palette's colours, or the colours under the alpha.
        rgb = picture if picture.mode == "RGB" else picture.convert("RGB")
        rgb.save(target, "JPEG", quality=99, subsampling=2)


def work(job):
    kind, source, target = job
    if kind == "bitmap":
        convert_bitmap(source, target)
    else:
        copy_page(source, target)


def main():
    processes, source, output = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    os.makedirs(output, exist_ok=True)
    entries = sorted(os.scandir(source), key=lambda entry: entry.name)
    folders = [entry.name for entry in entries if entry.is_dir()]
    for folder in folders:
        os.makedirs(os.path.join(output, folder), exist_ok=True)
    jobs = []
    if folders:
        first = os.path.join(source, folders[0])
        for entry in sorted(os.scandir(first), key=lambda entry: entry.name):
            if entry.is_file() and entry.name.lower().endswith(".bmp"):
                jobs.append(("bitmap", entry.path, os.path.join(output, folders[0], entry.name[:-4] + ".jpeg")))
    for entry in entries:
        if entry.is_file() and entry.name.lower().endswith((".txt", ".html")):
            jobs.append(("page", entry.path, os.path.join(output, entry.name)))
    with multiprocessing.Pool(processes) as pool:
        for _ in pool.imap_unordered(work, jobs):
            pass


if __name__ == "__main__":
    main()
)PY";

// Debian's python3, whose Pillow is python3-pil; the first python3 on the PATH may be another
// (pyenv's, a virtual environment's) without it.
const char* const DEBIAN_PYTHON = "/usr/bin/python3";

// What the X server spent while a contestant ran: its minor page faults and its processor time.
struct ServerUsage {
    long faults = 0;
    double seconds = 0;
};

// The X server of the display, found among the processes by its command line (Xvfb :99, Xorg
// :0 ...); 0 when it is not on this machine or cannot be seen.
pid_t XServerPid() {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || display[0] != ':') return 0;
    const std::string number = std::string(display).substr(0, std::string(display).find('.'));
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream file(entry.path() / "cmdline");
        std::vector<std::string> words;
        for (std::string word; std::getline(file, word, '\0');) words.push_back(word);
        if (words.empty()) continue;
        const std::string program = fs::path(words[0]).filename().string();
        if (program != "Xvfb" && program != "Xorg" && program != "X") continue;
        if (std::find(words.begin() + 1, words.end(), number) != words.end()) return std::stoi(name);
    }
    return 0;
}

// The X server's faults and processor time so far, from /proc/pid/stat.
ServerUsage ServerUsageNow(pid_t server) {
    ServerUsage usage;
    if (server == 0) return usage;
    std::ifstream file("/proc/" + std::to_string(server) + "/stat");
    std::string stat;
    std::getline(file, stat);
    // After the command's name in parentheses: state, then fields 4 on; minflt is field 10,
    // utime and stime fields 14 and 15.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::vector<std::string> values;
    for (std::string value; fields >> value;) values.push_back(value);
    if (values.size() < 13) return usage;
    usage.faults = std::stol(values[7]);
    usage.seconds = static_cast<double>(std::stol(values[11]) + std::stol(values[12])) /
                    static_cast<double>(sysconf(_SC_CLK_TCK));
    return usage;
}

struct Contestant {
    std::string name;
    std::function<ChildMeasure(MemorySampling)> run;  // one export, timed, into a clean output folder
    std::vector<ChildMeasure> rounds;  // timed, without the memory sampled
    ChildMeasure memory;  // the one run whose memory is sampled
    std::vector<ServerUsage> server;  // what the X server spent in each round
    fs::path output{};  // where its export goes
    bool peer = false;  // another tool, not the program
    std::string column{};  // a peer's name in the closing table
    std::string difference{};  // how its export differs from the program's, "" when it does not
};

std::vector<double> Seconds(const Contestant& contestant) {
    std::vector<double> seconds;
    for (const ChildMeasure& round : contestant.rounds) seconds.push_back(round.seconds);
    return seconds;
}

// Whether the two files hold the same bytes from `from` on (both shorter is no difference).
bool SameBytesFrom(const fs::path& a, const fs::path& b, std::size_t from) {
    const std::string first = ReadFile(a), second = ReadFile(b);
    if (first.size() != second.size()) return false;
    return first.size() <= from || first.compare(from, std::string::npos, second, from, std::string::npos) == 0;
}

// Where an export differs from the program's reference export of the same project, "" when it
// does not: the same folders and files, every page the same bytes, every JPEG the same bytes
// from byte 20 on. The bytes before are the JFIF header, whose version and density each library
// fills its own way; after it come the quantisation tables, the frame with its sampling factors,
// the Huffman tables and the picture, so the same bytes there are the same JPEG. pages counts the
// files compared byte for byte, jpegs the JPEGs.
std::string DifferenceFromReference(const fs::path& reference, const fs::path& exported, int& pages, int& jpegs) {
    pages = jpegs = 0;
    std::size_t entries = 0;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(reference)) {
        ++entries;
        const fs::path relative = fs::relative(entry.path(), reference);
        const fs::path other = exported / relative;
        if (entry.is_directory()) {
            if (!fs::is_directory(other, error)) return relative.string() + ": no such folder";
            continue;
        }
        if (!fs::is_regular_file(other, error)) return relative.string() + ": no such file";
        const bool jpeg = entry.path().extension() == ".jpeg";
        if (!SameBytesFrom(entry.path(), other, jpeg ? 20 : 0))
            return relative.string() + (jpeg ? ": another JPEG" : ": other bytes");
        ++(jpeg ? jpegs : pages);
    }
    std::size_t exportedEntries = 0;
    for (auto it = fs::recursive_directory_iterator(exported, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error))
        ++exportedEntries;
    if (exportedEntries != entries)
        return std::to_string(exportedEntries) + " files and folders, where the program's export has " +
               std::to_string(entries);
    return "";
}

int JpegFilesIn(const fs::path& folder) {
    int count = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) count += entry.path().extension() == ".jpeg";
    return count;
}

// Each run starts with the files of the runs before it written out, outside the clock. A user's
// export does not find another tool's 2 GB of unwritten pages in the page cache; in the bench
// every run after one that wrote as much would, and the kernel then makes it wait for the disk
// while the dirty pages pass its threshold.
void WriteOutEarlierRuns() { sync(); }

// The time that the progress display takes inside the export runs of one contestant: each run,
// in a child of its own, adds its seconds to the file, as the clock on the wall goes and as the
// main thread's processor time goes, which leaves out the waits for a processor while the
// workers have them all.
struct ProgressCost {
    fs::path file;

    void Add(double seconds, double processorSeconds) const {
        if (FILE* out = std::fopen(file.c_str(), "a")) {
            std::fprintf(out, "%.9f %.9f\n", seconds, processorSeconds);
            std::fclose(out);
        }
    }
    double Total(bool processor = false) const {
        double total = 0, seconds = 0, processorSeconds = 0;
        FILE* in = std::fopen(file.c_str(), "r");
        while (in && std::fscanf(in, "%lf %lf", &seconds, &processorSeconds) == 2)
            total += processor ? processorSeconds : seconds;
        if (in) std::fclose(in);
        return total;
    }
};

double ThreadProcessorSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// One export through the program's own export run in a process of its own: the program is set
// up as its start-up leaves it, and the export run is timed.
// workers: the program's setting (-1 as many as processors, 0 none); processors: how many it may
// run on, the first of those the bench was given (0 for all of them). progress: where the time spent drawing
// the progress goes; nullptr runs the export without a progress display.
ChildMeasure ExportWithProgram(const std::string& projectName, const fs::path& desktop, int bitmaps, int workers,
                               int processors, const ProgressCost* progress, MemorySampling sampling) {
    fs::remove_all(desktop / projectName);
    WriteOutEarlierRuns();
    const ChildMeasure measure = MeasureInChild(
        [&] {
            if (processors > 0) {
                cpu_set_t set;
                CPU_ZERO(&set);
                const int cores = std::min(processors, CoresGiven());
                for (int core = 0; core < cores; ++core) CPU_SET(CpusGiven()[static_cast<std::size_t>(core)], &set);
                if (sched_setaffinity(0, sizeof set, &set) != 0) return -1.0;
            }
            Program program;
            program.exportRun.run.conversionWorkers = workers;
            program.catalogue.SetPathPieces();
            program.catalogue.SetStartFolderAndPattern();
            // The program's own window, drawn before the export starts, as the user sees it before the
            // double-click: its fonts are then in use, and the progress display pays for its own
            // drawing only.
            if (!OpenMainWindow(program.ui.mainWindow, [] { return 0; }).Done()) {
                std::fprintf(stderr, "needs an X display\n");
                return -1.0;
            }
            for (int step = 0; step < WINDOW_DRAWING_STEPS; ++step) PumpMessagesOrWake(-1, 20);
            program.exportRun.images.StartImageLibrary();
            program.ui.selectedProjectName = projectName;
            double progressSeconds = 0, progressProcessorSeconds = 0;
            const auto display = program.exportDialogue.reportProgress;
            program.exportDialogue.reportProgress = nullptr;
            if (progress)
                program.exportDialogue.reportProgress = [&](const ProgressState& state) {
                    const auto start = std::chrono::steady_clock::now();
                    const double processorStart = ThreadProcessorSeconds();
                    display(state);
                    progressSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                    progressProcessorSeconds += ThreadProcessorSeconds() - processorStart;
                };
            // Timed to the closing message, which the user waits for: every file is in place then,
            // and the workers that are still giving their memory back end beside it.
            std::string message;
            std::chrono::steady_clock::time_point start, told;
            program.exportDialogue.showMessageDialog = [&](WindowRecord*, const std::string& text, const std::string&,
                                                           std::uint32_t) {
                told = std::chrono::steady_clock::now();
                message = text;
                return IDOK;
            };
            start = std::chrono::steady_clock::now();
            program.exportDialogue.ExportProject();
            const double seconds = std::chrono::duration<double>(told - start).count();
            if (progress) progress->Add(progressSeconds, progressProcessorSeconds);
            program.exportRun.images.ReleaseLastBitmap();
            DisposeWindow(program.ui.mainWindow);
            if (message != "Finished!") {
                std::fprintf(stderr, "the export reported: %s\n", message.c_str());
                return -1.0;
            }
            return seconds;
        },
        sampling);
    if (JpegFilesIn(desktop / projectName / "images") != bitmaps) {
        std::fprintf(stderr, "the program wrote %d of %d JPEG files\n", JpegFilesIn(desktop / projectName / "images"),
                     bitmaps);
        std::exit(1);
    }
    return measure;
}

// One export by a peer tool: the command line, which is given the project and the output folder.
ChildMeasure ExportWithCommand(const std::string& command, const fs::path& project, const fs::path& out, int bitmaps,
                               MemorySampling sampling) {
    fs::remove_all(out);
    WriteOutEarlierRuns();
    const ChildMeasure measure = MeasureCommand(command + " '" + project.string() + "' '" + out.string() + "'",
                                                sampling);
    if (JpegFilesIn(out / "images") != bitmaps) {
        std::fprintf(stderr, "%s wrote %d of %d JPEG files\n", command.c_str(), JpegFilesIn(out / "images"), bitmaps);
        std::exit(1);
    }
    return measure;
}

struct Options {
    std::string workloads;
    int rounds = 3;
    bool more = false;
    std::vector<int> workers;
    int bitmaps = -1;  // the workloads' bitmaps, when given: this many of their size instead
};

// What a workload's run gives for the closing table.
struct WorkloadResult {
    Workload workload;
    double program = 0;
    std::vector<std::pair<std::string, double>> peers{};  // each peer's column and median
    std::string bestPeer{};
    double best = 0;
    double lowRatio = 0, highRatio = 0;  // the program against the best peer, round by round
    double limit = 0;
    long faults = 0;
    ChildMeasure programMemory{}, bestMemory{};
};

// The fastest peer by its median, of those that wrote the program's export (of all, when none did).
const Contestant& BestPeer(const std::vector<Contestant>& contestants) {
    const Contestant* best = nullptr;
    for (const bool sameOnly : {true, false}) {
        for (const Contestant& contestant : contestants)
            if (contestant.peer && (!sameOnly || contestant.difference.empty()) &&
                (best == nullptr || Median(Seconds(contestant)) < Median(Seconds(*best))))
                best = &contestant;
        if (best) break;
    }
    return *best;
}

void PrintTable(const std::vector<Contestant>& contestants, const Contestant& yardstick) {
    const std::vector<double> base = Seconds(yardstick);
    const double baseMedian = Median(base);
    std::printf("  %-36s %7s %7s %7s  %6s  %-13s  %8s  %-15s  %s\n", "", "fastest", "median", "slowest", "/xargs",
                "round ratios", "faults", "X faults, CPU", "peak memory: tree RSS / tree PSS / own");
    for (const Contestant& contestant : contestants) {
        const std::vector<double> seconds = Seconds(contestant);
        std::vector<double> ratios, faults, serverFaults, serverSeconds;
        for (std::size_t i = 0; i < seconds.size(); ++i) {
            ratios.push_back(seconds[i] / base[i]);
            faults.push_back(static_cast<double>(contestant.rounds[i].minorFaults));
            serverFaults.push_back(static_cast<double>(contestant.server[i].faults));
            serverSeconds.push_back(contestant.server[i].seconds);
        }
        const long rss = contestant.memory.treeRssPeakKiB, pss = contestant.memory.treePssPeakKiB;
        const long own = contestant.memory.ownPeakKiB;
        std::printf("  %-36s %7.3f %7.3f %7.3f  %6.2f  %5.2f - %5.2f  %8.0f  %7.0f %5.2fs  %6.1f / %6.1f / %6.1f MiB\n",
                    contestant.name.c_str(), *std::min_element(seconds.begin(), seconds.end()), Median(seconds),
                    *std::max_element(seconds.begin(), seconds.end()), Median(seconds) / baseMedian,
                    *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()),
                    Median(faults), Median(serverFaults), Median(serverSeconds), static_cast<double>(rss) / 1024,
                    static_cast<double>(pss) / 1024, static_cast<double>(own) / 1024);
    }
}

// Whether every contestant wrote what the program's reference export holds, and where not.
void PrintDifferences(const std::vector<Contestant>& contestants, int pages, int jpegs) {
    bool same = true;
    for (const Contestant& contestant : contestants)
        if (!contestant.difference.empty()) {
            std::printf("  %s wrote another export: %s  DIFFERS\n", contestant.name.c_str(),
                        contestant.difference.c_str());
            same = false;
        }
    if (same)
        std::printf(
            "  every contestant wrote the program's export: %d pages the same bytes, %d JPEG files the same bytes "
            "after their JFIF header\n",
            pages, jpegs);
}

const Contestant* Named(const std::vector<Contestant>& contestants, const std::string& name) {
    const auto found = std::find_if(contestants.begin(), contestants.end(),
                                    [&](const Contestant& c) { return c.name == name; });
    return found == contestants.end() ? nullptr : &*found;
}

// The median of a's times over b's, and whether it is at most the target.
void PrintTarget(const std::vector<Contestant>& contestants, const std::string& a, const std::string& b,
                 double target) {
    const double ratio = Median(Seconds(*Named(contestants, a))) / Median(Seconds(*Named(contestants, b)));
    std::printf("  %s / %s: %.2f (target at most %.2f)%s\n", a.c_str(), b.c_str(), ratio, target,
                ratio <= target ? "" : "  MISSED");
}

// What the progress display costs: the time inside it as a share of the runs that showed it
// (target at most 2 %), and the median run with it against the median run without it.
void PrintProgressCost(const std::vector<Contestant>& contestants, const std::string& shown,
                       const std::vector<std::string>& runsShowingIt, const ProgressCost& cost) {
    double runSeconds = 0;
    for (const std::string& name : runsShowingIt)
        for (const double seconds : Seconds(*Named(contestants, name))) runSeconds += seconds;
    const double share = cost.Total() / runSeconds;
    const double with = Median(Seconds(*Named(contestants, shown)));
    const double without = Median(Seconds(*Named(contestants, shown + ", no progress")));
    std::printf(
        "  progress display, %s: %.1f ms of %.2f s, %.2f %% (target at most 2 %%)%s, of which the main thread's "
        "processor time %.1f ms, %.2f %%; median run %.3f s with it, %.3f s without (%+.1f %%)\n",
        shown.c_str(), cost.Total() * 1000, runSeconds, share * 100, share <= 0.02 ? "" : "  MISSED",
        cost.Total(true) * 1000, cost.Total(true) / runSeconds * 100, with, without, (with / without - 1) * 100);
}

// The peak memory of a contestant, the tree's RSS (the upper bound) in its sampled run, against a
// bound in MiB.
void PrintMemory(const std::vector<Contestant>& contestants, const std::string& name, double boundMiB,
                 const std::string& bound) {
    const double peakMiB = static_cast<double>(Named(contestants, name)->memory.treeRssPeakKiB) / 1024;
    std::printf("  peak memory of %s: %.1f MiB (target at most %s = %.1f MiB)%s\n", name.c_str(), peakMiB,
                bound.c_str(), boundMiB, peakMiB <= boundMiB ? "" : "  MISSED");
}

// The mean of libjpeg-turbo's compression rates in megapixels a second that the command's tjbench
// runs print, quality 99, 4:2:0; 0 when tjbench cannot be run.
double TjbenchRate(const std::string& command) {
    std::fflush(stdout);
    FILE* output = popen(command.c_str(), "r");
    if (output == nullptr) return 0;
    double rates = 0;
    int runs = 0;
    // The result row: "BGR  (TD)  4:2:0    99    1024   768     108.2   1.659   N/A".
    char line[512];
    while (std::fgets(line, sizeof line, output)) {
        char format[16], order[16], subsampling[16];
        int quality = 0, width = 0, height = 0;
        double perf = 0;
        if (std::sscanf(line, "%15s %15s %15s %d %d %d %lf", format, order, subsampling, &quality, &width, &height,
                        &perf) == 7) {
            rates += perf;
            ++runs;
        }
    }
    pclose(output);
    return runs == 0 ? 0 : rates / runs;
}

std::string TjbenchOn(int core, const fs::path& bitmap) {
    return "taskset -c " + std::to_string(core) + " tjbench '" + bitmap.string() +
           "' 99 -subsamp 420 -componly -nowrite -benchtime 1 -warmup 0.2 -quiet 2>/dev/null";
}

// On one core (the first that the bench was given), the others idle.
double TjbenchRate(const fs::path& bitmap) { return TjbenchRate(TjbenchOn(CpusGiven().front(), bitmap)); }

// What each core gets while every core encodes at once: a virtual machine's cores can share
// fewer processors than they are, which the limit over all cores does not know.
double TjbenchRateOnEveryCore(const fs::path& bitmap, int cores) {
    std::string command = "{ ";
    for (int core = 0; core < cores; ++core)
        command += TjbenchOn(CpusGiven()[static_cast<std::size_t>(core)], bitmap) + " & ";
    return TjbenchRate(command + "wait; }");
}

// tjbench's rates on the first bitmap of a group, in megapixels a second, round by round: alone
// on one core, and on each core while every core encodes.
struct EncodeRates {
    BitmapGroup group;
    fs::path sample;  // the bitmap as a PPM
    std::vector<double> alone{}, shared{};
};

// The time to encode every bitmap of the workload on one core at the median rates of its groups,
// and the rates as text: "233.1", or "233.1 (photo), 180.2 (logo)". complete: every group has a rate.
struct Encoding {
    double seconds = 0;
    std::string rates;
    bool complete = true;
};

Encoding EncodingTime(const std::vector<EncodeRates>& groups, bool shared) {
    Encoding encoding;
    char rate[64];
    for (const EncodeRates& rates : groups) {
        const double median = Median(shared ? rates.shared : rates.alone);
        if (median > 0)
            encoding.seconds += static_cast<double>(rates.group.Pixels()) / (median * 1e6);
        else
            encoding.complete = false;
        if (groups.size() == 1)
            std::snprintf(rate, sizeof rate, "%.1f", median);
        else
            std::snprintf(rate, sizeof rate, "%s%.1f (%s)", encoding.rates.empty() ? "" : ", ", median,
                          rates.group.name);
        encoding.rates += rate;
    }
    if (groups.empty()) encoding.rates = "-";
    return encoding;
}

// The time to read every file below the folder once, in one thread.
double ReadingSeconds(const fs::path& folder) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<char> buffer(1 << 20);
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        const int file = open(entry.path().c_str(), O_RDONLY);
        while (file >= 0 && read(file, buffer.data(), buffer.size()) > 0) {}
        if (file >= 0) close(file);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The time to write every file below the folder anew into a fresh folder, in one thread, as an
// export writes them: each folder made, each file created and its bytes written. Each file is read
// before its clock starts, so that only the writing counts; the copy is removed afterwards.
double WritingSeconds(const fs::path& folder, const fs::path& copy) {
    fs::remove_all(copy);
    WriteOutEarlierRuns();
    double seconds = 0;
    const auto timed = [&seconds](const std::function<void()>& step) {
        const auto start = std::chrono::steady_clock::now();
        step();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    timed([&] { mkdir(copy.c_str(), 0755); });
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const fs::path target = copy / fs::relative(entry.path(), folder);
        if (entry.is_directory()) {
            timed([&] { mkdir(target.c_str(), 0755); });
            continue;
        }
        if (!entry.is_regular_file()) continue;
        const std::string bytes = ReadFile(entry.path());
        timed([&] {
            const int file = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            for (std::size_t done = 0; file >= 0 && done < bytes.size();) {
                const ssize_t written = write(file, bytes.data() + done, bytes.size() - done);
                if (written <= 0) break;
                done += static_cast<std::size_t>(written);
            }
            if (file >= 0) close(file);
        });
    }
    fs::remove_all(copy);
    return seconds;
}

// The bytes of bitmap `number` of the group; for PaletteRle8 the bitmap is written by ImageMagick
// into `file` instead (through a PPM beside it), and "" comes back.
std::string MakeBitmap(const BitmapGroup& group, int number, const fs::path& file) {
    const unsigned seed = static_cast<unsigned>(number);
    switch (group.style) {
        case BitmapStyle::Rgb24:
            return WriteBitmap(MakeTestPicture(group.width, group.height, seed), BitmapKind::Rgb24);
        case BitmapStyle::Palette8:
            return WriteBitmap(MakePalettePicture(group.width, group.height, MakePalette(8 + number % 64)),
                               BitmapKind::Palette8);
        case BitmapStyle::Alpha32: {
            BitmapFormat format;
            format.headerSize = 124;
            format.bits = 32;
            format.storage = PixelStorage::BitFields;
            format.red = 0xFF0000;
            format.green = 0xFF00;
            format.blue = 0xFF;
            format.alpha = 0xFF000000;
            return WriteBitmapFile(MakeTestPicture(group.width, group.height, seed), format);
        }
        case BitmapStyle::PaletteRle8: {
            const fs::path photo = fs::path(file).replace_extension(".ppm");
            WritePpm(photo, MakeTestPicture(group.width, group.height, seed));
            const bool written = RunConvert("'" + photo.string() +
                                            "' -colors 256 -compress RLE 'BMP3:" + file.string() + "'");
            fs::remove(photo);
            if (!written) {
                std::fprintf(stderr, "ImageMagick wrote no %s\n", file.c_str());
                std::exit(1);
            }
            return "";
        }
    }
    return "";
}

// Debian's ImageMagick allows itself 256 MiB of memory for pixels (/etc/ImageMagick-6/policy.xml)
// and keeps the rest in a file on disk, which it reads and writes a piece at a time: reducing a
// photo of 8000 x 6000 to 256 colours then takes four minutes instead of ten seconds, for the
// same bytes. The bitmaps of the project are made under this policy, found first through
// MAGICK_CONFIGURE_PATH; the peers run under Debian's, as a user's do.
const char* const MAKING_POLICY = R"XML(<policymap>
  <policy domain="resource" name="memory" value="2GiB"/>
  <policy domain="resource" name="map" value="4GiB"/>
</policymap>
)XML";

// The workload's project, its bitmaps made on every core, or on as many as a quarter of the free
// memory holds where ImageMagick makes them (about 20 bytes a pixel). scratch: a folder for
// ImageMagick's policy.
void MakeProjectHere(const fs::path& project, const Workload& workload, const fs::path& scratch) {
    WriteFile(scratch / "making-policy" / "policy.xml", MAKING_POLICY);
    const ScopedEnv policy("MAGICK_CONFIGURE_PATH", (scratch / "making-policy").string());
    const std::string body = MakePageBody(workload.pageBytes);
    for (int i = 0; i < workload.pages; ++i)
        if (workload.pageStyle == PageStyle::Site)
            WriteFile(project / SitePageName(i), MakeSitePage(i, workload.pageBytes, workload.groups));
        else
            WriteFile(project / ("page" + std::to_string(i) + ".html"), MakePage(i, body));
    MakeFolder(project / "images");
    for (const BitmapGroup& group : workload.groups) {
        int makers = CoresGiven();
        if (group.style == BitmapStyle::PaletteRle8) {
            const std::uint64_t each = static_cast<std::uint64_t>(group.width) *
                                       static_cast<std::uint64_t>(group.height) * 20;
            makers = static_cast<int>(std::clamp<std::uint64_t>(AvailableSystemMemoryBytes() / 4 / each, 1,
                                                                static_cast<std::uint64_t>(makers)));
        }
        std::atomic<int> next = 0;
        std::vector<std::thread> threads;
        for (int maker = 0; maker < makers; ++maker)
            threads.emplace_back([&] {
                for (int i = next++; i < group.count; i = next++) {
                    const fs::path file = project / "images" / (group.name + std::to_string(i) + ".bmp");
                    const std::string bytes = MakeBitmap(group, i, file);
                    if (!bytes.empty()) WriteFile(file, bytes);
                }
            });
        for (std::thread& thread : threads) thread.join();
    }
    // After "images" in the folder order, so that images is the first subfolder, whose bitmaps are converted.
    for (const char* empty : {"scripts", "styles", "video"}) MakeFolder(project / empty);
}

// The workload's project, its bitmaps made on every core, in a child process: every contestant is
// a fork of this process, and what it had allocated would be counted in each one's memory.
void MakeProject(const fs::path& project, const Workload& workload, const fs::path& scratch) {
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        MakeProjectHere(project, workload, scratch);
        _exit(0);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "the project could not be made\n");
        std::exit(1);
    }
}

WorkloadResult BenchWorkload(const fs::path& home, const Workload& workload, const Options& options) {
    const std::string projectName = "export-bench-" + std::to_string(getpid());
    const fs::path project = fs::path(GetStartFolder()) / "ProjectFiles" / projectName;
    const fs::path desktop = home / "Desktop";
    MakeFolder(desktop);
    fs::remove_all(project);

    const int cores = CoresGiven();
    const int bitmaps = workload.Bitmaps();
    // As the export run reckons how many workers the work pays for.
    const int programWorkers = ExportRun::WorkersForBitmaps(cores, static_cast<std::size_t>(bitmaps),
                                                            workload.Pixels());
    std::printf("\n%c: %s (%d); %d rounds; the program starts %d workers on all cores\n", workload.letter,
                workload.description, bitmaps, options.rounds, programWorkers < 2 ? 0 : programWorkers);
    MakeProject(project, workload, home);
    WriteFile(home / "serial.sh", SERIAL_SCRIPT);
    WriteFile(home / "parallel.sh", PARALLEL_SCRIPT);
    WriteFile(home / "mogrify.sh", MOGRIFY_SCRIPT);
    WriteFile(home / "pages.sh", PAGES_HELPER);
    WriteFile(home / "bitmaps.sh", BITMAPS_HELPER);
    WriteFile(home / "pillow.py", PILLOW_SCRIPT);

    const fs::path out = home / "script-export";
    // The program's runs show their progress, as the program does; with --more two run without
    // it, to see what it costs besides the time measured inside it.
    const ProgressCost oneProcess{home / "progress-one-process"}, allCores{home / "progress-all-cores"};
    const auto peer = [&](const std::string& name, const std::string& column, const std::string& command) {
        Contestant contestant{name, [&, command](MemorySampling sampling) {
                                  return ExportWithCommand(command, project, out, bitmaps, sampling);
                              }};
        contestant.output = out;
        contestant.peer = true;
        contestant.column = column;
        return contestant;
    };
    const auto script = [&](const std::string& name, const std::string& column, const char* file) {
        return peer(name, column, "bash '" + (home / file).string() + "'");
    };
    const auto program = [&](const std::string& name, int workers, int processors, const ProgressCost* progress) {
        Contestant contestant{name, [&, workers, processors, progress](MemorySampling sampling) {
                                  return ExportWithProgram(projectName, desktop, bitmaps, workers, processors, progress,
                                                           sampling);
                              }};
        contestant.output = desktop / projectName;
        return contestant;
    };
    std::vector<Contestant> contestants = {
        script("xargs -P$(nproc) script", "xargs", "parallel.sh"),
        peer("Pillow, a pool of " + std::to_string(cores) + " processes", "Pillow",
             std::string(DEBIAN_PYTHON) + " '" + (home / "pillow.py").string() + "' " + std::to_string(cores)),
        program("pictrim, all cores", -1, 0, &allCores),
        program("pictrim, 2 cores", -1, 2, &allCores),
        program("pictrim, one process on 2 cores", 0, 2, &oneProcess),
    };
    if (options.more) {
        contestants.push_back(script("serial script (sed, cjpeg)", "serial", "serial.sh"));
        contestants.push_back(script("mogrify + sed script", "mogrify", "mogrify.sh"));
        contestants.push_back(program("pictrim, one process", 0, 0, &oneProcess));
        contestants.push_back(program("pictrim, one process, no progress", 0, 0, nullptr));
        contestants.push_back(program("pictrim, all cores, no progress", -1, 0, nullptr));
    }
    for (const int workers : options.workers)
        contestants.push_back(program("pictrim, " + std::to_string(workers) + " workers", workers, 0, &allCores));
    if (!options.workers.empty()) contestants.push_back(program("pictrim, 2 workers on 2 cores", 2, 2, &allCores));

    // The program's export, kept as the one that every contestant's must equal: made once before
    // anything is measured, by the program as the user starts it.
    const fs::path reference = home / "reference-export";
    fs::remove_all(reference);
    ExportWithProgram(projectName, desktop, bitmaps, -1, 0, nullptr, MemorySampling::Off);
    fs::rename(desktop / projectName, reference);

    // The memory first, in a run of each contestant of its own, which also warms the page cache:
    // sampling it slows what it samples, by a fifth on d, and more so the more processes a
    // contestant runs. What each run leaves is compared with the reference export then.
    int comparedPages = 0, comparedJpegs = 0;
    for (Contestant& contestant : contestants) {
        contestant.memory = contestant.run(MemorySampling::On);
        contestant.difference = DifferenceFromReference(reference, contestant.output, comparedPages, comparedJpegs);
    }
    // The progress cost is counted over the timed rounds alone.
    fs::remove(oneProcess.file);
    fs::remove(allCores.file);
    // tjbench encodes the first bitmap of each group, as a PPM that ImageMagick makes of it:
    // tjbench reads no RLE and no bitmap header of more than 40 bytes.
    std::vector<EncodeRates> encodeRates;
    for (const BitmapGroup& group : workload.groups) {
        if (group.count == 0) continue;
        EncodeRates rates{group, home / (std::string("tjbench-") + group.name + ".ppm")};
        if (!RunConvert("'" + (project / "images" / (group.name + std::string("0.bmp"))).string() +
                        "' -alpha off 'PPM:" + rates.sample.string() + "'"))
            std::printf("  ImageMagick made no PPM of %s0.bmp for tjbench\n", group.name);
        encodeRates.push_back(rates);
    }
    // Every other round in reverse order, so that no contestant always runs after the same one:
    // a run right after mogrify finds the disk still writing its files out. The limit's parts are
    // measured in each round as well.
    std::vector<double> readings, writings;
    const pid_t server = XServerPid();
    for (int round = 0; round < options.rounds; ++round) {
        for (std::size_t i = 0; i < contestants.size(); ++i) {
            Contestant& contestant = contestants[round % 2 == 0 ? i : contestants.size() - 1 - i];
            const ServerUsage before = ServerUsageNow(server);
            contestant.rounds.push_back(contestant.run(MemorySampling::Off));
            const ServerUsage after = ServerUsageNow(server);
            contestant.server.push_back({after.faults - before.faults, after.seconds - before.seconds});
        }
        for (EncodeRates& rates : encodeRates) {
            rates.alone.push_back(TjbenchRate(rates.sample));
            rates.shared.push_back(TjbenchRateOnEveryCore(rates.sample, cores));
        }
        readings.push_back(ReadingSeconds(project));
        writings.push_back(WritingSeconds(reference, home / "written-copy"));
    }

    const Contestant& xargs = *Named(contestants, "xargs -P$(nproc) script");
    const Contestant& allCoresRun = *Named(contestants, "pictrim, all cores");
    PrintTable(contestants, xargs);
    PrintDifferences(contestants, comparedPages, comparedJpegs);
    const Contestant& best = BestPeer(contestants);
    WorkloadResult result{workload, Median(Seconds(allCoresRun))};
    for (const Contestant& contestant : contestants)
        if (contestant.peer) result.peers.emplace_back(contestant.column, Median(Seconds(contestant)));
    result.bestPeer = best.column;
    result.best = Median(Seconds(best));
    result.programMemory = allCoresRun.memory;
    result.bestMemory = best.memory;
    std::vector<double> ratios, faults;
    for (std::size_t i = 0; i < best.rounds.size(); ++i) {
        ratios.push_back(allCoresRun.rounds[i].seconds / best.rounds[i].seconds);
        faults.push_back(static_cast<double>(allCoresRun.rounds[i].minorFaults));
    }
    result.lowRatio = *std::min_element(ratios.begin(), ratios.end());
    result.highRatio = *std::max_element(ratios.begin(), ratios.end());
    result.faults = static_cast<long>(Median(faults));
    const Encoding alone = EncodingTime(encodeRates, false), shared = EncodingTime(encodeRates, true);
    const double filesSeconds = Median(readings) + Median(writings);
    result.limit = alone.seconds / cores + filesSeconds;
    if (!alone.complete) std::printf("  tjbench gave no encode rate for every bitmap: the limit leaves those out\n");
    std::printf(
        "  the limit: %.3f s (encoding %.3f s on one core at %s Mpixels/s, over %d cores; reading %.3f s; "
        "writing %.3f s)\n",
        result.limit, alone.seconds, alone.rates.c_str(), cores, Median(readings), Median(writings));
    if (shared.complete && alone.complete && shared.seconds > 0) {
        const double sharedLimit = shared.seconds / cores + filesSeconds;
        std::printf(
            "  with every core encoding at once, each gets %s Mpixels/s (%.2f of one alone): the limit at that rate "
            "is %.3f s, and pictrim, all cores / it %.2f\n",
            shared.rates.c_str(), alone.seconds / shared.seconds, sharedLimit, result.program / sharedLimit);
    }
    PrintTarget(contestants, "pictrim, all cores", "xargs -P$(nproc) script", 0.8);
    std::printf(
        "  pictrim, all cores / the best peer, %s: %.2f (rounds %.2f - %.2f); peak memory of the tree (RSS / PSS): "
        "pictrim, all cores %.1f / %.1f MiB, %s %.1f / %.1f MiB\n",
        best.name.c_str(), result.program / result.best, result.lowRatio, result.highRatio,
        static_cast<double>(allCoresRun.memory.treeRssPeakKiB) / 1024,
        static_cast<double>(allCoresRun.memory.treePssPeakKiB) / 1024, best.name.c_str(),
        static_cast<double>(best.memory.treeRssPeakKiB) / 1024, static_cast<double>(best.memory.treePssPeakKiB) / 1024);
    std::printf("  pictrim, all cores / the limit: %.2f (target at most 2.00)%s\n", result.program / result.limit,
                result.program / result.limit <= 2.0 ? "" : "  MISSED");
    if (bitmaps > 0) {
        PrintTarget(contestants, "pictrim, 2 cores", "pictrim, one process on 2 cores", 1.0);
    } else {
        // Without bitmaps there is no worker to start: both runs are the same, and their ratio is noise.
        std::printf(
            "  pictrim, 2 cores / pictrim, one process on 2 cores: %.2f (no bitmaps, so no workers: the same run "
            "twice)\n",
            Median(Seconds(*Named(contestants, "pictrim, 2 cores"))) /
                Median(Seconds(*Named(contestants, "pictrim, one process on 2 cores"))));
    }
    if (options.more) {
        PrintTarget(contestants, "pictrim, one process", "serial script (sed, cjpeg)", 0.8);
        PrintProgressCost(contestants, "pictrim, one process",
                          {"pictrim, one process", "pictrim, one process on 2 cores"}, oneProcess);
        PrintProgressCost(contestants, "pictrim, all cores", {"pictrim, all cores", "pictrim, 2 cores"}, allCores);
    }
    // Each picture in work holds about three copies of itself at 4 bytes a pixel; each process,
    // the main one and every worker, is allowed 20 MiB besides.
    const double pictureMiB = static_cast<double>(workload.LargestPicture()) * 4 / (1024 * 1024);
    PrintMemory(contestants, "pictrim, one process on 2 cores", 3 * pictureMiB + 20, "3 x the picture + 20 MiB");
    const double halfAvailable = static_cast<double>(AvailableSystemMemoryBytes()) / 2 / (1024 * 1024);
    const double withWorkers = std::max(programWorkers, 1) * (3 * pictureMiB + 20) + 20;
    PrintMemory(contestants, "pictrim, all cores", std::min(withWorkers, halfAvailable),
                std::to_string(std::max(programWorkers, 1)) +
                    " x (3 x the picture + 20 MiB) + 20 MiB, and half of the free memory " +
                    std::to_string(static_cast<long>(halfAvailable)) + " MiB");
    fs::remove_all(project);
    fs::remove_all(desktop / projectName);
    fs::remove_all(out);
    fs::remove_all(reference);
    for (const EncodeRates& rates : encodeRates) fs::remove(rates.sample);
    return result;
}

// One line a workload: the program's median on all cores, each peer's, the best peer and the
// program against it (the median ratio, and its spread over the rounds), the program against the
// limit, and the peak memory of the process tree (RSS) of the program and of the best peer.
void PrintSummary(const std::vector<WorkloadResult>& results) {
    if (results.empty()) return;
    int width = 8;
    for (const WorkloadResult& result : results)
        width = std::max(width, static_cast<int>(std::strlen(result.workload.description)) + 3);
    std::printf("\n  %-*s %8s", width, "workload", "pictrim");
    for (const auto& [column, seconds] : results.front().peers) std::printf(" %8s", column.c_str());
    std::printf("  %-8s %-17s %7s  %s\n", "best", "pictrim / best", "/ limit", "peak tree RSS, MiB: pictrim / best");
    for (const WorkloadResult& result : results) {
        std::printf("  %c: %-*s %7.3fs", result.workload.letter, width - 3, result.workload.description,
                    result.program);
        for (const auto& [column, seconds] : result.peers) std::printf(" %7.3fs", seconds);
        std::printf("  %-8s %4.2f (%4.2f-%4.2f)  %7.2f  %8.1f / %.1f\n", result.bestPeer.c_str(),
                    result.program / result.best, result.lowRatio, result.highRatio, result.program / result.limit,
                    static_cast<double>(result.programMemory.treeRssPeakKiB) / 1024,
                    static_cast<double>(result.bestMemory.treeRssPeakKiB) / 1024);
    }
}

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--more") {
            options.more = true;
        } else if (argument == "--rounds" && i + 1 < argc) {
            options.rounds = std::max(1, std::atoi(argv[++i]));
        } else if (argument == "--workers" && i + 1 < argc) {
            for (const char* number = argv[++i]; *number != '\0';) {
                char* end = nullptr;
                options.workers.push_back(static_cast<int>(std::strtol(number, &end, 10)));
                if (end == number || options.workers.back() < 1) return false;
                number = *end == ',' ? end + 1 : end;
            }
        } else if (argument == "--bitmaps" && i + 1 < argc) {
            options.bitmaps = std::max(0, std::atoi(argv[++i]));
        } else if (argument.size() == 1 && argument[0] >= 'a' && argument[0] <= 'g') {
            options.workloads += argument;
        } else {
            return false;
        }
    }
    if (options.workloads.empty()) options.workloads = WORKLOADS_WITHOUT_LETTERS;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: %s [a b c d e f g] [--rounds N] [--more] [--workers N,N,...] [--bitmaps N]\n",
                     argv[0]);
        return 2;
    }
    CpusGiven();  // read before anything else runs
    TempFolder home;
    ScopedEnv homeVar("HOME", home.Path().string());
    ScopedEnv configVar("XDG_CONFIG_HOME", std::nullopt);
    std::printf("%d cores\n", CoresGiven());
    std::vector<WorkloadResult> results;
    for (Workload workload : WORKLOADS) {
        if (options.workloads.find(workload.letter) == std::string::npos) continue;
        if (options.bitmaps >= 0 && !workload.groups.empty()) {
            for (BitmapGroup& group : workload.groups) group.count = options.bitmaps;
            workload.description = workload.withGivenBitmaps;
        }
        results.push_back(BenchWorkload(home.Path(), workload, options));
    }
    PrintSummary(results);
    return 0;
}
