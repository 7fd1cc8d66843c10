// One frame of 64 scripted creatures: each runs the common update (collision test, follow
// step with its script, turning, thrust, leash and attack decision) against two players.
#include <game/creatures/functions.h>
#include <game/creatures/testing/creature.h>
#include <game/creatures/testing/level.h>
#include <game/creatures/testing/script.h>
#include <game/lib/functions.h>
#include <game/logic/objects.h>
#include <game/render/scene.h>

#include <test_support/game_memory.h>

#include <vantor/sections.h>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace game;
using namespace game::creatures;
using namespace game::creatures::testing;
namespace cr = game::obj::creature;
namespace sh = game::obj::shape;

void BM_CreatureFrame64(benchmark::State& state) {
    test_support::reset_memory_image();
    uint8_t* rdram = test_support::shared_memory_image();
    MipsContext ctx = test_support::make_context();
    vantor::put_function(kAngleOf, func_80061028);
    vantor::put_function(kCentreDistance, func_800602F8);
    CreatureWorld world(rdram);
    CreatureFakes fakes;
    LevelBuilder level(world.objects());
    LevelFakes level_fakes(level);
    MEM_WU(0x8009E170) = 12341234;
    MEM_WU(0x8009E174) = 13123123;

    ScriptAssembler s(0x80500000);
    s.label("a").op(op::kMarkA).op(op::kTurnRate, {300}).op(op::kSpeed, {4}).op(op::kSideDistance, {60});
    s.op(op::kMoveState, {2008, 1}).op(op::kWaitFrames, {12}).op(op::kChance, {50, "b"}).op(op::kBackToA);
    s.label("b").op(op::kMoveState, {2001, 1}).op(op::kWaitNear, {30}).op(op::kBackToA);
    const uint32_t script = s.put(rdram);

    const Body p1 = world.player(0, 0, 0, 0);
    world.player(1, 2000 << 10, 0, 0);
    std::vector<Body> creatures;
    for (int i = 0; i < 64; i++) {
        CreatureSpec spec;
        spec.x = ((i % 8) * 150 - 500) << 10;
        spec.y = ((i / 8) * 150 - 500) << 10;
        spec.script = script;
        const Body c = world.creature(spec);
        MEM_WU(c.creature + cr::kTarget) = p1.object;
        MEM_W(c.creature + cr::kLeash) = 1500;
        MEM_BU(c.creature + cr::kRetarget) = static_cast<uint8_t>(1 + i % 10);
        MEM_BU(c.model + obj::anim::kCurrent) = 3;
        creatures.push_back(c);
    }
    int frame = 0;
    for (auto _ : state) {
        MEM_W(p1.shape + sh::kX) = ((frame * 7) % 800 - 400) << 10;
        for (const Body& c : creatures) {
            test_support::call_function(rdram, ctx, func_80044764, {{c.object}, {}, {}, {}, {}});
            for (uint32_t k = 0; k < 8; k += 4) {
                MEM_W(c.shape + k) = MEM_W(c.shape + k) + MEM_W(c.shape + sh::kVelX + k);
            }
            MEM_H(c.instance + obj::pose::kHeading) = static_cast<int16_t>(
                (MEM_H(c.instance + obj::pose::kHeading) + MEM_H(c.instance + obj::pose::kRateHeading)) & 4095);
        }
        frame++;
    }
    state.counters["creatures"] = 64;
}
BENCHMARK(BM_CreatureFrame64)->Unit(benchmark::kMicrosecond);

} // namespace
