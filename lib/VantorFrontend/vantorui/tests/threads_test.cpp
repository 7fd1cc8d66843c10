// Building interface from one thread while another runs UI frames.
#include <atomic>
#include <latch>
#include <thread>

#include "ui_fixture.h"

namespace vantorui {
namespace {

using Fixture = testing::UiFixture;

// One UI frame as the UI runs it: the UI lock for the whole frame, each shown context
// opened for its queued work, then style and layout of every document.
void run_frame(Rml::Context* rml_context, ContextId context) {
    std::lock_guard lock(ui_state_mutex());
    context.open();
    context.process_updates();
    context.close();
    rml_context->Update();
}

TEST_F(Fixture, ElementsBuiltOnOneThreadWhileAnotherDrawsFrames) {
    ContextId context = open_shown_context();
    context.close();
    std::atomic<bool> done{false};
    std::thread frames([&] {
        while (!done.load()) {
            run_frame(rml_context, context);
        }
    });
    std::thread builder([&] {
        for (int round = 0; round < 40; round++) {
            context.open();
            Element* list = context.create_element<Element>(context.get_root_element());
            for (int i = 0; i < 10; i++) {
                Element* item = context.create_element<Element>(list, 0u, "div", true);
                item->set_width(float(10 + i), Unit::Dp);
                item->set_background_color(ThemeColor::Primary);
                item->set_text("item");
            }
            list->set_padding(4.0f);
            if (round % 3 == 2) {
                context.get_root_element()->clear_children();
            }
            context.close();
        }
        done = true;
    });
    builder.join();
    frames.join();
    context.open();
    EXPECT_EQ(context.get_root_element()->get_children().size(), 1u);
    context.close();
}

TEST_F(Fixture, AThreadHoldingAContextCanAskTheUiStateWhileAFrameWaits) {
    ContextId context = create_context();
    context.open();
    std::latch frame_started(1);
    std::thread frame([&] {
        frame_started.count_down();
        run_frame(rml_context, context); // waits for this thread's context
    });
    frame_started.wait();
    {
        // What the shown/capturing queries take: with one lock order everywhere this
        // cannot deadlock against the frame.
        std::lock_guard ui_lock(ui_state_mutex());
        EXPECT_TRUE(context.captures_input());
    }
    context.close();
    frame.join();
}

} // namespace
} // namespace vantorui
