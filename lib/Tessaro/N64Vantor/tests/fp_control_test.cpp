// The FP control register on emitted code: the rounding mode in the host thread's
// floating-point environment, float arithmetic and conversions in every mode, and the
// 32-bit conversions of values no word holds.
#include <n64vantor/instruction_tables.h>
#include <n64vantor/live_generator.h>

#include "generated_function.h"

#include <test_support/game_memory.h>

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <barrier>
#include <bit>
#include <cfenv>
#include <cmath>
#include <thread>

namespace fp_control_test {

using namespace N64Vantor;
using n64vantor_test::float_operands;
using n64vantor_test::GeneratedFunction;

// ctc1 t0, $31; cfc1 t1, $31; cfc1 zero, $31
GeneratedFunction write_then_read() {
    return GeneratedFunction([](LiveGenerator& g) {
        g.emit_fp_control_write(8);
        g.emit_fp_control_read(9);
        g.emit_fp_control_read(0);
    });
}

class FpControl : public test_support::GameMemoryTest {
protected:
    void TearDown() override { std::fesetround(FE_TONEAREST); }
};

TEST_F(FpControl, WritesTakeTheModeBitsAndReadsGiveThemAlone) {
    const GeneratedFunction f = write_then_read();
    ASSERT_NE(f.function(), nullptr);
    struct Case {
        uint64_t written;
        uint64_t read;
        int host;
    };
    const Case cases[] = {{0, 0, FE_TONEAREST},
                          {1, 1, FE_TOWARDZERO},
                          {2, 2, FE_UPWARD},
                          {3, 3, FE_DOWNWARD},
                          {0xFFFFFFFFFFFFFF01, 1, FE_TOWARDZERO},
                          {0x0000000000000F02, 2, FE_UPWARD},
                          {0x7C, 0, FE_TONEAREST}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        ctx.r[8] = c.written;
        f.function()(rdram, &ctx);
        EXPECT_EQ(ctx.r[9], c.read);
        EXPECT_EQ(std::fegetround(), c.host);
        EXPECT_EQ(ctx.r[0], 0u);
        // Enable and flag bits of the write reach no host state: every exception stays masked.
        EXPECT_EQ(_mm_getcsr() & 0x1F80u, 0x1F80u);
    }
}

TEST_F(FpControl, EachThreadKeepsItsOwnMode) {
    const GeneratedFunction f = write_then_read();
    ASSERT_NE(f.function(), nullptr);
    MipsFunction* function = f.function();
    std::barrier both_written(2);
    auto thread = [&](uint32_t mode, uint64_t& fresh, uint64_t& after) {
        MipsContext local = test_support::make_context();
        set_float_mode(&local, 0);
        fresh = get_mips_rounding_mode();
        local.r[8] = mode;
        function(rdram, &local);
        both_written.arrive_and_wait(); // the other thread has written its mode too
        local.r[8] = get_mips_rounding_mode();
        function(rdram, &local);
        after = local.r[9];
    };
    uint64_t fresh_a = 9, fresh_b = 9, after_a = 9, after_b = 9;
    std::thread a(thread, 1u, std::ref(fresh_a), std::ref(after_a));
    std::thread b(thread, 3u, std::ref(fresh_b), std::ref(after_b));
    a.join();
    b.join();
    EXPECT_EQ(fresh_a, 0u);
    EXPECT_EQ(fresh_b, 0u);
    EXPECT_EQ(after_a, 1u);
    EXPECT_EQ(after_b, 3u);
    EXPECT_EQ(get_mips_rounding_mode(), 0u) << "nor did they change this thread's";
}

// The mode the code wrote rounds its arithmetic and its conversions of halves, single and
// double, to a word and to a doubleword: nearest goes to the even neighbour, the directed
// modes go their own way on both signs.
TEST_F(FpControl, FloatCodeRoundsInTheModeTheCodeWrote) {
    // ctc1 t0; add.s f0, f2, f4; cvt.w.s f6, f8; cvt.w.d f10, f12; cvt.l.s f14, f8; cvt.l.d f16, f12
    GeneratedFunction f([](LiveGenerator& g) {
        g.emit_fp_control_write(8);
        g.process_binary_op(binary_op_map.at(InstrId::add_s), float_operands(0, 2, 4));
        g.process_unary_op(unary_op_map.at(InstrId::cvt_w_s), float_operands(6, 8, 0));
        g.process_unary_op(unary_op_map.at(InstrId::cvt_w_d), float_operands(10, 12, 0));
        g.process_unary_op(unary_op_map.at(InstrId::cvt_l_s), float_operands(14, 8, 0));
        g.process_unary_op(unary_op_map.at(InstrId::cvt_l_d), float_operands(16, 12, 0));
    });
    ASSERT_NE(f.function(), nullptr);
    // By MIPS mode: nearest, toward zero, up, down. The sum is 1 + 2^-24.
    const uint32_t sum_bits[4] = {0x3F800000, 0x3F800000, 0x3F800001, 0x3F800000};
    const double inputs[] = {-2.5, -1.5, -0.5, 0.5, 1.5, 2.5};
    const int64_t expected[4][6] = {
        {-2, -2, 0, 0, 2, 2}, {-2, -1, 0, 0, 1, 2}, {-2, -1, 0, 1, 2, 3}, {-3, -2, -1, 0, 1, 2}};
    for (uint32_t mode = 0; mode < 4; mode++) {
        for (size_t i = 0; i < std::size(inputs); i++) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " of " << inputs[i]);
            ctx.r[8] = mode;
            ctx.f[2].fl = 1.0f;
            ctx.f[4].fl = std::ldexp(1.0f, -24);
            ctx.f[8].fl = static_cast<float>(inputs[i]);
            ctx.f[12].d = inputs[i];
            f.function()(rdram, &ctx);
            std::fesetround(FE_TONEAREST);
            EXPECT_EQ(ctx.f[0].u32l, sum_bits[mode]) << "add.s";
            EXPECT_EQ(static_cast<int32_t>(ctx.f[6].u32l), expected[mode][i]) << "cvt.w.s";
            EXPECT_EQ(static_cast<int32_t>(ctx.f[10].u32l), expected[mode][i]) << "cvt.w.d";
            EXPECT_EQ(static_cast<int64_t>(ctx.f[14].u64), expected[mode][i]) << "cvt.l.s";
            EXPECT_EQ(static_cast<int64_t>(ctx.f[16].u64), expected[mode][i]) << "cvt.l.d";
        }
    }
}

TEST_F(FpControl, WordConversionsOfValuesNoWordHolds) {
    const InstrId conversions[] = {InstrId::cvt_w_s,   InstrId::cvt_w_d,   InstrId::round_w_s, InstrId::round_w_d,
                                   InstrId::trunc_w_s, InstrId::trunc_w_d, InstrId::ceil_w_s,  InstrId::ceil_w_d,
                                   InstrId::floor_w_s, InstrId::floor_w_d};
    const double values[] = {3e9, -3e9, 4294967808.0, std::nan("")};
    for (InstrId id : conversions) {
        const UnaryOperation op = unary_op_map.at(id);
        const bool single = op.input == OperandKind::FsF32;
        GeneratedFunction f([&](LiveGenerator& g) { g.process_unary_op(op, float_operands(4, 2, 0)); });
        ASSERT_NE(f.function(), nullptr);
        for (double value : values) {
            SCOPED_TRACE(testing::Message() << mnemonic(id) << " " << value);
            if (single) {
                ctx.f[2].fl = static_cast<float>(value);
            } else {
                ctx.f[2].d = value;
            }
            ctx.f[4].u64 = 0;
            f.function()(rdram, &ctx);
            EXPECT_EQ(ctx.f[4].u32l, 0x80000000u);
        }
    }
}

// Ordered and unordered compares share one operation: on NaN an unordered "less" is
// false like the ordered one, unlike on the console (the translator's rule).
TEST_F(FpControl, UnorderedComparesOfNaNAreFalseLikeOrderedOnes) {
    for (InstrId id : {InstrId::c_ult_s, InstrId::c_olt_s, InstrId::c_ule_s, InstrId::c_ueq_s}) {
        SCOPED_TRACE(mnemonic(id));
        GeneratedFunction f([&](LiveGenerator& g) {
            g.process_binary_op(binary_op_map.at(id), float_operands(0, 2, 4));
            g.process_unary_op({UnaryOpKind::Copy, OperandKind::Rd, OperandKind::FpCond, false, false},
                               n64vantor_test::operands(2, 0, 0));
        });
        ASSERT_NE(f.function(), nullptr);
        ctx.f[2].fl = std::nanf("");
        ctx.f[4].fl = 1.0f;
        ctx.r[2] = 7;
        f.function()(rdram, &ctx);
        EXPECT_EQ(ctx.r[2], 0u);
    }
}

} // namespace fp_control_test
