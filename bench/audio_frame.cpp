// One audio frame's command list through aspMain: 448 stereo samples made in four parts of
// 112, each loading the dry and effect buffers, mixing the effect returns in, interleaving
// and saving the result. A frame has 20 ms at the game's 50 Hz retrace.
#include <rsp/aspMain.h>
#include <rsp/rsp.h>

#include <vantor/memory.h>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using rsp::asp::AudioCommand;

constexpr uint32_t kUcodeData = 0x80200000;
constexpr uint32_t kListAddr = 0x80300000;
constexpr uint32_t kSamples = 0x80400000;  // dry left/right and wet left/right, 448 each
constexpr uint32_t kOutput = 0x80500000;
constexpr uint32_t kFrameSamples = 448;
constexpr uint32_t kPart = 112;

uint32_t w0(AudioCommand c, uint32_t flags, uint32_t param) {
    return (uint32_t(c) << 24) | (flags << 16) | (param & 0xFFFF);
}

RspMicrocode* lookup(const Halvane::OSTask*) { return &aspMain; }

struct Frame {
    uint8_t* rdram;
    Halvane::OSTask task{};

    Frame() : rdram(vantor::reserve_memory_image()) {
        rsp::set_rsp_microcode_callbacks({&lookup});
        for (uint32_t n = 0; n < 16; n++) {
            vantor::mem_hu(rdram, kUcodeData + rsp::asp::layout::kCommandTable + 2 * n) = rsp::asp::kCommandTable[n];
        }
        vantor::mem_hu(rdram, kUcodeData + rsp::asp::layout::kMixWeight) = 0x7FFF;
        for (uint32_t i = 0; i < 4 * kFrameSamples; i++) {
            vantor::mem_hu(rdram, kSamples + 2 * i) = static_cast<uint16_t>(i * 2654435761u >> 16);
        }
        std::vector<uint32_t> list;
        auto add = [&](uint32_t a, uint32_t b) {
            list.push_back(a);
            list.push_back(b);
        };
        const uint32_t bytes = 2 * kPart;  // 224 bytes per channel and part
        add(w0(AudioCommand::SetSegment, 0, 0), (1u << 24) | (kSamples & 0xFFFFFF));
        add(w0(AudioCommand::SetSegment, 0, 0), (2u << 24) | (kOutput & 0xFFFFFF));
        for (uint32_t part = 0; part < kFrameSamples / kPart; part++) {
            const uint32_t at = part * bytes;
            // Dry left at 0x000, dry right at 0x0E0, wet left at 0x1C0, wet right at 0x2A0.
            const uint32_t offsets[4] = {0x000, 0x0E0, 0x1C0, 0x2A0};
            for (uint32_t ch = 0; ch < 4; ch++) {
                add(w0(AudioCommand::SetBuffers, 0, offsets[ch]), bytes);
                add(w0(AudioCommand::LoadBuffer, 0, 0), (1u << 24) | (ch * 2 * kFrameSamples + at));
            }
            add(w0(AudioCommand::SetBuffers, 0, 0), bytes);
            add(w0(AudioCommand::Mix, 0, 0x5000), (0x1C0u << 16) | 0x000);
            add(w0(AudioCommand::Mix, 0, 0x5000), (0x2A0u << 16) | 0x0E0);
            add(w0(AudioCommand::SetBuffers, 0, 0), (0x380u << 16) | bytes);
            add(w0(AudioCommand::Interleave, 0, 0), (0x000u << 16) | 0x0E0);
            add(w0(AudioCommand::SetBuffers, 0, 0), (0x380u << 16) | (2 * bytes));
            add(w0(AudioCommand::SaveBuffer, 0, 0), (2u << 24) | (2 * at));
            add(w0(AudioCommand::ClearBuffer, 0, 0x1C0), 2 * bytes);
        }
        for (size_t i = 0; i < list.size(); i++) vantor::mem_wu(rdram, kListAddr + 4 * uint32_t(i)) = list[i];
        task.type = rsp::kTaskTypeAudio;
        task.ucode_data = kUcodeData;
        task.data_ptr = kListAddr;
        task.data_size = 4 * uint32_t(list.size());
    }
    ~Frame() { vantor::release_memory_image(rdram); }
};

void BM_AudioFrame448(benchmark::State& state) {
    Frame frame;
    for (auto _ : state) {
        const bool ok = rsp::run_rsp_task(frame.rdram, &frame.task);
        benchmark::DoNotOptimize(ok);
        if (!ok) {
            state.SkipWithError("the audio task failed");
            break;
        }
    }
    benchmark::DoNotOptimize(vantor::mem_wu(frame.rdram, kOutput));
}
BENCHMARK(BM_AudioFrame448)->Unit(benchmark::kMicrosecond);

} // namespace
