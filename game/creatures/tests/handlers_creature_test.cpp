// Per-type creature handlers: pursuit tuning, attack and dodge triggers, mounted gunners.
#include "handler_fixture.h"

#include <game/logic/functions.h>

namespace handlers_creature_test {

using namespace game;
using namespace game::creatures;
using namespace game::creatures::testing;

using Pursuit = HandlerTest;

// Distance is split into three bands. Below 500 the handler writes the near gait, 500 through 800
// it writes nothing, and above 800 it writes the far gait. The preset 77 and 99 values act as
// sentinels, so a band that writes nothing shows them untouched rather than zeroed.
TEST_F(Pursuit, GaitTiersAreStrictAndTheMiddleBandWritesNothing) {
    struct Case {
        int32_t d;
        int32_t speed;
        int32_t walk, divisor;
    };
    // 499 and 801 lie just outside the middle band, and 500 and 800 are its inclusive ends.
    for (const Case& k : {Case{499, 0x1800, 7, 10}, {500, 77, 99, 99}, {800, 77, 99, 99}, {801, 0x3000, 8, 18}}) {
        const Body c = creature(0x80053FF4);
        player_at(k.d, 0);
        MEM_W(c.creature + cr::kSpeed) = 77;
        MEM_H(c.creature + cr::kTurnRate) = 99;
        MEM_BU(c.creature + cr::kMoveAnim) = 99;
        MEM_BU(c.model + an::kRateDivisor) = 99;
        hw->run(c.object);
        EXPECT_EQ(sw(c.creature + cr::kSpeed), k.speed) << k.d;
        EXPECT_EQ(b(c.creature + cr::kMoveAnim), static_cast<uint32_t>(k.walk)) << k.d;
        EXPECT_EQ(b(c.model + an::kRateDivisor), static_cast<uint32_t>(k.divisor)) << k.d;
        // Both outer bands write a turn rate of 204, so the sentinel 99 survives only in the cases
        // whose speed stays 77.
        EXPECT_EQ(h(c.creature + cr::kTurnRate), k.speed == 77 ? 99 : 204) << k.d;
        // This value is 15 in all four cases, so that write does not depend on the band.
        EXPECT_EQ(h(c.shape + sh::k0x68), 15);
    }
}

// The three handlers share one split. They load the same near_far script below 500 and from 1001
// on, and the middle script from 500 through 1000.
TEST_F(Pursuit, ThreeTierScriptsAgreeBelow500AndFrom1001) {
    struct Handler {
        uint32_t address, near_far, middle;
    };
    for (const Handler& k : {Handler{0x80053424, 0x800966FC, 0x80096778},
                             {0x800543A0, 0x80098520, 0x800985D4},
                             {0x80054460, 0x80098624, 0x800986A0}}) {
        for (const auto& [d, middle] : {std::pair{499, false}, {500, true}, {1000, true}, {1001, false}}) {
            const Body c = creature(k.address);
            player_at(d, 0);
            hw->run(c.object);
            EXPECT_EQ(w(c.creature + cr::kLoopA), middle ? k.middle : k.near_far) << std::hex << k.address << " " << d;
        }
    }
}

// With the target cleared, each handler runs three frames. None may throw, and none may load a
// loop script, which leaves kLoopA at 0.
TEST_F(Pursuit, HandlersWithoutATargetDoOnlyTheirTargetFreeWork) {
    for (uint32_t handler :
         {0x80053200u, 0x800532BCu, 0x80053424u, 0x800537C8u, 0x8005392Cu, 0x80053FF4u, 0x800543A0u, 0x80054460u,
          0x80054F90u, 0x80053EA8u, 0x80055014u, 0x800552A0u, 0x80055DA0u, 0x80056A18u}) {
        const Body c = creature(handler);
        // This overrides the player target that creature() stored, so the handler sees a null
        // target.
        MEM_WU(c.creature + cr::kTarget) = 0;
        MEM_W(c.creature + cr::kSpeed) = 77;
        EXPECT_NO_THROW(hw->run(c.object, 3)) << std::hex << handler;
        EXPECT_EQ(w(c.creature + cr::kLoopA), 0u) << std::hex << handler;
    }
    // This handler still sets its speed with no target, replacing the preset 77 with 0x2400.
    const Body c = creature(0x800537C8);
    MEM_WU(c.creature + cr::kTarget) = 0;
    hw->run(c.object);
    EXPECT_EQ(sw(c.creature + cr::kSpeed), 0x2400) << "the speed needs no target";
}

// The release fires on selector 22 in k0x6C. Water byte 2 spawns five of type 12, water 0 spawns
// one of type 35, and a missing point 4 spawns none.
TEST_F(Pursuit, ReleaseSelectorSpawnsFiveUnderWaterOneInAirNoneWithoutPoint4) {
    struct Case {
        uint8_t water;
        bool point;
        uint32_t type;
        size_t count;
    };
    for (const Case& k : {Case{2, true, 12, 5}, {0, true, 35, 1}, {2, false, 12, 0}}) {
        // spawns accumulates across the loop, so it is cleared before each case.
        hw->spawns.clear();
        const Body c = creature(0x80053424);
        if (k.point) hw->set_point(c.object, 4, {10, 20, 30});
        MEM_BU(c.shape + sh::k0x5B) = k.water;
        MEM_BU(c.shape + sh::k0x6C) = 22;
        set_frame(1); // no bubbles from point 6
        hw->run(c.object);
        // The selector is consumed in every case, including the one that spawns nothing.
        EXPECT_EQ(b(c.shape + sh::k0x6C), 0u);
        const auto made = hw->of(7, k.type);
        ASSERT_EQ(made.size(), k.count);
        // Each spawn lands on point 4, whose unit coordinates are stored shifted left by 10.
        for (const Spawned& s : made) EXPECT_EQ(s.at, (Point{10 << 10, 20 << 10, 30 << 10}));
    }
}

// Each selector 22 spawns a new type-155 object and links it both ways through kParent, replacing
// the previous link. A failed spawn leaves the link at 0 rather than keeping the old object.
TEST_F(Pursuit, ThrowerReplacesItsLinkOnEverySelectorAndLosesItOnAFailedSpawn) {
    const Body c = creature(0x80054460);
    MEM_BU(c.shape + sh::k0x6C) = 22;
    hw->run(c.object);
    const uint32_t first = w(c.object + obj::kParent);
    ASSERT_NE(first, 0u);
    EXPECT_EQ(w(first + obj::kParent), c.object);
    MEM_BU(c.shape + sh::k0x6C) = 22;
    hw->run(c.object);
    const uint32_t second = w(c.object + obj::kParent);
    EXPECT_NE(second, first);
    EXPECT_EQ(hw->of(6, 155).size(), 2u);
    hw->spawn_fails = true;
    MEM_BU(c.shape + sh::k0x6C) = 22;
    hw->run(c.object);
    EXPECT_EQ(w(c.object + obj::kParent), 0u);
}

// Scale X reads 992 after 31 frames and 1024 after 32. This fits a step of 32 a frame (31 × 32 =
// 992). The five extra frames show it stops at 1024.
TEST_F(Pursuit, GrowerReachesFullSizeIn32FramesAndStops) {
    const Body c = creature(0x8005691C);
    // Y starts at 500, off the X track, yet ends at 1024 along with X and Z.
    MEM_H(c.instance + ps::kScaleY) = 500;
    hw->run(c.object, 31);
    EXPECT_EQ(h(c.instance + ps::kScaleX), 992);
    hw->run(c.object);
    EXPECT_EQ(h(c.instance + ps::kScaleX), 1024);
    hw->run(c.object, 5);
    EXPECT_EQ(h(c.instance + ps::kScaleX), 1024);
    EXPECT_EQ(h(c.instance + ps::kScaleY), 1024);
    EXPECT_EQ(h(c.instance + ps::kScaleZ), 1024);
}

// While parented to a mount, the rider plays sound 869 on a zero draw. Once the mount's animation
// turns 23, it clears its parent link and switches script.
TEST_F(Pursuit, RiderLeavesAFallingMountAndChattersOnlyWhileMounted) {
    const Body mount = hw->object(0x8005327C, 2, 5, 0, 0, 0);
    const Body c = creature(0x80055AE4);
    MEM_WU(c.object + obj::kParent) = mount.object;
    MEM_BU(c.model + an::kCurrent) = 7;
    // With draws pinned to 100, rand(50) = 100 mod 50 = 0.
    pin_draws(100); // rand(50) = 0
    hw->run(c.object);
    EXPECT_EQ(w(c.creature + cr::kScript), 0x80099BC8u);
    ASSERT_EQ(hw->sounds.size(), 1u);
    EXPECT_EQ(hw->sounds[0].id, 869u);
    MEM_BU(mount.model + an::kCurrent) = 23;
    hw->run(c.object);
    EXPECT_EQ(w(c.object + obj::kParent), 0u);
    EXPECT_EQ(w(c.creature + cr::kScript), 0x80099C14u);
    // 150 mod 50 is also 0, so the draw would pass again. The unchanged sound count shows the
    // chatter needs the mount.
    set_frame(150);
    hw->run(c.object);
    EXPECT_EQ(hw->sounds.size(), 1u);
}

using Attacks = HandlerTest;

// The heading that puts the target at relative bearing `bearing` (0 = dead ahead).
int16_t heading_for(uint8_t* rdram, MipsContext& ctx, const Body& c, const Body& target, int32_t bearing) {
    // Each axis difference from target to creature is shifted right by 10 into whole units and
    // passed in a0 and a1. The routine's result comes back in v0.
    set_reg32(&ctx, mips_reg::a0, static_cast<uint32_t>((MEM_W(c.shape) - MEM_W(target.shape)) >> 10));
    set_reg32(&ctx, mips_reg::a1, static_cast<uint32_t>((MEM_W(c.shape + 4) - MEM_W(target.shape + 4)) >> 10));
    func_80061028(rdram, &ctx);
    // Subtracting the bearing and masking with 0xFFF keeps the heading within one turn. For
    // example, v0 = 0x100 with bearing 0x200 gives 0xF00.
    return static_cast<int16_t>((reg32s(&ctx, mips_reg::v0) - bearing) & 0xFFF);
}

// Script 0x80098218 is expected only when the target lies strictly more than a quarter turn
// (0x400) from dead ahead.
TEST_F(Attacks, TurnAroundOnlyBeyondAQuarterTurn) {
    player_at(300, 200);
    // b = bearing + 0x800: 0x400 and 0xC00 are exactly a quarter turn off the heading.
    for (const auto& [b_wanted, turns] : {std::pair{0x400, false}, {0xC00, false}, {0x3FF, true}, {0xC01, true}}) {
        const Body c = creature(0x80053EA8);
        // For b_wanted 0x3FF this passes a bearing of 0x3FF − 0x800 = −0x401, one step past the
        // quarter turn.
        MEM_H(c.instance + ps::kHeading) = heading_for(rdram, ctx, c, player, b_wanted - 0x800);
        // Animation 7, k0x28 at 31 and wait counter 49 are the same in every case, so only the
        // heading changes the outcome.
        MEM_BU(c.model + an::kCurrent) = 7;
        MEM_W(c.shape + sh::k0x28) = 31;
        MEM_H(c.creature + cr::kWaitCounter) = 49;
        hw->run(c.object);
        EXPECT_EQ(w(c.creature + cr::kScript), turns ? 0x80098218u : 0u) << std::hex << b_wanted;
    }
}

// With the player in animation 25 and dead ahead, the dodge script starts at 399 units but not at
// 400. A dodge also resets the wait counter from 9 to 0.
TEST_F(Attacks, DodgeWithin399DeadAhead) {
    MEM_BU(player.model + an::kCurrent) = 25;
    for (const auto& [d, dodges] : {std::pair{399, true}, {400, false}}) {
        const Body c = creature(0x80055014, 5);
        player_at(d, 0);
        MEM_H(c.instance + ps::kHeading) = heading_for(rdram, ctx, c, player, 0);
        MEM_H(c.creature + cr::kWaitCounter) = 9;
        hw->run(c.object);
        EXPECT_EQ(w(c.creature + cr::kScript), dodges ? 0x80098D84u : 0u) << d;
        EXPECT_EQ(h(c.creature + cr::kWaitCounter), dodges ? 0 : 9);
        EXPECT_NE(w(c.object + obj::kFlags) & 0x8, 0u) << "not guarding";
    }
}

// At 1000 and 2000 units the shot counter (word 4 of the scratch block) stays 0 and nothing is
// requested. At 749 the creature picks scripts, and at 1500 it requests animation 30 in pairs.
TEST_F(Attacks, DoubleShotCountsOnlyBetween1001And1999) {
    for (int32_t d : {1000, 2000}) {
        const Body c = creature(0x800552A0);
        player_at(d, 0);
        hw->run(c.object, 30);
        EXPECT_EQ(sw(w(c.object + obj::kScratch) + 4), 0) << d;
        EXPECT_EQ(b(c.model + an::kRequested), 0u) << d;
    }
    const Body close = creature(0x800552A0);
    player_at(749, 0);
    for (int i = 0; i < 3; i++) {
        hw->run(close.object);
        // The first run picks 0x80099704 and later ones pick 0x800997B4. The script is cleared
        // after each run so each frame chooses again.
        EXPECT_EQ(w(close.creature + cr::kScript), i == 0 ? 0x80099704u : 0x800997B4u);
        MEM_WU(close.creature + cr::kScript) = 0;
    }
    const Body c = creature(0x800552A0);
    player_at(1500, 0);
    std::vector<int> shots;
    for (int frame = 1; frame <= 260; frame++) {
        hw->run(c.object);
        if (b(c.model + an::kRequested) == 30) {
            shots.push_back(frame);
            MEM_BU(c.model + an::kRequested) = 0;
        }
    }
    // Shots come 11 frames apart (12, 23), and each pair repeats 112 frames later (124 − 12).
    EXPECT_EQ(shots, (std::vector<int>{12, 23, 124, 135, 236, 247}));
}

// From 1024 in animation 23, the scale reads 32 after 62 frames, which fits a step of 16 (1024 −
// 62 × 16 = 32). The dead flag is set only on frame 63.
TEST_F(Attacks, WatcherShrinksAwayAndIsDeadInFrame63) {
    const Body c = creature(0x80055DA0);
    for (uint32_t f : {ps::kScaleX, ps::kScaleY, ps::kScaleZ}) MEM_H(c.instance + f) = 1024;
    MEM_BU(c.model + an::kCurrent) = 23;
    hw->run(c.object, 62);
    EXPECT_EQ(h(c.instance + ps::kScaleX), 32);
    EXPECT_EQ(w(c.object + obj::kFlags) & obj::flag::kDead, 0u);
    hw->run(c.object);
    EXPECT_NE(w(c.object + obj::kFlags) & obj::flag::kDead, 0u);
}

// The player at 600 is inside the leash of 1000 and 100 off dead ahead. The zero draw therefore
// requests animation 11, clears the script flag and sets alpha 180.
TEST_F(Attacks, WatcherAttacksIntoItsViewFromItsTerritory) {
    player_at(600, 0);
    const Body c = creature(0x80055DA0);
    MEM_W(c.creature + cr::kLeash) = 1000;
    MEM_H(c.instance + ps::kHeading) = heading_for(rdram, ctx, c, player, 100);
    pin_draws(4); // rand(4) = 0
    hw->run(c.object);
    EXPECT_EQ(b(c.model + an::kRequested), 11u);
    EXPECT_EQ(w(c.object + obj::kFlags) & obj::flag::kScript, 0u);
    EXPECT_EQ(h(c.shape + sh::kAlpha), 180);
    MEM_H(c.instance + ps::kHeading) = heading_for(rdram, ctx, c, player, 1000); // out of view
    MEM_BU(c.model + an::kRequested) = 0;
    // 8 mod 4 keeps the draw at 0, so only the bearing of 1000 prevents the attack.
    set_frame(8);
    hw->run(c.object);
    EXPECT_EQ(b(c.model + an::kRequested), 0u);
    EXPECT_NE(w(c.object + obj::kFlags) & obj::flag::kScript, 0u);
}

// While spawns fail, selector 22 stays set and the throw is retried each frame, with both tries
// recorded under (7, 23). A successful spawn clears the selector.
TEST_F(Attacks, LobberRetriesAFailedThrowAndNeverDividesByZero) {
    const Body c = creature(0x800566A0);
    player_at(800, 0);
    MEM_H(c.shape + sh::kCentre) = 40;
    MEM_W(c.shape + sh::kFloor) = 0;
    MEM_BU(c.shape + sh::k0x6C) = 22;
    hw->spawn_fails = true;
    hw->run(c.object, 2);
    EXPECT_EQ(b(c.shape + sh::k0x6C), 22u);
    EXPECT_EQ(hw->of(7, 23).size(), 2u);
    hw->spawn_fails = false;
    hw->run(c.object);
    EXPECT_EQ(b(c.shape + sh::k0x6C), 0u);
    const uint32_t shot = hw->of(7, 23).back().object;
    // q = (40 << 10) / 8 = 5120; d = 800 along the heading's bearing.
    EXPECT_NE(sw(w(shot + obj::kShape) + sh::kVelX), 0);

    // Less than one gravity step above its floor: q = 0, no horizontal speed.
    MEM_H(c.shape + sh::kCentre) = 0;
    MEM_W(c.shape + sh::kFloor) = MEM_W(c.shape + sh::kZ) - 4;
    MEM_BU(c.shape + sh::k0x6C) = 22;
    hw->run(c.object);
    const uint32_t flat = w(hw->of(7, 23).back().object + obj::kShape);
    // With q = 0 both horizontal velocities are 0, and the run returns normally.
    EXPECT_EQ(sw(flat + sh::kVelX), 0);
    EXPECT_EQ(sw(flat + sh::kVelY), 0);
}

using Gunners = HandlerTest;

// Types 94 and 96 each spawn one rider (93 and 95) at the base's position, parented to the base,
// while type 30 spawns none. Every type ends with k0x68 at 5 and life 10.
TEST_F(Gunners, BasesSpawnTheirRiderAndSetStrengthAndLifetime) {
    for (const auto& [type, rider] : {std::pair{94, 93}, {96, 95}, {30, 0}}) {
        hw->spawns.clear();
        const Body base = hw->object(0x80053DB4, 6, static_cast<uint8_t>(type), 1 << 10, 2 << 10, 3 << 10);
        MEM_HU(base.object + obj::kPlacementIndex) = 0xFFFF;
        hw->run(base.object, 2);
        EXPECT_EQ(h(base.shape + sh::k0x68), 5);
        EXPECT_EQ(h(base.shape + sh::kLife), 10);
        if (rider == 0) {
            EXPECT_TRUE(hw->spawns.empty());
        } else {
            ASSERT_EQ(hw->spawns.size(), 1u);
            EXPECT_EQ(hw->spawns[0].type, static_cast<uint32_t>(rider));
            EXPECT_EQ(hw->spawns[0].parent, base.object);
            EXPECT_EQ(hw->spawns[0].at, (Point{1 << 10, 2 << 10, 3 << 10}));
        }
    }
}

class Gunner : public HandlerTest {
protected:
    void SetUp() override {
        HandlerTest::SetUp();
        base = hw->object(0x80053E64, 6, 96, 0, 0, 0);
        MEM_H(base.shape + sh::k0x68) = 5;
        hw->set_point(base.object, 22, {0, 0, 50});
        player_at(1000, 0);
    }
    // The gunner is parented to the base, gets life 3, is aimed at the player and has point 4 at
    // height 60.
    Body gunner(uint8_t type) {
        const Body g = creature(0x80053A0C, type);
        MEM_WU(g.object + obj::kParent) = base.object;
        MEM_H(g.shape + sh::kLife) = 3;
        MEM_H(g.instance + ps::kHeading) = heading_for(rdram, ctx, g, player, 0);
        hw->set_point(g.object, 4, {0, 0, 60});
        return g;
    }
    // Returns the frames, counted from 1, on which the count of (6, type) spawns grew.
    std::vector<int> shots_over(const Body& g, int frames, uint32_t type) {
        std::vector<int> at;
        for (int frame = 1; frame <= frames; frame++) {
            const size_t before = hw->of(6, type).size();
            hw->run(g.object);
            if (hw->of(6, type).size() != before) at.push_back(frame);
        }
        return at;
    }
    Body base{};
};

// Shots 50 frames apart start on frame 1. The common update runs once per frame, and sound 658
// plays once per shot.
TEST_F(Gunner, Type95FiresOnItsFirstFrameThenEvery50) {
    const Body g = gunner(95);
    EXPECT_EQ(shots_over(g, 120, 8), (std::vector<int>{1, 51, 101}));
    EXPECT_EQ(hw->common_updates.size(), 120u);
    EXPECT_EQ(sw(g.shape + sh::kZ), 50 << 10) << "sits on the base's point 22";
    EXPECT_EQ(std::count_if(hw->sounds.begin(), hw->sounds.end(), [](const SoundCall& s) { return s.id == 658; }), 3);
}

// With the base's k0x68 at 0, type 93 fires once, on frame 70. Its shot has life 60, after sounds
// 656 twice and 657 three times.
TEST_F(Gunner, Type93PulsesThreeTimesBeforeItsShot) {
    MEM_H(base.shape + sh::k0x68) = 0;
    const Body g = gunner(93);
    EXPECT_EQ(shots_over(g, 80, 42), (std::vector<int>{70}));
    EXPECT_EQ(h(w(hw->of(6, 42)[0].object + obj::kShape) + sh::kLife), 60);
    std::vector<uint32_t> ids;
    for (const SoundCall& s : hw->sounds) ids.push_back(s.id);
    EXPECT_EQ(ids, (std::vector<uint32_t>{656, 656, 657, 657, 657}));
}

// Bit 0x8000000 in the player's kFlags2 blocks all shots. Once it is cleared, 1500 units also
// blocks them, where 1000 did not.
TEST_F(Gunner, AGuardingTargetOrOneOutOfReachIsNotShot) {
    const Body g = gunner(95);
    MEM_WU(player.object + obj::kFlags2) = 0x8000000;
    EXPECT_TRUE(shots_over(g, 60, 8).empty());
    MEM_WU(player.object + obj::kFlags2) = 0;
    player_at(1500, 0);
    EXPECT_TRUE(shots_over(g, 60, 8).empty());
}

// While the base is inactive, the gunner skips its common update, stays at z 0 and survives life
// 0. Once the base is active, one run kills both and spawns one (7, 34) and one (7, 42).
TEST_F(Gunner, FreezesWhileItsBaseIsStillAndTakesTheBaseAlongWhenDestroyed) {
    const Body g = gunner(95);
    MEM_WU(base.object + obj::kFlags) = MEM_WU(base.object + obj::kFlags) & ~obj::flag::kActive;
    MEM_H(g.shape + sh::kLife) = 0;
    hw->run(g.object, 3);
    EXPECT_TRUE(hw->common_updates.empty());
    EXPECT_EQ(sw(g.shape + sh::kZ), 0);
    EXPECT_EQ(w(g.object + obj::kFlags) & obj::flag::kDead, 0u);

    MEM_WU(base.object + obj::kFlags) = MEM_WU(base.object + obj::kFlags) | obj::flag::kActive;
    MEM_H(g.shape + sh::kRadius) = 20;
    hw->run(g.object);
    EXPECT_NE(w(g.object + obj::kFlags) & obj::flag::kDead, 0u);
    EXPECT_NE(w(base.object + obj::kFlags) & obj::flag::kDead, 0u);
    ASSERT_EQ(hw->of(7, 34).size(), 1u);
    EXPECT_EQ(hw->of(7, 34)[0].at[2], 30 << 10);
    EXPECT_EQ(hw->of(7, 42).size(), 1u);
}

} // namespace handlers_creature_test
