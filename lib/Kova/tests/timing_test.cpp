/*
 * Checks Kova's timing helpers against a FakeClock that moves only when a test reads it, sleeps on
 * it or adds to its time, so every expected duration is exact. The covered behaviour is
 * ProfilingTimer's microsecond-truncated measurements and its circular history, Stopwatch
 * truncation, preciseSleepUntil's choice between spinning and sleeping, and the per-thread sleep
 * statistics it learns. The thread priority and naming helpers are checked too. Each test makes
 * its own clock, and the PreciseSleep fixture clears the calling thread's statistics first.
 */
#include "kova/timing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <thread>

namespace {

// A clock that moves only when told to: each read advances it by `readStep`, each
// sleep by what `sleepLength` says.
class FakeClock final : public Kova::Clock {
public:
    int64_t now() const override {
        reads++;
        time += readStep;
        return time;
    }

    void sleepFor(int64_t nanoseconds) const override {
        sleeps++;
        // Without sleepLength a sleep lasts exactly what was asked; with it a test can model
        // sleeps that run long or short.
        time += sleepLength ? sleepLength(nanoseconds) : nanoseconds;
    }

    // Starting at one second keeps deadlines such as time - 1 positive; the counters are mutable
    // because now() and sleepFor() are const overrides.
    mutable int64_t time = 1'000'000'000;
    mutable uint32_t reads = 0;
    mutable uint32_t sleeps = 0;
    int64_t readStep = 0;
    std::function<int64_t(int64_t)> sleepLength;
};

TEST(ProfilingTimer, MeasuresInWholeMicroseconds) {
    FakeClock clock;
    Kova::ProfilingTimer timer(120, clock);
    EXPECT_EQ(timer.snapshot().average(), 0.0);
    timer.start();
    clock.time += 2'345'678;
    // 2,345,678 ns is 2345 whole microseconds, shown in milliseconds as 2.345; the 678 ns
    // remainder is dropped.
    EXPECT_DOUBLE_EQ(timer.end(), 2.345);
    timer.start();
    clock.time += 1'000'999;
    // 1,000,999 ns adds 1.000 ms, and end() returns 3.345, so a second start() adds to the earlier
    // measurement instead of replacing it.
    EXPECT_DOUBLE_EQ(timer.end(), 3.345);
    timer.log();
    EXPECT_EQ(timer.snapshot().index, 1u);
    EXPECT_DOUBLE_EQ(timer.snapshot().history[0], 3.345);
    // After reset() the total is zero, so the next log() writes 0.0 into slot 1.
    timer.reset();
    timer.log();
    EXPECT_EQ(timer.snapshot().history[1], 0.0);
}

TEST(ProfilingTimer, HistoryWrapsAfterItsSize) {
    FakeClock clock;
    Kova::ProfilingTimer timer(120, clock);
    for (int i = 0; i < 120; i++) {
        timer.logValue(double(i));
    }
    const Kova::ProfilingTimer::Snapshot full = timer.snapshot();
    // 120 values fill all 120 slots, so the index wraps to 0 and the average is (0 + ... + 119) /
    // 120 = 59.5.
    EXPECT_EQ(full.index, 0u);
    EXPECT_EQ(full.count(), 120u);
    EXPECT_DOUBLE_EQ(full.average(), 119.0 / 2.0);
    timer.logValue(500.0);
    const Kova::ProfilingTimer::Snapshot wrapped = timer.snapshot();
    // The 121st value overwrites slot 0, and slot 1, now the oldest, still holds 1.0.
    EXPECT_EQ(wrapped.history[0], 500.0);
    EXPECT_EQ(wrapped.history[1], 1.0);
    EXPECT_EQ(wrapped.index, 1u);
    // Oldest first: from the value after the newest round to the newest.
    EXPECT_EQ(wrapped.oldestFirst(0), 1.0);
    EXPECT_EQ(wrapped.oldestFirst(118), 119.0);
    EXPECT_EQ(wrapped.oldestFirst(119), 500.0);
}

TEST(ProfilingTimer, WithoutHistoryLogsNothing) {
    // With a history size of 0, logValue() stores nothing.
    Kova::ProfilingTimer timer(0);
    timer.logValue(3.0);
    timer.logValue(4.0);
    const Kova::ProfilingTimer::Snapshot snapshot = timer.snapshot();
    EXPECT_EQ(snapshot.count(), 0u);
    EXPECT_EQ(snapshot.index, 0u);
    EXPECT_EQ(snapshot.average(), 0.0);
}

TEST(ProfilingTimer, LogAndRestartMeasuresBetweenCalls) {
    FakeClock clock;
    Kova::ProfilingTimer timer(120, clock);
    clock.time += 50'000'000;
    timer.logAndRestart();
    // The 50 ms that passed before the first call is not measured; only the gap between the two
    // calls, 16,000,000 ns = 16 ms, is logged.
    EXPECT_EQ(timer.snapshot().history[0], 0.0);
    clock.time += 16'000'000;
    timer.logAndRestart();
    EXPECT_DOUBLE_EQ(timer.snapshot().history[1], 16.0);
    EXPECT_EQ(timer.snapshot().index, 2u);
}

TEST(Stopwatch, ElapsedMicrosecondsTruncate) {
    FakeClock clock;
    Kova::Stopwatch stopwatch(clock);
    clock.time += 1999;
    // 1999 ns truncates to 1 whole microsecond.
    EXPECT_EQ(stopwatch.elapsedMicroseconds(), 1);
}

class PreciseSleep : public ::testing::Test {
protected:
    // Resets the calling thread's learned statistics so an estimate from an earlier test can't
    // change when a later test sleeps.
    void SetUp() override { Kova::preciseSleepStatistics() = {}; }
};

TEST_F(PreciseSleep, PastDeadlineReturnsAtOnce) {
    FakeClock clock;
    Kova::preciseSleepUntil(clock.time - 1, clock);
    EXPECT_EQ(clock.sleeps, 0u);
    EXPECT_EQ(clock.reads, 1u);
}

TEST_F(PreciseSleep, DeadlineNowReadsTheClockOnceMoreAtMost) {
    FakeClock clock;
    Kova::preciseSleepUntil(clock.time, clock);
    EXPECT_EQ(clock.sleeps, 0u);
    EXPECT_LE(clock.reads, 2u);
}

TEST_F(PreciseSleep, ShortWaitSpinsWithoutSleeping) {
    FakeClock clock;
    // Each read moves the clock by 1 µs, so spinning through about 50 reads reaches a 50 µs
    // deadline without any call to sleepFor().
    clock.readStep = 1000;
    const int64_t deadline = clock.time + 50'000;
    Kova::preciseSleepUntil(deadline, clock);
    EXPECT_EQ(clock.sleeps, 0u);
    EXPECT_GE(clock.time, deadline);
}

TEST_F(PreciseSleep, EstimateLearnsTheRealSleepLength) {
    FakeClock clock;
    clock.readStep = 1000;
    // Sleeps that really take 1 ms with a jitter of +-50 us.
    int toggle = 0;
    clock.sleepLength = [&toggle](int64_t) { return (toggle++ % 2) ? 1'050'000 : 950'000; };
    for (int frame = 0; frame < 20; frame++) {
        const int64_t deadline = clock.time + 16'700'000;
        Kova::preciseSleepUntil(deadline, clock);
        EXPECT_GE(clock.time, deadline);
    }
    const Kova::PreciseSleepStatistics& stats = Kova::preciseSleepStatistics();
    // Alternating sleeps of 950,000 and 1,050,000 ns average 1 ms, which the statistics hold in
    // seconds; the estimate is expected to sit somewhat above that mean.
    EXPECT_NEAR(stats.mean, 0.001, 0.00002);
    EXPECT_GT(stats.estimate, 0.001);
    EXPECT_LT(stats.estimate, 0.0012);

    // Sleeps of 2 ms or more are outliers and leave the statistics alone.
    const Kova::PreciseSleepStatistics before = stats;
    clock.sleepLength = [](int64_t) { return 3'000'000; };
    Kova::preciseSleepUntil(clock.time + 16'700'000, clock);
    EXPECT_EQ(stats.mean, before.mean);
    EXPECT_EQ(stats.estimate, before.estimate);
    EXPECT_EQ(stats.count, before.count);
}

TEST_F(PreciseSleep, StatisticsBelongToEachThread) {
    Kova::preciseSleepStatistics().estimate = 0.5;
    double other = 0.0;
    std::thread([&other] { other = Kova::preciseSleepStatistics().estimate; }).join();
    // The other thread sees 0.0001, its own starting estimate, and not the 0.5 set here.
    EXPECT_EQ(other, 0.0001);
}

TEST(ThreadHelpers, PriorityTable) {
    using platform::ThreadPriority;
    // Index 7 lies past the last listed index and maps to Normal.
    const std::pair<uint32_t, ThreadPriority> table[] = {{0, ThreadPriority::Idle},        {1, ThreadPriority::Lowest},
                                                         {2, ThreadPriority::BelowNormal}, {3, ThreadPriority::Normal},
                                                         {4, ThreadPriority::AboveNormal}, {5, ThreadPriority::Highest},
                                                         {7, ThreadPriority::Normal}};
    for (const auto& [index, priority] : table) {
        EXPECT_EQ(Kova::threadPriorityForIndex(index), priority) << index;
    }
}

TEST(ThreadHelpers, NamesTheCallingThread) {
    // The name is set on a fresh thread, so the test runner's own thread keeps its name.
    std::string name;
    std::thread([&name] {
        Kova::setCurrentThreadName("Kova Present Thread Name");
        name = platform::current_thread_name();
    }).join();
    EXPECT_EQ(name, "Kova Present Thread Name");
}

} // namespace
