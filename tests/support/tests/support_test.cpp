/*
 * Checks the test support layer: how the call helper passes register and stack arguments, the odd
 * float register view, the memory reset before each test, the boot-segment mapping of SyntheticRom
 * and its two swapped byte orders.
 */
#include <test_support/game_memory.h>
#include <test_support/synthetic_rom.h>

#include <vantor/memory.h>

#include <gtest/gtest.h>

#include <xxhash.h>

namespace {

using test_support::GameMemoryTest;
using test_support::SyntheticRom;

// Adds a0 + a1 + a2 + a3 + the two stack words and returns it; f0 = f12 * f14.
void sum_six(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t sp = static_cast<uint32_t>(ctx->r[mips_reg::sp]);
    uint32_t total = 0;
    for (int i = 0; i < 4; i++) total += static_cast<uint32_t>(ctx->r[mips_reg::a0 + i]);
    // Arguments five and six are read from where call_function stored them, at sp + 0x10 and sp +
    // 0x14 of the frame it made.
    total += MEM_WU(sp + 0x10) + MEM_WU(sp + 0x14);
    ctx->r[mips_reg::v0] = sign_extend_32(total);
    ctx->f[0].fl = ctx->f[12].fl * ctx->f[14].fl;
}

TEST_F(GameMemoryTest, CallHelperPassesRegistersAndStackWords) {
    test_support::CallArgs args{{1, 2, 3, 4, 0x100, 0xFFFFFFF0}, 2.5f, 4.0f, {}, {}};
    auto result = call(sum_six, args);
    // The sum wraps modulo 2^32: 10 + 0x100 + 0xFFFFFFF0 is 0xFA, so v0 holds 250 with its upper
    // bits zero.
    EXPECT_EQ(result.v0_32(), 1u + 2 + 3 + 4 + 0x100 + 0xFFFFFFF0u);
    EXPECT_EQ(result.v0, 0x00000000000000FAull); // sign-extended positive result
    EXPECT_FLOAT_EQ(result.f0, 10.0f);
    // call_function must hand the fixture's context back with sp at the stack top that
    // init_context set.
    EXPECT_EQ(static_cast<uint32_t>(ctx.r[mips_reg::sp]), test_support::kTestStackTop);
}

TEST_F(GameMemoryTest, OddFloatRegistersLandInTheFixturesContext) {
    // In the 32-bit float mode f1 is the upper half of f0's slot.
    odd_float(&ctx, 1) = 0x3F800000;
    odd_float(&ctx, 13) = 0x40490FDB;
    EXPECT_EQ(ctx.f[0].u64 >> 32, 0x3F800000u);
    EXPECT_EQ(ctx.f[12].u64 >> 32, 0x40490FDBu);
}

TEST_F(GameMemoryTest, EachTestStartsWithZeroedMemory) {
    EXPECT_EQ(MEM_WU(0x80000400), 0u);
    MEM_WU(0x80000400) = 0xDEADBEEF; // the next test must not see this
    EXPECT_EQ(MEM_WU(0x80000400), 0xDEADBEEFu);
}

TEST_F(GameMemoryTest, RomBootCopyPlacesBigEndianBytesAtAddresses) {
    SyntheticRom rom;
    rom.put_u32_at_address(0x80000400, 0x3C1A8000).set_internal_name("TAMSEL");
    EXPECT_EQ(SyntheticRom::rom_offset_of(0x80000400), 0x1000u);
    EXPECT_EQ(rom.image()[0x1000], 0x3C);
    EXPECT_EQ(rom.image()[0x20], 'T');
    // TAMSEL fills six of the twenty name bytes, so the last one, at offset 0x33, is padding.
    EXPECT_EQ(rom.image()[0x20 + 19], ' ');
    rom.copy_to_memory(rdram, 0x1000, 0x80000400, 4);
    EXPECT_EQ(MEM_WU(0x80000400), 0x3C1A8000u);
    EXPECT_EQ(MEM_BU(0x80000400), 0x3C);
    EXPECT_EQ(rom.hash(), XXH3_64bits(rom.image().data(), rom.image().size()));
}

TEST(SyntheticRomTest, ByteOrdersOfPlayerFiles) {
    SyntheticRom rom(8);
    rom.put_u32(0, 0x80371240);
    // Swapping 16-bit pairs turns 80 37 12 40 into 37 80 40 12, while the 32-bit swap reverses the
    // word to 40 12 37 80.
    EXPECT_EQ(rom.byteswapped_v64()[0], 0x37);
    EXPECT_EQ(rom.byteswapped_v64()[1], 0x80);
    EXPECT_EQ(rom.little_endian_n64()[0], 0x40);
    EXPECT_EQ(rom.little_endian_n64()[3], 0x80);
}

} // namespace
