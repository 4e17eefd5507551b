#include "services/work_thread.h"

#include <fcntl.h>
#include <unistd.h>

#include <utility>

WorkThread::WorkThread() {
    // Both ends never block: a full pipe already says all there is to say, and the waiting side
    // empties it without waiting.
    if (pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) m_wake[0] = m_wake[1] = -1;
}

WorkThread::~WorkThread() {
    if (m_thread.joinable()) m_thread.join();
    // An abandoned thread may still wake: its end stays open until the process ends.
    if (m_wake[0] >= 0 && m_finished) {
        close(m_wake[0]);
        close(m_wake[1]);
    }
}

void WorkThread::Start(std::function<void()> work) {
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        m_finished = false;
    }
    m_thread = std::thread([this, work = std::move(work)] {
        work();
        {
            const std::lock_guard<std::mutex> hold(m_lock);
            m_finished = true;
        }
        m_ended.notify_all();
        Wake();
    });
}

bool WorkThread::Finished() {
    const std::lock_guard<std::mutex> hold(m_lock);
    return m_finished;
}

void WorkThread::Wake() {
    if (m_wake[1] < 0) return;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(m_wake[1], &byte, 1);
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
