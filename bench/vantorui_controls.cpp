// The controls page's mapping view built (24 rows, 48 binding buttons), and one UI frame of
// the open assign-players modal with 13 cards while an assignment runs: its queued Update
// (every card's icon, spinner, pop and pill) alone, and with the engine's style and layout pass.
#include <benchmark/benchmark.h>

#include <RmlUi/Core.h>

#include "vantorui/assign_players_modal.h"
#include "vantorui/controls_page.h"
#include "vantorui/input/input.h"
#include "vantorui/ui_runtime.h"

namespace {

using namespace vantorui;

struct ControlsUi {
    // Registered with set_ui_rml_context in the constructor and unregistered before removal in the
    // destructor.
    Rml::Context* rml_context;

    // Only the pointer is kept, and the destructor removes the context by it, so the string must
    // outlive the object; both callers pass literals.
    explicit ControlsUi(const char* name) : name(name) {
        Rml::Initialise();
        rml_context = Rml::CreateContext(name, {1920, 1080});
        set_ui_rml_context(rml_context);
        vantorinput::reset_input_state();
    }
    // UI contexts are destroyed and input reset before the RML context is unregistered and
    // removed.
    ~ControlsUi() {
        destroy_all_contexts();
        vantorinput::reset_input_state();
        set_ui_rml_context(nullptr);
        Rml::RemoveContext(name);
    }
    const char* name;
};

void BM_MappingViewBuild(benchmark::State& state) {
    ControlsUi ui("bench_mapping");
    vantorinput::set_single_player_mode(true);
    vantorinput::create_builtin_profiles();
    ContextId context = create_context();
    context.open();
    context.get_document()->Show();
    for (auto _ : state) {
        // Only construction is timed; the row check, update pass and destruction run with timing
        // paused.
        auto* page = context.create_element<ConfigPageControls>(context.get_root_element());
        state.PauseTiming();
        // Any row count but 24 marks the run as failed.
        if (page->get_input_rows().size() != 24) {
            state.SkipWithError("the mapping view has no 24 rows");
        }
        // The page's queued updates run before it is destroyed, so each iteration starts from the
        // same empty root.
        context.process_updates();
        context.destroy_element(page);
        state.ResumeTiming();
    }
    context.close();
}
BENCHMARK(BM_MappingViewBuild)->Unit(benchmark::kMillisecond);

struct OpenAssignModal : ControlsUi {
    ContextId context;

    OpenAssignModal() : ControlsUi("bench_assign") {
        vantorinput::set_single_player_mode(false);
        // Thirteen players, matching the 13 cards the benchmark checks for.
        vantorinput::set_player_counts(13, 13);
        vantorinput::create_builtin_profiles();
        AssignPlayersModal::init();
        context = AssignPlayersModal::get_context();
        context.get_document()->Show();
        vantorinput::start_player_assignment();
        // Two keyboard players claimed: the third card spins and carries the pill.
        vantorinput::assign_keyboard_player();
        vantorinput::assign_keyboard_player();
        AssignPlayersModal::open();
        // Two frames run before any timing.
        frame();
        frame();
    }
    // Opens the context around its update pass, closes it, then runs the engine's style and layout
    // pass.
    void frame() {
        context.open();
        context.process_updates();
        context.close();
        rml_context->Update();
    }
};

void BM_AssignModalUpdate13(benchmark::State& state) {
    OpenAssignModal open;
    const std::vector<PlayerCard*>& cards = AssignPlayersModal::get()->get_cards();
    // The third card, index 2, must carry the pill after the two keyboard claims.
    if (cards.size() != 13 || cards[2]->get_multiplayer_pill() == nullptr) {
        state.SkipWithError("the modal does not follow the assignment");
    }
    // Opened once around the loop, so each iteration times process_updates alone.
    open.context.open();
    for (auto _ : state) {
        open.context.process_updates();
    }
    open.context.close();
}
BENCHMARK(BM_AssignModalUpdate13)->Unit(benchmark::kMicrosecond);

void BM_AssignModalFrame13(benchmark::State& state) {
    OpenAssignModal open;
    for (auto _ : state) {
        // Times the whole frame: open, updates, close and the engine pass.
        open.frame();
    }
}
BENCHMARK(BM_AssignModalFrame13)->Unit(benchmark::kMicrosecond);

} // namespace
