// Resampling: each output sample is a four-tap filter over the input at a fractional
// position that advances by the pitch, with the filter phase taken from the fraction.
// Eight outputs per block; each lane's input and filter-row addresses go through `dmem`.
#include "asp_state.h"

namespace rsp::asp {

// The vector registers and helpers of this command. Each command assigns the registers
// its own way under the same names, hence a namespace of its own.
namespace {
namespace resample_registers {

// Vector registers.
constexpr int kL40 = 1, kL50 = 2, kL60 = 3, kL70 = 4, kL80 = 5, kL90 = 6, kLA0 = 7;
constexpr int kImm = 8; // lane 0 fraction, 1 pitch, 2 input start - 8, 3 phases, 4 table base
constexpr int kT = 9;
constexpr int kV = 10; // integer position per lane
constexpr int kF = 11; // fraction per lane
constexpr int kX = 12; // input address per lane
constexpr int kP = 13; // filter phase per lane
constexpr int kR = 14; // filter-row address per lane
constexpr int kScratch = 15;
constexpr int kSamples = 16;
constexpr int kCoefs = 17;
constexpr int kProducts = 18;
constexpr int kPairs = 19;
constexpr int kQ0 = 20; // 20-23
constexpr int kOutput = 24;

// `dmem` of the command: the voice state and the scratch after it.
constexpr uint32_t kState = 0xF90;
constexpr uint32_t kFraction = 0xF98;
constexpr uint32_t kCarryCount = 0xF9A;
constexpr uint32_t kCarried = 0xFA0;
constexpr uint32_t kLaneAddresses = 0xFB0;
constexpr uint32_t kRowAddresses = 0xFC0;
constexpr uint32_t kStateAddress = 0xFD0;
constexpr int16_t kTableBase = 0xC0;
constexpr int16_t kPhases = 0x40;

void copy_bytes(uint32_t dst, uint32_t src, uint32_t n) {
    for (uint32_t k = 0; k < n; k++) dmem_byte(dmem, dst + k) = dmem_byte(dmem, src + k);
}

// Input and filter-row addresses of every lane from V and F, stored for the lane loads.
void lane_addresses(VectorUnit& vu) {
    vu.vmudn(kX, kL50, kImm, el::lane(2));
    vu.vmadn(kX, kV, kL60, el::lane(2));
    vu.vmudl(kP, kF, kImm, el::lane(3));
    vu.vmudn(kR, kP, kL60, el::lane(4));
    vu.vmadn(kR, kL50, kImm, el::lane(4));
    vu.sqv(kX, dmem, kLaneAddresses);
    vu.sqv(kR, dmem, kRowAddresses);
}

} // namespace resample_registers
} // namespace

Flow resample(Asp& a) {
    using namespace resample_registers;
    a.r[reg::kFlags] = a.flags();
    a.r[reg::kParam] = a.w0() & 0xFFFF;
    dmem_write_u32(kStateAddress, a.segmented(a.w1()));
    if (a.r[reg::kFlags] & flag::kInit) {
        dmem_write_u16(kFraction, 0);
        for (uint32_t k = 0; k < 8; k++) dmem_byte(dmem, kState + k) = 0;
    } else {
        a.dma_in(kState, dmem_read_u32(kStateAddress), 31);
    }
    return resample_blocks(a);
}

Flow resample_blocks(Asp& a) {
    using namespace resample_registers;
    VectorUnit& vu = a.vu;
    const uint32_t in = static_cast<uint32_t>(static_cast<int16_t>(dmem_read_u16(param::kIn)));
    uint32_t out = static_cast<uint32_t>(static_cast<int16_t>(dmem_read_u16(param::kOut)));
    int32_t count = static_cast<int16_t>(dmem_read_u16(param::kCount));
    a.r[reg::kIn] = in;
    a.r[reg::kCount] = static_cast<uint32_t>(count);

    uint32_t start = in;
    if (a.r[reg::kFlags] & flag::kLoop) {
        copy_bytes(in - 16, kCarried, 16);
        start = in - dmem_read_u16(kCarryCount);
    }
    a.r[reg::kAux] = start;
    copy_bytes(start - 8, kState, 8);

    vu.lqv(kL40, dmem, 0x040);
    vu.lqv(kL50, dmem, 0x050);
    vu.lqv(kL60, dmem, 0x060);
    vu.lqv(kL70, dmem, 0x070);
    vu.lqv(kL80, dmem, 0x080);
    vu.lqv(kL90, dmem, 0x090);
    vu.lqv(kLA0, dmem, 0x0A0);
    vu.v[kImm].e[0] = static_cast<int16_t>(dmem_read_u16(kFraction));
    vu.v[kImm].e[1] = static_cast<int16_t>(a.r[reg::kParam]);
    vu.v[kImm].e[2] = static_cast<int16_t>(start - 8);
    vu.v[kImm].e[3] = kPhases;
    vu.v[kImm].e[4] = kTableBase;

    // First positions: fraction + T * pitch per lane.
    vu.vsub(kT, kL40, kL50, el::whole);
    vu.vsub(kT, kT, kL50, el::whole);
    vu.vmudm(kScratch, kL50, kImm, el::lane(0));
    vu.vmadm(kV, kT, kImm, el::lane(1));
    vu.vmadn(kF, kL50, kL60, el::lane(0));
    lane_addresses(vu);

    do {
        // The lane addresses as just stored at 0xFB0 and 0xFC0 (the registers hold them).
        const VReg x = vu.v[kX];
        const VReg rows = vu.v[kR];
        if (vu.carry == 0) {
            // The accumulator these operations leave is replaced by the placement below
            // before anything reads it: only their results are made.
            for (int i = 0; i < 4; i++) {
                const __m128i samples = vu.ldv_pair(kSamples, dmem, uint16_t(x.e[i]), uint16_t(x.e[i + 4]));
                const __m128i coefs = vu.ldv_pair(kCoefs, dmem, uint16_t(rows.e[i]), uint16_t(rows.e[i + 4]));
                const __m128i products = simd::mulf(samples, coefs);
                const __m128i pairs = _mm_adds_epi16(products, simd::select(products, el::q1));
                simd::store(vu.v[kProducts], products);
                simd::store(vu.v[kPairs], pairs);
                simd::store(vu.v[kQ0 + i], _mm_adds_epi16(pairs, simd::select(pairs, el::h2)));
            }
        } else {
            for (int i = 0; i < 4; i++) {
                vu.ldv_pair(kSamples, dmem, uint16_t(x.e[i]), uint16_t(x.e[i + 4]));
                vu.ldv_pair(kCoefs, dmem, uint16_t(rows.e[i]), uint16_t(rows.e[i + 4]));
                vu.vmulf(kProducts, kSamples, kCoefs, el::whole);
                vu.vadd(kPairs, kProducts, kProducts, el::q1);
                vu.vadd(kQ0 + i, kPairs, kPairs, el::h2);
            }
        }
        vu.vmudn(kOutput, kL70, kQ0, el::h0);
        vu.vmadn(kOutput, kL80, kQ0 + 1, el::h0);
        vu.vmadn(kOutput, kL90, kQ0 + 2, el::h0);
        vu.vmadn(kOutput, kLA0, kQ0 + 3, el::h0);
        vu.sqv(kOutput, dmem, out);
        out += 16;
        count -= 16;

        // Positions of the next block, continuing from this block's last lane.
        vu.vmudm(kScratch, kL50, kF, el::lane(7));
        vu.vmadh(kScratch, kL50, kV, el::lane(7));
        vu.vmadm(kV, kL40, kImm, el::lane(1));
        vu.vmadn(kF, kL50, kL60, el::lane(0));
        lane_addresses(vu);
    } while (count > 0);
    a.r[reg::kOut] = out;

    // The state continues at the first lane of the block not made.
    dmem_write_u16(kFraction, static_cast<uint16_t>(vu.v[kF].e[0]));
    const uint32_t first = dmem_read_u16(kLaneAddresses);
    copy_bytes(kState, first, 8);
    const uint32_t end = first + 8;
    const uint32_t r = (end - in) & 15;
    dmem_write_u16(kCarryCount, static_cast<uint16_t>(r ? 16 - r : 0));
    copy_bytes(kCarried, end - r, 16);
    a.dma_out(kState, dmem_read_u32(kStateAddress), 31);
    return Flow::Loop;
}

} // namespace rsp::asp
