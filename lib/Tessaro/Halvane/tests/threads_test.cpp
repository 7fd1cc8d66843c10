/*
 * Tests the game thread layer in three groups: thread queues alone in game memory, scheduling on
 * real host threads, and destruction with the cleanup thread running. The queue tests link thread
 * records through the layer's calls and read the chain back through each record's next field. The
 * scheduling tests run a root thread R at index 1, which first starts an idle thread at index 0;
 * each test then compares the traced events with the expected interleaving. The destruction tests
 * check live context counts and each record's context slot after a thread ends or is destroyed.
 * Two death tests check fatal exits.
 */
#include "thread_harness.h"

#include <platform/threads.h>

#include <cstring>
#include <set>

namespace {

using namespace halvane_test;
namespace rec = Halvane::thread_record;

// Game-memory word used as the head of a test thread queue; writing 0 empties it.
constexpr uint32_t kQueueWord = 0x80300000;

// ---------------------------------------------------------------------------------
// Thread queues, without any host thread.

class ThreadQueueTest : public test_support::GameMemoryTest {
protected:
    // Pops whatever is left on the run queue so the next case starts empty.
    // PriorityChangeMovesAQueuedThread also calls it between its cases.
    void TearDown() override {
        while (!Halvane::thread_queue_empty(rdram, Halvane::kRunQueue)) {
            Halvane::thread_queue_pop(rdram, Halvane::kRunQueue);
        }
    }
    // Sets only the priority field. Other fields keep whatever an earlier case left there.
    uint32_t thread(int index, int32_t priority) {
        const uint32_t t = thread_at(index);
        vantor::mem_w(rdram, t + rec::priority) = priority;
        return t;
    }
    // The queue as thread indices; fails on a cycle or a thread met twice.
    std::vector<int> order(uint32_t queue) {
        std::vector<int> out;
        std::set<uint32_t> seen;
        // The index is the offset from kThreadRecords divided by the record size. For example,
        // 0x80100360 gives 0x360 / 0x1B0 = 2.
        for (uint32_t t = Halvane::thread_queue_peek(rdram, queue); t != 0; t = vantor::mem_wu(rdram, t + rec::next)) {
            // A link back to a record already seen would otherwise make this walk run forever.
            if (!seen.insert(t).second) {
                ADD_FAILURE() << "thread queue holds a cycle";
                break;
            }
            out.push_back(static_cast<int>((t - kThreadRecords) / kThreadRecordSize));
        }
        return out;
    }
};

TEST_F(ThreadQueueTest, InsertOrdersByPriorityNewestFirstAmongEquals) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, int32_t>> inserts; // thread index, priority, in insert order
        std::vector<int> expected;
    };
    // In the signed case, 0x80000000 is INT32_MIN, so thread 2 goes last and the order is 1 (1), 0
    // (-1), 2. An unsigned comparison would put 2 first.
    const Case cases[] = {
        {"higher goes ahead", {{0, 5}, {1, 10}}, {1, 0}},
        {"lower goes behind", {{0, 10}, {1, 5}}, {0, 1}},
        {"equal: the newest goes first", {{0, 10}, {1, 10}}, {1, 0}},
        // A(10), B(10), C(5) queued in that order, then D(10): D, A, B, C.
        {"ahead of its own priority", {{2, 5}, {1, 10}, {0, 10}, {3, 10}}, {3, 0, 1, 2}},
        {"priorities compare signed", {{0, -1}, {1, 1}, {2, int32_t(0x80000000)}}, {1, 0, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vantor::mem_wu(rdram, kQueueWord) = 0;
        for (auto [index, priority] : c.inserts) {
            Halvane::thread_queue_insert(rdram, kQueueWord, thread(index, priority));
            // Insert records the queue's address in the thread's queue field.
            EXPECT_EQ(vantor::mem_wu(rdram, thread_at(index) + rec::queue), kQueueWord);
        }
        EXPECT_EQ(order(kQueueWord), c.expected);
    }
}

TEST_F(ThreadQueueTest, PopRemoveAndPeek) {
    vantor::mem_wu(rdram, kQueueWord) = 0;
    EXPECT_TRUE(Halvane::thread_queue_empty(rdram, kQueueWord));
    for (int i = 0; i < 4; i++) {
        // Priorities 10, 9, 8, 7 give the queue order 0, 1, 2, 3.
        Halvane::thread_queue_insert(rdram, kQueueWord, thread(i, 10 - i));
    }
    EXPECT_TRUE(Halvane::thread_queue_remove(rdram, kQueueWord, thread_at(2)));
    // The thread is no longer linked, so a second remove reports false.
    EXPECT_FALSE(Halvane::thread_queue_remove(rdram, kQueueWord, thread_at(2)));
    // Removing from queue address 0 finds nothing and reports false.
    EXPECT_FALSE(Halvane::thread_queue_remove(rdram, 0, thread_at(1)));
    EXPECT_EQ(order(kQueueWord), (std::vector<int>{0, 1, 3}));
    EXPECT_EQ(Halvane::thread_queue_peek(rdram, kQueueWord), thread_at(0));
    EXPECT_EQ(Halvane::thread_queue_pop(rdram, kQueueWord), thread_at(0));
    // Pop clears the popped thread's queue field.
    EXPECT_EQ(vantor::mem_wu(rdram, thread_at(0) + rec::queue), 0u);
    EXPECT_EQ(order(kQueueWord), (std::vector<int>{1, 3}));
}

TEST_F(ThreadQueueTest, PriorityChangeMovesAQueuedThread) {
    struct Case {
        const char* name;
        int thread;
        int32_t priority;
        std::vector<int> expected;
    };
    // Run queue before each case: 3(10), 0(10), 1(10), 2(5).
    const Case cases[] = {
        {"raised above all", 2, 11, {2, 3, 0, 1}},
        {"raised to an equal priority goes ahead of its peers", 2, 10, {2, 3, 0, 1}},
        {"lowered from the middle", 0, 7, {3, 1, 0, 2}},
        {"lowered from the head to the end", 3, 1, {0, 1, 2, 3}},
        {"unchanged stays put", 1, 10, {3, 0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        // Inserting 2(5), 1(10), 0(10), 3(10) gives 3, 0, 1, 2, because the newest goes first
        // among equals. make_runnable must also set state 1.
        for (auto [index, priority] : std::vector<std::pair<int, int32_t>>{{2, 5}, {1, 10}, {0, 10}, {3, 10}}) {
            vantor::make_runnable(rdram, thread(index, priority));
            EXPECT_EQ(vantor::mem_hu(rdram, thread_at(index) + rec::state), 1);
        }
        // A changed priority relinks the thread as a fresh insert. Thread 2 raised to 10 lands
        // ahead of 3, as the newest among equals; thread 0 lowered to 7 lands between 1 (10) and 2
        // (5). An unchanged priority must not relink: otherwise thread 1 would move to the head,
        // giving 1, 3, 0, 2.
        Halvane::set_game_thread_priority(rdram, thread_at(c.thread), c.priority);
        EXPECT_EQ(order(Halvane::kRunQueue), c.expected);
        EXPECT_EQ(Halvane::get_game_thread_priority(rdram, thread_at(c.thread)), c.priority);
    }
}

TEST_F(ThreadQueueTest, PriorityChangeOfAThreadInNoQueueLinksNothing) {
    // A started thread that stands in no queue (queue field 0), as the first thread that
    // the boot code started directly.
    const uint32_t t = thread(0, 10);
    // State 1 (as set by make_runnable) with queue field 0: started but linked into no queue.
    vantor::mem_hu(rdram, t + rec::state) = 1;
    vantor::mem_wu(rdram, t + rec::queue) = 0;
    Halvane::set_game_thread_priority(rdram, t, 20);
    EXPECT_EQ(vantor::mem_w(rdram, t + rec::priority), 20);
    // Only the priority field changes; nothing is put on the run queue.
    EXPECT_TRUE(Halvane::thread_queue_empty(rdram, Halvane::kRunQueue));
}

// ---------------------------------------------------------------------------------
// Scripted scenarios on real host threads.

class SchedulingTest : public GameThreadsTest {
protected:
    void SetUp() override {
        GameThreadsTest::SetUp();
        // With no callbacks, names fall back to the layer's default, such as "Game Thread 2" in
        // the first scheduling test.
        Halvane::set_thread_callbacks({});
        // Both rings hold one message. Queue 0 carries messages, and queue 1 only ever blocks
        // threads, since nothing sends to it.
        make_queue(0, 1);
        make_queue(1, 1);
    }
    int32_t receive(uint32_t queue, uint32_t destination = 0x80350000) {
        // Flag 1 blocks until a message arrives; the result is the word then stored at
        // `destination`.
        Halvane::receive_message(rdram, queue, destination, 1);
        return vantor::mem_w(rdram, destination);
    }
    uint64_t handle_of(int index) {
        uint64_t h;
        // The 8 bytes at the record's context field are the host-side handle; the tests expect 0
        // once the context is gone.
        std::memcpy(&h, vantor::host_address(rdram, thread_at(index) + rec::context), 8);
        return h;
    }
    // Starts the root thread R (index 1) from the boot thread, with an idle thread
    // (index 0) made runnable by R first.
    void run_root(int32_t priority, std::function<void(uint8_t*)> body, std::function<void()> after = {}) {
        // The idle thread at priority 0 keeps something runnable whenever every other thread
        // blocks. Without it, blocking ends the program, as
        // BlockingWithNothingLeftToRunEndsTheProgram shows.
        const uint32_t idle = idle_entry();
        const uint32_t root = script.entry([this, idle, body](uint8_t* rdram, uint32_t) {
            create(0, 0, idle);
            Halvane::start_game_thread(rdram, thread_at(0));
            body(rdram);
        });
        script.run(
            rdram,
            [&](uint8_t* rdram) {
                // The boot thread creates R with the requested priority and starts it; R's body
                // then runs on its own host thread.
                create(1, priority, root);
                Halvane::start_game_thread(rdram, thread_at(1));
            },
            after);
    }
};

TEST_F(SchedulingTest, StartingAnEqualPriorityThreadKeepsTheStarterRunning) {
    const uint32_t b = script.entry([this](uint8_t* rdram, uint32_t) {
        script.trace("B runs on " + platform::current_thread_name());
        Halvane::send_message(rdram, queue_at(0), 7, 1);
        script.trace("B after send");
    });
    run_root(10, [&](uint8_t* rdram) {
        create(2, 10, b);
        script.trace("R starts B");
        Halvane::start_game_thread(rdram, thread_at(2));
        // A second start of a started thread must neither requeue it nor switch to it.
        Halvane::start_game_thread(rdram, thread_at(2)); // started already: nothing changes
        // The running R is not on the run queue, so the queue must be exactly B then idle.
        const bool queued_once = Halvane::thread_queue_peek(rdram, Halvane::kRunQueue) == thread_at(2) &&
                                 vantor::mem_wu(rdram, thread_at(2) + rec::next) == thread_at(0) &&
                                 vantor::mem_wu(rdram, thread_at(0) + rec::next) == 0;
        script.trace(queued_once ? "R continues" : "run queue wrong");
        // R blocks on the empty queue 0, so B runs. B's send wakes R, which has the same priority,
        // so B keeps running and traces "B after send" first.
        script.trace("R got " + std::to_string(receive(queue_at(0))));
        script.finish();
    });
    EXPECT_EQ(script.events(), (std::vector<std::string>{"R starts B", "R continues", "B runs on Game Thread 2",
                                                         "B after send", "R got 7"}));
}

TEST_F(SchedulingTest, StartingAHigherPriorityThreadSwitchesAtOnceAndTheStarterLeadsItsPeers) {
    const uint32_t b = script.entry([this](uint8_t* rdram, uint32_t) {
        script.trace("B runs");
        Halvane::send_message(rdram, queue_at(0), 1, 1);
    });
    const uint32_t c = script.entry([this](uint8_t*, uint32_t) { script.trace("C runs"); });
    run_root(10, [&](uint8_t* rdram) {
        create(2, 10, b);
        Halvane::start_game_thread(rdram, thread_at(2));
        create(3, 20, c);
        // C at 20 preempts R at once. R goes back onto the run queue ahead of B, its equal, which
        // is why R traces before "B runs".
        Halvane::start_game_thread(rdram, thread_at(3));
        script.trace("R after starting C");
        // R blocks, so B runs and sends 1, which wakes R.
        receive(queue_at(0));
        script.trace("R got its message");
        script.finish();
    });
    EXPECT_EQ(script.events(),
              (std::vector<std::string>{"C runs", "R after starting C", "B runs", "R got its message"}));
}

TEST_F(SchedulingTest, LoweringOwnPriorityHandsOverAtOnce) {
    const uint32_t b = script.entry([this](uint8_t*, uint32_t) {
        script.trace("B runs");
        receive(queue_at(1)); // nobody sends: B stays blocked
    });
    run_root(10, [&](uint8_t* rdram) {
        create(2, 10, b);
        Halvane::start_game_thread(rdram, thread_at(2));
        script.trace("R lowers itself");
        MipsContext c = test_support::make_context();
        // a0 0 names the calling thread, and a1 is the new priority.
        c.r[mips_reg::a0] = 0;
        c.r[mips_reg::a1] = 0;
        // At priority 0, R is below B (10), so the switch happens inside this call. R resumes only
        // after B has blocked for good on queue 1.
        set_thread_priority_vantor(rdram, &c);
        // a0 is still 0, so v0 receives R's own priority.
        get_thread_priority_vantor(rdram, &c);
        script.trace("R runs again at priority " + std::to_string(static_cast<int64_t>(c.r[mips_reg::v0])));
        script.finish();
    });
    EXPECT_EQ(script.events(), (std::vector<std::string>{"R lowers itself", "B runs", "R runs again at priority 0"}));
}

TEST_F(SchedulingTest, GameThreadNamesComeFromTheShellCallbackWhenRegistered) {
    // create passes the record index as the id, so thread 4 is named "[Game] 4".
    Halvane::set_thread_callbacks(
        {[](const Halvane::N64Thread* t) { return "[Game] " + std::to_string(Halvane::thread_record_id(t)); }});
    const uint32_t b = script.entry([this](uint8_t*, uint32_t) { script.trace(platform::current_thread_name()); });
    run_root(10, [&](uint8_t* rdram) {
        create(4, 20, b);
        Halvane::start_game_thread(rdram, thread_at(4));
        script.finish();
    });
    // Resets the callbacks so later tests get the default names.
    Halvane::set_thread_callbacks({});
    EXPECT_EQ(script.events(), (std::vector<std::string>{"[Game] 4"}));
}

// Destruction, with the thread cleanup running so that ended host threads are joined.
class DestructionTest : public SchedulingTest {
protected:
    void SetUp() override {
        SchedulingTest::SetUp();
        // Clears the exit flag so the cleanup thread keeps running. TearDown sets the flag to stop
        // it, joins it, then clears the flag again for the next test.
        ThreadScript::exit_requested_flag().store(false);
        Halvane::start_thread_cleanup();
    }
    void TearDown() override {
        ThreadScript::exit_requested_flag().store(true);
        Halvane::join_thread_cleanup();
        ThreadScript::exit_requested_flag().store(false);
        // Once cleanup has been joined, every thread context must have been freed.
        EXPECT_EQ(Halvane::live_game_thread_count(), 0u);
        SchedulingTest::TearDown();
    }
    // Waits until the cleanup has freed all but `count` thread contexts.
    void expect_live_threads(size_t count) {
        // Polls every millisecond for up to 5 seconds, because the cleanup thread frees contexts
        // on its own schedule.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (Halvane::live_game_thread_count() != count && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(Halvane::live_game_thread_count(), count);
    }
};

TEST_F(DestructionTest, DestroyingItselfDoesNotReturnAndHandsOver) {
    const uint32_t b = script.entry([this](uint8_t*, uint32_t) {
        // A slot value of 0 shows that R's context was released before B got to run.
        script.trace("B runs, R's context slot " + std::to_string(handle_of(1)));
        script.finish();
    });
    run_root(
        10,
        [&](uint8_t* rdram) {
            create(2, 10, b);
            Halvane::start_game_thread(rdram, thread_at(2));
            MipsContext c = test_support::make_context();
            c.r[mips_reg::a0] = 0;
            // a0 0 destroys the caller. The call never returns, so "R after destroying itself"
            // must not appear in the trace.
            destroy_thread_vantor(rdram, &c);
            script.trace("R after destroying itself");
        },
        [&] {
            // Only the idle thread may still hold a context.
            expect_live_threads(1); /* only the idle thread is left */
        });
    EXPECT_EQ(script.events(), (std::vector<std::string>{"B runs, R's context slot 0"}));
}

TEST_F(DestructionTest, DestroyingARunnableThreadTakesItOffTheRunQueue) {
    const uint32_t b = script.entry([this](uint8_t*, uint32_t) { script.trace("B runs"); });
    run_root(
        20,
        [&](uint8_t* rdram) {
            create(2, 10, b);
            Halvane::start_game_thread(rdram, thread_at(2));
            // B (10) waits behind R (20) on the run queue. Destroying it must unlink it, so that
            // idle is left at the head.
            Halvane::destroy_game_thread(rdram, thread_at(2));
            script.trace("R continues");
            script.trace(Halvane::thread_queue_peek(rdram, Halvane::kRunQueue) == thread_at(0)
                             ? "idle heads the run queue"
                             : "run queue wrong");
            // Destroying it again only finds no context.
            Halvane::destroy_game_thread(rdram, thread_at(2));
            script.finish();
        },
        [&] { expect_live_threads(1); });
    EXPECT_EQ(script.events(), (std::vector<std::string>{"R continues", "idle heads the run queue"}));
    // The destroyed thread's context slot is cleared.
    EXPECT_EQ(handle_of(2), 0u);
}

TEST_F(DestructionTest, DestroyingANeverStartedThreadEndsItsHostThreadQuietly) {
    const uint32_t b = script.entry([this](uint8_t*, uint32_t) { script.trace("B runs"); });
    run_root(
        10,
        [&](uint8_t* rdram) {
            create(2, 10, b);
            // B was created but never started. Destroying it ends its host thread without running
            // the body, so "B runs" never appears.
            Halvane::destroy_game_thread(rdram, thread_at(2));
            script.trace("R continues");
            script.finish();
        },
        [&] { expect_live_threads(1); });
    EXPECT_EQ(script.events(), (std::vector<std::string>{"R continues"}));
}

TEST_F(DestructionTest, DestroyingAWaitingReceiverLeavesLaterMessagesToOthers) {
    auto waiter = [this](const char* name) {
        return script.entry([this, name](uint8_t*, uint32_t) {
            script.trace(std::string(name) + " got " + std::to_string(receive(queue_at(0))));
        });
    };
    const uint32_t b = waiter("B");
    const uint32_t c = waiter("C");
    run_root(
        10,
        [&](uint8_t* rdram) {
            create(2, 20, b);
            // B (20) and then C (15) each preempt R (10) and block on queue 0, so its receivers
            // list is B, then C.
            Halvane::start_game_thread(rdram, thread_at(2)); // runs and blocks
            create(3, 15, c);
            Halvane::start_game_thread(rdram, thread_at(3)); // runs and blocks
            // Destroying B must unlink it from queue 0's receivers, so the next message goes to C.
            Halvane::destroy_game_thread(rdram, thread_at(2));
            const bool only_c_waits = Halvane::thread_queue_peek(rdram, queue_at(0)) == thread_at(3) &&
                                      vantor::mem_wu(rdram, thread_at(3) + rec::next) == 0;
            script.trace(only_c_waits ? "only C waits" : "waiting list wrong");
            // C, above R, wakes and runs before the send returns.
            Halvane::send_message(rdram, queue_at(0), 5, 1); // C preempts R
            script.trace("R continues");
            script.finish();
        },
        [&] { expect_live_threads(1); });
    EXPECT_EQ(script.events(), (std::vector<std::string>{"only C waits", "C got 5", "R continues"}));
}

TEST_F(DestructionTest, AThreadWhoseEntryReturnsHandsOverAndIsJoined) {
    const uint32_t b = script.entry([this](uint8_t*, uint32_t) { script.trace("B returns"); });
    run_root(
        10,
        [&](uint8_t* rdram) {
            // B at 30 runs at once and returns. Its end hands control back to R, and the cleanup
            // joins its host thread and clears its slot.
            create(2, 30, b);
            Halvane::start_game_thread(rdram, thread_at(2));
            script.trace("R continues");
            script.finish();
        },
        [&] { expect_live_threads(1); });
    EXPECT_EQ(script.events(), (std::vector<std::string>{"B returns", "R continues"}));
    EXPECT_EQ(handle_of(2), 0u);
}

TEST_F(DestructionTest, CreateEntryWritesTheRecordFromRegistersAndStack) {
    const uint32_t t = thread_at(5);
    // Stale links and state that creation must overwrite.
    vantor::mem_wu(rdram, t + rec::next) = 0x1234; // leftovers the creation must clear
    vantor::mem_wu(rdram, t + rec::queue) = 0x5678;
    vantor::mem_hu(rdram, t + rec::state) = 1;
    const uint32_t entry = script.entry([](uint8_t*, uint32_t) {});
    // Arguments in order: record, id 77, entry, arg 0xABCD, stack top, priority -3. The
    // expectations below show the stack field becomes 0x80480000 - 16 = 0x8047FFF0, and the
    // priority stays signed.
    call(create_thread_vantor, {t, 77, entry, 0xABCD, 0x80480000, static_cast<uint32_t>(-3)});
    EXPECT_EQ(vantor::mem_wu(rdram, t + rec::next), 0u);
    EXPECT_EQ(vantor::mem_wu(rdram, t + rec::queue), 0u);
    EXPECT_EQ(vantor::mem_hu(rdram, t + rec::state), 0);
    EXPECT_EQ(vantor::mem_w(rdram, t + rec::priority), -3);
    EXPECT_EQ(vantor::mem_w(rdram, t + rec::id), 77);
    EXPECT_EQ(vantor::mem_wu(rdram, t + rec::stack), 0x80480000u - 16);
    // A created but unstarted thread already holds one live context.
    EXPECT_NE(handle_of(5), 0u);
    EXPECT_EQ(Halvane::live_game_thread_count(), 1u);
    Halvane::destroy_game_thread(rdram, t);
    EXPECT_EQ(handle_of(5), 0u);
    // Destroying it clears the slot, and the cleanup then frees the context.
    expect_live_threads(0);
}

TEST_F(DestructionTest, AnOverwrittenContextSlotFindsNoHostThread) {
    const uint32_t entry = script.entry([](uint8_t*, uint32_t) {});
    create(5, 10, entry);
    // Game code scribbles over the slot: the runtime follows no pointer, it finds nothing.
    const uint64_t handle = handle_of(5);
    // Flipping bit 40, adding 1, and an arbitrary value each fail to match the live context. So
    // destroy does nothing, and the count stays 1.
    for (uint64_t forged : {handle ^ (uint64_t(1) << 40), handle + 1, uint64_t(0x00007FFF12345678)}) {
        std::memcpy(vantor::host_address(rdram, thread_at(5) + rec::context), &forged, 8);
        Halvane::destroy_game_thread(rdram, thread_at(5));
        EXPECT_EQ(Halvane::live_game_thread_count(), 1u);
    }
    // With the real handle back in place, destroy finds the context and frees it.
    std::memcpy(vantor::host_address(rdram, thread_at(5) + rec::context), &handle, 8);
    Halvane::destroy_game_thread(rdram, thread_at(5));
    expect_live_threads(0);
}

TEST_F(DestructionTest, StopUnwindsRunningBlockedAndNeverStartedThreads) {
    // Nothing ever sends to queue 1, so this body blocks for good.
    const uint32_t blocked = script.entry([this](uint8_t*, uint32_t) { receive(queue_at(1)); });
    const uint32_t poller = script.entry([this](uint8_t* rdram, uint32_t) {
        // The poller finishes the script first, so run goes on to stop the layer while the poller
        // keeps yielding.
        script.finish();
        for (;;) {
            vantor::yield_game_thread(rdram); // ends here once the layer stops
        }
    });
    run_root(10, [&](uint8_t* rdram) {
        create(2, 20, blocked);
        Halvane::start_game_thread(rdram, thread_at(2));
        // Thread 3 is never started; the stop must still end its host thread.
        create(3, 5, blocked); // never started
        create(4, 10, poller);
        Halvane::start_game_thread(rdram, thread_at(4));
        // The poller (10) ties with R, so it runs only once R blocks here.
        receive(queue_at(1)); // R blocks; the poller runs
    });
    // After the stop, every kind of thread has released its context, and nothing remains on the
    // run queue.
    EXPECT_EQ(Halvane::live_game_thread_count(), 0u);
    EXPECT_TRUE(Halvane::thread_queue_empty(rdram, Halvane::kRunQueue));
}

// Stopping while threads hand over to each other: a thread that blocks or ends after
// the stop began must unwind too, not find its successor gone.
TEST_F(DestructionTest, StopWhileThreadsHandOverToEachOther) {
    for (int round = 0; round < 20; round++) {
        SCOPED_TRACE(round);
        // Each round uses a fresh ThreadScript. Its constructor installs its hooks and makes it
        // the instance that run_entry looks up.
        ThreadScript local;
        // Recreates both rings, since the previous round stopped in the middle of an exchange.
        make_queue(0, 1);
        make_queue(1, 1);
        const uint32_t idle = local.entry([](uint8_t* rdram, uint32_t) { vantor::run_idle_loop(rdram); });
        const uint32_t echo = local.entry([this](uint8_t* rdram, uint32_t) {
            for (;;) {
                Halvane::receive_message(rdram, queue_at(0), 0, 1);
                Halvane::send_message(rdram, queue_at(1), 1, 1);
            }
        });
        const uint32_t shortlived = local.entry([](uint8_t*, uint32_t) {});
        const uint32_t driver = local.entry([&, idle, echo, shortlived](uint8_t* rdram, uint32_t) {
            create(0, 0, idle);
            Halvane::start_game_thread(rdram, thread_at(0));
            create(2, 10, echo);
            Halvane::start_game_thread(rdram, thread_at(2));
            for (int n = 0;; n++) {
                // Finishes after 50 exchanges while the loop continues, so the stop arrives while
                // threads are still handing over.
                if (n == 50) {
                    local.finish();
                }
                Halvane::send_message(rdram, queue_at(0), 1, 1);
                Halvane::receive_message(rdram, queue_at(1), 0, 1);
                // shortlived at 20 runs the moment it starts and returns, handing back to the
                // driver. Record 3 is reused on every pass.
                create(3, 20, shortlived); // ends at once, handing back
                Halvane::start_game_thread(rdram, thread_at(3));
            }
        });
        local.run(rdram, [&](uint8_t* rdram) {
            create(1, 10, driver);
            Halvane::start_game_thread(rdram, thread_at(1));
        });
        EXPECT_EQ(Halvane::live_game_thread_count(), 0u);
    }
}

TEST_F(SchedulingTest, BlockingWithNothingLeftToRunEndsTheProgram) {
    // The threadsafe style runs the death test in a fresh run of the test program, as a process
    // with running threads needs.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // No idle thread exists, so when lonely blocks nothing is runnable, and the program must exit
    // with code 1 and this message.
    EXPECT_EXIT(
        {
            const uint32_t lonely = script.entry([this](uint8_t*, uint32_t) { receive(queue_at(0)); });
            script.run(rdram, [&](uint8_t* rdram) {
                create(1, 10, lonely);
                Halvane::start_game_thread(rdram, thread_at(1));
            });
        },
        testing::ExitedWithCode(1), "No threads left to run!\nExiting with exit status '1'");
}

TEST(HostThreadPriority, LevelsOutsideZeroToFourAreFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Levels 0 to 4 must be accepted without exiting.
    for (int level = 0; level <= 4; level++) {
        Halvane::set_host_thread_priority(level);
    }
    EXPECT_EXIT(Halvane::set_host_thread_priority(5), testing::ExitedWithCode(1), "Invalid thread priority!");
    EXPECT_EXIT(Halvane::set_host_thread_priority(-1), testing::ExitedWithCode(1), "Invalid thread priority!");
}

} // namespace
