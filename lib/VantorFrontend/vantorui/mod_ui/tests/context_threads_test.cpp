// Mods on several threads against the running UI: a context held open by one mod keeps out
// neither another mod's context nor the UI frame; showing and hiding while other mods hold
// or wait for contexts never stops a thread; what a held context would hear reaches it
// once it is free.
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <latch>
#include <random>
#include <string>
#include <thread>

#include <SDL2/SDL.h>

#include "mod_threads_fixture.h"
#include "vantorui/document.h"
#include "vantorui/element.h"

namespace vantorui::mod_threads_testing {
namespace {

using namespace std::chrono_literals;
using Thread = WatchedThreads::Thread;

struct ModThreads : ::testing::Test, ModThreadsFixture {
    WatchedThreads threads;
    void SetUp() override { start_mod_ui(); }
    void TearDown() override {
        threads.join_all();
        stop_mod_ui();
    }
};

// The queued focus records of one element, oldest first: true for focus, false for blur.
std::vector<bool> take_focus_records(uint32_t element) {
    std::vector<bool> focus;
    QueuedCallback entry;
    while (try_take_queued_callback(entry)) {
        if (entry.resource.slot_map_key == element && entry.event.type == EventType::Focus) {
            focus.push_back(std::get<EventFocus>(entry.event.variant).active);
        }
    }
    return focus;
}

TEST_F(ModThreads, AModKeepingItsContextOpenKeepsOutNeitherAnotherModsContextNorTheUiFrame) {
    std::latch opened(1);
    std::latch release(1);
    std::atomic<uint32_t> children{0};
    threads.start("first mod", [&](Thread& t) {
        MipsContext regs = thread_registers(0);
        const uint32_t context = call_export(rdram, regs, "vantorui_create_context");
        call_export(rdram, regs, "vantorui_open_context", {context});
        const uint32_t box = call_export(rdram, regs, "vantorui_create_element", {context, kRoot});
        call_export(rdram, regs, "vantorui_show_context", {context});
        call_export(rdram, regs, "vantorui_set_width", {box, std::bit_cast<uint32_t>(100.0f), 0});
        opened.count_down();
        t.note("holding its context open");
        release.wait();
        call_export(rdram, regs, "vantorui_close_context", {context});
    });
    threads.await(opened);
    Thread& second = threads.start("second mod", [&](Thread&) {
        MipsContext regs = thread_registers(1);
        const uint32_t context = call_export(rdram, regs, "vantorui_create_context");
        call_export(rdram, regs, "vantorui_open_context", {context});
        call_export(rdram, regs, "vantorui_create_element", {context, kRoot});
        call_export(rdram, regs, "vantorui_create_element", {context, kRoot});
        children = uint32_t(ContextId{context}.get_root_element()->get_children().size());
        call_export(rdram, regs, "vantorui_close_context", {context});
    });
    Thread& frames = threads.start("UI frame", [&](Thread&) {
        for (int i = 0; i < 3; i++) {
            frame();
        }
    });
    EXPECT_TRUE(WatchedThreads::finishes(second, 5s));
    EXPECT_TRUE(WatchedThreads::finishes(frames, 5s));
    release.count_down();
    threads.join_all();
    EXPECT_EQ(children.load(), 2u);
}

TEST_F(ModThreads, TwoModsOpeningOneContextTakeTurns) {
    MipsContext regs = thread_registers(0);
    const uint32_t context = call_export(rdram, regs, "vantorui_create_context");
    call_export(rdram, regs, "vantorui_open_context", {context});
    std::atomic<bool> opened{false};
    Thread& other = threads.start("second mod", [&](Thread& t) {
        MipsContext own = thread_registers(1);
        t.note("opening the first mod's context");
        call_export(rdram, own, "vantorui_open_context", {context});
        opened = true;
        call_export(rdram, own, "vantorui_close_context", {context});
    });
    EXPECT_FALSE(WatchedThreads::finishes(other, 50ms)); // this thread still holds the context
    EXPECT_FALSE(opened.load());
    call_export(rdram, regs, "vantorui_close_context", {context});
    threads.join_all();
    EXPECT_TRUE(opened.load());
}

// Mod B has context D shown and open, and D's document has the focus. Mod A shows its own
// context C: the focus leaves D, whose document hears its blur once B lets D go, while A,
// B's next calls and the UI frame all go on.
TEST_F(ModThreads, ShowingAContextWhileAnotherModHoldsTheFocusedOneStopsNoThread) {
    std::latch d_shown(1);
    std::latch c_shown(1);
    std::atomic<uint32_t> d_root{0};
    std::vector<bool> blur_before_close;
    threads.start("mod B (holds D)", [&](Thread& t) {
        MipsContext regs = thread_registers(0);
        const uint32_t d = call_export(rdram, regs, "vantorui_create_context");
        call_export(rdram, regs, "vantorui_open_context", {d});
        const uint32_t box = call_export(rdram, regs, "vantorui_create_element", {d, kRoot});
        call_export(rdram, regs, "vantorui_register_callback", {kRoot, 0x80400000, 7});
        call_export(rdram, regs, "vantorui_show_context", {d});
        d_root = ContextId{d}.get_root_element()->get_resource_id().slot_map_key;
        d_shown.count_down();
        t.note("waiting for A's show, D open");
        c_shown.wait();
        t.note("changing D after A's show");
        call_export(rdram, regs, "vantorui_set_width", {box, std::bit_cast<uint32_t>(50.0f), 0});
        blur_before_close = take_focus_records(d_root);
        t.note("closing D");
        call_export(rdram, regs, "vantorui_close_context", {d});
    });
    threads.await(d_shown);
    threads.start("mod A (shows C)", [&](Thread& t) {
        MipsContext regs = thread_registers(1);
        const uint32_t c = call_export(rdram, regs, "vantorui_create_context");
        call_export(rdram, regs, "vantorui_open_context", {c});
        call_export(rdram, regs, "vantorui_create_element", {c, kRoot});
        t.note("showing C");
        call_export(rdram, regs, "vantorui_show_context", {c});
        call_export(rdram, regs, "vantorui_close_context", {c});
        t.note("UI frame after the show");
        frame();
        c_shown.count_down();
    });
    threads.join_all();
    EXPECT_TRUE(blur_before_close.empty());
    EXPECT_EQ(take_focus_records(d_root.load()), std::vector<bool>{false}); // heard once, after the close
}

// Mod A has context C shown and open; mod B waits to open C; A hides C, while a context E
// below it is held open by a third mod. Nobody stops, B gets C after A's close, and E's
// element gets the focus once E is free.
TEST_F(ModThreads, HidingAContextThatAnotherModWaitsForStopsNoThread) {
    for (int round = 0; round < 10; round++) {
        std::latch e_ready(1);
        std::latch hold_e(1);
        std::latch e_held(1);
        std::latch c_open(1);
        std::latch go_hide(1);
        std::latch hidden(1);
        std::atomic<uint32_t> c{0};
        std::atomic<bool> e_focus_while_held{true};
        std::atomic<uint32_t> e_button{0};
        std::atomic<uint32_t> e_id{0};
        put_string(0x80300000, "Below");
        threads.start("mod E (holds the context below)", [&](Thread& t) {
            MipsContext regs = thread_registers(2);
            const uint32_t e = call_export(rdram, regs, "vantorui_create_context");
            call_export(rdram, regs, "vantorui_open_context", {e});
            const uint32_t button = call_export(rdram, regs, "vantorui_create_button", {e, kRoot, 0x80300000, 0});
            call_export(rdram, regs, "vantorui_show_context", {e});
            ContextId{e}.set_autofocus_element(static_cast<Element*>(get_resource(ResourceId{button})));
            e_button = button;
            e_id = e;
            call_export(rdram, regs, "vantorui_close_context", {e});
            frame(); // lays out the button, so that it can take the focus
            e_ready.count_down();
            hold_e.wait();
            call_export(rdram, regs, "vantorui_open_context", {e});
            e_held.count_down();
            t.note("holding the context below open");
            hidden.wait();
            e_focus_while_held = ContextId{e}.get_focused_element() != nullptr;
            call_export(rdram, regs, "vantorui_close_context", {e});
        });
        threads.await(e_ready);
        threads.start("mod A (hides C)", [&](Thread& t) {
            MipsContext regs = thread_registers(0);
            c = call_export(rdram, regs, "vantorui_create_context");
            call_export(rdram, regs, "vantorui_open_context", {c.load()});
            call_export(rdram, regs, "vantorui_create_element", {c.load(), kRoot});
            t.note("showing C");
            call_export(rdram, regs, "vantorui_show_context", {c.load()});
            c_open.count_down();
            go_hide.wait();
            std::this_thread::sleep_for(std::chrono::milliseconds(round)); // B gets to wait for C
            t.note("hiding C");
            call_export(rdram, regs, "vantorui_hide_context", {c.load()});
            call_export(rdram, regs, "vantorui_create_element", {c.load(), kRoot});
            t.note("closing C");
            call_export(rdram, regs, "vantorui_close_context", {c.load()});
            hidden.count_down();
        });
        threads.await(c_open);
        hold_e.count_down();
        threads.await(e_held);
        threads.start("mod B (waits for C)", [&](Thread& t) {
            MipsContext regs = thread_registers(1);
            t.note("opening C");
            call_export(rdram, regs, "vantorui_open_context", {c.load()});
            t.note("changing C");
            call_export(rdram, regs, "vantorui_create_element", {c.load(), kRoot});
            t.note("closing C");
            call_export(rdram, regs, "vantorui_close_context", {c.load()});
        });
        go_hide.count_down();
        threads.join_all();
        EXPECT_FALSE(e_focus_while_held.load()) << "round " << round;
        // The focus move waited for E: its owner's close gave the focus to E's button.
        ContextId e{e_id.load()};
        std::lock_guard lock(ui_state_mutex());
        e.open();
        Element* focused = e.get_focused_element();
        EXPECT_NE(focused, nullptr) << "round " << round;
        EXPECT_EQ(focused ? focused->get_resource_id().slot_map_key : 0, e_button.load()) << "round " << round;
        e.close();
        hide_context(e);
        EXPECT_EQ(get_shown_contexts().size(), 0u);
    }
}

// Calls of a mod's callback, by user data.
struct CallsByUserdata {
    static inline std::array<std::atomic<int>, 3> calls{};
    static void function(uint8_t*, MipsContext* ctx) { calls.at(uint32_t(ctx->r[mips_reg::a2]))++; }
};

// Mod B keeps its context D open while D's events pass the bound of waiting records: only
// D's further events are dropped. Mod A's events are delivered meanwhile, D's once B lets
// D go.
TEST_F(ModThreads, RecordsWaitingForAHeldContextNeverDropAnotherContextsEvents) {
    constexpr uint32_t kCounting = 0x80520000;
    vantor::put_function(kCounting, &CallsByUserdata::function);
    for (auto& calls : CallsByUserdata::calls) {
        calls = 0;
    }
    std::latch filled(1);
    std::latch release(1);
    std::string d_drops;
    threads.start("mod B (holds D)", [&](Thread& t) {
        MipsContext regs = thread_registers(0);
        const uint32_t d = call_export(rdram, regs, "vantorui_create_context");
        call_export(rdram, regs, "vantorui_open_context", {d});
        const uint32_t element = call_export(rdram, regs, "vantorui_create_element", {d, kRoot});
        call_export(rdram, regs, "vantorui_register_callback", {element, kCounting, 1});
        ::testing::internal::CaptureStderr();
        for (size_t i = 0; i < kMaxQueuedCallbacks + 10; i++) {
            static_cast<Element*>(get_resource(ResourceId{element}))->handle_event(Event::click_event(0, 0));
        }
        d_drops = ::testing::internal::GetCapturedStderr();
        filled.count_down();
        t.note("holding D open");
        release.wait();
        call_export(rdram, regs, "vantorui_close_context", {d});
    });
    threads.await(filled);
    MipsContext regs = thread_registers(1);
    const uint32_t c = call_export(rdram, regs, "vantorui_create_context");
    call_export(rdram, regs, "vantorui_open_context", {c});
    const uint32_t element = call_export(rdram, regs, "vantorui_create_element", {c, kRoot});
    call_export(rdram, regs, "vantorui_register_callback", {element, kCounting, 2});
    ::testing::internal::CaptureStderr();
    static_cast<Element*>(get_resource(ResourceId{element}))->handle_event(Event::click_event(0, 0));
    const std::string c_drops = ::testing::internal::GetCapturedStderr();
    call_export(rdram, regs, "vantorui_close_context", {c});
    run_queued_callbacks(rdram, &regs);
    EXPECT_EQ(CallsByUserdata::calls[2].load(), 1);
    EXPECT_EQ(CallsByUserdata::calls[1].load(), 0);
    release.count_down();
    threads.join_all();
    run_queued_callbacks(rdram, &regs);
    EXPECT_EQ(CallsByUserdata::calls[1].load(), int(kMaxQueuedCallbacks));
    EXPECT_EQ(d_drops, "Mod UI callbacks are not being run; further events for them are dropped\n");
    EXPECT_EQ(c_drops, "");
}

} // namespace
} // namespace vantorui::mod_threads_testing
