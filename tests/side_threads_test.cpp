// Items worked off by threads side by side: each item once, by one of the threads started.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <mutex>
#include <set>
#include <vector>

#include "services/system/work_thread.h"

namespace {

TEST(SideThreads, EveryItemIsWorkedOffOnceByOneOfTheThreads) {
    // {8, 3} has more threads than items and {3, 0} has no items at all; both must still start the
    // full number of threads asked for.
    const struct {
        int threads;
        std::size_t items;
    } cases[] = {{1, 10}, {4, 1000}, {8, 3}, {3, 0}};
    for (const auto& test : cases) {
        SCOPED_TRACE(std::to_string(test.threads) + " threads, " + std::to_string(test.items) + " items");
        std::vector<std::atomic<int>> times(test.items);
        std::mutex lock;
        std::set<int> callers;
        SideThreads side;
        const int started = side.Start(test.threads, test.items, [&](int thread, std::size_t item) {
            ++times[item];
            // The callback runs on several threads at once. The counters are atomic, but the set
            // is not, so insertions take turns.
            const std::lock_guard<std::mutex> hold(lock);
            callers.insert(thread);
        });
        // Join has to come before the checks, which read callers without the lock and need the
        // counts to be final.
        side.Join();

        EXPECT_EQ(started, test.threads);
        for (std::size_t item = 0; item < test.items; ++item) EXPECT_EQ(times[item].load(), 1) << "item " << item;
        for (const int thread : callers) {
            EXPECT_GE(thread, 0);
            EXPECT_LT(thread, started);
        }
    }
}

}  // namespace
