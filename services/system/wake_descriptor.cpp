#include "services/system/work_thread.h"

// The work thread's wake on POSIX: a pipe whose reading end the waiting side polls.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

// How many more descriptors the process can open, up to `wanted`: each is taken, then all are
// given back.
int DescriptorsLeft(int probe, int wanted) {
    std::vector<int> taken;
    taken.reserve(static_cast<std::size_t>(std::max(wanted, 0)));
    for (int copy = 0; static_cast<int>(taken.size()) < wanted && (copy = fcntl(probe, F_DUPFD_CLOEXEC, 0)) >= 0;)
        taken.push_back(copy);
    for (const int copy : taken) close(copy);
    return static_cast<int>(taken.size());
}

}  // namespace

WorkThread::WorkThread() = default;

WorkThread::~WorkThread() {
    if (m_thread.joinable()) m_thread.join();
    // An abandoned thread may still wake: its end stays open until the process ends.
    if (m_wake[0] >= 0 && m_finished) {
        close(m_wake[0]);
        close(m_wake[1]);
    }
}

Outcome WorkThread::Reserve() {
    // The pipe is made only now, so that a process short of descriptors has them for its window.
    // Both ends never block: a full pipe already says all there is to say, and the waiting side
    // empties it without waiting.
    if (m_wake[0] < 0 && pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        m_wake[0] = m_wake[1] = -1;
        return Outcome::Failed(std::string("no descriptors for a thread: ") + std::strerror(errno));
    }
    constexpr int NEEDED = CONNECTION_DESCRIPTORS + WORK_DESCRIPTORS;
    if (SpareDescriptors(NEEDED) < NEEDED)
        return Outcome::Failed("too few descriptors left for a thread and the work's files");
    return {};
}

int WorkThread::SpareDescriptors(int upTo) const { return m_wake[0] < 0 ? 0 : DescriptorsLeft(m_wake[0], upTo); }

void WorkThread::Wake() {
    if (m_wake[1] < 0 || m_wakePending.exchange(true)) return;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(m_wake[1], &byte, 1);
}
