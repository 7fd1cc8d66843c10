#include "thread_harness.h"

#include <thread>

namespace {

using namespace halvane_test;
namespace mq = Halvane::message_queue_record;
using Kind = Halvane::EventMessageKind;

constexpr uint32_t kDestination = 0x80350000;
constexpr uint8_t kProgramRetryFlags[Halvane::kEventMessageKindCount] = {0, 1, 1, 0, 0, 0, 1};

// Queue operations of the test's own thread, marked as the Game Start Thread so that
// sends and receives go to the rings directly.
class MessageQueueTest : public GameThreadsTest {
protected:
    void SetUp() override {
        GameThreadsTest::SetUp();
        Halvane::mark_game_start_thread();
        Halvane::discard_queued_messages();
        Halvane::set_message_retry_flags(kProgramRetryFlags);
        for (uint32_t type : {4u, 5u, 6u, 9u}) {
            Halvane::set_event_message(type, 0, 0);
        }
    }
    void TearDown() override {
        Halvane::discard_queued_messages();
        while (!Halvane::thread_queue_empty(rdram, Halvane::kRunQueue)) {
            Halvane::thread_queue_pop(rdram, Halvane::kRunQueue);
        }
    }

    enum class Op { Send, Jam, Receive, ReceiveDiscard };
    // Calls the game's entry for an operation (flag 0: never blocks); returns v0.
    int64_t call_entry(Op op, uint32_t queue, uint32_t value) {
        MipsContext c = test_support::make_context();
        c.r[mips_reg::a0] = sign_extend_32(queue);
        c.r[mips_reg::a2] = 0;
        switch (op) {
        case Op::Send:
            c.r[mips_reg::a1] = value;
            send_message_vantor(rdram, &c);
            break;
        case Op::Jam:
            c.r[mips_reg::a1] = value;
            jam_message_vantor(rdram, &c);
            break;
        case Op::Receive:
            c.r[mips_reg::a1] = sign_extend_32(kDestination);
            receive_message_vantor(rdram, &c);
            break;
        case Op::ReceiveDiscard:
            c.r[mips_reg::a1] = 0;
            receive_message_vantor(rdram, &c);
            break;
        }
        return static_cast<int64_t>(c.r[mips_reg::v0]);
    }
    int32_t valid(uint32_t queue) { return vantor::mem_w(rdram, queue + mq::valid); }
    // Receives without blocking; the message, or -1 when the ring is empty.
    int64_t take(uint32_t queue) {
        vantor::mem_w(rdram, kDestination) = -1;
        return call_entry(Op::Receive, queue, 0) == 0 ? vantor::mem_w(rdram, kDestination) : -1;
    }
    // Posts from a host thread that is not a game thread.
    void post_from_host(const std::function<void()>& post) { std::thread(post).join(); }
};

TEST_F(MessageQueueTest, RingSemantics) {
    struct Step {
        Op op;
        uint32_t value;   // message sent or jammed
        int64_t result;   // v0
        int32_t received; // message read by Receive (ignored otherwise)
    };
    struct Case {
        const char* name;
        int32_t capacity;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"jam into a ring holding one goes before first",
         2,
         {{Op::Send, 1, 0, 0},
          {Op::Jam, 2, 0, 0},
          {Op::Receive, 0, 0, 2},
          {Op::Receive, 0, 0, 1},
          {Op::Receive, 0, -1, 0}}},
        {"jam into an empty ring wraps to the last slot",
         3,
         {{Op::Jam, 9, 0, 0}, {Op::Send, 10, 0, 0}, {Op::Receive, 0, 0, 9}, {Op::Receive, 0, 0, 10}}},
        {"capacity 0 is full for senders and empty for receivers",
         0,
         {{Op::Send, 1, -1, 0}, {Op::Jam, 1, -1, 0}, {Op::Receive, 0, -1, 0}}},
        {"a full ring refuses without blocking and keeps its order",
         2,
         {{Op::Send, 1, 0, 0},
          {Op::Send, 2, 0, 0},
          {Op::Send, 3, -1, 0},
          {Op::Jam, 4, -1, 0},
          {Op::Receive, 0, 0, 1},
          {Op::Receive, 0, 0, 2}}},
        {"receive without a message pointer drops the oldest",
         3,
         {{Op::Send, 1, 0, 0}, {Op::Send, 2, 0, 0}, {Op::ReceiveDiscard, 0, 0, 0}, {Op::Receive, 0, 0, 2}}},
        {"the ring wraps around",
         2,
         {{Op::Send, 1, 0, 0},
          {Op::Receive, 0, 0, 1},
          {Op::Send, 2, 0, 0},
          {Op::Send, 3, 0, 0},
          {Op::Receive, 0, 0, 2},
          {Op::Receive, 0, 0, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make_queue(0, c.capacity);
        for (size_t i = 0; i < c.steps.size(); i++) {
            SCOPED_TRACE(i);
            const Step& s = c.steps[i];
            vantor::mem_w(rdram, kDestination) = -7;
            EXPECT_EQ(call_entry(s.op, queue_at(0), s.value), s.result);
            if (s.op == Op::Receive && s.result == 0) {
                EXPECT_EQ(vantor::mem_w(rdram, kDestination), s.received);
            }
            if (s.op == Op::ReceiveDiscard) {
                EXPECT_EQ(vantor::mem_w(rdram, kDestination), -7);
            }
        }
    }
}

// The service a test installs: records the sp it saw and receives once itself.
struct ServiceLog {
    static inline std::vector<uint32_t> sps;
    static inline uint32_t queue = 0;
    static void service(uint8_t* memory, const MipsContext* caller) {
        sps.push_back(static_cast<uint32_t>(caller->r[mips_reg::sp]));
        MipsContext c = test_support::make_context();
        c.r[mips_reg::a0] = sign_extend_32(queue);
        receive_message_vantor(memory, &c); // not entered again
    }
};

TEST_F(MessageQueueTest, TheGameThreadServiceRunsBeforeEachReceiveWithTheCallersRegisters) {
    make_queue(0, 2);
    ServiceLog::sps.clear();
    ServiceLog::queue = queue_at(0);
    Halvane::set_game_thread_service(&ServiceLog::service);
    EXPECT_EQ(call_entry(Op::Send, queue_at(0), 5), 0);
    EXPECT_EQ(call_entry(Op::Send, queue_at(0), 6), 0);
    EXPECT_TRUE(ServiceLog::sps.empty()); // sends run no service
    EXPECT_EQ(take(queue_at(0)), 6);      // the service took 5 first
    Halvane::set_game_thread_service(nullptr);
    EXPECT_EQ(take(queue_at(0)), -1);
    ASSERT_EQ(ServiceLog::sps.size(), 1u);
    EXPECT_EQ(ServiceLog::sps[0], static_cast<uint32_t>(test_support::make_context().r[mips_reg::sp]));
}

TEST_F(MessageQueueTest, AMessageWakesOnlyTheFirstWaiter) {
    make_queue(0, 1);
    const uint32_t low = thread_at(0), high = thread_at(1);
    vantor::mem_w(rdram, low + Halvane::thread_record::priority) = 5;
    vantor::mem_w(rdram, high + Halvane::thread_record::priority) = 9;
    Halvane::thread_queue_insert(rdram, queue_at(0) + mq::receivers, low);
    Halvane::thread_queue_insert(rdram, queue_at(0) + mq::receivers, high);

    EXPECT_EQ(call_entry(Op::Send, queue_at(0), 1), 0);
    EXPECT_EQ(Halvane::thread_queue_pop(rdram, Halvane::kRunQueue), high);
    EXPECT_TRUE(Halvane::thread_queue_empty(rdram, Halvane::kRunQueue));
    EXPECT_EQ(Halvane::thread_queue_peek(rdram, queue_at(0) + mq::receivers), low);

    // Room made by a receive wakes the first blocked sender the same way.
    Halvane::thread_queue_insert(rdram, queue_at(0) + mq::senders, low);
    EXPECT_EQ(take(queue_at(0)), 1);
    EXPECT_EQ(Halvane::thread_queue_pop(rdram, Halvane::kRunQueue), low);
    EXPECT_TRUE(Halvane::thread_queue_empty(rdram, queue_at(0) + mq::senders));
}

TEST_F(MessageQueueTest, PostedMessagesToAFullRingAreHeldOnlyWithRetry) {
    make_queue(0, 1);
    EXPECT_EQ(call_entry(Op::Send, queue_at(0), 1), 0);
    post_from_host([&] {
        Halvane::post_event_message(queue_at(0), 2, false, Kind::SpTaskDone); // retry 1
        Halvane::post_event_message(queue_at(0), 3, false, Kind::ViRetrace);  // retry 0
        Halvane::post_event_message(0, 4, false, Kind::DpDone);               // unbound: not posted
    });
    EXPECT_EQ(take(queue_at(0)), 1); // both posted messages meet a full ring first
    EXPECT_EQ(take(queue_at(0)), 2); // the held one arrives once there is room
    EXPECT_EQ(take(queue_at(0)), -1);
}

TEST_F(MessageQueueTest, PostedJamGoesToTheFront) {
    make_queue(0, 3);
    EXPECT_EQ(call_entry(Op::Send, queue_at(0), 1), 0);
    post_from_host([&] {
        Halvane::post_event_message(queue_at(0), 2, false, Kind::Timer);
        Halvane::post_event_message(queue_at(0), 3, true, Kind::Timer);
    });
    EXPECT_EQ(take(queue_at(0)), 3);
    EXPECT_EQ(take(queue_at(0)), 1);
    EXPECT_EQ(take(queue_at(0)), 2);
}

TEST_F(MessageQueueTest, SendFromAHostThreadIsPostedAndNeverRetried) {
    make_queue(0, 1);
    EXPECT_EQ(call_entry(Op::Send, queue_at(0), 1), 0);
    int32_t result = 99;
    // Blocking flag on a full ring: a host thread is never blocked, the send reports 0.
    post_from_host([&] { result = Halvane::send_message(rdram, queue_at(0), 2, 1); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(valid(queue_at(0)), 1); // nothing stored until a game thread delivers
    EXPECT_EQ(take(queue_at(0)), 1);
    EXPECT_EQ(take(queue_at(0)), -1); // it met a full ring and was dropped
}

TEST_F(MessageQueueTest, RetryFlagsFollowTheStartParameters) {
    const uint8_t none[Halvane::kEventMessageKindCount] = {0, 0, 0, 0, 0, 0, 0};
    const uint8_t timer_only[Halvane::kEventMessageKindCount] = {3, 0, 0, 0, 0, 0, 0};
    struct Case {
        const uint8_t* flags;
        Kind kind;
        bool kept;
    };
    const Case cases[] = {
        {kProgramRetryFlags, Kind::SpTaskDone, true},
        {kProgramRetryFlags, Kind::EventType5, true},
        {kProgramRetryFlags, Kind::DpDone, true},
        {kProgramRetryFlags, Kind::Timer, false},
        {kProgramRetryFlags, Kind::EventType6, false},
        {kProgramRetryFlags, Kind::PiDmaDone, false},
        {none, Kind::SpTaskDone, false},
        {timer_only, Kind::Timer, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        Halvane::set_message_retry_flags(c.flags);
        make_queue(0, 1);
        call_entry(Op::Send, queue_at(0), 1);
        post_from_host([&] { Halvane::post_event_message(queue_at(0), 2, false, c.kind); });
        EXPECT_EQ(take(queue_at(0)), 1);
        EXPECT_EQ(take(queue_at(0)), c.kept ? 2 : -1);
    }
}

TEST_F(MessageQueueTest, EventBindings) {
    make_queue(0, 4);
    make_queue(1, 4);
    MipsContext c = test_support::make_context();
    c.r[mips_reg::a0] = 5;
    c.r[mips_reg::a1] = sign_extend_32(queue_at(0));
    c.r[mips_reg::a2] = 0x55;
    set_event_message_vantor(rdram, &c);
    c.r[mips_reg::a0] = 14; // the game binds it, the runtime never raises it
    c.r[mips_reg::a1] = sign_extend_32(queue_at(1));
    set_event_message_vantor(rdram, &c);

    post_from_host([] {
        Halvane::post_controller_event();
        Halvane::post_bound_event(14, false, Kind::Timer);
        Halvane::post_bound_event(9, false, Kind::DpDone); // unbound
    });
    EXPECT_EQ(take(queue_at(0)), 0x55);
    EXPECT_EQ(take(queue_at(0)), -1);
    EXPECT_EQ(take(queue_at(1)), -1);
}

TEST_F(MessageQueueTest, TheIdleWaitPutsAHeldMessageBackAtOnce) {
    make_queue(0, 1);
    call_entry(Op::Send, queue_at(0), 1);
    post_from_host([&] { Halvane::post_event_message(queue_at(0), 2, false, Kind::SpTaskDone); });
    for (int i = 0; i < 3; i++) {
        Halvane::wait_for_queued_message(rdram); // full ring: the message goes back to the host queue
    }
    Halvane::wait_for_queued_message_timed(rdram, 1);
    EXPECT_EQ(valid(queue_at(0)), 1);
    EXPECT_EQ(vantor::mem_w(rdram, queue_at(0) + mq::receivers), 0);
    EXPECT_EQ(take(queue_at(0)), 1);
    Halvane::wait_for_queued_message_timed(rdram, 1);
    EXPECT_EQ(valid(queue_at(0)), 1);
    EXPECT_EQ(take(queue_at(0)), 2);
    Halvane::wait_for_queued_message_timed(rdram, 1); // nothing pending: returns after the timeout
    EXPECT_EQ(valid(queue_at(0)), 0);
}

// A game thread blocked on an empty ring is woken by a message that the idle loop
// delivers, and runs because it has the higher priority.
class HostMessageScenarioTest : public GameThreadsTest {};

TEST_F(HostMessageScenarioTest, BlockedReceiverWakesThroughTheIdleLoop) {
    make_queue(0, 2);
    // The idle thread (priority 0) gets to run only once R has blocked; the message is posted
    // after that, so it must reach R through the idle loop.
    std::atomic<bool> idle_runs = false;
    const uint32_t idle = script.entry([&](uint8_t* rdram, uint32_t) {
        script.trace("idle runs");
        idle_runs.store(true);
        idle_runs.notify_all();
        vantor::run_idle_loop(rdram);
    });
    const uint32_t root = script.entry([&](uint8_t* rdram, uint32_t) {
        create(0, 0, idle);
        Halvane::start_game_thread(rdram, thread_at(0));
        script.trace("R waits");
        Halvane::receive_message(rdram, queue_at(0), 0x80350000, 1); // the idle thread runs now
        script.trace("R got " + std::to_string(vantor::mem_w(rdram, 0x80350000)));
        script.finish();
    });
    script.run(rdram, [&](uint8_t* rdram) {
        create(1, 10, root);
        Halvane::start_game_thread(rdram, thread_at(1));
        idle_runs.wait(false);
        Halvane::post_event_message(queue_at(0), 42, false, Kind::Timer);
    });
    EXPECT_EQ(script.events(), (std::vector<std::string>{"R waits", "idle runs", "R got 42"}));
}

} // namespace
