/*
 * Checks the kit against the console's results: division and conversions where the host would trap
 * or be undefined, sign extension and register pairs, frames that restore sp when unwound, frame
 * sizes that end the process, and calls reaching fakes through the function table.
 */
#include <game/kit.h>

#include <test_support/fake_function.h>
#include <test_support/game_memory.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace kit_test {

namespace {

using namespace game;
using test_support::GameMemoryTest;

TEST(KitDivision, GivesTheConsoleResultsWithoutTrapping) {
    struct Case {
        int32_t n, d;
        uint32_t q, r;
    };
    // Remainders take the dividend's sign (-7 / 2 leaves -1, 7 / -2 leaves 1); a zero divisor
    // gives quotient -1 or 1 by the dividend's sign, with the dividend as remainder.
    const Case cases[] = {
        {7, 2, 3, 1},
        {-7, 2, uint32_t(-3), uint32_t(-1)},
        {7, -2, uint32_t(-3), 1},
        {5, 0, 0xFFFFFFFFu, 5},
        {-5, 0, 1, uint32_t(-5)},
        {INT32_MIN, -1, uint32_t(INT32_MIN), 0},
    };
    for (const Case& c : cases) {
        const DivResult32 r = div_s32(c.n, c.d);
        EXPECT_EQ(r.quotient, c.q) << c.n << " / " << c.d;
        EXPECT_EQ(r.remainder, c.r) << c.n << " % " << c.d;
    }
    // Unsigned division by zero gives all ones and keeps the dividend as remainder.
    EXPECT_EQ(div_u32(0xFFFFFFFFu, 0).quotient, 0xFFFFFFFFu);
    EXPECT_EQ(div_u32(0xFFFFFFFFu, 0).remainder, 0xFFFFFFFFu);
    EXPECT_EQ(div_u32(0xFFFFFFFFu, 16).quotient, 0x0FFFFFFFu);
    EXPECT_EQ(div_s64(INT64_MIN, -1).quotient, uint64_t(INT64_MIN));
    EXPECT_EQ(div_s64(-9, 0).remainder, uint64_t(-9));
    EXPECT_EQ(div_u64(100, 0).quotient, ~uint64_t(0));
}

TEST(KitConversion, TruncatesTowardZeroWithOneAnswerForInvalidValues) {
    EXPECT_EQ(trunc_w(2.9f), 2);
    EXPECT_EQ(trunc_w(-2.9f), -2);
    EXPECT_EQ(trunc_w(-2147483648.0), INT32_MIN);
    // 2147483647.5 is in range and truncates to INT32_MAX, the same value an invalid 2^31 gets.
    EXPECT_EQ(trunc_w(2147483647.5), INT32_MAX);
    EXPECT_EQ(trunc_w(2147483648.0), INT32_MAX);
    EXPECT_EQ(trunc_w(-3e9), INT32_MAX);
    EXPECT_EQ(trunc_w(std::nanf("")), INT32_MAX);
    EXPECT_EQ(trunc_w(-INFINITY), INT32_MAX);
    EXPECT_EQ(trunc_l(-1e30), INT64_MAX);
    EXPECT_EQ(trunc_l(-5.5), -5);
}

TEST(KitConversion, UnsignedTruncationWrapsFromTwoToThe31) {
    EXPECT_EQ(trunc_wu(2147483648.0f), 0x80000000u);
    EXPECT_EQ(trunc_wu(2147483648.0), 0x80000000u);
    // 3e9 - 2^31 = 852516352 (0x32D05E00), which truncates and gets the top bit back: 0xB2D05E00 =
    // 3000000000.
    EXPECT_EQ(trunc_wu(3000000000.0), 3000000000u);
    EXPECT_EQ(trunc_wu(4294967040.0f), 0xFFFFFF00u);
    EXPECT_EQ(trunc_wu(2147483647.9), 0x7FFFFFFFu);
    // Below 2^31 the value goes through trunc_w, so -2.5 becomes -2 read as unsigned.
    EXPECT_EQ(trunc_wu(-2.5f), uint32_t(-2));
    EXPECT_EQ(trunc_wu(std::nanf("")), 0x7FFFFFFFu);
    EXPECT_EQ(trunc_wu(std::nan("")), 0x7FFFFFFFu);
    EXPECT_EQ(trunc_wu(5e9), 0xFFFFFFFFu); // past 2^32 the second truncation is invalid too
}

TEST(KitRegisters, SignExtendsAndSplitsPairs) {
    EXPECT_EQ(sext8(0x80), -128);
    EXPECT_EQ(sext8(0x17F), 127);
    EXPECT_EQ(sext16(0x8000), -32768);
    MipsContext ctx = test_support::make_context();
    set_reg32(&ctx, mips_reg::v0, 0x80000000u);
    EXPECT_EQ(ctx.r[mips_reg::v0], 0xFFFFFFFF80000000ull);
    set_reg_pair(&ctx, mips_reg::a0, 0x0123456789ABCDEFull);
    // Each half is sign-extended on its own: 0x01234567 has a clear top bit, 0x89ABCDEF a set one.
    EXPECT_EQ(ctx.r[mips_reg::a0], 0x01234567ull);
    EXPECT_EQ(ctx.r[mips_reg::a1], 0xFFFFFFFF89ABCDEFull);
    EXPECT_EQ(reg_pair(&ctx, mips_reg::a0), 0x0123456789ABCDEFull);
    ctx.f[12].u64 = 0x1111111100000000ull;
    set_freg(&ctx, 12, 1.0f);
    EXPECT_EQ(ctx.f[12].u64, 0x111111113F800000ull); // the odd half is left alone
}

TEST_F(GameMemoryTest, StackFrameRestoresSpOnReturnAndOnExceptions) {
    const uint64_t sp = ctx.r[mips_reg::sp];
    {
        StackFrame frame(&ctx, 0x20);
        EXPECT_EQ(frame.base(), static_cast<uint32_t>(sp) - 0x20);
        EXPECT_EQ(sp_of(&ctx), frame.base());
        EXPECT_EQ(frame.caller_sp(), static_cast<uint32_t>(sp));
    }
    EXPECT_EQ(ctx.r[mips_reg::sp], sp);
    // Unwinding through the frame's scope runs its destructor, so sp comes back as on return.
    EXPECT_THROW(
        {
            StackFrame frame(&ctx, 0x18);
            throw std::runtime_error("fake");
        },
        std::runtime_error);
    EXPECT_EQ(ctx.r[mips_reg::sp], sp);
}

TEST(KitStackFrame, RejectsFramesThatBreakTheStackRules) {
    MipsContext ctx = test_support::make_context();
    // 0x10 is below the minimum and 0x1C is not a multiple of 8; each ends the process in the
    // constructor.
    EXPECT_DEATH(StackFrame(&ctx, 0x10), "not 8-aligned or below 0x18");
    EXPECT_DEATH(StackFrame(&ctx, 0x1C), "not 8-aligned or below 0x18");
}

TEST_F(GameMemoryTest, CallsReachFakesRegisteredAtAnAddressAndRemovedFakesFail) {
    {
        test_support::FakeFunction fake(0x80123450, [](uint8_t*, MipsContext* c) { set_reg32(c, mips_reg::v0, 42); });
        call_function(rdram, &ctx, 0x80123450);
        EXPECT_EQ(reg32(&ctx, mips_reg::v0), 42u);
        EXPECT_EQ(fake.calls(), 1);
    }
    // Once the fake leaves scope its address no longer reaches the lambda and the call dies.
    EXPECT_DEATH(call_function(rdram, &ctx, 0x80123450), "call of a removed fake");
    {
        test_support::FakeFunction outer(0x80123460, [](uint8_t*, MipsContext* c) { set_reg32(c, mips_reg::v0, 1); });
        {
            test_support::FakeFunction inner(
                0x80123460, [](uint8_t*, MipsContext* c) { set_reg32(c, mips_reg::v0, 2); }, get_function(0x80123460));
            call_function(rdram, &ctx, 0x80123460);
            EXPECT_EQ(reg32(&ctx, mips_reg::v0), 2u);
        }
        call_function(rdram, &ctx, 0x80123460); // the outer fake is back
        EXPECT_EQ(reg32(&ctx, mips_reg::v0), 1u);
        EXPECT_EQ(outer.calls(), 1);
    }
    // With the fake endless stop in place, the stop throws GameStopped instead of parking.
    auto stop = test_support::fake_endless_stop();
    EXPECT_THROW(call_function(rdram, &ctx, kEndlessStop), test_support::GameStopped);
}

} // namespace

} // namespace kit_test
