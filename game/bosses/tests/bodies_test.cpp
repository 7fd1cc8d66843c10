// The script-switching bodies with their weak spots and companions, and the hovering boss
// with its ten hit points and blasts.
#include <gtest/gtest.h>

#include "boss_fixture.h"

namespace bodies_test {

using namespace game;
using namespace game::creatures::testing;
namespace sh = game::obj::shape;
namespace ps = game::obj::pose;
namespace cr = game::obj::creature;
namespace an = game::obj::anim;
namespace bd = game::bosses::bodies;

// Handlers of the first and second script-switching bodies and of the hovering boss.
constexpr uint32_t kFirst = 0x80070E4C, kSecond = 0x80073688, kHover = 0x80070890;
// The weak-spot handler, registered for kind 6 type 128 so that the spot a body spawns runs it.
constexpr uint32_t kSpotAtPosition = 0x80070CA0;

class Bodies : public boss_test::FightTest {
protected:
    // Spawns a type-63 body at the origin and sets the fixture's player as its target. The player
    // starts 1000 units away along -y.
    Body body(uint32_t handler) {
        const Body b = arena->parent(handler, 63, {0, 0, 0}, 0);
        aim_at(b, player.object);
        return b;
    }
    // Walking, moving and waiting as the ambush asks; the target behind by `b`.
    void ambush_ready(const Body& b, int32_t bearing) {
        arena->animate(b, 7);
        MEM_H(b.creature + cr::kWaitCounter) = 49;
        MEM_W(b.shape + sh::k0x28) = 31;
        MEM_H(b.instance + ps::kHeading) = static_cast<int16_t>(-bearing);
    }
};

TEST_F(Bodies, AFightWithTheWeakSpotTheAmbushAndTheHurtScript) {
    // The spot's handler must be registered before the body's first frame spawns the spot.
    arena->handle(6, 128, kSpotAtPosition);
    const Body boss = body(kFirst);
    // The first frame spawns the weak spot and the kind-2 type-52 companion, both as the boss's
    // children, and sets 0x68 to 5.
    arena->frame();
    const auto spots = hw->of(6, 128), companions = hw->of(2, 52);
    ASSERT_EQ(spots.size(), 1u);
    ASSERT_EQ(companions.size(), 1u);
    EXPECT_EQ(spots[0].parent, boss.object);
    EXPECT_EQ(companions[0].parent, boss.object);
    EXPECT_EQ(MEM_H(boss.shape + sh::k0x68), 5);
    const Body spot = CreatureWorld::body_of(rdram, spots[0].object);
    // Life 2 lets a single hit lower it to 1 without ending the spot.
    MEM_H(spot.shape + sh::kLife) = 2;

    // The target gets behind the walking boss: the ambush script, waits cleared.
    ambush_ready(boss, 1500);
    arena->frame();
    EXPECT_EQ(script(boss), bd::kAmbushScript1);
    EXPECT_EQ(MEM_H(boss.creature + cr::kWaitCounter), 0);

    // The player's attack (type 9 in animation 27) on the weak spot hurts the boss; the hurt
    // animation takes the hurt script.
    MEM_BU(player.object + obj::kType) = 9;
    arena->animate(player, 27);
    arena->animate(boss, 34);
    MEM_BU(spot.shape + sh::k0x5D) = 30;
    MEM_WU(spot.shape + sh::kToucher) = player.object;
    arena->frame();
    EXPECT_EQ(life(spot), 1);
    // The hit asks for animation 20. The script changes only on the next frame, once animation 20
    // is the current one.
    ASSERT_EQ(MEM_BU(boss.model + an::kRequested), 20u);
    // This boss has no model points 7 and 8, so animation 34 makes no sparks here.
    EXPECT_EQ(hw->of(7, 6).size(), 0u) << "no model points 7 and 8";
    arena->animate(boss, 20);
    arena->frame();
    EXPECT_EQ(script(boss), bd::kHurtScript1);
}

TEST_F(Bodies, TheTargetBehindAtAQuarterTurnAndOneMore) {
    // Headings count 4096 a turn. A bearing of exactly 1024 is not behind; 1025 on either side is.
    for (uint32_t handler : {kFirst, kSecond}) {
        for (int32_t b : {1024, 1025, -1025}) {
            SCOPED_TRACE(b);
            const Body boss = body(handler);
            arena->frame();
            ambush_ready(boss, b);
            // The script is cleared before the frame, so 0 afterwards means that no ambush was
            // taken.
            MEM_WU(boss.creature + cr::kScript) = 0;
            arena->frame();
            const uint32_t ambush = handler == kFirst ? bd::kAmbushScript1 : bd::kAmbushScript2;
            EXPECT_EQ(script(boss), b == 1024 ? 0u : ambush);
        }
    }
}

// In animation 26 the second body neither switches scripts nor clears flag bit 0x1. Its hurt
// animation 20 swaps that bit for 0x100.
TEST_F(Bodies, TheSecondBodyInAnimation26LeavesItsScriptAlone) {
    const Body boss = body(kSecond);
    arena->frame();
    ambush_ready(boss, 2000);
    arena->animate(boss, 26);
    MEM_WU(boss.creature + cr::kScript) = 0x1234;
    arena->frame();
    EXPECT_EQ(script(boss), 0x1234u);
    EXPECT_EQ(MEM_WU(boss.object + obj::kFlags) & 0x101, 0x1u);
    arena->animate(boss, 20);
    arena->frame();
    EXPECT_EQ(script(boss), bd::kHurtScript2);
    EXPECT_EQ(MEM_WU(boss.object + obj::kFlags) & 0x101, 0x100u);
    arena->animate(boss, 21);
    MEM_WU(boss.creature + cr::kScript) = 0x1234;
    arena->frame();
    EXPECT_EQ(script(boss), 0x1234u) << "21 is no hurt animation of the second body";
}

TEST_F(Bodies, ASummoningRollWithACreatureOrEggAliveOnlyDropsTheHitStrength) {
    struct Case {
        uint8_t kind, type;
        bool summons;
    };
    // An object of kind 2 type 26 or of kind 6 type 77 that is alive blocks the summon in
    // animation 26. Type 76 does not, and each roll still sets 0x68 to 0.
    for (const Case& c : {Case{2, 26, false}, Case{6, 77, false}, Case{6, 76, true}}) {
        SCOPED_TRACE(c.type);
        const Body boss = body(kSecond);
        arena->frame();
        const Body other = world->thing(c.kind, c.type, 0, 0, 0);
        arena->animate(boss, 3);
        draws_follow_frames();
        MEM_WU(obj::kFrameCounter) = 800; // rand(400) draws 0
        arena->frame();
        EXPECT_EQ(MEM_H(boss.shape + sh::k0x68), 0);
        EXPECT_EQ(MEM_BU(boss.model + an::kRequested), c.summons ? 26u : 0u);
        // Ends the other object and zeroes its type, and turns the draws back to normal, so the
        // next case starts with no blocker.
        MEM_WU(other.object + obj::kFlags) |= obj::flag::kDead;
        MEM_BU(other.object + obj::kType) = 0;
        MEM_WU(0x800A1A70) = 0;
    }
}

TEST_F(Bodies, SparksFromPoints7And8InTheAttack) {
    const Body first = body(kFirst), second = body(kSecond);
    for (const Body& b : {first, second}) {
        // Both bodies get only point 7. In animation 34 one spark uses the whole-region routine
        // and the other sits at point 7, scaled by 1 << 10.
        arena->points(b.object, {{7, {1, 2, 3}}});
        arena->animate(b, 34);
    }
    arena->frame();
    const auto sparks = hw->of(7, 6);
    ASSERT_EQ(sparks.size(), 2u);
    EXPECT_EQ(sparks[0].routine, bosses::kSpawnWholeRegion);
    EXPECT_EQ(sparks[1].routine, bosses::kSpawnAtPoint);
    EXPECT_EQ(sparks[1].at, (Point{1 << 10, 2 << 10, 3 << 10}));
}

TEST_F(Bodies, TheHoveringBossAnswersEachLostPointWithABlast) {
    const Body boss = arena->parent(kHover, 64, {0, 0, 300}, 0);
    // Flag 0x80 is set so that its clearing at the end shows the boss stopping.
    MEM_WU(boss.object + obj::kFlags) |= 0x80;
    arena->frame();
    EXPECT_EQ(life(boss), 10);
    EXPECT_EQ(MEM_BU(boss.model + an::kRequested), 7u);
    // The height slot takes the starting z, 300, in 10-bit fixed point.
    EXPECT_EQ(slot(boss, bosses::hoverer::kHeight), 300 << 10);
    // The player's hits lower its hit points one a frame.
    arena->after = [&] {
        if (life(boss) > 0) {
            MEM_H(boss.shape + sh::kLife) = static_cast<int16_t>(life(boss) - 1);
            MEM_BU(boss.shape + sh::k0x5D) = 30;
        }
    };
    arena->frames(11);
    const auto blasts = hw->of(7, 56);
    ASSERT_EQ(blasts.size(), 9u);
    const Point expected[9] = {{350, 1250, 850}, {650, 250, 820},  {790, 2580, 820}, {350, 1850, 850}, {650, 250, 820},
                               {350, 850, 850},  {350, 1050, 850}, {350, 1450, 850}, {350, 1650, 850}};
    for (size_t i = 0; i < 9; i++) {
        EXPECT_EQ(blasts[i].at, (Point{expected[i][0] << 10, expected[i][1] << 10, expected[i][2] << 10})) << i;
    }
    // Losses 5 and 8 share one place, so the table repeats that point at indices 1 and 4.
    EXPECT_EQ(blasts[1].at, blasts[4].at) << "losses 5 and 8 at one place";
    std::vector<uint32_t> voiced;
    for (uint32_t id : sound_ids()) {
        if (id >= 890 && id <= 893) voiced.push_back(id);
    }
    // Voices 890 to 893 each play once, in order.
    EXPECT_EQ(voiced, (std::vector<uint32_t>{890, 891, 892, 893}));
    EXPECT_EQ(fight->count(bosses::kHitReaction), 10u);
    ASSERT_EQ(fight->count(bosses::kMessage), 1u);
    EXPECT_EQ(fight->calls(bosses::kMessage)[0][0], 55u);
    EXPECT_EQ(MEM_WU(boss.object + obj::kFlags) & 0x80, 0u) << "the boss stops";
    EXPECT_EQ(MEM_BU(boss.shape + sh::k0x5D), 0u);
    // A stopped boss makes no more common updates.
    const size_t updates = hw->common_updates.size();
    arena->frames(2);
    EXPECT_EQ(hw->common_updates.size(), updates);
}

TEST_F(Bodies, TheHoveringBossBlastsNothingAtTenOrMore) {
    const Body boss = arena->parent(kHover, 64, {0, 0, 300}, 0);
    MEM_WU(boss.object + obj::kFlags) |= 0x80;
    arena->frame();
    // Raising life above its starting ten is recorded in kPointsSeen. It gives one hit reaction
    // but no blast.
    MEM_H(boss.shape + sh::kLife) = 12;
    arena->frame();
    EXPECT_EQ(slot(boss, bosses::hoverer::kPointsSeen), 12);
    EXPECT_EQ(fight->count(bosses::kHitReaction), 1u);
    EXPECT_TRUE(hw->of(7, 56).empty());
}

} // namespace bodies_test
