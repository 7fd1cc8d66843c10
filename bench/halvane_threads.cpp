// Hand-over cost between game threads: a message round trip between two game threads
// (send, switch, receive, reply, switch back) and the yield of a thread whose peer has
// the same priority.
#include <halvane/messages.h>
#include <halvane/threads.h>

#include <platform/memory.h>
#include <vantor/memory.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <functional>
#include <map>
#include <semaphore>
#include <thread>

namespace {

constexpr uint32_t kThreads = 0x80100000;
constexpr uint32_t kQueues = 0x80200000;
constexpr uint32_t kStacks = 0x80400000;
constexpr uint32_t kSlot = 0x80300000;

uint8_t* memory_image() {
    static uint8_t* image = [] {
        uint8_t* base = platform::reserve_memory(vantor::kMemoryImageSize);
        platform::protect_memory(base, vantor::kMemoryImageOpenSize, platform::Protection::ReadWrite);
        return base;
    }();
    return image;
}

std::map<uint32_t, std::function<void(uint8_t*)>> g_entries;

void run_entry(uint8_t* rdram, uint32_t entry, uint32_t, uint32_t) {
    g_entries.at(entry)(rdram);
}

uint32_t thread_at(int i) {
    return kThreads + 0x1B0 * static_cast<uint32_t>(i);
}
uint32_t queue_at(int i) {
    return kQueues + 0x100 * static_cast<uint32_t>(i);
}

void make_queue(uint8_t* rdram, int i, int32_t capacity) {
    namespace mq = Halvane::message_queue_record;
    const uint32_t q = queue_at(i);
    vantor::mem_wu(rdram, q + mq::receivers) = 0;
    vantor::mem_wu(rdram, q + mq::senders) = 0;
    vantor::mem_w(rdram, q + mq::valid) = 0;
    vantor::mem_w(rdram, q + mq::first) = 0;
    vantor::mem_w(rdram, q + mq::capacity) = capacity;
    vantor::mem_wu(rdram, q + mq::messages) = q + 0x20;
}

void create(uint8_t* rdram, int i, int32_t priority, uint32_t entry) {
    Halvane::create_game_thread(rdram, thread_at(i), i, entry, 0, kStacks + 0x1000 * static_cast<uint32_t>(i + 1),
                                priority);
}

// Runs a driver thread that waits for a batch size on queue 0, calls `step` that many
// times and reports back; `extra` creates and starts its partner threads first. A
// polling driver waits for the batch with yields instead of blocking.
class Harness {
public:
    Harness(std::function<void(uint8_t*)> step, std::function<void(uint8_t*)> extra, bool poll = false) {
        uint8_t* rdram = memory_image();
        Halvane::set_runtime_hooks({&run_entry, nullptr});
        make_queue(rdram, 0, 1);
        g_entries[0x80010000] = [](uint8_t* rdram) { vantor::run_idle_loop(rdram); };
        g_entries[0x80010010] = [this, step, extra, poll](uint8_t* rdram) {
            create(rdram, 0, 0, 0x80010000);
            Halvane::start_game_thread(rdram, thread_at(0));
            extra(rdram);
            for (;;) {
                if (poll) {
                    while (Halvane::receive_message(rdram, queue_at(0), kSlot, 0) != 0) {
                        vantor::yield_game_thread(rdram);
                    }
                } else {
                    Halvane::receive_message(rdram, queue_at(0), kSlot, 1);
                }
                const int32_t count = vantor::mem_w(rdram, kSlot);
                for (int32_t n = 0; n < count; n++) {
                    step(rdram);
                }
                done_.release();
            }
        };
        std::thread boot([rdram] {
            Halvane::mark_game_start_thread();
            create(rdram, 1, 10, 0x80010010);
            Halvane::start_game_thread(rdram, thread_at(1));
        });
        boot.join();
    }
    ~Harness() { Halvane::stop_game_threads(); }

    // Called on the benchmark's thread: posts the batch and waits until it ran.
    void run_batch(int32_t count) {
        Halvane::post_event_message(queue_at(0), static_cast<uint32_t>(count), false, Halvane::EventMessageKind::Timer);
        done_.acquire();
    }

private:
    std::binary_semaphore done_{0};
};

void BM_MessageRoundTrip(benchmark::State& state) {
    constexpr int32_t kBatch = 1000;
    g_entries[0x80010020] = [](uint8_t* rdram) {
        for (;;) {
            Halvane::receive_message(rdram, queue_at(1), 0, 1);
            Halvane::send_message(rdram, queue_at(2), 1, 1);
        }
    };
    Harness harness(
        [](uint8_t* rdram) {
            Halvane::send_message(rdram, queue_at(1), 1, 1);
            Halvane::receive_message(rdram, queue_at(2), 0, 1);
        },
        [](uint8_t* rdram) {
            make_queue(rdram, 1, 1);
            make_queue(rdram, 2, 1);
            create(rdram, 2, 10, 0x80010020);
            Halvane::start_game_thread(rdram, thread_at(2));
        });
    for (auto _ : state) {
        harness.run_batch(kBatch);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.counters["round_trip"] = benchmark::Counter(static_cast<double>(state.iterations() * kBatch),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MessageRoundTrip)->UseRealTime()->Unit(benchmark::kMillisecond);

// Equal priority never preempts, so a yield hands over only to a higher-priority thread:
// with a runnable peer of the same priority it costs the wait for a host message (at
// most 1 ms) and the run-queue check.
void BM_YieldEqualPriority(benchmark::State& state) {
    constexpr int32_t kBatch = 10;
    g_entries[0x80010030] = [](uint8_t* rdram) {
        for (;;) {
            vantor::yield_game_thread(rdram);
        }
    };
    Harness harness([](uint8_t* rdram) { vantor::yield_game_thread(rdram); },
                    [](uint8_t* rdram) {
                        create(rdram, 2, 10, 0x80010030);
                        Halvane::start_game_thread(rdram, thread_at(2));
                    },
                    true);
    for (auto _ : state) {
        harness.run_batch(kBatch);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.counters["yield"] = benchmark::Counter(static_cast<double>(state.iterations() * kBatch),
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_YieldEqualPriority)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
