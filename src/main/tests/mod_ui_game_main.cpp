// A program built on the game shell that runs the mod UI test game (mod_ui_game.h) with the
// program's own renderer and UI: its entry starts a game thread that waits for a frame
// message from a repeating timer and then calls F, over and over until the program ends. It
// prints how many frames the mod's replacement of F has handled after the first 30, so that a
// test sees the mod at work.
#include "mod_ui_game.h"
#include "shell.h"

#include "test_game_code.h"

#include <vantor/memory.h>
#include <vantor/sections.h>

#include <halvane/messages.h>
#include <halvane/threads.h>
#include <halvane/timers.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kFrameThread = 0x80200000;
constexpr uint32_t kIdleThread = 0x80200200;
constexpr uint32_t kFrameQueue = 0x80201000;
constexpr uint32_t kTimer = 0x80201100;
constexpr uint32_t kFrameEntry = 0x80300000;
constexpr uint32_t kIdleEntry = 0x80300010;
constexpr uint32_t kStacks = 0x80500000;

// The code section of the mod bench's test game: F at its start, G 0x40 bytes in.
CodeFunction g_functions[2] = {{&test_game::host_f, 0, 0x40}, {&test_game::host_g, 0x40, 0x40}};
CodeSection g_section = {0x1050, 0x80000450, 0x1000, g_functions, 2, nullptr, 0, 3};

// The frames: a message every 16 ms from a repeating timer, like the VI's retrace message.
void start_frames(uint8_t* rdram) {
    Halvane::create_game_thread(rdram, kIdleThread, 1, kIdleEntry, 0, kStacks + 0x1000, 0);
    Halvane::start_game_thread(rdram, kIdleThread);
    MipsContext queue;
    std::memset(&queue, 0, sizeof(queue));
    queue.r[mips_reg::a0] = sign_extend_32(kFrameQueue);
    queue.r[mips_reg::a1] = sign_extend_32(kFrameQueue + 0x20);
    queue.r[mips_reg::a2] = 4;
    create_message_queue_vantor(rdram, &queue);
    Halvane::set_timer(rdram, kTimer, 0, Halvane::nanoseconds_to_count(16000000), kFrameQueue, 1);
}

void frame_thread(uint8_t* rdram, MipsContext* ctx) {
    start_frames(rdram);
    uint32_t mod_frames = 0;
    for (uint32_t frame = 1;; frame++) {
        Halvane::receive_message(rdram, kFrameQueue, 0, 1);
        ctx->r[mips_reg::a0] = 1;
        test_game::host_f(rdram, ctx);
        mod_frames += static_cast<int32_t>(ctx->r[mips_reg::v0]) == 1001;
        if (frame == 30) {
            std::printf("frames the mod handled: %u of 30\n", mod_frames);
            std::fflush(stdout);
        }
    }
}

void idle_thread(uint8_t* rdram, MipsContext*) {
    vantor::run_idle_loop(rdram);
}

void register_functions(uint8_t*, MipsContext*) {
    vantor::put_function(kFrameEntry, &frame_thread);
    vantor::put_function(kIdleEntry, &idle_thread);
}

void enter_game(uint8_t* rdram, MipsContext*) {
    Halvane::create_game_thread(rdram, kFrameThread, 2, kFrameEntry, 0, kStacks + 0x4000, 10);
    Halvane::start_game_thread(rdram, kFrameThread);
}

} // namespace

int main(int argc, char** argv) {
    vantor::GameEntry entry;
    entry.rom_hash = shell_test::mod_ui_game_rom().hash();
    entry.internal_name = "MODUIGAME";
    entry.display_name = "Mod UI Game";
    entry.game_id = shell_test::kModUiGameId;
    entry.mod_game_id = shell_test::kModUiGameId;
    entry.save_type = 5;
    entry.entrypoint = 0xFFFFFFFF80000400ull;
    entry.entry_func = &enter_game;
    entry.on_init_callback = &register_functions;

    shell::ShellSetup setup;
    setup.games.push_back(entry);
    setup.code_sections = {&g_section, 1, 5};
    return shell::run(argc, argv, setup);
}
