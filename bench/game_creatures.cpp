// One frame of 64 scripted creatures: each runs the common update (collision test, follow
// step with its script, turning, thrust, leash and attack decision) against two players.
#include <game/creatures/functions.h>
#include <game/creatures/testing/creature.h>
#include <game/creatures/testing/handlers.h>
#include <game/creatures/testing/level.h>
#include <game/creatures/testing/script.h>
#include <game/lib/functions.h>
#include <game/logic/framework.h>
#include <game/logic/functions.h>
#include <game/logic/objects.h>
#include <game/render/scene.h>

#include <test_support/fake_function.h>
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
    // Real implementations are installed at these addresses, so calls made by the creature code
    // reach them.
    vantor::put_function(kAngleOf, func_80061028);
    vantor::put_function(kCentreDistance, func_800602F8);
    CreatureWorld world(rdram);
    CreatureFakes fakes;
    LevelBuilder level(world.objects());
    LevelFakes level_fakes(level);
    // These two fixed words are written before any creature runs, so every run starts from
    // identical values.
    MEM_WU(0x8009E170) = 12341234;
    MEM_WU(0x8009E174) = 13123123;

    // Label "b" is used on the next line before it is defined, so the assembler resolves forward
    // references.
    ScriptAssembler s(0x80500000);
    s.label("a").op(op::kMarkA).op(op::kTurnRate, {300}).op(op::kSpeed, {4}).op(op::kSideDistance, {60});
    s.op(op::kMoveState, {2008, 1}).op(op::kWaitFrames, {12}).op(op::kChance, {50, "b"}).op(op::kBackToA);
    s.label("b").op(op::kMoveState, {2001, 1}).op(op::kWaitNear, {30}).op(op::kBackToA);
    // All 64 creatures share this one script at the address put returns.
    const uint32_t script = s.put(rdram);

    const Body p1 = world.player(0, 0, 0, 0);
    // The second player exists only in the world; creatures are aimed at p1 alone.
    world.player(1, 2000 << 10, 0, 0);
    std::vector<Body> creatures;
    for (int i = 0; i < 64; i++) {
        CreatureSpec spec;
        // The creatures form an 8 by 8 grid with spacing 150 from -500 to 550 before the <<10
        // scaling. For example, i=9 gives (-350, -350).
        spec.x = ((i % 8) * 150 - 500) << 10;
        spec.y = ((i / 8) * 150 - 500) << 10;
        spec.script = script;
        const Body c = world.creature(spec);
        MEM_WU(c.creature + cr::kTarget) = p1.object;
        MEM_W(c.creature + cr::kLeash) = 1500;
        // The values 1..10 cycle with the index, so neighbouring creatures differ.
        MEM_BU(c.creature + cr::kRetarget) = static_cast<uint8_t>(1 + i % 10);
        MEM_BU(c.model + obj::anim::kCurrent) = 3;
        creatures.push_back(c);
    }
    int frame = 0;
    for (auto _ : state) {
        // p1's x sweeps -400..399 in steps of 7. For example, frame 100 gives 700-400 = 300, and
        // the pattern repeats as (frame*7) wraps modulo 800.
        MEM_W(p1.shape + sh::kX) = ((frame * 7) % 800 - 400) << 10;
        for (const Body& c : creatures) {
            test_support::call_function(rdram, ctx, func_80044764, {{c.object}, {}, {}, {}, {}});
            // The harness itself moves each creature. It adds the velocity words to the position
            // words for offsets 0 and 4 only, so the third word is never integrated here.
            for (uint32_t k = 0; k < 8; k += 4) {
                MEM_W(c.shape + k) = MEM_W(c.shape + k) + MEM_W(c.shape + sh::kVelX + k);
            }
            // The heading advances by its rate and wraps into 0..4095. For example, 4090+10 = 4100
            // becomes 4.
            MEM_H(c.instance + obj::pose::kHeading) = static_cast<int16_t>(
                (MEM_H(c.instance + obj::pose::kHeading) + MEM_H(c.instance + obj::pose::kRateHeading)) & 4095);
        }
        frame++;
    }
    state.counters["creatures"] = 64;
}
BENCHMARK(BM_CreatureFrame64)->Unit(benchmark::kMicrosecond);

// One update pass (list 14) over 100 creatures whose type handlers are a mix of the
// pursuit, attack, sleeper and floater handlers, against a player walking through their
// distance tiers; the handlers' neighbours are the test world's trivial fakes.
void BM_TypeHandlers100(benchmark::State& state) {
    test_support::reset_memory_image();
    uint8_t* rdram = test_support::shared_memory_image();
    MipsContext ctx = test_support::make_context();
    vantor::put_function(kAngleOf, func_80061028);
    CreatureWorld world(rdram);
    CreatureFakes fakes;
    HandlerWorld handlers(rdram, ctx, world);
    test_support::FakeFunction placed(fw::kPlacedCheck);
    MEM_WU(0x8009E170) = 12341234;
    MEM_WU(0x8009E174) = 13123123;
    // The 14 handler addresses are handed out in turn by i % 14, so each handler serves 7 or 8 of
    // the 100 creatures.
    const uint32_t mix[] = {0x80053FF4, 0x800532BC, 0x800537C8, 0x800543A0, 0x80054F90, 0x8005691C, 0x80055A50,
                            0x80053EA8, 0x80055014, 0x800552A0, 0x80055DA0, 0x80056A18, 0x80055F6C, 0x80056190};
    const Body p1 = world.player(0, 0, 0, 0);
    for (int i = 0; i < 100; i++) {
        CreatureSpec spec;
        spec.type = 5;
        // The creatures form a 10 by 10 grid with spacing 150, from -700 to 650.
        spec.x = ((i % 10) * 150 - 700) << 10;
        spec.y = ((i / 10) * 150 - 700) << 10;
        const Body c = handlers.creature(mix[i % std::size(mix)], spec);
        MEM_WU(c.creature + cr::kTarget) = p1.object;
        MEM_W(c.creature + cr::kLeash) = 1500;
        MEM_BU(c.object + obj::kSoundCount) = 1;
        MEM_BU(c.model + obj::anim::kCurrent) = 7;
        // Only creatures linked into list 14 are visited by the update pass below.
        world.objects().link(c.object, 14);
    }
    int frame = 0;
    for (auto _ : state) {
        MEM_W(p1.shape + sh::kX) = ((frame * 7) % 1600 - 800) << 10;
        test_support::call_function(rdram, ctx, func_8006DB90, {});
        // This word is advanced by one after every pass, so successive iterations see a different
        // value there.
        MEM_WU(0x800A3444) = MEM_WU(0x800A3444) + 1;
        frame++;
    }
    state.counters["creatures"] = 100;
}
BENCHMARK(BM_TypeHandlers100)->Unit(benchmark::kMicrosecond);

} // namespace
