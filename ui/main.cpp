/*
 * Builds the whole program's state for one run and returns its exit code.
 */
#include "ui/program.h"

int main() {
    Program program;
    return program.Run();
}
