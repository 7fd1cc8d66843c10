/*
 * Provides the fixed game-memory contents the audio library reads in tests. The DMA pair is
 * installed as host functions. The set-up function always answers the DMA function's address, and
 * the DMA function answers its argument plus a shift held in g_dma_shift. install_dma resets that
 * shift and set_dma_shift changes it. The writers store doubles, halfword tables and words at
 * fixed addresses. write_synth_config points the configuration at kDmaSetup and kHeapRecord, so
 * the callbacks are reached only if install_dma has also run.
 */
#include <audio_testing/synth_setup.h>

#include <game/audio/records.h>
#include <game/kit.h>

#include <vantor/sections.h>

#include <cmath>
#include <numbers>

using namespace game;
using namespace game::audio;

namespace audio_testing {

namespace {

// Shared by dma, install_dma and set_dma_shift. A nonzero value makes every DMA answer lie that
// many bytes past the requested address.
uint32_t g_dma_shift = 0;

void dma_setup(uint8_t*, MipsContext* ctx) {
    // Ignores its arguments and returns kDma in v0 as the DMA function's address.
    set_reg32(ctx, mips_reg::v0, kDma);
}

void dma(uint8_t*, MipsContext* ctx) {
    // Returns a0 plus the shift in v0. With a shift of 0x100, a request for 0x80500000 answers
    // 0x80500100.
    set_reg32(ctx, mips_reg::v0, reg32(ctx, mips_reg::a0) + g_dma_shift);
}

void put_double(uint8_t* rdram, uint32_t addr, double value) {
    vantor::mem_write_f64(rdram, addr, value);
}

} // namespace

void install_dma() {
    // Resets the shift so that a value set by an earlier test does not carry over through the
    // global.
    g_dma_shift = 0;
    vantor::put_function(kDmaSetup, &dma_setup);
    vantor::put_function(kDma, &dma);
}

void set_dma_shift(uint32_t shift) {
    g_dma_shift = shift;
}

void write_library_constants(uint8_t* rdram) {
    // Time conversions.
    put_double(rdram, 0x800AA450, 1000000.0);
    put_double(rdram, 0x800AA458, 0.5);
    put_double(rdram, 0x800AA460, 1000000.0);
    put_double(rdram, 0x800AA468, 0.5);
    // Sound player: pitch floor and the limit of scaled times.
    put_double(rdram, 0x800AA438, 0.0001);
    put_double(rdram, 0x800AA440, 2147483647.0);
    // Resampler ratio limit.
    put_double(rdram, 0x800AA7D0, 1.99996);
    // Ramp rates: a = g / v = m x 2^e with m in [0.5, 1); ln a / 65536 raised to the
    // 65536 / k, then to the 8th power: the ratio per 8 samples.
    put_double(rdram, 0x800AA780, 1.0);
    put_double(rdram, 0x800AA788, 65536.0);
    put_double(rdram, 0x800AA790, 1.0);
    put_double(rdram, 0x800AA798, 0.5);
    put_double(rdram, 0x800AA7A0, 0.5);
    put_double(rdram, 0x800AA7A8, 16.0);
    // Entry j-8 is log2 of the midpoint of [j/16, (j+1)/16). For example, j = 8 gives
    // log2(0.53125) ≈ -0.912.
    for (int j = 8; j < 16; j++) {
        put_double(rdram, 0x800AA740 + 8 * uint32_t(j - 8), std::log2((j + 0.5) / 16.0));
    }
    put_double(rdram, 0x800AA7B0, std::numbers::ln2);
    put_double(rdram, 0x800AA7B8, 65536.0);
    put_double(rdram, 0x800AA7C0, 1.0);
    put_double(rdram, 0x800AA7C8, 65536.0);
    put_double(rdram, 0x800AA728, 1.0);
    put_double(rdram, 0x800AA730, 0.5);
    put_double(rdram, 0x800AA738, 0.5);
    // Reverb: depth in thousandths of the tap distance, Q14 low-pass scale, a triangle
    // modulation of phase in (-1, 1].
    put_double(rdram, 0x800AA6A0, 16384.0);
    put_double(rdram, 0x800AA6C0, 16384.0);
    put_double(rdram, 0x800AA6C8, 1000.0);
    put_double(rdram, 0x800AA6D0, 4294967296.0);
    put_double(rdram, 0x800AA820, 1000.0);
    put_double(rdram, 0x800AA828, 4294967296.0);
    put_double(rdram, 0x800AA830, 1.0);
    put_double(rdram, 0x800AA838, 1.0);
    put_double(rdram, 0x800AA840, 2.0);
    put_double(rdram, 0x800AA848, 0.5);
    // All 128 equal-power entries are written here, so the table is in place whenever these
    // constants are.
    for (int p = 0; p < 128; p++) {
        MEM_H(kEqualPowerTable + 2 * uint32_t(p)) = equal_power_entry(p);
    }
}

int16_t equal_power_entry(int p) {
    // p = 0 gives 32767, and p = 127 gives 0 because the cosine at pi/2 rounds to zero.
    return static_cast<int16_t>(std::lround(32767.0 * std::cos(p / 127.0 * std::numbers::pi / 2.0)));
}

void write_reverb_table(uint8_t* rdram, uint32_t addr, uint32_t length, const std::vector<ReverbSection>& sections) {
    // The header is the section count followed by the length. Each section then follows as 8
    // words, so the table takes 8 + 32 x count bytes.
    MEM_WU(addr) = static_cast<uint32_t>(sections.size());
    MEM_WU(addr + 4) = length;
    uint32_t at = addr + 8;
    for (const ReverbSection& s : sections) {
        // Signed fields are stored as their two's-complement bit patterns, so -1 becomes
        // 0xFFFFFFFF.
        const uint32_t words[8] = {s.in_tap,
                                   s.out_tap,
                                   static_cast<uint32_t>(s.feedback),
                                   static_cast<uint32_t>(s.feedforward),
                                   static_cast<uint32_t>(s.output_gain),
                                   static_cast<uint32_t>(s.mod_rate),
                                   static_cast<uint32_t>(s.mod_depth),
                                   static_cast<uint32_t>(s.cutoff)};
        for (uint32_t w : words) {
            MEM_WU(at) = w;
            at += 4;
        }
    }
}

void write_synth_config(uint8_t* rdram, const SynthConfig& config) {
    MEM_W(kConfigAddr + cfg::kVoices) = config.voices;
    MEM_W(kConfigAddr + cfg::kUpdates) = config.updates;
    // The configuration always names the installed DMA set-up function and the heap record,
    // whatever the SynthConfig holds.
    MEM_WU(kConfigAddr + cfg::kDmaSetup) = kDmaSetup;
    MEM_WU(kConfigAddr + cfg::kHeap) = kHeapRecord;
    MEM_W(kConfigAddr + cfg::kOutputRate) = config.output_rate;
    MEM_BU(kConfigAddr + cfg::kEffectType) = config.effect_type;
    MEM_WU(kConfigAddr + cfg::kEffectTable) = config.effect_table;
    // In the heap record, the first two words both start at heap_base, the third holds the size
    // and the fourth holds 0.
    MEM_WU(kHeapRecord) = config.heap_base;
    MEM_WU(kHeapRecord + 4) = config.heap_base;
    MEM_WU(kHeapRecord + 8) = config.heap_size;
    MEM_WU(kHeapRecord + 12) = 0;
}

} // namespace audio_testing
