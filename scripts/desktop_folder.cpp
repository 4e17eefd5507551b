// Prints the desktop folder, found by the program's own rule, so that scripts/run makes the
// very folder that the export will write to.
//
//   desktop_folder
#include <cstdio>

#include "services/files/system_folders.h"

int main() {
    std::printf("%s\n", GetSpecialFolder(DESKTOP_FOLDER).c_str());
    return 0;
}
