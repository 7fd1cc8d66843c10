/*
 * Supplies timing utilities over a replaceable Clock. A profiling timer logs durations into a ring
 * buffer that other threads can read, and a stopwatch measures elapsed time. A sleep mixes coarse
 * sleeps with a final spin to hit a deadline, and helpers set thread names and priorities.
 * ProfilingTimer writes bump a sequence counter that stays odd during a write, and snapshot
 * retries until it reads a consistent copy. Each thread keeps its own sleep statistics.
 */
#include "kova/timing.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <numeric>
#include <thread>

namespace Kova {

namespace {

class SteadyClock final : public Clock {
public:
    int64_t now() const override {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    void sleepFor(int64_t nanoseconds) const override {
        std::this_thread::sleep_for(std::chrono::nanoseconds(nanoseconds));
    }
};

// One coarse sleep step of the pacing loop.
constexpr int64_t SleepStepNanoseconds = 100'000;
// Observed sleeps this long or longer are outliers and do not teach the estimate.
constexpr double OutlierSeconds = 0.002;

} // namespace

const Clock& Clock::steady() {
    static const SteadyClock clock;
    return clock;
}

ProfilingTimer::ProfilingTimer(uint32_t historySize, const Clock& clock) : history(historySize), clock(&clock) {}

// Truncates, so 1,234,567 ns becomes 1234 µs, reported as 1.234 ms.
double ProfilingTimer::elapsedMs(int64_t now) const {
    // Whole microseconds first, then milliseconds.
    return double((now - startTime) / 1000) / 1000.0;
}

void ProfilingTimer::reset() {
    accumulatedMs = 0.0;
}

void ProfilingTimer::start() {
    startTime = clock->now();
}

double ProfilingTimer::end() {
    accumulatedMs += elapsedMs(clock->now());
    // Zero marks the timer as stopped, which logAndRestart checks.
    startTime = 0;
    return accumulatedMs;
}

void ProfilingTimer::log() {
    logValue(accumulatedMs);
}

void ProfilingTimer::logValue(double milliseconds) {
    // Only the owner writes: its own reads of the counter and the index need no ordering.
    const uint32_t begun = sequence.load(std::memory_order_relaxed);
    sequence.store(begun + 1, std::memory_order_relaxed);
    const uint32_t index = historyIndex.load(std::memory_order_relaxed);
    const uint32_t count = uint32_t(history.size());
    if (count != 0) {
        history[index].store(milliseconds, std::memory_order_release);
    }
    // Wraps to 0 after the last slot, so with 4 slots index 3 goes to 0; with no slots it stays 0.
    historyIndex.store(count != 0 && index + 1 < count ? index + 1 : 0, std::memory_order_release);
    // The count is even again, so readers may now accept their copy.
    sequence.store(begun + 2, std::memory_order_release);
}

void ProfilingTimer::logAndRestart() {
    // A timer that was never started logs only the time between these two clock reads.
    if (startTime == 0) {
        startTime = clock->now();
        accumulatedMs = 0.0;
    }
    const int64_t now = clock->now();
    logValue(accumulatedMs + elapsedMs(now));
    accumulatedMs = 0.0;
    // Restarting at the same instant chains the intervals with no gap between them.
    startTime = now;
}

ProfilingTimer::Snapshot ProfilingTimer::snapshot() const {
    Snapshot copy;
    copy.history.resize(history.size());
    for (;;) {
        const uint32_t before = sequence.load(std::memory_order_acquire);
        // An odd count means a write is in progress. A changed count after the copy means a write
        // happened during it, and the loop retries.
        if ((before & 1) == 0) {
            for (size_t i = 0; i < history.size(); i++) {
                copy.history[i] = history[i].load(std::memory_order_acquire);
            }
            copy.index = historyIndex.load(std::memory_order_acquire);
            if (sequence.load(std::memory_order_relaxed) == before) {
                return copy;
            }
        }
        std::this_thread::yield();
    }
}

double ProfilingTimer::Snapshot::average() const {
    if (history.empty()) {
        return 0.0;
    }
    return std::accumulate(history.begin(), history.end(), 0.0) / double(history.size());
}

Stopwatch::Stopwatch(const Clock& clock) : startTime(clock.now()), clock(&clock) {}

int64_t Stopwatch::elapsedMicroseconds() const {
    return (clock->now() - startTime) / 1000;
}

PreciseSleepStatistics& preciseSleepStatistics() {
    thread_local PreciseSleepStatistics statistics;
    return statistics;
}

void preciseSleepUntil(int64_t deadline, const Clock& clock) {
    int64_t now = clock.now();
    const int64_t remaining = deadline - now;
    if (remaining < 0) {
        return;
    }
    PreciseSleepStatistics& stats = preciseSleepStatistics();
    double remainingSeconds = double(remaining) / 1e9;
    int64_t segmentStart = now;
    // Sleeps in 100 µs steps while the time left exceeds the estimate. The estimate is the mean
    // plus two standard deviations of observed step lengths, kept with Welford's running update.
    // For example, with an estimate of 0.15 ms and 1 ms to go, it sleeps until about 0.15 ms
    // remain.
    while (remainingSeconds > stats.estimate) {
        clock.sleepFor(SleepStepNanoseconds);
        now = clock.now();
        const double observed = double(now - segmentStart) / 1e9;
        segmentStart = now;
        if (observed < OutlierSeconds) {
            stats.count++;
            const double delta = observed - stats.mean;
            stats.mean += delta / double(stats.count);
            stats.m2 += delta * (observed - stats.mean);
            const double stddev = std::sqrt(stats.m2 / double(stats.count - 1));
            stats.estimate = stats.mean + 2.0 * stddev;
        }
        // Subtracting the observed time, outliers included, accounts for oversleeping.
        remainingSeconds -= observed;
    }
    // Busy-waits the rest so the return is not delayed by another sleep step.
    while (clock.now() < deadline) {
    }
}

void setCurrentThreadName(const std::string& name) {
    platform::set_current_thread_name(name);
}

platform::ThreadPriority threadPriorityForIndex(uint32_t index) {
    switch (index) {
    case 0: return platform::ThreadPriority::Idle;
    case 1: return platform::ThreadPriority::Lowest;
    case 2: return platform::ThreadPriority::BelowNormal;
    case 4: return platform::ThreadPriority::AboveNormal;
    case 5: return platform::ThreadPriority::Highest;
    // Index 3 and any value above 5 map to Normal.
    default: return platform::ThreadPriority::Normal;
    }
}

void setCurrentThreadPriority(uint32_t index) {
    platform::set_current_thread_priority(threadPriorityForIndex(index));
}

void sleepMilliseconds(uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

} // namespace Kova
