// 64-bit (MIPS III) instructions, which the bench's compiler never emits and qemu-mips
// cannot run: hand-encoded functions translated whole and run, against what the CPU
// computes.
#include <n64vantor/live_generator.h>

#include "code_builder.h"

#include <test_support/game_memory.h>

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <functional>
#include <sstream>

namespace mips3_test {

using namespace N64Vantor;
using n64vantor_test::Code;
using n64vantor_test::imm;
using n64vantor_test::kJrRa;
using n64vantor_test::kModBase;
using n64vantor_test::kNop;
using n64vantor_test::special;

// o32 register numbers for the argument and result registers.
constexpr uint32_t a0 = 4, a1 = 5, v0 = 2, v1 = 3;
// The top bit is set and every nibble differs, so sign handling and shifted-out bits both show in
// the results.
constexpr uint64_t kA = 0x8123456789ABCDEF;
constexpr uint64_t kAll = ~uint64_t(0);
constexpr uint64_t kMin64 = uint64_t(1) << 63;
constexpr uint32_t kBuffer = 0x80200000;

// A COP1 instruction word: opcode 0x11 in the top six bits, then fmt, rt or ft, fs, fd and funct.
// dmtc1 and dmfc1 use fmt 5 and 1.
uint32_t cop1(uint32_t fmt, uint32_t rt_or_ft, uint32_t fs, uint32_t fd, uint32_t funct) {
    return 0x11u << 26 | fmt << 21 | rt_or_ft << 16 | fs << 11 | fd << 6 | funct;
}
uint32_t dmtc1(uint32_t rt, uint32_t fs) {
    return cop1(5, rt, fs, 0, 0);
}
uint32_t dmfc1(uint32_t rt, uint32_t fs) {
    return cop1(1, rt, fs, 0, 0);
}
uint32_t mfhi(uint32_t rd) {
    return special(0x10, 0, 0, rd);
}
uint32_t mflo(uint32_t rd) {
    return special(0x12, 0, 0, rd);
}

class Mips3 : public test_support::GameMemoryTest {
protected:
    // The rounding-mode test sets the mode through ctc1, so the host is put back to
    // round-to-nearest after each test.
    void TearDown() override { std::fesetround(FE_TONEAREST); }

    // Translates `body` (then jr ra) as one function and runs it with a0 and a1 as given.
    void run(std::vector<uint32_t> body, uint64_t a, uint64_t b) {
        // jr ra and its delay-slot nop are appended so the translated function returns. Registers
        // other than a0 and a1 keep what earlier runs left, so callers clear them or set them
        // first.
        apply_translator_decoder_settings();
        body.push_back(kJrRa);
        body.push_back(kNop);
        Code code;
        code.add(kModBase, body);
        LiveGenerator generator(1, {});
        std::ostringstream text;
        ASSERT_TRUE(generator.translate_function(code.context, 0, text, {}, true));
        const LiveGeneratorOutput output = generator.finish();
        ASSERT_TRUE(output.good);
        ctx.r[a0] = a;
        ctx.r[a1] = b;
        output.functions[0](rdram, &ctx);
    }
};

TEST_F(Mips3, ShiftsAddsAndTheMultiplyUnit) {
    struct Case {
        const char* name;
        std::vector<uint32_t> body;
        uint64_t a, b;
        uint64_t v0, v1; // v1 only where the body writes it
    };
    // dsll32 31 shifts by 63. mult squares the low word 0x80000000, read as -2^31, giving hi
    // 0x40000000 and lo 0. multu squares 0xFFFFFFFF, giving hi 0xFFFFFFFE, which is sign-extended
    // to kAll - 1, and lo 1.
    const Case cases[] = {
        {"dsll 0", {special(0x38, 0, a0, v0, 0)}, kA, 0, kA, 0},
        {"dsll 31", {special(0x38, 0, a0, v0, 31)}, kA, 0, kA << 31, 0},
        {"dsll32 0", {special(0x3C, 0, a0, v0, 0)}, kA, 0, kA << 32, 0},
        {"dsll32 31", {special(0x3C, 0, a0, v0, 31)}, kA, 0, kA << 63, 0},
        {"dsrl 31", {special(0x3A, 0, a0, v0, 31)}, kA, 0, kA >> 31, 0},
        {"dsrl32 0", {special(0x3E, 0, a0, v0, 0)}, kA, 0, kA >> 32, 0},
        {"dsrl32 31", {special(0x3E, 0, a0, v0, 31)}, kA, 0, kA >> 63, 0},
        {"dsra 0", {special(0x3B, 0, a0, v0, 0)}, kA, 0, kA, 0},
        {"dsra 31", {special(0x3B, 0, a0, v0, 31)}, kA, 0, uint64_t(int64_t(kA) >> 31), 0},
        {"dsra32 0", {special(0x3F, 0, a0, v0, 0)}, kA, 0, uint64_t(int64_t(kA) >> 32), 0},
        {"dsra32 31", {special(0x3F, 0, a0, v0, 31)}, kA, 0, kAll, 0},
        {"dsllv by 63", {special(0x14, a1, a0, v0)}, kA, 63, kA << 63, 0},
        {"dsllv by 64 + 4 takes 6 bits", {special(0x14, a1, a0, v0)}, kA, 68, kA << 4, 0},
        {"dsrlv by 32", {special(0x16, a1, a0, v0)}, kA, 32, kA >> 32, 0},
        {"dsrav by 0", {special(0x17, a1, a0, v0)}, kA, 0, kA, 0},
        {"dsrav by 31", {special(0x17, a1, a0, v0)}, kA, 31, uint64_t(int64_t(kA) >> 31), 0},
        {"dsrav by 63", {special(0x17, a1, a0, v0)}, kA, 63, kAll, 0},
        {"daddu wraps", {special(0x2D, a0, a1, v0)}, kAll >> 1, 1, kMin64, 0},
        {"dadd does not trap", {special(0x2C, a0, a1, v0)}, kAll >> 1, 1, kMin64, 0},
        {"daddiu of a negative immediate", {imm(0x19, a0, v0, 0xFFFF)}, 0, 0, kAll, 0},
        {"daddi of a 64-bit value", {imm(0x18, a0, v0, 1)}, 0xFFFFFFFF, 0, 0x100000000, 0},
        {"dsubu", {special(0x2F, a0, a1, v0)}, 0, 1, kAll, 0},
        // A register times itself: the low word of its one value, whatever the upper word holds.
        {"mult of a register by itself", {special(0x18, a0, a0, 0), mfhi(v0), mflo(v1)}, 0x1234567880000000, 0,
         0x40000000, 0},
        {"multu of a register by itself", {special(0x19, a0, a0, 0), mfhi(v0), mflo(v1)}, 0x12345678FFFFFFFF, 0,
         kAll - 1, 1},
        {"dmultu of all ones", {special(0x1D, a0, a1, 0), mfhi(v0), mflo(v1)}, kAll, kAll, kAll - 1, 1},
        {"dmult of -1 and 2^63", {special(0x1C, a0, a1, 0), mfhi(v0), mflo(v1)}, kAll, kMin64, 0, kMin64},
        {"ddiv of -2^63 by -1", {special(0x1E, a0, a1, 0), mfhi(v0), mflo(v1)}, kMin64, kAll, 0, kMin64},
        {"ddiv by 0", {special(0x1E, a0, a1, 0), mfhi(v0), mflo(v1)}, kMin64, 0, kMin64, 1},
        {"ddivu by 0", {special(0x1F, a0, a1, 0), mfhi(v0), mflo(v1)}, 5, 0, 5, kAll},
        {"ddivu", {special(0x1F, a0, a1, 0), mfhi(v0), mflo(v1)}, kAll, 10, 5, kAll / 10},
        {"dmtc1 and dmfc1 keep 64 bits", {dmtc1(a0, 2), dmfc1(v0, 2)}, kA, 0, kA, 0},
        {"cvt.d.l",
         {dmtc1(a0, 2), cop1(21, 0, 2, 4, 0x21), dmfc1(v0, 4)},
         uint64_t(-123456789012),
         0,
         std::bit_cast<uint64_t>(-123456789012.0),
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // v1 is cleared so that cases that do not write it can expect 0.
        ctx.r[v1] = 0;
        run(c.body, c.a, c.b);
        EXPECT_EQ(ctx.r[v0], c.v0);
        EXPECT_EQ(ctx.r[v1], c.v1);
    }
}

// The registers a function uses most live in host registers while it runs: a call sees
// their values in the context and its changes count after it, as do the values the
// function leaves at its return.
uint64_t g_seen[2];
// Stands in for the called function. It records s0 and s1 as the context holds them at the call,
// then overwrites them.
void note_and_change(uint8_t*, MipsContext* c) {
    g_seen[0] = c->r[16];
    g_seen[1] = c->r[17];
    c->r[16] = 60;
    c->r[17] = 100;
}

TEST_F(Mips3, RegistersKeptInHostRegistersMeetCallsAndTheReturn) {
    constexpr uint32_t s0 = 16, s1 = 17;
    apply_translator_decoder_settings();
    Code code;
    // s0 = 5, then 6; s1 = 7, then 7 + 6 = 13; the jal follows; afterwards v0 = s0 + s1, read from
    // the registers as the call left them.
    code.add(kModBase, {imm(0x09, 0, s0, 5), imm(0x09, s0, s0, 1), imm(0x09, 0, s1, 7), special(0x21, s1, s0, s1),
                        n64vantor_test::jal(0x80001000), kNop, special(0x21, s0, s1, v0), kJrRa, kNop});
    // The jal is resolved through inputs.get_function, which here gives note_and_change for any
    // address.
    code.context.use_lookup_for_all_function_calls = true;
    LiveGeneratorInputs inputs;
    inputs.get_function = [](uint32_t) -> MipsFunction* { return &note_and_change; };
    LiveGenerator generator(1, inputs);
    std::ostringstream text;
    ASSERT_TRUE(generator.translate_function(code.context, 0, text, {}, true));
    const LiveGeneratorOutput output = generator.finish();
    ASSERT_TRUE(output.good);
    g_seen[0] = g_seen[1] = 0;
    output.functions[0](rdram, &ctx);
    // 6 and 13 show that the values held in host registers were written to the context before the
    // call.
    EXPECT_EQ(g_seen[0], 6u);
    EXPECT_EQ(g_seen[1], 13u);
    // 60 + 100: the callee's changes were read back after the call.
    EXPECT_EQ(ctx.r[v0], 160u);
    EXPECT_EQ(ctx.r[s0], 60u);
    EXPECT_EQ(ctx.r[s1], 100u);
}

// ctc1 moves a1 into FCR31, so the run's second argument selects the rounding mode. cvt.l.d is fmt
// 17 with funct 0x25.
TEST_F(Mips3, ConvertDoubleToLongInEachRoundingMode) {
    // ctc1 a1; dmtc1 a0, f2; cvt.l.d f4, f2; dmfc1 v0, f4
    const std::vector<uint32_t> body = {n64vantor_test::cop(1, 6, a1, 31), dmtc1(a0, 2), cop1(17, 0, 2, 4, 0x25),
                                        dmfc1(v0, 4)};
    struct Case {
        double value;
        int64_t nearest, zero, up, down;
    };
    const Case cases[] = {{2.5, 2, 2, 3, 2},
                          {-2.5, -2, -2, -2, -3},
                          {1e15 + 0.5, 1000000000000000, 1000000000000000, 1000000000000001, 1000000000000000},
                          {-7.75, -8, -7, -7, -8}};
    for (const Case& c : cases) {
        for (uint32_t mode = 0; mode < 4; mode++) {
            SCOPED_TRACE(testing::Message() << c.value << " mode " << mode);
            run(body, std::bit_cast<uint64_t>(c.value), mode);
            // Modes 0 to 3 index the four fields in declaration order. 2.5 gives 2 to nearest,
            // with the tie going to even, and 3 up; -7.75 gives -7 toward zero and -8 down.
            EXPECT_EQ(static_cast<int64_t>(ctx.r[v0]), (&c.nearest)[mode]);
        }
    }
}

TEST_F(Mips3, DoublewordLoadsAndStores) {
    // The bytes 0x10, 0x11, ... at kBuffer, big-endian as the CPU sees memory.
    auto fill = [&] {
        for (uint32_t i = 0; i < 24; i++) {
            vantor::mem_bu(rdram, kBuffer + i) = static_cast<uint8_t>(0x10 + i);
        }
    };
    // Assembles eight bytes big-endian, whatever the host's byte order.
    auto bytes_at = [&](uint32_t addr) {
        uint64_t v = 0;
        for (uint32_t i = 0; i < 8; i++) {
            v = v << 8 | vantor::mem_bu(rdram, addr + i);
        }
        return v;
    };

    fill();
    // The doubleword at kBuffer + 8 holds the bytes 0x18 to 0x1F.
    run({imm(0x37, a0, v0, 8)}, sign_extend_32(kBuffer), 0); // ld v0, 8(a0)
    EXPECT_EQ(ctx.r[v0], 0x18191A1B1C1D1E1Fu);
    run({imm(0x3F, a0, a1, 0)}, sign_extend_32(kBuffer), kA); // sd a1, 0(a0)
    EXPECT_EQ(bytes_at(kBuffer), kA);
    EXPECT_EQ(vantor::mem_wu(rdram, kBuffer), uint32_t(kA >> 32)) << "the high word first";
    // lwu at kBuffer + 0x0C + 4 reads this word. Its top bit is set, so a sign-extending load
    // would fail the check.
    vantor::mem_wu(rdram, kBuffer + 0x10) = 0x80000001;
    run({imm(0x27, a0, v0, 4)}, sign_extend_32(kBuffer + 0x0C), 0);
    EXPECT_EQ(ctx.r[v0], 0x80000001u) << "zero-extended";

    for (uint32_t k = 0; k < 8; k++) {
        SCOPED_TRACE(k);
        const uint32_t addr = kBuffer + k;
        // ldl v0, 0(a0); ldr v0, 7(a0): the doubleword at any address.
        fill();
        const uint64_t whole = bytes_at(addr);
        run({imm(0x1A, a0, v0, 0), imm(0x1B, a0, v0, 7)}, sign_extend_32(addr), 0);
        EXPECT_EQ(ctx.r[v0], bytes_at(addr));
        // Each alone merges its bytes into the register.
        ctx.r[v0] = kAll;
        run({imm(0x1A, a0, v0, 0)}, sign_extend_32(addr), 0);
        // ldl takes the bytes from addr to the end of its aligned doubleword into the high bytes.
        // For k = 3, the top five bytes become 0x13 to 0x17 and the low three stay 0xFF.
        const uint64_t left_mask = kAll << (8 * k);
        EXPECT_EQ(ctx.r[v0], (whole & left_mask) | (kAll & ~left_mask)) << "ldl";
        ctx.r[v0] = 0;
        run({imm(0x1B, a0, v0, 0)}, sign_extend_32(addr), 0);
        // ldr fills the low k + 1 bytes with the bytes from the aligned start up to addr. For k =
        // 0 only the byte at kBuffer, 0x10, lands, and the rest stay 0.
        const uint64_t right = bytes_at(addr - 7) & (kAll >> (8 * (7 - k)));
        EXPECT_EQ(ctx.r[v0], right) << "ldr";
        // sdl a1, 0(a0); sdr a1, 7(a0): a doubleword stored at any address.
        fill();
        // Read after the fill, so that for k = 0, the aligned case, a store that spills into bytes
        // 8 to 15 is caught.
        const uint64_t before = bytes_at(kBuffer + 8);
        run({imm(0x2C, a0, a1, 0), imm(0x2D, a0, a1, 7)}, sign_extend_32(addr), kA);
        EXPECT_EQ(bytes_at(addr), kA);
        if (k == 0) {
            EXPECT_EQ(bytes_at(kBuffer + 8), before) << "the next doubleword is left alone";
        }
        // The store covers kBuffer + k through kBuffer + k + 7, so byte 16 + k still holds its
        // fill value 0x10 + 16 + k.
        EXPECT_EQ(vantor::mem_bu(rdram, kBuffer + 16 + k), 0x20 + k) << "bytes past the value are left alone";
    }
}

} // namespace mips3_test
