// Mods on several threads: a context held open by one mod keeps out neither another
// mod's context nor the UI frame.
#include <atomic>
#include <chrono>
#include <functional>
#include <latch>
#include <thread>

#include "mod_ui_fixture.h"

namespace vantorui::mod_ui_testing {
namespace {

using Fixture = ModUiFixture;
constexpr uint32_t kRoot = 0xFFFFFFFE;

// An export called on the calling thread with registers of its own.
uint32_t call_on(uint8_t* rdram, MipsContext& ctx, const char* name, std::vector<uint32_t> ints = {}) {
    test_support::CallArgs args;
    args.ints = std::move(ints);
    return uint32_t(test_support::call_function(rdram, ctx, vantor::find_base_export(name), args).v0);
}

// Registers of a game thread of the test's own.
MipsContext thread_registers() {
    MipsContext regs = test_support::make_context();
    set_float_mode(&regs, 0); // the copy's odd-float view must point into itself
    return regs;
}

// Runs `work` on a thread of its own and reports whether it finished within a generous
// bound (it cannot finish at all while it waits for a lock held elsewhere).
class Worker {
public:
    explicit Worker(std::function<void()> work) : thread_([this, work = std::move(work)] {
        work();
        done_ = true;
    }) {}
    bool finishes() {
        for (int i = 0; i < 500 && !done_; i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return done_;
    }
    void join() { thread_.join(); }

private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

TEST_F(Fixture, AModKeepingItsContextOpenKeepsOutNeitherAnotherModsContextNorTheUiFrame) {
    std::latch opened(1);
    std::latch release(1);
    std::atomic<uint32_t> first_context{0};
    Worker first([&] {
        MipsContext regs = thread_registers();
        const uint32_t context = call_on(rdram, regs, "vantorui_create_context");
        call_on(rdram, regs, "vantorui_open_context", {context});
        const uint32_t label = call_on(rdram, regs, "vantorui_create_element", {context, kRoot});
        call_on(rdram, regs, "vantorui_show_context", {context});
        call_on(rdram, regs, "vantorui_set_width", {label, float_bits(100.0f), 0});
        first_context = context;
        opened.count_down();
        release.wait(); // keeps the context open meanwhile
        call_on(rdram, regs, "vantorui_close_context", {context});
    });
    opened.wait();

    std::atomic<uint32_t> children{0};
    Worker second([&] {
        MipsContext regs = thread_registers();
        const uint32_t context = call_on(rdram, regs, "vantorui_create_context");
        call_on(rdram, regs, "vantorui_open_context", {context});
        call_on(rdram, regs, "vantorui_create_element", {context, kRoot});
        call_on(rdram, regs, "vantorui_create_element", {context, kRoot});
        children = uint32_t(ContextId{context}.get_root_element()->get_children().size());
        call_on(rdram, regs, "vantorui_close_context", {context});
    });
    Worker frame([&] {
        // What the UI frame does with a shown context: its queued work, then layout.
        std::lock_guard lock(ui_state_mutex());
        ContextId context{first_context.load()};
        context.open();
        context.process_updates();
        context.close();
        rml_context->Update();
    });
    const bool second_finished = second.finishes();
    const bool frame_finished = frame.finishes();
    release.count_down();
    first.join();
    second.join();
    frame.join();
    EXPECT_TRUE(second_finished);
    EXPECT_EQ(children.load(), 2u);
    EXPECT_TRUE(frame_finished);
}

TEST_F(Fixture, TwoModsOpeningOneContextTakeTurns) {
    ContextId context = open_mod_context();
    std::atomic<bool> opened{false};
    Worker other([&] {
        MipsContext regs = thread_registers();
        call_on(rdram, regs, "vantorui_open_context", {context.slot_id});
        opened = true;
        call_on(rdram, regs, "vantorui_close_context", {context.slot_id});
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(opened.load()); // this thread still holds the context
    call("vantorui_close_context", {context.slot_id});
    EXPECT_TRUE(other.finishes());
    other.join();
}

} // namespace
} // namespace vantorui::mod_ui_testing
