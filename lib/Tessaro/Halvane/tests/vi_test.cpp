/*
 * Tests the video interface state. The mode, framebuffer, blank and special-feature entries update
 * a next state, and compute_vi_registers turns a state into register values. The ViTicker is
 * driven by a fake clock, checking tick spacing, retrace messages, stall handling and placeholder
 * frames before a game starts. A last test runs the real VI thread until its exit flag. The VI
 * states are global, so fixtures reset them before and after each test.
 */
#include <halvane/events.h>
#include <halvane/messages.h>
#include <halvane/threads.h>
#include <halvane/vi.h>

#include <test_support/game_memory.h>

#include <concurrentqueue/blockingconcurrentqueue.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <vector>

namespace vi_test {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;
namespace mode = Halvane::vi_mode_record;

// Mode record, retrace queue and framebuffer addresses shared by the entry calls and the checks.
constexpr uint32_t kModeRecord = 0x80300000;
constexpr uint32_t kQueue = 0x80310000;
constexpr uint32_t kFramebuffer = 0x80200000;

// A mode record with a distinct value in every word the VI reads.
void put_mode_record(uint8_t* rdram, uint32_t control) {
    // Each word gets 0x1000 plus its offset, so a register value names the word it came from:
    // width 0x1008 comes from offset 8, v_intr 0x1038 from offset 0x38.
    for (uint32_t offset = 0; offset < mode::size; offset += 4) {
        vantor::mem_wu(rdram, kModeRecord + offset) = 0x1000 + offset;
    }
    // Control and origin are overwritten after the fill. The origin 0x280 is added to the physical
    // framebuffer address, giving 0x00200000 + 0x280.
    vantor::mem_wu(rdram, kModeRecord + mode::control) = control;
    vantor::mem_wu(rdram, kModeRecord + mode::origin) = 0x280;
}

class ViTest : public test_support::GameMemoryTest {
protected:
    void SetUp() override {
        GameMemoryTest::SetUp();
        Halvane::reset_vi_states();
    }
    void TearDown() override { Halvane::reset_vi_states(); }

    // Arguments go in as a0, a1 and a2, in that order.
    void entry(MipsFunction* func, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0) { call(func, {a0, a1, a2}); }
};

TEST_F(ViTest, RegistersFromTheModeRecord) {
    struct Case {
        const char* name;
        uint32_t mode_control;
        bool blank;
        std::vector<uint32_t> features; // calls of vi_set_special_features_vantor, in order
        uint32_t status;
        uint32_t h_start;
    };
    const Case cases[] = {
        {"plain", 0x0000311E, false, {}, 0x311E, 0x101C},
        {"blank", 0x0000311E, true, {}, 0x311E, 0},
        {"gamma and dither filter on", 0x00000316, false, {0x41}, 0x1001E, 0x101C},
        {"dither filter off brings the anti-aliasing mode back", 0x00000316, false, {0x41, 0x80}, 0x31E, 0x101C},
        {"gamma dither and divot on then off", 0x00003100, false, {0x14, 0x28}, 0x3100, 0x101C},
        {"gamma off", 0x00003108, false, {0x02}, 0x3100, 0x101C},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Halvane::reset_vi_states();
        put_mode_record(rdram, c.mode_control);
        // The mode, then the framebuffer, then blanking, then the feature calls in order; the
        // checks read the resulting next state.
        entry(&vi_set_mode_vantor, kModeRecord);
        entry(&vi_swap_buffer_vantor, kFramebuffer);
        entry(&vi_set_black_vantor, c.blank ? 0x101 : 0x100); // only the lowest byte counts
        for (uint32_t f : c.features) {
            entry(&vi_set_special_features_vantor, f);
        }
        const Halvane::ViRegisters r = Halvane::compute_vi_registers(Halvane::next_vi_state());
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.origin, 0x00200000u + 0x280u);
        EXPECT_EQ(r.width, 0x1008u);
        EXPECT_EQ(r.v_intr, 0x1038u);
        EXPECT_EQ(r.v_current, 0u);
        EXPECT_EQ(r.burst, 0x100Cu);
        EXPECT_EQ(r.v_sync, 0x1010u);
        EXPECT_EQ(r.h_sync, 0x1014u);
        EXPECT_EQ(r.leap, 0x1018u);
        EXPECT_EQ(r.h_start, c.h_start);
        EXPECT_EQ(r.v_start, 0x1030u);
        EXPECT_EQ(r.v_burst, 0x1034u);
        EXPECT_EQ(r.x_scale, 0x1020u);
        EXPECT_EQ(r.y_scale, 0x102Cu);
    }
}

// The second set_mode discards both the blank flag and the 0x01 feature, returning control to the
// record's 0x311E.
TEST_F(ViTest, SettingTheModeClearsBlankAndResetsTheControl) {
    put_mode_record(rdram, 0x311E);
    entry(&vi_set_mode_vantor, kModeRecord);
    entry(&vi_set_black_vantor, 1);
    entry(&vi_set_special_features_vantor, 0x01);
    entry(&vi_set_mode_vantor, kModeRecord);
    const Halvane::ViState next = Halvane::next_vi_state();
    EXPECT_EQ(next.flags, 0u);
    EXPECT_EQ(next.control, 0x311Eu);
}

TEST_F(ViTest, SpecialFeaturesBeforeAnyModeDoNotNeedARecord) {
    entry(&vi_set_special_features_vantor, 0x41);
    entry(&vi_set_special_features_vantor, 0x80);
    const Halvane::ViState next = Halvane::next_vi_state();
    EXPECT_EQ(next.mode, nullptr);
    EXPECT_EQ(next.control, 0x08u); // gamma stays on, the dither filter went off again
}

// Only the next framebuffer is set; without a tick it has not become current, so the current
// getter still returns 0.
TEST_F(ViTest, FramebufferGettersReadTheirStateSignExtended) {
    entry(&vi_swap_buffer_vantor, kFramebuffer);
    EXPECT_EQ(call(&vi_get_next_framebuffer_vantor).v0, 0xFFFFFFFF80200000ull);
    EXPECT_EQ(call(&vi_get_current_framebuffer_vantor).v0, 0u);
}

TEST(VirtualToPhysical, DirectlyMappedSegmentsOnly) {
    struct Case {
        uint32_t in, out;
    };
    // Addresses in 0x80000000–0xBFFFFFFF keep only their low 29 bits; every other address passes
    // through unchanged, through both the native call and the entry.
    const Case cases[] = {
        {0x80123456, 0x00123456}, {0xA0123456, 0x00123456}, {0x9FFFFFFF, 0x1FFFFFFF}, {0xBFFFFFFF, 0x1FFFFFFF},
        {0xC0000000, 0xC0000000}, {0xFFFFFFFF, 0xFFFFFFFF}, {0x7FFFFFFF, 0x7FFFFFFF}, {0x00001000, 0x00001000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Halvane::virtual_to_physical(c.in), c.out) << std::hex << c.in;
        MipsContext ctx = test_support::make_context();
        ctx.r[mips_reg::a0] = sign_extend_32(c.in);
        virtual_to_physical_vantor(nullptr, &ctx);
        EXPECT_EQ(ctx.r[mips_reg::v0], sign_extend_32(c.out)) << std::hex << c.in;
    }
}

// A clock that only moves when the ticker sleeps or the test says so, and a record of
// everything the ticker hands on.
class FakeEnvironment final : public Halvane::ViTickEnvironment {
public:
    nanoseconds clock{0};
    bool started = false;
    std::vector<nanoseconds> sleep_targets;
    std::vector<uint32_t> dummy_workloads;
    std::vector<Halvane::ViRegisters> screen_updates;
    std::vector<uint64_t> retraces; // tick index of each retrace message
    int vi_events = 0;
    int callbacks = 0;
    uint64_t tick_index = 0;

    nanoseconds now() override { return clock; }
    // The clock only moves forward: a target in the past is recorded but leaves the clock alone.
    void sleep_until(nanoseconds target) override {
        sleep_targets.push_back(target);
        if (target > clock) {
            clock = target;
        }
    }
    bool game_started() override { return started; }
    void queue_dummy_workload(uint32_t framebuffer) override { dummy_workloads.push_back(framebuffer); }
    void queue_screen_update(const Halvane::ViRegisters& regs) override { screen_updates.push_back(regs); }
    // The queue and message must be those passed to vi_set_event_vantor by start_game.
    void post_retrace(uint32_t queue, uint32_t message) override {
        EXPECT_EQ(queue, kQueue);
        EXPECT_EQ(message, 0x29Au);
        retraces.push_back(tick_index);
    }
    void post_vi_event() override { vi_events++; }
    void tick_callback() override { callbacks++; }
};

class ViTickTest : public ViTest {
protected:
    FakeEnvironment env;
    Halvane::ViTicker ticker{env};

    void ticks(int n) {
        for (int i = 0; i < n; i++) {
            // Incremented before tick(), so recorded retrace indices start at 1.
            env.tick_index++;
            ticker.tick();
        }
    }
    // set_event is the last call, so the mode and framebuffer are already in place when retraces
    // begin.
    void start_game(uint32_t retrace_count) {
        env.started = true;
        put_mode_record(rdram, 0x311E);
        entry(&vi_set_mode_vantor, kModeRecord);
        entry(&vi_swap_buffer_vantor, kFramebuffer);
        entry(&vi_set_event_vantor, kQueue, 0x29A, retrace_count);
    }
};

TEST_F(ViTickTest, TicksAreTwentyMillisecondsApartFromTheStartTime) {
    ticks(4);
    const std::vector<nanoseconds> expected{0ms, 20ms, 40ms, 60ms};
    EXPECT_EQ(env.sleep_targets, expected);
    EXPECT_EQ(ticker.tick_counter(), 4u);
}

// Retraces go out on ticks 1, 3 and 5, while the VI event and callback run on every tick.
TEST_F(ViTickTest, RetraceCountTwoPostsEverySecondTick) {
    start_game(2);
    ticks(6);
    EXPECT_EQ(env.retraces, (std::vector<uint64_t>{1, 3, 5}));
    EXPECT_EQ(env.vi_events, 6);
    EXPECT_EQ(env.callbacks, 6);
}

TEST_F(ViTickTest, RetraceCountZeroPostsOnce) {
    start_game(0);
    ticks(20);
    EXPECT_EQ(env.retraces, (std::vector<uint64_t>{1}));
    // After the post on tick 1, the countdown stands at 0. The 19 later ticks each take one off,
    // wrapping to 2^32 − 19.
    EXPECT_EQ(ticker.retrace_countdown(), 0xFFFFFFFFu - 18u); // counting down through the 32-bit range
}

TEST_F(ViTickTest, NoQueueNoRetraceMessage) {
    start_game(1);
    // A zero queue stops the retrace messages, but VI events still go out on each tick.
    entry(&vi_set_event_vantor, 0, 0x29A, 1);
    ticks(3);
    EXPECT_TRUE(env.retraces.empty());
    EXPECT_EQ(env.vi_events, 3);
}

TEST_F(ViTickTest, AStallIsSkippedNotCaughtUp) {
    start_game(1);
    ticks(2);
    ASSERT_EQ(ticker.tick_counter(), 2u);
    env.clock += 1s; // the host was suspended
    const nanoseconds resumed = env.clock;
    ticks(1);
    EXPECT_EQ(env.sleep_targets.back(), resumed); // the next tick follows at once
    EXPECT_EQ(ticker.tick_counter(), 52u);        // 1.02 s in, plus one
    EXPECT_EQ(env.retraces.size(), 3u);           // one per tick actually run
    ticks(1);
    EXPECT_EQ(env.sleep_targets.back(), 52 * 20ms);
}

// After 200 ticks the next target is 4 s, 3 s ahead of the clock set back to 1 s. The tick runs at
// 1 s and the counter becomes 1 s / 20 ms + 1 = 51.
TEST_F(ViTickTest, ATargetTwoSecondsAheadBecomesNow) {
    ticks(200);     // 4 s of ticks
    env.clock = 1s; // the clock went back (only a test can do that)
    ticks(1);
    EXPECT_EQ(env.sleep_targets.back(), 1s);
    EXPECT_EQ(ticker.tick_counter(), 51u);
}

// Before the game starts, a registered event still posts no retrace and no VI event, but the
// callback runs on every tick.
TEST_F(ViTickTest, PlaceholderFramesAlternateUntilAGameStarts) {
    entry(&vi_set_event_vantor, kQueue, 0x29A, 1);
    ticks(4);
    EXPECT_EQ(env.dummy_workloads, (std::vector<uint32_t>{0x80700000, 0x80725800, 0x80700000, 0x80725800}));
    EXPECT_TRUE(env.retraces.empty());
    EXPECT_EQ(env.vi_events, 0);
    EXPECT_EQ(env.callbacks, 4);

    // Each screen update carries the registers of the tick before: the placeholder
    // drawn at one tick is shown from the next.
    ASSERT_EQ(env.screen_updates.size(), 4u);
    // The first update has no earlier tick to take registers from, so its origin is 0.
    EXPECT_EQ(env.screen_updates[0].origin, 0u);
    EXPECT_EQ(env.screen_updates[1].origin, 0x00700000u + 0x280u);
    EXPECT_EQ(env.screen_updates[2].origin, 0x00725800u + 0x280u);
    EXPECT_EQ(env.screen_updates[1].status, Halvane::kPlaceholderControl);
    EXPECT_EQ(env.screen_updates[1].width, 320u);
    EXPECT_EQ(env.screen_updates[1].h_start, 0x006C02ECu);
    EXPECT_EQ(env.screen_updates[1].v_start, 0x002501FFu);
    EXPECT_EQ(Halvane::current_vi_state().framebuffer, 0x80725800u);
}

// After one tick the game's framebuffer is both current and next, because nothing new was swapped
// in.
TEST_F(ViTickTest, TheGameStateBecomesCurrentAndStaysTheNextOne) {
    start_game(1);
    ticks(1);
    EXPECT_TRUE(env.dummy_workloads.empty());
    EXPECT_EQ(Halvane::current_vi_state().framebuffer, kFramebuffer);
    EXPECT_EQ(Halvane::next_vi_state().framebuffer, kFramebuffer);
    EXPECT_EQ(ticker.snapshot().origin, 0x00200000u + 0x280u);

    // Blanking shows from the update after the next tick.
    entry(&vi_set_black_vantor, 1);
    ticks(1);
    EXPECT_EQ(env.screen_updates.back().h_start, 0x101Cu);
    ticks(1);
    EXPECT_EQ(env.screen_updates.back().h_start, 0u);
    entry(&vi_set_black_vantor, 0);
    ticks(2);
    EXPECT_EQ(env.screen_updates.back().h_start, 0x101Cu);
}

// The real thread: named, ticking on the real clock, calling the registered callback,
// and ending with the exit flag.
std::atomic<bool> g_exit{false};
// The callback lambda captures nothing, so it reaches the test's semaphore through this pointer.
moodycamel::LightweightSemaphore* g_ticked = nullptr;

TEST(ViThread, TicksUntilTheExitFlagAndJoins) {
    moodycamel::LightweightSemaphore ticked;
    g_ticked = &ticked;
    // The middle hook reports the exit flag the thread polls.
    Halvane::set_runtime_hooks({nullptr, [] { return g_exit.load(); }, nullptr});
    Halvane::EventCallbacks events;
    events.vi_callback = [] { g_ticked->signal(); };
    Halvane::set_callbacks({}, {}, events, {}, {});
    Halvane::set_game_started_query([] { return false; });

    uint8_t* rdram = test_support::shared_memory_image();
    Halvane::start_vi_thread(rdram);
    // Two signalled callbacks show the thread ticked at least twice before the exit flag is set.
    ticked.wait();
    ticked.wait();
    g_exit.store(true);
    Halvane::join_vi_thread();
    Halvane::join_vi_thread(); // a second join finds nothing to join

    // With the game-started query returning false, the thread leaves the built-in mode current.
    EXPECT_EQ(Halvane::current_vi_state().mode, Halvane::builtin_vi_mode());
    // Clears the callbacks, query and VI state so later tests do not see this thread's setup.
    Halvane::set_callbacks({}, {}, {}, {}, {});
    Halvane::set_game_started_query(nullptr);
    Halvane::reset_vi_states();
}

} // namespace vi_test
