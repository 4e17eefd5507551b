#pragma once
// Work on a thread of its own while the thread that started it goes on with the window, and a
// descriptor that becomes readable whenever the work has something to tell (it has moved on to
// another item, or it has ended), so that the window's wait ends at once then. On Linux the
// descriptor is a pipe's end that the wait polls; on Windows it holds the handle of a
// manual-reset event (handles are 32-bit values there), which the wait waits on
// (MsgWaitForMultipleObjects) and empties with ResetEvent.
//
//     WorkThread work;
//     work.Start([&] { ...; work.Wake(); ... });
//     while (!work.Finished()) { PumpMessagesOrWake(work.WakeDescriptor(), 50); work.WakeSeen(); ... }
//     work.Join();
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "services/outcome.h"

class WorkThread {
public:
    WorkThread();
    ~WorkThread();  // joins a thread that was neither joined nor abandoned
    WorkThread(const WorkThread&) = delete;
    WorkThread& operator=(const WorkThread&) = delete;

    // Makes the wake descriptor, and sees that the process can still open the descriptors that a
    // thread's own X connection (its socket, and the authority file while it connects) and the
    // work's files need at once: a page and its copy, a bitmap and its JPEG, the workers'
    // sockets. Fails when it cannot (a tight ulimit -n): the caller then does the work itself.
    // Windows sets no such small limit on a process's handles: Reserve makes the wake's event,
    // and fails only when the system gives none.
    Outcome Reserve();
    // Runs the work on a new thread, after Reserve; the thread before it must have been joined
    // or abandoned. Fails, and runs nothing, when the system gives no thread (a process limit,
    // ulimit -u).
    Outcome Start(std::function<void()> work);
    // How many more descriptors the process can open now, counted up to `upTo`; 0 before Reserve.
    // On Windows, `upTo` once reserved.
    int SpareDescriptors(int upTo) const;
    static constexpr int CONNECTION_DESCRIPTORS = 2;
    static constexpr int WORK_DESCRIPTORS = 8;
    bool Finished();
    // From the work: makes the descriptor readable. Cheap, and it may be called often: only the
    // first Wake after WakeSeen writes, as every write wakes the waiting side.
    void Wake();
    // Readable after Wake; the waiting side empties it (PumpMessagesOrWake does).
    int WakeDescriptor() const { return m_wake[0]; }
    // From the waiting side, once it has emptied the descriptor and before it looks at what the
    // work has done: the next Wake writes again.
    void WakeSeen() { m_wakePending.store(false); }
    // Waits until the work has ended; true when it has within the limit, and the thread is joined.
    bool JoinWithin(std::chrono::milliseconds limit);
    void Join();
    // The thread is left to run until the process ends: for work that cannot be interrupted in
    // the middle of one call and whose result nobody wants any longer.
    void Abandon();

private:
    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_ended;
    bool m_finished = true;
    int m_wake[2] = {-1, -1};
    std::atomic<bool> m_wakePending{false};  // written since the last WakeSeen
};

// Items 0 .. n - 1 worked off by threads side by side: each thread takes the next item that no
// thread has taken, so that the items start in their order and a thread that is done early
// takes more of them. The work function is told which thread calls it (0 .. started - 1), so
// that each thread can keep what it needs from one item to the next.
//
//     SideThreads side;
//     if (side.Start(4, items, [&](int thread, std::size_t item) { ... }) == 0) ...  // none: do them here
//     ...;
//     side.Join();
class SideThreads {
public:
    SideThreads() = default;
    ~SideThreads();  // joins
    SideThreads(const SideThreads&) = delete;
    SideThreads& operator=(const SideThreads&) = delete;

    // Starts up to `threads` threads, as many as the system gives: how many started. With none,
    // no item is worked off. The work function must be safe to call from several threads at once.
    int Start(int threads, std::size_t items, std::function<void(int thread, std::size_t item)> work);
    // Waits until every item has been worked off.
    void Join();

private:
    std::function<void(int, std::size_t)> m_work;
    std::size_t m_items = 0;
    std::atomic<std::size_t> m_next{0};
    std::vector<std::thread> m_threads;
};
