#pragma once

// Timers, frame pacing and the helpers that renderer threads use to name themselves,
// set their priority and sleep. Times are steady-clock nanoseconds in signed 64-bit
// integers; profiling values are milliseconds in doubles.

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

class ProfilingTimer {
public:
    explicit ProfilingTimer(uint32_t historySize, const Clock& clock = Clock::steady());

    void reset();
    void start();
    // Adds the time since `start` and returns the accumulated milliseconds.
    double end();
    void log();
    void logValue(double milliseconds);
    // Logs the time since the previous call (about zero on the first call).
    void logAndRestart();

    uint32_t getIndex() const { return historyIndex; }
    uint32_t getCount() const { return uint32_t(history.size()); }
    const double* getHistory() const { return history.data(); }
    double getAverage() const;
    double getAccumulated() const { return accumulatedMs; }

private:
    double elapsedMs(int64_t now) const;
    void advance();

    std::vector<double> history;
    uint32_t historyIndex = 0;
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
