// One frame of two players on foot with the stick held (steering) and an attack animation
// whose stream strikes, including their animation advance.
#include <game/lib/functions.h>
#include <game/logic/animation.h>
#include <game/logic/functions.h>
#include <game/logic/objects.h>
#include <game/logic/utility.h>
#include <game/player/functions.h>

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

void BM_TwoPlayersFrame(benchmark::State& state) {
    test_support::reset_memory_image();
    uint8_t* rdram = test_support::shared_memory_image();
    MipsContext ctx = test_support::make_context();
    game::lib::register_functions();
    game::logic::register_functions();
    game::player::register_functions();
    // Game data, objects and animations are built at three separate base addresses: 0x80600000,
    // 0x80400000 and 0x80700000.
    GameData data(rdram, 0x80600000);
    data.put_world(64);
    MEM_W(util::kSeedA) = 12341234;
    MEM_W(util::kSeedB) = 13123123;
    ObjectBuilder objects(rdram, 0x80400000);
    AnimationData animations(rdram, 0x80700000);
    CreateObjectFake create(objects);
    AnimationStartFake start;
    ModelPointFake points;
    HitFakes hits;
    FlowFakes flow;
    CollisionFakes collisions;
    PlainSoundFake plain;
    // Nine callees that answer 0 in v0.
    std::vector<std::unique_ptr<test_support::FakeFunction>> quiet;
    for (const uint32_t addr : {player::kGrabCheck, player::kHang, player::kShimmy, player::kSwim, player::kVehicle,
                                player::kEffectOwner, player::kSecondRandom, player::kTrail, 0x8000922Cu}) {
        quiet.push_back(std::make_unique<test_support::FakeFunction>(
            addr, [](uint8_t*, MipsContext* c) { set_reg32(c, mips_reg::v0, 0); }));
    }
    // Angle difference wrapped into -2047..2048 out of 4096 steps. With a0 = 4000 and a1 = 100,
    // (100 - 4000) & 0xFFF = 196; swapped, it gives 3900 - 4096 = -196.
    quiet.push_back(
        std::make_unique<test_support::FakeFunction>(player::kAngleDifference, [](uint8_t*, MipsContext* c) {
            const int32_t d = static_cast<int32_t>((reg32(c, mips_reg::a1) - reg32(c, mips_reg::a0)) & 0xFFF);
            set_reg32(c, mips_reg::v0, static_cast<uint32_t>(d > 2048 ? d - 4096 : d));
        }));
    // A 68-byte block for the region records, with its byte 1 set.
    const uint32_t regions = objects.block(68);
    MEM_BU(regions + 1) = 1;
    MEM_WU(obj::kRegionRecords) = regions;
    MEM_W(player::kFormParameters + 48 * 1) = 100;

    // One stream with three keys and two events, the last event carrying 25. The same stream is
    // stored under animation numbers 2, 25 and 35.
    Stream attack;
    attack.key(1, 2).event(1005).key(2, 2).key(3, 2).event(1008, {25});
    const uint32_t model = animations.model(
        animations.table({{2, animations.put(attack)}, {25, animations.put(attack)}, {35, animations.put(attack)}}));
    uint32_t players[2];
    for (uint32_t i = 0; i < 2; i++) {
        // The players stand 300 units apart on x (300 << 10).
        players[i] = objects.add({.kind = 1,
                                  .type = 1,
                                  .x = static_cast<int32_t>(i) * 300 * 1024,
                                  .lists = 0x010B,
                                  .flags = obj::flag::k0x8 | obj::flag::kAnimated,
                                  .anim = true,
                                  .pose = true,
                                  .player = true});
        animations.attach(players[i], model);
        MEM_BU(MEM_WU(players[i] + obj::kPlayer) + obj::player::kNumber) = static_cast<uint8_t>(i);
        MEM_H(MEM_WU(players[i] + obj::kPlayer) + obj::player::kHalf9C) = 1800;
        MEM_H(player::kStatus + player::kStatusSize * i + player::kStatusHealth) = 100;
        MEM_BU(MEM_WU(players[i] + obj::kShape) + obj::shape::k0x5A) = 1;
        // Called once per player, after its fields are set and before the first request.
        test_support::call_function(rdram, ctx, func_80066EA0, {{players[i]}, {}, {}, {}, {}});
        MEM_BU(MEM_WU(players[i] + obj::kAnim) + obj::anim::kRequested) = 25;
        const uint32_t input = player::kInputRecords + player::kInputSize * i;
        // Axes 30 and 40 with magnitude 50, which is the length of (30, 40).
        MEM_H(input + player::input::kAxisA) = 30;
        MEM_H(input + player::input::kAxisB) = 40;
        MEM_W(input + player::input::kMagnitude) = 50;
    }
    MEM_WU(obj::kPlayer1) = players[0];
    MEM_WU(obj::kPlayer2) = players[1];
    // Each frame restores the 0x9C half to 1800, then calls func_800612E8 and func_80067640 in
    // that order, with each player in a0.
    for (auto _ : state) {
        for (const uint32_t p : players) {
            MEM_H(MEM_WU(p + obj::kPlayer) + obj::player::kHalf9C) = 1800;
            ctx.r[mips_reg::a0] = static_cast<int32_t>(p);
            func_800612E8(rdram, &ctx);
            ctx.r[mips_reg::a0] = static_cast<int32_t>(p);
            func_80067640(rdram, &ctx);
            // Keep the attack going: the animation restarts itself at its end.
            MEM_BU(MEM_WU(p + obj::kAnim) + obj::anim::kRequested) = 25;
        }
        // After both players run, byte 2 is cleared in each of 16 records of 32 bytes starting at
        // 0x801D2460.
        for (uint32_t v = 0; v < 16; v++) {
            MEM_BU(0x801D2460 + 32 * v + 2) = 0;
        }
    }
}
BENCHMARK(BM_TwoPlayersFrame)->Unit(benchmark::kMicrosecond);

} // namespace
