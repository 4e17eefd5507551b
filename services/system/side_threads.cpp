#include "services/system/work_thread.h"

#include <system_error>
#include <utility>

// The threads take the items off one counter, so the same code serves every system: std::thread
// is the system's own thread on each.
SideThreads::~SideThreads() { Join(); }

int SideThreads::Start(int threads, std::size_t items, std::function<void(int, std::size_t)> work) {
    m_work = std::move(work);
    m_items = items;
    m_next = 0;
    for (int thread = 0; thread < threads; ++thread) {
        try {
            m_threads.emplace_back([this, thread] {
                for (std::size_t item = m_next++; item < m_items; item = m_next++) m_work(thread, item);
            });
        } catch (const std::system_error&) {
            break;  // no more threads to be had (ulimit -u): those that run take all the items
        }
    }
    return static_cast<int>(m_threads.size());
}

void SideThreads::Join() {
    for (std::thread& thread : m_threads)
        if (thread.joinable()) thread.join();
    m_threads.clear();
}
