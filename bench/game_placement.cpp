// Object drawing matrices: a placement that changes every call (angles, scales, sines and
// cosines, conversion to fixed point, the group and matrix commands) and one found current
// by its key (a second view in the same frame). Sine and cosine are the game's own.
#include <game/boot/functions.h>
#include <game/render/functions.h>
#include <game/render/scene.h>

#include <test_support/game_memory.h>
#include <test_support/math_data.h>

#include <vantor/display_list_patches.h>

#include <benchmark/benchmark.h>

namespace {

using namespace game::render;

constexpr uint32_t kList = 0x80200000;
constexpr uint32_t kObject = 0x80210000, kShape = 0x80210200, kInstance = 0x80210400;

struct Setup {
    Setup() : rdram(test_support::shared_memory_image()), ctx(test_support::make_context()) {
        test_support::reset_memory_image();
        test_support::math::put_math_constants(rdram);
        game::boot::register_functions();
        game::render::register_functions();
        vantor::reset_display_list_patches();
        MEM_F32(kDegreesToRadians) = 0.017453292f;
        MEM_WU(kObject + 0x14) = kShape;
        MEM_WU(kObject + 0x2C) = kInstance;
        for (uint32_t i = 0; i < 3; i++) MEM_H(kInstance + 0xA2 + 2 * i) = 2048;
    }
    uint8_t* rdram;
    MipsContext ctx;
};

void BM_DrawingMatrixRebuilt(benchmark::State& state) {
    Setup s;
    uint8_t* rdram = s.rdram;
    int16_t angle = 0;
    for (auto _ : state) {
        MEM_WU(kListCursor) = kList;
        MEM_H(kInstance + 0x0A) = angle;
        MEM_H(kInstance + 0x06) = static_cast<int16_t>(angle * 3);
        angle = static_cast<int16_t>((angle + 37) & 4095);
        s.ctx.r[4] = kObject;
        func_8001CF20(rdram, &s.ctx);
    }
}
BENCHMARK(BM_DrawingMatrixRebuilt);

void BM_DrawingMatrixCurrent(benchmark::State& state) {
    Setup s;
    uint8_t* rdram = s.rdram;
    for (auto _ : state) {
        MEM_WU(kListCursor) = kList;
        s.ctx.r[4] = kObject;
        func_8001CF20(rdram, &s.ctx);
    }
}
BENCHMARK(BM_DrawingMatrixCurrent);

} // namespace
