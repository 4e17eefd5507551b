// One export run of the real program's logic in a process of its own, for the tests that must
// run it as another user, on a file system of their own, or kill it half-way:
//
//   export_runner START_FOLDER PROJECT [--as-nobody]
//
// The projects folder is START_FOLDER/ProjectFiles and the desktop comes from $HOME, as for the
// program. The box that ends the run is not shown: its caption, a newline and its text go to
// standard output; the lines for standard error go there as the program writes them. With
// --as-nobody a runner started by root opens its X display first and then becomes the user
// nobody, so that permissions hold for it; started by another user it stays that user.
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "ui/program.h"

namespace {

bool BecomeNobody() {
    if (geteuid() != 0) return true;
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr) return false;
    return setgroups(0, nullptr) == 0 && setgid(nobody->pw_gid) == 0 && setuid(nobody->pw_uid) == 0 &&
           geteuid() == nobody->pw_uid;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: export_runner START_FOLDER PROJECT [--as-nobody]\n");
        return 2;
    }
    const std::string startFolder = argv[1];
    const bool asNobody = argc > 3 && std::strcmp(argv[3], "--as-nobody") == 0;

    Program program;
    program.catalogue.SetPathPieces();
    if (const Outcome opened = OpenWindow(program.ui.mainWindow, 0, 0, 450, 324, WS_THICKFRAME, nullptr,
                                          "export runner", [] { return 0; });
        !opened.Done()) {
        std::fprintf(stderr, "export_runner: %s\n", opened.Reason().c_str());
        return 2;
    }
    if (asNobody && !BecomeNobody()) {
        std::fprintf(stderr, "export_runner: cannot become the user nobody\n");
        return 2;
    }
    program.exportRun.images.StartImageLibrary();
    program.exportRun.getStartFolder = [&] { return startFolder; };
    program.exportDialogue.showMessageDialog = [](WindowRecord*, const std::string& text, const std::string& caption,
                                                  std::uint32_t) {
        std::printf("%s\n%s", caption.c_str(), text.c_str());
        std::fflush(stdout);
        return IDOK;
    };
    program.ui.selectedProjectName = argv[2];
    program.ui.runFlag = 1;
    program.exportDialogue.ExportProject();
    program.exportRun.images.ReleaseLastBitmap();
    DisposeWindow(program.ui.mainWindow);
    return program.ui.runFlag;
}
