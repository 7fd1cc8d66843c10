// The waits and the parking of the boot and main-loop functions, and the runtime's
// hooks around each frame's display list.
#include <game/boot/frame.h>

#include "calls.h"

#include <halvane/threads.h>

#include <atomic>
#include <cstdlib>

namespace game::boot {

namespace {
std::atomic<YieldFn> g_yield{nullptr};
std::atomic<ParkFn> g_park{nullptr};
std::atomic<FrameListHook> g_list_begin{nullptr};
std::atomic<FrameListHook> g_list_end{nullptr};
} // namespace

void set_thread_seams(YieldFn yield, ParkFn park) {
    g_yield.store(yield);
    g_park.store(park);
}

void reset_thread_seams() {
    set_thread_seams(nullptr, nullptr);
}

void set_frame_list_hooks(FrameListHook begin, FrameListHook end) {
    g_list_begin.store(begin);
    g_list_end.store(end);
}

namespace detail {

void yield(uint8_t* rdram) {
    if (const YieldFn f = g_yield.load()) {
        f(rdram);
    } else {
        vantor::yield_game_thread(rdram);
    }
}

void park(uint8_t* rdram) {
    if (const ParkFn f = g_park.load()) {
        f(rdram);
        std::abort(); // a park that returns breaks the caller's assumptions
    }
    vantor::run_idle_loop(rdram);
}

void frame_list_begin(uint8_t* rdram) {
    if (const FrameListHook f = g_list_begin.load()) {
        f(rdram);
    }
}

void frame_list_end(uint8_t* rdram) {
    if (const FrameListHook f = g_list_end.load()) {
        f(rdram);
    }
}

} // namespace detail

} // namespace game::boot
