#pragma once
// Items worked off by threads side by side.
#include <atomic>
#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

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
