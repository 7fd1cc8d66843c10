// The Timer Thread against the real clock. Timers cannot be cancelled, so this runs in a
// program of its own.
#include "thread_harness.h"

#include <halvane/timers.h>

#include <cstring>

namespace {

using namespace halvane_test;
namespace mq = Halvane::message_queue_record;

class TimerClockTest : public GameThreadsTest {
protected:
    void SetUp() override {
        GameThreadsTest::SetUp();
        Halvane::mark_game_start_thread();
        Halvane::start_timer_thread(rdram);
    }
    // Sets a timer through the game's entry: countdown and interval in counts.
    void set_timer(uint32_t timer, uint64_t countdown, uint64_t interval, uint32_t queue, uint32_t message) {
        MipsContext c = test_support::make_context();
        const uint32_t sp = test_support::kTestStackTop - 0x20;
        c.r[mips_reg::sp] = sign_extend_32(sp);
        c.r[mips_reg::a0] = sign_extend_32(timer);
        c.r[mips_reg::a2] = sign_extend_32(static_cast<uint32_t>(countdown >> 32));
        c.r[mips_reg::a3] = sign_extend_32(static_cast<uint32_t>(countdown));
        vantor::mem_wu(rdram, sp + 0x10) = static_cast<uint32_t>(interval >> 32);
        vantor::mem_wu(rdram, sp + 0x14) = static_cast<uint32_t>(interval);
        vantor::mem_wu(rdram, sp + 0x18) = queue;
        vantor::mem_wu(rdram, sp + 0x1C) = message;
        c.r[mips_reg::v0] = 5;
        set_timer_vantor(rdram, &c);
        EXPECT_EQ(c.r[mips_reg::v0], 0u);
    }
    // Delivers posted messages until the ring holds `count` or the limit passes.
    bool wait_for_messages(uint32_t queue, int32_t count, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (vantor::mem_w(rdram, queue + mq::valid) < count) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            Halvane::wait_for_queued_message_timed(rdram, 1);
        }
        return true;
    }
};

TEST_F(TimerClockTest, OneShotAndPeriodicTimersPostOnTime) {
    make_queue(0, 16);
    const uint32_t timer = 0x80380000;
    const auto start = std::chrono::steady_clock::now();
    set_timer(timer, 10 * 46875, 0, queue_at(0), 0x77); // 10 ms
    uint64_t expiry;
    std::memcpy(&expiry, vantor::host_address(rdram, timer + Halvane::timer_record::expiry), 8);
    EXPECT_GE(expiry, 10u * 46875);
    EXPECT_EQ(vantor::mem_wu(rdram, timer + Halvane::timer_record::queue), queue_at(0));

    ASSERT_TRUE(wait_for_messages(queue_at(0), 1, std::chrono::seconds(2)));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(9)); // may fire up to 1 ms early
    EXPECT_EQ(vantor::mem_wu(rdram, queue_at(0) + 0x20), 0x77u);

    // Countdown 0 and an interval of 1 ms: fires about every millisecond.
    make_queue(1, 16);
    const auto periodic_start = std::chrono::steady_clock::now();
    set_timer(timer + 0x20, 0, 46875, queue_at(1), 0x88);
    ASSERT_TRUE(wait_for_messages(queue_at(1), 5, std::chrono::seconds(2)));
    EXPECT_GE(std::chrono::steady_clock::now() - periodic_start, std::chrono::milliseconds(4));
}

} // namespace
