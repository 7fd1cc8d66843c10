// Two-pole recursive filter with a gain, eight samples at a time, using the ADPCM
// decoder's prediction scheme with the coefficient table at 0x4C0.
#include "asp_predict.h"
#include "asp_state.h"

namespace rsp::asp {

// The vector registers and helpers of this command. Each command assigns the registers
// its own way under the same names, hence a namespace of its own.
namespace {
namespace pole_registers {

constexpr int kHistory = 1; // lanes 2 and 3: p and q of the previous call
constexpr int kCoefA = 2;
constexpr int kCoefB = 3;  // unscaled second row
constexpr int kScaled = 4; // second row scaled by the gain
constexpr int kGain = 5;   // lane 0: g; lane 1: 4g as unsigned; lane 2: 4
constexpr int kInput = 6;
constexpr int kHigh = 7;
constexpr int kLow = 8;
constexpr int kOutput = 9;
constexpr int kMatrix = 16; // 16-23

constexpr uint32_t kStateDmem = 0xF90;

} // namespace pole_registers
} // namespace

Flow pole_filter(Asp& a) {
    using namespace pole_registers;
    VectorUnit& vu = a.vu;
    a.r[reg::kCount] = dmem_read_u16(param::kCount);
    if (a.r[reg::kCount] == 0) {
        return Flow::Loop;
    }
    a.r[reg::kFlags] = a.flags();
    a.r[reg::kParam] = a.w0() & 0xFFFF;
    a.r[reg::kIn] = dmem_read_u16(param::kIn);
    a.r[reg::kOut] = dmem_read_u16(param::kOut);
    a.r[reg::kAux] = a.segmented(a.w1());
    if (a.r[reg::kFlags] & flag::kInit) {
        vu.vxor(kHistory, kHistory, kHistory, el::whole);
    } else {
        a.dma_in(kStateDmem, a.r[reg::kAux], 7);
        vu.ldv(kHistory, 0, dmem, kStateDmem);
    }
    return pole_filter_groups(a);
}

Flow pole_filter_groups(Asp& a) {
    using namespace pole_registers;
    VectorUnit& vu = a.vu;
    const auto gain = static_cast<int16_t>(a.r[reg::kParam]);
    vu.v[kGain].e[0] = gain;
    vu.v[kGain].e[1] = static_cast<int16_t>(4 * gain);
    vu.v[kGain].e[2] = 4;
    vu.lqv(kCoefA, dmem, layout::kAdpcmTable);
    vu.lqv(kCoefB, dmem, layout::kAdpcmTable + 16);
    vu.vmudm(kScaled, kCoefB, kGain, el::lane(1));
    vu.sqv(kScaled, dmem, layout::kAdpcmTable + 16);
    prediction_rows(vu, kMatrix, kScaled, gain);
    uint32_t in = a.r[reg::kIn];
    uint32_t out = a.r[reg::kOut];
    int hist = kHistory;
    int p_lane = 2;
    for (uint32_t left = a.r[reg::kCount]; static_cast<int32_t>(left) > 0; left -= 16) {
        vu.ldv(kInput, 0, dmem, in);
        vu.ldv(kInput, 8, dmem, in + 8);
        prediction_sum(vu, kHigh, kLow, kCoefA, kCoefB, hist, p_lane, kMatrix, kInput);
        vu.vmudn(kOutput, kLow, kGain, el::lane(2));
        vu.vmadh(kOutput, kHigh, kGain, el::lane(2));
        vu.sdv(kOutput, 0, dmem, out);
        vu.sdv(kOutput, 8, dmem, out + 8);
        vu.v[kHistory] = vu.v[kOutput];
        hist = kHistory;
        p_lane = 6;
        in += 16;
        out += 16;
    }
    a.dma_out(out - 8, a.r[reg::kAux], 7);
    return Flow::Loop;
}

} // namespace rsp::asp
