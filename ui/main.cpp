#include "services/system/worker_processes.h"
#include "ui/program.h"

int main() {
    // Where workers are the program started anew (Windows), this process may be one.
    if (const std::optional<int> code = RunAsWorkerIfAsked()) return *code;
    Program program;
    return program.Run();
}
