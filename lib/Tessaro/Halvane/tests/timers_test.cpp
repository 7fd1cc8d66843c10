/*
 * Tests the timer scheduling logic through a fake environment whose clock moves only when the
 * logic waits. They cover firing order, waits, re-arming, replacement and overflow. Further tests
 * check the clamp in set_timer, the conversions between nanoseconds and console counts, that the
 * time and count entries read one clock, and the rounding of sleep_until. Each TimerLogicTest case
 * builds a fresh FakeEnvironment and TimerLogic, so no state carries between cases.
 */
#include <halvane/timers.h>

#include "../src/timer_logic.h"

#include <test_support/game_memory.h>
#include <vantor/memory.h>

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <map>
#include <stdexcept>

namespace {

using Halvane::TimerAction;

// Nanoseconds per millisecond; the fake clock and the fired times are in nanoseconds, while timer
// expiries and intervals are in counts.
constexpr uint64_t kMs = 1000000; // nanoseconds
constexpr uint64_t kCountsPerMs = 46875;

// A clock that moves only when the timer logic waits, and an action queue whose items
// arrive at given times.
struct FakeEnvironment : Halvane::TimerLogic::Environment {
    uint64_t now = 0;
    // Ordered by arrival time, so begin() is always the earliest pending action; equal times keep
    // insertion order.
    std::multimap<uint64_t, TimerAction> arrivals;    // by arrival time
    std::vector<int64_t> waits;                       // timeouts asked for, us
    std::vector<std::pair<uint64_t, uint32_t>> fired; // (time, message)
    std::map<uint32_t, uint64_t> written_expiry;

    uint64_t now_ns() override { return now; }
    // Hands out the earliest arrival only once the fake clock has reached its time, so an action
    // never arrives before it is due.
    bool try_take(TimerAction& action) override {
        auto it = arrivals.begin();
        if (it == arrivals.end() || it->first > now) {
            return false;
        }
        action = it->second;
        arrivals.erase(it);
        return true;
    }
    // A negative timeout means wait forever. An arrival within the timeout moves the clock to its
    // time and is taken. Otherwise the clock jumps by the whole timeout, converted from
    // microseconds to nanoseconds, and nothing is returned. An endless wait with nothing left to
    // arrive throws, so a hang in the logic fails the test.
    bool wait_take(TimerAction& action, int64_t timeout_us) override {
        waits.push_back(timeout_us);
        auto it = arrivals.begin();
        if (it != arrivals.end() && (timeout_us < 0 || it->first <= now + uint64_t(timeout_us) * 1000)) {
            // max keeps the clock from moving back when the arrival time is already behind now.
            now = std::max(now, it->first);
            return try_take(action);
        }
        if (timeout_us < 0) {
            throw std::logic_error("the timer logic would wait forever");
        }
        now += uint64_t(timeout_us) * 1000;
        return false;
    }
    void fire(const TimerAction& timer) override { fired.emplace_back(now, timer.message); }
    void write_expiry(uint32_t timer, uint64_t expiry) override { written_expiry[timer] = expiry; }

    // The fourth action field is fixed at 0x80200000 for every action; the interval defaults to 0,
    // a one-shot timer.
    void add(uint64_t at, uint32_t timer, uint64_t expiry_ms_counts, uint32_t message, uint64_t interval = 0) {
        arrivals.emplace(at, TimerAction{timer, expiry_ms_counts, interval, 0x80200000, message});
    }
};

// Truncates toward zero. For example, 1.904 ms gives 89250 counts and 0.0005 ms gives 23 counts,
// about 490 ns.
uint64_t counts_ms(double ms) {
    return static_cast<uint64_t>(ms * kCountsPerMs);
}

class TimerLogicTest : public ::testing::Test {
protected:
    FakeEnvironment env;
    Halvane::TimerLogic logic{env};

    void steps(int n) {
        for (int i = 0; i < n; i++) {
            logic.step();
        }
    }
    std::vector<uint32_t> messages() {
        std::vector<uint32_t> out;
        for (auto& [at, m] : env.fired) {
            out.push_back(m);
        }
        return out;
    }
};

// All three actions arrive at time 0. The 1 ms timer fires first, and the two 2 ms timers tie, so
// the lower address 0x80100010 (message 2) fires before 0x80100030 (message 1).
TEST_F(TimerLogicTest, FiresByExpiryThenByAddress) {
    env.add(0, 0x80100030, counts_ms(2), 1);
    env.add(0, 0x80100010, counts_ms(2), 2);
    env.add(0, 0x80100020, counts_ms(1), 3);
    steps(3);
    EXPECT_EQ(messages(), (std::vector<uint32_t>{3, 2, 1}));
    EXPECT_EQ(logic.pending(), 0u);
}

TEST_F(TimerLogicTest, WaitsUntilDueAndNeverFiresEarly) {
    struct Case {
        const char* name;
        uint64_t now;
        double expiry_ms;
        std::vector<int64_t> waits;
        uint64_t fired_at;
    };
    // In the last case, 23 counts is under a microsecond, so the logic fires without asking for a
    // wait.
    const Case cases[] = {
        {"already past: at once, without a wait", 10 * kMs, 5, {}, 10 * kMs},
        {"1.904 ms left: waits 1904 us", 0, 1.904, {1904}, 1904000},
        {"0.504 ms left: waits 504 us", 0, 0.504, {504}, 504000},
        {"exactly due: no wait", 3 * kMs, 3, {}, 3 * kMs},
        {"under a microsecond left: no wait", 0, 0.0005, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeEnvironment e;
        Halvane::TimerLogic l(e);
        e.now = c.now;
        e.add(c.now, 0x80100000, counts_ms(c.expiry_ms), 9);
        l.step();
        EXPECT_EQ(e.waits, c.waits);
        ASSERT_EQ(e.fired.size(), 1u);
        EXPECT_EQ(e.fired[0].first, c.fired_at);
    }
}

// Each re-arm counts from the firing time and not from the first expiry, so the firings land at 1,
// 2 and 3 ms. pending() of 1 shows the timer is still armed after the third firing.
TEST_F(TimerLogicTest, PeriodicTimerCountsFromEachFiring) {
    env.add(0, 0x80100000, counts_ms(1), 7, kCountsPerMs);
    steps(3);
    ASSERT_EQ(env.fired.size(), 3u);
    EXPECT_EQ(env.fired[0].first, 1 * kMs);
    EXPECT_EQ(env.fired[1].first, 2 * kMs);
    EXPECT_EQ(env.fired[2].first, 3 * kMs);
    EXPECT_EQ(env.written_expiry[0x80100000], counts_ms(4)); // interval + count at the last firing
    EXPECT_EQ(logic.pending(), 1u);
}

// The 10 ms timer makes the logic wait. The wait is cut short at 1 ms by the second action, whose
// 2 ms expiry is earlier, so that one fires first.
TEST_F(TimerLogicTest, AnActionArrivingDuringTheWaitIsServedFirstWhenEarlier) {
    env.add(0, 0x80100000, counts_ms(10), 1);
    env.add(1 * kMs, 0x80100010, counts_ms(2), 2);
    steps(3);
    ASSERT_EQ(env.fired.size(), 2u);
    EXPECT_EQ(messages(), (std::vector<uint32_t>{2, 1}));
    EXPECT_EQ(env.fired[0].first, 2 * kMs);
    EXPECT_EQ(env.fired[1].first, 10 * kMs);
}

// The same address re-set at 1 ms drops its 10 ms entry. That gives firings at 3 ms and then 5 ms,
// and pending() is 0 with no third firing.
TEST_F(TimerLogicTest, SettingAPendingTimerAgainReplacesIt) {
    env.add(0, 0x80100000, counts_ms(10), 1);
    env.add(0, 0x80100010, counts_ms(5), 2);
    env.add(1 * kMs, 0x80100000, counts_ms(3), 3); // the first timer set again, earlier
    steps(3);
    EXPECT_EQ(messages(), (std::vector<uint32_t>{3, 2}));
    EXPECT_EQ(logic.pending(), 0u);
    // And set again later than before: it fires once, at the new time.
    FakeEnvironment e;
    Halvane::TimerLogic l(e);
    e.add(0, 0x80100000, counts_ms(2), 1);
    e.add(0, 0x80100000, counts_ms(6), 4);
    l.step();
    ASSERT_EQ(e.fired.size(), 1u);
    EXPECT_EQ(e.fired[0], (std::pair<uint64_t, uint32_t>{6 * kMs, 4}));
    EXPECT_EQ(l.pending(), 0u);
}

TEST_F(TimerLogicTest, CountsBeyondTheRangeOfTimeWaitInsteadOfWrapping) {
    // 2^62 counts in nanoseconds do not fit 64 bits; wrapped they would be 0 and fire at once.
    env.add(0, 0x80100000, uint64_t(1) << 62, 1);
    // Fires after 1 ms; re-armed with the largest interval, its expiry must not wrap into the past.
    env.add(0, 0x80100010, counts_ms(1), 2, UINT64_MAX);
    // The first step fires the 1 ms timer after a 1000 us wait. The second step waits the huge
    // remaining time of the 2^62-count timer, which the fake clock covers in one jump.
    steps(2);
    EXPECT_EQ(env.written_expiry[0x80100010], UINT64_MAX);
    ASSERT_EQ(env.waits.size(), 2u);
    EXPECT_EQ(env.waits[0], 1000);
    EXPECT_GT(env.waits[1], int64_t(1) << 50); // about 36 years, in microseconds
    EXPECT_EQ(messages(), (std::vector<uint32_t>{2, 1}));
}

class SetTimerTest : public test_support::GameMemoryTest {};

TEST_F(SetTimerTest, ACountdownBeyondTheCountRangeDoesNotWrapIntoThePast) {
    constexpr uint32_t kTimer = 0x80100000;
    // The countdown added to the current count would pass 2^64, so the stored expiry saturates at
    // UINT64_MAX.
    EXPECT_EQ(Halvane::set_timer(rdram, kTimer, UINT64_MAX - 1, 0, 0, 0), 0);
    uint64_t expiry;
    std::memcpy(&expiry, vantor::host_address(rdram, kTimer + Halvane::timer_record::expiry), sizeof(expiry));
    EXPECT_EQ(expiry, UINT64_MAX);
}

TEST(CountConversion, TruncatesAsTheConsoleCounts) {
    struct Case {
        uint64_t ns;
        uint64_t count;
    };
    // 1000 ns is 46.875 counts, kept as 46. 91625000000 ns gives 4294921875, which still fits in
    // 32 bits.
    const Case to_count[] = {
        {0, 0}, {999, 0}, {1000, 46}, {1 * kMs, 46875}, {1000000000, 46875000}, {91625000000, 4294921875}};
    for (const Case& c : to_count) {
        EXPECT_EQ(Halvane::nanoseconds_to_count(c.ns), c.count) << c.ns;
    }
    const Case to_ns[] = {{0, 0}, {0, 1}, {1000, 47}, {1 * kMs, 46875}, {2 * kMs, 93750}};
    for (const Case& c : to_ns) {
        EXPECT_EQ(Halvane::count_to_nanoseconds(c.count), c.ns) << c.count;
    }
}

// The time entry returns 64 bits split over v0 (high) and v1 (low), each word sign-extended. It
// must fall between two native reads and never go back across iterations.
TEST(CountAndTime, EntriesReadOneConsistentClock) {
    MipsContext ctx{};
    uint64_t previous = 0;
    for (int i = 0; i < 100; i++) {
        const uint64_t before = Halvane::get_count();
        get_time_vantor(nullptr, &ctx);
        EXPECT_EQ(ctx.r[mips_reg::v0], sign_extend_32(static_cast<uint32_t>(ctx.r[mips_reg::v0])));
        EXPECT_EQ(ctx.r[mips_reg::v1], sign_extend_32(static_cast<uint32_t>(ctx.r[mips_reg::v1])));
        const uint64_t time = (ctx.r[mips_reg::v0] << 32) | static_cast<uint32_t>(ctx.r[mips_reg::v1]);
        get_count_vantor(nullptr, &ctx);
        const uint64_t after = Halvane::get_count();
        EXPECT_LE(before, time);
        EXPECT_LE(time, after);
        EXPECT_GE(time, previous);
        EXPECT_LE(ctx.r[mips_reg::v0], 0xFFFFFFFFull); // the low word, zero-extended
        // The count entry reads the same clock: between the time read before and after.
        EXPECT_LE(static_cast<uint32_t>(ctx.r[mips_reg::v0]) - static_cast<uint32_t>(time),
                  static_cast<uint32_t>(after) - static_cast<uint32_t>(time));
        previous = time;
    }
}

// A 1.5 ms target must take at least 2 ms.
TEST(Sleep, SleepUntilRoundsUpToWholeMilliseconds) {
    const auto start = std::chrono::steady_clock::now();
    Halvane::sleep_until(start + std::chrono::microseconds(1500));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2));
    const auto before = std::chrono::steady_clock::now();
    Halvane::sleep_until(before - std::chrono::seconds(1)); // in the past: returns at once
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(500));
}

} // namespace
