/*
 * Tests the translated-code runtime. Status-register writes switch the odd float view between two
 * offsets inside MipsContext, and fatal paths print a message and exit with code 1. It also covers
 * a jump-table bound check, the memory-size replacement and thread entry start, using the
 * GameMemoryTest fixture's ctx and rdram.
 */
#include <vantor/translated_code.h>
#include <vantor/sections.h>

#include <test_support/game_memory.h>

#include <gtest/gtest.h>

namespace {

using test_support::GameMemoryTest;

TEST(RuntimeContext, FloatModeBitSwitchesTheOddView) {
    MipsContext ctx = test_support::make_context();
    auto* base = reinterpret_cast<uint8_t*>(&ctx);
    // A fresh context starts in the 32-bit float mode, with the odd view 260 bytes into the
    // context.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(ctx.f_odd), base + 260);

    // Bit 0 is set first, so the write below changes only the 0x04000000 bit; changing any other
    // bit ends the process, as the next test shows.
    ctx.status_reg = 0x00000001; // other bits are kept as they are
    cop0_status_write(&ctx, 0x04000001);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(ctx.f_odd), base + 264);
    EXPECT_EQ(ctx.mips3_float_mode, 1);
    EXPECT_EQ(ctx.status_reg, 0x04000001u);
    cop0_status_write(&ctx, 0x04000001); // the same value changes nothing
    EXPECT_EQ(reinterpret_cast<uint8_t*>(ctx.f_odd), base + 264);

    // In the 64-bit mode f1 is the low half of its own slot.
    odd_float(&ctx, 1) = 0xAABBCCDD;
    EXPECT_EQ(ctx.f[1].u32l, 0xAABBCCDDu);
    cop0_status_write(&ctx, 0x00000001);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(ctx.f_odd), base + 260);
    EXPECT_EQ(ctx.mips3_float_mode, 0);
    // In the 32-bit mode f1 is the high half of f0's slot.
    odd_float(&ctx, 1) = 0x3FF00000;
    ctx.f[0].u32l = 0;
    // A high word of 0x3FF00000 and a zero low word make f0's 64-bit slot the IEEE double 1.0.
    EXPECT_EQ(ctx.f[0].d, 1.0);
}

TEST(RuntimeContext, OtherStatusBitsEndTheProcess) {
    MipsContext ctx = test_support::make_context();
    TAMSEL_EXPECT_EXIT_STDOUT(cop0_status_write(&ctx, 0x00000001), testing::ExitedWithCode(1),
                              "Unhandled status register bits changed: 0x00000001\n");
    // Only the changed bits other than 0x04000000 are named, so 0x04000100 reports 0x00000100.
    TAMSEL_EXPECT_EXIT_STDOUT(cop0_status_write(&ctx, 0x04000100), testing::ExitedWithCode(1),
                              "Unhandled status register bits changed: 0x00000100\n");
}

TEST(RuntimeContext, StatusReadSignExtends) {
    MipsContext ctx = test_support::make_context();
    cop0_status_write(&ctx, 0x04000000);
    // This assignment skips the write's checks; bit 31 is set, so the 64-bit read fills its upper
    // half with ones.
    ctx.status_reg = 0x84000000;
    EXPECT_EQ(cop0_status_read(&ctx), 0xFFFFFFFF84000000ull);
}

TEST(RuntimeFunctions, FatalMessagesAndStatus) {
    TAMSEL_EXPECT_EXIT_STDOUT(
        switch_error("func_80001000", 0x80001010, 0x80100000), testing::ExitedWithCode(1),
        "Switch-case out of bounds in func_80001000 at 0x80001010 for jump table at 0x80100000\n");
    TAMSEL_EXPECT_EXIT_STDOUT(do_break(0x8000ABC0), testing::ExitedWithCode(1),
                              "Encountered break at original vram 0x8000ABC0\n");
}

// A jump table of three cases, dispatched as translated code does.
int dispatch(uint32_t index) {
    constexpr uint32_t kCount = 3;
    // Out-of-range indexes end the process before the switch, so the default branch sees only 2.
    if (index >= kCount) {
        switch_error("dispatch", 0x80002000, 0x80200000);
    }
    switch (index) {
    case 0: return 10;
    case 1: return 11;
    default: return 12;
    }
}

TEST(RuntimeFunctions, JumpTableBound) {
    EXPECT_EQ(dispatch(2), 12);
    TAMSEL_EXPECT_EXIT_STDOUT(dispatch(3), testing::ExitedWithCode(1), "Switch-case out of bounds in dispatch");
}

TEST_F(GameMemoryTest, MemorySizeReplacementReadsNothing) {
    ctx.r[mips_reg::a0] = 0x1234;
    // With null memory, the replacement must set v0 (0x00800000, 8 MiB) without touching a0.
    get_memory_size_vantor(nullptr, &ctx);
    EXPECT_EQ(ctx.r[mips_reg::v0], 0x00800000u);
    EXPECT_EQ(ctx.r[mips_reg::a0], 0x1234u);
}

// These record what thread_entry saw; g_seen_view is the odd view's byte offset in the context.
uint32_t g_seen_a0;
uint32_t g_seen_sp;
size_t g_seen_view;
int g_hook_calls;

void thread_entry(uint8_t*, MipsContext* ctx) {
    g_seen_a0 = static_cast<uint32_t>(ctx->r[mips_reg::a0]);
    g_seen_sp = static_cast<uint32_t>(ctx->r[mips_reg::sp]);
    g_seen_view = reinterpret_cast<uint8_t*>(ctx->f_odd) - reinterpret_cast<uint8_t*>(ctx);
}
void hook(uint8_t*, MipsContext*) {
    g_hook_calls++;
}

TEST_F(GameMemoryTest, ThreadEntryStartsWithAFreshContext) {
    vantor::put_function(0x80123450, thread_entry);
    vantor::set_thread_start_hook(hook);
    g_hook_calls = 0;
    vantor::run_thread_entry(rdram, 0x80123450, 0x80400000, 0xCAFE);
    // The hook is cleared so later tests run without it.
    vantor::set_thread_start_hook(nullptr);
    EXPECT_EQ(g_seen_a0, 0xCAFEu);
    EXPECT_EQ(g_seen_sp, 0x80400000u);
    EXPECT_EQ(g_seen_view, 260u);
    EXPECT_EQ(g_hook_calls, 1);
}

} // namespace
