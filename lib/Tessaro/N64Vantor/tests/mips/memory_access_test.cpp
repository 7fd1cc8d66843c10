// Emitted loads and stores against the CPU as qemu-mips runs it: gcc's code for
// unaligned words (lwl/lwr, swl/swr), signed bytes and halfwords at every offset,
// with the results the bench recorded.
#include <n64vantor/live_generator.h>

#include "../generated_function.h"

#include <mips_bench/mips_bench.h>
#include <test_support/game_memory.h>

#include <gtest/gtest.h>

#include <string>

namespace memory_access_test {

using namespace N64Vantor;
using n64vantor_test::GeneratedFunction;
using n64vantor_test::operands;
using O = OperandKind;
using U = UnaryOpKind;
using B = BinaryOpKind;

// The test copy of the C file's 16-byte buffer. Its top bit is set, so a0 takes it sign-extended,
// as 0xFFFFFFFF80200000, the form a 32-bit address has in a 64-bit register.
constexpr uint32_t kBuffer = 0x80200000;

// A load as the generator takes it: the result goes to rt, and the address is rs plus the
// sign-extended 16-bit immediate, with both operands copied unchanged.
BinaryOperation load(B kind) {
    return {kind, O::Rt, {U::Copy, U::Copy}, {O::Rs, O::ImmSext16}, false, false};
}

class MemoryAgainstQemu : public test_support::GameMemoryTest {
protected:
    void SetUp() override {
        GameMemoryTest::SetUp();
        set_float_mode(&ctx, 0);
    }
    // The bytes the C file's fill() writes.
    void fill() {
        // 0x11 is odd, so the 16 bytes all differ and a wrong offset shows. Bytes 0 to 7 (0x81 to
        // 0xF8) have their top bit set, so they test sign extension; byte 8 wraps to 0x09.
        for (uint32_t i = 0; i < 16; i++) {
            vantor::mem_bu(rdram, kBuffer + i) = static_cast<uint8_t>(0x81 + 0x11 * i);
        }
    }
};

TEST_F(MemoryAgainstQemu, EveryRecordedCallGivesTheSameResult) {
    // The sequences gcc emits for the C file's functions (a0 = buffer + offset, a1 = value).
    GeneratedFunction load_unaligned([](LiveGenerator& g) {
        // lwl with immediate 0 and lwr with immediate 3 into the same register together read the
        // four bytes at a0, whatever its alignment.
        g.process_binary_op(load(B::Lwl), operands(0, 4, 2, 0));
        g.process_binary_op(load(B::Lwr), operands(0, 4, 2, 3));
    });
    GeneratedFunction store_unaligned([](LiveGenerator& g) {
        // swl and swr with immediates 0 and 3 write a1's four bytes at a0, and leave the bytes
        // around them as they were.
        g.process_store_op({StoreOpKind::Swl, O::Rt}, operands(0, 4, 5, 0));
        g.process_store_op({StoreOpKind::Swr, O::Rt}, operands(0, 4, 5, 3));
    });
    GeneratedFunction load_byte([](LiveGenerator& g) { g.process_binary_op(load(B::Lb), operands(0, 4, 2, 0)); });
    GeneratedFunction load_half([](LiveGenerator& g) { g.process_binary_op(load(B::Lh), operands(0, 4, 2, 0)); });

    const auto expected = mips_bench::read_expectations("memory_access");
    ASSERT_EQ(expected.size(), 24u);
    for (const mips_bench::Expectation& e : expected) {
        // Names the row by function, offset and word index, so a failing row can be found.
        SCOPED_TRACE(e.function + " " + std::to_string(e.args[0]) + " " + std::to_string(e.args[2]));
        ctx.r[4] = sign_extend_32(kBuffer + e.args[0]);
        ctx.r[5] = sign_extend_32(e.args[1]);
        // v0 is cleared so that no row's result carries over into the next one.
        ctx.r[2] = 0;
        uint32_t result;
        if (e.function == "store_unaligned") {
            // Zeroes the buffer as the C function does before its store. The word checked is then
            // the one at word_index, which may hold only part of the stored value.
            for (uint32_t i = 0; i < 16; i++) {
                vantor::mem_bu(rdram, kBuffer + i) = 0;
            }
            store_unaligned.function()(rdram, &ctx);
            result = vantor::mem_wu(rdram, kBuffer + 4 * e.args[2]);
        } else {
            fill();
            // Any function name other than the two tested here is run as the halfword load.
            const GeneratedFunction& f = e.function == "load_unaligned"     ? load_unaligned
                                         : e.function == "load_signed_byte" ? load_byte
                                                                            : load_half;
            f.function()(rdram, &ctx);
            result = static_cast<uint32_t>(ctx.r[2]);
            // The upper 32 bits must copy bit 31: lb of 0x81 gives 0xFFFFFFFFFFFFFF81.
            EXPECT_EQ(ctx.r[2], sign_extend_32(result)) << "results are sign-extended words";
        }
        ASSERT_EQ(e.results.size(), 1u);
        EXPECT_EQ(result, e.results[0]);
    }
}

} // namespace memory_access_test
