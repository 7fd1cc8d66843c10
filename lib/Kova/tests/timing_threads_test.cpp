// A timer logged on one thread and read on another, as the inspector's "Render" tab reads the
// present and workload threads' timers.
#include "kova/timing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include <kova/testing/watchdog.h>

namespace {

// The writer logs 1, 2, 3...: in a snapshot the newest value says how many were logged, and
// with it where the index stands and what every other slot holds (older values, or the
// zeros of slots not yet written).
void expectConsistent(const Kova::ProfilingTimer::Snapshot& snapshot, double& lastNewest) {
    const uint32_t count = snapshot.count();
    const double newest = snapshot.oldestFirst(count - 1);
    ASSERT_EQ(snapshot.index, uint32_t(newest) % count) << "newest " << newest;
    for (uint32_t i = 0; i < count; i++) {
        const double expected = std::max(0.0, newest - double(count - 1 - i));
        ASSERT_EQ(snapshot.oldestFirst(i), expected) << "slot " << i << " from the oldest, newest " << newest;
    }
    ASSERT_GE(newest, lastNewest) << "a snapshot went back in time";
    lastNewest = newest;
}

TEST(ProfilingTimerThreads, SnapshotsWhileTheOwnerLogsAreWhole) {
    constexpr uint32_t Logs = 40'000;
    Kova::ProfilingTimer timer(8);
    std::atomic<bool> writing{true};
    kova_testing::Watchdog watchdog("a timer's snapshots while its owner logs", std::chrono::seconds(60));
    std::thread owner([&] {
        for (uint32_t value = 1; value <= Logs; value++) {
            timer.logValue(double(value));
            // Lets the reader's copies fall between and across logs.
            std::this_thread::yield();
        }
        writing.store(false);
    });
    double lastNewest = 0.0;
    uint32_t snapshotsWhileWriting = 0;
    while (writing.load()) {
        expectConsistent(timer.snapshot(), lastNewest);
        if (HasFatalFailure()) {
            break;
        }
        snapshotsWhileWriting++;
    }
    owner.join();
    watchdog.done();
    if (HasFatalFailure()) {
        return;
    }
    // The last snapshot sees every log.
    expectConsistent(timer.snapshot(), lastNewest);
    EXPECT_EQ(lastNewest, double(Logs));
    EXPECT_GT(snapshotsWhileWriting, 0u);
}

} // namespace
