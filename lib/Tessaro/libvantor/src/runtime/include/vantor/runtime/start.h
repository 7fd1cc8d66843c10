#pragma once
// The runtime's one entry point, the start state that the Game Start Thread waits on,
// and the operations that start a game or end the program.
#include <cstdint>
#include <optional>
#include <string>

#include <halvane/errors.h>
#include <halvane/events.h>
#include <halvane/input_audio.h>
#include <halvane/messages.h>
#include <halvane/renderer_context.h>
#include <halvane/threads.h>
#include <vantor/mips_context.h>
#include <vantor/version.h>

namespace vantor {

// The window system; used only by the runtime start, on the main thread.
struct GfxCallbacks {
    void* (*create_gfx)() = nullptr;
    Halvane::WindowHandle (*create_window)(void* gfx_data) = nullptr;
    void (*update_gfx)(void* gfx_data) = nullptr; // pumps the window's events
};

struct StartParameters {
    int32_t argc = 0;
    const char* const* argv = nullptr;
    Version version;
    Halvane::WindowHandle window; // the no-window value: the runtime creates it
    Halvane::RspCallbacks rsp;    // the signal processor's task runner, from the shell
    Halvane::renderer::RendererCallbacks renderer;
    Halvane::AudioCallbacks audio;
    Halvane::InputCallbacks input;
    GfxCallbacks gfx;
    Halvane::EventCallbacks events;
    Halvane::ErrorCallbacks error;
    Halvane::ThreadCallbacks threads;
    uint8_t message_retry_flags[Halvane::kEventMessageKindCount] = {};
    // Runs once at shutdown, on the main thread, after every game thread has stopped and
    // before the gfx thread ends the renderer and the UI: the input the UI still had queued
    // from before the quit is handled, and what the UI holds unsaved is saved, here. The
    // renderer may still draw queued UI frames meanwhile. Right after it the mod system
    // writes what its saver still collects, and the shutdown waits for that. May be null.
    void (*before_ui_shutdown)() = nullptr;
};

// Runs the program: checks the stored images, creates the window, reserves the memory
// image, starts the Game Start Thread, applies the command line and pumps the window's
// events until the program is to end, then stops and joins everything it started.
// Called once, on the main thread; not restartable.
void start_runtime(const StartParameters& params);

// The Game Start Thread's wait: 0 idle, 1 start requested, 2 quit requested.
enum class StartState : int32_t { Idle = 0, StartRequested = 1, QuitRequested = 2 };
StartState get_start_state();

// Selects a game and its game mode ("" for the plain game) and wakes the Game Start
// Thread. Any thread may call it.
void start_game(const std::string& game_id, const std::string& game_mode);
// Sets the exit flag, turns an idle start state into a quit and clears the selection.
void request_quit();
// True whenever a start was requested and not abandoned.
bool is_game_started();
std::string get_selected_game_mode();

// One pass of the Game Start Thread: waits for a request and runs the game. True when
// the thread is done, false when it is to wait for the next request.
bool wait_and_run_game(uint8_t* rdram, MipsContext& ctx);

// The N64 address where mod code is placed and after which the guest heap begins.
inline constexpr uint32_t kModCodeAddress = 0x81000000;

} // namespace vantor
