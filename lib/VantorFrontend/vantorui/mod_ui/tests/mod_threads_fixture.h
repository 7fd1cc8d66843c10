#pragma once
// Mods on several threads against the running UI (null render device): each thread calls
// the exports by name with registers and a stack of its own, the UI frame runs as the
// renderer runs it, and a watchdog fails a test whose threads stop for good, naming them,
// instead of letting it hang.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <latch>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <SDL2/SDL.h>
#include <test_support/game_memory.h>
#include <vantor/guest_heap.h>
#include <vantor/memory.h>
#include <vantor/sections.h>

#include "vantorui/mod_ui.h"
#include "vantorui/program_config.h"
#include "vantorui/start/testing/null_ui.h"
#include "vantorui/testing/queued_callbacks.h"
#include "vantorui/ui_callbacks.h"
#include "vantorui/ui_context.h"
#include "vantorui/ui_runtime.h"
#include "vantorui/ui_start.h"

namespace vantorui::mod_threads_testing {

using callbacks_testing::try_take_queued_callback;

inline constexpr uint32_t kRoot = 0xFFFFFFFE;

struct ModFatal {
    std::string message;
};

// Message boxes of every thread, in order.
struct Messages {
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& list() {
        static std::vector<std::string> l;
        return l;
    }
    static thread_local inline std::string last;
    static void record(const char* text) {
        last = text;
        std::lock_guard lock(mutex());
        list().push_back(text);
    }
    static void exit(const char*, int, const char*, int) { throw ModFatal{last}; }
};

// Registers and a stack of a mod's game thread; `index` keeps the stacks apart.
inline MipsContext thread_registers(int index) {
    MipsContext regs = test_support::make_context();
    set_float_mode(&regs, 0); // the copy's odd-float view must point into itself
    regs.r[mips_reg::sp] = sign_extend_32(0x80700000u - 0x10000u * uint32_t(index));
    return regs;
}

// An export called with these registers; the 32-bit result.
inline uint32_t call_export(uint8_t* rdram, MipsContext& regs, const char* name, std::vector<uint32_t> ints = {}) {
    MipsFunction* function = vantor::find_base_export(name);
    EXPECT_NE(function, nullptr) << name;
    test_support::CallArgs args;
    args.ints = std::move(ints);
    return uint32_t(test_support::call_function(rdram, regs, function, args).v0);
}

// Named threads with a watchdog. A thread that has not finished by the deadline fails the
// test with the names (and last noted steps) of all such threads; they cannot be joined,
// so the program ends there.
class WatchedThreads {
public:
    ~WatchedThreads() { join_all(); }

    // The step a thread notes before each thing that might stop it.
    struct Thread {
        std::string name;
        std::atomic<bool> done{false};
        std::mutex step_mutex;
        std::string step = "starting";
        std::string error;
        std::thread thread;
        void note(std::string what) {
            std::lock_guard lock(step_mutex);
            step = std::move(what);
        }
    };

    Thread& start(std::string name, std::function<void(Thread&)> body) {
        auto t = std::make_unique<Thread>();
        t->name = std::move(name);
        Thread* raw = t.get();
        raw->thread = std::thread([raw, body = std::move(body)] {
            try {
                body(*raw);
            } catch (const ModFatal& e) {
                raw->error = "fatal: " + e.message;
            } catch (const std::exception& e) {
                raw->error = e.what();
            }
            SDL_TLSCleanup(); // what SDL keeps per thread (its error text) goes with the thread
            raw->done = true;
        });
        threads.push_back(std::move(t));
        return *raw;
    }

    // Waits until `t` finishes; false (without failing) when it has not by `limit`.
    static bool finishes(Thread& t, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!t.done.load()) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // Waits for the latch on the test's own thread, under the same watchdog.
    void await(std::latch& latch, std::chrono::seconds limit = std::chrono::seconds(30)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!latch.try_wait() && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!latch.try_wait()) {
            fail_stuck();
        }
    }

    void join_all(std::chrono::seconds limit = std::chrono::seconds(30)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (auto& t : threads) {
            while (!t->done.load() && std::chrono::steady_clock::now() < end) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        fail_stuck();
        for (auto& t : threads) {
            t->thread.join();
            EXPECT_TRUE(t->error.empty()) << t->name << ": " << t->error;
        }
        threads.clear();
    }

private:
    void fail_stuck() {
        std::string stuck;
        for (auto& t : threads) {
            if (!t->done.load()) {
                std::lock_guard lock(t->step_mutex);
                stuck += " '" + t->name + "' (at: " + t->step + ")";
            }
        }
        if (!stuck.empty()) {
            ADD_FAILURE() << "threads stopped for good:" << stuck;
            std::fflush(stdout);
            std::_Exit(3);
        }
    }

    std::vector<std::unique_ptr<Thread>> threads;
};

// The running UI with its frame on the null device, game memory with the guest heap and the
// exports registered. No game runs, so the launcher never shows itself; the UI frame is
// `frame()` (draw_ui, as the present thread calls it).
struct ModThreadsFixture : vantorui::start_testing::NullUi {
    uint8_t* rdram = nullptr;

    void start_mod_ui() {
        UiRuntimeHooks hooks;
        hooks.message_box = &Messages::record;
        hooks.exit_with_status = &Messages::exit;
        set_ui_runtime_hooks(hooks);
        {
            std::lock_guard lock(Messages::mutex());
            Messages::list().clear();
        }
        programconfig::set_program_name("Tamsel");
        UiFrontendHooks frontend;
        frontend.is_game_started = [] { return true; };
        set_ui_frontend_hooks(frontend);
        start_null_ui();
        test_support::reset_memory_image();
        rdram = test_support::shared_memory_image();
        ASSERT_TRUE(vantor::init_heap(rdram, 0x81000000));
        register_ui_exports();
        QueuedCallback stale;
        while (try_take_queued_callback(stale)) {
        }
    }

    void stop_mod_ui() {
        deinit_ui();
        set_ui_frontend_hooks({});
        set_ui_runtime_hooks({});
    }

    // Writes a zero-terminated string into game memory at `address`.
    void put_string(uint32_t address, const std::string& text) {
        vantor::copy_to_game(rdram, address, reinterpret_cast<const uint8_t*>(text.c_str()), uint32_t(text.size() + 1));
    }
};

} // namespace vantorui::mod_threads_testing
