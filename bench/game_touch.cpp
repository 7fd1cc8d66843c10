// Objects that animate and touch: the animation advance of 300 animated objects (two
// keyframes and a sound event a second) and the three contact tests of a frame over 120
// bodies in list 1, 40 collectors and 40 items, and 20 attackers.
#include <game/lib/functions.h>
#include <game/logic/animation.h>
#include <game/logic/functions.h>
#include <game/logic/objects.h>
#include <game/logic/utility.h>

#include <game/logic/testing/animation.h>
#include <game/logic/testing/fakes.h>
#include <game/logic/testing/framework.h>
#include <game/logic/testing/objects.h>

#include <test_support/fake_function.h>
#include <test_support/game_memory.h>

#include <benchmark/benchmark.h>

namespace {

using namespace game;
using namespace game::logic::testing;

// Positions are level units times this factor: (i % 20) * 200 * kUnit puts object 19 at x 3891200.
constexpr int32_t kUnit = 1024;

void BM_AnimateAndTouch(benchmark::State& state) {
    test_support::reset_memory_image();
    uint8_t* rdram = test_support::shared_memory_image();
    MipsContext ctx = test_support::make_context();
    game::lib::register_functions();
    game::logic::register_functions();
    GameData data(rdram, 0x80600000);
    data.put_world(64);
    // Fixed seeds make every run draw the same random numbers.
    MEM_W(util::kSeedA) = 12341234;
    MEM_W(util::kSeedB) = 13123123;
    ObjectBuilder objects(rdram, 0x80400000);
    AnimationData animations(rdram, 0x80700000);
    CreateObjectFake create(objects);
    AnimationStartFake start;
    ModelPointFake points;
    HitFakes hits;
    FlowFakes flow;
    // Every call to this address returns 0 in v0.
    test_support::FakeFunction instance(0x8000922C, [](uint8_t*, MipsContext* c) { set_reg32(c, mips_reg::v0, 0); });
    test_support::FakeFunction layout(0x8005FA10);
    const uint32_t regions = objects.block(68);
    MEM_BU(regions + 1) = 1;
    MEM_WU(obj::kRegionRecords) = regions;

    // A second's loop at 25 frames: two keyframes, a sound, and the jump back to the start.
    Stream loop;
    loop.key(1, 12).key(2, 13).event(1011, {40}).event(1008, {2});
    const uint32_t table = animations.table({{2, animations.put(loop)}});
    const uint32_t model = animations.model(table);
    std::vector<uint32_t> animated;
    // 300 objects on a grid of 20 columns and 15 rows, 200 apart: object 299 is at (3800, 2800).
    for (int i = 0; i < 300; i++) {
        const uint32_t o = objects.add({.kind = 6,
                                        .x = (i % 20) * 200 * kUnit,
                                        .y = (i / 20) * 200 * kUnit,
                                        .lists = 0x0001 | (1u << 11),
                                        .flags = obj::flag::kAnimated,
                                        .anim = true,
                                        .pose = true});
        animations.attach(o, model);
        // Called once per object after its model is attached, before any advance.
        test_support::call_function(rdram, ctx, func_80066EA0, {{o}, {}, {}, {}, {}});
        animated.push_back(o);
    }
    // Contact participants, spread out so that most pairs fail the box test, as in a level.
    auto body = [&](uint8_t kind, uint8_t type, int32_t x, int32_t y, uint16_t lists) {
        const uint32_t o = objects.add({.kind = kind,
                                        .type = type,
                                        .x = x * kUnit,
                                        .y = y * kUnit,
                                        .lists = lists,
                                        .flags = obj::flag::k0x8,
                                        .anim = true,
                                        .pose = true,
                                        .player = kind == 1});
        // The shape, pose and animation records are reached through pointers stored in the object,
        // so these writes need the object built with them.
        MEM_H(MEM_WU(o + obj::kShape) + obj::shape::kRadius) = 20;
        MEM_H(MEM_WU(o + obj::kShape) + obj::shape::kLife) = 30000;
        MEM_H(MEM_WU(o + obj::kPose) + obj::pose::kScaleX) = 1024;
        MEM_BU(MEM_WU(o + obj::kAnim) + obj::anim::kCurrent) = 2;
        MEM_BU(MEM_WU(o + obj::kAnim) + obj::anim::kRequested) = 2;
        return o;
    };
    // 120 bodies on 12 columns and 10 rows, 150 apart, covering x 0 to 1650 and y 0 to 1350.
    for (int i = 0; i < 120; i++) {
        body(2, 3, (i % 12) * 150, (i / 12) * 150, 0x0001 | (1u << 1) | (1u << 6));
    }
    for (int i = 0; i < 40; i++) {
        // Each item sits 100 beyond its collector in x and y, about 141 away diagonally;
        // collectors are 300 apart from x 5000, far from the other groups.
        body(1, 1, (i % 8) * 300 + 5000, (i / 8) * 300, 0x0001 | (1u << 3));
        body(6, 82, (i % 8) * 300 + 5000 + 100, (i / 8) * 300 + 100, 0x0001 | (1u << 2));
    }
    for (int i = 0; i < 20; i++) {
        // Attackers, 400 apart from (75, 75) to (1675, 1275), fall inside the area of the 120
        // bodies.
        body(6, 3, (i % 5) * 400 + 75, (i / 5) * 400 + 75, 0x0001 | (1u << 4));
    }
    MEM_WU(obj::kPlayer1) = animated[0];

    // Each iteration advances all 300 animations, then runs the three contact tests in a fixed
    // order.
    for (auto _ : state) {
        for (const uint32_t o : animated) {
            ctx.r[mips_reg::a0] = static_cast<int32_t>(o);
            func_80067640(rdram, &ctx);
        }
        func_8006A31C(rdram, &ctx);
        func_8006A5E4(rdram, &ctx);
        func_8006A40C(rdram, &ctx);
        // Free the voices that the sound events took, as the sound player would.
        for (uint32_t v = 0; v < 16; v++) {
            // Clearing byte 2 of each of the 16 voice records, 32 bytes apart, makes every
            // iteration start with the same voices free.
            MEM_BU(0x801D2460 + 32 * v + 2) = 0;
        }
    }
    // Fixed at 300, the size of the animated list.
    state.counters["animated"] = 300;
}
BENCHMARK(BM_AnimateAndTouch)->Unit(benchmark::kMicrosecond);

} // namespace
