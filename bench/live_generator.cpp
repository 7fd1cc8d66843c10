// The live generator: emission speed (operations per second, generation into
// executable memory included) and the speed of emitted code, an integer loop, against
// the same loop compiled from C in the form translated code takes (registers in the
// context).
#include <n64vantor/live_generator.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

namespace {

using namespace N64Vantor;
using O = OperandKind;
using U = UnaryOpKind;
using B = BinaryOpKind;

// Packs register numbers, a 16-bit immediate and a shift amount into one operand set.
InstructionOperands ops(uint32_t rd, uint32_t rs, uint32_t rt, uint16_t imm = 0, uint8_t sa = 0) {
    InstructionOperands o;
    o.rd = rd;
    o.rs = rs;
    o.rt = rt;
    o.immediate = imm;
    o.sa = sa;
    return o;
}

// Each operation names its kind, its destination operand, a copy applied to each source, and the
// two source operands. For example, kAddiu adds rs to the sign-extended immediate and writes rt.
constexpr BinaryOperation kAddu{B::Add32, O::Rd, {U::Copy, U::Copy}, {O::Rs, O::Rt}, false, false};
constexpr BinaryOperation kAddiu{B::Add32, O::Rt, {U::Copy, U::Copy}, {O::Rs, O::ImmSext16}, false, false};
constexpr BinaryOperation kXor{B::Xor, O::Rd, {U::Copy, U::Copy}, {O::Rs, O::Rt}, false, false};
constexpr BinaryOperation kSll{B::Sll32, O::Rd, {U::Copy, U::Copy}, {O::Rt, O::ShiftAmount}, false, false};
constexpr BinaryOperation kLw{B::Lw, O::Rt, {U::Copy, U::Copy}, {O::Rs, O::ImmSext16}, false, false};
constexpr StoreOperation kSw{StoreOpKind::Sw, O::Rt};

void BM_EmitOperations(benchmark::State& state) {
    constexpr int kOperations = 10000;
    const CodeContext context;
    for (auto _ : state) {
        // A fresh generator per pass means each measured pass emits, finishes and generates a
        // whole function.
        LiveGenerator g(1, {});
        g.emit_function_start("f", 0);
        // kOperations / 5 = 2000 rounds of five operations give the 10000 operations that
        // SetItemsProcessed counts.
        for (int i = 0; i < kOperations / 5; i++) {
            g.process_binary_op(kAddu, ops(2, 4, 5));
            g.process_binary_op(kSll, ops(3, 0, 2, 0, 3));
            g.process_binary_op(kXor, ops(6, 2, 3));
            // The load reads from register 29 plus 0x10, and the store below writes to register 29
            // plus 0x14.
            g.process_binary_op(kLw, ops(0, 29, 7, 0x10));
            g.process_store_op(kSw, ops(0, 29, 6, 0x14));
        }
        g.emit_return(context, 0);
        g.emit_function_end();
        LiveGeneratorOutput output = g.finish();
        benchmark::DoNotOptimize(output.functions.data());
        if (!output.good) {
            state.SkipWithError("generation failed");
            break;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kOperations);
}
BENCHMARK(BM_EmitOperations)->Unit(benchmark::kMillisecond);

// The loop: v0 = 0; do { t0 = a0 << 3; t0 ^= a0; v0 += t0; a0 -= 1; } while (a0 != 0)
LiveGeneratorOutput emitted_loop() {
    const CodeContext context;
    LiveGenerator g(1, {});
    g.emit_function_start("loop", 0);
    // Adding r0 to r0 into r2 sets v0 to 0.
    g.process_binary_op(kAddu, ops(2, 0, 0));
    g.emit_label("L_loop");
    // Shifts a0 (r4) left by 3 into t0 (r8).
    g.process_binary_op(kSll, ops(8, 0, 4, 0, 3));
    g.process_binary_op(kXor, ops(8, 8, 4));
    g.process_binary_op(kAddu, ops(2, 2, 8));
    // The immediate 0xFFFF sign-extends to -1, so this decrements a0.
    g.process_binary_op(kAddiu, ops(0, 4, 4, 0xFFFF));
    // Compares a0 with r0, which is zero. The goto emitted inside the branch jumps back to L_loop
    // while they differ.
    g.emit_branch_condition({B::NotEqual, {U::Copy, U::Copy}, {O::Rs, O::Rt}, false, false}, ops(0, 4, 0));
    g.emit_goto_label("L_loop");
    g.emit_branch_close();
    g.emit_return(context, 0);
    g.emit_function_end();
    return g.finish();
}

// The same loop as statically translated code reads: every register in the context.
__attribute__((noinline)) void host_loop(uint8_t*, MipsContext* ctx) {
    ctx->r[2] = 0;
    do {
        // sign_extend_32 keeps each 32-bit result as a sign-extended 64-bit register value.
        ctx->r[8] = sign_extend_32(static_cast<uint32_t>(ctx->r[4]) << 3);
        ctx->r[8] = ctx->r[8] ^ ctx->r[4];
        ctx->r[2] = sign_extend_32(static_cast<uint32_t>(ctx->r[2]) + static_cast<uint32_t>(ctx->r[8]));
        ctx->r[4] = sign_extend_32(static_cast<uint32_t>(ctx->r[4]) - 1);
    } while (ctx->r[4] != 0);
}

constexpr uint32_t kIterations = 100000;

void run_loop(benchmark::State& state, MipsFunction* function) {
    MipsContext ctx;
    std::memset(&ctx, 0, sizeof(ctx));
    for (auto _ : state) {
        // The loop counts r[4] down to 0, so it is set again before each call. Each call then runs
        // kIterations passes.
        ctx.r[4] = kIterations;
        // No memory image is passed because both loops touch only registers.
        function(nullptr, &ctx);
        benchmark::DoNotOptimize(ctx.r[2]);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kIterations);
}

void BM_EmittedLoop(benchmark::State& state) {
    const LiveGeneratorOutput output = emitted_loop();
    if (!output.good) {
        state.SkipWithError("generation failed");
        return;
    }
    run_loop(state, output.functions[0]);
}
BENCHMARK(BM_EmittedLoop);

void BM_HostCompiledLoop(benchmark::State& state) {
    run_loop(state, host_loop);
}
BENCHMARK(BM_HostCompiledLoop);

} // namespace
