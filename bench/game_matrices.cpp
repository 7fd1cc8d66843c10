// The matrix builders and the float matrix product. The neighbours they call (identity,
// conversion to fixed point, square root) are the test stand-ins, reached through the
// function table as in the game.
#include <game/boot/functions.h>

#include <test_support/game_memory.h>
#include <test_support/math_data.h>
#include <test_support/matrix_fakes.h>

#include <benchmark/benchmark.h>

#include <bit>

namespace {

// Output matrix address for every builder below; the perspective call also writes a second block
// 0x40 bytes on.
constexpr uint32_t kFixed = 0x80100000;

// Argument registers hold 32-bit values sign-extended to 64 bits, so a float's bit pattern is
// extended the same way. For example, -5.0f (0xC0A00000) becomes 0xFFFFFFFFC0A00000.
uint64_t fbits(float f) {
    return sign_extend_32(std::bit_cast<uint32_t>(f));
}

struct Setup {
    Setup() : rdram(test_support::shared_memory_image()), ctx(test_support::make_context()) {
        test_support::reset_memory_image();
        // The math constants are written after the reset; the other order would wipe them.
        test_support::math::put_math_constants(rdram);
    }
    // Stack words at sp + 0x10 onward, as a caller stores them.
    void stack_args(std::initializer_list<float> values) {
        // Offset 0x10 is where the fifth argument starts, since the first four travel in a0 to a3.
        uint32_t offset = 0x10;
        for (float v : values) {
            vantor::mem_f32(rdram, static_cast<uint32_t>(ctx.r[mips_reg::sp]) + offset) = v;
            offset += 4;
        }
    }
    uint8_t* rdram;
    MipsContext ctx;
    // The fakes are built with each Setup and live exactly as long as it.
    test_support::MatrixNeighbourFakes fakes;
};

void BM_RotationScaleTranslation(benchmark::State& state) {
    Setup s;
    // These four floats follow the three angle arguments in a1 to a3.
    s.stack_args({1.5f, 10.0f, 20.0f, 30.0f});
    float angle = 0.0f;
    for (auto _ : state) {
        s.ctx.r[mips_reg::a0] = sign_extend_32(kFixed);
        s.ctx.r[mips_reg::a1] = fbits(angle);
        s.ctx.r[mips_reg::a2] = fbits(angle * 2);
        s.ctx.r[mips_reg::a3] = fbits(-angle);
        func_80035748(s.rdram, &s.ctx);
        // The angle advances by 1.0 each iteration, so successive calls get different angles, with
        // a2 twice a1 and a3 its negation.
        angle += 1.0f;
    }
}

void BM_Perspective(benchmark::State& state) {
    Setup s;
    s.stack_args({10.0f, 5000.0f, 1.0f});
    for (auto _ : state) {
        s.ctx.r[mips_reg::a0] = sign_extend_32(kFixed);
        // The second output sits 0x40 bytes (16 words) after the first, right after a 4 × 4 matrix
        // of 32-bit values.
        s.ctx.r[mips_reg::a1] = sign_extend_32(kFixed + 0x40);
        s.ctx.r[mips_reg::a2] = fbits(60.0f);
        // 60 and 4/3 go in registers, and the three stack floats 10, 5000 and 1 follow them.
        s.ctx.r[mips_reg::a3] = fbits(4.0f / 3.0f);
        func_800353A0(s.rdram, &s.ctx);
    }
}

void BM_Orthographic(benchmark::State& state) {
    Setup s;
    // 0, 320 and 240 go in a1 to a3, and these four floats follow on the stack.
    s.stack_args({0.0f, -1.0f, 1.0f, 1.0f});
    for (auto _ : state) {
        s.ctx.r[mips_reg::a0] = sign_extend_32(kFixed);
        s.ctx.r[mips_reg::a1] = fbits(0.0f);
        s.ctx.r[mips_reg::a2] = fbits(320.0f);
        s.ctx.r[mips_reg::a3] = fbits(240.0f);
        func_800350A0(s.rdram, &s.ctx);
    }
}

void BM_LookAt(benchmark::State& state) {
    Setup s;
    // Six stack floats follow the three register floats 3, 4 and -5.
    s.stack_args({-2.0f, 1.0f, 7.0f, 0.0f, 1.0f, 0.0f});
    for (auto _ : state) {
        s.ctx.r[mips_reg::a0] = sign_extend_32(kFixed);
        s.ctx.r[mips_reg::a1] = fbits(3.0f);
        s.ctx.r[mips_reg::a2] = fbits(4.0f);
        s.ctx.r[mips_reg::a3] = fbits(-5.0f);
        func_800341E0(s.rdram, &s.ctx);
    }
}

void BM_Translation(benchmark::State& state) {
    Setup s;
    for (auto _ : state) {
        s.ctx.r[mips_reg::a0] = sign_extend_32(kFixed);
        s.ctx.r[mips_reg::a1] = fbits(1.0f);
        s.ctx.r[mips_reg::a2] = fbits(2.0f);
        s.ctx.r[mips_reg::a3] = fbits(3.0f);
        func_80035EE4(s.rdram, &s.ctx);
    }
}

void BM_Product(benchmark::State& state) {
    Setup s;
    std::array<float, 16> m{};
    // m[i] = i·0.25 - 1 runs from -1 to 2.75; m[4] is 0. The same matrix is used for both inputs,
    // and the product goes 0x40 after the second.
    for (int i = 0; i < 16; i++) m[i] = float(i) * 0.25f - 1.0f;
    test_support::write_float_matrix(s.rdram, 0x80100100, m);
    test_support::write_float_matrix(s.rdram, 0x80100140, m);
    for (auto _ : state) {
        s.ctx.r[mips_reg::a0] = sign_extend_32(0x80100100);
        s.ctx.r[mips_reg::a1] = sign_extend_32(0x80100140);
        s.ctx.r[mips_reg::a2] = sign_extend_32(0x80100180);
        func_80034B60(s.rdram, &s.ctx);
    }
}

void BM_SineCosine(benchmark::State& state) {
    Setup s;
    float x = 0.001f;
    for (auto _ : state) {
        // f12 is set again before the second call, so both routines get x whatever the first
        // leaves in it. x grows by 0.37 each iteration.
        s.ctx.f[12].fl = x;
        func_80035CF0(s.rdram, &s.ctx);
        s.ctx.f[12].fl = x;
        func_80033D10(s.rdram, &s.ctx);
        // f0 after the second call is kept alive so the calls are not dropped.
        benchmark::DoNotOptimize(s.ctx.f[0].fl);
        x += 0.37f;
    }
}

BENCHMARK(BM_RotationScaleTranslation);
BENCHMARK(BM_Perspective);
BENCHMARK(BM_Orthographic);
BENCHMARK(BM_LookAt);
BENCHMARK(BM_Translation);
BENCHMARK(BM_Product);
BENCHMARK(BM_SineCosine);

} // namespace
