// One batch of the game's audio through the shell's audio output: word-swapped int16
// stereo to float, volume, resampling to the device's 48 kHz and queueing on a sink that
// only counts bytes. Arguments: game rate, frames per batch (the game hands over 432-544
// frames 50 times a second at 22050 Hz).
#include "audio_output.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

class CountingSink : public shell::AudioSink {
public:
    uint32_t queued_bytes() const override { return 0; }
    void queue(const void* data, uint32_t bytes) override {
        benchmark::DoNotOptimize(data);
        total += bytes;
    }
    uint64_t total = 0;
};

void BM_QueueBatch(benchmark::State& state) {
    const auto game_rate = static_cast<uint32_t>(state.range(0));
    const auto frames = static_cast<uint32_t>(state.range(1));
    CountingSink sink;
    shell::AudioOutput out(sink, 48000, [] { return 80.0f; });
    out.set_frequency(game_rate);
    std::vector<int16_t> samples(2 * frames);
    for (uint32_t i = 0; i < frames; i++) {
        const auto v = static_cast<int16_t>(12000.0 * std::sin(0.85 * i));
        samples[2 * i] = static_cast<int16_t>(-v);
        samples[2 * i + 1] = v;
    }
    for (auto _ : state) {
        out.queue_samples(samples.data(), static_cast<uint32_t>(samples.size()));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * frames);
    state.counters["device_frames"] =
        benchmark::Counter(static_cast<double>(sink.total / 8), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_QueueBatch)->Args({22050, 441})->Args({22050, 544})->Args({32000, 640})->Args({48000, 960});

} // namespace
