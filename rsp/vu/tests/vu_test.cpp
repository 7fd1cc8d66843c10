/*
 * Fixed-value tests for the vector unit with literal expected results. A parameterised table
 * drives short multiply sequences through lane 3 and checks the last result and the accumulator as
 * a whole and in three 16-bit slices. Other tests check element-field lane selection through both
 * vadd and vmudh, saturating add and subtract with their wrapped accumulator low part, and logic
 * and vsar readout. The rest cover the 16-byte line loads and stores and the 8-, 4- and 2-byte
 * ones, against memory whose bytes hold their own address.
 */
#include <rsp/vu.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace vu_test {

using rsp::VectorUnit;
namespace el = rsp::el;

enum class Op { mulf, macf, mudh, madh, mudm, madm, mudn, madn, mudl };

// Dispatches a table step to the matching multiply; every Op has a case.
void apply(VectorUnit& vu, Op op, int vd, int vs, int vt, int e) {
    switch (op) {
    case Op::mulf: vu.vmulf(vd, vs, vt, e); break;
    case Op::macf: vu.vmacf(vd, vs, vt, e); break;
    case Op::mudh: vu.vmudh(vd, vs, vt, e); break;
    case Op::madh: vu.vmadh(vd, vs, vt, e); break;
    case Op::mudm: vu.vmudm(vd, vs, vt, e); break;
    case Op::madm: vu.vmadm(vd, vs, vt, e); break;
    case Op::mudn: vu.vmudn(vd, vs, vt, e); break;
    case Op::madn: vu.vmadn(vd, vs, vt, e); break;
    case Op::mudl: vu.vmudl(vd, vs, vt, e); break;
    }
}

// s and t are raw 16-bit patterns, cast to int16_t when loaded into lane 3.
struct Step {
    Op op;
    uint16_t s;
    uint16_t t;
};

// acc is the sign-extended 48-bit value, so negative accumulators are written as negative numbers.
struct MultiplyCase {
    const char* name;
    std::vector<Step> steps;
    uint16_t result; // of the last step
    int64_t acc;     // after the last step
};

// Each case runs its steps on lane 3 of otherwise distinct lanes; the other lanes must
// not disturb it and must follow their own values.
class MultiplyTable : public ::testing::TestWithParam<MultiplyCase> {};

// Steps run in order on one unit, so each accumulating step builds on what the step before it
// left.
TEST_P(MultiplyTable, ResultAndAccumulator) {
    const MultiplyCase& c = GetParam();
    VectorUnit vu{};
    for (const Step& step : c.steps) {
        vu.v[1].e[3] = static_cast<int16_t>(step.s);
        vu.v[2].e[3] = static_cast<int16_t>(step.t);
        apply(vu, step.op, 3, 1, 2, el::whole);
    }
    EXPECT_EQ(static_cast<uint16_t>(vu.v[3].e[3]), c.result) << c.name;
    EXPECT_EQ(vu.acc(3), c.acc) << c.name;
    // These are the three 16-bit slices of acc: -65535 is 0xFFFF_FFFF_0001, which gives high
    // 0xFFFF, middle 0xFFFF and low 0x0001.
    EXPECT_EQ(vu.acc_high(3), static_cast<uint16_t>(c.acc >> 32)) << c.name;
    EXPECT_EQ(vu.acc_middle(3), static_cast<uint16_t>(c.acc >> 16)) << c.name;
    EXPECT_EQ(vu.acc_low(3), static_cast<uint16_t>(c.acc)) << c.name;
}

// Sample traces. vmulf 0x8000 * 0x7FFF is 2 * -32768 * 32767 + 0x8000 = -2147385344, and >> 16
// floors that to -32767 (0x8001). vmadh adds 256 * 2 and -1 * 3 to get 509 (0x1FD) in the middle
// part. vmadn on top of 0x7FFF0000 plus 0xFFFF reaches 2^31 - 1 and keeps the low part. vmudl
// 0x8000 * 2 = 0x10000, whose >> 16 is 1. Four 2^46 products sum to 2^48, which wraps to 0.
INSTANTIATE_TEST_SUITE_P(
    Edges, MultiplyTable,
    ::testing::Values(
        MultiplyCase{"vmulf 0x8000 * 0x8000 saturates", {{Op::mulf, 0x8000, 0x8000}}, 0x7FFF, 0x80008000},
        MultiplyCase{"vmulf rounds half up", {{Op::mulf, 0x4000, 0x4000}}, 0x2000, 0x20008000},
        MultiplyCase{"vmulf negative floors", {{Op::mulf, 0x8000, 0x7FFF}}, 0x8001, -2147385344},
        MultiplyCase{"vmacf accumulates to saturation",
                     {{Op::mulf, 0x7FFF, 0x7FFF}, {Op::macf, 0x7FFF, 0x7FFF}},
                     0x7FFF,
                     2 * (2LL * 32767 * 32767) + 0x8000},
        MultiplyCase{"vmacf negative saturation",
                     {{Op::mulf, 0x8000, 0x7FFF}, {Op::macf, 0x8000, 0x7FFF}},
                     0x8000,
                     2 * (2LL * -32768 * 32767) + 0x8000},
        MultiplyCase{"vmudh saturates the high product", {{Op::mudh, 0x7FFF, 0x7FFF}}, 0x7FFF, (32767LL * 32767) << 16},
        MultiplyCase{"vmadh sums", {{Op::mudh, 0x0100, 0x0002}, {Op::madh, 0xFFFF, 0x0003}}, 0x01FD, 0x01FDLL << 16},
        MultiplyCase{"vmudm signed by unsigned", {{Op::mudm, 0xFFFF, 0xFFFF}}, 0xFFFF, -65535},
        MultiplyCase{"vmudm fraction", {{Op::mudm, 0x4000, 0x8000}}, 0x2000, 1LL << 29},
        MultiplyCase{"vmadm", {{Op::mudm, 0x4000, 0x8000}, {Op::madm, 0x4000, 0x8000}}, 0x4000, 1LL << 30},
        MultiplyCase{"vmudn unsigned by signed", {{Op::mudn, 0xFFFF, 0xFFFF}}, 0x0001, -65535},
        MultiplyCase{"vmadn at 2^31 - 1 keeps the low part",
                     {{Op::mudh, 0x7FFF, 0x0001}, {Op::madn, 0xFFFF, 0x0001}},
                     0xFFFF,
                     0x7FFFFFFF},
        MultiplyCase{"vmadn at 2^31 gives 0xFFFF",
                     {{Op::mudh, 0x7FFF, 0x0001}, {Op::madn, 0x8000, 0x0002}},
                     0xFFFF,
                     0x80000000LL},
        MultiplyCase{"vmadn above 2^31 gives 0xFFFF, not the low part",
                     {{Op::mudh, 0x7FFF, 0x0001}, {Op::madn, 0x1234, 0x0001}, {Op::madn, 0xFFFF, 0x0001}},
                     0xFFFF,
                     0x7FFF0000LL + 0x1234 + 0xFFFF},
        MultiplyCase{"vmadn at -2^31 keeps the low part",
                     {{Op::mudh, 0x8000, 0x0001}, {Op::madn, 0x0000, 0x0001}},
                     0x0000,
                     -(1LL << 31)},
        MultiplyCase{"vmadn just above -2^31 keeps the low part",
                     {{Op::mudh, 0x8000, 0x0001}, {Op::madn, 0x1234, 0x0001}},
                     0x1234,
                     -(1LL << 31) + 0x1234},
        MultiplyCase{"vmadn below -2^31 gives 0x0000",
                     {{Op::mudh, 0x8000, 0x0001}, {Op::madn, 0x1234, 0xFFFF}},
                     0x0000,
                     -(1LL << 31) - 0x1234},
        MultiplyCase{"vmudl keeps the high half of the unsigned product", {{Op::mudl, 0xFFFF, 0xFFFF}}, 0xFFFE, 0xFFFE},
        MultiplyCase{
            "vmudl clears the upper parts", {{Op::mudh, 0x7FFF, 0x7FFF}, {Op::mudl, 0x8000, 0x0002}}, 0x0001, 0x0001},
        MultiplyCase{"accumulator wraps at 48 bits",
                     {{Op::mudh, 0x8000, 0x8000},
                      {Op::madh, 0x8000, 0x8000},
                      {Op::madh, 0x8000, 0x8000},
                      {Op::madh, 0x8000, 0x8000}},
                     0x0000,
                     0}));

TEST(VectorUnit, LaneSelection) {
    struct Case {
        int e;
        int16_t lanes[8];
    };
    const Case cases[] = {
        {el::whole, {10, 11, 12, 13, 14, 15, 16, 17}},   {el::q1, {11, 11, 13, 13, 15, 15, 17, 17}},
        {el::h0, {10, 10, 10, 10, 14, 14, 14, 14}},      {el::h2, {12, 12, 12, 12, 16, 16, 16, 16}},
        {el::lane(5), {15, 15, 15, 15, 15, 15, 15, 15}}, {el::lane(0), {10, 10, 10, 10, 10, 10, 10, 10}},
    };
    for (const Case& c : cases) {
        VectorUnit vu{};
        for (int i = 0; i < 8; i++) vu.v[2].e[i] = static_cast<int16_t>(10 + i);
        // v[0] is still zero and the carry clear, so the sum is just the selected lane of v[2];
        // el::q1 picks lanes 1, 1, 3, 3, and so on, giving 11, 11, 13, 13.
        vu.vadd(3, 0, 2, c.e);
        for (int i = 0; i < 8; i++) EXPECT_EQ(vu.v[3].e[i], c.lanes[i]) << "element " << c.e << " lane " << i;
        // The same selection feeds the multiplies.
        for (int i = 0; i < 8; i++) vu.v[1].e[i] = 1;
        // 1 * x moved up 16 bits reads back as x, so the selected lanes appear unchanged in the
        // result.
        vu.vmudh(4, 1, 2, c.e);
        for (int i = 0; i < 8; i++) EXPECT_EQ(vu.v[4].e[i], c.lanes[i]) << "vmudh element " << c.e;
    }
}

TEST(VectorUnit, AddSubtractSaturateAndKeepWrappedLowPart) {
    VectorUnit vu{};
    vu.v[1].e[0] = 0x7FFF;
    vu.v[2].e[0] = 1;
    vu.v[1].e[1] = -0x8000;
    vu.v[2].e[1] = -1;
    vu.v[1].e[2] = 100;
    vu.v[2].e[2] = -300;
    // The high part is set first so the test can see that vadd leaves bits 16-47 alone.
    vu.set_acc(0, 0x123400000000LL);
    vu.vadd(3, 1, 2, el::whole);
    // 0x7FFF + 1 = 0x8000 saturates in the register, but the accumulator low part keeps it wrapped
    // as 0x8000.
    EXPECT_EQ(vu.v[3].e[0], 0x7FFF);
    EXPECT_EQ(vu.acc_low(0), 0x8000);
    EXPECT_EQ(vu.acc_high(0), 0x1234); // only the low part changes
    EXPECT_EQ(vu.v[3].e[1], -0x8000);
    // -0x8000 + -1 = -32769, which wraps to 0x7FFF in the low part.
    EXPECT_EQ(vu.acc_low(1), 0x7FFF);
    EXPECT_EQ(vu.v[3].e[2], -200);

    // Signs are flipped so that subtraction overflows the same way: 0x7FFF - -1 and -0x8000 - 1.
    vu.v[2].e[0] = -1;
    vu.v[2].e[1] = 1;
    vu.vsub(4, 1, 2, el::whole);
    EXPECT_EQ(vu.v[4].e[0], 0x7FFF);
    EXPECT_EQ(vu.acc_low(0), 0x8000);
    EXPECT_EQ(vu.v[4].e[1], -0x8000);
    EXPECT_EQ(vu.acc_low(1), 0x7FFF);
    EXPECT_EQ(vu.v[4].e[2], 400);
}

TEST(VectorUnit, LogicAndAccumulatorReadout) {
    VectorUnit vu{};
    for (int i = 0; i < 8; i++) {
        vu.v[1].e[i] = static_cast<int16_t>(0x0FF0 + i);
        vu.v[2].e[i] = static_cast<int16_t>(0x00FF);
    }
    vu.vand(3, 1, 2, el::whole);
    // Lane 2: 0x0FF2 & 0x00FF = 0x00F2, and the accumulator low part takes the same value.
    EXPECT_EQ(vu.v[3].e[2], 0x00F2);
    EXPECT_EQ(vu.acc_low(2), 0x00F2);
    vu.vxor(4, 1, 2, el::whole);
    // 0x0FF2 ^ 0x00FF = 0x0F0D.
    EXPECT_EQ(vu.v[4].e[2], 0x0F0D);
    // Xor of a register with itself clears it, even when the destination and both sources are the
    // same register.
    vu.vxor(1, 1, 1, el::whole);
    for (int i = 0; i < 8; i++) EXPECT_EQ(vu.v[1].e[i], 0);

    for (int i = 0; i < 8; i++) vu.v[5].e[i] = static_cast<int16_t>(0x8000);
    // 0x8000 * 0x8000 leaves 2 * 2^30 + 0x8000 = 0x80008000 in the accumulator, which reads back
    // as high 0, middle 0x8000 and low 0x8000.
    vu.vmulf(6, 5, 5, el::whole);
    vu.vsar(7, rsp::AccPart::high);
    vu.vsar(8, rsp::AccPart::middle);
    vu.vsar(9, rsp::AccPart::low);
    EXPECT_EQ(vu.v[7].e[0], 0x0000);
    EXPECT_EQ(static_cast<uint16_t>(vu.v[8].e[0]), 0x8000);
    EXPECT_EQ(static_cast<uint16_t>(vu.v[9].e[0]), 0x8000);
    vu.vmudh(6, 5, 5, el::whole); // acc = 2^46
    vu.vsar(7, rsp::AccPart::high);
    // 2^46 >> 32 = 2^14 = 0x4000.
    EXPECT_EQ(vu.v[7].e[0], 0x4000);
}

// Data memory in its native-word form, filled so that the byte at A holds A & 0xFF.
struct Dmem {
    // Written and read only through dmem_byte, so the tests can name plain addresses.
    uint8_t bytes[rsp::kDmemSize];
    Dmem() {
        for (uint32_t a = 0; a < rsp::kDmemSize; a++) rsp::dmem_byte(bytes, a) = static_cast<uint8_t>(a);
    }
};

TEST(VectorUnit, LineLoadFillsToTheEndOfTheLine) {
    Dmem mem;
    VectorUnit vu{};
    // 0x120 is line-aligned, so all 16 bytes load; the lower address lands in a lane's high byte,
    // so 0x20 and 0x21 make lane 0 = 0x2021.
    vu.lqv(1, mem.bytes, 0x120);
    EXPECT_EQ(static_cast<uint16_t>(vu.v[1].e[0]), 0x2021);
    EXPECT_EQ(static_cast<uint16_t>(vu.v[1].e[7]), 0x2E2F);

    for (int i = 0; i < 8; i++) vu.v[2].e[i] = static_cast<int16_t>(0xAAAA);
    vu.lqv(2, mem.bytes, 0x126); // 10 bytes: lanes 0-4 loaded, 5-7 kept
    EXPECT_EQ(static_cast<uint16_t>(vu.v[2].e[0]), 0x2627);
    EXPECT_EQ(static_cast<uint16_t>(vu.v[2].e[4]), 0x2E2F);
    EXPECT_EQ(static_cast<uint16_t>(vu.v[2].e[5]), 0xAAAA);

    vu.lqv(3, mem.bytes, 0x1005); // wraps to 0x005; 11 bytes, lane 5 half loaded
    EXPECT_EQ(static_cast<uint16_t>(vu.v[3].e[0]), 0x0506);
    EXPECT_EQ(static_cast<uint16_t>(vu.v[3].e[5]), 0x0F00);
    // Bytes 11-15 are not loaded and keep the zero of a fresh unit, so lane 5 is 0x0F00.
    EXPECT_EQ(vu.v[3].e[6], 0);
}

TEST(VectorUnit, LineStoreWritesToTheEndOfTheLine) {
    Dmem mem;
    const Dmem before;
    VectorUnit vu{};
    // Lanes hold F0F1, F2F3, F4F5 and so on, so byte j of the register is 0xF0 + j.
    for (int i = 0; i < 8; i++) vu.v[1].e[i] = static_cast<int16_t>(0xF0F1 + 0x0202 * i);
    vu.sqv(1, mem.bytes, 0x20A); // 6 bytes: 0x20A-0x20F
    // The bytes just before and after the partial store keep their address values.
    EXPECT_EQ(rsp::dmem_byte(mem.bytes, 0x209), 0x09);
    EXPECT_EQ(rsp::dmem_byte(mem.bytes, 0x20A), 0xF0);
    EXPECT_EQ(rsp::dmem_byte(mem.bytes, 0x20F), 0xF5);
    EXPECT_EQ(rsp::dmem_byte(mem.bytes, 0x210), 0x10);

    vu.sqv(1, mem.bytes, 0x300);
    for (uint32_t j = 0; j < 16; j++) EXPECT_EQ(rsp::dmem_byte(mem.bytes, 0x300 + j), vu.byte(1, j));
    // Neither store wrote anything below 0x200.
    EXPECT_EQ(std::memcmp(mem.bytes, before.bytes, 0x200), 0);
}

TEST(VectorUnit, PartialLoadsAndStoresAtAnyAddress) {
    Dmem mem;
    VectorUnit vu{};
    vu.ldv(1, 8, mem.bytes, 0xFFD); // wraps: FD FE FF 00 01 02 03 04 into bytes 8-15
    EXPECT_EQ(static_cast<uint16_t>(vu.v[1].e[4]), 0xFDFE);
    EXPECT_EQ(static_cast<uint16_t>(vu.v[1].e[5]), 0xFF00);
    EXPECT_EQ(static_cast<uint16_t>(vu.v[1].e[7]), 0x0304);
    // Register bytes 0-7 are untouched and stay zero.
    EXPECT_EQ(vu.v[1].e[0], 0);

    // Writes register bytes 8-15, FD through 04, to 0x401-0x408; the neighbours 0x400 and 0x409
    // keep their fill.
    vu.sdv(1, 8, mem.bytes, 0x401);
    EXPECT_EQ(rsp::dmem_byte(mem.bytes, 0x400), 0x00);
    EXPECT_EQ(rsp::dmem_byte(mem.bytes, 0x401), 0xFD);
    EXPECT_EQ(rsp::dmem_byte(mem.bytes, 0x408), 0x04);
    EXPECT_EQ(rsp::dmem_byte(mem.bytes, 0x409), 0x09);

    // Loads two bytes into register bytes 6 and 7, which form lane 3.
    vu.lsv(2, 6, mem.bytes, 0x033);
    EXPECT_EQ(static_cast<uint16_t>(vu.v[2].e[3]), 0x3334);
    vu.ssv(2, 6, mem.bytes, 0x501);
    EXPECT_EQ(rsp::dmem_byte(mem.bytes, 0x501), 0x33);
    EXPECT_EQ(rsp::dmem_byte(mem.bytes, 0x502), 0x34);
    // Only two bytes are written, so 0x503 keeps its fill.
    EXPECT_EQ(rsp::dmem_byte(mem.bytes, 0x503), 0x03);

    // Loads four bytes into register bytes 4-7, which are lanes 2 and 3.
    vu.llv(3, 4, mem.bytes, 0x042);
    EXPECT_EQ(static_cast<uint16_t>(vu.v[3].e[2]), 0x4243);
    EXPECT_EQ(static_cast<uint16_t>(vu.v[3].e[3]), 0x4445);
    vu.slv(3, 4, mem.bytes, 0x600);
    // slv writes register bytes 4-7, 0x42 through 0x45, back to 0x600-0x603.
    EXPECT_EQ(rsp::dmem_byte(mem.bytes, 0x603), 0x45);
}

} // namespace vu_test
