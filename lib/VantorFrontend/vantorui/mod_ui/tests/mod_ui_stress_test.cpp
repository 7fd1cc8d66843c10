// Several mods using the UI at once, at random, against the running UI frame, mouse and
// key input and callback delivery: every thread finishes (a watchdog names those that do
// not) and, under ThreadSanitizer, nothing races.
#include <array>
#include <atomic>
#include <bit>
#include <random>
#include <thread>
#include <vector>

#include <SDL2/SDL.h>

#include "mod_threads_fixture.h"

namespace vantorui::mod_threads_testing {
namespace {

using Thread = WatchedThreads::Thread;

constexpr int kMods = 4;
constexpr int kOperations = 250;
constexpr uint32_t kStressCallback = 0x80510000;
constexpr uint32_t kLabelText = 0x80300000;

std::atomic<int> g_callbacks{0};

// A mod's callback: opens the context the user data names (as a mod reopens its own
// context), and closes it again.
void stress_callback(uint8_t* rdram, MipsContext* ctx) {
    g_callbacks++;
    MipsContext call = *ctx;
    set_float_mode(&call, 0);
    const uint32_t context = uint32_t(ctx->r[mips_reg::a2]);
    call_export(rdram, call, "vantorui_open_context", {context});
    call_export(rdram, call, "vantorui_close_context", {context});
}

struct ModUiStress : ::testing::Test, ModThreadsFixture {
    WatchedThreads threads;
    void SetUp() override {
        start_mod_ui();
        vantor::put_function(kStressCallback, &stress_callback);
        put_string(kLabelText, "Label & <text>");
        g_callbacks = 0;
    }
    void TearDown() override {
        threads.join_all();
        stop_mod_ui();
    }
};

// One mod: two contexts of its own that it shows and hides, and two it shares with the
// other mods; it keeps a context open across several calls and across pauses standing in
// for message waits, and delivers queued callbacks while it has none open.
void run_mod(uint8_t* rdram, Thread& t, int index, std::array<uint32_t, 2> shared) {
    std::mt19937 random(1234u + uint32_t(index));
    auto pick = [&](size_t n) { return size_t(std::uniform_int_distribution<size_t>(0, n - 1)(random)); };
    MipsContext regs = thread_registers(index);
    auto call = [&](const char* name, std::vector<uint32_t> ints = {}) {
        t.note(name);
        return call_export(rdram, regs, name, std::move(ints));
    };

    std::array<uint32_t, 4> contexts{};
    std::array<bool, 2> shown{};
    for (int i = 0; i < 2; i++) {
        contexts[i] = call("vantorui_create_context");
        call("vantorui_open_context", {contexts[i]});
        call("vantorui_register_callback", {kRoot, kStressCallback, contexts[i]});
        call("vantorui_close_context", {contexts[i]});
    }
    contexts[2] = shared[0];
    contexts[3] = shared[1];
    // The elements this mod made in each context (children of the root), valid while none
    // of the other mods destroys them: each mod destroys only its own.
    std::array<std::vector<uint32_t>, 4> elements;
    int open = -1;

    for (int op = 0; op < kOperations; op++) {
        if (open < 0) {
            switch (pick(4)) {
            case 0: run_queued_callbacks(rdram, &regs); break;
            case 1: {
                const size_t own = pick(2);
                call(shown[own] ? "vantorui_hide_context" : "vantorui_show_context", {contexts[own]});
                shown[own] = !shown[own];
                break;
            }
            default:
                open = int(pick(4));
                call("vantorui_open_context", {contexts[size_t(open)]});
                break;
            }
            continue;
        }
        const uint32_t context = contexts[size_t(open)];
        std::vector<uint32_t>& mine = elements[size_t(open)];
        switch (pick(10)) {
        case 0: call("vantorui_create_element", {context, kRoot}); break;
        case 1: mine.push_back(call("vantorui_create_button", {context, kRoot, kLabelText, uint32_t(pick(7))})); break;
        case 2: mine.push_back(call("vantorui_create_label", {context, kRoot, kLabelText, uint32_t(pick(4))})); break;
        case 3:
            if (!mine.empty()) {
                const size_t i = pick(mine.size());
                call("vantorui_destroy_element", {kRoot, mine[i]});
                mine.erase(mine.begin() + long(i));
            }
            break;
        case 4:
            if (!mine.empty()) {
                call("vantorui_set_text", {mine[pick(mine.size())], kLabelText});
            }
            break;
        case 5:
            if (!mine.empty()) {
                const float width = float(10 + pick(300));
                call("vantorui_set_width", {mine[pick(mine.size())], std::bit_cast<uint32_t>(width), 0});
            }
            break;
        case 6:
            if (!mine.empty()) {
                call("vantorui_register_callback", {mine[pick(mine.size())], kStressCallback, context});
            }
            break;
        case 7:
            if (size_t(open) < 2) {
                // Showing or hiding with the context open, as mods may.
                const size_t own = size_t(open);
                call(shown[own] ? "vantorui_hide_context" : "vantorui_show_context", {context});
                shown[own] = !shown[own];
            } else {
                call("vantorui_set_context_captures_mouse", {context, uint32_t(pick(2))});
            }
            break;
        case 8:
            t.note("waiting with a context open");
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            break;
        default:
            call("vantorui_close_context", {context});
            open = -1;
            break;
        }
    }
    if (open >= 0) {
        call("vantorui_close_context", {contexts[size_t(open)]});
    }
    for (int i = 0; i < 2; i++) {
        if (shown[size_t(i)]) {
            call("vantorui_hide_context", {contexts[size_t(i)]});
        }
    }
    t.note("delivering the last callbacks");
    run_queued_callbacks(rdram, &regs);
}

SDL_Event mouse_event(uint32_t type, int x, int y) {
    SDL_Event event{};
    event.type = type;
    if (type == SDL_MOUSEMOTION) {
        event.motion.x = x;
        event.motion.y = y;
    } else {
        event.button.button = SDL_BUTTON_LEFT;
        event.button.x = x;
        event.button.y = y;
    }
    return event;
}

TEST_F(ModUiStress, ModsUsingTheUiAtRandomWithFramesInputAndCallbacksAllFinish) {
    MipsContext regs = thread_registers(kMods + 1);
    std::array<uint32_t, 2> shared{};
    for (uint32_t& context : shared) {
        context = call_export(rdram, regs, "vantorui_create_context");
    }
    std::atomic<int> mods_running{kMods};
    for (int i = 0; i < kMods; i++) {
        threads.start("mod " + std::to_string(i), [&, i](Thread& t) {
            struct Done {
                std::atomic<int>& running;
                ~Done() { running--; }
            } done{mods_running};
            run_mod(rdram, t, i, shared);
        });
    }
    std::atomic<int> frames{0};
    threads.start("UI frame", [&](Thread& t) {
        t.note("drawing");
        // Paced as presents are: a lock that is taken again at once keeps the mods out.
        while (mods_running.load() > 0) {
            frame();
            frames++;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    threads.start("input", [&](Thread& t) {
        std::mt19937 random(99);
        t.note("queueing input");
        // At a person's pace: the frame takes every queued event before it lets the lock go.
        for (int batch = 0; batch < 200 && mods_running.load() > 0; batch++) {
            const int x = int(random() % 1280);
            const int y = int(random() % 720);
            queue_event(mouse_event(SDL_MOUSEMOTION, x, y));
            queue_event(mouse_event(SDL_MOUSEBUTTONDOWN, x, y));
            queue_event(mouse_event(SDL_MOUSEBUTTONUP, x, y));
            start_testing::queue_key(random() % 2 ? SDL_SCANCODE_DOWN : SDL_SCANCODE_RIGHT,
                                     random() % 2 ? SDLK_DOWN : SDLK_RIGHT);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    threads.join_all(std::chrono::seconds(150));

    // With every context closed, what waited for a held context reaches it. A delivered
    // callback's close may let events that waited for its context queue further records.
    QueuedCallback left;
    bool drained = false;
    for (int round = 0; round < 10 && !drained; round++) {
        frame();
        run_queued_callbacks(rdram, &regs);
        drained = !try_take_queued_callback(left);
    }
    EXPECT_TRUE(drained);
    EXPECT_GT(frames.load(), 0);
    EXPECT_GT(g_callbacks.load(), 0);
    EXPECT_TRUE(get_shown_contexts().empty());
}

} // namespace
} // namespace vantorui::mod_threads_testing
