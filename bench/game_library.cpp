// The game's library routines on hot paths: formatting a line of text through the print
// engine (integers, a string and a float), placing a sprite's vertices with the current
// matrix, and the box-overlap and centre-distance tests of two collision shapes.
#include <game/lib/functions.h>

#include <test_support/game_memory.h>
#include <test_support/library_data.h>

#include <benchmark/benchmark.h>

#include <bit>
#include <cstring>

namespace {

constexpr uint32_t kFormat = 0x80300000, kArgs = 0x80301000, kString = 0x80302000, kOut = 0x80310000;
constexpr uint32_t kShapeA = 0x80320000, kShapeB = 0x80320100;

struct Setup {
    Setup() : rdram(test_support::shared_memory_image()) {
        test_support::reset_memory_image();
        test_support::init_context(ctx);
        game::lib::register_functions();
        test_support::library::put_library_data(rdram);
    }
    // The given values fill the first argument group and the other groups stay empty; only v0 of
    // the result is returned.
    uint64_t call(MipsFunction* f, std::initializer_list<uint32_t> args) {
        return test_support::call_function(rdram, ctx, f, {args, {}, {}, {}, {}}).v0;
    }
    void put(uint32_t addr, const char* s) {
        // strlen + 1 bytes are copied, so the terminating NUL goes into game memory too.
        vantor::copy_to_game(rdram, addr, reinterpret_cast<const uint8_t*>(s), uint32_t(std::strlen(s) + 1));
    }
    uint8_t* rdram;
    MipsContext ctx{};
};

void BM_PrintLine(benchmark::State& state) {
    Setup s;
    s.put(kFormat, "score %06d lives %-3u %s %08x %.2f");
    s.put(kString, "player one");
    // The words feed %06d, %-3u, %s and %08x. Only the first four are copied. The %.2f value is an
    // 8-byte double stored after them at offset 16.
    const uint32_t words[] = {123456, 3, kString, 0xBEEF, 0, 0};
    for (uint32_t i = 0; i < 4; i++) vantor::mem_wu(s.rdram, kArgs + 4 * i) = words[i];
    vantor::mem_write_f64(s.rdram, kArgs + 16, 1234.5678);
    for (auto _ : state) {
        // The four arguments are a fixed address, the output buffer, the format string and the
        // argument block.
        benchmark::DoNotOptimize(s.call(func_8003FF10, {0x80036048, kOut, kFormat, kArgs}));
    }
}
BENCHMARK(BM_PrintLine);

void BM_SpriteVertexTransform(benchmark::State& state) {
    Setup s;
    // The last row and column are (0, 0, 0, 1), so the matrix carries no translation. It is stored
    // in the order listed at 0x80132098.
    const float m[16] = {0.9f, 0.1f, 0.3f, 0, -0.1f, 0.9f, 0.2f, 0, 0.3f, -0.2f, 0.9f, 0, 0, 0, 0, 1};
    for (uint32_t i = 0; i < 16; i++) vantor::mem_f32(s.rdram, 0x80132098 + 4 * i) = m[i];
    vantor::mem_wu(s.rdram, 0x8012F36C) = 0;
    vantor::mem_wu(s.rdram, 0x800A3468) = 0;
    // This word points just past the 64 vertex records of 16 bytes each, at 0x80330000 + 1024.
    vantor::mem_wu(s.rdram, 0x801335B8) = 0x80330000 + 16 * 64;
    for (auto _ : state) {
        // Vertex i is rewritten as (i, 2i, 0) every iteration, so each call starts from the same
        // input whatever the previous call wrote back.
        for (uint32_t i = 0; i < 64; i++) {
            vantor::mem_hu(s.rdram, 0x80330000 + 16 * i) = uint16_t(i);
            vantor::mem_hu(s.rdram, 0x80330002 + 16 * i) = uint16_t(2 * i);
            vantor::mem_hu(s.rdram, 0x80330004 + 16 * i) = 0;
        }
        // The count is 64, and the two float offsets go in integer argument registers as raw bit
        // patterns.
        s.call(func_80024E8C, {64, std::bit_cast<uint32_t>(10.0f), std::bit_cast<uint32_t>(-5.0f), 0});
    }
    state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_SpriteVertexTransform);

void BM_ShapeOverlapAndDistance(benchmark::State& state) {
    Setup s;
    // The two positions differ by (1000, 500, 600).
    const int32_t a[3] = {5000, -7000, 300}, b[3] = {6000, -6500, 900};
    for (uint32_t i = 0; i < 3; i++) {
        vantor::mem_wu(s.rdram, kShapeA + 4 * i) = uint32_t(a[i]);
        vantor::mem_wu(s.rdram, kShapeB + 4 * i) = uint32_t(b[i]);
    }
    // The halfwords at offset 0x26 of the two shapes differ, 2 against 3.
    vantor::mem_hu(s.rdram, kShapeA + 0x26) = 2;
    vantor::mem_hu(s.rdram, kShapeB + 0x26) = 3;
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.call(func_80060244, {kShapeA, kShapeB, 0}));
        benchmark::DoNotOptimize(s.call(func_800602F8, {kShapeA, kShapeB}));
    }
}
BENCHMARK(BM_ShapeOverlapAndDistance);

} // namespace
