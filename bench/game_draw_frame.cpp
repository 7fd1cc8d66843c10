// One view's drawing of the test frame: level geometry with a texture load, two objects,
// a text line and a heads-up display panel, measured against a 16.7 ms frame.
#include <draw_testing/frame.h>

#include <test_support/game_memory.h>

#include <benchmark/benchmark.h>

namespace {

void BM_DrawTestFrame(benchmark::State& state) {
    test_support::reset_memory_image();
    uint8_t* rdram = test_support::shared_memory_image();
    MipsContext ctx = test_support::make_context();
    draw_testing::TestFrame frame(rdram, &ctx);
    for (auto _ : state) {
        frame.draw();
        benchmark::ClobberMemory();
    }
    state.counters["share_of_16.7ms_frame_%"] = benchmark::Counter(
        16.7e-3 / 100.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DrawTestFrame);

} // namespace

BENCHMARK_MAIN();
