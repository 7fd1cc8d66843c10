#include <halvane/threads.h>
#include "guest_args.h"

#include <halvane/errors.h>
#include <halvane/messages.h>

#include <platform/threads.h>
#include <vantor/memory.h>

#include <concurrentqueue/blockingconcurrentqueue.h>
#include <concurrentqueue/lightweightsemaphore.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace Halvane {

namespace {

// The host side of one game thread.
struct HalvaneThreadContext {
    uint64_t handle = 0;
    uint32_t thread = 0; // N64 address of the record it belongs to
    std::thread host;
    moodycamel::LightweightSemaphore running{0, 10000};
    moodycamel::LightweightSemaphore initialized{0, 10000};
    // Set when another thread destroyed this one (or at shutdown): the host thread then
    // unwinds without handing over. Also set once the thread has ended.
    std::atomic<bool> destroyed{false};
    // Set (under the table's mutex) once the creator has stored `host` and stopped using
    // the context. Until then neither the cleanup nor the shutdown frees it, even when
    // the new thread already ended (a thread created while the layer stops).
    bool published = false;
};

// Contexts by handle. A handle is (generation << 32) | (slot + 1): only the exact value
// the runtime handed out resolves, so a stale or overwritten record slot finds nothing.
struct ContextTable {
    std::mutex mutex;
    std::vector<std::unique_ptr<HalvaneThreadContext>> slots;
    uint32_t next_generation = 1;
    bool stopping = false;
};

// Never destroyed: game threads may outlive static destruction at process exit.
ContextTable& table() {
    static ContextTable* t = new ContextTable;
    return *t;
}

constexpr size_t kMaxGameThreads = 4096;
// Longest walk of a thread queue before it counts as corrupted (a cycle in game memory).
constexpr uint32_t kMaxQueueLength = 1 << 16;

std::atomic<ThreadCallbacks> g_thread_callbacks{ThreadCallbacks{}};
std::atomic<void (*)(uint8_t*, uint32_t, uint32_t, uint32_t)> g_run_thread_entry{nullptr};
std::atomic<bool (*)()> g_exit_requested{nullptr};
RuntimeHooks g_runtime_hooks; // set once at the runtime's start, before other threads read it

// Set while stop_game_threads unwinds the game threads.
std::atomic<bool> g_stopping{false};

// Head of the run queue. Only the running game thread touches it.
uint32_t g_run_queue_head = 0;

thread_local RuntimeThreadLocals t_locals;
thread_local HalvaneThreadContext* t_own_context = nullptr;

moodycamel::BlockingConcurrentQueue<uint64_t>& cleanup_queue() {
    static auto* q = new moodycamel::BlockingConcurrentQueue<uint64_t>;
    return *q;
}
std::thread* g_cleanup_thread = nullptr;

[[noreturn]] void fatal(const char* function, int line, const char* text) {
    report_error(text);
    exit_with_status(__FILE__, line, function, 1);
}

uint64_t read_handle(uint8_t* rdram, uint32_t thread) {
    uint64_t handle;
    std::memcpy(&handle, vantor::host_address(rdram, thread + thread_record::context), sizeof(handle));
    return handle;
}

void write_handle(uint8_t* rdram, uint32_t thread, uint64_t handle) {
    std::memcpy(vantor::host_address(rdram, thread + thread_record::context), &handle, sizeof(handle));
}

int32_t priority_of(uint8_t* rdram, uint32_t thread) {
    return vantor::mem_w(rdram, thread + thread_record::priority);
}

void set_state(uint8_t* rdram, uint32_t thread, uint16_t state) {
    vantor::mem_hu(rdram, thread + thread_record::state) = state;
}

uint16_t state_of(uint8_t* rdram, uint32_t thread) {
    return vantor::mem_hu(rdram, thread + thread_record::state);
}

// The live context a handle names for this record, or null. Caller holds the mutex.
HalvaneThreadContext* find_locked(ContextTable& t, uint64_t handle, uint32_t thread) {
    const uint32_t index = static_cast<uint32_t>(handle) - 1;
    if (index >= t.slots.size()) {
        return nullptr;
    }
    HalvaneThreadContext* ctx = t.slots[index].get();
    if (ctx == nullptr || ctx->handle != handle || ctx->thread != thread) {
        return nullptr;
    }
    return ctx;
}

HalvaneThreadContext* allocate_context(uint32_t thread) {
    ContextTable& t = table();
    std::lock_guard lock(t.mutex);
    size_t index = 0;
    while (index < t.slots.size() && t.slots[index] != nullptr) {
        index++;
    }
    if (index == t.slots.size()) {
        if (t.slots.size() >= kMaxGameThreads) {
            fatal(__func__, __LINE__, "Too many game threads!");
        }
        t.slots.emplace_back();
    }
    auto ctx = std::make_unique<HalvaneThreadContext>();
    uint32_t generation = t.next_generation++;
    if (t.next_generation == 0) {
        t.next_generation = 1;
    }
    ctx->handle = (uint64_t(generation) << 32) | uint64_t(index + 1);
    ctx->thread = thread;
    // A thread created while the layer shuts down is born ended.
    ctx->destroyed.store(t.stopping);
    t.slots[index] = std::move(ctx);
    return t.slots[index].get();
}

void free_context(uint64_t handle) {
    ContextTable& t = table();
    std::unique_ptr<HalvaneThreadContext> freed;
    std::lock_guard lock(t.mutex);
    const uint32_t index = static_cast<uint32_t>(handle) - 1;
    if (index < t.slots.size() && t.slots[index] && t.slots[index]->handle == handle) {
        freed = std::move(t.slots[index]);
    }
}

// Wakes the host thread of a record. False when the record names no live context.
// Done under the table's mutex so that the context cannot be freed meanwhile.
bool signal_running(uint8_t* rdram, uint32_t thread) {
    ContextTable& t = table();
    const uint64_t handle = read_handle(rdram, thread);
    std::lock_guard lock(t.mutex);
    HalvaneThreadContext* ctx = find_locked(t, handle, thread);
    if (ctx == nullptr || ctx->destroyed.load()) {
        return false;
    }
    ctx->running.signal();
    return true;
}

// Hands over to a thread. While the layer shuts down every thread is marked ended, so a
// failed hand-over then unwinds the caller as well; at any other time it means that the
// game's queues name a thread without a host side.
void signal_or_die(uint8_t* rdram, uint32_t thread) {
    if (!signal_running(rdram, thread)) {
        if (g_stopping.load()) {
            throw thread_terminated();
        }
        char text[96];
        std::snprintf(text, sizeof(text), "Game thread at 0x%08X has no host context!", thread);
        fatal(__func__, __LINE__, text);
    }
}

// Waits until this host thread is chosen to run; unwinds when it was destroyed meanwhile.
void wait_until_scheduled(HalvaneThreadContext* ctx) {
    if (ctx->destroyed.load()) {
        throw thread_terminated();
    }
    ctx->running.wait();
    if (ctx->destroyed.load()) {
        throw thread_terminated();
    }
}

HalvaneThreadContext* own_context_or_die(const char* function) {
    if (t_own_context == nullptr) {
        fatal(function, __LINE__, "A thread that is not a game thread cannot wait to be scheduled!");
    }
    return t_own_context;
}

uint32_t& queue_head(uint8_t* rdram, uint32_t queue) {
    if (queue == kRunQueue) {
        return g_run_queue_head;
    }
    return vantor::mem_wu(rdram, queue);
}

[[noreturn]] void corrupted_queue(uint32_t queue) {
    char text[96];
    std::snprintf(text, sizeof(text), "Thread queue 0x%08X is corrupted!", queue);
    fatal(__func__, __LINE__, text);
}

void game_thread_func(uint8_t* rdram, uint32_t thread, uint32_t entry, uint32_t arg, uint32_t sp,
                      HalvaneThreadContext* ctx, std::string name) {
    t_locals.current_thread = thread;
    t_locals.game_thread = true;
    t_own_context = ctx;
    set_host_thread_name(name);
    ctx->initialized.signal();

    bool hand_over = false;
    try {
        wait_until_scheduled(ctx);
        auto run = g_run_thread_entry.load();
        if (run == nullptr) {
            fatal(__func__, __LINE__, "No thread entry runner was registered!");
        }
        run(rdram, entry, sp, arg);
        hand_over = !ctx->destroyed.load();
    } catch (const thread_terminated&) {
        // Destroyed by another thread (or at shutdown): that thread keeps running.
        // Destroyed itself: hand over like a thread whose entry returned.
        hand_over = !ctx->destroyed.load();
    }

    if (hand_over) {
        // This thread is still the running one, so it may touch game memory here.
        write_handle(rdram, thread, 0);
        ctx->destroyed.store(true);
        if (g_run_queue_head == 0) {
            fatal(__func__, __LINE__, "No threads left to run!");
        }
        const uint32_t next = thread_queue_pop(rdram, kRunQueue);
        if (!signal_running(rdram, next) && !g_stopping.load()) {
            char text[96];
            std::snprintf(text, sizeof(text), "Game thread at 0x%08X has no host context!", next);
            fatal(__func__, __LINE__, text);
        }
    }
    // The last touch of the context: the cleanup may free it from here on.
    cleanup_queue().enqueue(ctx->handle);
}

// Joins the host thread of an ended context and frees it. False when the context is not
// ready to be freed yet; it is then queued again.
bool reap(uint64_t handle) {
    ContextTable& t = table();
    std::thread host;
    {
        std::lock_guard lock(t.mutex);
        const uint32_t index = static_cast<uint32_t>(handle) - 1;
        if (index >= t.slots.size() || !t.slots[index] || t.slots[index]->handle != handle) {
            return true;
        }
        if (!t.slots[index]->published) {
            // Its creator is still finishing: come back to it.
            cleanup_queue().enqueue(handle);
            return false;
        }
        host = std::move(t.slots[index]->host);
    }
    if (host.joinable()) {
        host.join();
    }
    free_context(handle);
    return true;
}

void thread_cleanup_func() {
    while (!exit_requested()) {
        uint64_t handle;
        if (cleanup_queue().wait_dequeue_timed(handle, std::chrono::milliseconds(10))) {
            if (!reap(handle)) {
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        }
    }
}

} // namespace

void set_thread_callbacks(const ThreadCallbacks& callbacks) {
    g_thread_callbacks.store(callbacks);
}

int32_t thread_record_id(const N64Thread* thread) {
    int32_t id;
    std::memcpy(&id, reinterpret_cast<const uint8_t*>(thread) + thread_record::id, sizeof(id));
    return id;
}

void set_runtime_hooks(const RuntimeHooks& hooks) {
    g_run_thread_entry.store(hooks.run_thread_entry);
    g_exit_requested.store(hooks.exit_requested);
    g_runtime_hooks = hooks;
}

const RuntimeHooks& get_runtime_hooks() {
    return g_runtime_hooks;
}

bool exit_requested() {
    auto f = g_exit_requested.load();
    return f != nullptr && f();
}

RuntimeThreadLocals& thread_locals() {
    return t_locals;
}

void thread_queue_insert(uint8_t* rdram, uint32_t queue, uint32_t thread) {
    if (queue == 0) {
        return;
    }
    const int32_t priority = priority_of(rdram, thread);
    uint32_t* link = &queue_head(rdram, queue);
    uint32_t steps = 0;
    while (*link != 0 && priority_of(rdram, *link) > priority) {
        link = &vantor::mem_wu(rdram, *link + thread_record::next);
        if (++steps > kMaxQueueLength) {
            corrupted_queue(queue);
        }
    }
    vantor::mem_wu(rdram, thread + thread_record::next) = *link;
    vantor::mem_wu(rdram, thread + thread_record::queue) = queue;
    *link = thread;
}

uint32_t thread_queue_pop(uint8_t* rdram, uint32_t queue) {
    if (queue == 0) {
        return 0;
    }
    uint32_t& head = queue_head(rdram, queue);
    const uint32_t thread = head;
    if (thread == 0) {
        return 0;
    }
    head = vantor::mem_wu(rdram, thread + thread_record::next);
    vantor::mem_wu(rdram, thread + thread_record::queue) = 0;
    return thread;
}

bool thread_queue_remove(uint8_t* rdram, uint32_t queue, uint32_t thread) {
    if (queue == 0) {
        return false;
    }
    uint32_t* link = &queue_head(rdram, queue);
    uint32_t steps = 0;
    while (*link != 0) {
        if (*link == thread) {
            *link = vantor::mem_wu(rdram, thread + thread_record::next);
            return true;
        }
        link = &vantor::mem_wu(rdram, *link + thread_record::next);
        if (++steps > kMaxQueueLength) {
            corrupted_queue(queue);
        }
    }
    return false;
}

uint32_t thread_queue_peek(uint8_t* rdram, uint32_t queue) {
    return queue == 0 ? 0 : queue_head(rdram, queue);
}

bool thread_queue_empty(uint8_t* rdram, uint32_t queue) {
    return thread_queue_peek(rdram, queue) == 0;
}

void create_game_thread(uint8_t* rdram, uint32_t thread, int32_t id, uint32_t entry, uint32_t arg, uint32_t stack_top,
                        int32_t priority) {
    vantor::mem_wu(rdram, thread + thread_record::next) = 0;
    vantor::mem_wu(rdram, thread + thread_record::queue) = 0;
    vantor::mem_w(rdram, thread + thread_record::priority) = priority;
    vantor::mem_w(rdram, thread + thread_record::id) = id;
    set_state(rdram, thread, 0);
    const uint32_t sp = stack_top - 16;
    vantor::mem_wu(rdram, thread + thread_record::stack) = sp;

    HalvaneThreadContext* ctx = allocate_context(thread);
    write_handle(rdram, thread, ctx->handle);
    std::string name = get_game_thread_name(rdram, thread);

    std::thread host;
    try {
        host = std::thread(game_thread_func, rdram, thread, entry, arg, sp, ctx, std::move(name));
    } catch (const std::system_error& e) {
        write_handle(rdram, thread, 0);
        free_context(ctx->handle);
        char text[160];
        std::snprintf(text, sizeof(text), "Failed to create a host thread for game thread %d: %s", id, e.what());
        fatal(__func__, __LINE__, text);
    }
    ctx->initialized.wait();
    std::lock_guard lock(table().mutex);
    ctx->host = std::move(host);
    ctx->published = true;
}

void start_game_thread(uint8_t* rdram, uint32_t thread) {
    // A thread that was started already stands in the run queue, in a waiting list or
    // runs: linking it into the run queue again would corrupt the queues.
    if (state_of(rdram, thread) != 0) {
        return;
    }
    if (t_locals.current_thread != 0) {
        vantor::make_runnable(rdram, thread);
        vantor::schedule_if_higher_priority(rdram);
        return;
    }
    // The boot code's start of the first game thread: it runs at once.
    set_state(rdram, thread, 1);
    signal_running(rdram, thread);
}

void destroy_game_thread(uint8_t* rdram, uint32_t thread) {
    if (thread == 0 || thread == t_locals.current_thread) {
        throw thread_terminated();
    }
    if (state_of(rdram, thread) != 0) {
        thread_queue_remove(rdram, vantor::mem_wu(rdram, thread + thread_record::queue), thread);
    }
    const uint64_t handle = read_handle(rdram, thread);
    write_handle(rdram, thread, 0);
    ContextTable& t = table();
    std::lock_guard lock(t.mutex);
    HalvaneThreadContext* ctx = find_locked(t, handle, thread);
    if (ctx != nullptr && !ctx->destroyed.load()) {
        ctx->destroyed.store(true);
        ctx->running.signal();
    }
}

void set_game_thread_priority(uint8_t* rdram, uint32_t thread, int32_t priority) {
    const uint32_t self = t_locals.current_thread;
    if (thread == 0) {
        thread = self;
        if (thread == 0) {
            return;
        }
    }
    if (priority_of(rdram, thread) == priority) {
        return;
    }
    vantor::mem_w(rdram, thread + thread_record::priority) = priority;
    if (thread != self && state_of(rdram, thread) != 0) {
        // Re-insert so that the queue stays ordered. A thread that stands in no queue
        // (queue field 0) is left alone rather than linked into address 0.
        const uint32_t queue = vantor::mem_wu(rdram, thread + thread_record::queue);
        if (thread_queue_remove(rdram, queue, thread)) {
            thread_queue_insert(rdram, queue, thread);
        }
    }
    vantor::schedule_if_higher_priority(rdram);
}

int32_t get_game_thread_priority(uint8_t* rdram, uint32_t thread) {
    if (thread == 0) {
        thread = t_locals.current_thread;
        if (thread == 0) {
            return 0;
        }
    }
    return priority_of(rdram, thread);
}

uint32_t current_game_thread() {
    return t_locals.current_thread;
}

bool is_game_thread() {
    return t_locals.game_thread;
}

void mark_game_start_thread() {
    t_locals.game_thread = true;
}

void switch_to_thread(uint8_t* rdram, uint32_t thread) {
    HalvaneThreadContext* own = own_context_or_die(__func__);
    signal_or_die(rdram, thread);
    wait_until_scheduled(own);
}

void run_next_thread(uint8_t* rdram) {
    HalvaneThreadContext* own = own_context_or_die(__func__);
    if (g_run_queue_head == 0) {
        fatal(__func__, __LINE__, "No threads left to run!");
    }
    const uint32_t next = thread_queue_pop(rdram, kRunQueue);
    signal_or_die(rdram, next);
    wait_until_scheduled(own);
}

std::string get_game_thread_name(uint8_t* rdram, uint32_t thread) {
    ThreadCallbacks callbacks = g_thread_callbacks.load();
    if (callbacks.get_game_thread_name != nullptr) {
        return callbacks.get_game_thread_name(reinterpret_cast<const N64Thread*>(vantor::host_address(rdram, thread)));
    }
    return "Game Thread " + std::to_string(vantor::mem_w(rdram, thread + thread_record::id));
}

void set_host_thread_name(const std::string& name) {
    platform::set_current_thread_name(name);
}

void set_host_thread_priority(int level) {
    // The levels are stated for the record; the host scheduler's priority stays as is.
    if (level < 0 || level > 4) {
        fatal(__func__, __LINE__, "Invalid thread priority!");
    }
}

void start_thread_cleanup() {
    if (g_cleanup_thread == nullptr) {
        g_cleanup_thread = new std::thread(thread_cleanup_func);
    }
}

void join_thread_cleanup() {
    if (g_cleanup_thread != nullptr) {
        g_cleanup_thread->join();
        delete g_cleanup_thread;
        g_cleanup_thread = nullptr;
    }
}

void stop_game_threads() {
    if (t_locals.current_thread != 0) {
        fatal(__func__, __LINE__, "Game threads cannot be stopped from a game thread!");
    }
    ContextTable& t = table();
    {
        std::lock_guard lock(t.mutex);
        t.stopping = true;
        g_stopping.store(true);
        for (auto& ctx : t.slots) {
            if (ctx) {
                ctx->destroyed.store(true);
                ctx->running.signal();
            }
        }
    }
    for (;;) {
        // Wakes a thread waiting in the idle loop; repeated because another thread may
        // take the wake-up first.
        wake_message_waiter();
        std::vector<std::pair<uint64_t, std::thread>> taken;
        bool any = false;
        {
            std::lock_guard lock(t.mutex);
            for (auto& ctx : t.slots) {
                if (!ctx) {
                    continue;
                }
                any = true;
                if (ctx->published && ctx->host.joinable()) {
                    taken.emplace_back(ctx->handle, std::move(ctx->host));
                }
            }
        }
        if (!any) {
            break;
        }
        if (taken.empty()) {
            // A thread being created, or one the cleanup is joining right now.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        for (auto& [handle, host] : taken) {
            host.join();
            free_context(handle);
        }
    }
    uint64_t handle;
    while (cleanup_queue().try_dequeue(handle)) {
    }
    g_run_queue_head = 0;
    discard_queued_messages();
    {
        std::lock_guard lock(t.mutex);
        t.stopping = false;
        g_stopping.store(false);
    }
}

size_t live_game_thread_count() {
    ContextTable& t = table();
    std::lock_guard lock(t.mutex);
    size_t count = 0;
    for (auto& ctx : t.slots) {
        count += ctx != nullptr;
    }
    return count;
}

} // namespace Halvane

namespace vantor {

void make_runnable(uint8_t* rdram, uint32_t thread) {
    Halvane::thread_queue_insert(rdram, Halvane::kRunQueue, thread);
    Halvane::set_state(rdram, thread, 1);
}

void schedule_if_higher_priority(uint8_t* rdram) {
    const uint32_t self = Halvane::t_locals.current_thread;
    if (self == 0) {
        return;
    }
    if (Halvane::g_stopping.load(std::memory_order_relaxed)) {
        throw Halvane::thread_terminated();
    }
    const uint32_t head = Halvane::g_run_queue_head;
    if (head == 0 || Halvane::priority_of(rdram, head) <= Halvane::priority_of(rdram, self)) {
        return;
    }
    Halvane::thread_queue_pop(rdram, Halvane::kRunQueue);
    make_runnable(rdram, self);
    Halvane::switch_to_thread(rdram, head);
}

void run_idle_loop(uint8_t* rdram) {
    for (;;) {
        Halvane::wait_for_queued_message(rdram);
        schedule_if_higher_priority(rdram);
    }
}

void yield_game_thread(uint8_t* rdram) {
    Halvane::wait_for_queued_message_timed(rdram, 1);
    schedule_if_higher_priority(rdram);
}

} // namespace vantor

extern "C" void create_thread_vantor(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t sp = guest_arg(ctx, mips_reg::sp);
    Halvane::create_game_thread(rdram, guest_arg(ctx, mips_reg::a0), static_cast<int32_t>(guest_arg(ctx, mips_reg::a1)),
                                guest_arg(ctx, mips_reg::a2), guest_arg(ctx, mips_reg::a3),
                                vantor::mem_wu(rdram, sp + 0x10), vantor::mem_w(rdram, sp + 0x14));
}

extern "C" void start_thread_vantor(uint8_t* rdram, MipsContext* ctx) {
    Halvane::start_game_thread(rdram, guest_arg(ctx, mips_reg::a0));
}

extern "C" void destroy_thread_vantor(uint8_t* rdram, MipsContext* ctx) {
    Halvane::destroy_game_thread(rdram, guest_arg(ctx, mips_reg::a0));
}

extern "C" void set_thread_priority_vantor(uint8_t* rdram, MipsContext* ctx) {
    Halvane::set_game_thread_priority(rdram, guest_arg(ctx, mips_reg::a0),
                                      static_cast<int32_t>(guest_arg(ctx, mips_reg::a1)));
}

extern "C" void get_thread_priority_vantor(uint8_t* rdram, MipsContext* ctx) {
    ctx->r[mips_reg::v0] =
        sign_extend_32(static_cast<uint32_t>(Halvane::get_game_thread_priority(rdram, guest_arg(ctx, mips_reg::a0))));
}
