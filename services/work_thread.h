#pragma once
// Work on a thread of its own while the thread that started it goes on with the window, and a
// descriptor that becomes readable whenever the work has something to tell (it has moved on to
// another item, or it has ended), so that the window's wait ends at once then.
//
//     WorkThread work;
//     work.Start([&] { ...; work.Wake(); ... });
//     while (!work.Finished()) PumpMessagesOrWake(work.WakeDescriptor(), 50);
//     work.Join();
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class WorkThread {
public:
    WorkThread();
    ~WorkThread();  // joins a thread that was neither joined nor abandoned
    WorkThread(const WorkThread&) = delete;
    WorkThread& operator=(const WorkThread&) = delete;

    // Runs the work on a new thread; the thread before it must have been joined or abandoned.
    void Start(std::function<void()> work);
    bool Finished();
    // From the work: makes the descriptor readable. Cheap, and it may be called often.
    void Wake();
    // Readable after Wake; the waiting side empties it (PumpMessagesOrWake does).
    int WakeDescriptor() const { return m_wake[0]; }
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
};
