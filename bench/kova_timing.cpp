// Frame pacing: how far past its deadline preciseSleepUntil returns, and how much of the
// wait it spends spinning instead of sleeping; and what logging a frame time costs the
// thread that logs it (the present, workload and graphics threads, every frame).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "kova/timing.h"

namespace {

// The steady clock, noting when the last coarse sleep ended.
class ObservedClock final : public Kova::Clock {
public:
    int64_t now() const override { return Kova::Clock::steady().now(); }
    void sleepFor(int64_t nanoseconds) const override {
        Kova::Clock::steady().sleepFor(nanoseconds);
        lastSleepEnd = now();
    }
    mutable int64_t lastSleepEnd = 0;
};

void BM_PreciseSleepUntil(benchmark::State& state) {
    const int64_t wait = state.range(0);
    ObservedClock clock;
    std::vector<double> overshoots;
    double spinFractionSum = 0.0;
    for (auto _ : state) {
        const int64_t start = clock.now();
        const int64_t deadline = start + wait;
        clock.lastSleepEnd = start;
        Kova::preciseSleepUntil(deadline, clock);
        const int64_t end = clock.now();
        overshoots.push_back(double(end - deadline) / 1000.0);
        spinFractionSum += double(end - clock.lastSleepEnd) / double(wait);
    }
    std::sort(overshoots.begin(), overshoots.end());
    state.counters["median_overshoot_us"] = overshoots[overshoots.size() / 2];
    state.counters["p99_overshoot_us"] = overshoots[std::min(overshoots.size() - 1, overshoots.size() * 99 / 100)];
    state.counters["spin_fraction"] = spinFractionSum / double(overshoots.size());
}
BENCHMARK(BM_PreciseSleepUntil)->Arg(1'000'000)->Arg(16'700'000)->UseRealTime()->Unit(benchmark::kMillisecond);

// A value measured elsewhere (the GPU's timestamps).
void BM_ProfilingTimerLogValue(benchmark::State& state) {
    Kova::ProfilingTimer timer(120);
    double value = 0.0;
    for (auto _ : state) {
        timer.logValue(value);
        value += 0.25;
    }
}
BENCHMARK(BM_ProfilingTimerLogValue);

// The time since the previous call, read from the steady clock (the present thread's timer).
void BM_ProfilingTimerLogAndRestart(benchmark::State& state) {
    Kova::ProfilingTimer timer(120);
    for (auto _ : state) {
        timer.logAndRestart();
    }
}
BENCHMARK(BM_ProfilingTimerLogAndRestart);

} // namespace
