// The window's event pump, called about once a millisecond: a call that finds no event,
// and one that hands a burst of mouse motion (the most frequent events) on to the UI.
#include <vantorui/input/input.h>

#include <SDL.h>
#include <benchmark/benchmark.h>

namespace {

struct Pump {
    Pump() {
        SDL_Init(SDL_INIT_EVENTS);
        vantorinput::reset_input_state();
        vantorinput::EventHooks hooks;
        hooks.queue_event = [](const SDL_Event& event) { benchmark::DoNotOptimize(&event); };
        vantorinput::set_event_hooks(hooks);
    }
    ~Pump() {
        vantorinput::set_event_hooks({});
        vantorinput::reset_input_state();
        SDL_Quit();
    }
};

void BM_PumpWithoutEvents(benchmark::State& state) {
    Pump pump;
    for (auto _ : state) {
        vantorinput::handle_events();
    }
}
BENCHMARK(BM_PumpWithoutEvents);

void BM_PumpMouseMotion(benchmark::State& state) {
    Pump pump;
    const int64_t burst = state.range(0);
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    for (auto _ : state) {
        state.PauseTiming();
        for (int64_t i = 0; i < burst; i++) {
            SDL_PushEvent(&motion);
        }
        state.ResumeTiming();
        vantorinput::handle_events();
    }
    state.SetItemsProcessed(state.iterations() * burst);
}
BENCHMARK(BM_PumpMouseMotion)->Arg(16);

} // namespace
