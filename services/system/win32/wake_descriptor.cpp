#include "services/system/work_thread.h"

// The work thread's wake on Windows: a manual-reset event.

#include <windows.h>

#include <cstdint>
#include <string>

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

void WorkThread::Wake() {
    if (m_wake[0] < 0 || m_wakePending.exchange(true)) return;
    SetEvent(WakeEvent(m_wake[0]));
}
