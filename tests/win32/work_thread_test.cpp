// The work thread's wake on Windows: a manual-reset event that the window's wait waits on.
#include "services/system/work_thread.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>

namespace {

using namespace std::chrono_literals;

HANDLE WakeEvent(const WorkThread& work) {
    return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(work.WakeDescriptor()));
}

bool Signalled(const WorkThread& work) { return WaitForSingleObject(WakeEvent(work), 0) == WAIT_OBJECT_0; }

// A wake from the work ends a wait that would otherwise last, as the window's wait
// (MsgWaitForMultipleObjects on the event) does; the work's end wakes it too.
TEST(WorkThread, AWakeEndsTheWait) {
    WorkThread work;
    ASSERT_TRUE(work.Reserve().Done());
    ASSERT_TRUE(work.Start([&] {
                        std::this_thread::sleep_for(100ms);
                        work.Wake();
                        std::this_thread::sleep_for(300ms);
                    })
                    .Done());

    const auto waiting = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForSingleObject(WakeEvent(work), 10000), WAIT_OBJECT_0);
    EXPECT_LT(std::chrono::steady_clock::now() - waiting, 5s);
    EXPECT_FALSE(work.Finished());
    ResetEvent(WakeEvent(work));
    work.WakeSeen();

    EXPECT_EQ(WaitForSingleObject(WakeEvent(work), 10000), WAIT_OBJECT_0) << "the end wakes";
    EXPECT_TRUE(work.JoinWithin(5s));
    EXPECT_TRUE(work.Finished());
}

// The event stays signalled until the waiting side resets it, however many waits it ends; once
// that side has looked, the next wake signals it again.
TEST(WorkThread, TheWakeStaysUntilItIsSeen) {
    WorkThread work;
    EXPECT_EQ(work.SpareDescriptors(10), 0) << "nothing is reserved yet";
    ASSERT_TRUE(work.Reserve().Done());
    EXPECT_FALSE(Signalled(work));
    for (int i = 0; i < 100; ++i) work.Wake();
    EXPECT_TRUE(Signalled(work));
    EXPECT_TRUE(Signalled(work));

    ResetEvent(WakeEvent(work));
    EXPECT_FALSE(Signalled(work));
    work.WakeSeen();
    work.Wake();
    EXPECT_TRUE(Signalled(work));
}

// Windows sets no small limit on handles: a reserved thread has as many spare as it asks for.
TEST(WorkThread, ReservingLeavesTheWorkItsHandles) {
    WorkThread work;
    ASSERT_TRUE(work.Reserve().Done());
    ASSERT_TRUE(work.Reserve().Done()) << "a second reserve keeps the event";
    EXPECT_EQ(work.SpareDescriptors(WorkThread::CONNECTION_DESCRIPTORS + WorkThread::WORK_DESCRIPTORS),
              WorkThread::CONNECTION_DESCRIPTORS + WorkThread::WORK_DESCRIPTORS);
}

}  // namespace
