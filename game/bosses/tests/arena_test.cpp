// A boss arena's frame loop with every kind of part: the leaping boss as the parent, whose
// count falls one a frame by script, with its damage, side, forward and wreck parts, a weak
// spot, riders, a vortex, a cannon with its fuse, a turret and its pods, a spider on its
// thread and a lightning emitter; and the bursts' checks run against their stand-ins.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include <game/lib/functions.h>
#include <game/play/functions.h>
#include <game/props/functions.h>
#include <game/world/functions.h>

#include "boss_fixture.h"

namespace arena_test {

using namespace game;
using namespace game::creatures::testing;
namespace sh = game::obj::shape;
namespace ps = game::obj::pose;
namespace an = game::obj::anim;

constexpr uint32_t kLeaper = 0x80073BD0;
constexpr uint32_t kDamage = 0x80074498, kForward = 0x800747C0, kSide = 0x800749C0, kWreck = 0x80074CEC;
constexpr uint32_t kSpot = 0x80070CA0, kFollower = 0x80071070, kMounted = 0x8007284C, kVortex = 0x8006F7D0;
constexpr uint32_t kCannon = 0x8006FFB0, kFuse = 0x80070270, kTurret = 0x800704C4, kPod = 0x80070728,
                   kMarkerPod = 0x80070B04;
constexpr uint32_t kSpider = 0x80071AEC, kEmitter = 0x80074E50;

class ArenaLoop : public boss_test::FightTest {
protected:
    bosses::testing::BurstView burst_view();
};

TEST_F(ArenaLoop, EveryPartOnTheLeapingBossAsItsCountFalls) {
    arena->handle(6, 65, kFuse);
    arena->handle(6, 66, kPod);
    arena->handle(6, 153, kMarkerPod);
    arena->handle(6, 154, kMarkerPod);
    MEM_WU(0x800A1A70) = 1; // draws follow the frame counter

    const Body boss = arena->parent(kLeaper, 62, {0, 0, 0}, 160, 25);
    MEM_W(boss.shape + sh::kFloor) = -80 << 10;
    arena->points(boss.object, {{8, {7, 8, 9}}});
    auto part = [&](uint32_t handler, uint8_t type, int32_t x) {
        const Body b = arena->child(boss, handler, 6, type, 100);
        MEM_W(b.shape + sh::kX) = x << 10;
        arena->still(b);
        return b;
    };
    const Body damage = part(kDamage, 100, 100);
    arena->points(damage.object, {{22, {100, 0, 22}}, {23, {100, 0, 23}}, {24, {100, 0, 24}}});
    const Body left = part(kSide, 108, 200), right = part(kSide, 107, 300), forward = part(kForward, 106, 400);
    const Body wreck = part(kWreck, 109, 500), wreck40 = part(kWreck, 110, 600);
    const Body spot = arena->child(boss, kSpot, 6, 61, 3);
    const Body follower = arena->child(boss, kFollower, 2, 5);
    const Body mounted = arena->child(boss, kMounted, 2, 6);
    for (const Body& r : {follower, mounted}) MEM_WU(r.object + obj::kCreature) = world->block(0x130);
    const Body vortex = arena->child(boss, kVortex, 7, 40);
    arena->still(vortex);
    const Body cannon = arena->add(kCannon, 6, 60, {-500, 0, 0});
    arena->still(cannon);
    for (int32_t code = 22; code <= 25; code++) hw->set_point(cannon.object, code, {-500, 0, (code - 22) * 30});
    arena->points(cannon.object, {{4, {-500, -10, 5}}});
    const Body turret = arena->add(kTurret, 6, 70, {-800, 0, 0});
    arena->still(turret);
    arena->points(turret.object, {{4, {-800, 0, 300}}});
    const Body spider = arena->add(kSpider, 2, 40, {0, 1000, 500});
    MEM_H(spider.shape + sh::kRadius) = 5;
    arena->points(spider.object, {{22, {0, 1000, 450}}});
    const Body emitter = arena->add(kEmitter, 6, 50, {0, 2000, 300}, 20);
    arena->still(emitter);

    // What the player and the level do, and what is seen, frame by frame.
    int frame = 0;
    std::vector<std::pair<int32_t, bool>> bursts_at; // the parent's count at each burst, large or small
    std::vector<uint8_t> parent_anims;               // what the weak spot asked of the parent
    std::map<uint32_t, int32_t> launched;            // part: the count when it flew off
    std::map<uint32_t, int> exploded;                // part: the frame of its type-102 explosion
    std::vector<int32_t> spider_states;
    std::vector<size_t> emitter_bolts;
    size_t seen_bursts = 0;
    std::set<uint32_t> placed_pods;
    const auto count = [&] { return life(boss); };
    arena->after = [&] {
        for (; seen_bursts < bursts->calls.size(); seen_bursts++) {
            bursts_at.push_back({count(), bursts->calls[seen_bursts].large});
        }
        for (const Body& p : {left, right, forward}) {
            if (!launched.count(p.object) && life(p) == 50) launched[p.object] = count();
            if (life(p) == 50) MEM_BU(p.shape + sh::k0x5A) = 1; // lands in the next frame
        }
        for (const Spawned& s : hw->of(6, 102)) {
            for (const Body& p : {damage, left, right, forward, wreck, wreck40}) {
                if (s.at[0] == MEM_W(p.shape + sh::kX) && !exploded.count(p.object)) exploded[p.object] = frame;
            }
        }
        // The animation system takes what the weak spot asked for.
        const uint8_t asked = MEM_BU(boss.model + an::kRequested);
        if (asked != 0) {
            parent_anims.push_back(asked);
            MEM_BU(boss.model + an::kRequested) = 0;
        }
        // Pods come down at once; the creatures from them join list 1.
        for (uint8_t type : {66, 153, 154}) {
            for (const Spawned& s : hw->of(6, type)) {
                if (s.object != 0 && placed_pods.insert(s.object).second) {
                    MEM_W(MEM_WU(s.object + obj::kShape) + sh::kZ) = 250000;
                }
            }
        }
        for (const Spawned& s : hw->of(2, 18)) {
            if ((MEM_HU(s.object + obj::kListsIn) & 2) == 0) arena->link(s.object, 1);
        }
        spider_states.push_back(MEM_W(MEM_WU(spider.object + obj::kScratch)));
        MEM_H(boss.shape + sh::kLife) = static_cast<int16_t>(count() - 1);
    };
    auto hit_spot = [&](uint8_t toucher_type) {
        MEM_BU(player.object + obj::kType) = toucher_type;
        arena->animate(player, 27);
        MEM_BU(spot.shape + sh::k0x5D) = 30;
        MEM_WU(spot.shape + sh::kToucher) = player.object;
    };
    for (; frame < 232; frame++) {
        switch (frame) {
        case 5: // the player lights the fuse
            MEM_BU(MEM_WU(hw->of(6, 65).at(0).object + obj::kShape) + sh::k0x5D) = 1;
            MEM_BU(0x800A3917) = 1;
            break;
        case 20: hit_spot(2); break;
        case 30:
        case 40:
        case 50: hit_spot(9); break;
        case 70: at(player, 0, 850); break; // 150 from the spider
        case 140: at(player, 0, -3000); break;
        case 212: MEM_H(boss.shape + sh::kAlpha) = 254; break; // the parent fades
        case 214: arena->animate(boss, 7); break;              // and walks: its corpse
        default: break;
        }
        if (frame % 12 == 0 && frame <= 72) { // the turret is asked to fire
            MEM_BU(turret.object + obj::kByteE2) = 1;
            MEM_W(turret.object + obj::kWordD0) = 0;
        }
        const size_t bolts = fight->bolts.size();
        arena->frame();
        if (frame < 10) {
            size_t own = 0;
            for (size_t i = bolts; i < fight->bolts.size(); i++) {
                own += fight->bolts[i].chain == MEM_WU(0x800A5100) || fight->bolts[i].chain == MEM_WU(0x800A5104);
            }
            emitter_bolts.push_back(own);
        }
    }

    // The damage part bursts at 150, 100 and 50 and blows up at 50 (a large and a small).
    std::vector<std::pair<int32_t, bool>> damage_bursts;
    for (size_t i = 0; i < bursts->calls.size(); i++) {
        if (bursts->calls[i].at[0] == 100) damage_bursts.push_back(bursts_at[i]);
    }
    EXPECT_EQ(damage_bursts,
              (std::vector<std::pair<int32_t, bool>>{{150, true}, {100, true}, {50, true}, {50, true}, {50, false}}));
    EXPECT_TRUE(dead(damage.object));
    // Side parts fly off once the count is below 150 (type 108) and 100, the forward part
    // below 50.
    EXPECT_EQ(launched[left.object], 149);
    EXPECT_EQ(launched[right.object], 99);
    EXPECT_EQ(launched[forward.object], 49);
    // The wreck parts explode 50 (type 109) and 40 frames after the count reached 0.
    EXPECT_EQ(exploded[wreck.object] - exploded[wreck40.object], 10);
    EXPECT_EQ(exploded[wreck.object], 160 + 49);
    EXPECT_EQ(MEM_BU(0x800A4E68), 1u);

    // The weak spot counted the three qualifying hits: hurt, hurt, defeat.
    EXPECT_EQ(parent_anims, (std::vector<uint8_t>{20, 20, 23}));
    EXPECT_EQ(life(spot), 0);
    EXPECT_EQ(fight->count(bosses::kDefeatAll), 2u) << "the spot's defeat and the boss's corpse";

    // The fuse ran its sparks along points 22 to 25 and fired the cannon; its pod landed.
    EXPECT_EQ(hw->of(7, 48).size(), 12u);
    EXPECT_FALSE(hw->of(6, 30).empty());
    EXPECT_FALSE(hw->of(6, 69).empty());
    // The turret threw type-66 pods until two of their creatures lived, then type 154.
    ASSERT_EQ(hw->of(6, 66).size(), 2u);
    EXPECT_EQ(hw->of(2, 18).size(), 2u);
    EXPECT_FALSE(hw->of(6, 154).empty());
    EXPECT_GT(hw->of(6, 66).back().object, 0u);
    EXPECT_FALSE(hw->of(6, 12).empty()) << "shards";
    EXPECT_FALSE(hw->of(6, 11).empty()) << "the 154 pods' own burst";

    // The vortex called its two creatures 100 apart and shrank away.
    std::vector<Spawned> called = hw->of(2, 34);
    for (const Spawned& s : hw->of(2, 13)) called.push_back(s);
    ASSERT_EQ(called.size(), 2u);
    EXPECT_EQ(std::abs(called[1].at[0] - called[0].at[0]), 100 << 10);
    EXPECT_TRUE(dead(vortex.object));

    // The spider dropped when the player came within 150, bobbed 50 frames and climbed.
    const auto first = [&](int32_t s) {
        return std::find(spider_states.begin(), spider_states.end(), s) - spider_states.begin();
    };
    const auto drop = first(2), bob = first(1);
    EXPECT_EQ(drop, 70);
    ASSERT_GT(bob, drop);
    // Seen after each frame: 49 frames bobbing; the 50th bob frame starts the climb.
    EXPECT_EQ(std::count(spider_states.begin(), spider_states.end(), 1), 49);
    EXPECT_EQ(spider_states.at(static_cast<size_t>(bob) + 49), 0) << "then it climbs";
    EXPECT_EQ(MEM_W(spider.shape + sh::kZ), 500 << 10) << "back at its rest height";
    const uint32_t thread = MEM_WU(spider.object + obj::kParent);
    ASSERT_NE(thread, 0u);
    EXPECT_NE(MEM_WU(thread + 0x2C) & 0x1000000, 0u) << "the thread is drawn";
    EXPECT_NE(MEM_WU(MEM_WU(thread)), 0u);
    EXPECT_EQ(MEM_WU(MEM_WU(MEM_WU(thread))), 0u) << "three nodes";

    // The emitter threw two bolts every frame.
    EXPECT_EQ(emitter_bolts, std::vector<size_t>(10, 2));

    // The riders followed the parent and faded with it.
    EXPECT_EQ(MEM_W(mounted.shape + sh::kX), 7 << 10);
    EXPECT_EQ(MEM_WU(follower.object + obj::kParent), 0u);
    EXPECT_TRUE(dead(follower.object));
    EXPECT_TRUE(dead(boss.object));
    EXPECT_EQ(hw->of(6, 111).size(), 1u);
}

// What the burst checks see of the handler world: its spawns, sounds and rumbles.
bosses::testing::BurstView ArenaLoop::burst_view() {
    bosses::testing::BurstView view;
    view.spawns = [this] { return hw->spawns; };
    view.sounds = [this] { return hw->sounds; };
    view.rumbles = [this] {
        std::vector<std::array<uint32_t, 2>> out;
        for (const auto& r : fakes->rumbles) out.push_back({r[1], r[2]});
        return out;
    };
    return view;
}

TEST_F(ArenaLoop, TheBurstStandInsPassTheBurstChecks) {
    const Body emitter = world->thing(6, 1, 0, 0, 0);
    MEM_H(emitter.shape + sh::kRegion) = 7;
    const bosses::testing::BurstView view = burst_view();
    bosses::testing::large_burst_contract(rdram, ctx, emitter.object, emitter.shape, view);
    bosses::testing::small_burst_contract(rdram, ctx, emitter.shape, view);
}

// The same checks on the real bursts of the props area.
TEST_F(ArenaLoop, TheRealBurstsPassTheBurstChecks) {
    vantor::put_function(0x80075400, func_80075400);
    vantor::put_function(0x80075510, func_80075510);
    const Body emitter = world->thing(6, 1, 0, 0, 0);
    MEM_H(emitter.shape + sh::kRegion) = 7;
    const bosses::testing::BurstView view = burst_view();
    bosses::testing::large_burst_contract(rdram, ctx, emitter.object, emitter.shape, view);
    bosses::testing::small_burst_contract(rdram, ctx, emitter.shape, view);
}

TEST_F(ArenaLoop, TheChainBuilderStandInPassesTheChainCheck) {
    bosses::testing::chain_builder_contract(rdram, ctx, player.object);
}

// The game's own builder over the node chains of the play area.
using ChainBuilder = boss_test::BossTest;

TEST_F(ChainBuilder, TheGamesOwnPassesTheChainCheck) {
    vantor::put_function(0x800124A8, func_800124A8);
    func_80060AE0(rdram, &ctx);
    bosses::testing::chain_builder_contract(rdram, ctx, world->thing(6, 50, 0, 0, 0).object);
}

TEST_F(ArenaLoop, TheSegmentTestStandInPassesTheBeamCheck) {
    bosses::testing::segment_hit_contract(rdram, ctx, *world);
}

// The game's own segment test with its geometry neighbours (the cosine a host stand-in, the
// cosine-to-angle table filled as the game's data holds it).
using SegmentTest = boss_test::BossTest;

TEST_F(SegmentTest, TheGamesOwnPassesTheBeamCheck) {
    vantor::put_function(0x8002A8D8, func_8002A8D8);
    vantor::put_function(0x8000A5FC, func_8000A5FC);
    vantor::put_function(0x8000C220, func_8000C220);
    vantor::put_function(0x80033D00, func_80033D00);
    test_support::FakeFunction cosine(game::world::kCosine,
                                      [](uint8_t*, MipsContext* c) { c->f[0].fl = std::cos(c->f[12].fl); });
    for (uint32_t i = 0; i < 4096; i++) {
        MEM_F32(game::world::kCosineToAngle + 4 * i) = std::acos(static_cast<float>(i) / 2048.0f - 1.0f);
    }
    bosses::testing::segment_hit_contract(rdram, ctx, *world);
}

} // namespace arena_test
