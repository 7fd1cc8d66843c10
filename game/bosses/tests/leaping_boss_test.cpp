// The leaping boss: a scripted fight (shots, a leap, hits in animations 50 and 51, the
// corpse), and the edge cases of the hit byte, the far counter and the leap.
#include <gtest/gtest.h>

#include "boss_fixture.h"

namespace leaping_boss_test {

using namespace game;
using namespace game::creatures::testing;
namespace sh = game::obj::shape;
namespace ps = game::obj::pose;
namespace cr = game::obj::creature;
namespace an = game::obj::anim;
namespace l = game::bosses::leaper;

constexpr uint32_t kBoss = 0x80073BD0;

class LeapingBoss : public boss_test::FightTest {
protected:
    void SetUp() override {
        FightTest::SetUp();
        boss = arena->parent(kBoss, 62, {0, 0, 0}, 2, 7);
        arena->points(boss.object, {{4, {0, -30, 60}}});
        aim_at(boss, player.object);
    }
    void hit(uint8_t c) { MEM_BU(boss.shape + sh::k0x5D) = c; }
    uint8_t requested() const { return MEM_BU(boss.model + an::kRequested); }
    Body boss{};
};

TEST_F(LeapingBoss, AScriptedFightOfShotsALeapTwoHitsAndTheCorpse) {
    draws_follow_frames();
    arena->frame();
    EXPECT_EQ(hw->of(6, 177).size(), 1u);
    EXPECT_EQ(hw->of(6, 186)[0].at, (Point{182 << 10, -444 << 10, 1622 << 10}));
    EXPECT_TRUE(played(894));

    // Two shots on request.
    set_state(boss, l::kShots);
    arena->frame();
    ASSERT_EQ(hw->of(6, 127).size(), 2u);
    EXPECT_EQ(state(boss), 0u);

    // The target stays far ahead: after 50 frames a leap (a draw of 0 to 5) or attack 30.

    for (int i = 0; i < 60 && requested() != 11 && requested() != 30; i++) {
        arena->call(boss);
        MEM_WU(obj::kFrameCounter) = MEM_WU(obj::kFrameCounter) + 1;
        if (requested() == 30) {
            arena->animate(boss, 7);
            MEM_WU(obj::kFrameCounter) = 10; // the next choice draws 0
        }
    }
    ASSERT_EQ(requested(), 11);
    // g = 8: 16 x 12800 - 32 = 204768; d = 1000 straight along -y.
    EXPECT_EQ(MEM_W(boss.shape + sh::kVelZ), 102400);
    EXPECT_EQ(MEM_W(boss.shape + sh::kVelY), -16384000 / 204768);
    EXPECT_EQ(slot(boss, l::kFarFrames), 0);

    // Hits count only in animations 50 and 51, once per hit byte value.
    arena->animate(boss, 20);
    hit(5);
    arena->frame();
    EXPECT_EQ(life(boss), 2);
    arena->animate(boss, 50);
    arena->frame();
    EXPECT_EQ(life(boss), 1);
    EXPECT_EQ(requested(), 52);
    ASSERT_EQ(bursts->calls.size(), 1u);
    EXPECT_EQ(bursts->calls[0].emitter, boss.object);
    EXPECT_EQ(bursts->calls[0].at,
              (Point{MEM_W(boss.shape) >> 10, MEM_W(boss.shape + 4) >> 10, MEM_W(boss.shape + 8) >> 10}));
    arena->frame();
    EXPECT_EQ(life(boss), 1) << "the same hit counts once";
    arena->animate(boss, 51);
    hit(6);
    arena->frame();
    EXPECT_EQ(life(boss), 0);
    EXPECT_FALSE(dead(boss.object)) << "not before it walks again";

    // Walking again near the target: the corpse.
    at(player, 0, -100);
    arena->animate(boss, 2);
    arena->frame();
    EXPECT_TRUE(dead(boss.object));
    ASSERT_EQ(hw->of(6, 111).size(), 1u);
    EXPECT_EQ(fight->count(bosses::kDefeatAll), 1u);
    EXPECT_EQ(fight->count(bosses::kHitReaction), 2u);
}

TEST_F(LeapingBoss, TheHitByte) {
    arena->frame();
    // 13 in animation 50 is remembered and costs nothing.
    arena->animate(boss, 50);
    hit(13);
    arena->frame();
    EXPECT_EQ(life(boss), 2);
    EXPECT_EQ(slot(boss, l::kLastHit), 13);
    // 79 clears itself and ends the frame before the reactions.
    arena->animate(boss, 7);
    MEM_BU(boss.creature + cr::kAttackAnim) = 0;
    hit(79);
    const size_t updates = hw->common_updates.size();
    arena->frame();
    EXPECT_EQ(MEM_BU(boss.shape + sh::k0x5D), 0u);
    EXPECT_TRUE(played(906));
    EXPECT_EQ(hw->common_updates.size(), updates);
    EXPECT_EQ(MEM_BU(boss.creature + cr::kAttackAnim), 0u) << "no walking step";
}

TEST_F(LeapingBoss, ATargetAtExactly900NeverStartsTheFarCounter) {
    at(player, 0, -900);
    arena->frames(60);
    EXPECT_EQ(slot(boss, l::kFarFrames), 0);
    at(player, 0, -901);
    arena->frames(3);
    EXPECT_EQ(slot(boss, l::kFarFrames), 3);
    arena->animate(boss, 25);
    arena->frames(2);
    EXPECT_EQ(slot(boss, l::kFarFrames), 3) << "kept in other animations";
}

TEST_F(LeapingBoss, TheTwoShotsLeaveAtHMinus341AndH) {
    MEM_H(boss.instance + ps::kHeading) = 1000;
    set_state(boss, l::kShots);
    arena->frame();
    const auto shots = hw->of(6, 127);
    ASSERT_EQ(shots.size(), 2u);
    EXPECT_EQ(MEM_H(MEM_WU(shots[0].object + obj::kPose) + ps::kHeading), 1000 - 341);
    EXPECT_EQ(MEM_H(MEM_WU(shots[1].object + obj::kPose) + ps::kHeading), 1000);
    EXPECT_EQ(shots[0].parent, boss.object);
}

TEST_F(LeapingBoss, EverySecondHurtAnimationAsksForReaction21) {
    arena->frame();
    std::vector<uint8_t> reactions;
    for (int i = 0; i < 2; i++) {
        arena->animate(boss, 20);
        arena->frames(2); // counted once while it lasts
        reactions.push_back(MEM_BU(boss.creature + cr::kParam11B));
        arena->animate(boss, 7);
        arena->frame();
    }
    EXPECT_EQ(reactions, (std::vector<uint8_t>{0, 21}));
}

using LeapingBossDeath = LeapingBoss;

TEST_F(LeapingBossDeath, ALeapWithoutGravityIsTheGamesDivisionTrap) {
    arena->frame();
    MEM_H(MEM_WU(obj::kGravityRecord)) = 0;
    set_slot(boss, l::kFarFrames, 60);
    MEM_WU(0x800A1A70) = 1;
    MEM_WU(obj::kFrameCounter) = 10;
    EXPECT_EXIT(arena->frame(), testing::ExitedWithCode(1), "");
}

} // namespace leaping_boss_test
