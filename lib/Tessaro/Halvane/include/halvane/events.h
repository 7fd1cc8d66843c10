#pragma once
// Start of the OS layer, the Gfx Thread and the SP Task Thread, and RSP task submission.
//
// The Gfx Thread owns the renderer context and consumes GfxAction items: graphics
// tasks, screen updates, configuration updates and the placeholder frames drawn while no
// game runs. The SP Task Thread runs every other RSP task (audio) through the
// microcode. Both report task completion to the game through bound events:
// SP task done (event type 4) and, for graphics tasks, DP done (event type 9).
#include <cstdint>
#include <variant>

#include <halvane/errors.h>
#include <halvane/renderer_context.h>
#include <halvane/threads.h>

#include <vantor/mips_context.h>

namespace Halvane {

// A snapshot of the VI registers, in the console's register order.
struct ViRegisters {
    uint32_t status = 0;
    uint32_t origin = 0;
    uint32_t width = 0;
    uint32_t v_intr = 0;
    uint32_t v_current = 0;
    uint32_t burst = 0;
    uint32_t v_sync = 0;
    uint32_t h_sync = 0;
    uint32_t leap = 0;
    uint32_t h_start = 0;
    uint32_t v_start = 0;
    uint32_t v_burst = 0;
    uint32_t x_scale = 0;
    uint32_t y_scale = 0;
};

// Items of the gfx action queue.
struct SpTaskAction {
    OSTask task; // a copy: the game may reuse its record at once
};
struct ScreenUpdateAction {
    ViRegisters regs;
};
struct UpdateConfigAction {};
struct DummyWorkloadAction {
    uint32_t framebuffer;
};
using GfxAction = std::variant<SpTaskAction, ScreenUpdateAction, UpdateConfigAction, DummyWorkloadAction>;

struct EventCallbacks {
    void (*vi_callback)() = nullptr;       // called by the VI Thread every tick
    void (*gfx_init_callback)() = nullptr; // called by the Gfx Thread once the renderer is up
};

// The runtime's own RSP functions.
struct RspCallbacks {
    void (*init)() = nullptr;
    // Runs a non-graphics task (in game memory) through its microcode; false when it
    // cannot.
    bool (*run_task)(uint8_t* rdram, const OSTask* task) = nullptr;
};

// The VI Thread lives in its own module; the event threads start and join it through
// this pair once it is registered.
struct ViThreadControl {
    void (*start)(uint8_t* rdram) = nullptr;
    void (*join)() = nullptr;
};
void set_vi_thread_control(const ViThreadControl& control);

// Stores the callback sets of this layer (called on the main thread before the Game
// Start Thread starts). The audio and input sets are stored by their own module.
void set_callbacks(const RspCallbacks& rsp, const renderer::RendererCallbacks& renderer, const EventCallbacks& events,
                   const ErrorCallbacks& errors, const ThreadCallbacks& threads);
const EventCallbacks& get_event_callbacks();

// On the Game Start Thread: marks it, starts the event threads with the VI Thread, the
// Timer Thread, sets the audio rate to 48000 (start_input_audio) and starts the thread
// cleanup. A renderer that cannot be set up is reported and ends the program.
void start_runtime(uint8_t* rdram, WindowHandle window);
// Starts the Gfx and SP Task threads and waits until both report ready, then starts
// the VI Thread. A renderer that cannot be set up is reported with its reason (the one
// message box), then "Failed to initialize the renderer" on standard error (the box when
// there is no reason), and the program ends with status 1.
void start_event_threads(uint8_t* rdram, WindowHandle window);
// At shutdown, after the exit flag was set and the gfx shutdown signalled: joins the
// Gfx Thread, then the VI Thread, then ends and joins the SP Task Thread.
void join_event_threads();
// The main thread's signal, once it left its loop, that the Gfx Thread may shut the
// renderer down.
void signal_gfx_shutdown();

// The text shown for a failed renderer set-up ("" for results without a message).
std::string renderer_setup_error_message(renderer::SetupResult result, renderer::GraphicsApi api);

// Submits the task at an N64 address: graphics tasks are copied to the Gfx Thread,
// others go by pointer to the SP Task Thread. Never blocks.
void submit_rsp_task(uint8_t* rdram, uint32_t task);
void queue_update_config_action();
// Producers of the VI Thread.
void queue_screen_update(const ViRegisters& regs);
void queue_dummy_workload(uint32_t framebuffer);

// The renderer's VI register block: written by the Gfx Thread just before each
// update_screen, read by the renderer on that thread.
ViRegisters* get_vi_regs();

} // namespace Halvane

extern "C" {
void start_sp_task_vantor(uint8_t* rdram, MipsContext* ctx);
}
