#include <halvane/events.h>

#include <halvane/input_audio.h>
#include <halvane/messages.h>
#include <halvane/testing/gfx_queue.h>
#include <halvane/timers.h>
#include <halvane/vi.h>

#include <vantor/memory.h>

#include <concurrentqueue/blockingconcurrentqueue.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>

namespace Halvane {

namespace {

constexpr uint32_t kGraphicsTask = 1;
constexpr uint32_t kEventSpTaskDone = 4;
constexpr uint32_t kEventDpDone = 9;
// Set-up result of a factory that returned no context at all (no message of its own).
constexpr int32_t kNoContext = 0x7FFFFFFF;

std::atomic<decltype(RspCallbacks::init)> g_rsp_init{nullptr};
std::atomic<decltype(RspCallbacks::run_task)> g_rsp_run_task{nullptr};
std::atomic<decltype(ViThreadControl::start)> g_vi_start{nullptr};
std::atomic<decltype(ViThreadControl::join)> g_vi_join{nullptr};
EventCallbacks g_event_callbacks; // stored before any event thread starts

// The gfx action queue takes its memory through here. An enqueue fails when it is refused:
// the tests refuse it on purpose (halvane/testing/gfx_queue.h) to see what a failed enqueue
// leaves behind.
std::atomic<bool> g_refuse_gfx_allocations{false};
std::atomic<uint32_t> g_refused_gfx_allocations{0};
struct GfxQueueTraits : moodycamel::ConcurrentQueueDefaultTraits {
    static void* malloc(size_t size) {
        if (g_refuse_gfx_allocations.load(std::memory_order_relaxed)) {
            g_refused_gfx_allocations.fetch_add(1, std::memory_order_relaxed);
            return nullptr;
        }
        return std::malloc(size);
    }
};

moodycamel::BlockingConcurrentQueue<GfxAction, GfxQueueTraits>& gfx_actions() {
    static auto* q = new moodycamel::BlockingConcurrentQueue<GfxAction, GfxQueueTraits>;
    return *q;
}
moodycamel::BlockingConcurrentQueue<uint32_t>& sp_tasks() {
    static auto* q = new moodycamel::BlockingConcurrentQueue<uint32_t>;
    return *q;
}
moodycamel::LightweightSemaphore& gfx_shutdown_semaphore() {
    static auto* s = new moodycamel::LightweightSemaphore(0, 10000);
    return *s;
}

// Start-up state shared with the starting thread.
std::atomic<int32_t> g_chosen_api{0};
std::atomic<int32_t> g_setup_result{0};

std::thread* g_gfx_thread = nullptr;
std::thread* g_task_thread = nullptr;

ViRegisters g_vi_regs; // the renderer's block; the Gfx Thread alone writes it

// Placeholder frames and screen updates in the gfx action queue, counted once they went in
// and when they come out. While no game runs the VI Thread queues both at every tick
// whatever the renderer manages: a renderer slower than the video rate would leave an ever
// longer queue, and a configuration change (the window mode) would wait behind all of it.
// Only the latest of each is worth drawing then; the ones before it are passed over.
// One the queue did not take is never counted. One the Gfx Thread takes before its producer
// counted it brings the count below 0 for that moment: it is drawn, and the count comes
// back when its producer counts it.
std::atomic<int32_t> g_queued_placeholders{0};
std::atomic<int32_t> g_queued_screen_updates{0};

// Takes one of `count` out; whether a later one is still queued.
bool superseded(std::atomic<int32_t>& count) {
    return count.fetch_sub(1) > 1;
}

void queue_counted(GfxAction action, std::atomic<int32_t>& count) {
    if (gfx_actions().enqueue(std::move(action))) {
        count.fetch_add(1);
    }
}

void gfx_thread_func(uint8_t* rdram, moodycamel::LightweightSemaphore* ready, WindowHandle window) {
    set_host_thread_name("Gfx Thread");
    set_host_thread_priority(1);

    renderer::GraphicsConfig old_config = renderer::get_graphics_config();
    std::unique_ptr<renderer::RendererContext> context =
        renderer::create_render_context(rdram, window, (old_config.developer_mode & 0xFF) != 0);
    if (!context) {
        g_setup_result.store(kNoContext);
        ready->signal();
        return;
    }
    g_chosen_api.store(static_cast<int32_t>(context->chosen_api()));

    if (!context->is_valid()) {
        g_setup_result.store(static_cast<int32_t>(context->setup_result()));
        ready->signal();
        context.reset();
        return;
    }
    g_setup_result.store(0);
    if (g_event_callbacks.gfx_init_callback != nullptr) {
        g_event_callbacks.gfx_init_callback();
    }
    if (auto init = g_rsp_init.load()) {
        init();
    }
    ready->signal();

    while (!exit_requested()) {
        GfxAction action;
        if (!gfx_actions().wait_dequeue_timed(action, std::chrono::milliseconds(1))) {
            continue;
        }
        if (auto* task = std::get_if<SpTaskAction>(&action)) {
            // SP done before the display list is interpreted, DP done after it.
            post_bound_event(kEventSpTaskDone, false, EventMessageKind::SpTaskDone);
            context->send_display_list(task->task);
            post_bound_event(kEventDpDone, false, EventMessageKind::DpDone);
        } else if (auto* screen = std::get_if<ScreenUpdateAction>(&action)) {
            g_vi_regs = screen->regs;
            // A running game paces itself on the retraces; its screen updates all count.
            if (!superseded(g_queued_screen_updates) || is_game_started()) {
                context->update_screen();
            }
        } else if (std::holds_alternative<UpdateConfigAction>(action)) {
            renderer::GraphicsConfig new_config = renderer::get_graphics_config();
            if (context->update_config(old_config, new_config)) {
                old_config = new_config;
            }
        } else if (auto* dummy = std::get_if<DummyWorkloadAction>(&action)) {
            if (!superseded(g_queued_placeholders)) {
                context->send_dummy_workload(dummy->framebuffer);
            }
        }
    }

    gfx_shutdown_semaphore().wait();
    context->shutdown();
    context.reset();
}

void task_thread_func(uint8_t* rdram, moodycamel::LightweightSemaphore* ready) {
    set_host_thread_name("SP Task Thread");
    set_host_thread_priority(1);
    ready->signal();

    for (;;) {
        uint32_t task;
        sp_tasks().wait_dequeue(task);
        if (task == 0) {
            return;
        }
        const OSTask* host_task = reinterpret_cast<const OSTask*>(vantor::host_address(rdram, task));
        auto run_task = g_rsp_run_task.load();
        if (run_task == nullptr || !run_task(rdram, host_task)) {
            std::fprintf(stderr, "Failed to execute task type: %u\n", host_task->type);
            exit_with_status(__FILE__, __LINE__, "task_thread_func", 1);
        }
        post_bound_event(kEventSpTaskDone, false, EventMessageKind::SpTaskDone);
    }
}

} // namespace

void set_vi_thread_control(const ViThreadControl& control) {
    g_vi_start.store(control.start);
    g_vi_join.store(control.join);
}

void set_callbacks(const RspCallbacks& rsp, const renderer::RendererCallbacks& renderer, const EventCallbacks& events,
                   const ErrorCallbacks& errors, const ThreadCallbacks& threads) {
    g_rsp_init.store(rsp.init);
    g_rsp_run_task.store(rsp.run_task);
    renderer::set_renderer_callbacks(renderer);
    g_event_callbacks = events;
    set_error_callback(errors);
    set_thread_callbacks(threads);
}

const EventCallbacks& get_event_callbacks() {
    return g_event_callbacks;
}

std::string renderer_setup_error_message(renderer::SetupResult result, renderer::GraphicsApi api) {
    const std::string suffix = "\nPlease make sure your GPU drivers and your OS are up to date.";
    switch (result) {
    case renderer::SetupResult::DynamicLibrariesNotFound:
        return "Failed to load dynamic libraries. Make sure the DLLs are next to the vantor executable.";
    case renderer::SetupResult::InvalidGraphicsAPI:
        return renderer::get_graphics_api_name(api) +
               " is not supported on this platform. Please select a different graphics API.";
    case renderer::SetupResult::GraphicsAPIFailure:
        return "Unable to initialize " + renderer::get_graphics_api_name(api) + "." + suffix;
    case renderer::SetupResult::GraphicsDeviceNotFound: return "Unable to find compatible graphics device." + suffix;
    default: return "";
    }
}

void start_event_threads(uint8_t* rdram, WindowHandle window) {
    moodycamel::LightweightSemaphore gfx_ready(0, 10000);
    moodycamel::LightweightSemaphore task_ready(0, 10000);
    g_gfx_thread = new std::thread(gfx_thread_func, rdram, &gfx_ready, window);
    g_task_thread = new std::thread(task_thread_func, rdram, &task_ready);
    gfx_ready.wait();
    task_ready.wait();

    const auto result = static_cast<renderer::SetupResult>(g_setup_result.load());
    if (result == renderer::SetupResult::Success) {
        if (auto start = g_vi_start.load()) {
            start(rdram);
        }
        return;
    }
    const std::string message =
        renderer_setup_error_message(result, static_cast<renderer::GraphicsApi>(g_chosen_api.load()));
    // The renderer is the one thing the game cannot run without: end here, through the
    // error path, rather than with an exception nobody handles. The player gets one box: the
    // reason when there is one, the failure itself on the console only.
    if (!message.empty()) {
        report_error(("An error has been encountered on startup: " + message).c_str());
        std::fprintf(stderr, "Failed to initialize the renderer\n");
    } else {
        report_error("Failed to initialize the renderer");
    }
    exit_with_status(__FILE__, __LINE__, __func__, 1);
}

void start_runtime(uint8_t* rdram, WindowHandle window) {
    mark_game_start_thread();
    set_vi_thread_control({&start_vi_thread, &join_vi_thread});
    start_event_threads(rdram, window);
    start_timer_thread(rdram);
    start_input_audio();
    start_thread_cleanup();
}

void join_event_threads() {
    if (g_gfx_thread != nullptr) {
        g_gfx_thread->join();
        delete g_gfx_thread;
        g_gfx_thread = nullptr;
    }
    if (auto join = g_vi_join.load()) {
        join();
    }
    if (g_task_thread != nullptr) {
        sp_tasks().enqueue(0);
        g_task_thread->join();
        delete g_task_thread;
        g_task_thread = nullptr;
    }
}

void signal_gfx_shutdown() {
    gfx_shutdown_semaphore().signal();
}

void submit_rsp_task(uint8_t* rdram, uint32_t task) {
    if (vantor::mem_wu(rdram, task) == kGraphicsTask) {
        SpTaskAction action;
        for (uint32_t i = 0; i < 16; i++) {
            reinterpret_cast<uint32_t*>(&action.task)[i] = vantor::mem_wu(rdram, task + 4 * i);
        }
        gfx_actions().enqueue(action);
    } else {
        sp_tasks().enqueue(task);
    }
}

void queue_update_config_action() {
    gfx_actions().enqueue(UpdateConfigAction{});
}

void queue_screen_update(const ViRegisters& regs) {
    queue_counted(ScreenUpdateAction{regs}, g_queued_screen_updates);
}

void queue_dummy_workload(uint32_t framebuffer) {
    queue_counted(DummyWorkloadAction{framebuffer}, g_queued_placeholders);
}

namespace gfx_queue_testing {

void refuse_allocations(bool refuse) {
    g_refuse_gfx_allocations.store(refuse);
}

uint32_t refused_allocations() {
    return g_refused_gfx_allocations.load();
}

} // namespace gfx_queue_testing

ViRegisters* get_vi_regs() {
    return &g_vi_regs;
}

} // namespace Halvane

extern "C" void start_sp_task_vantor(uint8_t* rdram, MipsContext* ctx) {
    Halvane::submit_rsp_task(rdram, static_cast<uint32_t>(ctx->r[mips_reg::a0]));
}
