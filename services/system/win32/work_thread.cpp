#include "services/system/work_thread.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <system_error>
#include <utility>

namespace {

// The wake is a manual-reset event, whose handle the header's descriptor holds: handles are
// 32-bit values on Windows in 32-bit and 64-bit processes alike.
HANDLE WakeEvent(int descriptor) { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(descriptor)); }

}  // namespace

WorkThread::WorkThread() = default;

WorkThread::~WorkThread() {
    if (m_thread.joinable()) m_thread.join();
    // An abandoned thread may still wake: its event stays open until the process ends.
    if (m_wake[0] >= 0 && m_finished) CloseHandle(WakeEvent(m_wake[0]));
}

// The event is made only now, as on the other systems the wake's descriptors are. Windows has no
// small limit on a process's handles (16 million) that a thread and its files could run into, so
// the event is all there is to check: once it is there, the work has what it needs.
Outcome WorkThread::Reserve() {
    if (m_wake[0] >= 0) return {};
    // Manual reset: it stays signalled until the waiting side resets it, however many waits it
    // ends meanwhile, as a pipe stays readable until it is emptied.
    const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (event == nullptr)
        return Outcome::Failed("no event for a thread: Windows error " + std::to_string(GetLastError()));
    m_wake[0] = static_cast<int>(reinterpret_cast<std::intptr_t>(event));
    return {};
}

// Handles are not counted against a limit that the work could reach: as many as asked are spare.
int WorkThread::SpareDescriptors(int upTo) const { return m_wake[0] < 0 ? 0 : upTo; }

Outcome WorkThread::Start(std::function<void()> work) {
    {
        const std::lock_guard<std::mutex> hold(m_lock);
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

void WorkThread::Wake() {
    if (m_wake[0] < 0 || m_wakePending.exchange(true)) return;
    SetEvent(WakeEvent(m_wake[0]));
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
    if (m_thread.joinable()) m_thread.detach();
}
