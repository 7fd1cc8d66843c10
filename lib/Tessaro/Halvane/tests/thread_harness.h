#pragma once
// Runs scripted game threads: entry functions are host lambdas registered at made-up
// N64 entry addresses, and the thread layer runs them through its entry hook the way
// the runtime runs translated entry functions.
#include <halvane/messages.h>
#include <halvane/threads.h>

#include <test_support/game_memory.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace halvane_test {

using Body = std::function<void(uint8_t* rdram, uint32_t arg)>;

inline constexpr uint32_t kThreadRecords = 0x80100000;
inline constexpr uint32_t kThreadRecordSize = 0x1B0;
inline constexpr uint32_t kQueues = 0x80200000;
inline constexpr uint32_t kQueueSize = 0x100; // record at +0, message array at +0x20
inline constexpr uint32_t kStacks = 0x80400000;

inline uint32_t thread_at(int i) {
    return kThreadRecords + kThreadRecordSize * static_cast<uint32_t>(i);
}
inline uint32_t queue_at(int i) {
    return kQueues + kQueueSize * static_cast<uint32_t>(i);
}

class ThreadScript {
public:
    ThreadScript() {
        instance() = this;
        Halvane::set_runtime_hooks({&run_entry, &exit_flag});
    }
    ~ThreadScript() { instance() = nullptr; }

    // Registers a body and returns its entry address.
    uint32_t entry(Body body) {
        std::lock_guard lock(mutex_);
        const uint32_t address = 0x80010000 + 0x10 * static_cast<uint32_t>(bodies_.size());
        bodies_[address] = std::move(body);
        return address;
    }

    void trace(const std::string& event) {
        std::lock_guard lock(mutex_);
        trace_.push_back(event);
    }
    std::vector<std::string> events() {
        std::lock_guard lock(mutex_);
        return trace_;
    }

    // The script's end: the test's host thread waits for it.
    void finish() { done_.store(true); }
    bool wait_finished(std::chrono::milliseconds limit = std::chrono::seconds(120)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done_.load()) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }

    // Runs `boot` on a host thread standing in for the Game Start Thread, waits for the
    // script to finish, runs `after` (checks while the threads still exist) and stops
    // every game thread. A script that hangs ends the test program rather than stalling
    // the whole test run.
    void run(uint8_t* rdram, const std::function<void(uint8_t*)>& boot, const std::function<void()>& after = {}) {
        std::thread start([&] {
            Halvane::mark_game_start_thread();
            boot(rdram);
        });
        start.join();
        if (!wait_finished()) {
            ADD_FAILURE() << "the script did not finish";
            std::fflush(stdout);
            std::_Exit(3);
        }
        if (after) {
            after();
        }
        Halvane::stop_game_threads();
    }

    static std::atomic<bool>& exit_requested_flag() {
        static std::atomic<bool> flag{false};
        return flag;
    }

private:
    static ThreadScript*& instance() {
        static ThreadScript* current = nullptr;
        return current;
    }
    static void run_entry(uint8_t* rdram, uint32_t entry, uint32_t, uint32_t arg) {
        Body body;
        {
            std::lock_guard lock(instance()->mutex_);
            body = instance()->bodies_.at(entry);
        }
        body(rdram, arg);
    }
    static bool exit_flag() { return exit_requested_flag().load(); }

    std::mutex mutex_;
    std::map<uint32_t, Body> bodies_;
    std::vector<std::string> trace_;
    std::atomic<bool> done_{false};
};

// Game memory fixture with helpers that create threads and queues as the game would.
class GameThreadsTest : public test_support::GameMemoryTest {
protected:
    void create(int index, int32_t priority, uint32_t entry, uint32_t arg = 0) {
        Halvane::create_game_thread(rdram, thread_at(index), index, entry, arg,
                                    kStacks + 0x1000 * static_cast<uint32_t>(index + 1), priority);
    }
    void make_queue(int index, int32_t capacity) {
        const uint32_t q = queue_at(index);
        MipsContext c = test_support::make_context();
        c.r[mips_reg::a0] = sign_extend_32(q);
        c.r[mips_reg::a1] = sign_extend_32(q + 0x20);
        c.r[mips_reg::a2] = static_cast<uint64_t>(capacity);
        create_message_queue_vantor(rdram, &c);
    }
    // A thread of priority 0 that only delivers host messages, as the game's idle thread.
    uint32_t idle_entry() {
        return script.entry([](uint8_t* rdram, uint32_t) { vantor::run_idle_loop(rdram); });
    }

    ThreadScript script;
};

} // namespace halvane_test
