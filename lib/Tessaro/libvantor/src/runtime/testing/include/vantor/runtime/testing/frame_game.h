// A game for tests that run the whole runtime: its entry starts one game thread, the frame
// thread the test gives (use_frame_thread). That thread calls start_frames, which starts the
// idle thread and a repeating timer whose message comes every period, like the VI's retrace
// message, and then waits for each frame with wait_for_frame.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstring>

#include <halvane/messages.h>
#include <halvane/threads.h>
#include <halvane/timers.h>
#include <vantor/mips_context.h>
#include <vantor/runtime/game_entry.h>
#include <vantor/sections.h>

namespace vantor::runtime_testing {

inline constexpr uint32_t kFrameThread = 0x80200000;
inline constexpr uint32_t kIdleThread = 0x80200200;
inline constexpr uint32_t kFrameQueue = 0x80201000;
inline constexpr uint32_t kTimer = 0x80201100;
inline constexpr uint32_t kFrameEntry = 0x80300000;
inline constexpr uint32_t kIdleEntry = 0x80300010;
inline constexpr uint32_t kStacks = 0x80500000;

inline MipsFunction* g_frame_thread = nullptr;

inline void idle_thread(uint8_t* rdram, MipsContext*) {
    run_idle_loop(rdram);
}

inline void register_frame_game_functions(uint8_t*, MipsContext*) {
    put_function(kFrameEntry, g_frame_thread);
    put_function(kIdleEntry, &idle_thread);
}

inline void enter_frame_game(uint8_t* rdram, MipsContext*) {
    Halvane::create_game_thread(rdram, kFrameThread, 2, kFrameEntry, 0, kStacks + 0x4000, 10);
    Halvane::start_game_thread(rdram, kFrameThread);
}

// Makes `entry`'s game start `frame_thread` as its first thread.
inline void use_frame_thread(GameEntry& entry, MipsFunction* frame_thread) {
    g_frame_thread = frame_thread;
    entry.entry_func = &enter_frame_game;
    entry.on_init_callback = &register_frame_game_functions;
}

// On the frame thread: starts the idle thread and the frames, a message every `period`.
inline void start_frames(uint8_t* rdram, std::chrono::nanoseconds period) {
    Halvane::create_game_thread(rdram, kIdleThread, 1, kIdleEntry, 0, kStacks + 0x1000, 0);
    Halvane::start_game_thread(rdram, kIdleThread);
    MipsContext queue;
    std::memset(&queue, 0, sizeof(queue));
    queue.r[mips_reg::a0] = sign_extend_32(kFrameQueue);
    queue.r[mips_reg::a1] = sign_extend_32(kFrameQueue + 0x20);
    queue.r[mips_reg::a2] = 4;
    create_message_queue_vantor(rdram, &queue);
    Halvane::set_timer(rdram, kTimer, 0, Halvane::nanoseconds_to_count(static_cast<uint64_t>(period.count())),
                       kFrameQueue, 1);
}

// On the frame thread: waits for the next frame's message.
inline void wait_for_frame(uint8_t* rdram) {
    Halvane::receive_message(rdram, kFrameQueue, 0, 1);
}

} // namespace vantor::runtime_testing
