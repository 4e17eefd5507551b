#include "services/system/work_thread.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

int BytesWaiting(int descriptor) {
    int bytes = 0;
    return ioctl(descriptor, FIONREAD, &bytes) == 0 ? bytes : -1;
}

void Empty(int descriptor) {
    char bytes[64];
    while (read(descriptor, bytes, sizeof bytes) > 0) {}
}

// Each write wakes the waiting side, so the work's many wakes between two looks of the window
// write once; once the window has looked, the next wake is not lost.
TEST(WorkThread, WakesBetweenTwoLooksWriteOnce) {
    WorkThread work;
    ASSERT_TRUE(work.Reserve().Done());
    for (int i = 0; i < 100; ++i) work.Wake();
    EXPECT_EQ(BytesWaiting(work.WakeDescriptor()), 1);

    Empty(work.WakeDescriptor());
    work.WakeSeen();
    work.Wake();
    work.Wake();
    EXPECT_EQ(BytesWaiting(work.WakeDescriptor()), 1);
}

}  // namespace
