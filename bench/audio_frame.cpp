// Audio frames through aspMain.
//
// Light frame: 448 stereo samples made in four parts of 112, each loading the dry and
// effect buffers, mixing the effect returns in, interleaving and saving the result.
//
// Game frame: the command list the game's synthesizer builds, in batches of at most 160
// samples: per voice a codebook load, the compressed-data load, ADPCM decoding, resampling
// at the voice's pitch and the envelope mixer into the dry and effect buffers (a quarter of
// the voices with new volumes); then the reverb (effect fold, two delay sections, one
// with a pole low-pass and one with a modulated, resampled tap), the effect return mixed
// into the main buffers, interleaving and saving. Arguments: voices, samples.
//
// A frame has 20 ms at the game's 50 Hz retrace; `retrace_%` is the share of it one frame
// takes.
#include <rsp/aspMain.h>
#include <rsp/rsp.h>

#include <vantor/memory.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

namespace {

using rsp::asp::AudioCommand;

constexpr uint32_t kUcodeData = 0x80200000;
constexpr uint32_t kListAddr = 0x80300000;
constexpr uint32_t kSamples = 0x80400000; // dry left/right and wet left/right, 448 each
constexpr uint32_t kOutput = 0x80500000;
constexpr uint32_t kFrameSamples = 448;
constexpr uint32_t kPart = 112;

// Game frame: physical addresses of its data.
constexpr uint32_t kWaves = 0x00600000;       // compressed wave data, 64 KiB per voice
constexpr uint32_t kBooks = 0x00700000;       // codebooks, 64 bytes per voice
constexpr uint32_t kVoiceStates = 0x00710000; // 256 bytes per voice
constexpr uint32_t kDelayLine = 0x00800000;   // the reverb's delay line
constexpr uint32_t kDelayBytes = 0x4000;
constexpr uint32_t kReverbStates = 0x00780000;
constexpr uint32_t kGameOutput = 0x00790000;
constexpr uint32_t kBatch = 160;

uint32_t w0(AudioCommand c, uint32_t flags, uint32_t param) {
    return (uint32_t(c) << 24) | (flags << 16) | (param & 0xFFFF);
}

RspMicrocode* lookup(const Halvane::OSTask*) {
    return &aspMain;
}

struct Frame {
    uint8_t* rdram;
    Halvane::OSTask task{};
    uint32_t commands = 0;

    Frame() : rdram(vantor::reserve_memory_image()) {
        rsp::set_rsp_microcode_callbacks({&lookup});
        for (uint32_t n = 0; n < 16; n++) {
            data_h(rsp::asp::layout::kCommandTable + 2 * n, rsp::asp::kCommandTable[n]);
        }
        data_h(rsp::asp::layout::kMixWeight, 0x7FFF);
    }
    ~Frame() { vantor::release_memory_image(rdram); }

    void data_h(uint32_t dmem_addr, uint16_t value) { vantor::mem_hu(rdram, kUcodeData + dmem_addr) = value; }

    void set_list(const std::vector<uint32_t>& list) {
        for (size_t i = 0; i < list.size(); i++) vantor::mem_wu(rdram, kListAddr + 4 * uint32_t(i)) = list[i];
        task.type = rsp::kTaskTypeAudio;
        task.ucode_data = kUcodeData;
        task.data_ptr = kListAddr;
        task.data_size = 4 * uint32_t(list.size());
        commands = uint32_t(list.size() / 2);
    }

    bool run() { return rsp::run_rsp_task(rdram, &task); }
};

struct List {
    std::vector<uint32_t> words;
    void add(uint32_t a, uint32_t b) {
        words.push_back(a);
        words.push_back(b);
    }
    void set_buffers(uint32_t in, uint32_t out, uint32_t count) {
        add(w0(AudioCommand::SetBuffers, 0, in), (out << 16) | (count & 0xFFFF));
    }
    void load(uint32_t in, uint32_t count, uint32_t addr) {
        set_buffers(in, 0, count);
        add(w0(AudioCommand::LoadBuffer, 0, 0), addr);
    }
    void save(uint32_t out, uint32_t count, uint32_t addr) {
        set_buffers(0, out, count);
        add(w0(AudioCommand::SaveBuffer, 0, 0), addr);
    }
    void mix(int16_t gain, uint32_t in, uint32_t out) {
        add(w0(AudioCommand::Mix, 0, uint16_t(gain)), (in << 16) | out);
    }
    void clear(uint32_t at, uint32_t count) { add(w0(AudioCommand::ClearBuffer, 0, at), count); }
};

// The light frame.
void light_frame(Frame& frame) {
    for (uint32_t i = 0; i < 4 * kFrameSamples; i++) {
        vantor::mem_hu(frame.rdram, kSamples + 2 * i) = static_cast<uint16_t>(i * 2654435761u >> 16);
    }
    List l;
    const uint32_t bytes = 2 * kPart; // 224 bytes per channel and part
    l.add(w0(AudioCommand::SetSegment, 0, 0), (1u << 24) | (kSamples & 0xFFFFFF));
    l.add(w0(AudioCommand::SetSegment, 0, 0), (2u << 24) | (kOutput & 0xFFFFFF));
    for (uint32_t part = 0; part < kFrameSamples / kPart; part++) {
        const uint32_t at = part * bytes;
        // Dry left at 0x000, dry right at 0x0E0, wet left at 0x1C0, wet right at 0x2A0.
        const uint32_t offsets[4] = {0x000, 0x0E0, 0x1C0, 0x2A0};
        for (uint32_t ch = 0; ch < 4; ch++) {
            l.load(offsets[ch], bytes, (1u << 24) | (ch * 2 * kFrameSamples + at));
        }
        l.set_buffers(0, 0, bytes);
        l.mix(0x5000, 0x1C0, 0x000);
        l.mix(0x5000, 0x2A0, 0x0E0);
        l.set_buffers(0, 0x380, bytes);
        l.add(w0(AudioCommand::Interleave, 0, 0), (0x000u << 16) | 0x0E0);
        l.save(0x380, 2 * bytes, (2u << 24) | (2 * at));
        l.clear(0x1C0, 2 * bytes);
    }
    frame.set_list(l.words);
}

// Buffer offsets of the game frame (from 0x5C0).
namespace buf {
constexpr uint32_t kCompressed = 0x000;
constexpr uint32_t kDecoded = 0x0C0; // 32 bytes of decoder state, then the samples
constexpr uint32_t kVoice = 0x300;   // the resampled voice
constexpr uint32_t kMainLeft = 0x440, kMainRight = 0x580, kAuxLeft = 0x6C0, kAuxRight = 0x800;
constexpr uint32_t kSection1 = 0x000, kSection2 = 0x140, kModulated = 0x280;
} // namespace buf

constexpr uint16_t kPitches[8] = {22937, 32768 + 3277, 40960, 49152, 27853, 36045, 16384, 43581};

// Game memory and microcode data of the game frame: resampler constants and filter table,
// ADPCM constants, codebooks, compressed waves.
void game_data(Frame& frame, uint32_t voices) {
    std::mt19937 rng(11);
    // ADPCM: nibble masks and multipliers, residual weight 2^11, output scale 2^5.
    const uint16_t masks[4] = {0xF000, 0x0F00, 0x00F0, 0x000F};
    const uint16_t mults[4] = {0x0001, 0x0010, 0x0100, 0x1000};
    for (uint32_t k = 0; k < 4; k++) {
        frame.data_h(rsp::asp::layout::kNibbleMasks + 2 * k, masks[k]);
        frame.data_h(rsp::asp::layout::kNibbleMultipliers + 2 * k, mults[k]);
    }
    frame.data_h(rsp::asp::layout::kAdpcmScale, 0x0020);
    frame.data_h(rsp::asp::layout::kAdpcmWeight, 0x0800);
    // Resampler constant lines and a 64-phase filter table.
    for (uint32_t i = 0; i < 8; i++) {
        frame.data_h(0x040 + 2 * i, static_cast<uint16_t>(2 * i + 2));
        frame.data_h(0x050 + 2 * i, 1);
        frame.data_h(0x070 + 2 * i, (i & 3) == 0);
        frame.data_h(0x080 + 2 * i, (i & 3) == 1);
        frame.data_h(0x090 + 2 * i, (i & 3) == 2);
        frame.data_h(0x0A0 + 2 * i, (i & 3) == 3);
    }
    frame.data_h(0x060, 0);
    frame.data_h(0x064, 2);
    frame.data_h(0x068, 8);
    for (uint32_t row = 0; row < 64; row++) {
        const int centre = 0x7000 - int(row) * 0x100;
        const int16_t taps[4] = {int16_t(-int(row) * 16), int16_t(centre), int16_t(0x7000 - centre), int16_t(-0x400)};
        for (uint32_t k = 0; k < 4; k++) frame.data_h(0x0C0 + 8 * row + 2 * k, uint16_t(taps[k]));
    }
    for (uint32_t v = 0; v < voices; v++) {
        // Two predictors per voice.
        for (uint32_t k = 0; k < 32; k++) {
            const int16_t c = static_cast<int16_t>(int(rng() % 6000) - 2000);
            vantor::mem_hu(frame.rdram, 0x80000000u + kBooks + 64 * v + 2 * k) = uint16_t(c);
        }
        for (uint32_t k = 0; k < 0x10000; k++) {
            uint8_t b = static_cast<uint8_t>(rng());
            if (k % 9 == 0) b = static_cast<uint8_t>(((b % 12) << 4) | (b & 1)); // frame header
            vantor::mem_bu(frame.rdram, 0x80000000u + kWaves + 0x10000 * v + k) = b;
        }
    }
    for (uint32_t k = 0; k < kDelayBytes; k += 2) {
        vantor::mem_hu(frame.rdram, 0x80000000u + kDelayLine + k) = static_cast<uint16_t>(rng() >> 20);
    }
}

// One batch of `c` samples at sample position `t` of the wave data.
void game_batch(List& l, uint32_t voices, uint32_t c, uint32_t t, bool start) {
    const uint32_t n = 2 * c;
    l.add(w0(AudioCommand::SetSegment, 0, 0), 0);
    l.clear(buf::kMainLeft, n);
    l.clear(buf::kMainRight, n);
    l.clear(buf::kAuxLeft, n);
    l.clear(buf::kAuxRight, n);
    for (uint32_t v = 0; v < voices; v++) {
        const uint32_t state = kVoiceStates + 256 * v;
        const uint32_t pitch = kPitches[v % 8];
        const uint32_t needed = (c * pitch + 0x7FFF) >> 15;
        const uint32_t frames = (needed + 4 + 15) / 16;
        const uint32_t fetched = (t * pitch >> 15) / 16 * 9;
        const uint32_t wave = kWaves + 0x10000 * (v % 8) + fetched % 0xE000;
        const uint32_t align = wave & 7;
        const uint32_t m = 9 * frames + align;
        l.add(w0(AudioCommand::LoadAdpcmTable, 0, 64), kBooks + 64 * v);
        l.load(buf::kCompressed, (m + 8 - (m & 7)) & 0xFFFF, wave - align);
        l.set_buffers(buf::kCompressed + align, buf::kDecoded, 32 * frames);
        l.add(w0(AudioCommand::AdpcmDecode, start ? 1 : 0, 0), state);
        l.set_buffers(buf::kDecoded + 32, buf::kVoice, n);
        l.add(w0(AudioCommand::Resample, start ? 1 : 0, pitch), state + 0x20);
        l.set_buffers(buf::kVoice, buf::kMainLeft, n);
        l.add(w0(AudioCommand::SetBuffers, 0x08, buf::kMainRight), (buf::kAuxLeft << 16) | buf::kAuxRight);
        if (start || v % 4 == 0) {
            const uint16_t volume = static_cast<uint16_t>(0x1000 + 0x800 * v);
            l.add(w0(AudioCommand::SetVolume, 0x06, volume), 0);
            l.add(w0(AudioCommand::SetVolume, 0x04, volume ^ 0x0400), 0);
            l.add(w0(AudioCommand::SetVolume, 0x02, 0x6000), 0x00010800);
            l.add(w0(AudioCommand::SetVolume, 0x00, 0x0800), 0x0000F000);
            l.add(w0(AudioCommand::SetVolume, 0x08, 0x5A82), 0x2000);
            l.add(w0(AudioCommand::EnvelopeMixer, 0x09, 0), state + 0x40);
        } else {
            l.add(w0(AudioCommand::EnvelopeMixer, 0x08, 0), state + 0x40);
        }
    }
    // Reverb: fold the effect buffers into one and write it to the delay line.
    const uint32_t write = (t * 2) % kDelayBytes;
    auto tap = [&](uint32_t back) { return kDelayLine + (write + kDelayBytes - back) % (kDelayBytes - 0x400); };
    l.set_buffers(0, 0, n);
    l.mix(int16_t(0xDA83), buf::kAuxLeft, buf::kAuxLeft);
    l.mix(0x5A82, buf::kAuxRight, buf::kAuxLeft);
    l.save(buf::kAuxLeft, n, kDelayLine + write % (kDelayBytes - 0x400));
    l.set_buffers(0, 0, n);
    l.clear(buf::kAuxRight, n);
    // Section 1: feed-forward, feedback and a pole low-pass.
    l.load(buf::kSection1, n, tap(0x800));
    l.load(buf::kSection2, n, tap(0x600));
    l.set_buffers(0, 0, n);
    l.mix(0x2000, buf::kSection1, buf::kSection2);
    l.mix(-0x2000, buf::kSection2, buf::kSection1);
    l.save(buf::kSection1, n, tap(0x800));
    l.set_buffers(buf::kSection2, buf::kSection2, n);
    l.add(w0(AudioCommand::LoadAdpcmTable, 0, 32), kReverbStates);
    l.add(w0(AudioCommand::PoleFilter, start ? 1 : 0, 0x3000), kReverbStates + 0x40);
    l.save(buf::kSection2, n, tap(0x600));
    l.set_buffers(0, 0, n);
    l.mix(0x4000, buf::kSection2, buf::kAuxRight);
    // Section 2: a modulated tap through the resampler.
    l.load(buf::kModulated, n + 16, tap(0xC00) & ~7u);
    l.set_buffers(buf::kModulated, buf::kSection2, n);
    l.add(w0(AudioCommand::Resample, start ? 1 : 0, 32768 - 100), kReverbStates + 0x60);
    l.load(buf::kSection1, n, tap(0xA00));
    l.set_buffers(0, 0, n);
    l.mix(0x1800, buf::kSection1, buf::kSection2);
    l.mix(-0x1800, buf::kSection2, buf::kSection1);
    l.save(buf::kSection1, n, tap(0xA00));
    l.set_buffers(0, 0, n);
    l.mix(0x3000, buf::kSection2, buf::kAuxRight);
    l.add(w0(AudioCommand::DmemMove, 0, buf::kAuxRight), (buf::kAuxLeft << 16) | n);
    // The effect return into the main buffers, then the interleaved output.
    l.set_buffers(0, 0, n);
    l.mix(0x7FFF, buf::kAuxLeft, buf::kMainLeft);
    l.mix(0x7FFF, buf::kAuxRight, buf::kMainRight);
    l.set_buffers(0, 0, n);
    l.add(w0(AudioCommand::Interleave, 0, 0), (buf::kMainLeft << 16) | buf::kMainRight);
    l.save(0, 2 * n, kGameOutput + 2 * n * (t / c % 4));
}

std::vector<uint32_t> game_list(uint32_t voices, uint32_t samples, uint32_t t, bool start) {
    List l;
    for (uint32_t done = 0; done < samples; done += kBatch) {
        game_batch(l, voices, std::min(kBatch, samples - done), t + done, start);
    }
    return l.words;
}

void run(benchmark::State& state, Frame& frame) {
    const auto begin = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const bool ok = frame.run();
        benchmark::DoNotOptimize(ok);
        if (!ok) {
            state.SkipWithError("the audio task failed");
            return;
        }
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - begin;
    state.counters["commands"] = frame.commands;
    state.counters["retrace_%"] = 100.0 * elapsed.count() / double(state.iterations()) / 0.020;
}

void BM_AudioFrame448(benchmark::State& state) {
    Frame frame;
    light_frame(frame);
    run(state, frame);
    benchmark::DoNotOptimize(vantor::mem_wu(frame.rdram, kOutput));
}
BENCHMARK(BM_AudioFrame448)->Unit(benchmark::kMicrosecond);

void BM_AudioFrameGame(benchmark::State& state) {
    const auto voices = static_cast<uint32_t>(state.range(0));
    const auto samples = static_cast<uint32_t>(state.range(1));
    Frame frame;
    game_data(frame, voices);
    // A first frame starts every voice; the measured frame is one that follows it.
    frame.set_list(game_list(voices, samples, 0, true));
    if (!frame.run()) {
        state.SkipWithError("the starting audio task failed");
        return;
    }
    frame.set_list(game_list(voices, samples, samples, false));
    run(state, frame);
    benchmark::DoNotOptimize(vantor::mem_wu(frame.rdram, 0x80000000u + kGameOutput));
}
BENCHMARK(BM_AudioFrameGame)
    ->ArgNames({"voices", "samples"})
    ->Args({8, 160})
    ->Args({16, 160})
    ->Args({8, 448})
    ->Unit(benchmark::kMicrosecond);

} // namespace
