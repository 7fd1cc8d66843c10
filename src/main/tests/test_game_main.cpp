// A program built on the game shell that runs a test game instead of Tamsel: its entry
// creates a game thread that starts a repeating timer, exchanges a message with another
// thread and then asks the program to quit (with "--test-keep-running" it runs on until
// the program ends). With "--test-fail-mods" its mods fail to load, and the message box
// quits while the game start is failing. The program draws nothing unless "--test-kova"
// is given: then the renderer runs, and the game submits one graphics task of a microcode
// the renderer does not know and waits until the task is reported done.
#include "headless_renderer.h"
#include "shell.h"
#include "test_game.h"

#include <vantor/memory.h>
#include <vantor/runtime/mod_system.h>
#include <vantor/runtime/start.h>
#include <vantor/sections.h>

#include <halvane/events.h>
#include <halvane/messages.h>
#include <halvane/threads.h>
#include <halvane/timers.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace {

constexpr uint32_t kMainThread = 0x80200000;
constexpr uint32_t kIdleThread = 0x80200200;
constexpr uint32_t kWorkerThread = 0x80200400;
constexpr uint32_t kInQueue = 0x80201000;
constexpr uint32_t kOutQueue = 0x80201100;
constexpr uint32_t kReceived = 0x80201200;
constexpr uint32_t kTimer = 0x80201300;
constexpr uint32_t kTimerQueue = 0x80201400;
constexpr uint32_t kMainEntry = 0x80300000;
constexpr uint32_t kIdleEntry = 0x80300010;
constexpr uint32_t kWorkerEntry = 0x80300020;
constexpr uint32_t kStacks = 0x80500000;
constexpr uint32_t kTaskQueue = 0x80201500;
constexpr uint32_t kTask = 0x80201600;
constexpr uint32_t kMicrocode = 0x80400000;
constexpr uint32_t kMicrocodeData = 0x80410000;
constexpr uint32_t kDisplayList = 0x80420000;
constexpr uint32_t kSpDone = 0x5D;
constexpr uint32_t kDpDone = 0xDD;

bool g_graphics_task = false;
bool g_failing_mods = false;
bool g_keep_running = false;

void create_queue(uint8_t* rdram, uint32_t queue, uint32_t capacity = 1) {
    MipsContext ctx;
    std::memset(&ctx, 0, sizeof(ctx));
    ctx.r[mips_reg::a0] = sign_extend_32(queue);
    ctx.r[mips_reg::a1] = sign_extend_32(queue + 0x20);
    ctx.r[mips_reg::a2] = capacity;
    create_message_queue_vantor(rdram, &ctx);
}

void worker_thread(uint8_t* rdram, MipsContext*) {
    Halvane::receive_message(rdram, kInQueue, kReceived, 1);
    Halvane::send_message(rdram, kOutQueue, vantor::mem_wu(rdram, kReceived) + 1, 1);
}

void idle_thread(uint8_t* rdram, MipsContext*) {
    vantor::run_idle_loop(rdram);
}

// A graphics task whose microcode is all zeros, with a display list that only ends.
void run_graphics_task(uint8_t* rdram) {
    create_queue(rdram, kTaskQueue, 4);
    Halvane::set_event_message(4, kTaskQueue, kSpDone);
    Halvane::set_event_message(9, kTaskQueue, kDpDone);
    const uint32_t words[16] = {1, 0, 0, 0, kMicrocode, 0x1000, kMicrocodeData, 0x800, 0, 0, 0, 0, kDisplayList,
                                8, 0, 0};
    for (uint32_t i = 0; i < 16; i++) {
        vantor::mem_wu(rdram, kTask + 4 * i) = words[i];
    }
    vantor::mem_wu(rdram, kDisplayList) = 0xDF000000;
    vantor::mem_wu(rdram, kDisplayList + 4) = 0;
    Halvane::submit_rsp_task(rdram, kTask);
    Halvane::receive_message(rdram, kTaskQueue, kReceived, 1);
    const uint32_t first = vantor::mem_wu(rdram, kReceived);
    Halvane::receive_message(rdram, kTaskQueue, kReceived, 1);
    const uint32_t second = vantor::mem_wu(rdram, kReceived);
    std::printf("graphics task done: %02X %02X\n", first, second);
}

void main_thread(uint8_t* rdram, MipsContext*) {
    Halvane::create_game_thread(rdram, kIdleThread, 2, kIdleEntry, 0, kStacks + 0x2000, 0);
    Halvane::start_game_thread(rdram, kIdleThread);
    create_queue(rdram, kInQueue);
    create_queue(rdram, kOutQueue);
    // A repeating 1 ms timer keeps the Timer Thread writing into game memory while the
    // program shuts down.
    create_queue(rdram, kTimerQueue);
    Halvane::set_timer(rdram, kTimer, 0, Halvane::nanoseconds_to_count(1000000), kTimerQueue, 7);
    // The worker has the higher priority: it runs at once and waits for the message.
    Halvane::create_game_thread(rdram, kWorkerThread, 3, kWorkerEntry, 0, kStacks + 0x3000, 20);
    Halvane::start_game_thread(rdram, kWorkerThread);
    Halvane::send_message(rdram, kInQueue, 42, 1);
    Halvane::receive_message(rdram, kOutQueue, kReceived, 1);
    std::printf("message exchanged: %u, boot word %08X\n", vantor::mem_wu(rdram, kReceived),
                vantor::mem_wu(rdram, 0x80000400));
    if (g_graphics_task) {
        run_graphics_task(rdram);
    }
    while (g_keep_running) {
        Halvane::receive_message(rdram, kTimerQueue, 0, 1); // until the program ends it
    }
    vantor::request_quit();
}

void register_test_functions(uint8_t*, MipsContext*) {
    vantor::put_function(kMainEntry, &main_thread);
    vantor::put_function(kIdleEntry, &idle_thread);
    vantor::put_function(kWorkerEntry, &worker_thread);
}

void enter_test_game(uint8_t* rdram, MipsContext*) {
    Halvane::create_game_thread(rdram, kMainThread, 1, kMainEntry, 0, kStacks + 0x1000, 10);
    Halvane::start_game_thread(rdram, kMainThread);
}

std::vector<vantor::ModLoadFailure> failing_mods(const vantor::GameEntry&, const std::string&, uint8_t*, uint32_t,
                                                 uint32_t&) {
    return {{"Broken Mod", "Failed to load", "test"}};
}

// The player quits while the error is shown; the box closes a little later.
void quitting_message_box(const char*) {
    vantor::request_quit();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

bool has_argument(int argc, char** argv, const char* wanted) {
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], wanted) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    vantor::GameEntry entry;
    entry.rom_hash = shell_test::test_game_rom().hash();
    entry.internal_name = "TESTGAME";
    entry.display_name = "Test Game";
    entry.game_id = shell_test::kTestGameId;
    entry.mod_game_id = shell_test::kTestGameId;
    entry.save_type = 5;
    entry.entrypoint = 0xFFFFFFFF80000400ull;
    entry.entry_func = &enter_test_game;
    entry.on_init_callback = &register_test_functions;

    shell::ShellSetup setup;
    g_graphics_task = has_argument(argc, argv, "--test-kova");
    g_failing_mods = has_argument(argc, argv, "--test-fail-mods");
    g_keep_running = has_argument(argc, argv, "--test-keep-running");
    if (g_failing_mods) {
        vantor::ModSystemHooks hooks;
        hooks.load_mods = &failing_mods;
        vantor::set_mod_system_hooks(hooks);
    }
    setup.adjust = [](vantor::StartParameters& params) {
        if (!g_graphics_task) {
            params.renderer.create_render_context = &shell::create_headless_render_context;
        }
        if (g_failing_mods) {
            params.error.message_box = &quitting_message_box;
        }
    };
    if (has_argument(argc, argv, "--test-steps")) {
        setup.on_step = [](const char* step) { std::printf("start-up step: %s\n", step); };
    }
    if (has_argument(argc, argv, "--test-no-audio")) {
        ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
        // The error box would wait for a player on a display; without one it fails at once.
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
    }
    if (has_argument(argc, argv, "--test-data-in-file")) {
        // The data folder would lie inside the stored ROM file: it cannot be made.
        static const std::string home = (std::filesystem::current_path() / "testgame.z64").string();
        ::setenv("XDG_DATA_HOME", home.c_str(), 1);
    }
    if (has_argument(argc, argv, "--test-throw")) {
        entry.on_init_callback = [](uint8_t*, MipsContext*) { throw std::runtime_error("the game start broke"); };
    }
    setup.games.push_back(entry);
    return shell::run(argc, argv, setup);
}
