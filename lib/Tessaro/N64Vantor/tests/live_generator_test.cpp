// The live generator on real emitted code: operations against their reference results,
// loads and stores at every byte offset, relocations, float conversions in every
// rounding mode, refusals, linking of calls and bound call stubs.
#include <n64vantor/instruction_tables.h>
#include <n64vantor/live_generator.h>

#include "generated_function.h"

#include <test_support/game_memory.h>

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace N64Vantor;
using n64vantor_test::float_operands;
using n64vantor_test::GeneratedFunction;
using n64vantor_test::operands;
using O = OperandKind;
using U = UnaryOpKind;
using B = BinaryOpKind;
using S = StoreOpKind;

constexpr uint32_t kData = 0x80100000; // a game address in the open part of the image

// Builds a binary operation that writes Rd, by default from Rs and Rt unconverted, so
// rd_op(B::Add32) stands for addu rd, rs, rt; shifts and comparisons override the conversions and
// inputs.
BinaryOperation rd_op(B kind, U c0 = U::Copy, U c1 = U::Copy, O in0 = O::Rs, O in1 = O::Rt) {
    return {kind, O::Rd, {c0, c1}, {in0, in1}, false, false};
}

class LiveGeneratorTest : public test_support::GameMemoryTest {
protected:
    void SetUp() override {
        GameMemoryTest::SetUp();
        set_float_mode(&ctx, 0); // the fixture's context was copied: point its view at this one
    }
    // Stops the test before the call when generation failed, so a refused operation never runs a
    // null function.
    void run(const GeneratedFunction& f) {
        ASSERT_FALSE(f.failed());
        ASSERT_NE(f.function(), nullptr);
        f.function()(rdram, &ctx);
    }
};

TEST_F(LiveGeneratorTest, IntegerOperationsGiveTheirReferenceResults) {
    struct Case {
        const char* name;
        BinaryOperation op;
        uint64_t a, b, expected;
        uint16_t immediate = 0;
    };
    // Each expectation follows the MIPS result: 0x7FFFFFFF + 1 gives 0x80000000, sign-extended to
    // 0xFFFFFFFF80000000; sll32 by 33 shifts by 33 & 31 = 1; srl32 shifts only the low word, so
    // 0x80000000 >> 4 = 0x08000000; sra64 of the sign bit by 60 leaves ~0 << 3.
    const Case cases[] = {
        {"add32 wraps and sign-extends", rd_op(B::Add32), 0x7FFFFFFF, 1, 0xFFFFFFFF80000000},
        {"add32 ignores upper words", rd_op(B::Add32), 0x1234567800000001, 0xFFFFFFFF00000002, 3},
        {"add32 of an immediate ignores the upper word", rd_op(B::Add32, U::Copy, U::Copy, O::Rs, O::ImmSext16),
         0x123456787FFFFFFF, 0, 0xFFFFFFFF80000000, 1},
        {"sub32 ignores upper words", rd_op(B::Sub32), 0x0000000100000000, 0xFFFFFFFF00000001, ~0ull},
        {"sub32", rd_op(B::Sub32), 0, 1, ~0ull},
        {"add64", rd_op(B::Add64), 0xFFFFFFFFFFFFFFFF, 2, 1},
        {"sub64", rd_op(B::Sub64), 0x100000000, 1, 0xFFFFFFFF},
        {"and", rd_op(B::And), 0xF0F0F0F0F0F0F0F0, 0xFF00FF00FF00FF00, 0xF000F000F000F000},
        {"or", rd_op(B::Or), 0x1, 0x8000000000000000, 0x8000000000000001},
        {"nor of zeros", rd_op(B::Nor), 0, 0, ~0ull},
        {"xor", rd_op(B::Xor), 0xFF, 0x0F, 0xF0},
        {"sll32 into the sign bit", rd_op(B::Sll32, U::Copy, U::MaskShift5, O::Rt, O::Rs), 0x40000000, 1,
         0xFFFFFFFF80000000},
        {"sll32 count modulo 32", rd_op(B::Sll32, U::Copy, U::MaskShift5, O::Rt, O::Rs), 1, 33, 2},
        {"srl32 of a negative word", rd_op(B::Srl32, U::ToUnsigned32, U::MaskShift5, O::Rt, O::Rs), 0xFFFFFFFF80000000,
         4, 0x08000000},
        // The instruction shifts the low word only (as the CPU and qemu do): bits of the
        // upper word never reach the result.
        {"sra32 of a negative low word", rd_op(B::Sra32, U::ToSigned64, U::MaskShift5, O::Rt, O::Rs),
         0x0000000180000000, 4, 0xFFFFFFFFF8000000},
        {"sra32 of a positive low word", rd_op(B::Sra32, U::ToSigned64, U::MaskShift5, O::Rt, O::Rs),
         0xFFFFFFFF70000000, 4, 0x07000000},
        {"sll64", rd_op(B::Sll64, U::Copy, U::MaskShift6, O::Rt, O::Rs), 1, 63, 0x8000000000000000},
        {"srl64", rd_op(B::Srl64, U::ToUnsigned64, U::MaskShift6, O::Rt, O::Rs), 0x8000000000000000, 63, 1},
        {"sra64", rd_op(B::Sra64, U::ToSigned64, U::MaskShift6, O::Rt, O::Rs), 0x8000000000000000, 60, ~0ull << 3},
        {"equal", rd_op(B::Equal), 5, 5, 1},
        {"not equal", rd_op(B::NotEqual), 5, 5, 0},
        {"less signed", rd_op(B::Less, U::ToSigned64, U::ToSigned64), ~0ull, 1, 1},
        {"less unsigned", rd_op(B::Less, U::ToUnsigned64, U::ToUnsigned64), ~0ull, 1, 0},
        {"less equal", rd_op(B::LessEqual, U::ToSigned64, U::ToSigned64), 1, 1, 1},
        {"greater unsigned", rd_op(B::Greater, U::ToUnsigned64, U::ToUnsigned64), ~0ull, 1, 1},
        {"greater equal signed", rd_op(B::GreaterEqual, U::ToSigned64, U::ToSigned64), ~0ull, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GeneratedFunction f([&](LiveGenerator& g) { g.process_binary_op(c.op, operands(3, 4, 5, c.immediate)); });
        // A marker in the output register reveals a result that was never written.
        ctx.r[3] = 0xDEAD;
        // The operands name r4 as Rs and r5 as Rt, so a goes where the first input reads it: into
        // r4 for Rs-first operations, and into r5 for the shifts, whose first input is Rt.
        ctx.r[4] = c.op.inputs[0] == O::Rs ? c.a : c.b;
        ctx.r[5] = c.op.inputs[0] == O::Rs ? c.b : c.a;
        run(f);
        EXPECT_EQ(ctx.r[3], c.expected);
    }
}

TEST_F(LiveGeneratorTest, ImmediatesShiftAmountsAndRegisterZero) {
    GeneratedFunction f([](LiveGenerator& g) {
        // addiu t0, zero, -3; sra t1, t0, 1 (sa); slti t2, t0, 0x10; an output of r0 is dropped
        g.process_binary_op({B::Add32, O::Rt, {U::Copy, U::Copy}, {O::Rs, O::ImmSext16}, false, false},
                            operands(0, 0, 8, 0xFFFD));
        InstructionOperands sra = operands(9, 0, 8);
        sra.sa = 1;
        g.process_binary_op({B::Sra32, O::Rd, {U::ToSigned64, U::Copy}, {O::Rt, O::ShiftAmount}, false, false}, sra);
        g.process_binary_op({B::Less, O::Rt, {U::ToSigned64, U::Copy}, {O::Rs, O::ImmSext16}, false, false},
                            operands(0, 8, 10, 0x10));
        g.process_binary_op(rd_op(B::Add64), operands(0, 8, 8));
        // ShiftAmount32 shifts by sa + 32, so sa 0 shifts r8 = -3 left by 32, giving
        // 0xFFFFFFFD00000000.
        InstructionOperands dsll32 = operands(11, 0, 8);
        dsll32.sa = 0;
        g.process_binary_op({B::Sll64, O::Rd, {U::Copy, U::Copy}, {O::Rt, O::ShiftAmount32}, false, false}, dsll32);
    });
    run(f);
    EXPECT_EQ(ctx.r[0], 0u);
    EXPECT_EQ(ctx.r[8], static_cast<uint64_t>(-3));
    EXPECT_EQ(ctx.r[9], static_cast<uint64_t>(-2));
    EXPECT_EQ(ctx.r[10], 1u);
    EXPECT_EQ(ctx.r[11], 0xFFFFFFFD00000000u);
}

TEST_F(LiveGeneratorTest, UnaryOperationsAndHiLoFpCond) {
    // LoadUpper of 0x8000 gives 0x80000000 sign-extended, and that value passes through Hi into
    // r9. ToSigned32 keeps r12's low word 0xFFFFFFFE as -2. Two equal 1.5 values set FpCond to 1
    // and AlwaysFalse clears it. Setting Lo from the zero constant overwrites r14's 77.
    GeneratedFunction f([](LiveGenerator& g) {
        g.process_unary_op({U::LoadUpper, O::Rt, O::ImmZext16, false, false}, operands(0, 0, 8, 0x8000));
        g.process_unary_op({U::Copy, O::Hi, O::Rs, false, false}, operands(0, 8, 0));
        g.process_unary_op({U::Copy, O::Rd, O::Hi, false, false}, operands(9, 0, 0));
        g.process_unary_op({U::ToSigned32, O::Rd, O::Rs, false, false}, operands(10, 12, 0));
        g.process_binary_op({B::EqualS, O::FpCond, {U::Copy, U::Copy}, {O::FsF32, O::FtF32}, false, false},
                            float_operands(0, 2, 4));
        g.process_unary_op({U::Copy, O::Rd, O::FpCond, false, false}, operands(11, 0, 0));
        g.process_binary_op({B::AlwaysFalse, O::FpCond, {U::Copy, U::Copy}, {O::FsF32, O::FtF32}, false, false},
                            float_operands(0, 2, 4));
        g.process_unary_op({U::Copy, O::Rd, O::FpCond, false, false}, operands(13, 0, 0));
        g.process_unary_op({U::Copy, O::Lo, O::ZeroConst, false, false}, operands(0, 0, 0));
        g.process_unary_op({U::Copy, O::Rd, O::Lo, false, false}, operands(14, 0, 0));
    });
    ctx.r[12] = 0x00000001FFFFFFFE;
    ctx.r[14] = 77;
    ctx.f[2].fl = 1.5f;
    ctx.f[4].fl = 1.5f;
    run(f);
    EXPECT_EQ(ctx.r[8], 0xFFFFFFFF80000000u);
    EXPECT_EQ(ctx.r[9], 0xFFFFFFFF80000000u);
    EXPECT_EQ(ctx.r[10], static_cast<uint64_t>(-2));
    EXPECT_EQ(ctx.r[11], 1u);
    EXPECT_EQ(ctx.r[13], 0u);
    EXPECT_EQ(ctx.r[14], 0u);
}

TEST_F(LiveGeneratorTest, FloatOperationsAndComparisons) {
    struct Case {
        const char* name;
        B kind;
        bool single;
        double a, b, expected; // a result, or the FpCond value for comparisons
    };
    const Case cases[] = {
        {"add.s", B::AddS, true, 1.25, 2.5, 3.75},      {"sub.d", B::SubD, false, 1.0, 0.25, 0.75},
        {"mul.s", B::MulS, true, -3.0, 0.5, -1.5},      {"div.d", B::DivD, false, 1.0, 3.0, 1.0 / 3.0},
        {"c.eq.s", B::EqualS, true, 2.0, 2.0, 1},       {"c.lt.s", B::LessS, true, 1.0, 2.0, 1},
        {"c.lt.d false", B::LessD, false, 2.0, 1.0, 0}, {"c.le.d", B::LessEqualD, false, 2.0, 2.0, 1},
        {"c.eq.d NaN", B::EqualD, false, NAN, NAN, 0},  {"c.le.s", B::LessEqualS, true, 3.0, 2.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Relies on the comparison kinds lying contiguously in the enum from EqualS to LessEqualD.
        const bool compare = c.kind >= B::EqualS && c.kind <= B::LessEqualD;
        const O in0 = c.single ? O::FsF32 : O::FsF64;
        const O in1 = c.single ? O::FtF32 : O::FtF64;
        const O out = compare ? O::FpCond : (c.single ? O::FdF32 : O::FdF64);
        GeneratedFunction f([&](LiveGenerator& g) {
            // FpCond is copied into r3 in every case, but only the comparisons check it.
            g.process_binary_op({c.kind, out, {U::Copy, U::Copy}, {in0, in1}, true, true}, float_operands(6, 2, 4));
            g.process_unary_op({U::Copy, O::Rd, O::FpCond, false, false}, operands(3, 0, 0));
        });
        // A pattern in f6 shows whether a single-precision result leaves the upper half of the
        // slot alone.
        ctx.f[6].u64 = 0xAAAAAAAAAAAAAAAA;
        if (c.single) {
            ctx.f[2].fl = static_cast<float>(c.a);
            ctx.f[4].fl = static_cast<float>(c.b);
        } else {
            ctx.f[2].d = c.a;
            ctx.f[4].d = c.b;
        }
        run(f);
        if (compare) {
            EXPECT_EQ(ctx.r[3], static_cast<uint64_t>(c.expected));
        } else if (c.single) {
            EXPECT_EQ(ctx.f[6].fl, static_cast<float>(c.expected));
            EXPECT_EQ(ctx.f[6].u64 >> 32, 0xAAAAAAAAu) << "a single leaves the slot's upper half";
        } else {
            EXPECT_EQ(ctx.f[6].d, c.expected);
        }
    }
}

TEST_F(LiveGeneratorTest, FloatUnaryOperations) {
    // Expected results: neg of 2.5 gives -2.5; abs of -8 gives 8; cvt.s.w of the word -7 gives
    // -7.0f; cvt.d.s reads f2's 2.5f; cvt.d.l of -2^40 gives -1099511627776.0; trunc.w.s of -3.75
    // gives -3 in f22's low word; trunc.l.d drops the 0.9 from 1e12 + 0.9.
    GeneratedFunction f([](LiveGenerator& g) {
        g.process_unary_op({U::NegS, O::FdF32, O::FsF32, true, true}, float_operands(0, 2, 0));
        g.process_unary_op({U::AbsD, O::FdF64, O::FsF64, true, true}, float_operands(4, 6, 0));
        g.process_unary_op({U::SquareRootD, O::FdF64, O::FsF64, true, true}, float_operands(8, 10, 0));
        g.process_unary_op({U::CvtSW, O::FdF32, O::FsWord, true, false}, float_operands(12, 14, 0));
        g.process_unary_op({U::CvtDS, O::FdF64, O::FsF32, true, true}, float_operands(16, 2, 0));
        g.process_unary_op({U::CvtDL, O::FdF64, O::FsBits, true, false}, float_operands(18, 20, 0));
        g.process_unary_op({U::TruncWS, O::FdWord, O::FsF32, true, false}, float_operands(22, 24, 0));
        g.process_unary_op({U::TruncLD, O::FdBits, O::FsF64, true, false}, float_operands(26, 28, 0));
        g.process_unary_op({U::SignExtendWord, O::Rt, O::FsWord, false, false}, float_operands(0, 14, 0));
    });
    ctx.f[2].fl = 2.5f;
    ctx.f[6].d = -8.0;
    ctx.f[10].d = 2.0;
    ctx.f[14].u32l = static_cast<uint32_t>(-7);
    ctx.f[20].u64 = static_cast<uint64_t>(-(int64_t(1) << 40));
    // The upper half of f22 holds a marker that the word output must leave in place.
    ctx.f[22].u64 = 0xBBBBBBBB00000000;
    ctx.f[24].fl = -3.75f;
    ctx.f[28].d = 1e12 + 0.9;
    ctx.r[0] = 0;
    run(f);
    EXPECT_EQ(ctx.f[0].fl, -2.5f);
    EXPECT_EQ(ctx.f[4].d, 8.0);
    EXPECT_EQ(ctx.f[8].d, std::sqrt(2.0));
    EXPECT_EQ(ctx.f[12].fl, -7.0f);
    EXPECT_EQ(ctx.f[16].d, 2.5);
    EXPECT_EQ(ctx.f[18].d, -1099511627776.0);
    EXPECT_EQ(static_cast<int32_t>(ctx.f[22].u32l), -3);
    EXPECT_EQ(ctx.f[22].u64 >> 32, 0xBBBBBBBBu) << "a word output writes 4 bytes";
    EXPECT_EQ(static_cast<int64_t>(ctx.f[26].u64), 1000000000000);
}

// The converting kinds in each of the four rounding modes the FP control register can
// set: the current mode applies to cvt, the others ignore it.
TEST_F(LiveGeneratorTest, FloatToIntegerConversionsInEveryRoundingMode) {
    struct Case {
        U kind;
        bool single;
        bool wide;
        double input;
        // Expected results in the order of modes: to nearest, upward, downward and toward zero.
        int64_t nearest, up, down, zero;
    };
    // Only the cvt kinds change with the mode: 2.5 gives 2 to nearest-even, 3 upward, 2 downward
    // and 2 toward zero. Round, ceil and floor give one result in every mode, and round takes
    // halves away from zero (2.5 gives 3, -0.5 gives -1).
    const Case cases[] = {
        {U::CvtWS, true, false, 2.5, 2, 3, 2, 2},
        {U::CvtWS, true, false, -2.5, -2, -2, -3, -2},
        {U::CvtWD, false, false, 3.5, 4, 4, 3, 3},
        {U::CvtLD, false, true, -1e10 - 0.5, -10000000000, -10000000000, -10000000001, -10000000000},
        {U::CvtLS, true, true, 1.5, 2, 2, 1, 1},
        {U::RoundWS, true, false, 2.5, 3, 3, 3, 3},
        {U::RoundWD, false, false, -2.5, -3, -3, -3, -3},
        {U::RoundLD, false, true, 0.5, 1, 1, 1, 1},
        {U::RoundLS, true, true, -0.5, -1, -1, -1, -1},
        {U::CeilWS, true, false, 1.25, 2, 2, 2, 2},
        {U::CeilWD, false, false, -1.75, -1, -1, -1, -1},
        {U::CeilLD, false, true, 1e10 + 0.5, 10000000001, 10000000001, 10000000001, 10000000001},
        {U::CeilLS, true, true, -0.5, 0, 0, 0, 0},
        {U::FloorWS, true, false, -1.25, -2, -2, -2, -2},
        {U::FloorWD, false, false, 1.75, 1, 1, 1, 1},
        {U::FloorLS, true, true, 2.5, 2, 2, 2, 2},
        {U::FloorLD, false, true, -1e10 - 0.5, -10000000001, -10000000001, -10000000001, -10000000001},
    };
    const int modes[] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};
    for (const Case& c : cases) {
        // Into an odd register's word in the 32-bit float mode (the upper half of f4),
        // or into f6's own slot for 64-bit results.
        const O out = c.wide ? O::FdBits : O::FdWord;
        // The code is built once per case and run in all four modes, so the rounding applies when
        // the code runs, not when it is generated.
        GeneratedFunction f([&](LiveGenerator& g) {
            g.process_unary_op({c.kind, out, c.single ? O::FsF32 : O::FsF64, true, false},
                               float_operands(c.wide ? 6 : 5, 2, 0));
        });
        ASSERT_NE(f.function(), nullptr);
        for (int m = 0; m < 4; m++) {
            SCOPED_TRACE(std::to_string(static_cast<int>(c.kind)) + " mode " + std::to_string(m));
            if (c.single) {
                ctx.f[2].fl = static_cast<float>(c.input);
            } else {
                ctx.f[2].d = c.input;
            }
            // f4's low half is a marker for the even register that shares its slot with the odd
            // word; f6 is cleared for the 64-bit results.
            ctx.f[4].u64 = 0x1111111122222222;
            ctx.f[6].u64 = 0;
            // The host rounding mode stands in for the FP control register; it is set back to
            // nearest right after the call, so the checks and later tests round normally.
            std::fesetround(modes[m]);
            f.function()(rdram, &ctx);
            std::fesetround(FE_TONEAREST);
            const int64_t expected = (&c.nearest)[m];
            if (c.wide) {
                EXPECT_EQ(static_cast<int64_t>(ctx.f[6].u64), expected);
            } else {
                EXPECT_EQ(static_cast<int32_t>(ctx.f[4].u64 >> 32), expected);
                EXPECT_EQ(static_cast<uint32_t>(ctx.f[4].u64), 0x22222222u) << "f4 itself is left alone";
            }
        }
    }
}

// --- memory ----------------------------------------------------------------------

// Game memory as the CPU sees it: big-endian bytes at game addresses.
uint8_t byte_at(uint8_t* rdram, uint32_t addr) {
    return vantor::mem_bu(rdram, addr);
}
// Assembles size bytes high byte first: the bytes 0x81, 0x94 at addr give 0x8194.
uint64_t be_read(uint8_t* rdram, uint32_t addr, int size) {
    uint64_t v = 0;
    for (int i = 0; i < size; i++) {
        v = (v << 8) | byte_at(rdram, addr + i);
    }
    return v;
}
void fill_pattern(uint8_t* rdram) {
    // Byte i is 0x81 + 0x13 * i truncated to 8 bits (0x81, 0x94, 0xA7, ...). Since 0x13 is odd,
    // all 32 bytes differ, so any byte read or written in the wrong place shows up.
    for (uint32_t i = 0; i < 32; i++) {
        vantor::mem_bu(rdram, kData + i) = static_cast<uint8_t>(0x81 + 0x13 * i);
    }
}

uint64_t sext32(uint64_t v) {
    return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v)));
}

// What the CPU's unaligned loads give (big-endian): lwl/ldl fill the high-order bytes of
// the register from the address up to the end of the word; lwr/ldr the low-order bytes
// from the word's start up to the address. Partial word loads keep rt's upper word.
uint64_t reference_unaligned_load(uint8_t* rdram, B kind, uint32_t addr, uint64_t rt) {
    const bool dw = kind == B::Ldl || kind == B::Ldr;
    const uint32_t size = dw ? 8 : 4;
    const uint32_t k = addr & (size - 1);
    const uint32_t aligned = addr - k;
    const uint64_t mem = be_read(rdram, aligned, size);
    const uint32_t bits = 8 * size;
    const uint64_t all = dw ? ~0ull : 0xFFFFFFFFull;
    uint64_t mask, value;
    // For lwl at k = 1, the memory word m0m1m2m3 shifts to m1m2m3 00, and the mask 0xFFFFFF00
    // keeps rt's lowest byte.
    if (kind == B::Lwl || kind == B::Ldl) {
        value = (mem << (8 * k)) & all;
        mask = (all << (8 * k)) & all;
    } else {
        // For lwr at k = 1, shift = 32 - 16 = 16, so the value m0m1 fills the mask 0xFFFF; at k =
        // 3 the shift is 0 and the whole word is taken.
        const uint32_t shift = bits - 8 * (k + 1);
        value = mem >> shift;
        mask = all >> shift;
    }
    // The doubleword forms merge all 64 bits, with no sign extension.
    if (dw) {
        return (rt & ~mask) | (value & mask);
    }
    const uint32_t low = static_cast<uint32_t>((rt & ~mask) | (value & mask));
    // A full word, or lwl (whose top byte always comes from memory), sign-extends.
    if (kind == B::Lwl || mask == 0xFFFFFFFF) {
        return sext32(low);
    }
    // Otherwise lwr changed only part of the low word, and rt's upper word stays.
    return (rt & 0xFFFFFFFF00000000ull) | low;
}

TEST_F(LiveGeneratorTest, LoadsAtEveryByteOffset) {
    struct Load {
        B kind;
        int size; // bytes read by the aligned forms
        bool is_signed;
    };
    // Every aligned form with its width; Ld needs no sign extension because it fills all 64 bits.
    const Load loads[] = {{B::Lb, 1, true}, {B::Lbu, 1, false}, {B::Lh, 2, true}, {B::Lhu, 2, false},
                          {B::Lw, 4, true}, {B::Lwu, 4, false}, {B::Ld, 8, false}};
    fill_pattern(rdram);
    for (const Load& l : loads) {
        GeneratedFunction f([&](LiveGenerator& g) {
            g.process_binary_op({l.kind, O::Rt, {U::Copy, U::Copy}, {O::Rs, O::ImmSext16}, false, false},
                                operands(0, 4, 2, 0));
        });
        // Stepping by the width keeps every address aligned, across the first 16 bytes of the
        // pattern.
        for (uint32_t offset = 0; offset < 16; offset += l.size) {
            SCOPED_TRACE(std::to_string(static_cast<int>(l.kind)) + " at +" + std::to_string(offset));
            // Addresses are held as the CPU holds them, with the 32-bit game address
            // sign-extended.
            ctx.r[4] = sign_extend_32(kData + offset);
            run(f);
            uint64_t expected = be_read(rdram, kData + offset, l.size);
            if (l.is_signed) {
                const int shift = 64 - 8 * l.size;
                // Shifts the value to the top and back arithmetically, so lh of 0x8194 gives
                // 0xFFFFFFFFFFFF8194.
                expected = static_cast<uint64_t>(static_cast<int64_t>(expected << shift) >> shift);
            }
            EXPECT_EQ(ctx.r[2], expected);
        }
    }
}

TEST_F(LiveGeneratorTest, UnalignedLoadsAtEveryByteOffset) {
    fill_pattern(rdram);
    for (B kind : {B::Lwl, B::Lwr, B::Ldl, B::Ldr}) {
        const uint32_t size = (kind == B::Lwl || kind == B::Lwr) ? 4 : 8;
        GeneratedFunction f([&](LiveGenerator& g) {
            g.process_binary_op({kind, O::Rt, {U::Copy, U::Copy}, {O::Rs, O::ImmSext16}, false, false},
                                operands(0, 4, 2, 8));
        });
        for (uint32_t k = 0; k < size; k++) {
            // Two register values with different bytes, so a byte kept from rt cannot be mistaken
            // for one taken from memory.
            for (uint64_t rt : {0x0123456789ABCDEFull, 0xFEDCBA9876543210ull}) {
                SCOPED_TRACE(std::to_string(static_cast<int>(kind)) + " at +" + std::to_string(k));
                ctx.r[4] = sign_extend_32(kData + k); // the offset 8 moves it to the second doubleword
                ctx.r[2] = rt;
                run(f);
                EXPECT_EQ(ctx.r[2], reference_unaligned_load(rdram, kind, kData + 8 + k, rt));
            }
        }
    }
    // lwl at an aligned address and lwr at offset 3 read the whole word like lw.
    ctx.r[4] = sign_extend_32(kData);
    // Both forms cover the full word (mask 0xFFFFFFFF), so the result is the sign-extended word
    // whatever r2 held.
    for (auto [kind, imm] : {std::pair{B::Lwl, 0}, std::pair{B::Lwr, 3}}) {
        GeneratedFunction f([&](LiveGenerator& g) {
            g.process_binary_op({kind, O::Rt, {U::Copy, U::Copy}, {O::Rs, O::ImmSext16}, false, false},
                                operands(0, 4, 2, static_cast<uint16_t>(imm)));
        });
        ctx.r[2] = 0x5555555555555555;
        run(f);
        EXPECT_EQ(ctx.r[2], sext32(be_read(rdram, kData, 4)));
    }
}

// What the CPU's stores leave in memory (big-endian bytes).
void reference_store(std::vector<uint8_t>& bytes, S kind, uint32_t offset, uint64_t v) {
    auto put = [&](uint32_t at, int size, uint64_t value) {
        for (int i = 0; i < size; i++) {
            bytes[at + i] = static_cast<uint8_t>(value >> (8 * (size - 1 - i)));
        }
    };
    switch (kind) {
    case S::Sb: put(offset, 1, v); break;
    case S::Sh: put(offset, 2, v); break;
    case S::Sw: put(offset, 4, v); break;
    case S::Sd: put(offset, 8, v); break;
    // swl and sdl write the register's high-order bytes from the address to the end of the word;
    // swl at k = 1 writes three bytes, bits 31-24, 23-16 and 15-8 of the low word.
    case S::Swl:
    case S::Sdl: {
        const uint32_t size = kind == S::Swl ? 4 : 8;
        const uint32_t k = offset % size;
        const uint64_t value = size == 4 ? (v & 0xFFFFFFFF) : v;
        for (uint32_t i = 0; i < size - k; i++) { // the register's high-order bytes
            bytes[offset + i] = static_cast<uint8_t>(value >> (8 * (size - 1 - i)));
        }
        break;
    }
    // swr and sdr write k + 1 low-order bytes backwards from the address; with v =
    // 0xA1B2C3D4E5F60718, swr at k = 1 puts 0x18 at the address and 0x07 just before it.
    default: { // Swr, Sdr
        const uint32_t size = kind == S::Swr ? 4 : 8;
        const uint32_t k = offset % size;
        for (uint32_t i = 0; i <= k; i++) { // the register's low-order bytes, ending at the address
            bytes[offset - i] = static_cast<uint8_t>(v >> (8 * i));
        }
        break;
    }
    }
}

TEST_F(LiveGeneratorTest, StoresAtEveryByteOffset) {
    // step is the distance between the offsets tried, and span is how many bytes of offsets are
    // tried from kData + 8.
    struct Store {
        S kind;
        uint32_t step;
        uint32_t span;
    };
    const Store stores[] = {{S::Sb, 1, 8},  {S::Sh, 2, 8},  {S::Sw, 4, 8},  {S::Sd, 8, 16},
                            {S::Swl, 1, 4}, {S::Swr, 1, 4}, {S::Sdl, 1, 8}, {S::Sdr, 1, 8}};
    // Every byte differs, so each written byte can be traced to its place in the register.
    const uint64_t value = 0xA1B2C3D4E5F60718;
    for (const Store& s : stores) {
        GeneratedFunction f([&](LiveGenerator& g) { g.process_store_op({s.kind, O::Rt}, operands(0, 4, 5, 0)); });
        for (uint32_t offset = 0; offset < s.span; offset += s.step) {
            SCOPED_TRACE(std::to_string(static_cast<int>(s.kind)) + " at +" + std::to_string(offset));
            // The pattern is restored before each store, so bytes written at the previous offset
            // do not carry over.
            fill_pattern(rdram);
            std::vector<uint8_t> expected(32);
            for (uint32_t i = 0; i < 32; i++) {
                expected[i] = byte_at(rdram, kData + i);
            }
            // Starting 8 bytes into the window leaves room on both sides: sdr at the end of a
            // doubleword writes back up to 7 bytes, and sd at +8 ends at kData + 24.
            reference_store(expected, s.kind, 8 + offset, value);
            ctx.r[4] = sign_extend_32(kData + 8 + offset);
            ctx.r[5] = value;
            run(f);
            for (uint32_t i = 0; i < 32; i++) {
                EXPECT_EQ(byte_at(rdram, kData + i), expected[i]) << "byte " << i;
            }
        }
    }
}

TEST_F(LiveGeneratorTest, DoublewordsAreTwoWordsHighFirst) {
    // sdc1's operands use r4 as base with offset 8 and ft 2, so the double lands right after the
    // sd.
    GeneratedFunction f([](LiveGenerator& g) {
        g.process_store_op({S::Sd, O::Rt}, operands(0, 4, 5, 0));
        InstructionOperands sdc1 = operands(0, 4, 0, 8);
        sdc1.ft = 2;
        g.process_store_op({S::Sdc1, O::FtBits}, sdc1);
    });
    ctx.r[4] = sign_extend_32(kData);
    ctx.r[5] = 0x1122334455667788;
    ctx.f[2].d = 1.0;
    run(f);
    // The high word goes first: 0x1122334455667788 reads back as 0x11223344 and then 0x55667788.
    EXPECT_EQ(vantor::mem_wu(rdram, kData), 0x11223344u);
    EXPECT_EQ(vantor::mem_wu(rdram, kData + 4), 0x55667788u);
    EXPECT_EQ(vantor::mem_read_f64(rdram, kData + 8), 1.0);
}

// Stores through sdc1/swc1 and loads into a float register's word, in both float modes:
// an odd register is reached through the odd-register view that the mode sets.
TEST_F(LiveGeneratorTest, WordLoadsIntoFloatRegistersFollowTheFloatMode) {
    vantor::mem_wu(rdram, kData) = 0xCAFEF00D;
    GeneratedFunction f([](LiveGenerator& g) {
        InstructionOperands even = operands(0, 4, 0, 0);
        even.ft = 2;
        InstructionOperands odd = even;
        odd.ft = 5;
        g.process_binary_op({B::Lw, O::FtWord, {U::Copy, U::Copy}, {O::Rs, O::ImmSext16}, false, false}, even);
        g.process_binary_op({B::Lw, O::FtWord, {U::Copy, U::Copy}, {O::Rs, O::ImmSext16}, false, false}, odd);
    });
    // set_float_mode selects how odd registers are reached; every slot is filled with 0x77 bytes,
    // so each write shows which 4 bytes it touched.
    for (uint32_t mode : {0u, 1u}) {
        SCOPED_TRACE(mode);
        set_float_mode(&ctx, mode);
        for (FpRegister& reg : ctx.f) {
            reg.u64 = 0x7777777777777777;
        }
        ctx.r[4] = sign_extend_32(kData);
        run(f);
        EXPECT_EQ(ctx.f[2].u64, 0x77777777CAFEF00Du) << "only the first 4 bytes";
        if (mode == 0) {
            EXPECT_EQ(ctx.f[4].u64, 0xCAFEF00D77777777u) << "f5 is the upper half of f4";
            EXPECT_EQ(ctx.f[5].u64, 0x7777777777777777u);
        } else {
            EXPECT_EQ(ctx.f[5].u64, 0x77777777CAFEF00Du) << "f5 has its own slot";
            EXPECT_EQ(ctx.f[4].u64, 0x7777777777777777u);
        }
    }
}

// Addresses whose upper word is not the sign extension of the low word still reach
// only the memory image: the low 32 bits name the game address.
TEST_F(LiveGeneratorTest, WildAddressesStayInsideTheMemoryImage) {
    // r4 has 0xDEAD0000 in its upper word and kData in its low word. The sw writes 0x05060708; the
    // sd writes the doubleword at +8; the swr at 0x13, the last byte of a word, writes all four
    // bytes of that word. The lw and the ldl at +8 then read them back.
    GeneratedFunction f([](LiveGenerator& g) {
        g.process_store_op({S::Sw, O::Rt}, operands(0, 4, 5, 0));
        g.process_store_op({S::Sd, O::Rt}, operands(0, 4, 5, 8));
        g.process_store_op({S::Swr, O::Rt}, operands(0, 4, 5, 0x13));
        g.process_binary_op({B::Lw, O::Rt, {U::Copy, U::Copy}, {O::Rs, O::ImmSext16}, false, false},
                            operands(0, 4, 6, 0));
        g.process_binary_op({B::Ldl, O::Rt, {U::Copy, U::Copy}, {O::Rs, O::ImmSext16}, false, false},
                            operands(0, 4, 7, 8));
    });
    ctx.r[4] = 0xDEAD000000000000ull | kData; // far outside any mapping when taken as 64 bits
    ctx.r[5] = 0x0102030405060708;
    ctx.r[7] = 0;
    run(f);
    EXPECT_EQ(vantor::mem_wu(rdram, kData), 0x05060708u);
    EXPECT_EQ(vantor::mem_read_d(rdram, kData + 8), 0x0102030405060708u);
    EXPECT_EQ(vantor::mem_wu(rdram, kData + 0x10), 0x05060708u);
    EXPECT_EQ(ctx.r[6], 0x05060708u);
    EXPECT_EQ(ctx.r[7], 0x0102030405060708u);
}

// A HI16/LO16 pair whose address has bit 15 set: the upper half is one more than the
// address's top 16 bits, so that adding the sign-extended low half gives it back.
TEST_F(LiveGeneratorTest, RelocatedAddressPairs) {
    // The generated code reads section addresses through these arrays by index: local section 1 is
    // 0x80108000 and reference section 3 is kData.
    int32_t local_sections[2] = {0, static_cast<int32_t>(0x80108000)};
    int32_t reference_sections[4] = {0, 0, 0, static_cast<int32_t>(kData)};
    LiveGeneratorInputs inputs;
    inputs.local_section_addresses = local_sections;
    inputs.reference_section_addresses = reference_sections;
    // Copies the operands and tags them with relocation type 5 (HI16) or 6 (LO16), a section index
    // and a target offset within that section.
    auto reloc = [](uint8_t type, uint16_t section, uint32_t offset, bool reference, InstructionOperands o) {
        o.relocation_type = type;
        o.relocation_section = section;
        o.relocation_target_offset = offset;
        o.tag_as_reference = reference;
        return o;
    };
    // sym = 0x80108010 has bit 15 set in its low half 0x8010, so %hi is 0x8011: lui gives
    // 0x80110000, and adding 0x8010 sign-extended (-0x7FF0) gives 0x80108010. The 0x1234
    // immediates are replaced. ref = kData + 0x20 has %hi 0x8010 and %lo 0x20.
    GeneratedFunction f(
        [&](LiveGenerator& g) {
            // lui t0, %hi(sym); addiu t0, t0, %lo(sym) with sym = section 1 + 0x10
            g.process_unary_op({U::LoadUpper, O::Rt, O::ImmZext16, false, false},
                               reloc(5, 1, 0x10, false, operands(0, 0, 8, 0x1234)));
            g.process_binary_op({B::Add32, O::Rt, {U::Copy, U::Copy}, {O::Rs, O::ImmSext16}, false, false},
                                reloc(6, 1, 0x10, false, operands(0, 8, 9, 0x1234)));
            // lui t1, %hi(ref); lw t2, %lo(ref)(t1); sw t2, %lo(ref+4)(t1) with ref in game section 3
            g.process_unary_op({U::LoadUpper, O::Rt, O::ImmZext16, false, false},
                               reloc(5, 3, 0x20, true, operands(0, 0, 10, 0)));
            g.process_binary_op({B::Lw, O::Rt, {U::Copy, U::Copy}, {O::Rs, O::ImmSext16}, false, false},
                                reloc(6, 3, 0x20, true, operands(0, 10, 11, 0)));
            g.process_store_op({S::Sw, O::Rt}, reloc(6, 3, 0x24, true, operands(0, 10, 11, 0)));
        },
        inputs);
    vantor::mem_wu(rdram, kData + 0x20) = 0x600DF00D;
    run(f);
    EXPECT_EQ(ctx.r[8], 0xFFFFFFFF80110000u);
    EXPECT_EQ(ctx.r[9], 0xFFFFFFFF80108010u);
    EXPECT_EQ(ctx.r[10], sign_extend_32(kData));
    EXPECT_EQ(ctx.r[11], 0x600DF00Du);
    EXPECT_EQ(vantor::mem_wu(rdram, kData + 0x24), 0x600DF00Du);

    // The section's address is read when the code runs, not when it is generated.
    local_sections[1] = static_cast<int32_t>(0x80200000);
    run(f);
    // The same code now gives 0x80200000 + 0x10.
    EXPECT_EQ(ctx.r[9], 0xFFFFFFFF80200010u);
}

TEST(LiveGeneratorRefusals, OperationsTheGeneratorCannotExpress) {
    // Sets only the relocation type, on a copy of the operands.
    auto with_reloc = [](uint8_t type, InstructionOperands o) {
        o.relocation_type = type;
        return o;
    };
    struct Case {
        const char* name;
        std::function<void(LiveGenerator&)> emit;
    };
    // Each emission here is refused: generation fails, and finish reports no good output and gives
    // no functions. The kinds 45 (Reserved) and 47, which lies past the last kind, are both among
    // them.
    const Case cases[] = {
        {"word-kind input",
         [](LiveGenerator& g) {
             g.process_binary_op({B::Add32, O::Rd, {U::Copy, U::Copy}, {O::FsWord, O::Rt}, false, false},
                                 operands(3, 4, 5));
         }},
        {"word-kind output of an addition",
         [](LiveGenerator& g) {
             g.process_binary_op({B::Add32, O::FdWord, {U::Copy, U::Copy}, {O::Rs, O::Rt}, false, false},
                                 operands(3, 4, 5));
         }},
        {"kind 45", [](LiveGenerator& g) { g.process_binary_op(rd_op(B::Reserved), operands(3, 4, 5)); }},
        {"kind past the last",
         [](LiveGenerator& g) { g.process_binary_op(rd_op(static_cast<B>(47)), operands(3, 4, 5)); }},
        {"high word",
         [](LiveGenerator& g) {
             g.process_unary_op({U::Copy, O::FdHighWord, O::Rt, false, false}, operands(3, 4, 5));
         }},
        {"first conversion MaskShift5",
         [](LiveGenerator& g) { g.process_binary_op(rd_op(B::Add64, U::MaskShift5), operands(3, 4, 5)); }},
        {"LO16 on a subtraction",
         [&](LiveGenerator& g) {
             g.process_binary_op({B::Sub32, O::Rt, {U::Copy, U::Copy}, {O::Rs, O::ImmSext16}, false, false},
                                 with_reloc(6, operands(0, 4, 5)));
         }},
        {"LO16 with a register input",
         [&](LiveGenerator& g) { g.process_binary_op(rd_op(B::Add32), with_reloc(6, operands(3, 4, 5))); }},
        {"HI16 on a plain copy",
         [&](LiveGenerator& g) {
             g.process_unary_op({U::Copy, O::Rt, O::ImmZext16, false, false}, with_reloc(5, operands(0, 0, 5)));
         }},
        {"HI16 on an addition",
         [&](LiveGenerator& g) {
             g.process_binary_op({B::Add32, O::Rt, {U::Copy, U::Copy}, {O::Rs, O::ImmSext16}, false, false},
                                 with_reloc(5, operands(0, 4, 5)));
         }},
        {"LoadUpper from a register",
         [](LiveGenerator& g) {
             g.process_unary_op({U::LoadUpper, O::Rt, O::Rs, false, false}, operands(0, 4, 5));
         }},
        {"conversion-only kind",
         [](LiveGenerator& g) {
             g.process_unary_op({U::ToUnsigned32, O::Rt, O::Rs, false, false}, operands(0, 4, 5));
         }},
        {"unary word to word",
         [](LiveGenerator& g) {
             g.process_unary_op({U::Copy, O::FdWord, O::FsWord, false, false}, float_operands(0, 2, 4));
         }},
        {"store with a HI16 relocation",
         [&](LiveGenerator& g) {
             g.process_store_op({S::Sw, O::Rt}, with_reloc(5, operands(0, 4, 5)));
         }},
        {"named call", [](LiveGenerator& g) { g.emit_call_named_function("printf"); }},
    };
    // A single refused emission leaves the whole output unusable, with no function pointers at
    // all.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GeneratedFunction f(c.emit);
        EXPECT_TRUE(f.failed());
        EXPECT_FALSE(f.output().good);
        EXPECT_TRUE(f.output().functions.empty());
    }

    // Not refusals: an output of register 0, a word output of Lw, mtc1's copy of a word.
    for (auto emit : std::vector<std::function<void(LiveGenerator&)>>{
             [](LiveGenerator& g) { g.process_binary_op(rd_op(B::Reserved), operands(0, 4, 5)); },
             [](LiveGenerator& g) {
                 g.process_binary_op({B::Lw, O::FtWord, {U::Copy, U::Copy}, {O::Rs, O::ImmSext16}, false, false},
                                     operands(0, 4, 5));
             },
             [](LiveGenerator& g) {
                 g.process_unary_op({U::Copy, O::FsWord, O::Rt, false, false}, operands(0, 0, 5));
             }}) {
        GeneratedFunction f(emit);
        EXPECT_FALSE(f.failed());
        EXPECT_TRUE(f.output().good);
    }
}

// --- linking ----------------------------------------------------------------------

struct ImportCall {
    // The arguments that one call of imported received, kept for later checks.
    uint8_t* rdram;
    MipsContext* ctx;
    uint64_t a0;
};
std::vector<ImportCall> g_import_calls;

// Records the call, then increments a0 so the next call sees a larger value; the recorded a0
// values therefore show the order of the calls.
void imported(uint8_t* rdram, MipsContext* ctx) {
    g_import_calls.push_back({rdram, ctx, ctx->r[4]});
    ctx->r[4] += 1;
}

// Shows that it ran by setting r3.
void referenced(uint8_t*, MipsContext* ctx) {
    ctx->r[3] = 0xBEEF;
}

TEST_F(LiveGeneratorTest, LocalImportAndReferenceCallsAreLinked) {
    g_import_calls.clear();
    const CodeContext context;
    LiveGeneratorOutput output;
    {
        // Three function slots; slot 2 is never started, so its pointer stays null.
        LiveGenerator g(3, {});
        g.emit_function_start("caller", 0);
        // Calls slot 1, which is started only later; the call still reaches the callee once finish
        // links the output.
        g.emit_call_local_function(context, 1);
        g.emit_call_reference_symbol(context, kSectionImport, 3, 0x10); // the offset does not matter
        // Import 3 is called twice and import 5 once, so import_calls counts 2 and 1.
        g.emit_call_reference_symbol(context, kSectionImport, 5, 0);
        g.emit_call_reference_symbol(context, kSectionImport, 3, 0);
        // A call into game section 2 at offset 0x40; the reference symbol packs the offset into
        // the upper 32 bits and the section into the lower 32: 0x0000004000000002.
        g.emit_call_reference_symbol(context, 2, 0, 0x40);
        g.emit_return(context, 0);
        g.emit_function_end();
        g.emit_function_start("callee", 1);
        g.process_binary_op({B::Add32, O::Rt, {U::Copy, U::Copy}, {O::Rs, O::ImmSext16}, false, false},
                            operands(0, 0, 2, 5));
        g.emit_return(context, 1);
        g.emit_function_end();
        output = g.finish();
        EXPECT_FALSE(g.failed());
    } // the output's code outlives the generator
    ASSERT_TRUE(output.good);
    ASSERT_EQ(output.functions.size(), 3u);
    EXPECT_NE(output.functions[0], nullptr);
    EXPECT_NE(output.functions[1], nullptr);
    EXPECT_EQ(output.functions[2], nullptr) << "never started";
    EXPECT_TRUE(output.jump_tables.empty());
    EXPECT_TRUE(output.name_copies.empty());
    EXPECT_EQ(output.import_calls.count(3), 2u);
    EXPECT_EQ(output.import_calls.count(5), 1u);
    ASSERT_EQ(output.reference_call_count(), 1u);
    EXPECT_EQ(output.reference_call_symbol(0), 0x0000004000000002u);

    // Import addresses are patched into the finished code after finish; the same target serves
    // both imports.
    output.set_import_address(3, reinterpret_cast<const void*>(&imported));
    output.set_import_address(5, reinterpret_cast<const void*>(&imported));
    output.set_import_address(9, reinterpret_cast<const void*>(&referenced)); // none recorded: nothing
    output.set_reference_call_address(0, reinterpret_cast<const void*>(&referenced));

    // Order of effects: the callee sets v0 to 5, the three import calls see a0 as 10, 11 and 12,
    // and the reference call sets r3.
    ctx.r[4] = 10;
    output.functions[0](rdram, &ctx);
    EXPECT_EQ(ctx.r[2], 5u) << "the local callee ran";
    ASSERT_EQ(g_import_calls.size(), 3u);
    for (size_t i = 0; i < 3; i++) {
        EXPECT_EQ(g_import_calls[i].rdram, rdram);
        EXPECT_EQ(g_import_calls[i].ctx, &ctx);
        EXPECT_EQ(g_import_calls[i].a0, 10 + i);
    }
    EXPECT_EQ(ctx.r[3], 0xBEEFu);
}

// A call to a slot that was never started makes finish refuse the output, even though no single
// emission failed.
TEST(LiveGeneratorLinking, ACallOfAFunctionNeverStartedGivesNoOutput) {
    const CodeContext context;
    LiveGenerator g(2, {});
    g.emit_function_start("caller", 0);
    g.emit_call_local_function(context, 1);
    g.emit_return(context, 0);
    g.emit_function_end();
    LiveGeneratorOutput output = g.finish();
    EXPECT_FALSE(output.good);
    EXPECT_FALSE(g.failed()) << "not an emission failure";
    EXPECT_TRUE(output.functions.empty());
}

std::vector<std::pair<size_t, uint64_t>> g_hooks_run; // slot, v0
// Receives the hook slot as a third argument and records it together with v0 at that moment.
void record_hook(uint8_t*, MipsContext* ctx, size_t slot) {
    g_hooks_run.emplace_back(slot, ctx->r[2]);
}

TEST_F(LiveGeneratorTest, EntryAndReturnHooksRunWithTheirSlots) {
    LiveGeneratorInputs inputs;
    inputs.run_hook = record_hook;
    // Pairs of function index and hook slot: function 0 gets entry slot 4 and return slot 9.
    inputs.entry_hooks = {{0, 4}};
    inputs.return_hooks = {{0, 9}};
    GeneratedFunction f(
        [](LiveGenerator& g) {
            g.process_binary_op({B::Add32, O::Rt, {U::Copy, U::Copy}, {O::Rs, O::ImmSext16}, false, false},
                                operands(0, 0, 2, 42));
        },
        inputs);
    ctx.r[2] = 1;
    // The record is global, so it is cleared before the run.
    g_hooks_run.clear();
    run(f);
    // The entry hook runs before the body, the return hook sees its result.
    EXPECT_EQ(g_hooks_run, (std::vector<std::pair<size_t, uint64_t>>{{4, 1}, {9, 42}}));
}

// --- bound call stubs -------------------------------------------------------------

uint64_t g_bound_value = 0;
// Records the value bound into the stub and leaves a result in v0.
void bound_target(uint8_t*, MipsContext* ctx, uint64_t value) {
    g_bound_value = value;
    ctx->r[2] = 0x1234;
}

TEST_F(LiveGeneratorTest, BoundCallStubsPassTheirValue) {
    // The stub calls bound_target with 7 as its third argument, whatever the caller passes there.
    BoundCallStub stub = create_bound_call_stub(bound_target, 7);
    ASSERT_NE(stub.entry, nullptr);
    // Called with anything at all in the third argument register.
    using ThreeArguments = void(uint8_t*, MipsContext*, uint64_t);
    reinterpret_cast<ThreeArguments*>(reinterpret_cast<void*>(stub.entry))(rdram, &ctx, 0xDEADBEEF);
    EXPECT_EQ(g_bound_value, 7u);
    EXPECT_EQ(ctx.r[2], 0x1234u) << "the target's result reaches the caller";

    // A value wider than 32 bits passes whole: upper word 3, lower word 2.
    BoundCallStub wide = create_bound_call_stub(bound_target, (uint64_t(3) << 32) | 2);
    wide.entry(rdram, &ctx);
    EXPECT_EQ(g_bound_value, 0x0000000300000002u);

    // reset clears both the entry and the code it points into.
    stub.reset();
    EXPECT_EQ(stub.entry, nullptr);
    EXPECT_FALSE(stub.code);
}

} // namespace

// --- every table entry, control flow --------------------------------------------

namespace {

// Every operation record of the instruction tables is accepted, so that any mod
// instruction that maps to one can be translated.
TEST(LiveGeneratorTables, EveryTableOperationIsEmitted) {
    // Distinct registers and a nonzero immediate and shift amount give every record fields to
    // read.
    InstructionOperands o = n64vantor_test::operands(3, 4, 5, 0x10);
    o.fd = 6;
    o.fs = 8;
    o.ft = 10;
    o.sa = 2;
    // Generation must succeed for each record; the mnemonic names the one that fails.
    for (const auto& [id, op] : binary_op_map) {
        GeneratedFunction f([&](LiveGenerator& g) { g.process_binary_op(op, o); });
        EXPECT_TRUE(f.output().good) << mnemonic(id);
    }
    for (const auto& [id, op] : unary_op_map) {
        GeneratedFunction f([&](LiveGenerator& g) { g.process_unary_op(op, o); });
        EXPECT_TRUE(f.output().good) << mnemonic(id);
    }
    for (const auto& [id, op] : store_op_map) {
        GeneratedFunction f([&](LiveGenerator& g) { g.process_store_op(op, o); });
        EXPECT_TRUE(f.output().good) << mnemonic(id);
    }
}

// addiu v0, zero, value: v0 becomes the sign-extended immediate.
void set_v0(LiveGenerator& g, uint16_t value) {
    g.process_binary_op({B::Add32, O::Rt, {U::Copy, U::Copy}, {O::Rs, O::ImmSext16}, false, false},
                        n64vantor_test::operands(0, 0, 2, value));
}

// The arguments of the last switch error reported.
struct SwitchError {
    std::string function;
    uint32_t instr_vram = 0;
    uint32_t jtbl_vram = 0;
};
SwitchError g_switch_error;
void record_switch_error(const char* function, uint32_t instr_vram, uint32_t jtbl_vram) {
    g_switch_error = {function, instr_vram, jtbl_vram};
}

TEST_F(LiveGeneratorTest, SwitchesJumpThroughTheirTablesAndCheckTheIndex) {
    CodeContext context;
    Section section;
    section.ram_addr = 0x80400000;
    section.relocatable = true;
    context.sections.push_back(section);
    // The section is relocatable, so the table and its targets move with the load address: the
    // table at 0x80400040 is read at 0x80500040.
    int32_t local_sections[1] = {static_cast<int32_t>(0x80500000)}; // where the section was loaded
    LiveGeneratorInputs inputs;
    inputs.local_section_addresses = local_sections;
    inputs.switch_error = record_switch_error;

    JumpTableInfo table;
    table.vram = 0x80400040;
    table.jr_vram = 0x80400010;
    table.entries = {0x80400020, 0x80400028, 0x80400030};
    LiveGenerator g(1, inputs);
    g.emit_function_start("switcher", 0);
    // Register 4 holds the address of the entry to read.
    g.emit_switch(context, table, 4);
    for (uint16_t i = 0; i < 3; i++) {
        char label[16];
        // Label names match the entries' addresses in the form L_%08X, e.g. L_80400028, which is
        // how the switch finds its targets.
        std::snprintf(label, sizeof(label), "L_%08X", table.entries[i]);
        g.emit_label(label);
        set_v0(g, static_cast<uint16_t>(i + 1));
        g.emit_return(context, 0);
    }
    g.emit_function_end();
    const LiveGeneratorOutput output = g.finish();
    ASSERT_TRUE(output.good);
    EXPECT_EQ(output.jump_tables.size(), 1u);
    EXPECT_EQ(output.name_copies.size(), 1u);

    // The register holds the address of the entry being read: table + 4 * index.
    for (uint32_t index = 0; index < 3; index++) {
        // Index 1 gives 0x80500044, the second entry, whose code returns 2.
        ctx.r[4] = sign_extend_32(0x80500040 + 4 * index);
        output.functions[0](rdram, &ctx);
        EXPECT_EQ(ctx.r[2], index + 1);
    }
    // 12 bytes past the table start is index 3, one past the three entries; instead of jumping,
    // the switch reports an error naming the function, the jr and the table.
    ctx.r[4] = sign_extend_32(0x80500040 + 12);
    output.functions[0](rdram, &ctx);
    EXPECT_EQ(g_switch_error.function, "switcher");
    EXPECT_EQ(g_switch_error.instr_vram, 0x80400010u);
    EXPECT_EQ(g_switch_error.jtbl_vram, 0x80400040u);
}

TEST_F(LiveGeneratorTest, LabelsGotosAndBranches) {
    struct Case {
        const char* name;
        BranchOperation op;
        uint64_t rs;
        bool taken;
    };
    // Signed, -1 < 0 is taken; unconverted, ~0 compared as unsigned is not below 0; 7 == 7 is
    // taken; 6 >= 7 is not.
    const Case cases[] = {
        {"signed less than zero",
         {B::Less, {U::ToSigned64, U::Copy}, {O::Rs, O::ZeroConst}, false, false},
         ~0ull,
         true},
        {"unsigned less than zero", {B::Less, {U::Copy, U::Copy}, {O::Rs, O::ZeroConst}, false, false}, ~0ull, false},
        {"equal", {B::Equal, {U::Copy, U::Copy}, {O::Rs, O::Rt}, false, false}, 7, true},
        {"greater equal", {B::GreaterEqual, {U::ToSigned64, U::Copy}, {O::Rs, O::Rt}, false, false}, 6, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Control path: v0 is set to 1, the code jumps forward past the 99, then back, the branch
        // sets v0 to 2 only when taken, and the code jumps to end; v0 ends as 2 if the branch was
        // taken, else 1.
        GeneratedFunction f([&](LiveGenerator& g) {
            set_v0(g, 1);
            g.emit_goto_label("forward"); // placed later
            set_v0(g, 99);                // skipped
            g.emit_label("back");
            g.emit_branch_condition(c.op, n64vantor_test::operands(0, 4, 5));
            set_v0(g, 2); // runs only when taken
            g.emit_branch_close();
            g.emit_goto_label("end");
            g.emit_label("forward");
            g.emit_label("forward");   // a second label of one name: the first stays
            g.emit_goto_label("back"); // placed earlier
            g.emit_label("end");
        });
        ctx.r[2] = 0;
        ctx.r[4] = c.rs;
        ctx.r[5] = 7;
        run(f);
        EXPECT_EQ(ctx.r[2], c.taken ? 2u : 1u);
    }
}

TEST(LiveGeneratorControlFlow, MisusedLabelsAndBranchesFail) {
    const BranchOperation eq{B::Equal, {U::Copy, U::Copy}, {O::Rs, O::Rt}, false, false};
    // Each misuse makes the output not good: a goto to a label never placed, a branch opened while
    // another is open, a close with no branch open, and a branch condition with ToUnsigned64 on
    // its first input.
    const std::vector<std::function<void(LiveGenerator&)>> misuses = {
        [](LiveGenerator& g) { g.emit_goto_label("nowhere"); },
        [&](LiveGenerator& g) {
            g.emit_branch_condition(eq, n64vantor_test::operands(0, 4, 5));
            g.emit_branch_condition(eq, n64vantor_test::operands(0, 4, 5));
        },
        [](LiveGenerator& g) { g.emit_branch_close(); },
        [](LiveGenerator& g) {
            g.emit_branch_condition({B::Less, {U::ToUnsigned64, U::Copy}, {O::Rs, O::Rt}, false, false},
                                    n64vantor_test::operands(0, 4, 5));
        },
    };
    for (size_t i = 0; i < misuses.size(); i++) {
        SCOPED_TRACE(i);
        GeneratedFunction f(misuses[i]);
        EXPECT_FALSE(f.output().good);
    }
}

} // namespace

namespace {

// The permissions of the mapping that holds `address`, as /proc/self/maps shows them.
std::string mapping_permissions(const void* address) {
    // Each line of /proc/self/maps starts with start-end addresses in hex, followed by a
    // permission string such as r-xp.
    FILE* maps = std::fopen("/proc/self/maps", "r");
    if (!maps) {
        // The result is empty when the file cannot be opened, or when no mapping holds the
        // address.
        return "";
    }
    char line[512];
    std::string result;
    const uintptr_t a = reinterpret_cast<uintptr_t>(address);
    while (std::fgets(line, sizeof(line), maps)) {
        unsigned long start, end;
        char perms[8];
        // %7s keeps the permissions within the 8-byte buffer; the range is half-open, with start
        // included and end excluded.
        if (std::sscanf(line, "%lx-%lx %7s", &start, &end, perms) == 3 && a >= start && a < end) {
            result = perms;
            break;
        }
    }
    std::fclose(maps);
    return result;
}

// The code is read-execute after finish and stays so after set_import_address patches it, and a
// bound stub's code is read-execute too; only the first three permission characters are compared.
TEST(ExecutableMemoryTest, CodeIsNeverWritableAndExecutableAtOnce) {
    const CodeContext context;
    LiveGenerator g(1, {});
    g.emit_function_start("f", 0);
    // The import call gives set_import_address something to patch.
    g.emit_call_reference_symbol(context, kSectionImport, 0, 0);
    g.emit_return(context, 0);
    g.emit_function_end();
    LiveGeneratorOutput output = g.finish();
    ASSERT_TRUE(output.good);
    EXPECT_EQ(mapping_permissions(output.code.data()).substr(0, 3), "r-x");
    output.set_import_address(0, reinterpret_cast<const void*>(&referenced));
    EXPECT_EQ(mapping_permissions(output.code.data()).substr(0, 3), "r-x") << "patching restores read-execute";

    BoundCallStub stub = create_bound_call_stub(bound_target, 1);
    EXPECT_EQ(mapping_permissions(reinterpret_cast<const void*>(stub.entry)).substr(0, 3), "r-x");
}

} // namespace
