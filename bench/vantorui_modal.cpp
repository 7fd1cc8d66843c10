// One UI frame of an open tabbed modal whose page holds 50 toggles: the queued Updates
// (the modal's prompt check, the toggles' focus borders) alone, and with the engine's
// style and layout pass.
#include <benchmark/benchmark.h>

#include <RmlUi/Core.h>

#include "vantorui/modal.h"
#include "vantorui/toggle.h"
#include "vantorui/ui_runtime.h"

namespace {

using namespace vantorui;

struct OpenModal {
    Rml::Context* rml_context;
    TabbedModal* modal;

    OpenModal() {
        Rml::Initialise();
        rml_context = Rml::CreateContext("bench", {1920, 1080});
        set_ui_rml_context(rml_context);
        modal = TabbedModal::create_modal(ModalType::Default);
        modal->context.open();
        modal->context.get_document()->Show();
        for (const char* name : {"General", "Graphics", "Sound"}) {
            modal->add_tab(
                name, name,
                [](ContextId context, Element* body) {
                    Element* column = context.create_element<Element>(body);
                    column->set_display(Display::Flex);
                    column->set_flex_direction(FlexDirection::Column);
                    for (int i = 0; i < 50; i++) {
                        context.create_element<Toggle>(column, i % 2 == 0);
                    }
                },
                nullptr, nullptr);
        }
        modal->open();
        frame(); // builds the page
        frame();
    }
    ~OpenModal() {
        modal->context.close();
        destroy_all_contexts();
        set_ui_rml_context(nullptr);
        Rml::RemoveContext("bench");
    }
    void frame() {
        modal->context.process_updates();
        rml_context->Update();
    }
};

void BM_OpenModalUpdates(benchmark::State& state) {
    OpenModal open;
    for (auto _ : state) {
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
