// Building one 20 ms frame's audio command list (640 samples at 32 kHz) with 16 looping
// ADPCM voices and a reverb of four sections (two modulated, one low-passed).
#include <game/audio/functions.h>
#include <game/audio/records.h>

#include <audio_testing/bank_builder.h>
#include <audio_testing/fakes.h>
#include <audio_testing/synth_setup.h>
#include <test_support/game_memory.h>

#include <benchmark/benchmark.h>

namespace {

using namespace game::audio;
namespace at = audio_testing;

// Game-memory addresses of the bank file and its waves, the sound player and its configuration,
// the one event record reused for every voice, the word that receives the command count, and the
// command list.
constexpr uint32_t kFile = 0x80510000;
constexpr uint32_t kWaves = 0x80520000;
constexpr uint32_t kPlayer = 0x80500000;
constexpr uint32_t kPlayerConfig = 0x80500100;
constexpr uint32_t kEvent = 0x80500200;
constexpr uint32_t kLength = 0x80500300;
constexpr uint32_t kList = 0x80600000;
constexpr uint32_t kOutput = 0x00680000;
constexpr int kVoices = 16;

// Passes `args` as the call's integer arguments, leaves the other four argument groups empty and
// returns v0 as 32 bits.
uint32_t call(uint8_t* rdram, MipsContext& ctx, MipsFunction* f, std::initializer_list<uint32_t> args) {
    return test_support::call_function(rdram, ctx, f, {std::vector<uint32_t>(args), {}, {}, {}, {}}).v0_32();
}

void BM_BuildFrame16VoicesWithReverb(benchmark::State& state) {
    uint8_t* rdram = test_support::shared_memory_image();
    test_support::reset_memory_image();
    MipsContext ctx = test_support::make_context();
    at::install_audio_world();
    at::install_dma();
    at::write_library_constants(rdram);
    at::write_reverb_table(rdram, at::kReverbTable[0], 8000,
                           {{0, 1200, 9830, -9830, 0, 0, 0, 0},
                            {1200, 2400, 3276, -3276, 0x3FFF, 380, 200, 0},
                            {2560, 4000, 3276, -3276, 0, 0, 0, 0x5000},
                            {4000, 6400, 3276, -3276, 0x3FFF, 500, 200, 0}});
    at::SynthConfig config;
    config.voices = kVoices;
    config.updates = 128;
    config.effect_type = 1;
    at::write_synth_config(rdram, config);
    // Creating the synthesizer needs the configuration already written at kConfigAddr.
    call(rdram, ctx, get_function(at::kCreateSynth), {at::kSynthAddr, at::kConfigAddr});

    at::BankBuilder bb;
    at::WaveSpec wave;
    wave.type = 0;
    wave.data.resize(9 * 400);
    wave.loop = at::LoopSpec{160, 6000, -1, {}};
    at::SoundSpec sound;
    sound.wave = bb.add_wave(wave);
    sound.envelope.attack_time = 5000;
    at::InstrumentSpec instrument;
    instrument.sounds.push_back(bb.add_sound(sound));
    at::BankSpec bank;
    bank.instruments.push_back(bb.add_instrument(instrument));
    bb.add_bank(bank);
    // file.sounds holds offsets from kFile, which is why each voice's sound pointer below adds
    // kFile; the relocation call then works on the bank at kFile and kWaves.
    const at::BankFile file = bb.write(rdram, kFile, kWaves);
    call(rdram, ctx, get_function(at::kRelocateBankFile), {kFile, kWaves});

    vantor::mem_w(rdram, kPlayerConfig) = kVoices;
    vantor::mem_w(rdram, kPlayerConfig + 4) = 64;
    vantor::mem_wu(rdram, kPlayerConfig + 8) = at::kHeapRecord;
    call(rdram, ctx, get_function(at::kCreateSoundPlayer), {kPlayer, kPlayerConfig});
    // The state array is known only after the player is created; state i starts sstate::kSize * i
    // bytes in.
    const uint32_t states = vantor::mem_wu(rdram, kPlayer + player::kStates);
    for (uint32_t i = 0; i < kVoices; i++) {
        const uint32_t st = states + sstate::kSize * i;
        vantor::mem_wu(rdram, st + sstate::kSound) = kFile + file.sounds[0];
        vantor::mem_h(rdram, st + sstate::kPriority) = 5;
        // Pitches run from 0.5 for voice 0 to 2.0 for voice 15 and pans from 0 to 120 in steps of
        // 8.
        vantor::mem_f32(rdram, st + sstate::kPitch) = 0.5f + 0.1f * float(i);
        vantor::mem_bu(rdram, st + sstate::kPan) = uint8_t(8 * i);
        vantor::mem_bu(rdram, st + sstate::kFxMix) = 40;
        vantor::mem_h(rdram, st + sstate::kVolume) = 20000;
        // The one event record serves every voice, so its four words are cleared before it is
        // pointed at this voice's state and posted to the player's queue.
        for (uint32_t k = 0; k < 16; k += 4) vantor::mem_wu(rdram, kEvent + k) = 0;
        vantor::mem_wu(rdram, kEvent + event::kState) = st;
        call(rdram, ctx, func_8003E564, {kPlayer + player::kQueue, kEvent, 0});
    }
    MipsFunction* build = get_function(at::kBuildFrame);
    // Each timed iteration builds one 640-sample command list at kList.
    for (auto _ : state) {
        benchmark::DoNotOptimize(call(rdram, ctx, build, {kList, kLength, kOutput, 640}));
    }
    // The command count written by the last timed build.
    state.counters["commands"] = double(vantor::mem_wu(rdram, kLength));
}
BENCHMARK(BM_BuildFrame16VoicesWithReverb)->Unit(benchmark::kMicrosecond);

} // namespace
