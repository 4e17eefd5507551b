// gcc 12's AddressSanitizer takes no lock of its own around fork(): a child forked while another
// thread of its parent held a lock of the allocator waits for it for ever at its first
// allocation. The export's workers are forked so, by the work thread while the window's thread
// and the page-copy threads allocate. Later runtimes lock their allocator, their threads and
// their stack depot for a fork themselves; this does the same for the AddressSanitizer build of
// scripts/sanitize, which links it into every program with the runtime linked statically (these
// functions are the runtime's own, which its shared library does not export).
#include <pthread.h>

namespace __lsan {
void LockThreadRegistry();
void UnlockThreadRegistry();
void LockAllocator();
void UnlockAllocator();
}  // namespace __lsan

namespace __sanitizer {
void StackDepotLockAll();
void StackDepotUnlockAll();
}  // namespace __sanitizer

namespace {

// In the order that the runtime's own leak check takes them.
void LockForFork() {
    __lsan::LockThreadRegistry();
    __lsan::LockAllocator();
    __sanitizer::StackDepotLockAll();
}

void UnlockAfterFork() {
    __sanitizer::StackDepotUnlockAll();
    __lsan::UnlockAllocator();
    __lsan::UnlockThreadRegistry();
}

// Registered as the program starts, before any thread of its own: the handlers that others
// register later run before this one, while the allocator is still free.
const int REGISTERED = pthread_atfork(LockForFork, UnlockAfterFork, UnlockAfterFork);

}  // namespace
