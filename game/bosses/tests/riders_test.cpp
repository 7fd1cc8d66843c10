// Aimers and followers riding on a parent object.
#include <game/bosses/functions.h>
#include <game/creatures/functions.h>
#include <game/creatures/testing/creature.h>
#include <game/creatures/testing/handlers.h>
#include <game/logic/objects.h>
#include <game/render/scene.h>

#include <test_support/game_memory.h>

#include <vantor/sections.h>

#include <gtest/gtest.h>

#include "boss_fixture.h"

namespace riders_test {

using namespace boss_test;

// Each rider gets a parent of kind 2, type 5 at (100, 200, 300) with full alpha 255.
class Riders : public boss_test::BossTest {
protected:
    void SetUp() override {
        BossTest::SetUp();
        parent = world->thing(2, 5, 100 << 10, 200 << 10, 300 << 10);
        MEM_H(parent.shape + sh::kAlpha) = 255;
    }
    // A default creature with the given handler, child of the fixture's parent, at full alpha.
    Body rider(uint32_t handler) {
        CreatureSpec spec;
        const Body r = hw->creature(handler, spec);
        MEM_WU(r.object + obj::kParent) = parent.object;
        MEM_H(r.shape + sh::kAlpha) = 255;
        return r;
    }
    // One frame of the handler alone (the motion step would spend the turn rates).
    void handle(MipsFunction* f, const Body& r) {
        // Clears kNew as a finished frame would, so the call acts as a later frame and not the
        // first.
        MEM_WU(r.object + obj::kFlags) &= ~obj::flag::kNew;
        call(f, {r.object, r.shape, r.creature, r.instance});
    }
    bool dead(const Body& r) const { return (MEM_WU(r.object + obj::kFlags) & obj::flag::kDead) != 0; }

    Body parent{};
};

// The first run leaves the aimer in place with no common update. The next call moves it onto point
// 8 (1, 2, 3) and runs the common update once.
TEST_F(Riders, AimerWaitsAFrameThenSitsOnPoint8AndTurnsAtMostAQuarterTurn) {
    const Body r = rider(0x8006E740);
    hw->set_point(parent.object, 8, {1, 2, 3});
    // Goal straight behind the parent (heading 0 faces -y).
    MEM_W(r.creature + cr::k0x18) = 0;
    MEM_W(r.creature + cr::k0x18 + 4) = 1000 << 10;
    hw->run(r.object);
    EXPECT_EQ(MEM_W(r.shape + sh::kX), 0);
    EXPECT_TRUE(hw->common_updates.empty());
    handle(func_8006E740, r);
    EXPECT_EQ(hw->common_updates.size(), 1u);
    EXPECT_EQ(MEM_W(r.shape + sh::kX), 1 << 10);
    EXPECT_EQ(MEM_W(r.shape + sh::kZ), 3 << 10);
    // Straight behind needs 2048, clamped to 1024; 1024 * 409 >> 10 = 409.
    EXPECT_EQ(MEM_H(r.instance + ps::kRateHeading), (1024 * 409) >> 10) << "2048 clamped to 1024";

    // Without point 8 the aimer keeps its position but still turns.
    hw->clear_points(parent.object);
    MEM_W(r.shape + sh::kX) = 77;
    MEM_H(r.instance + ps::kRateHeading) = 0;
    handle(func_8006E740, r);
    EXPECT_EQ(MEM_W(r.shape + sh::kX), 77) << "no point 8: stays";
    EXPECT_NE(MEM_H(r.instance + ps::kRateHeading), 0) << "still turns";

    // Without a parent the common update still runs, making two.
    MEM_WU(r.object + obj::kParent) = 0;
    handle(func_8006E740, r);
    EXPECT_EQ(hw->common_updates.size(), 2u);
}

// The rider sits at the parent's y of 200 until point 8 exists, then at its y of 6. Three calls
// give three common updates, the last one without a parent.
TEST_F(Riders, MountedAimerFollowsItsParentOrItsPoint8) {
    const Body r = rider(0x8007284C);
    handle(func_8007284C, r);
    EXPECT_EQ(MEM_W(r.shape + sh::kY), 200 << 10);
    hw->set_point(parent.object, 8, {5, 6, 7});
    handle(func_8007284C, r);
    EXPECT_EQ(MEM_W(r.shape + sh::kY), 6 << 10);
    MEM_WU(r.object + obj::kParent) = 0;
    handle(func_8007284C, r);
    EXPECT_EQ(hw->common_updates.size(), 3u) << "the common update runs without a parent too";
}

// Each of the three followers copies the parent's heading, animation phase and next pose. Any
// alpha below 255 on the parent makes it let go.
TEST_F(Riders, FollowersCopyTheFrameAndLetGoOfAFadedParent) {
    for (uint32_t handler : {0x80071070u, 0x80071F7Cu, 0x80073B00u}) {
        const Body r = rider(handler);
        MEM_H(parent.instance + ps::kHeading) = 900;
        MEM_W(parent.model + an::kPhase) = 512;
        MEM_H(parent.model + an::kNextPose) = 7;
        MEM_H(parent.shape + sh::kAlpha) = 255;
        hw->run(r.object, 3);
        EXPECT_EQ(MEM_WU(r.object + obj::kParent), parent.object) << std::hex << handler;
        EXPECT_EQ(MEM_H(r.instance + ps::kHeading), 900);
        EXPECT_EQ(MEM_W(r.model + an::kPhase), 512);
        EXPECT_EQ(MEM_H(r.model + an::kNextPose), 7);
        MEM_H(parent.shape + sh::kAlpha) = 254;
        hw->run(r.object);
        EXPECT_EQ(MEM_WU(r.object + obj::kParent), 0u) << std::hex << handler;
    }
}

// 0x80071070 alone dies on its 15th run with alpha 15. 0x80073B00 with life 10 keeps alpha 255 for
// 9 runs and dies on its 24th. 0x80071F7C keeps alpha 255 through 20 runs.
TEST_F(Riders, FadingAloneAtOnceOrAfterTheLifetime) {
    const Body now = rider(0x80071070);
    MEM_WU(now.object + obj::kParent) = 0;
    hw->run(now.object, 14);
    EXPECT_FALSE(dead(now));
    hw->run(now.object);
    EXPECT_TRUE(dead(now));
    EXPECT_EQ(MEM_H(now.shape + sh::kAlpha), 15);

    const Body later = rider(0x80073B00);
    MEM_WU(later.object + obj::kParent) = 0;
    MEM_H(later.shape + sh::kLife) = 10;
    hw->run(later.object, 9);
    EXPECT_EQ(MEM_H(later.shape + sh::kAlpha), 255);
    hw->run(later.object, 14);
    EXPECT_FALSE(dead(later));
    hw->run(later.object);
    EXPECT_TRUE(dead(later));

    const Body stays = rider(0x80071F7C);
    MEM_WU(stays.object + obj::kParent) = 0;
    hw->run(stays.object, 20);
    EXPECT_EQ(MEM_H(stays.shape + sh::kAlpha), 255);
}

// The parent's bit 0x80000000 in kFlags2 makes the rider request animation 7 and sets the same bit
// on the rider. It stays set after the parent's bit clears, and the rider sits at the parent's z
// of 300.
TEST_F(Riders, HurtMarkIsCopiedButNeverCleared) {
    const Body r = rider(0x800731A8);
    MEM_WU(parent.object + obj::kFlags2) = 0x80000000u;
    hw->run(r.object);
    EXPECT_EQ(MEM_BU(r.model + an::kRequested), 7u);
    MEM_WU(parent.object + obj::kFlags2) = 0;
    hw->run(r.object);
    EXPECT_NE(MEM_WU(r.object + obj::kFlags2) & 0x80000000u, 0u);
    EXPECT_EQ(MEM_W(r.shape + sh::kZ), 300 << 10);
}

// Over three runs, one type 52 child is spawned at the parent's position with the rider as its
// parent. A rider without a parent spawns none and does not throw.
TEST_F(Riders, FollowerWithAChildSpawnsItOnceAndWaitsWithoutAParent) {
    const Body r = rider(0x8006FBBC);
    hw->run(r.object, 3);
    ASSERT_EQ(hw->of(6, 52).size(), 1u);
    EXPECT_EQ(hw->of(6, 52)[0].parent, r.object);
    EXPECT_EQ(hw->of(6, 52)[0].at, (Point{100 << 10, 200 << 10, 300 << 10}));
    EXPECT_EQ(MEM_W(r.shape + sh::kX), 100 << 10);
    const Body lone = rider(0x8006FBBC);
    MEM_WU(lone.object + obj::kParent) = 0;
    EXPECT_NO_THROW(hw->run(lone.object, 2));
    EXPECT_EQ(hw->of(6, 52).size(), 1u);
}

} // namespace riders_test
