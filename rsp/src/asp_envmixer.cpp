// The envelope mixer: one voice's buffer mixed into the left and right dry outputs and,
// with the auxiliary flag, into the left and right wet outputs, with a left and a right
// volume that ramp multiplicatively towards their targets across the buffer and across
// calls.
//
// The ramp of each side is a 32-bit value in 16.16 fixed point and its rate a ratio per
// group of eight samples. Group g of a call uses the volume value_g >> 16 for all eight
// samples, where value_0 is the start value and
//     value_(g+1) = (value_g * rate) >> 16, saturated to 32 bits, then held at target << 16
// (at most the target while the rate's high half is above 0, at least it otherwise).
// The state keeps the value after the last group for the next call, so consecutive calls
// continue the same ramp.
//
// State lines (`dmem` 0xF90-0xFDF, and the 80 bytes in game memory):
//   0xF90  volumes reached: lane 0 left, lane 1 right (the ramp values' high halves)
//   0xFA0  ramp values, high halves: lane 0 left, lane 1 right
//   0xFB0  ramp values, low halves:  lane 0 left, lane 1 right
//   0xFC0  ramp directions: lane 0 left, lane 1 right (1 up, 0 down)
//   0xFD0  targets, rates and gains as loaded from 0x370-0x37F by a starting command
#include "asp_state.h"

#include <algorithm>

namespace rsp::asp {

// The vector registers and helpers of this command. Each command assigns the registers
// its own way under the same names, hence a namespace of its own.
namespace {
namespace envmixer_registers {

// Vector registers.
constexpr int kConst = 1; // constant line 0 (lane 6: weight of the existing output)
constexpr int kLine = 2;  // targets, rates and gains
constexpr int kInput = 3;
constexpr int kVolume = 4; // per-sample volumes of one side
constexpr int kDryGain = 5;
constexpr int kWetGain = 6;
constexpr int kExisting = 7;
constexpr int kMixed = 8;
constexpr int kReached = 9;
constexpr int kValueHigh = 10;
constexpr int kValueLow = 11;
constexpr int kDirection = 12;

constexpr uint32_t kStateLines = 0xF90;
constexpr uint32_t kStateSize = 80;
constexpr int kWeightLane = int(layout::kMixWeight - layout::kConstants) / 2;

// Lanes of the targets, rates and gains line.
constexpr int kTargetLane[2] = {0, 3};
constexpr int kRateHighLane[2] = {1, 4};
constexpr int kRateLowLane[2] = {2, 5};
constexpr int kDryGainLane = 6;
constexpr int kWetGainLane = 7;

int32_t ramp_value(const VectorUnit& vu, int side) {
    return static_cast<int32_t>((uint32_t(uint16_t(vu.v[kValueHigh].e[side])) << 16) |
                                uint16_t(vu.v[kValueLow].e[side]));
}

void set_ramp_value(VectorUnit& vu, int side, int32_t value) {
    vu.v[kValueHigh].e[side] = static_cast<int16_t>(value >> 16);
    vu.v[kValueLow].e[side] = static_cast<int16_t>(value);
    vu.v[kReached].e[side] = static_cast<int16_t>(value >> 16);
}

// A side's ramp: its rate, its target in 16.16 and its direction.
struct Ramp {
    int32_t rate;
    int64_t target;
    bool up;
};

Ramp ramp_of(const VectorUnit& vu, int side) {
    return {static_cast<int32_t>((uint32_t(uint16_t(vu.v[kLine].e[kRateHighLane[side]])) << 16) |
                                 uint16_t(vu.v[kLine].e[kRateLowLane[side]])),
            int64_t(vu.v[kLine].e[kTargetLane[side]]) * 65536, vu.v[kDirection].e[side] != 0};
}

// One multiplicative step of a ramp, held at its target.
int32_t ramp_step(const Ramp& ramp, int32_t value) {
    int64_t next = (int64_t(value) * ramp.rate) >> 16;
    next = std::clamp<int64_t>(next, INT32_MIN, INT32_MAX);
    next = ramp.up ? std::min(next, ramp.target) : std::max(next, ramp.target);
    return static_cast<int32_t>(next);
}

// Adds the input scaled by `gain` into the eight samples at `addr`, as Mix does
// (VMULF of the existing samples by the weight, VMACF of the input by the gain), leaving
// the registers as those operations do; the accumulator is left to the caller.
void mix_into(VectorUnit& vu, uint32_t addr, __m128i weight, __m128i input, __m128i gain) {
    const __m128i existing = vu.lqv(kExisting, dmem, addr);
    simd::store(vu.v[kMixed], simd::mulf_macf(existing, weight, input, gain));
    vu.sqv(kMixed, dmem, addr);
}

} // namespace envmixer_registers
} // namespace

Flow envelope_mixer(Asp& a) {
    using namespace envmixer_registers;
    VectorUnit& vu = a.vu;
    a.r[reg::kFlags] = a.flags();
    a.r[reg::kAux] = a.segmented(a.w1());
    if (a.r[reg::kFlags] & flag::kInit) {
        vu.lqv(kLine, dmem, param::kTargetLeft);
        for (int i = 0; i < 8; i++) {
            vu.v[kReached].e[i] = 0;
            vu.v[kValueHigh].e[i] = 0;
            vu.v[kValueLow].e[i] = 0;
            vu.v[kDirection].e[i] = 0;
        }
        set_ramp_value(vu, 0, static_cast<int32_t>(uint32_t(dmem_read_u16(param::kVolLeft)) << 16));
        set_ramp_value(vu, 1, static_cast<int32_t>(uint32_t(dmem_read_u16(param::kVolRight)) << 16));
        for (int side = 0; side < 2; side++) {
            vu.v[kDirection].e[side] = vu.v[kLine].e[kRateHighLane[side]] > 0 ? 1 : 0;
        }
    } else {
        a.dma_in(kStateLines, a.r[reg::kAux], kStateSize - 1);
        vu.lqv(kReached, dmem, kStateLines);
        vu.lqv(kValueHigh, dmem, kStateLines + 0x10);
        vu.lqv(kValueLow, dmem, kStateLines + 0x20);
        vu.lqv(kDirection, dmem, kStateLines + 0x30);
        vu.lqv(kLine, dmem, kStateLines + 0x40);
    }
    return envelope_mixer_groups(a);
}

Flow envelope_mixer_groups(Asp& a) {
    using namespace envmixer_registers;
    VectorUnit& vu = a.vu;
    const bool aux = (a.r[reg::kFlags] & flag::kAux) != 0;
    uint32_t in = dmem_read_u16(param::kIn);
    uint32_t dry[2] = {dmem_read_u16(param::kOut), dmem_read_u16(param::kDryRight)};
    uint32_t wet[2] = {layout::kDiscard, layout::kDiscard};
    if (aux) {
        wet[0] = dmem_read_u16(param::kWetLeft);
        wet[1] = dmem_read_u16(param::kWetRight);
    }
    const uint32_t wet_step = aux ? 16 : 0;
    vu.lqv(kConst, dmem, layout::kConstants);
    int32_t count = dmem_read_u16(param::kCount);
    a.r[reg::kCount] = static_cast<uint32_t>(count);
    const __m128i weight = simd::select(simd::load(vu.v[kConst]), el::lane(kWeightLane));
    const __m128i line = simd::load(vu.v[kLine]);
    const __m128i dry_gain = simd::select(line, el::lane(kDryGainLane));
    const __m128i wet_gain = simd::select(line, el::lane(kWetGainLane));
    // The ramps as values for the loop, written back to their registers once it ends.
    int32_t value[2] = {ramp_value(vu, 0), ramp_value(vu, 1)};
    const Ramp ramps[2] = {ramp_of(vu, 0), ramp_of(vu, 1)};
    do {
        const __m128i input = vu.lqv(kInput, dmem, in);
        for (int side = 0; side < 2; side++) {
            const __m128i volume = _mm_set1_epi16(static_cast<int16_t>(value[side] >> 16));
            value[side] = ramp_step(ramps[side], value[side]);
            // VMULF of the volume by each gain; the accumulator they leave is overwritten
            // by the mixing before it is read.
            const __m128i dry_side = simd::mulf(volume, dry_gain), wet_side = simd::mulf(volume, wet_gain);
            mix_into(vu, dry[side], weight, input, dry_side);
            mix_into(vu, wet[side], weight, input, wet_side);
            if (side == 1 && count <= 16) {
                simd::store(vu.v[kVolume], volume);
                simd::store(vu.v[kDryGain], dry_side);
                simd::store(vu.v[kWetGain], wet_side);
            }
            dry[side] += 16;
            wet[side] += wet_step;
        }
        in += 16;
        count -= 16;
    } while (count > 0);
    set_ramp_value(vu, 0, value[0]);
    set_ramp_value(vu, 1, value[1]);
    a.r[reg::kIn] = in;
    // The accumulator as the last mixing step leaves it.
    vu.vmulf(kMixed, kExisting, kConst, el::lane(kWeightLane));
    vu.vmacf(kMixed, kInput, kWetGain, el::whole);

    vu.sqv(kReached, dmem, kStateLines);
    vu.sqv(kValueHigh, dmem, kStateLines + 0x10);
    vu.sqv(kValueLow, dmem, kStateLines + 0x20);
    vu.sqv(kDirection, dmem, kStateLines + 0x30);
    vu.sqv(kLine, dmem, kStateLines + 0x40);
    a.dma_out(kStateLines, a.r[reg::kAux], kStateSize - 1);
    return Flow::Loop;
}

} // namespace rsp::asp
