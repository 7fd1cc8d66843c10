// One retrace's audio work end to end: the audio manager's frame (voice steps, buffer
// recycling, sample count), the synthesizer's command list for 448 samples at 22050 Hz
// with the game's reverb, and the audio microcode running it, for 8 and 16 playing
// voices of looping ADPCM sounds. A retrace lasts 20 ms.
#include <game/audio/functions.h>
#include <game/audio/manager.h>
#include <game/audio/records.h>

#include <audio_testing/bank_builder.h>
#include <audio_testing/fakes.h>
#include <audio_testing/synth_setup.h>
#include <halvane/os_task.h>
#include <rsp/aspMain.h>
#include <rsp/rsp.h>
#include <test_support/game_memory.h>
#include <vantor/sections.h>

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

using namespace game::audio;
namespace at = audio_testing;

// The cartridge fake maps cart address kSampleRom to the first byte of kWaveStage, where the bank
// fake writes the waves; kFrames is a table of three frame addresses picked by kFrameCounter
// modulo 3.
constexpr uint32_t kSoundPlayer = 0x80300000;
constexpr uint32_t kWaveStage = 0x80340000;
constexpr uint32_t kSampleRom = 0x126E6C0;
constexpr uint32_t kUcodeData = 0x800A7BD0;
constexpr uint32_t kFrames = 0x8012C0D0;
constexpr uint32_t kFrameCounter = 0x800827E8;
constexpr uint32_t kStartConfig = 0x80127D64;

// Shared with the capture-free fakes below: g_bank is set only while BM_AudioRetrace runs, and
// g_task keeps the task address the scheduler fake was handed.
at::BankBuilder* g_bank = nullptr;
uint32_t g_task = 0;

uint32_t call(uint8_t* rdram, MipsContext& ctx, MipsFunction* f, std::initializer_list<uint32_t> args) {
    return test_support::call_function(rdram, ctx, f, {std::vector<uint32_t>(args), {}, {}, {}, {}}).v0_32();
}

// Stores a 32-bit result in v0 (register 2) sign-extended, so 0xFFFFFFFF becomes -1.
void v0(MipsContext* c, uint32_t value) {
    c->r[2] = static_cast<int64_t>(static_cast<int32_t>(value));
}
// Low 32 bits of a register: 4 is a0, 5 a1, 7 a3, 29 sp.
uint32_t arg(const MipsContext* c, int reg) {
    return static_cast<uint32_t>(c->r[reg]);
}

// Runtime entries and neighbours the frame calls, reduced to what the measurement needs:
// an audio interface holding 96 samples, cartridge reads from a staged copy of the wave
// data, a scheduler that keeps the posted task for the measurement to run.
void install_world(uint8_t* rdram) {
    at::install_audio_world();
    at::write_library_constants(rdram);
    vantor::put_function(0x80031970, [](uint8_t*, MipsContext* c) { v0(c, arg(c, 4)); });
    // 384 bytes, that is 96 stereo samples of 4 bytes each.
    vantor::put_function(0x80031960, [](uint8_t*, MipsContext* c) { v0(c, 96 * 4); });
    vantor::put_function(0x80031A90, [](uint8_t*, MipsContext*) {});
    // The cart address comes in a3, and the RAM destination and length from the stack at sp+0x10
    // and sp+0x14; cart kSampleRom+0x100 copies from kWaveStage+0x100.
    vantor::put_function(0x800318B0, [](uint8_t* mem, MipsContext* c) {
        const uint32_t sp = arg(c, 29);
        const uint32_t cart = arg(c, 7), ram = vantor::mem_wu(mem, sp + 0x10), length = vantor::mem_wu(mem, sp + 0x14);
        for (uint32_t i = 0; i < length; i++) {
            vantor::mem_bu(mem, ram + i) = vantor::mem_bu(mem, kWaveStage + (cart - kSampleRom) + i);
        }
    });
    for (uint32_t addr : {0x80036080u, 0x800370B0u, 0x80037270u, 0x80036648u, 0x8005D540u}) {
        vantor::put_function(addr, [](uint8_t*, MipsContext*) {});
    }
    vantor::put_function(0x800361F0, [](uint8_t*, MipsContext* c) { v0(c, 0xFFFFFFFFu); });
    // The posted task is only remembered here; retrace runs it after the frame function returns.
    vantor::put_function(0x80036320, [](uint8_t*, MipsContext* c) { g_task = arg(c, 5); });
    vantor::put_function(0x80036730, [](uint8_t*, MipsContext* c) { v0(c, arg(c, 4) + 0x78); });
    // Writes the whole bank at the address in a0 with its waves at kWaveStage and returns 1.
    vantor::put_function(0x80002264, [](uint8_t* mem, MipsContext* c) {
        g_bank->write(mem, arg(c, 4), kWaveStage);
        v0(c, 1);
    });
    // Returns the first of 16 32-byte voice records whose byte 2 is zero, e.g. 2 when records 0
    // and 1 are in use, or -1 when all are.
    vantor::put_function(kFreeVoice, [](uint8_t* mem, MipsContext* c) {
        for (uint32_t n = 0; n < 16; n++) {
            if (vantor::mem_bu(mem, kVoices + 32 * n + 2) == 0) return v0(c, n);
        }
        v0(c, 0xFFFFFFFFu);
    });
    at::write_reverb_table(rdram, at::kReverbTable[0], 8000,
                           {{0, 1200, 9830, -9830, 0, 0, 0, 0},
                            {1200, 2400, 3276, -3276, 0x3FFF, 380, 200, 0},
                            {2560, 4000, 3276, -3276, 0, 0, 0, 0x5000},
                            {4000, 6400, 3276, -3276, 0x3FFF, 500, 200, 0}});
}

// Halfwords 1 and 2 of each 8-byte filter row form a linear crossfade: row 0 gives 0x7FFF and 0,
// row 32 gives 0x3FFF and 0x3FFF.
void write_microcode_data(uint8_t* rdram) {
    for (uint32_t n = 0; n < 16; n++) {
        vantor::mem_hu(rdram, kUcodeData + rsp::asp::layout::kCommandTable + 2 * n) = rsp::asp::kCommandTable[n];
    }
    vantor::mem_hu(rdram, kUcodeData + rsp::asp::layout::kMixWeight) = 0x7FFF;
    for (uint32_t row = 0; row < 64; row++) {
        vantor::mem_hu(rdram, kUcodeData + 0x0C0 + 8 * row + 2) = uint16_t(0x7FFF * (64 - row) / 64);
        vantor::mem_hu(rdram, kUcodeData + 0x0C0 + 8 * row + 4) = uint16_t(0x7FFF * row / 64);
    }
}

// Task fields are the words after the record's first 16 bytes: word 0 type, 4 ucode, 6 and 7 ucode
// data and its size, 12 and 13 the command list and its size.
void run_task(uint8_t* rdram, uint32_t task) {
    const auto word = [&](uint32_t k) { return vantor::mem_wu(rdram, task + 0x10 + 4 * k); };
    Halvane::OSTask t{};
    t.type = word(0);
    t.ucode = word(4);
    t.ucode_data = word(6);
    t.ucode_data_size = word(7);
    t.data_ptr = word(12);
    t.data_size = word(13);
    rsp::run_rsp_task(rdram, &t);
}

void BM_AudioRetrace(benchmark::State& state) {
    const uint32_t voices = static_cast<uint32_t>(state.range(0));
    uint8_t* rdram = test_support::shared_memory_image();
    test_support::reset_memory_image();
    MipsContext ctx = test_support::make_context();
    install_world(rdram);
    // Cleared before the RSP is initialised so DMEM left by an earlier benchmark does not carry
    // in.
    std::memset(rsp::dmem, 0, sizeof(rsp::dmem));
    rsp::init_rsp();
    rsp::set_rsp_microcode_callbacks({[](const Halvane::OSTask* task) -> RspMicrocode* {
        return task->type == rsp::kTaskTypeAudio ? &aspMain : nullptr;
    }});
    write_microcode_data(rdram);

    // One looping ADPCM wave shared by 16 sounds of one instance each.
    at::BankBuilder bank;
    at::WaveSpec wave;
    wave.type = 0;
    wave.data.resize(9 * 400);
    for (size_t i = 0; i < wave.data.size(); i++) wave.data[i] = uint8_t(i * 37);
    wave.loop = at::LoopSpec{160, 6000, -1, {}};
    const size_t w = bank.add_wave(wave);
    at::InstrumentSpec instrument;
    for (int i = 0; i < 16; i++) {
        at::SoundSpec sound;
        sound.wave = w;
        instrument.sounds.push_back(bank.add_sound(sound));
    }
    at::BankSpec bank_spec;
    bank_spec.instruments.push_back(bank.add_instrument(instrument));
    bank.add_bank(bank_spec);
    // The bank-loading fake writes through this pointer, so it must stay set until the end of the
    // benchmark.
    g_bank = &bank;
    for (uint32_t s = 0; s < 16; s++) {
        vantor::mem_h(rdram, kSoundInfo + 2 * s) = 10000;
        // Sound s gets rate 16000 + 1000*s, from 16000 to 31000.
        vantor::mem_hu(rdram, kSoundRate + 2 * s) = uint16_t(16000 + 1000 * s);
    }
    vantor::mem_bu(rdram, kLevelLow) = 5;
    vantor::mem_wu(rdram, kPlayerWord) = kSoundPlayer;

    vantor::mem_wu(rdram, kStartConfig) = 22050;
    vantor::mem_wu(rdram, kStartConfig + 4) = 1;
    vantor::mem_wu(rdram, kStartConfig + 8) = 2048;
    call(rdram, ctx, func_800086FC, {0x801CD640, 0x80127D40, 39, kStartConfig, 32, 1024, 50});
    for (uint32_t s = 0; s < voices; s++) call(rdram, ctx, func_8005DAA4, {s});

    uint32_t last = 0;
    // A nonzero result from the frame function means a task was posted; it is run at once and f
    // becomes the frame passed as `last` next time.
    const auto retrace = [&] {
        const uint32_t f = vantor::mem_wu(rdram, kFrames + 4 * (vantor::mem_wu(rdram, kFrameCounter) % 3));
        if (call(rdram, ctx, func_80008CA4, {f, last}) != 0) {
            run_task(rdram, g_task);
            last = f;
        }
    };
    // The voices start on the sound player in the first frames.
    for (int i = 0; i < 4; i++) retrace();
    for (auto _ : state) {
        retrace();
    }
    // Per cent of a 20 ms retrace: seconds per retrace x 100 / 0.02.
    state.counters["retrace_share_pct"] = benchmark::Counter(double(state.iterations()) / 5000.0,
                                                             benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // g_task+0x44 is word 13 of run_task's layout, the list size in bytes; each command is two
    // words, hence the division by 8.
    state.counters["commands"] = double(vantor::mem_wu(rdram, g_task + 0x44) / 8);
    // The bank is local, so the pointer is cleared before it goes out of scope.
    g_bank = nullptr;
}
BENCHMARK(BM_AudioRetrace)->Arg(8)->Arg(16)->Unit(benchmark::kMicrosecond);

} // namespace
