// The object framework's frame over a level of 300 objects with trivial kind updates,
// and the utility routines that object behaviours call many times a frame.
#include <game/logic/framework.h>
#include <game/logic/functions.h>
#include <game/logic/objects.h>
#include <game/logic/utility.h>

#include <game/logic/testing/fakes.h>
#include <game/logic/testing/framework.h>
#include <game/logic/testing/objects.h>

#include <test_support/fake_function.h>
#include <test_support/game_memory.h>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace game;
using game::logic::testing::Description;

// Address at which trivial_update is installed; set_kind_update points kinds 2 and 6 there.
constexpr uint32_t kTrivialUpdate = 0x80700000;

// Reads the object from a0 and writes 3 into its shape's X velocity. Every updated object
// therefore has a velocity, and nothing else changes.
void trivial_update(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = static_cast<uint32_t>(ctx->r[4]);
    MEM_W(MEM_WU(object + obj::kShape) + obj::shape::kVelX) = 3;
}

// A level of 300 moving objects spread over the update lists: creatures with a pose in
// list 14, pieces in list 9, furniture in list 7; every frame runs the passes in the
// world update's order.
void BM_ObjectFrame300(benchmark::State& state) {
    test_support::reset_memory_image();
    uint8_t* rdram = test_support::shared_memory_image();
    MipsContext ctx = test_support::make_context();
    game::logic::register_functions();
    game::logic::testing::FrameworkFakes fakes(rdram);
    game::logic::testing::GameData data(rdram);
    data.put_record_sizes();
    data.put_world(8, 1, -100000, 100000);
    MEM_W(util::kSeedA) = 12341234;
    MEM_W(util::kSeedB) = 13123123;
    test_support::call_function(rdram, ctx, func_8006BE00, {});
    test_support::FakeFunction update(kTrivialUpdate, &trivial_update);
    // Three descriptions: kind 2 type 0, and kind 6 types 0 and 1. Each lists mask has bit 0 set
    // plus one other bit (6, 9 or 7).
    data.set_description(2, 0,
                         Description{.flags = 0x540, .lists = 0x0041, .slots = (1u << 2) | (1u << 4) | (1u << 8)});
    data.set_description(6, 0, Description{.flags = 0x140, .lists = 0x0201, .slots = 1u << 2});
    data.set_description(6, 1, Description{.flags = 0x40, .lists = 0x0081, .slots = 1u << 2});
    data.set_kind_model(2, 0, 0x80650000, 30, 10);
    data.set_kind_update(2, kTrivialUpdate);
    data.set_kind_update(6, kTrivialUpdate);
    int made = 0;
    // i % 3 picks the group: 0 gives kind 2, 1 gives kind 6 type 0, 2 gives kind 6 type 1, making
    // 100 objects of each. x = 7i - 1000 runs from -1000 to 1093 and is passed as its
    // two's-complement word.
    for (int i = 0; i < 300; i++) {
        const uint32_t kind = i % 3 == 0 ? 2 : 6;
        const uint32_t type = i % 3 == 2 ? 1 : 0;
        const uint32_t x = static_cast<uint32_t>(i * 7 - 1000);
        // A nonzero v0 counts as one object made.
        made += test_support::call_function(rdram, ctx, func_8006C768, {{x, 5, 0, kind, type, 0, 3}, {}, {}, {}, {}})
                    .v0_32() != 0;
    }
    // Fewer than 300 means the heap filled, and the frame would then measure a smaller level.
    if (made != 300) {
        state.SkipWithError("the level did not fit the object heap");
        return;
    }
    for (auto _ : state) {
        game::logic::testing::run_object_frame(rdram, ctx);
        // placed_checks is cleared each frame so its record does not grow over the run.
        fakes.placed_checks.clear();
    }
    state.counters["objects"] = 300;
}
BENCHMARK(BM_ObjectFrame300)->Unit(benchmark::kMicrosecond);

void BM_RandomDraw(benchmark::State& state) {
    uint8_t* rdram = test_support::shared_memory_image();
    MipsContext ctx = test_support::make_context();
    // The memory is not reset here. The seeds are set once, so the draws continue one sequence
    // across iterations; 100 is passed in a0 on each call.
    MEM_W(util::kSeedA) = 12341234;
    MEM_W(util::kSeedB) = 13123123;
    for (auto _ : state) {
        ctx.r[4] = 100;
        func_8005D320(rdram, &ctx);
        benchmark::DoNotOptimize(ctx.r[2]);
    }
}
BENCHMARK(BM_RandomDraw);

// The nearest search over list 6 with 100 candidates.
void BM_NearestInListSix(benchmark::State& state) {
    test_support::reset_memory_image();
    uint8_t* rdram = test_support::shared_memory_image();
    MipsContext ctx = test_support::make_context();
    auto distance = game::logic::testing::fake_distance_3d();
    game::logic::testing::ObjectBuilder objects(rdram);
    // The searcher plus 100 candidates of kind 2 type 1, all with lists 0x41. Positions are whole
    // units shifted by 10; for example, i = 20 gives x = 240 << 10 and y = 220 << 10.
    const uint32_t self = objects.add({.kind = 2, .lists = 0x41});
    for (int i = 0; i < 100; i++) {
        objects.add({.kind = 2, .type = 1, .x = (i * 37 % 500) << 10, .y = (i * 11 % 300) << 10, .lists = 0x41});
    }
    for (auto _ : state) {
        // The object address goes into a0 sign-extended, as a 32-bit value held in a 64-bit
        // register.
        ctx.r[4] = sign_extend_32(self);
        func_80060828(rdram, &ctx);
        benchmark::DoNotOptimize(ctx.r[2]);
    }
}
BENCHMARK(BM_NearestInListSix);

} // namespace
