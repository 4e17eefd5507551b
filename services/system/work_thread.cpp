/*
 * Runs the work on a std::thread and records its end in m_finished under m_lock, which Finished
 * polls and JoinWithin waits on before the thread is joined.
 */
#include "services/system/work_thread.h"

#include <string>
#include <system_error>
#include <utility>

// The thread itself is std::thread on every system; the wake is the system's own
// (wake_descriptor.cpp, and win32/ on Windows).
Outcome WorkThread::Start(std::function<void()> work) {
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        // Cleared before the thread exists: cleared later, it could overwrite the true that quick
        // work had already set.
        m_finished = false;
    }
    try {
        m_thread = std::thread([this, work = std::move(work)] {
            work();
            {
                const std::lock_guard<std::mutex> hold(m_lock);
                m_finished = true;
            }
            m_ended.notify_all();
            // Follows the setting of m_finished, so that the side it wakes finds Finished true.
            Wake();
        });
    } catch (const std::system_error& refused) {
        const std::lock_guard<std::mutex> hold(m_lock);
        m_finished = true;
        return Outcome::Failed(std::string("no thread could be made: ") + refused.what());
    }
    return {};
}

bool WorkThread::Finished() {
    const std::lock_guard<std::mutex> hold(m_lock);
    return m_finished;
}

bool WorkThread::JoinWithin(std::chrono::milliseconds limit) {
    {
        std::unique_lock<std::mutex> hold(m_lock);
        if (!m_ended.wait_for(hold, limit, [this] { return m_finished; })) return false;
    }
    if (m_thread.joinable()) m_thread.join();
    return true;
}

void WorkThread::Join() {
    if (m_thread.joinable()) m_thread.join();
}

void WorkThread::Abandon() {
    // The detached thread still uses this object's members when the work ends, so the object must
    // outlive it.
    if (m_thread.joinable()) m_thread.detach();
}
