// The eight-lane operations against the lane-by-lane model on random operands, every
// element field and accumulators at the edges of the 32- and 48-bit ranges; the fast
// loads and stores against byte-by-byte moves.
#include "vu_reference.h"

#include <gtest/gtest.h>

#include <random>

namespace rsp_vu_test {
namespace vu_reference_test {

using rsp::VectorUnit;

// Lane values at sign, 16-bit and byte boundaries, mixed into the random operands.
constexpr int16_t kEdgeLanes[] = {0, 1, -1, 2, 0x7FFF, -0x8000, 0x7FFE, -0x7FFF, 0x4000, -0x4000, 0x00FF, -0x0100};
// Accumulator values at the 16-, 32- and 48-bit edges, where clamping, the range checks of
// low_result and wrapping change their results.
constexpr int64_t kEdgeAcc[] = {
    0,
    1,
    -1,
    0x7FFF,
    0x8000,
    0xFFFF,
    0x10000,
    0x7FFFFFFF,
    -0x7FFFFFFF - 1,
    0x80000000LL,
    -0x80000001LL,
    0x7FFF8000LL,
    0x7FFFFFFFFFFFLL,
    -0x800000000000LL,
    0x7FFFFFFF0000LL,
    -0x7FFFFFFF0000LL,
    0xFFFFFFFFLL,
    -0x100000000LL,
};

// Same wrap as ScalarUnit::wrap48, applied to raw random words so that both units start from a
// 48-bit accumulator.
int64_t sign48(uint64_t x) {
    return static_cast<int64_t>(x << 16) >> 16;
}

struct Operands {
    // The fixed seed makes a failing round repeat on every run.
    std::mt19937_64 rng{0x5EED};

    int16_t lane() {
        const uint64_t r = rng();
        // One draw in four is an edge value picked by the remaining bits; otherwise the lane is
        // bits 16-31 of the draw.
        return (r & 3) == 0 ? kEdgeLanes[(r >> 2) % std::size(kEdgeLanes)] : static_cast<int16_t>(r >> 16);
    }
    int64_t acc() {
        const uint64_t r = rng();
        switch (r & 3) {
        case 0: return kEdgeAcc[(r >> 2) % std::size(kEdgeAcc)];
        // An edge value plus a signed offset of -128 to 127 probes just past each boundary. Near
        // 2^47 this can leave the 48-bit range, and fill wraps it back.
        case 1: return kEdgeAcc[(r >> 2) % std::size(kEdgeAcc)] + static_cast<int8_t>(r >> 40);
        // A random 48-bit pattern shifted right by 0 to 31, which spreads the magnitudes from a
        // few bits to full width.
        case 2: return sign48(rng() >> 16 ^ rng()) >> ((r >> 8) & 31); // values of every size
        default: return sign48(rng());
        }
    }
    // The same random state in both units.
    void fill(VectorUnit& vu, ScalarUnit& ref) {
        // Register 0 is filled too; every register gets identical contents in both units.
        for (int r = 0; r < 32; r++)
            for (int i = 0; i < 8; i++) ref.v[r].e[i] = vu.v[r].e[i] = lane();
        for (int i = 0; i < 8; i++) {
            // sign48 folds any over-range edge value back into 48 bits before both units receive
            // it.
            ref.acc[i] = sign48(static_cast<uint64_t>(acc()));
            vu.set_acc(i, ref.acc[i]);
        }
        // The carry starts clear; AddAndSubtractWithCarriesSet sets it afterwards.
        ref.carry = vu.carry = 0;
    }
};

// kOps counts the operations and sizes kNames, which must list the names in the same order.
enum Op { mulf, macf, mudh, madh, mudm, madm, mudn, madn, mudl, add, sub, andl, xorl, sar, kOps };
constexpr const char* kNames[kOps] = {"vmulf", "vmacf", "vmudh", "vmadh", "vmudm", "vmadm", "vmudn",
                                      "vmadn", "vmudl", "vadd",  "vsub",  "vand",  "vxor",  "vsar"};

// Runs one operation on both units with the same operands; kOps itself reaches the empty default.
void apply(VectorUnit& vu, ScalarUnit& ref, Op op, int vd, int vs, int vt, int e) {
    switch (op) {
    case mulf:
        vu.vmulf(vd, vs, vt, e);
        ref.multiply(ScalarUnit::kMulf, vd, vs, vt, e);
        break;
    case macf:
        vu.vmacf(vd, vs, vt, e);
        ref.multiply(ScalarUnit::kMacf, vd, vs, vt, e);
        break;
    case mudh:
        vu.vmudh(vd, vs, vt, e);
        ref.multiply(ScalarUnit::kMudh, vd, vs, vt, e);
        break;
    case madh:
        vu.vmadh(vd, vs, vt, e);
        ref.multiply(ScalarUnit::kMadh, vd, vs, vt, e);
        break;
    case mudm:
        vu.vmudm(vd, vs, vt, e);
        ref.multiply(ScalarUnit::kMudm, vd, vs, vt, e);
        break;
    case madm:
        vu.vmadm(vd, vs, vt, e);
        ref.multiply(ScalarUnit::kMadm, vd, vs, vt, e);
        break;
    case mudn:
        vu.vmudn(vd, vs, vt, e);
        ref.multiply(ScalarUnit::kMudn, vd, vs, vt, e);
        break;
    case madn:
        vu.vmadn(vd, vs, vt, e);
        ref.multiply(ScalarUnit::kMadn, vd, vs, vt, e);
        break;
    case mudl:
        vu.vmudl(vd, vs, vt, e);
        ref.multiply(ScalarUnit::kMudl, vd, vs, vt, e);
        break;
    case add:
        vu.vadd(vd, vs, vt, e);
        ref.logic(ScalarUnit::kAdd, vd, vs, vt, e);
        break;
    case sub:
        vu.vsub(vd, vs, vt, e);
        ref.logic(ScalarUnit::kSub, vd, vs, vt, e);
        break;
    case andl:
        vu.vand(vd, vs, vt, e);
        ref.logic(ScalarUnit::kAnd, vd, vs, vt, e);
        break;
    case xorl:
        vu.vxor(vd, vs, vt, e);
        ref.logic(ScalarUnit::kXor, vd, vs, vt, e);
        break;
    case sar: {
        // e % 3 picks one of three accumulator slices by its underlying value 0, 1 or 2.
        const auto part = static_cast<rsp::AccPart>(e % 3);
        vu.vsar(vd, part);
        ref.vsar(vd, part);
        break;
    }
    default: break;
    }
}

// Compares every register and every accumulator lane; returns the first difference.
::testing::AssertionResult same(const VectorUnit& vu, const ScalarUnit& ref) {
    for (int r = 0; r < 32; r++)
        for (int i = 0; i < 8; i++)
            if (vu.v[r].e[i] != ref.v[r].e[i])
                return ::testing::AssertionFailure()
                       << "register " << r << " lane " << i << ": " << vu.v[r].e[i] << " instead of " << ref.v[r].e[i];
    // acc(i) is compared with the sign-extended reference value, so the two agree only when acc
    // returns the 48-bit value sign-extended.
    for (int i = 0; i < 8; i++)
        if (vu.acc(i) != ref.acc[i])
            return ::testing::AssertionFailure()
                   << "accumulator lane " << i << ": " << vu.acc(i) << " instead of " << ref.acc[i];
    return ::testing::AssertionSuccess();
}

// 14 operations times 16 element fields times 300 rounds, each on freshly filled state, so a
// mismatch names one operation, field and round.
TEST(VectorUnitAgainstReference, EveryOperationAndElementOnRandomOperands) {
    Operands gen;
    VectorUnit vu{};
    ScalarUnit ref;
    for (int op = 0; op < kOps; op++) {
        for (int e = 0; e < 16; e++) {
            for (int round = 0; round < 300; round++) {
                gen.fill(vu, ref);
                // Destination apart from the sources, or the same register as one of them.
                const int vd = round % 3 == 0 ? 1 : round % 3 == 1 ? 2 : 3;
                // Sources are fixed at registers 1 and 2 while vd cycles 1, 2, 3.
                apply(vu, ref, static_cast<Op>(op), vd, 1, 2, e);
                ASSERT_TRUE(same(vu, ref)) << kNames[op] << " element " << e << " round " << round;
            }
        }
    }
}

// Checks rsp::simd::mulf by itself, without running vu, against the reference vmulf of registers 1
// and 2.
TEST(VectorUnitAgainstReference, MultiplyResultAloneEqualsVmulf) {
    Operands gen;
    VectorUnit vu{};
    ScalarUnit ref;
    for (int round = 0; round < 20000; round++) {
        gen.fill(vu, ref);
        // The first 256 rounds set lane 0 of both sources to 0x8000 + round, so round 0 is 0x8000
        // * 0x8000, the saturating case, and later rounds test its neighbours.
        if (round < 256)
            ref.v[1].e[0] = ref.v[2].e[0] = vu.v[1].e[0] = vu.v[2].e[0] = static_cast<int16_t>(0x8000 + round);
        const __m128i r = rsp::simd::mulf(rsp::simd::load(vu.v[1]), rsp::simd::load(vu.v[2]));
        ref.multiply(ScalarUnit::kMulf, 3, 1, 2, rsp::el::whole);
        rsp::VReg got;
        rsp::simd::store(got, r);
        for (int i = 0; i < 8; i++) ASSERT_EQ(got.e[i], ref.v[3].e[i]) << vu.v[1].e[i] << " * " << vu.v[2].e[i];
    }
}

// Checks rsp::simd::mulf_macf on registers 1-4 against a reference vmulf of registers 1 and 2
// followed by vmacf of registers 3 and 4.
TEST(VectorUnitAgainstReference, MixingResultAloneEqualsVmulfThenVmacf) {
    Operands gen;
    VectorUnit vu{};
    ScalarUnit ref;
    for (int round = 0; round < 20000; round++) {
        gen.fill(vu, ref);
        if (round < 64) {
            // All four at -32768 in some lanes, the one sum that does not fit in 32 bits.
            for (int r = 1; r <= 4; r++) ref.v[r].e[round % 8] = vu.v[r].e[round % 8] = -0x8000;
        }
        const __m128i r = rsp::simd::mulf_macf(rsp::simd::load(vu.v[1]), rsp::simd::load(vu.v[2]),
                                               rsp::simd::load(vu.v[3]), rsp::simd::load(vu.v[4]));
        ref.multiply(ScalarUnit::kMulf, 5, 1, 2, rsp::el::whole);
        ref.multiply(ScalarUnit::kMacf, 5, 3, 4, rsp::el::whole);
        rsp::VReg got;
        rsp::simd::store(got, r);
        for (int i = 0; i < 8; i++) ASSERT_EQ(got.e[i], ref.v[5].e[i]) << round << " lane " << i;
    }
}

// Runs 12 operations in a row without refilling, so the accumulator and carry left by one step
// feed the next.
TEST(VectorUnitAgainstReference, RandomOperationSequencesCarryTheAccumulator) {
    Operands gen;
    VectorUnit vu{};
    ScalarUnit ref;
    for (int run = 0; run < 2000; run++) {
        gen.fill(vu, ref);
        for (int step = 0; step < 12; step++) {
            const uint64_t r = gen.rng();
            const auto op = static_cast<Op>(r % kOps);
            // Each field comes from its own byte of one draw, and using only registers 0-5 makes
            // vd, vs and vt alias often.
            const int vd = int(r >> 8 & 0xFF) % 6, vs = int(r >> 16 & 0xFF) % 6, vt = int(r >> 24 & 0xFF) % 6,
                      e = int(r >> 32 & 15);
            apply(vu, ref, op, vd, vs, vt, e);
            ASSERT_TRUE(same(vu, ref)) << "run " << run << " step " << step << " " << kNames[op] << " e " << e;
        }
    }
}

TEST(VectorUnitAgainstReference, AddAndSubtractWithCarriesSet) {
    Operands gen;
    VectorUnit vu{};
    ScalarUnit ref;
    for (int round = 0; round < 500; round++) {
        gen.fill(vu, ref);
        // The low 8 bits of a draw give each lane its own random carry-in bit.
        vu.carry = ref.carry = static_cast<uint8_t>(gen.rng());
        // Odd rounds add and even rounds subtract, while round % 16 walks through all element
        // fields.
        apply(vu, ref, round % 2 ? add : sub, 3, 1, 2, round % 16);
        ASSERT_TRUE(same(vu, ref)) << round;
        // Both forms clear the carry once all lanes have used it.
        EXPECT_EQ(vu.carry, 0);
    }
}

// Loads and stores at every address and starting byte against moves of single bytes.
TEST(VectorUnitAgainstReference, LoadsAndStoresMatchByteMoves) {
    std::mt19937 rng(3);
    uint8_t mem[rsp::kDmemSize];
    // Random contents from a fixed seed, so a byte taken from the wrong place shows as a mismatch.
    for (auto& b : mem) b = static_cast<uint8_t>(rng());
    // Addresses run 16 past the end of memory, so loads and stores reach across it.
    for (uint32_t addr = 0; addr < rsp::kDmemSize + 16; addr++) {
        for (int elem = 0; elem < 16; elem++) {
            VectorUnit vu{};
            VectorUnit bytewise{};
            // Register 1 gets the same random lanes in both units, so the comparison also checks
            // that bytes outside the load are kept.
            for (int i = 0; i < 8; i++) vu.v[1].e[i] = bytewise.v[1].e[i] = static_cast<int16_t>(rng());
            vu.ldv(1, elem, mem, addr);
            for (int j = 0; j < 8; j++) bytewise.set_byte(1, (elem + j) & 15, rsp::dmem_byte(mem, addr + j));
            if (elem == 0) {
                // The line load takes no elem, so it runs once per address.
                vu.lqv(2, mem, addr);
                for (int j = 0; j < 16 - int(addr & 15); j++) bytewise.set_byte(2, j, rsp::dmem_byte(mem, addr + j));
            }
            // Both halves at once, the second from an address of every alignment.
            const uint32_t other = addr * 7 + uint32_t(elem);
            vu.ldv_pair(3, mem, addr, other);
            for (int j = 0; j < 8; j++) {
                bytewise.set_byte(3, j, rsp::dmem_byte(mem, addr + j));
                bytewise.set_byte(3, 8 + j, rsp::dmem_byte(mem, other + j));
            }
            for (int r = 1; r <= 3; r++)
                for (int i = 0; i < 8; i++)
                    ASSERT_EQ(vu.v[r].e[i], bytewise.v[r].e[i]) << "load " << r << " at " << addr << " elem " << elem;

            // Each store starts from a full copy of memory, so the comparison also covers bytes
            // the store must not touch.
            uint8_t out[rsp::kDmemSize], expected[rsp::kDmemSize];
            std::memcpy(out, mem, sizeof(mem));
            std::memcpy(expected, mem, sizeof(mem));
            vu.sdv(1, elem, out, addr);
            // Expected bytes come from vu's own registers after its loads, which were already
            // checked against the byte-by-byte model.
            for (int j = 0; j < 8; j++) rsp::dmem_byte(expected, addr + j) = vu.byte(1, (elem + j) & 15);
            if (elem == 0) {
                // The line store goes 40 bytes up, clear of the 8 bytes sdv wrote, so the two
                // stores never overlap.
                vu.sqv(2, out, addr + 40);
                for (int j = 0; j < 16 - int((addr + 40) & 15); j++)
                    rsp::dmem_byte(expected, addr + 40 + j) = vu.byte(2, j);
            }
            ASSERT_EQ(std::memcmp(out, expected, sizeof(out)), 0) << "store at " << addr << " elem " << elem;
        }
    }
}

} // namespace vu_reference_test
} // namespace rsp_vu_test
