/*
 * Checks under load that the thread layer lets at most one game thread execute game code at a time
 * and that messages keep their order. Four producer/consumer pairs each pass 25000 numbered
 * messages through rings of growing capacity, while a host thread posts 5000 messages to a fifth
 * ring that one more game thread reads. Every runtime call inside a body goes through os_call, so
 * g_inside counts only threads in game code and g_most_inside keeps the highest count seen. The
 * root thread creates and starts all threads, and the script ends when the last of the five
 * readers finishes.
 */
#include "thread_harness.h"

namespace {

using namespace halvane_test;

// Counts the game threads that are between two runtime calls, i.e. executing game
// code. The thread layer must never let it exceed 1.
std::atomic<int> g_inside{0};
// Highest value g_inside has ever reached; the test zeroes both counters before any thread starts.
std::atomic<int> g_most_inside{0};

void enter_game_code() {
    // compare_exchange_weak reloads `most` on failure, so the loop only ends once the stored
    // maximum is at least `now`, even when other threads raise it at the same time.
    const int now = g_inside.fetch_add(1) + 1;
    int most = g_most_inside.load();
    while (now > most && !g_most_inside.compare_exchange_weak(most, now)) {
    }
}
void leave_game_code() {
    g_inside.fetch_sub(1);
}
// Brackets a runtime call that may hand over to another thread.
template <class F> auto os_call(F&& f) {
    // The thread counts itself out before the call, because the call may block or switch to
    // another game thread. The Reenter destructor counts it back in when f returns, and also if f
    // throws, since destructors run during unwinding.
    leave_game_code();
    struct Reenter {
        ~Reenter() { enter_game_code(); }
    } reenter;
    return f();
}

constexpr int kPairs = 4;
constexpr int kMessagesPerPair = 25000; // 100k messages between 8 threads
constexpr int kHostMessages = 5000;

class StressTest : public GameThreadsTest {};

TEST_F(StressTest, EightThreadsExchangeMessagesInOrderOneAtATime) {
    g_inside.store(0);
    g_most_inside.store(0);
    const uint8_t retry[Halvane::kEventMessageKindCount] = {0, 1, 1, 0, 0, 0, 1};
    Halvane::set_message_retry_flags(retry);
    for (int i = 0; i < kPairs; i++) {
        make_queue(i, 1 + 3 * i); // capacities 1, 4, 7, 10
    }
    make_queue(kPairs, 4); // for host messages

    std::atomic<int> out_of_order{0};
    std::atomic<int> consumers_done{0};
    std::atomic<int64_t> host_sum{0};
    std::atomic<int> host_received{0};
    auto consumer_finished = [&] {
        // There are kPairs consumers plus the host receiver. Whichever of them raises the count to
        // kPairs + 1 (5) ends the script, whatever order they finish in.
        if (consumers_done.fetch_add(1) + 1 == kPairs + 1) {
            script.finish();
        }
    };

    const uint32_t producer = script.entry([&](uint8_t* rdram, uint32_t pair) {
        enter_game_code();
        for (int n = 1; n <= kMessagesPerPair; n++) {
            // Flag 1 blocks on a full ring, so a producer stalls until its consumer makes room.
            os_call([&] { return Halvane::send_message(rdram, queue_at(static_cast<int>(pair)), n, 1); });
        }
        leave_game_code();
    });
    const uint32_t consumer = script.entry([&](uint8_t* rdram, uint32_t pair) {
        enter_game_code();
        // Each consumer has its own word, 4 bytes apart, so pairs never overwrite each other's
        // received message.
        const uint32_t slot = 0x80360000 + 4 * pair;
        for (int n = 1; n <= kMessagesPerPair; n++) {
            os_call([&] { return Halvane::receive_message(rdram, queue_at(static_cast<int>(pair)), slot, 1); });
            // Messages must arrive exactly as 1, 2, … 25000. A lost, repeated or reordered message
            // counts here.
            if (vantor::mem_w(rdram, slot) != n) {
                out_of_order.fetch_add(1);
            }
        }
        consumer_finished();
        leave_game_code();
    });
    const uint32_t host_receiver = script.entry([&](uint8_t* rdram, uint32_t) {
        enter_game_code();
        const uint32_t slot = 0x80370000;
        for (int n = 0; n < kHostMessages; n++) {
            os_call([&] { return Halvane::receive_message(rdram, queue_at(kPairs), slot, 1); });
            // The total is checked against 1 + … + 5000 = 12502500 at the end, so a lost or
            // doubled host message shows up.
            host_sum.fetch_add(vantor::mem_w(rdram, slot));
            host_received.fetch_add(1);
        }
        consumer_finished();
        leave_game_code();
    });
    const uint32_t idle = script.entry([&](uint8_t* rdram, uint32_t) {
        enter_game_code();
        // The idle thread counts as inside game code only until it enters the idle loop.
        os_call([&] {
            vantor::run_idle_loop(rdram);
            return 0;
        });
    });
    const uint32_t root = script.entry([&](uint8_t* rdram, uint32_t) {
        enter_game_code();
        os_call([&] {
            create(0, 0, idle);
            return 0;
        });
        os_call([&] {
            Halvane::start_game_thread(rdram, thread_at(0));
            return 0;
        });
        // Pairs alternate between a consumer above and below its producer's priority,
        // so that both preemption on send and blocking on a full ring occur.
        for (int p = 0; p < kPairs; p++) {
            const int32_t producer_priority = 10;
            // Even pairs put the consumer at 12, above the producer's 10; odd pairs put it at 8,
            // below.
            const int32_t consumer_priority = (p % 2 == 0) ? 12 : 8;
            os_call([&] {
                create(2 + 2 * p, consumer_priority, consumer, p);
                return 0;
            });
            os_call([&] {
                create(3 + 2 * p, producer_priority, producer, p);
                return 0;
            });
        }
        os_call([&] {
            // The host receiver gets index 10 (2 + 2 * 4) and priority 9.
            create(2 + 2 * kPairs, 9, host_receiver);
            return 0;
        });
        // Starts indices 2 to 10: each consumer before its producer, then the host receiver last.
        for (int t = 2; t <= 2 + 2 * kPairs; t++) {
            os_call([&] {
                Halvane::start_game_thread(rdram, thread_at(t));
                return 0;
            });
        }
        leave_game_code();
    });

    // Paced like the runtime's own posters: a few messages outstanding at a time (a
    // message that meets a full ring is held and retried, never lost).
    std::thread poster([&] {
        for (int n = 1; n <= kHostMessages; n++) {
            // Keeps at most 8 posted messages waiting to be received. SpTaskDone has its retry
            // flag set in `retry`, so a message that meets a full ring is held and tried again.
            while (n - host_received.load() > 8) {
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
            Halvane::post_event_message(queue_at(kPairs), n, false, Halvane::EventMessageKind::SpTaskDone);
        }
    });
    script.run(rdram, [&](uint8_t* rdram) {
        // Root runs at 50, above every thread it starts, so it creates and starts them all before
        // any of them runs.
        create(1, 50, root);
        Halvane::start_game_thread(rdram, thread_at(1));
    });
    poster.join();

    // Exactly 1 proves two things: some thread did enter game code, and no two were ever inside at
    // once.
    EXPECT_EQ(g_most_inside.load(), 1);
    EXPECT_EQ(out_of_order.load(), 0);
    EXPECT_EQ(consumers_done.load(), kPairs + 1);
    EXPECT_EQ(host_sum.load(), int64_t(kHostMessages) * (kHostMessages + 1) / 2);
}

} // namespace
