// Emitted runtime services on real code: multiply and divide into Hi and Lo, the
// status register, syscall, break, the idle loop and events.
#include <n64vantor/live_generator.h>

#include "generated_function.h"

#include <test_support/game_memory.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace runtime_services_test {

using namespace N64Vantor;
using n64vantor_test::GeneratedFunction;
using n64vantor_test::operands;
using O = OperandKind;
using U = UnaryOpKind;

// Fixture whose rdram buffer and MipsContext ctx come from GameMemoryTest; run executes generated
// code against them.
class RuntimeServices : public test_support::GameMemoryTest {
protected:
    // Generation must have succeeded and produced a function before it is called with rdram and
    // &ctx.
    void run(const GeneratedFunction& f) {
        ASSERT_FALSE(f.failed());
        ASSERT_NE(f.function(), nullptr);
        f.function()(rdram, &ctx);
    }
};

TEST_F(RuntimeServices, MultiplyAndDivideIntoHiAndLo) {
    constexpr uint64_t kMin64 = uint64_t(1) << 63;
    constexpr uint64_t kAll = ~uint64_t(0);
    // One instruction with its two source values and the Hi and Lo values expected afterwards.
    struct Case {
        InstrId id;
        uint64_t rs, rt, hi, lo;
    };
    // The 32-bit forms sign-extend both halves, e.g. multu 0xFFFFFFFF × 2 = 0x1FFFFFFFE gives hi 1
    // and lo 0xFFFFFFFE sign-extended. Division by zero leaves the dividend in hi and all ones in
    // lo, except that a negative signed dividend gives lo 1 (div -7 by 0). The minimum value
    // divided by -1 gives the minimum back with remainder 0.
    const Case cases[] = {
        {InstrId::div, 7, uint64_t(-2), 1, uint64_t(-3)},
        {InstrId::div, 7, 0, 7, kAll},
        {InstrId::div, uint64_t(-7), 0, uint64_t(-7), 1},
        {InstrId::div, sign_extend_32(0x80000000), kAll, 0, sign_extend_32(0x80000000)},
        {InstrId::div, 0x1234567800000007, 0xFFFFFFFF00000002, 1, 3}, // only the low words count
        {InstrId::divu, sign_extend_32(0xFFFFFFFF), 0, kAll, kAll},
        {InstrId::divu, sign_extend_32(0xFFFFFFFF), 2, 1, 0x7FFFFFFF},
        {InstrId::divu, sign_extend_32(0xFFFFFFFE), sign_extend_32(0xFFFFFFFF), sign_extend_32(0xFFFFFFFE), 0},
        {InstrId::ddiv, kMin64, kAll, 0, kMin64},
        {InstrId::ddiv, uint64_t(-7), 0, uint64_t(-7), 1},
        {InstrId::ddiv, 0x100000000, 0, 0x100000000, kAll},
        {InstrId::ddivu, kAll, 2, 1, kAll >> 1},
        {InstrId::ddivu, 5, 0, 5, kAll},
        {InstrId::mult, kAll, 1, kAll, kAll},
        {InstrId::mult, 0x1234567800000003, 5, 0, 15},
        {InstrId::mult, sign_extend_32(0x80000000), sign_extend_32(0x80000000), 0x40000000, 0},
        {InstrId::multu, sign_extend_32(0xFFFFFFFF), 2, 1, sign_extend_32(0xFFFFFFFE)},
        {InstrId::multu, sign_extend_32(0xFFFFFFFF), sign_extend_32(0xFFFFFFFF), sign_extend_32(0xFFFFFFFE), 1},
        {InstrId::dmult, kAll, kAll, 0, 1},
        {InstrId::dmult, kMin64, 2, kAll, 0},
        {InstrId::dmultu, kAll, kAll, kAll - 1, 1},
    };
    for (const Case& c : cases) {
        // The trace shows the mnemonic and the hex operands, so a failing case can be found.
        SCOPED_TRACE(testing::Message() << mnemonic(c.id) << " " << std::hex << c.rs << " " << c.rt);
        GeneratedFunction f([&](LiveGenerator& g) {
            // The sources are registers 4 and 5; the two copies then move Hi into r2 and Lo into
            // r3 for checking.
            g.emit_multiply_divide(c.id, 4, 5);
            g.process_unary_op({U::Copy, O::Rd, O::Hi, false, false}, operands(2, 0, 0));
            g.process_unary_op({U::Copy, O::Rd, O::Lo, false, false}, operands(3, 0, 0));
        });
        ctx.r[4] = c.rs;
        ctx.r[5] = c.rt;
        run(f);
        EXPECT_EQ(ctx.r[2], c.hi) << "hi";
        EXPECT_EQ(ctx.r[3], c.lo) << "lo";
    }
}

TEST_F(RuntimeServices, RegisterZeroAndOtherIdsInTheMultiplyUnit) {
    GeneratedFunction f([](LiveGenerator& g) {
        // Hi is preloaded with 1234 from r6, so the checks below show the divide overwrote it.
        g.process_unary_op({U::Copy, O::Hi, O::Rs, false, false}, operands(0, 6, 0));
        g.emit_multiply_divide(InstrId::div, 4, 0);  // by register 0: a division by zero
        g.emit_multiply_divide(InstrId::addu, 4, 5); // not of the unit: nothing
        g.process_unary_op({U::Copy, O::Rd, O::Hi, false, false}, operands(2, 0, 0));
        g.process_unary_op({U::Copy, O::Rd, O::Lo, false, false}, operands(3, 0, 0));
    });
    ctx.r[4] = 9;
    ctx.r[6] = 1234;
    run(f);
    // 9 / 0 leaves the dividend 9 in Hi and all ones in Lo.
    EXPECT_EQ(ctx.r[2], 9u);
    EXPECT_EQ(ctx.r[3], ~uint64_t(0));
}

// Set by write_status, so the test sees exactly the value passed to the host.
uint32_t g_status_written = 0;
int g_status_reads = 0;
// Counts reads, to show that a read into register 0 never calls the host, and returns the 32-bit
// status sign-extended as a 64-bit register value.
uint64_t read_status(MipsContext* ctx) {
    g_status_reads++;
    return sign_extend_32(ctx->status_reg);
}
void write_status(MipsContext* ctx, uint32_t value) {
    g_status_written = value;
    ctx->status_reg = value;
}

TEST_F(RuntimeServices, StatusRegisterMoves) {
    LiveGeneratorInputs inputs;
    inputs.cop0_status_read = read_status;
    inputs.cop0_status_write = write_status;
    GeneratedFunction f(
        [](LiveGenerator& g) {
            g.emit_status_register_read(0); // nothing at all
            g.emit_status_register_read(8);
            g.emit_status_register_write(9);
            g.emit_status_register_read(10);
        },
        inputs);
    // The top bit is set so the read into r8 shows sign extension to 0xFFFFFFFF80000000.
    ctx.status_reg = 0x80000000;
    // The upper bits must not reach the host; only the low word, 1, is written.
    ctx.r[9] = 0x123400000001;
    g_status_reads = 0;
    run(f);
    EXPECT_EQ(ctx.r[0], 0u);
    // Two reads, not three: the read into register 0 made no call.
    EXPECT_EQ(g_status_reads, 2);
    EXPECT_EQ(ctx.r[8], 0xFFFFFFFF80000000u);
    EXPECT_EQ(g_status_written, 1u) << "the low word of the register";
    EXPECT_EQ(ctx.r[10], 1u);
}

// One host callback as the runtime saw it; the defaulted == also compares the pointers, so the
// test checks each callback got the same rdram and ctx.
struct HostCall {
    const char* what;
    uint8_t* rdram;
    MipsContext* ctx;
    uint32_t value;
    bool operator==(const HostCall&) const = default;
};
// The handlers capture nothing, so they record here; the test clears it before the run.
std::vector<HostCall> g_calls;

TEST_F(RuntimeServices, SyscallBreakIdleLoopAndEventsCallTheRuntime) {
    LiveGeneratorInputs inputs;
    // Event indices are offset by this base: emit_trigger_event(2) reaches the host as 12.
    inputs.base_event_index = 10;
    inputs.syscall_handler = [](uint8_t* rdram, MipsContext* ctx, uint32_t vram) {
        g_calls.push_back({"syscall", rdram, ctx, vram});
    };
    // break passes only the address, so its record has null pointers.
    inputs.do_break = [](uint32_t vram) { g_calls.push_back({"break", nullptr, nullptr, vram}); };
    inputs.idle_loop = [](uint8_t* rdram) { g_calls.push_back({"idle", rdram, nullptr, 0}); };
    inputs.trigger_event = [](uint8_t* rdram, MipsContext* ctx, uint32_t index) {
        g_calls.push_back({"event", rdram, ctx, index});
    };
    GeneratedFunction f(
        [](LiveGenerator& g) {
            g.emit_syscall(0x80800010);
            g.emit_break(0x80800024);
            g.emit_idle_loop();
            g.emit_trigger_event(2);
        },
        inputs);
    g_calls.clear();
    run(f);
    // The order matches the emit order, so each service is called in sequence.
    EXPECT_EQ(g_calls, (std::vector<HostCall>{{"syscall", rdram, &ctx, 0x80800010},
                                              {"break", nullptr, nullptr, 0x80800024},
                                              {"idle", rdram, nullptr, 0},
                                              {"event", rdram, &ctx, 12}}));
}

TEST(RuntimeServicesRefused, ServicesWithoutTheirHostFunction) {
    // A syscall without a handler would call address 0; the mod path gives none.
    const std::pair<const char*, std::function<void(LiveGenerator&)>> cases[] = {
        {"syscall", [](LiveGenerator& g) { g.emit_syscall(0x80800000); }},
        {"break", [](LiveGenerator& g) { g.emit_break(0x80800000); }},
        {"idle loop", [](LiveGenerator& g) { g.emit_idle_loop(); }},
        {"event", [](LiveGenerator& g) { g.emit_trigger_event(0); }},
        {"status read", [](LiveGenerator& g) { g.emit_status_register_read(8); }},
        {"status write", [](LiveGenerator& g) { g.emit_status_register_write(8); }},
    };
    for (const auto& [name, emit] : cases) {
        SCOPED_TRACE(name);
        // Built without inputs, so no host function exists; generation must fail and its output
        // must not be good.
        GeneratedFunction f(emit);
        EXPECT_TRUE(f.failed());
        EXPECT_FALSE(f.output().good);
    }
}

} // namespace runtime_services_test
