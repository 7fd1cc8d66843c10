// One UI frame of an open tabbed modal whose page holds 50 toggles: the queued Updates
// (the modal's prompt check, the toggles' focus borders) alone, and with the engine's
// style and layout pass; building the graphics options page and one frame's Update of it.
#include <benchmark/benchmark.h>

#include <RmlUi/Core.h>

#include "vantorui/config_options_menu.h"
#include "vantorui/config_registry.h"
#include "vantorui/config_tabs.h"
#include "vantorui/modal.h"
#include "vantorui/toggle.h"
#include "vantorui/ui_runtime.h"

namespace {

using namespace vantorui;

// Owns the RML context and a tabbed modal of three tabs, each page a column of 50 toggles.
struct OpenModal {
    Rml::Context* rml_context;
    TabbedModal* modal;

    OpenModal() {
        Rml::Initialise();
        rml_context = Rml::CreateContext("bench", {1920, 1080});
        set_ui_rml_context(rml_context);
        modal = TabbedModal::create_modal(ModalType::Default);
        // The modal's context is opened here and stays open until the destructor, so frame calls
        // process_updates without opening it.
        modal->context.open();
        modal->context.get_document()->Show();
        // Each name is passed twice, once for each of the first two arguments.
        for (const char* name : {"General", "Graphics", "Sound"}) {
            modal->add_tab(
                name, name,
                [](ContextId context, Element* body) {
                    Element* column = context.create_element<Element>(body);
                    column->set_display(Display::Flex);
                    column->set_flex_direction(FlexDirection::Column);
                    for (int i = 0; i < 50; i++) {
                        // The second argument is i % 2 == 0, true for the 25 even indices.
                        context.create_element<Toggle>(column, i % 2 == 0);
                    }
                },
                nullptr, nullptr);
        }
        modal->open();
        frame(); // builds the page
        frame();
    }
    // The modal's context is closed before all contexts are destroyed and the RML context removed.
    ~OpenModal() {
        modal->context.close();
        destroy_all_contexts();
        set_ui_rml_context(nullptr);
        Rml::RemoveContext("bench");
    }
    // Queued updates first, then the engine pass that styles and lays out what they changed.
    void frame() {
        modal->context.process_updates();
        rml_context->Update();
    }
};

void BM_OpenModalUpdates(benchmark::State& state) {
    OpenModal open;
    for (auto _ : state) {
        // Times the queued updates alone, without the engine pass.
        open.modal->context.process_updates();
    }
}
BENCHMARK(BM_OpenModalUpdates)->Unit(benchmark::kMicrosecond);

void BM_OpenModalFrame(benchmark::State& state) {
    OpenModal open;
    for (auto _ : state) {
        open.frame();
    }
}
BENCHMARK(BM_OpenModalFrame)->Unit(benchmark::kMicrosecond);

} // namespace

namespace {

// The graphics page: built from its configuration, then one frame's Update of it.
struct GraphicsPage {
    Rml::Context* rml_context;
    ContextId context;

    // The registry is reset before the graphics tab is created and again in the destructor, so
    // each page starts and ends with a fresh registry.
    GraphicsPage() {
        Rml::Initialise();
        rml_context = Rml::CreateContext("bench_graphics", {1920, 1080});
        set_ui_rml_context(rml_context);
        config::reset_registry();
        config::create_graphics_tab("Graphics");
        context = create_context();
        // Opened here and closed in the destructor, so build and process_updates run inside an
        // open context.
        context.open();
        context.get_document()->Show();
    }
    ~GraphicsPage() {
        context.close();
        destroy_all_contexts();
        config::reset_registry();
        set_ui_rml_context(nullptr);
        Rml::RemoveContext("bench_graphics");
    }
    ConfigPageOptionsMenu* build() {
        // Builds the options page under the root from the registry's graphics configuration.
        return context.create_element<ConfigPageOptionsMenu>(context.get_root_element(), &config::get_graphics_config(),
                                                             true);
    }
};

void BM_GraphicsPageBuild(benchmark::State& state) {
    GraphicsPage page;
    for (auto _ : state) {
        // Only the build is timed; its updates and destruction run paused.
        ConfigPageOptionsMenu* built = page.build();
        state.PauseTiming();
        page.context.process_updates();
        page.context.destroy_element(built);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_GraphicsPageBuild)->Unit(benchmark::kMillisecond);

void BM_GraphicsPageUpdate(benchmark::State& state) {
    GraphicsPage page;
    // Built once with one update pass and one engine pass; the page stays until the destructor.
    page.build();
    page.context.process_updates();
    page.rml_context->Update();
    for (auto _ : state) {
        // Each iteration times the built page's queued updates alone.
        page.context.process_updates();
    }
}
BENCHMARK(BM_GraphicsPageUpdate)->Unit(benchmark::kMicrosecond);

} // namespace
