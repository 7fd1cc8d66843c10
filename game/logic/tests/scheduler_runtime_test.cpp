// The scheduler on the runtime's own threads, message queues, events, VI Thread and
// signal-processor threads, with a recording renderer and microcode runner: a game thread
// sends an audio and a graphics task and gets both replies, the frame is shown and the
// screen unblanked, and the retrace reaches the client.
#include <game/logic/functions.h>
#include <game/logic/scheduler.h>

#include <halvane/events.h>
#include <halvane/messages.h>
#include <halvane/threads.h>
#include <halvane/vi.h>
#include <vantor/replacements.h>
#include <vantor/translated_code.h>

#include <test_support/fake_function.h>
#include <test_support/game_memory.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace scheduler_runtime_test {

namespace {

using namespace game::sched;
using test_support::FakeFunction;

// Mutex-guarded event log: the renderer and microcode callbacks add to it from runtime threads,
// and all() returns a copy taken under the lock, so the test thread never reads the vector while
// it is growing.
struct Recorder {
    std::mutex mutex;
    std::vector<std::string> events;
    void add(const std::string& e) {
        std::lock_guard lock(mutex);
        events.push_back(e);
    }
    std::vector<std::string> all() {
        std::lock_guard lock(mutex);
        return events;
    }
};
// The scheduler's own functions: the threads it starts enter them through the table.
const game::FunctionEntry kSchedulerFunctions[] = {
    GAME_FUNCTION(80036738), GAME_FUNCTION(8003683C), GAME_FUNCTION(8003693C), GAME_FUNCTION(80036A2C),
    GAME_FUNCTION(80036B9C), GAME_FUNCTION(80036CC4), GAME_FUNCTION(80036CFC), GAME_FUNCTION(80036BF4),
    GAME_FUNCTION(80036B10), GAME_FUNCTION(800366A0), GAME_FUNCTION(80036ABC), GAME_FUNCTION(80037550),
};

// Set only while the runtime threads can call back: the renderer and run_task dereference it, so
// it is cleared only after the event threads are joined.
Recorder* g_recorder = nullptr;
// Read through exit_flag, which is handed to the runtime as a hook; it is set during shutdown,
// after the game threads are stopped.
std::atomic<bool> g_exit{false};

// Renderer that reports a successful Vulkan setup, refuses config changes and logs each display
// list as "display list <type>"; the other calls do nothing.
class RecordingRenderer final : public Halvane::renderer::RendererContext {
public:
    bool is_valid() override { return true; }
    Halvane::renderer::SetupResult setup_result() override { return Halvane::renderer::SetupResult::Success; }
    Halvane::renderer::GraphicsApi chosen_api() override { return Halvane::renderer::GraphicsApi::Vulkan; }
    bool update_config(const Halvane::renderer::GraphicsConfig&, const Halvane::renderer::GraphicsConfig&) override {
        return false;
    }
    void select_present_mode() override {}
    void send_display_list(const Halvane::OSTask& task) override {
        g_recorder->add("display list " + std::to_string(task.type));
    }
    void send_dummy_workload(uint32_t) override {}
    void update_screen() override {}
    void shutdown() override {}
    uint32_t display_refresh_rate() override { return 50; }
    float resolution_scale() override { return 1.0f; }
};

// Ignores its arguments; the runtime owns the returned renderer through the unique_ptr.
std::unique_ptr<Halvane::renderer::RendererContext> create_renderer(uint8_t*, Halvane::WindowHandle, bool) {
    return std::make_unique<RecordingRenderer>();
}

// Logs "microcode <type>" and reports success without running anything, so the audio task finishes
// at once and shows up as "microcode 2".
bool run_task(uint8_t*, const Halvane::OSTask* task) {
    g_recorder->add("microcode " + std::to_string(task->type));
    return true;
}

bool exit_flag() {
    return g_exit.load();
}

// Game memory used by the test's own threads.
constexpr uint32_t kMainThread = 0x80110000;
// Thread records and entry addresses; the entries are keys of the FakeFunction objects that run
// the idle loop and the game thread's body.
constexpr uint32_t kIdleThread = 0x80110200;
constexpr uint32_t kMainEntry = 0x80010000;
constexpr uint32_t kIdleEntry = 0x80010010;
// The client record sits in front of its own message queue, and the queue's message array starts
// 0x18 bytes past the queue.
constexpr uint32_t kClient = 0x80120000;
constexpr uint32_t kClientMessages = 0x80120010;
constexpr uint32_t kReplies = 0x80120040;
constexpr uint32_t kAudioTaskRecord = 0x80121000;
constexpr uint32_t kGfxTaskRecord = 0x80121100;
// Framebuffer written into every task; the test expects it as the VI's next framebuffer.
constexpr uint32_t kFrame = 0x80200000;
// Video mode records are 80 bytes apart: create_scheduler selects mode m at kViModes + 80 * m.
constexpr uint32_t kViModes = 0x80091370;
constexpr uint32_t kSchedulerStack = 0x800C0B40;
constexpr uint32_t kSetThreadPriority = 0x800371A0;

// Runtime entries reached through the function table, as the game's calls are.
void call_entry(uint8_t* rdram, MipsContext* ctx, uint32_t addr, std::initializer_list<uint32_t> args) {
    // Loads the arguments into a0 upward, each sign-extended as a 32-bit value sits in a register,
    // then calls through get_function, so runtime replacements and registered game functions are
    // reached alike; the callers here pass at most four, and create_thread passes its fifth and
    // sixth on the stack.
    int reg = mips_reg::a0;
    for (const uint32_t a : args) {
        ctx->r[reg++] = sign_extend_32(a);
    }
    get_function(addr)(rdram, ctx);
}

// Capacity counts message slots in the array at array.
void create_queue(uint8_t* rdram, MipsContext* ctx, uint32_t queue, uint32_t array, uint32_t capacity) {
    call_entry(rdram, ctx, 0x80036080, {queue, array, capacity});
}

void create_thread(uint8_t* rdram, MipsContext* ctx, uint32_t thread, uint32_t id, uint32_t entry, uint32_t arg,
                   uint32_t stack, uint32_t priority) {
    // The stack pointer and priority are the fifth and sixth arguments, so they go at sp+0x10 and
    // sp+0x14 of a 0x20-byte frame before the calls.
    game::StackFrame frame(ctx, 0x20);
    vantor::mem_wu(rdram, frame.base() + 0x10) = stack;
    vantor::mem_wu(rdram, frame.base() + 0x14) = priority;
    // The second call takes only the thread record the first one filled in.
    call_entry(rdram, ctx, 0x800370B0, {thread, id, entry, arg});
    call_entry(rdram, ctx, 0x80037270, {thread});
}

// The scheduler's creation as the game's boot code does it: message types, the two
// queues, cleared lists, video mode with blanking, the four event bindings, then thread 4.
void create_scheduler(uint8_t* rdram, MipsContext* ctx, uint32_t sc, uint32_t stack, uint32_t priority, uint32_t mode,
                      uint32_t interval) {
    // The scheduler record holds its own retrace and reset messages; clients receive a pointer to
    // one and read its type from the first halfword, as the game thread below does.
    vantor::mem_hu(rdram, sc + kRetraceMessage) = kRetraceType;
    vantor::mem_hu(rdram, sc + kResetMessage) = kResetType;
    create_queue(rdram, ctx, sc + kInterruptQueue, sc + kInterruptArray, 8);
    create_queue(rdram, ctx, sc + kCommandQueue, sc + kCommandArray, 8);
    // Clears every word from kClients through kRetraces inclusive, so the lists start empty and
    // the retrace count at zero.
    for (uint32_t w = kClients; w <= kRetraces; w += 4) {
        vantor::mem_wu(rdram, sc + w) = 0;
    }
    call_entry(rdram, ctx, 0x80037D30, {kViModes + 80 * mode});
    // Blanking starts on; the test expects kBlanked cleared and the VI blank flag off once the
    // first frame is shown.
    call_entry(rdram, ctx, kSetBlack, {1});
    // Three event bindings and the retrace binding all deliver to the interrupt queue, each with
    // the message the scheduler checks for; only the low 8 bits of interval are passed on.
    call_entry(rdram, ctx, 0x80036450, {4, sc + kInterruptQueue, kMsgSpDone});
    call_entry(rdram, ctx, 0x80036450, {9, sc + kInterruptQueue, kMsgDpDone});
    call_entry(rdram, ctx, 0x80036450, {14, sc + kInterruptQueue, kMsgReset});
    call_entry(rdram, ctx, 0x80037CD0, {sc + kInterruptQueue, kMsgRetrace, interval & 0xFF});
    // Thread 4 enters 0x80036738 with the record as its argument; that entry is in
    // kSchedulerFunctions, so the runtime can find it.
    create_thread(rdram, ctx, sc + kThread, 4, 0x80036738, sc, stack, priority);
}

// The reply word comes back on kReplies, so the audio task answers 0xA0 and the graphics task
// 0xB0.
void put_task(uint8_t* rdram, uint32_t task, uint32_t flags, uint32_t type, uint32_t reply) {
    vantor::mem_wu(rdram, task + kTaskFlags) = flags;
    vantor::mem_wu(rdram, task + kTaskType) = type;
    vantor::mem_wu(rdram, task + kFramebuffer) = kFrame;
    vantor::mem_wu(rdram, task + game::sched::kReplyQueue) = kReplies;
    vantor::mem_wu(rdram, task + kReplyMessage) = reply;
}

TEST(SchedulerOnTheRuntime, TasksFromAGameThreadReachTheRendererAndTheMicrocodeAndAreAnswered) {
    // A fresh image, so nothing left by earlier tests in the shared memory reaches the runtime.
    test_support::reset_memory_image();
    uint8_t* rdram = test_support::shared_memory_image();
    Recorder recorder;
    // Set before any runtime thread exists, since the callbacks use it without a check.
    g_recorder = &recorder;
    vantor::put_library_replacements();
    // Registered after the library replacements, so get_function resolves both the runtime entries
    // and the scheduler's own functions.
    game::register_functions(kSchedulerFunctions);
    Halvane::set_runtime_hooks({&vantor::run_thread_entry, &exit_flag, nullptr});
    Halvane::set_callbacks({nullptr, &run_task}, {&create_renderer, nullptr}, {}, {}, {});
    const uint8_t retry[Halvane::kEventMessageKindCount] = {0, 1, 1, 0, 0, 0, 1};
    Halvane::set_message_retry_flags(retry);
    // Resets the VI states so next_vi_state after the run reflects only this test.
    Halvane::reset_vi_states();

    // Game data: a video mode record and the screen-blanked word.
    vantor::mem_wu(rdram, kViModes + Halvane::vi_mode_record::control) = 0x311E;
    vantor::mem_wu(rdram, kViModes + Halvane::vi_mode_record::width) = 320;
    // Starts blanked so the test can see the scheduler clear it with the first frame.
    vantor::mem_w(rdram, kBlanked) = 1;

    std::atomic<bool> done{false};
    std::vector<uint32_t> replies;
    bool retrace_seen = false;
    // Different initial values, so the equality check fails unless both counts were really read.
    int32_t retraces_before_sends = -1;
    int32_t retraces_after_sends = -2;
    // The idle thread, created with priority 0, never returns and keeps a runnable thread below
    // all others.
    FakeFunction idle(kIdleEntry, [](uint8_t* rdram, MipsContext*) { vantor::run_idle_loop(rdram); });
    FakeFunction main(kMainEntry, [&](uint8_t* rdram, MipsContext* ctx) {
        create_thread(rdram, ctx, kIdleThread, 1, kIdleEntry, 0, 0x80118000, 0);
        // Scheduler priority 40, video mode 0, retrace interval 1.
        create_scheduler(rdram, ctx, kRecord, kSchedulerStack, 40, 0, 1);
        // The client: its queue at the head of the scheduler's client list.
        create_queue(rdram, ctx, kClientMessages, kClientMessages + 0x18, 8);
        // Links the client at the head: its next takes the old head, then the record's client list
        // points to it.
        vantor::mem_wu(rdram, kClient + kClientNext) = vantor::mem_wu(rdram, kRecord + kClients);
        vantor::mem_wu(rdram, kClient + kClientQueue) = kClientMessages;
        vantor::mem_wu(rdram, kRecord + kClients) = kClient;
        create_queue(rdram, ctx, kReplies, kReplies + 0x18, 4);

        // Flags 2 make the audio task and 0x63 a one-pass frame, the same flags the scheduler unit
        // test gives A and G.
        put_task(rdram, kAudioTaskRecord, 2, kAudioTask, 0xA0);
        put_task(rdram, kGfxTaskRecord, 0x63, kGraphicsTask, 0xB0);
        game::StackFrame frame(ctx, 0x20);
        // Received messages land in the frame word at +0x18, above the 0x10 and 0x14 slots used
        // for stack arguments.
        const uint32_t word = frame.base() + 0x18;
        // The scheduler takes commands only on a retrace, and a retrace can come at any
        // moment: one taken between the two sends would find the frame alone and start it
        // before the audio, as on the console. The game thread therefore holds the
        // scheduler off with a priority above its own until both tasks are queued.
        call_entry(rdram, ctx, kSetThreadPriority, {0, 50});
        // Retrace counts read on both sides of the sends; equal counts mean no retrace was handled
        // in between.
        retraces_before_sends = vantor::mem_w(rdram, kRecord + kRetraces);
        // The frame is sent before the audio on purpose: the scheduler must still start the audio
        // first, so the replies arrive 0xA0 then 0xB0.
        call_entry(rdram, ctx, kSendMessage, {kRecord + kCommandQueue, kGfxTaskRecord, 1});
        call_entry(rdram, ctx, kSendMessage, {kRecord + kCommandQueue, kAudioTaskRecord, 1});
        retraces_after_sends = vantor::mem_w(rdram, kRecord + kRetraces);
        // Drops to 10, below the scheduler's 40, so it can take both commands on its next retrace.
        call_entry(rdram, ctx, kSetThreadPriority, {0, 10});
        for (int i = 0; i < 2; i++) {
            call_entry(rdram, ctx, kReceiveMessage, {kReplies, word, 1});
            replies.push_back(vantor::mem_wu(rdram, word));
        }
        // Each client message is a pointer to a message; other types, such as reset, are skipped
        // until a retrace arrives.
        while (!retrace_seen) {
            call_entry(rdram, ctx, kReceiveMessage, {kClientMessages, word, 1});
            retrace_seen = vantor::mem_hu(rdram, vantor::mem_wu(rdram, word)) == kRetraceType;
        }
        done.store(true);
        // The game thread never returns from its entry; it idles once done is set.
        vantor::run_idle_loop(rdram);
    });

    Halvane::mark_game_start_thread();
    Halvane::set_vi_thread_control({&Halvane::start_vi_thread, &Halvane::join_vi_thread});
    Halvane::start_event_threads(rdram, {});
    MipsContext ctx = test_support::make_context();
    // Priority 10, stack ending 0x10 bytes below the thread record.
    create_thread(rdram, &ctx, kMainThread, 2, kMainEntry, 0, 0x80110000 - 0x10, 10);

    // Polls every 2 ms for at most 30 seconds, so a hang fails the test instead of blocking it.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done.load() && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const bool finished = done.load();
    // Read before the threads stop.
    const Halvane::ViState next = Halvane::next_vi_state(); // before the VI falls back to its placeholder
    // Shutdown order: stop the game threads, let the runtime loops see exit_flag, end graphics,
    // join the event threads, and only then clear g_recorder, when no callback can run.
    Halvane::stop_game_threads();
    g_exit.store(true);
    Halvane::signal_gfx_shutdown();
    Halvane::join_event_threads();
    g_recorder = nullptr;

    ASSERT_TRUE(finished) << "the game thread did not get its replies: " << replies.size() << " replies, "
                          << recorder.all().size() << " signal-processor runs, "
                          << vantor::mem_w(rdram, kRecord + kRetraces) << " retraces";
    EXPECT_EQ(retraces_after_sends, retraces_before_sends) << "the scheduler ran between the two sends";
    EXPECT_EQ(replies, (std::vector<uint32_t>{0xA0, 0xB0})) << "audio first, then the frame";
    EXPECT_TRUE(retrace_seen);
    const std::vector<std::string> events = recorder.all();
    // Exactly two signal-processor runs: the audio through the microcode runner, then the frame
    // through the renderer.
    EXPECT_EQ(events, (std::vector<std::string>{"microcode 2", "display list 1"}));
    EXPECT_EQ(vantor::mem_w(rdram, kBlanked), 0);
    EXPECT_EQ(next.framebuffer, kFrame);
    EXPECT_EQ(next.flags & Halvane::kViBlank, 0u) << "blanking ended with the first frame";
    EXPECT_GE(vantor::mem_w(rdram, kRecord + kRetraces), 1);
    // Both the RSP and RDP slots are empty once every task has been answered.
    EXPECT_EQ(vantor::mem_wu(rdram, kRecord + kOnRsp), 0u);
    EXPECT_EQ(vantor::mem_wu(rdram, kRecord + kOnRdp), 0u);
}

} // namespace

} // namespace scheduler_runtime_test
