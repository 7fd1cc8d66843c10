// Mod callbacks delivered on the game's threads, which run one at a time: a record whose
// context another game thread keeps open across a message wait waits in the queue, and
// the game goes on; a callback that waits for a message holds back only its own context.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <halvane/messages.h>
#include <halvane/threads.h>

#include "mod_threads_fixture.h"
#include "thread_harness.h"
#include "vantorui/element.h"

namespace vantorui::mod_threads_testing {
namespace {

using halvane_test::queue_at;
using halvane_test::thread_at;

constexpr uint32_t kCallback = 0x80500000;

// What the mod's callback saw, written only by game threads (one runs at a time).
struct CallbackLog {
    static inline std::atomic<uint32_t> context{0};
    static inline std::atomic<bool> context_closed{false};
    static inline std::atomic<int> calls{0};
    static inline std::atomic<int> calls_before_close{0};
    static inline std::atomic<uint32_t> element{0};
    static inline std::atomic<uint32_t> userdata{0};

    // Opens its element's context as a mod's callback does, reads, and closes it.
    static void function(uint8_t* rdram, MipsContext* ctx) {
        calls++;
        if (!context_closed.load()) {
            calls_before_close++;
        }
        element = uint32_t(ctx->r[mips_reg::a0]);
        userdata = uint32_t(ctx->r[mips_reg::a2]);
        MipsContext call = *ctx;
        set_float_mode(&call, 0);
        call_export(rdram, call, "vantorui_open_context", {context.load()});
        call_export(rdram, call, "vantorui_get_input_value_u32", {element.load()});
        call_export(rdram, call, "vantorui_close_context", {context.load()});
    }
};

constexpr uint32_t kWaitingCallback = 0x80500100;
constexpr uint32_t kOtherCallback = 0x80500200;
constexpr int kWakeQueue = 0;

// Callbacks of two mods in the order they ran, by user data ("A1 begins", "A1 ends", ...).
struct RunLog {
    static inline std::mutex mutex;
    static inline std::vector<std::string> steps;
    static inline std::atomic<int> waiting_calls{0};
    static void note(const std::string& step) {
        std::lock_guard lock(mutex);
        steps.push_back(step);
    }
    static std::string name(const MipsContext* ctx) { return "A" + std::to_string(uint32_t(ctx->r[mips_reg::a2])); }

    // Mod A's callback: its first call waits for a message (with no context open).
    static void waiting(uint8_t* rdram, MipsContext* ctx) {
        note(name(ctx) + " begins");
        if (waiting_calls++ == 0) {
            MipsContext call = *ctx;
            set_float_mode(&call, 0);
            call.r[mips_reg::a0] = sign_extend_32(queue_at(kWakeQueue));
            call.r[mips_reg::a1] = sign_extend_32(0x80360000u);
            call.r[mips_reg::a2] = 1;
            receive_message_vantor(rdram, &call);
        }
        note(name(ctx) + " ends");
    }
    static void other(uint8_t*, MipsContext* ctx) { note("B" + std::to_string(uint32_t(ctx->r[mips_reg::a2]))); }
};

struct GameThreadCallbacks : halvane_test::GameThreadsTest, ModThreadsFixture {
    void SetUp() override {
        halvane_test::GameThreadsTest::SetUp();
        start_mod_ui();
        vantor::put_function(kCallback, &CallbackLog::function);
        vantor::put_function(kWaitingCallback, &RunLog::waiting);
        vantor::put_function(kOtherCallback, &RunLog::other);
        RunLog::steps.clear();
        RunLog::waiting_calls = 0;
        Halvane::set_game_thread_service(&run_queued_callbacks);
        CallbackLog::context = 0;
        CallbackLog::context_closed = false;
        CallbackLog::calls = 0;
        CallbackLog::calls_before_close = 0;
    }
    void TearDown() override {
        Halvane::set_game_thread_service(nullptr);
        stop_mod_ui();
    }

    // osRecvMesg as game code calls it (the callback service runs first).
    void receive(MipsContext& regs, int queue, bool block) {
        regs.r[mips_reg::a0] = sign_extend_32(queue_at(queue));
        regs.r[mips_reg::a1] = sign_extend_32(0x80360000u);
        regs.r[mips_reg::a2] = block ? 1 : 0;
        receive_message_vantor(ModThreadsFixture::rdram, &regs);
    }
    void send(int queue) { Halvane::send_message(ModThreadsFixture::rdram, queue_at(queue), 1, 0); }

    // Runs game threads `first` (priority 20) and `second` (priority 10) beside an idle
    // thread until the script finishes; a game that stops ends the test program, naming
    // the last steps of its threads.
    void run_game(uint32_t first, uint32_t second) {
        const uint32_t idle = idle_entry();
        const uint32_t root = script.entry([&](uint8_t* memory, uint32_t) {
            create(0, 0, idle);
            Halvane::start_game_thread(memory, thread_at(0));
            create(2, 20, first);
            create(3, 10, second);
            Halvane::start_game_thread(memory, thread_at(2));
            Halvane::start_game_thread(memory, thread_at(3));
        });
        std::thread start([&] {
            Halvane::mark_game_start_thread();
            create(1, 50, root);
            Halvane::start_game_thread(ModThreadsFixture::rdram, thread_at(1));
        });
        start.join();
        if (!script.wait_finished(std::chrono::seconds(30))) {
            std::string steps;
            for (const std::string& step : script.events()) {
                steps += "\n  " + step;
            }
            ADD_FAILURE() << "the game stopped; the last steps of its threads:" << steps;
            std::fflush(stdout);
            std::_Exit(3);
        }
        Halvane::stop_game_threads();
    }
};

TEST_F(GameThreadCallbacks, ACallbackWhoseContextAGameThreadKeepsOpenAcrossAMessageWaitArrivesAfterTheClose) {
    make_queue(0, 4);
    make_queue(1, 4);
    make_queue(2, 4);
    std::atomic<uint32_t> element{0};
    // T1 (priority 20): opens D, an event queues a callback record of D, and T1 waits for a
    // message with D open. T2 (priority 10) then runs and asks for a message: the service
    // must leave D's record queued, or T2 would wait for D while T1 never runs again.
    const uint32_t first = script.entry([&](uint8_t* memory, uint32_t) {
        MipsContext regs = thread_registers(1);
        const uint32_t d = call_export(memory, regs, "vantorui_create_context");
        CallbackLog::context = d;
        call_export(memory, regs, "vantorui_open_context", {d});
        element = call_export(memory, regs, "vantorui_create_element", {d, kRoot});
        call_export(memory, regs, "vantorui_register_callback", {element.load(), kCallback, 0x5A});
        static_cast<Element*>(get_resource(ResourceId{element.load()}))->handle_event(Event::click_event(1, 2));
        script.trace("T1 waits for a message with D open");
        receive(regs, 0, true);
        script.trace("T1 closes D");
        call_export(memory, regs, "vantorui_close_context", {d});
        CallbackLog::context_closed = true;
        send(1);
        receive(regs, 1, true); // D is free now: the record is delivered here
        script.trace("T1 done");
        script.finish();
    });
    const uint32_t second = script.entry([&](uint8_t*, uint32_t) {
        MipsContext regs = thread_registers(2);
        script.trace("T2 asks for a message while T1 holds D");
        receive(regs, 2, false);
        script.trace("T2 wakes T1");
        send(0);
    });
    run_game(first, second);

    EXPECT_EQ(CallbackLog::calls.load(), 1);
    EXPECT_EQ(CallbackLog::calls_before_close.load(), 0);
    EXPECT_EQ(CallbackLog::element.load(), element.load());
    EXPECT_EQ(CallbackLog::userdata.load(), 0x5Au);
}

TEST_F(GameThreadCallbacks, ACallbackThatWaitsForAMessageHoldsBackOnlyItsOwnContext) {
    make_queue(kWakeQueue, 4);
    make_queue(1, 4);
    make_queue(2, 4);
    // T1 (priority 20) queues records A1 (mod A), B1 (mod B), A2, in that order, and
    // delivers: A1's function waits for a message. T2 (priority 10) then runs and asks for
    // a message: it must deliver B1, but not A2 while A1 has not ended; then it wakes A1.
    const uint32_t first = script.entry([&](uint8_t* memory, uint32_t) {
        MipsContext regs = thread_registers(1);
        const uint32_t a = call_export(memory, regs, "vantorui_create_context");
        const uint32_t b = call_export(memory, regs, "vantorui_create_context");
        auto element = [&](uint32_t context, uint32_t function, uint32_t userdata) {
            call_export(memory, regs, "vantorui_open_context", {context});
            const uint32_t made = call_export(memory, regs, "vantorui_create_element", {context, kRoot});
            call_export(memory, regs, "vantorui_register_callback", {made, function, userdata});
            call_export(memory, regs, "vantorui_close_context", {context});
            return made;
        };
        auto click = [&](uint32_t context, uint32_t clicked) {
            call_export(memory, regs, "vantorui_open_context", {context});
            static_cast<Element*>(get_resource(ResourceId{clicked}))->handle_event(Event::click_event(1, 2));
            call_export(memory, regs, "vantorui_close_context", {context});
        };
        const uint32_t a1 = element(a, kWaitingCallback, 1);
        const uint32_t a2 = element(a, kWaitingCallback, 2);
        const uint32_t b1 = element(b, kOtherCallback, 1);
        click(a, a1);
        click(b, b1);
        click(a, a2);
        script.trace("T1 delivers");
        receive(regs, 1, false);
        script.trace("T1 done");
        script.finish();
    });
    const uint32_t second = script.entry([&](uint8_t*, uint32_t) {
        MipsContext regs = thread_registers(2);
        script.trace("T2 asks for a message while A1 waits");
        receive(regs, 2, false);
        RunLog::note("A1 woken");
        send(kWakeQueue);
    });
    run_game(first, second);

    EXPECT_EQ(RunLog::steps,
              (std::vector<std::string>{"A1 begins", "B1", "A1 woken", "A1 ends", "A2 begins", "A2 ends"}));
}

} // namespace
} // namespace vantorui::mod_threads_testing
