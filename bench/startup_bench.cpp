// Start-up of the real program: from the start of the process to its main window on the
// screen, listing a projects folder of 50 projects. Prints the median of several starts.
//
//   build/bench/startup_bench [starts]     (needs an X display)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tests/support/program_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/x_input.h"

int main(int argc, char** argv) {
    const int starts = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
    std::vector<double> milliseconds;
    for (int i = 0; i < starts; ++i) {
        ProgramProcess program;
        for (int p = 0; p < 50; ++p) MakeFolder(program.ProjectsFolder() / ("project " + std::to_string(p)));
        const auto start = std::chrono::steady_clock::now();
        program.Start();
        const XWindowId window = WaitForWindow("Pictrim V 1.00 (KQ) ", std::chrono::seconds(10));
        const auto shown = std::chrono::steady_clock::now();
        if (window == 0) {
            std::fprintf(stderr, "the window did not show: %s\n", program.ErrorOutput().c_str());
            return 1;
        }
        milliseconds.push_back(std::chrono::duration<double, std::milli>(shown - start).count());
        SendCloseRequest(window);
        program.WaitForExit();
    }
    std::sort(milliseconds.begin(), milliseconds.end());
    std::printf(
        "start-up to the window shown: median %.1f ms, fastest %.1f ms, slowest %.1f ms over %d starts "
        "(target < 100 ms)\n",
        milliseconds[milliseconds.size() / 2], milliseconds.front(), milliseconds.back(), starts);
    return 0;
}
