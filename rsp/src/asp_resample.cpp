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

// The loop's registers as values: the block loop keeps them out of the register file
// and writes them back once it ends.
struct Lanes {
    __m128i v, f;             // integer position and fraction per lane
    __m128i x, p, r;          // input address, filter phase and filter-row address per lane
    simd::Acc acc;
};

// Input and filter-row addresses of every lane from V and F, stored for the lane loads.
RSP_VU_INLINE void lane_addresses(Lanes& k, __m128i l50, __m128i l60, __m128i imm) {
    k.x = simd::vmudn(l50, simd::select(imm, el::lane(2)), k.acc);
    k.x = simd::vmadn(k.v, simd::select(l60, el::lane(2)), k.acc);
    k.p = simd::vmudl(k.f, simd::select(imm, el::lane(3)), k.acc);
    k.r = simd::vmudn(k.p, simd::select(l60, el::lane(4)), k.acc);
    k.r = simd::vmadn(l50, simd::select(imm, el::lane(4)), k.acc);
    _mm_store_si128(reinterpret_cast<__m128i*>(dmem + kLaneAddresses), simd::swap_halves(k.x));
    _mm_store_si128(reinterpret_cast<__m128i*>(dmem + kRowAddresses), simd::swap_halves(k.r));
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

    // The subtractions cleared the carries, so the additions below take no carry in.
    const __m128i l40 = simd::load(vu.v[kL40]), l50 = simd::load(vu.v[kL50]), l60 = simd::load(vu.v[kL60]);
    const __m128i l70 = simd::load(vu.v[kL70]), l80 = simd::load(vu.v[kL80]), l90 = simd::load(vu.v[kL90]);
    const __m128i la0 = simd::load(vu.v[kLA0]), imm = simd::load(vu.v[kImm]);
    Lanes k{simd::load(vu.v[kV]), simd::load(vu.v[kF]), {}, {}, {}, vu.acc_values()};
    lane_addresses(k, l50, l60, imm);
    __m128i samples, coefs, products, pairs, q[4], output, scratch = simd::load(vu.v[kScratch]);
    do {
        // The lane addresses as just stored at 0xFB0 and 0xFC0.
        alignas(16) int16_t x[8], rows[8];
        simd::store(x, k.x);
        simd::store(rows, k.r);
        // The accumulator these operations leave is replaced by the placement below
        // before anything reads it: only their results are made.
        for (int i = 0; i < 4; i++) {
            samples = _mm_unpacklo_epi64(simd::load_eight(dmem, uint16_t(x[i])), simd::load_eight(dmem, uint16_t(x[i + 4])));
            coefs = _mm_unpacklo_epi64(simd::load_eight(dmem, uint16_t(rows[i])),
                                       simd::load_eight(dmem, uint16_t(rows[i + 4])));
            products = simd::mulf(samples, coefs);
            pairs = _mm_adds_epi16(products, simd::select(products, el::q1));
            q[i] = _mm_adds_epi16(pairs, simd::select(pairs, el::h2));
        }
        output = simd::vmudn(l70, simd::select(q[0], el::h0), k.acc);
        output = simd::vmadn(l80, simd::select(q[1], el::h0), k.acc);
        output = simd::vmadn(l90, simd::select(q[2], el::h0), k.acc);
        output = simd::vmadn(la0, simd::select(q[3], el::h0), k.acc);
        simd::store(vu.v[kOutput], output);
        vu.sqv(kOutput, dmem, out);
        out += 16;
        count -= 16;

        // Positions of the next block, continuing from this block's last lane.
        scratch = simd::vmudm(l50, simd::select(k.f, el::lane(7)), k.acc);
        scratch = simd::vmadh(l50, simd::select(k.v, el::lane(7)), k.acc);
        k.v = simd::vmadm(l40, simd::select(imm, el::lane(1)), k.acc);
        k.f = simd::vmadn(l50, simd::select(l60, el::lane(0)), k.acc);
        lane_addresses(k, l50, l60, imm);
    } while (count > 0);
    const int indexes[] = {kV, kF, kX, kP, kR, kScratch, kSamples, kCoefs, kProducts, kPairs, kQ0, kQ0 + 1, kQ0 + 2, kQ0 + 3};
    const __m128i values[] = {k.v, k.f, k.x, k.p, k.r, scratch, samples, coefs, products, pairs, q[0], q[1], q[2], q[3]};
    for (int i = 0; i < 14; i++) simd::store(vu.v[indexes[i]], values[i]);
    vu.set_acc_values(k.acc);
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
