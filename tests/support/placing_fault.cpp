// Loaded into the real program (LD_PRELOAD) by tests that need a worker process to end, or to
// stop short, the moment after it has put a JPEG file in place and before it can say so: as a
// crash or a stop could catch it there. PICTRIM_TEST_AFTER_PLACING says what it does then:
// "kill" ends the worker, "hold" keeps it waiting until it is ended from outside. Only worker
// processes (forks of the program) are caught; the program's own process goes on as ever.
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

const pid_t PROGRAM = getpid();

void AfterPlacing(const char* path) {
    const std::string_view name = path;
    const std::string_view base = name.substr(name.rfind('/') + 1);
    if (getpid() == PROGRAM || !name.ends_with(".jpeg") || base.starts_with(".pictrim-")) return;
    const char* what = std::getenv("PICTRIM_TEST_AFTER_PLACING");
    if (what == nullptr) return;
    if (std::strcmp(what, "kill") == 0) raise(SIGKILL);
    if (std::strcmp(what, "hold") == 0)
        for (;;) pause();
}

template <typename Call>
Call Next(const char* name) {
    return reinterpret_cast<Call>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
    static const auto next = Next<int (*)(int, const char*, int, const char*, int)>("linkat");
    const int done = next(fromFolder, from, toFolder, to, flags);
    if (done == 0) AfterPlacing(to);
    return done;
}

extern "C" int rename(const char* from, const char* to) {
    static const auto next = Next<int (*)(const char*, const char*)>("rename");
    const int done = next(from, to);
    if (done == 0) AfterPlacing(to);
    return done;
}
