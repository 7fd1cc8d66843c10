// The busiest frame of each boss fight: the boss with its parts and twenty minions or
// fragments, every handler of the frame run once, against the recording stand-ins of the
// neighbours (spawns refused, so that the frame does the same work each time).
#include <game/bosses/fight.h>
#include <game/bosses/functions.h>
#include <game/bosses/testing/arena.h>
#include <game/bosses/testing/bursts.h>
#include <game/creatures/testing/creature.h>
#include <game/creatures/testing/handlers.h>
#include <game/logic/objects.h>
#include <game/render/scene.h>

#include <test_support/game_memory.h>

#include <vantor/sections.h>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace game;
using namespace game::creatures::testing;
using game::bosses::testing::Arena;
namespace sh = game::obj::shape;
namespace cr = game::obj::creature;

struct Fight {
    Fight() : rdram(test_support::shared_memory_image()), ctx(test_support::make_context()) {
        test_support::reset_memory_image();
        vantor::put_function(bosses::kAngleOf, func_80061028);
        world = std::make_unique<CreatureWorld>(rdram);
        fakes = std::make_unique<CreatureFakes>();
        hw = std::make_unique<HandlerWorld>(rdram, ctx, *world);
        bosses::register_functions();
        fight = std::make_unique<bosses::testing::FightFakes>(*world);
        bursts = std::make_unique<bosses::testing::BurstFakes>();
        arena = std::make_unique<Arena>(rdram, ctx, *world, *hw);
        player = world->player(0, 0, -1000 << 10, 0);
        MEM_WU(player.object + obj::kPlayer) = world->block(0xC0);
        MEM_WU(0x8009E170) = 12341234;
        MEM_WU(0x8009E174) = 13123123;
    }
    ~Fight() {
        arena.reset();
        bursts.reset();
        fight.reset();
        hw.reset();
        fakes.reset();
    }
    Body boss(uint32_t handler, int16_t life, uint8_t anim = 0) {
        const Body b = arena->parent(handler, 60, {0, 0, 500}, life, anim);
        MEM_WU(b.creature + cr::kTarget) = player.object;
        arena->call(b); // the first update
        hw->spawn_fails = true;
        return b;
    }
    void crowd(uint8_t kind, uint8_t type, uint32_t list) {
        for (int i = 0; i < 20; i++) {
            arena->link(world->thing(kind, type, (i * 40) << 10, 300 << 10, 0).object, list);
        }
    }
    // One frame: `setup` puts the fight back in its busiest state (outside the timing cost
    // that matters), then each body's handler runs.
    void run(benchmark::State& state, const std::vector<Body>& bodies, const std::function<void()>& setup) {
        for (auto _ : state) {
            setup();
            for (const Body& b : bodies) arena->call(b);
            hw->spawns.clear();
            hw->sounds.clear();
            hw->common_updates.clear();
            hw->stopped.clear();
            fakes->rumbles.clear();
            fight->clear();
            bursts->calls.clear();
        }
    }

    uint8_t* rdram;
    MipsContext ctx;
    std::unique_ptr<CreatureWorld> world;
    std::unique_ptr<CreatureFakes> fakes;
    std::unique_ptr<HandlerWorld> hw;
    std::unique_ptr<bosses::testing::FightFakes> fight;
    std::unique_ptr<bosses::testing::BurstFakes> bursts;
    std::unique_ptr<Arena> arena;
    Body player{};
};

void set_slot(uint8_t* rdram, const Body& b, uint32_t field, int32_t v) {
    MEM_W(MEM_WU(b.object + obj::kScratch) + field) = v;
}

// The last landing of the jump series: the spark ring, the minion count over twenty other
// creatures of list 6, and the five minions called.
void BM_JumpingBossLastLanding(benchmark::State& state) {
    Fight f;
    uint8_t* rdram = f.rdram;
    f.crowd(2, 7, 6);
    const Body boss = f.boss(0x80071130, 3);
    f.run(state, {boss}, [&] {
        MEM_BU(boss.shape + sh::k0x6C) = bosses::jumper::kJumps;
        set_slot(rdram, boss, bosses::jumper::kJumpsLeft, 1);
        set_slot(rdram, boss, bosses::jumper::kCountdown, -2);
        MEM_BU(boss.shape + sh::k0x5A) = 1;
    });
}
BENCHMARK(BM_JumpingBossLastLanding)->Unit(benchmark::kMicrosecond);

// The first frame of the death: the ring of 64 fragments, the walk of list 5, with the weak
// spot, both claws and twenty fragments running.
void BM_SpinningBossDeathFrame(benchmark::State& state) {
    Fight f;
    uint8_t* rdram = f.rdram;
    f.crowd(6, 42, 5);
    const Body boss = f.boss(0x80072000, 0);
    std::vector<Body> bodies{boss, f.arena->child(boss, 0x80072970, 6, 41, 1),
                             f.arena->child(boss, 0x80072C80, 6, 45, 100),
                             f.arena->child(boss, 0x80072C80, 6, 45, 101)};
    for (int i = 0; i < 20; i++) {
        const Body piece = f.arena->add(0x80073358, 6, 43, {i * 10, 0, 800}, static_cast<int16_t>(i * 200));
        MEM_H(piece.shape + sh::k0x68) = -100;
        bodies.push_back(piece);
    }
    f.hw->set_point(boss.object, 22, {1, 2, 3});
    f.hw->set_point(boss.object, 23, {4, 5, 6});
    f.run(state, bodies, [&] {
        MEM_BU(boss.shape + sh::k0x6C) = bosses::spinner::kDying;
        set_slot(rdram, boss, bosses::spinner::kDeath, 250);
    });
}
BENCHMARK(BM_SpinningBossDeathFrame)->Unit(benchmark::kMicrosecond);

// A counted hit with its large burst, while the damage part explodes and the other parts
// and twenty creatures of list 6 are there.
void BM_LeapingBossHitFrame(benchmark::State& state) {
    Fight f;
    uint8_t* rdram = f.rdram;
    f.crowd(2, 7, 6);
    const Body boss = f.boss(0x80073BD0, 50, 50);
    std::vector<Body> bodies{boss};
    for (const auto& [handler, type] : std::vector<std::pair<uint32_t, uint8_t>>{
             {0x80074498, 100}, {0x800749C0, 108}, {0x800749C0, 107}, {0x800747C0, 106}, {0x80074CEC, 109}}) {
        const Body part = f.arena->child(boss, handler, 6, type, 100);
        f.hw->set_point(part.object, 24, {0, 0, 24});
        bodies.push_back(part);
    }
    uint8_t hit = 1;
    f.run(state, bodies, [&] {
        MEM_H(boss.shape + sh::kLife) = 50;
        MEM_BU(boss.shape + sh::k0x5D) = hit = static_cast<uint8_t>(hit % 200 + 1);
        for (size_t i = 1; i < bodies.size(); i++) {
            MEM_H(bodies[i].shape + sh::kLife) = 100;
            MEM_WU(bodies[i].object + obj::kFlags) &= ~obj::flag::kDead;
        }
    });
}
BENCHMARK(BM_LeapingBossHitFrame)->Unit(benchmark::kMicrosecond);

// The second body's summoning roll over list 0 with twenty creatures, beside the hovering
// boss losing a hit point.
void BM_BodiesSummonAndHoverBlast(benchmark::State& state) {
    Fight f;
    uint8_t* rdram = f.rdram;
    f.crowd(2, 7, 0);
    const Body body = f.boss(0x80073688, 0, 3);
    const Body hover = f.arena->parent(0x80070890, 61, {0, 0, 500}, 0);
    MEM_WU(hover.object + obj::kFlags) |= 0x80;
    f.arena->call(hover);
    MEM_WU(0x800A1A70) = 1; // the summoning roll draws 0 on a multiple of 400
    f.run(state, {body, hover}, [&] {
        MEM_WU(obj::kFrameCounter) = 400;
        MEM_H(hover.shape + sh::kLife) = 5;
        set_slot(rdram, hover, bosses::hoverer::kPointsSeen, 6);
        MEM_BU(body.model + obj::anim::kRequested) = 0;
    });
}
BENCHMARK(BM_BodiesSummonAndHoverBlast)->Unit(benchmark::kMicrosecond);

// A dash that counts twenty minions of list 2 on a frame that calls them.
void BM_LightningBossDashFrame(benchmark::State& state) {
    Fight f;
    uint8_t* rdram = f.rdram;
    f.crowd(6, 84, 2);
    for (uint32_t i = 0; i < 4; i++) MEM_W(bosses::lightning_boss::kDashPoints + 12 * i) = int32_t(i + 1) * 400 << 10;
    const Body boss = f.boss(0x8006E854, 3);
    f.run(state, {boss}, [&] {
        MEM_WU(obj::kFrameCounter) = 10;
        MEM_BU(boss.shape + sh::k0x6C) = bosses::lightning_boss::kDashStart;
        MEM_W(boss.shape + sh::kX) = 0;
        MEM_HU(bosses::lightning_boss::kIdle) = 0;
    });
}
BENCHMARK(BM_LightningBossDashFrame)->Unit(benchmark::kMicrosecond);

// The beam striking the player: model points, the segment test, two bolts, the knock-down.
void BM_LightningBossBeamFrame(benchmark::State& state) {
    Fight f;
    uint8_t* rdram = f.rdram;
    const Body boss = f.boss(0x8006E854, 3);
    f.hw->set_point(boss.object, 4, {0, -10, 470});
    f.hw->set_point(boss.object, 5, {0, 140, 540}); // pointing down at the player
    f.arena->link(f.player.object, 1);
    f.run(state, {boss}, [&] {
        MEM_WU(bosses::lightning_boss::kFightFrames) = 9;
        MEM_BU(boss.shape + sh::k0x6C) = bosses::lightning_boss::kBeam;
        MEM_HU(bosses::lightning_boss::kIdle) = 0;
    });
}
BENCHMARK(BM_LightningBossBeamFrame)->Unit(benchmark::kMicrosecond);

} // namespace
