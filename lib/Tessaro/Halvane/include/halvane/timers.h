#pragma once
// Time base, the count register and the game's timers.
//
// All time is measured from the start time, taken once when the program's static data
// is initialised. The count register advances at 46.875 MHz; timer expiries are in
// count units. The Timer Thread keeps the pending timers and posts their messages
// through the host message path (kind Timer).
#include <chrono>
#include <cstdint>

#include <vantor/mips_context.h>

namespace Halvane {

// Field offsets of the game's timer record that the runtime uses (N64 offsets).
// Interval and expiry are native 64-bit host values (low word at the lower address);
// only the runtime reads them.
namespace timer_record {
inline constexpr uint32_t interval = 0x08; // count units between firings, 0 = once
inline constexpr uint32_t expiry = 0x10;   // count units since the start time
inline constexpr uint32_t queue = 0x18;    // u32 message queue to notify
inline constexpr uint32_t message = 0x1C;  // u32 message to post
} // namespace timer_record

std::chrono::steady_clock::time_point get_start_time();
std::chrono::nanoseconds time_since_start();
// Count units since the start time (64 bits).
uint64_t get_count();

// count = ((ns / 1000) * 46875) / 1000; ns = ((count * 1000) / 46875) * 1000.
constexpr uint64_t nanoseconds_to_count(uint64_t ns) {
    return ((ns / 1000) * 46875) / 1000;
}
constexpr uint64_t count_to_nanoseconds(uint64_t count) {
    return ((count * 1000) / 46875) * 1000;
}

// Starts the timer: expiry = countdown + now (interval + now when the countdown is 0).
// Writes the record and hands the timer to the Timer Thread. Setting a timer that is
// still pending replaces its pending entry. Returns 0.
int32_t set_timer(uint8_t* rdram, uint32_t timer, uint64_t countdown, uint64_t interval, uint32_t queue,
                  uint32_t message);
// Starts the Timer Thread (once; it runs until the process ends).
void start_timer_thread(uint8_t* rdram);

void sleep_milliseconds(uint32_t milliseconds);
// Returns at or after the time point: sleeps whole milliseconds, rounding up.
void sleep_until(std::chrono::steady_clock::time_point time);

} // namespace Halvane

// Replacement entries of the game's count, time and timer functions.
extern "C" {
void get_count_vantor(uint8_t* rdram, MipsContext* ctx);
void get_time_vantor(uint8_t* rdram, MipsContext* ctx);
void set_timer_vantor(uint8_t* rdram, MipsContext* ctx);
}
