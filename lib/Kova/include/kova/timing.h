#pragma once

// Timers, frame pacing and the helpers that renderer threads use to name themselves,
// set their priority and sleep. Times are steady-clock nanoseconds in signed 64-bit
// integers; profiling values are milliseconds in doubles.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include <platform/threads.h>

namespace Kova {

// The source of time and of coarse sleeps. The steady clock is used everywhere except in
// tests, which hand in a clock of their own.
class Clock {
public:
    virtual ~Clock() = default;
    virtual int64_t now() const = 0;
    virtual void sleepFor(int64_t nanoseconds) const = 0;

    static const Clock& steady();
};

// A frame time measured on one thread (the one that starts, ends and logs it) and drawn on
// another: the history of the last values logged is read through snapshots, which any thread
// may take while the owner logs. Logging costs the owner a few stores and no lock.
class ProfilingTimer {
public:
    // The history as it was between two logs: the values and the index of the next one to
    // be written belong together.
    struct Snapshot {
        std::vector<double> history;
        uint32_t index = 0;

        uint32_t count() const { return uint32_t(history.size()); }
        // The i-th value from the oldest (the one at `index`).
        double oldestFirst(uint32_t i) const { return history[(index + i) % history.size()]; }
        double average() const;
    };

    explicit ProfilingTimer(uint32_t historySize, const Clock& clock = Clock::steady());

    // The owner's calls.
    void reset();
    void start();
    // Adds the time since `start` and returns the accumulated milliseconds.
    double end();
    void log();
    void logValue(double milliseconds);
    // Logs the time since the previous call (about zero on the first call).
    void logAndRestart();

    // Any thread's call. A reader that meets a log half-written tries again: the owner
    // finishes one in a few stores.
    Snapshot snapshot() const;

private:
    double elapsedMs(int64_t now) const;

    // Odd while a log is being written. The history and the index are written with release
    // stores and read with acquire loads, so a reader that sees any part of a later log also
    // sees the counter move on and takes its copy again.
    std::atomic<uint32_t> sequence{0};
    std::vector<std::atomic<double>> history;
    std::atomic<uint32_t> historyIndex{0};
    // The owner's alone.
    double accumulatedMs = 0.0;
    int64_t startTime = 0;
    const Clock* clock;
};

class Stopwatch {
public:
    explicit Stopwatch(const Clock& clock = Clock::steady());
    int64_t elapsedMicroseconds() const;

private:
    int64_t startTime;
    const Clock* clock;
};

// What one thread has learnt about the real length of its coarse sleeps.
struct PreciseSleepStatistics {
    double estimate = 0.0001;
    double mean = 0.0001;
    double m2 = 0.0;
    uint64_t count = 1;
};

// The calling thread's statistics (each thread has its own).
PreciseSleepStatistics& preciseSleepStatistics();

// Returns at or just after `deadline` (steady-clock nanoseconds): sleeps in short steps
// while the remaining time exceeds the learnt length of one sleep, then spins.
void preciseSleepUntil(int64_t deadline, const Clock& clock = Clock::steady());

// Names the calling thread ("Kova Present", ...).
void setCurrentThreadName(const std::string& name);
// Priority index: 0 idle, 1 lowest, 2 below normal, 3 normal, 4 above normal,
// 5 highest; any other index normal.
platform::ThreadPriority threadPriorityForIndex(uint32_t index);
void setCurrentThreadPriority(uint32_t index);
void sleepMilliseconds(uint32_t milliseconds);

} // namespace Kova
