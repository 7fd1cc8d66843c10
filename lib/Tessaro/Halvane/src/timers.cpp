/*
 * Runs the game's timers on the host. set_timer writes the timer record into RDRAM and enqueues a
 * copy on one process-wide blocking queue. A detached Timer Thread drives TimerLogic::step through
 * HostTimerEnvironment: it drains that queue, posts each timer's message when due, and writes a
 * periodic timer's next expiry back into its record. All counts come from time_since_start, which
 * measures from a steady-clock point fixed on the first call to get_start_time;
 * g_start_time_at_load makes that first call happen during static initialisation. The extern "C"
 * wrappers unpack MIPS registers and stack slots into these calls.
 */
#include <halvane/timers.h>

#include <halvane/messages.h>
#include <halvane/threads.h>

#include "timer_logic.h"

#include <vantor/memory.h>

#include <concurrentqueue/blockingconcurrentqueue.h>

#include <cstring>
#include <mutex>
#include <thread>

namespace Halvane {

namespace {

// Taken during static initialisation, before main runs.
[[maybe_unused]] const auto g_start_time_at_load = get_start_time();

// Created on the first call and never deleted, so set_timer and the Timer Thread share one queue
// whichever reaches it first, and no destructor runs at exit while the detached thread may still
// be waiting on it.
moodycamel::BlockingConcurrentQueue<TimerAction>& timer_actions() {
    static auto* q = new moodycamel::BlockingConcurrentQueue<TimerAction>;
    return *q;
}

// Copies the 8 bytes of value as they lie in host memory to wherever vantor maps addr; memcpy
// avoids an unaligned or type-punned 64-bit store.
void write_u64(uint8_t* rdram, uint32_t addr, uint64_t value) {
    std::memcpy(vantor::host_address(rdram, addr), &value, sizeof(value));
}

class HostTimerEnvironment final : public TimerLogic::Environment {
public:
    explicit HostTimerEnvironment(uint8_t* rdram) : rdram_(rdram) {}
    uint64_t now_ns() override { return static_cast<uint64_t>(time_since_start().count()); }
    bool try_take(TimerAction& action) override { return timer_actions().try_dequeue(action); }
    // A negative timeout blocks until an action arrives, which is what step needs when no timer is
    // pending; otherwise the wait gives up after timeout_us microseconds and returns false.
    bool wait_take(TimerAction& action, int64_t timeout_us) override {
        if (timeout_us < 0) {
            timer_actions().wait_dequeue(action);
            return true;
        }
        return timer_actions().wait_dequeue_timed(action, timeout_us);
    }
    void fire(const TimerAction& timer) override {
        post_event_message(timer.queue, timer.message, false, EventMessageKind::Timer);
    }
    // Only a periodic timer's rescheduled expiry arrives here, so the game's record tracks the
    // next firing.
    void write_expiry(uint32_t timer, uint64_t expiry) override {
        write_u64(rdram_, timer + timer_record::expiry, expiry);
    }

private:
    uint8_t* rdram_;
};

// step never returns for good, so this thread runs for the life of the process; that is why
// start_timer_thread detaches it.
void timer_thread_func(uint8_t* rdram) {
    set_host_thread_name("Timer Thread");
    set_host_thread_priority(3);
    HostTimerEnvironment env(rdram);
    TimerLogic logic(env);
    for (;;) {
        logic.step();
    }
}

} // namespace

// The function-local static is set on the first call, so every later time is measured from that
// one point.
std::chrono::steady_clock::time_point get_start_time() {
    static const auto start = std::chrono::steady_clock::now();
    return start;
}

std::chrono::nanoseconds time_since_start() {
    return std::chrono::steady_clock::now() - get_start_time();
}

uint64_t get_count() {
    return nanoseconds_to_count(static_cast<uint64_t>(time_since_start().count()));
}

// A zero countdown makes the first expiry one interval from now; for example, countdown 0 and
// interval 100 at count 500 give expiry 600. add_counts stops at the largest count instead of
// wrapping. The record is written first and a copy is then queued; the Timer Thread works only on
// the copy. The function returns 0 on every path.
int32_t set_timer(uint8_t* rdram, uint32_t timer, uint64_t countdown, uint64_t interval, uint32_t queue,
                  uint32_t message) {
    const uint64_t now = get_count();
    const uint64_t expiry = TimerLogic::add_counts(countdown == 0 ? interval : countdown, now);
    write_u64(rdram, timer + timer_record::expiry, expiry);
    write_u64(rdram, timer + timer_record::interval, interval);
    vantor::mem_wu(rdram, timer + timer_record::queue) = queue;
    vantor::mem_wu(rdram, timer + timer_record::message) = message;
    timer_actions().enqueue(TimerAction{timer, expiry, interval, queue, message});
    return 0;
}

// call_once makes later calls do nothing; the rdram of the first call is the one the thread keeps.
void start_timer_thread(uint8_t* rdram) {
    static std::once_flag once;
    std::call_once(once, [rdram] { std::thread(timer_thread_func, rdram).detach(); });
}

void sleep_milliseconds(uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Rounds up to whole milliseconds so it never returns early. For example, 1.2 ms left is 1200000
// ns, and (1200000 + 999999) / 1000000 gives 2 ms. A target at or before now returns at once.
void sleep_until(std::chrono::steady_clock::time_point time) {
    const auto now = std::chrono::steady_clock::now();
    if (time <= now) {
        return;
    }
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(time - now).count();
    const int64_t ms = (ns + 999999) / 1000000;
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace Halvane

// Only the low 32 bits of the count are returned.
extern "C" void get_count_vantor(uint8_t*, MipsContext* ctx) {
    ctx->r[mips_reg::v0] = static_cast<uint32_t>(Halvane::get_count());
}

// The 64-bit count is split into v0 (high word) and v1 (low word), each sign-extended the way
// 32-bit values sit in MIPS registers.
extern "C" void get_time_vantor(uint8_t*, MipsContext* ctx) {
    const uint64_t count = Halvane::get_count();
    ctx->r[mips_reg::v0] = sign_extend_32(static_cast<uint32_t>(count >> 32));
    ctx->r[mips_reg::v1] = sign_extend_32(static_cast<uint32_t>(count));
}

// The countdown comes in a2:a3 (high:low). The interval, queue and message come from the caller's
// stack at sp+0x10/0x14 (high/low), sp+0x18 and sp+0x1C.
extern "C" void set_timer_vantor(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t sp = static_cast<uint32_t>(ctx->r[mips_reg::sp]);
    const uint64_t countdown =
        (uint64_t(static_cast<uint32_t>(ctx->r[mips_reg::a2])) << 32) | static_cast<uint32_t>(ctx->r[mips_reg::a3]);
    const uint64_t interval = (uint64_t(vantor::mem_wu(rdram, sp + 0x10)) << 32) | vantor::mem_wu(rdram, sp + 0x14);
    const int32_t result = Halvane::set_timer(rdram, static_cast<uint32_t>(ctx->r[mips_reg::a0]), countdown, interval,
                                              vantor::mem_wu(rdram, sp + 0x18), vantor::mem_wu(rdram, sp + 0x1C));
    ctx->r[mips_reg::v0] = sign_extend_32(static_cast<uint32_t>(result));
}
