// Building and styling a 500-element page through a UI context, as the configuration
// pages do, and one arrow-key navigation step on it.
#include <benchmark/benchmark.h>

#include <RmlUi/Core.h>

#include "vantorui/document.h"
#include "vantorui/ui_context.h"
#include "vantorui/ui_runtime.h"

namespace {

using namespace vantorui;

struct Page {
    Rml::Context* rml_context;
    // Opened in the constructor and closed in the destructor, so build and frame always run inside
    // an open context.
    ContextId context;

    Page() {
        Rml::Initialise();
        rml_context = Rml::CreateContext("bench", {1920, 1080});
        set_ui_rml_context(rml_context);
        context = create_context();
        context.open();
        context.get_document()->Show();
    }
    ~Page() {
        context.close();
        destroy_all_contexts();
        set_ui_rml_context(nullptr);
        Rml::RemoveContext("bench");
    }

    // 100 option rows of five elements: row, label, value, and a focusable pair of buttons.
    Element* build() {
        Element* body = context.create_element<Element>(context.get_root_element());
        // The body navigates vertically and each line horizontally.
        body->set_as_navigation_container(NavigationType::Vertical);
        body->set_display(Display::Flex);
        body->set_flex_direction(FlexDirection::Column);
        body->set_padding(16.0f);
        for (int row = 0; row < 100; row++) {
            Element* line = context.create_element<Element>(body);
            line->set_display(Display::Flex);
            line->set_flex_direction(FlexDirection::Row);
            line->set_height(48.0f);
            line->set_gap(8.0f);
            line->set_border_radius(theme::border_radius_sm);
            line->set_background_color(ThemeColor::BGOverlay);
            line->set_as_navigation_container(NavigationType::Horizontal);
            // Label and value take no events and never call enable_focus; only the two buttons
            // become focusable.
            Element* label = context.create_element<Element>(line, 0u, "div", true);
            label->set_typography(ThemeTypography::LabelMD);
            label->set_color(ThemeColor::Text);
            label->set_flex(1.0f, 1.0f);
            label->set_text("Option");
            Element* value = context.create_element<Element>(line, 0u, "div", true);
            value->set_typography(ThemeTypography::Body);
            value->set_width(120.0f);
            value->set_text("Value");
            for (int b = 0; b < 2; b++) {
                // Buttons follow the label and value, so they are children 2 and 3 of each line.
                Element* button = context.create_element<Element>(line, events(EventType::Click, EventType::Focus));
                button->enable_focus();
                button->set_width(64.0f);
                button->set_height(40.0f);
                button->set_border_width(theme::border_width);
                button->set_border_color(ThemeColor::Border);
                button->set_border_radius(theme::border_radius_md);
            }
        }
        return body;
    }

    void frame() {
        context.process_updates();
        rml_context->Update();
    }
};

void BM_BuildAndStylePage(benchmark::State& state) {
    Page page;
    for (auto _ : state) {
        // Times the build plus one frame that styles and lays it out.
        Element* body = page.build();
        page.frame();
        state.PauseTiming();
        // The page is torn down untimed, and a frame runs so the next iteration starts from an
        // empty, updated root.
        page.context.destroy_element(body);
        page.context.get_root_element()->clear_children();
        page.frame();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BuildAndStylePage)->Unit(benchmark::kMillisecond);

void BM_NavigationStep(benchmark::State& state) {
    Page page;
    Element* body = page.build();
    page.frame();
    // Row 50's child 2 is its first button, the first focusable element there.
    Element* middle = body->get_children()[50]->get_children()[2];
    middle->focus();
    Document* root = page.context.get_root_element();
    // Alternating directions keeps focus around the middle row instead of running it toward an end
    // of the list.
    bool down = true;
    for (auto _ : state) {
        // A false return means focus did not move; the run stops at that step.
        if (!root->navigate(down ? NavDirection::Down : NavDirection::Up)) {
            state.SkipWithError("the navigation step moved no focus");
            break;
        }
        down = !down;
    }
}
BENCHMARK(BM_NavigationStep)->Unit(benchmark::kMicrosecond);

} // namespace
