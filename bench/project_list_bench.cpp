// The project list of the real program: from the start of the process to the first paint of a
// list of 1, 10,000 and 20,000 projects, the median of several starts each. The target is a
// list of 20,000 painted within twice the time of a list of one, plus 100 ms. The peer is
// `ls -f ProjectFiles | sort -f`, which reads and sorts the same names in the same run.
//
//   build/bench/project_list_bench [starts]     (needs an X display)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "services/window/window_toolkit.h"
#include "tests/support/medians.h"
#include "tests/support/program_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/x_input.h"

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

// Names whose folder order is not the list's: "p_..." sorts after "pa..." in the folder search
// (by upper case) and before it in the list (by lower case), so the list cannot simply append.
void MakeProjects(const ProgramProcess& program, int count) {
    for (int i = 0; i < count; ++i) {
        const std::string number = std::to_string(100000 + i).substr(1);
        MakeFolder(program.ProjectsFolder() / ((i % 2 ? "p_" : "pa") + number));
    }
}

// Starts the program and waits until the first entry of its list is painted in the list's
// text colour; the time that took.
double TimeToFirstPaint(ProgramProcess& program) {
    const auto start = Clock::now();
    program.Start();
    const XWindowId window = WaitForWindow("Pictrim V 1.00 (KQ) ", std::chrono::seconds(30));
    if (window == 0) {
        std::fprintf(stderr, "the window did not show: %s\n", program.ErrorOutput().c_str());
        std::exit(1);
    }
    const WindowBox box = WindowGeometry(window);
    const bool painted = WaitUntil(
        [&] {
            const ScreenImage entry = CaptureScreen(box.x + 250, box.y + 20, 60, 12);
            return std::find(entry.pixels.begin(), entry.pixels.end(), RGB(255, 252, 252)) != entry.pixels.end();
        },
        std::chrono::seconds(30));
    const double elapsed = Milliseconds(Clock::now() - start);
    if (!painted) {
        std::fprintf(stderr, "the list was not painted\n");
        std::exit(1);
    }
    SendCloseRequest(window);
    program.WaitForExit();
    return elapsed;
}

double TimeListingBySort(const ProgramProcess& program) {
    const std::string command = "ls -f '" + program.ProjectsFolder().string() + "' | sort -f > /dev/null";
    const auto start = Clock::now();
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "ls | sort failed\n");
    return Milliseconds(Clock::now() - start);
}

}  // namespace

int main(int argc, char** argv) {
    const int starts = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    double one = 0;
    for (const int count : {1, 10000, 20000}) {
        ProgramProcess program;
        MakeProjects(program, count);
        std::vector<double> paints, peers;
        for (int i = 0; i < starts; ++i) {
            paints.push_back(TimeToFirstPaint(program));
            peers.push_back(TimeListingBySort(program));
        }
        const double paint = Median(paints), peer = Median(peers);
        if (count == 1) one = paint;
        std::printf(
            "%6d projects: first paint %7.1f ms (fastest %.1f, slowest %.1f over %d starts); "
            "ls | sort -f %6.1f ms; paint over one project's %.2f\n",
            count, paint, *std::min_element(paints.begin(), paints.end()),
            *std::max_element(paints.begin(), paints.end()), starts, peer, paint / one);
        if (count == 20000)
            std::printf("target for 20000: within 2 x %.1f + 100 = %.1f ms: %s\n", one, 2 * one + 100,
                        paint <= 2 * one + 100 ? "met" : "NOT met");
    }
    return 0;
}
