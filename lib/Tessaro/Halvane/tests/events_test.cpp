/*
 * Runs the event threads against a fake renderer whose calls are recorded as strings in
 * FakeRendererState, reached through g_fake, which SetUp sets and TearDown clears. Tasks are
 * written into a guest record at kTask and submitted through start_sp_task_vantor. Posted messages
 * are delivered into the guest queue at queue_at(0), where events 4 and 9 are bound to 0x44 and
 * 0x99; the tests read these as SP done and DP done. Semaphores in the fake let a test hold the
 * renderer inside a display list or a placeholder frame, queue work behind it, and check what is
 * drawn, passed over, or ordered after. The RendererSetup tests check failure texts and API names
 * without any threads.
 */
#include "thread_harness.h"

#include <halvane/events.h>
#include <halvane/renderer_context.h>
#include <halvane/testing/gfx_queue.h>
#include <halvane/vi.h>

#include <platform/threads.h>

#include <gmock/gmock.h>

#include <cstdio>
#include <semaphore>
#include <string>

namespace {

using namespace halvane_test;
namespace mq = Halvane::message_queue_record;
using Halvane::renderer::GraphicsApi;
using Halvane::renderer::GraphicsConfig;
using Halvane::renderer::SetupResult;

// What the next fake renderer is built with, and what the last one saw.
struct FakeRendererState {
    // What the next fake renderer reports from setup: whether it is valid, its setup result, and
    // its chosen API.
    bool valid = true;
    SetupResult result = SetupResult::Success;
    GraphicsApi api = GraphicsApi::Vulkan;
    // Read with load, so while it stays set every display list waits for a release of
    // release_display_list. in_display_list shows that one is inside.
    std::atomic<bool> block_display_list{false};
    std::binary_semaphore release_display_list{0};
    std::atomic<bool> in_display_list{false};
    // Cleared by exchange when a placeholder frame takes it, so only one frame waits for each time
    // the test arms it.
    std::atomic<bool> block_placeholder{false};
    std::binary_semaphore release_placeholder{0};
    std::atomic<bool> in_placeholder{false};

    // Guards calls, which the renderer's thread appends to and the test reads and clears.
    std::mutex mutex;
    std::vector<std::string> calls;
    bool created_with_developer_mode = false;

    void record(const std::string& call) {
        std::lock_guard lock(mutex);
        calls.push_back(call);
    }
    // Returns a copy, so comparisons run without holding the lock.
    std::vector<std::string> recorded() {
        std::lock_guard lock(mutex);
        return calls;
    }
    // Polls every 1 ms for up to 5 s and returns false on timeout, so an ASSERT fails instead of
    // the test hanging.
    bool wait_for_calls(size_t count) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (recorded().size() < count) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
};
// Points at the running test's fixture member; FakeRenderer and create_fake reach the state only
// through this pointer.
FakeRendererState* g_fake = nullptr;
// Set by a test just before it lets the renderer shut down.
std::atomic<bool> g_shutdown_allowed{true};

class FakeRenderer final : public Halvane::renderer::RendererContext {
public:
    // The recorded "destroyed" lets the shutdown test check that the renderer is destroyed after
    // its shutdown call.
    ~FakeRenderer() override { g_fake->record("destroyed"); }
    bool is_valid() override { return g_fake->valid; }
    SetupResult setup_result() override { return g_fake->result; }
    GraphicsApi chosen_api() override { return g_fake->api; }
    // The record reads, for example, "config 0->2 applied", or "unchanged" when the two configs
    // compare equal; the return value tells the caller whether anything changed.
    bool update_config(const GraphicsConfig& old_config, const GraphicsConfig& new_config) override {
        const bool changed = !(old_config == new_config);
        g_fake->record("config " + std::to_string(old_config.res_option) + "->" +
                       std::to_string(new_config.res_option) + (changed ? " applied" : " unchanged"));
        return changed;
    }
    void select_present_mode() override {}
    // Numbers are recorded in decimal, so a type 1 task with data_ptr 0x1234 becomes "display list
    // 1 data 4660".
    void send_display_list(const Halvane::OSTask& task) override {
        g_fake->in_display_list.store(true);
        if (g_fake->block_display_list.load()) {
            g_fake->release_display_list.acquire();
        }
        g_fake->record("display list " + std::to_string(task.type) + " data " + std::to_string(task.data_ptr));
        g_fake->in_display_list.store(false);
    }
    // exchange(false) both reads and disarms the block, so only the first frame after
    // hold_renderer_in_placeholder waits.
    void send_dummy_workload(uint32_t framebuffer) override {
        g_fake->in_placeholder.store(true);
        if (g_fake->block_placeholder.exchange(false)) {
            g_fake->release_placeholder.acquire();
        }
        g_fake->record("dummy " + std::to_string(framebuffer));
    }
    // Reads the origin from get_vi_regs when the update is drawn, which shows which queued update
    // reached the renderer.
    void update_screen() override { g_fake->record("screen origin " + std::to_string(Halvane::get_vi_regs()->origin)); }
    // "shutdown before allowed" marks a shutdown that ran before the test set g_shutdown_allowed,
    // so the expected list fails.
    void shutdown() override { g_fake->record(g_shutdown_allowed.load() ? "shutdown" : "shutdown before allowed"); }
    uint32_t display_refresh_rate() override { return 60; }
    float resolution_scale() override { return 1.0f; }
};

// Records the developer_mode flag the renderer was created with, for the developer-mode test.
std::unique_ptr<Halvane::renderer::RendererContext> create_fake(uint8_t*, Halvane::WindowHandle, bool developer_mode) {
    g_fake->created_with_developer_mode = developer_mode;
    return std::make_unique<FakeRenderer>();
}

// The SP Task Thread's microcode runner.
std::atomic<bool> g_task_ok{true};
std::atomic<bool> g_task_done{false};
std::string g_task_thread_name;
// The 5 ms sleep widens the window in which an SP done posted before the run ended would arrive
// while g_task_done is still false. Only a type 2 task sets g_task_done. The return value decides
// whether the task counts as run.
bool run_task(uint8_t*, const Halvane::OSTask* task) {
    g_task_thread_name = platform::current_thread_name();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    g_task_done.store(task->type == 2);
    return g_task_ok.load();
}

std::atomic<bool> g_exit{false};
std::atomic<bool> g_gfx_saw_exit{false}; // the Gfx Thread has been told to leave its loop
// Installed as the exit hook. The first time the Gfx Thread sees the flag, it sets g_gfx_saw_exit
// and wakes the waiting test; exchange keeps that to one notify.
bool exit_flag() {
    const bool exit = g_exit.load();
    if (exit && platform::current_thread_name() == "Gfx Thread" && !g_gfx_saw_exit.exchange(true)) {
        g_gfx_saw_exit.notify_all();
    }
    return exit;
}

// Guest address of the task record; write_task puts the type at +0 and data_ptr at +0x30.
constexpr uint32_t kTask = 0x80380000;

class EventThreadsTest : public GameThreadsTest {
protected:
    // Each test starts with its own fake, the exit flag cleared, and a fresh queue 0. Leftover
    // messages from earlier tests are discarded, and events 4 and 9 are bound to that queue.
    void SetUp() override {
        GameThreadsTest::SetUp();
        g_fake = &fake;
        g_exit.store(false);
        g_task_ok.store(true);
        g_task_done.store(false);
        Halvane::mark_game_start_thread();
        Halvane::set_runtime_hooks({nullptr, &exit_flag});
        Halvane::set_callbacks({nullptr, &run_task}, {&create_fake, nullptr}, {}, {}, {});
        const uint8_t retry[Halvane::kEventMessageKindCount] = {0, 1, 1, 0, 0, 0, 1};
        Halvane::set_message_retry_flags(retry);
        Halvane::discard_queued_messages();
        make_queue(0, 8);
        Halvane::set_event_message(4, queue_at(0), 0x44);
        Halvane::set_event_message(9, queue_at(0), 0x99);
    }
    // Stops any threads still running, then unbinds events 4 and 9 and the game-started query so
    // the next test starts clean.
    void TearDown() override {
        if (started) {
            stop();
        }
        Halvane::set_event_message(4, 0, 0);
        Halvane::set_event_message(9, 0, 0);
        Halvane::set_game_started_query(nullptr);
        g_fake = nullptr;
    }
    // Waits for the renderer to handle the configuration set here, then clears the record so tests
    // see only their own calls.
    void start(GraphicsConfig config = {}) {
        Halvane::renderer::set_graphics_config(config);
        Halvane::start_event_threads(rdram, {});
        started = true;
        ASSERT_TRUE(fake.wait_for_calls(1)); // the configuration set above was handled
        std::lock_guard lock(fake.mutex);
        fake.calls.clear();
    }
    // The exit flag is set before the shutdown signal so the Gfx Thread leaves its loop and the
    // join can finish.
    void stop() {
        g_exit.store(true);
        Halvane::signal_gfx_shutdown();
        Halvane::join_event_threads();
        started = false;
    }
    // Delivers posted messages until the ring holds `count` messages (or 5 s passed).
    bool wait_for_messages(int32_t count) {
        // Reads the queue's valid count straight from guest memory, delivering queued messages
        // between checks.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (vantor::mem_w(rdram, queue_at(0) + mq::valid) < count) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            Halvane::wait_for_queued_message_timed(rdram, 1);
        }
        return true;
    }
    // Queues a placeholder frame (0x80700000) and returns once the renderer draws it: it
    // stays there, and what is queued meanwhile waits, until release_placeholder.
    void hold_renderer_in_placeholder() {
        // in_placeholder is cleared first so the wait below sees this frame arrive and not an
        // earlier one.
        fake.block_placeholder.store(true);
        fake.in_placeholder.store(false);
        Halvane::queue_dummy_workload(0x80700000);
        while (!fake.in_placeholder.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Reads word i from the queue record at offset 0x20 + 4*i; for example, index 1 reads +0x24.
    uint32_t message(int index) { return vantor::mem_wu(rdram, queue_at(0) + 0x20 + 4 * index); }
    void write_task(uint32_t type, uint32_t data_ptr) {
        vantor::mem_wu(rdram, kTask) = type;
        vantor::mem_wu(rdram, kTask + 0x30) = data_ptr;
    }
    void submit() {
        MipsContext c = test_support::make_context();
        // kTask goes in a0 sign-extended, the way a 32-bit guest pointer sits in a register.
        c.r[mips_reg::a0] = sign_extend_32(kTask);
        start_sp_task_vantor(rdram, &c);
    }

    FakeRendererState fake;
    bool started = false;
};

TEST_F(EventThreadsTest, GraphicsTaskPostsSpDoneBeforeTheDisplayListAndDpDoneAfter) {
    start();
    fake.block_display_list.store(true);
    write_task(1, 0x1234);
    submit();
    write_task(1, 0xDEAD); // the task was copied: the game may reuse its record at once

    ASSERT_TRUE(wait_for_messages(1));
    EXPECT_EQ(message(0), 0x44u);
    // Waits until the Gfx Thread is inside the held display list before checking that no DP done
    // has been posted.
    while (!fake.in_display_list.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Gives a DP done posted too early a chance to be delivered; the count must still be 1.
    Halvane::wait_for_queued_message_timed(rdram, 20);
    EXPECT_EQ(vantor::mem_w(rdram, queue_at(0) + mq::valid), 1) << "DP done came before the display list returned";

    fake.release_display_list.release();
    ASSERT_TRUE(wait_for_messages(2));
    EXPECT_EQ(message(1), 0x99u);
    // Only the first data_ptr, 0x1234, reaches the renderer; the 0xDEAD written after submitting
    // does not.
    EXPECT_EQ(fake.recorded(), (std::vector<std::string>{"display list 1 data 4660"}));
}

TEST_F(EventThreadsTest, AudioTaskRunsOnTheSpTaskThreadAndReportsWhenDone) {
    start();
    write_task(2, 0);
    submit();
    ASSERT_TRUE(wait_for_messages(1));
    // Because run_task sleeps before setting g_task_done, an SP done posted before the run ended
    // would be seen here with the flag still false.
    EXPECT_TRUE(g_task_done.load()) << "SP done came before the microcode run ended";
    EXPECT_EQ(message(0), 0x44u);
    EXPECT_EQ(g_task_thread_name, "SP Task Thread");
    EXPECT_TRUE(fake.recorded().empty());
}

TEST_F(EventThreadsTest, ATaskTheMicrocodeCannotRunEndsTheProgram) {
    // The threadsafe style runs the statement in a fresh child process, so the threads that
    // start() launches belong to the child that exits.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            start();
            g_task_ok.store(false);
            write_task(7, 0);
            submit();
            std::this_thread::sleep_for(std::chrono::seconds(5));
        },
        testing::ExitedWithCode(1),
        "Failed to execute task type: 7\nExiting with exit status '1'. Function task_thread_func");
}

TEST_F(EventThreadsTest, ScreenUpdatesAndPlaceholderFramesReachTheRenderer) {
    start();
    Halvane::ViRegisters regs;
    regs.origin = 0x1234;
    Halvane::queue_dummy_workload(0x80700000);
    Halvane::queue_screen_update(regs);
    ASSERT_TRUE(fake.wait_for_calls(2));
    // 0x80700000 is recorded in decimal as 2154823680, and 0x1234 as 4660.
    EXPECT_EQ(fake.recorded(), (std::vector<std::string>{"dummy 2154823680", "screen origin 4660"}));
}

// A renderer slower than the video rate: while no game runs only the latest placeholder frame
// and screen update behind the one being drawn are handled, and a configuration change after
// them comes next.
TEST_F(EventThreadsTest, PlaceholderFramesARendererFellBehindOnArePassedOverWhileNoGameRuns) {
    Halvane::set_game_started_query([] { return false; });
    start();
    hold_renderer_in_placeholder();
    Halvane::ViRegisters regs;
    // Fifty ticks queue a screen update and a frame each. Since tick 50 is even, the last frame is
    // 0x80700000, so after the held frame only origin 50 and that frame should be drawn.
    for (uint32_t tick = 1; tick <= 50; tick++) {
        regs.origin = tick;
        Halvane::queue_screen_update(regs);
        Halvane::queue_dummy_workload(tick % 2 == 0 ? 0x80700000 : 0x80725800);
    }
    GraphicsConfig config;
    config.res_option = 1;
    Halvane::renderer::set_graphics_config(config);
    fake.release_placeholder.release();
    ASSERT_TRUE(fake.wait_for_calls(4));
    // The first "dummy 2154823680" is the held frame; the config change set after the loop comes
    // last.
    EXPECT_EQ(fake.recorded(), (std::vector<std::string>{"dummy 2154823680", "screen origin 50", "dummy 2154823680",
                                                         "config 0->1 applied"}));

    // A running game's screen updates all reach the renderer.
    Halvane::set_game_started_query([] { return true; });
    {
        std::lock_guard lock(fake.mutex);
        fake.calls.clear();
    }
    // Holding again queues one more placeholder frame, which is why a dummy comes first in the
    // second list.
    hold_renderer_in_placeholder();
    for (uint32_t origin : {7u, 8u}) {
        regs.origin = origin;
        Halvane::queue_screen_update(regs);
    }
    fake.release_placeholder.release();
    ASSERT_TRUE(fake.wait_for_calls(3));
    EXPECT_EQ(fake.recorded(), (std::vector<std::string>{"dummy 2154823680", "screen origin 7", "screen origin 8"}));
}

// The queue's memory runs out while the renderer is behind: the placeholder frames and
// screen updates it could not take are not counted as waiting, so the ones queued after
// them are drawn and not passed over as though something later waited.
TEST_F(EventThreadsTest, AnActionTheQueueCouldNotTakeLeavesTheNextFramesDrawn) {
    Halvane::set_game_started_query([] { return false; });
    start();
    hold_renderer_in_placeholder();

    // Once the queue's blocks are full, neither kind goes in.
    Halvane::gfx_queue_testing::refuse_allocations(true);
    const uint32_t refused_before = Halvane::gfx_queue_testing::refused_allocations();
    Halvane::ViRegisters regs;
    bool screen_update_refused = false;
    // Queues screen updates until the refused-allocation count moves, with 100000 as an upper
    // bound, so the queue's blocks are known to be full.
    for (uint32_t tick = 1; tick <= 100000 && !screen_update_refused; tick++) {
        regs.origin = tick;
        Halvane::queue_screen_update(regs);
        screen_update_refused = Halvane::gfx_queue_testing::refused_allocations() != refused_before;
    }
    const uint32_t refused_screen_updates = Halvane::gfx_queue_testing::refused_allocations();
    // A placeholder frame queued now must also be refused.
    Halvane::queue_dummy_workload(0x8074B000);
    const bool placeholder_refused = Halvane::gfx_queue_testing::refused_allocations() != refused_screen_updates;
    Halvane::gfx_queue_testing::refuse_allocations(false);
    ASSERT_TRUE(screen_update_refused);
    ASSERT_TRUE(placeholder_refused);

    // These are queued after allocations are allowed again. 0x80725800 prints as 2154977280;
    // neither the refused 0x8074B000 nor any refused origin may appear.
    regs.origin = 999;
    Halvane::queue_screen_update(regs);
    Halvane::queue_dummy_workload(0x80725800);
    GraphicsConfig config;
    config.res_option = 1;
    Halvane::renderer::set_graphics_config(config);
    fake.release_placeholder.release();
    ASSERT_TRUE(fake.wait_for_calls(4)) << testing::PrintToString(fake.recorded());
    EXPECT_EQ(fake.recorded(), (std::vector<std::string>{"dummy 2154823680", "screen origin 999", "dummy 2154977280",
                                                         "config 0->1 applied"}));
}

TEST_F(EventThreadsTest, TheSameConfigurationTwiceIsAppliedOnce) {
    start();
    GraphicsConfig config;
    config.res_option = 2;
    Halvane::renderer::set_graphics_config(config);
    // The repeated configuration still reaches the renderer, but update_config reports it
    // unchanged.
    Halvane::renderer::set_graphics_config(config);
    ASSERT_TRUE(fake.wait_for_calls(2));
    EXPECT_EQ(fake.recorded(), (std::vector<std::string>{"config 0->2 applied", "config 2->2 unchanged"}));
    EXPECT_EQ(Halvane::renderer::get_graphics_config().res_option, 2);
}

TEST_F(EventThreadsTest, DeveloperModeAtCreationAndShutdownWaitsForTheMainThread) {
    GraphicsConfig config;
    config.developer_mode = 0x100; // only the lowest byte counts
    start(config);
    // 0x100 has a low byte of 0, so the renderer is created without developer mode.
    EXPECT_FALSE(fake.created_with_developer_mode);
    stop();
    g_exit.store(false);
    {
        std::lock_guard lock(fake.mutex);
        fake.calls.clear();
    }

    config.developer_mode = 1;
    Halvane::renderer::set_graphics_config(config);
    Halvane::start_event_threads(rdram, {});
    started = true;
    EXPECT_TRUE(fake.created_with_developer_mode);
    ASSERT_TRUE(fake.wait_for_calls(1));
    {
        std::lock_guard lock(fake.mutex);
        fake.calls.clear();
    }

    // Once the Gfx Thread has seen the exit flag it has nothing left but to wait for the
    // main thread; a shutdown recorded before the signal below fails the comparison.
    g_shutdown_allowed.store(false);
    g_gfx_saw_exit.store(false);
    g_exit.store(true);
    // Blocks until exit_flag, on the Gfx Thread, reports that it has seen the exit flag.
    g_gfx_saw_exit.wait(false);
    g_shutdown_allowed.store(true);
    Halvane::signal_gfx_shutdown();
    Halvane::join_event_threads();
    started = false;
    // Shutdown must come after the main thread's signal and before destruction.
    EXPECT_EQ(fake.recorded(), (std::vector<std::string>{"shutdown", "destroyed"}));
}

TEST(RendererSetup, FailureTexts) {
    Halvane::renderer::set_renderer_callbacks({});
    struct Case {
        SetupResult result;
        GraphicsApi api;
        std::string text;
    };
    const std::string suffix = "\nPlease make sure your GPU drivers and your OS are up to date.";
    const Case cases[] = {
        {SetupResult::DynamicLibrariesNotFound, GraphicsApi::Vulkan,
         "Failed to load dynamic libraries. Make sure the DLLs are next to the vantor executable."},
        {SetupResult::InvalidGraphicsAPI, GraphicsApi::Vulkan,
         "Vulkan is not supported on this platform. Please select a different graphics API."},
        {SetupResult::GraphicsAPIFailure, GraphicsApi::D3D12, "Unable to initialize D3D12." + suffix},
        {SetupResult::GraphicsDeviceNotFound, GraphicsApi::Auto, "Unable to find compatible graphics device." + suffix},
        {SetupResult::GraphicsAPIFailure, static_cast<GraphicsApi>(7),
         "Unable to initialize [Unknown graphics API]." + suffix},
        {static_cast<SetupResult>(5), GraphicsApi::Vulkan, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Halvane::renderer_setup_error_message(c.result, c.api), c.text);
    }
}

TEST(RendererSetup, ApiNamesComeFromTheCallbackWhenRegistered) {
    Halvane::renderer::set_renderer_callbacks({});
    EXPECT_EQ(Halvane::renderer::get_graphics_api_name(GraphicsApi::D3D12), "D3D12");
    EXPECT_EQ(Halvane::renderer::get_graphics_api_name(GraphicsApi::Metal), "Metal");
    EXPECT_EQ(Halvane::renderer::get_graphics_api_name(static_cast<GraphicsApi>(7)), "[Unknown graphics API]");
    Halvane::renderer::set_renderer_callbacks(
        {nullptr, [](GraphicsApi api) { return std::string("api ") + std::to_string(static_cast<int>(api)); }});
    // With a callback registered, names come from it; here Vulkan's value prints as 2.
    EXPECT_EQ(Halvane::renderer::get_graphics_api_name(GraphicsApi::Vulkan), "api 2");
    Halvane::renderer::set_renderer_callbacks({});
}

// The player sees one box: the reason when there is one, else the failure; the rest goes to
// the console.
TEST_F(EventThreadsTest, AFailedRendererSetUpShowsOneBoxAndEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        SetupResult result;
        std::string box;
        std::string console;
    };
    const std::string reason =
        "An error has been encountered on startup: Vulkan is not supported on this platform. Please select a "
        "different graphics API.";
    const Case cases[] = {
        {SetupResult::InvalidGraphicsAPI, reason,
         reason + "\n[box] " + reason + "\nFailed to initialize the renderer\n"},
        {static_cast<SetupResult>(5), "Failed to initialize the renderer",
         "Failed to initialize the renderer\n[box] Failed to initialize the renderer\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        fake.valid = false;
        fake.result = c.result;
        fake.api = GraphicsApi::Vulkan;
        // The box callback writes "[box]" lines to stderr, so the child's output shows how many
        // boxes appeared.
        Halvane::set_error_callback({[](const char* text) { std::fprintf(stderr, "[box] %s\n", text); }});
        EXPECT_EXIT(Halvane::start_event_threads(rdram, {}), testing::ExitedWithCode(1),
                    testing::AllOf(testing::HasSubstr(c.console + "Exiting with exit status '1'"),
                                   testing::Not(testing::ContainsRegex("\\[box\\].*\n(.*\n)*\\[box\\]"))));
        Halvane::set_error_callback({});
    }
}

TEST_F(EventThreadsTest, AMissingRendererFactoryEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Halvane::renderer::set_renderer_callbacks({});
    // Clearing the renderer callbacks leaves no factory, which must end the program with this
    // error.
    EXPECT_EXIT(Halvane::start_event_threads(rdram, {}), testing::ExitedWithCode(1),
                "\\[Error\\] The mandatory render callback `create_render_context` was not registered\n"
                "Exiting with exit status '1'");
}

} // namespace
