#pragma once
// The Timer Thread's loop, separated from its clock and its action queue so that the
// ordering, periodic and past-expiry rules can be driven step by step.
#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <utility>

namespace Halvane {

// A timer as the game set it; the Timer Thread works on this copy, never on the record.
struct TimerAction {
    uint32_t timer = 0; // N64 address of the record
    uint64_t expiry = 0;
    uint64_t interval = 0;
    uint32_t queue = 0;
    uint32_t message = 0;
};

class TimerLogic {
public:
    struct Environment {
        virtual ~Environment() = default;
        virtual uint64_t now_ns() = 0;                  // since the start time
        virtual bool try_take(TimerAction& action) = 0; // without waiting
        // Waits for an action: without limit when timeout_us < 0, else up to timeout_us.
        virtual bool wait_take(TimerAction& action, int64_t timeout_us) = 0;
        virtual void fire(const TimerAction& timer) = 0; // post the message
        virtual void write_expiry(uint32_t timer, uint64_t expiry) = 0;
    };

    explicit TimerLogic(Environment& env) : env_(env) {}

    // One pass of the loop: take new actions, then wait for the earliest timer (or an
    // action that arrives first) and fire it when due.
    void step() {
        TimerAction action;
        while (env_.try_take(action)) {
            insert(action);
        }
        while (pending_.empty()) {
            if (env_.wait_take(action, -1)) {
                insert(action);
            }
        }
        TimerAction first = take_first();
        const uint64_t due = count_ns(first.expiry);
        const uint64_t now = env_.now_ns();
        const int64_t left = due > now ? static_cast<int64_t>(std::min<uint64_t>(due - now, INT64_MAX)) : 0;
        if (left >= 1000) {
            // The wait has microsecond precision, so a timer never fires more than 1 us
            // early. (Whole milliseconds would let a timer with under 1 ms left fire at
            // once, and a periodic 1 ms timer fire over and over without waiting.)
            if (env_.wait_take(action, left / 1000)) {
                insert(first);
                insert(action);
                return;
            }
        }
        env_.fire(first);
        if (first.interval != 0) {
            first.expiry = add_counts(first.interval, ((env_.now_ns() / 1000) * 46875) / 1000);
            env_.write_expiry(first.timer, first.expiry);
            insert(first);
        }
    }

    size_t pending() const { return pending_.size(); }

    // Count arithmetic that stops at the largest count instead of wrapping: a timer set
    // further ahead than 64 bits reach waits for ever rather than firing at once.
    static uint64_t add_counts(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

private:
    static uint64_t count_ns(uint64_t count) {
        if (count > UINT64_MAX / 1000) {
            return UINT64_MAX;
        }
        return ((count * 1000) / 46875) * 1000;
    }

    // A timer stands in the set once: a new action for a pending timer replaces it.
    void insert(const TimerAction& action) {
        auto it = by_timer_.find(action.timer);
        if (it != by_timer_.end()) {
            pending_.erase({it->second.expiry, action.timer});
            by_timer_.erase(it);
        }
        pending_.insert({action.expiry, action.timer});
        by_timer_[action.timer] = action;
    }

    TimerAction take_first() {
        auto first = pending_.begin();
        auto it = by_timer_.find(first->second);
        TimerAction action = it->second;
        by_timer_.erase(it);
        pending_.erase(first);
        return action;
    }

    Environment& env_;
    std::set<std::pair<uint64_t, uint32_t>> pending_; // (expiry, address): earliest, then lowest address
    std::map<uint32_t, TimerAction> by_timer_;
};

} // namespace Halvane
