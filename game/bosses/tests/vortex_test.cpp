// The summoning vortex and the pulsing glow on their parents.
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

namespace vortex_test {

using namespace boss_test;

// The parent sits at (300, 400, 100) units with its floor at 20. Children of type 7, kind 40 are
// placed at the same point and linked to it.
class OnParent : public boss_test::BossTest {
protected:
    void SetUp() override {
        BossTest::SetUp();
        parent = world->thing(2, 30, 300 << 10, 400 << 10, 100 << 10);
        MEM_W(parent.shape + sh::kFloor) = 20 << 10;
    }
    Body on_parent(uint32_t handler) {
        const Body b = hw->object(handler, 7, 40, 300 << 10, 400 << 10, 100 << 10);
        MEM_WU(b.object + obj::kParent) = parent.object;
        // With the active flag cleared, no motion step runs, so positions stay exactly as the
        // tests set them.
        MEM_WU(b.object + obj::kFlags) &= ~obj::flag::kActive; // no motion step
        return b;
    }
    // Each frame calls the handler directly, clears the new flag after the first call, and
    // advances the word at 0x800A3444, the frame counter random draws can follow.
    void handle(uint32_t handler, const Body& b, int frames = 1) {
        for (int i = 0; i < frames; i++) {
            set_reg32(&ctx, mips_reg::a0, b.object);
            set_reg32(&ctx, mips_reg::a1, b.shape);
            set_reg32(&ctx, mips_reg::a3, b.instance);
            get_function(handler)(rdram, &ctx);
            MEM_WU(b.object + obj::kFlags) &= ~obj::flag::kNew;
            MEM_WU(0x800A3444) = MEM_WU(0x800A3444) + 1;
        }
    }
    // Slots are words at byte offsets in the object's scratch record.
    int32_t slot(const Body& b, uint32_t offset) const { return MEM_W(MEM_WU(b.object + obj::kScratch) + offset); }

    Body parent{};
};

// Seven frames grow the scale to 896 with alpha 64. Thirty more reach phase 1 with 29 left. At
// counter 11 two kind-34 creatures appear: the first at the parent's x, y and floor, the second
// 100 units further in x. Each gets a type-9 kind-1 effect. Thirty frames later, phase 3 shrinks
// the vortex to 128 in six frames, and it dies on the next.
TEST_F(OnParent, VortexGrowsSummonsTwoCreatures100ApartAndShrinksAway) {
    const Body v = on_parent(0x8006F7D0);
    handle(0x8006F7D0, v, 7);
    EXPECT_EQ(MEM_H(v.instance + ps::kScaleX), 896);
    EXPECT_EQ(MEM_H(v.shape + sh::kAlpha), 64);
    handle(0x8006F7D0, v, 30);
    EXPECT_EQ(slot(v, 4), 1);
    EXPECT_EQ(slot(v, 8), 29);
    MEM_WU(0x800A1A70) = 1; // draws follow the frame counter: rand(2) = 1, rand(10) = 1
    MEM_WU(0x800A3444) = 11;
    handle(0x8006F7D0, v);
    MEM_WU(0x800A1A70) = 0;
    const auto made = hw->of(2, 34);
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0].at, (Point{300 << 10, 400 << 10, 20 << 10}));
    EXPECT_EQ(made[1].at[0], 400 << 10);
    EXPECT_EQ(MEM_BU(MEM_WU(made[0].object + obj::kShape) + sh::kTeleport), 19u);
    ASSERT_EQ(hw->of(9, 1).size(), 2u);
    EXPECT_EQ(hw->of(9, 1)[1].parent, made[1].object);
    handle(0x8006F7D0, v, 30);
    EXPECT_EQ(slot(v, 4), 3);
    handle(0x8006F7D0, v, 6);
    EXPECT_EQ(MEM_H(v.instance + ps::kScaleX), 128);
    EXPECT_EQ(MEM_WU(v.object + obj::kFlags) & obj::flag::kDead, 0u);
    handle(0x8006F7D0, v);
    EXPECT_NE(MEM_WU(v.object + obj::kFlags) & obj::flag::kDead, 0u);
    // Kinds 34 and 13 are counted together, so the check holds whichever kind each summon took.
    EXPECT_EQ(hw->of(2, 34).size() + hw->of(2, 13).size(), 2u) << "summoned once";
}

// The z scale becomes 1024 times the whole-number quotient of the parent's height over its floor
// (80) divided by how far point 23 lies below the vortex.
TEST_F(OnParent, VortexStretchIsAnIntegerFactor) {
    const Body v = on_parent(0x8006F7D0);
    MEM_H(v.instance + ps::kScaleZ) = 1024;
    hw->set_point(v.object, 23, {0, 0, 100});
    handle(0x8006F7D0, v);
    EXPECT_EQ(MEM_H(v.instance + ps::kScaleZ), 1024) << "point 23 at its own height";
    // Parent 80 units above its ground, point 23 40 units below the vortex: factor 2.
    hw->set_point(v.object, 23, {0, 0, 60});
    handle(0x8006F7D0, v);
    EXPECT_EQ(MEM_H(v.instance + ps::kScaleZ), 2048);
    // 160 units below: 80 / 160 truncates to 0, and stays there.
    hw->set_point(v.object, 23, {0, 0, -60});
    handle(0x8006F7D0, v);
    EXPECT_EQ(MEM_H(v.instance + ps::kScaleZ), 0);
    hw->set_point(v.object, 23, {0, 0, 60});
    handle(0x8006F7D0, v);
    EXPECT_EQ(MEM_H(v.instance + ps::kScaleZ), 0);
}

// The glow shows alpha 32 + 2 and copies the parent's roll. When the parent's byte +0x6C reads 26,
// it drops list-6 bit 0x40 and plays 697 then 506. It then fades slot 0 down to 2 over 20 frames
// and climbs back to 32 once the byte clears, with no more sounds.
TEST_F(OnParent, GlowHidesInState26AndStaysOutOfList6) {
    const Body g = on_parent(0x8006FC5C);
    MEM_HU(g.object + obj::kListsWanted) |= 0x40;
    MEM_H(parent.instance + ps::kRoll) = 33;
    handle(0x8006FC5C, g);
    EXPECT_EQ(MEM_H(g.shape + sh::kAlpha), 32 + 2);
    EXPECT_EQ(MEM_H(g.instance + ps::kRoll), 33);
    MEM_BU(parent.shape + sh::k0x6C) = 26;
    handle(0x8006FC5C, g);
    EXPECT_EQ(MEM_HU(g.object + obj::kListsWanted) & 0x40, 0);
    ASSERT_EQ(hw->sounds.size(), 2u);
    EXPECT_EQ(hw->sounds[0].id, 697u);
    EXPECT_EQ(hw->sounds[1].id, 506u);
    handle(0x8006FC5C, g, 20);
    EXPECT_EQ(slot(g, 0), 2);
    EXPECT_EQ(MEM_H(g.shape + sh::kAlpha), 2);
    MEM_BU(parent.shape + sh::k0x6C) = 0;
    handle(0x8006FC5C, g, 20);
    EXPECT_EQ(slot(g, 0), 32);
    EXPECT_EQ(MEM_HU(g.object + obj::kListsWanted) & 0x40, 0) << "the game's own course";
    EXPECT_EQ(hw->sounds.size(), 2u);
}

TEST_F(OnParent, GlowSumOfZeroShowsAsOne) {
    const Body g = on_parent(0x8006FC5C);
    handle(0x8006FC5C, g);
    const uint32_t rec = MEM_WU(g.object + obj::kScratch);
    MEM_W(rec) = 14;
    MEM_W(rec + 4) = -32;
    MEM_W(rec + 0xC) = 16; // -32 + 16 = -16, base 16: sum 0
    handle(0x8006FC5C, g);
    EXPECT_EQ(MEM_H(g.shape + sh::kAlpha), 1);
    MEM_W(rec + 4) = -40;
    MEM_W(rec + 0xC) = 0;
    MEM_W(rec) = 30;
    handle(0x8006FC5C, g); // pulse < -31: step 16, pulse -24, base 32: sum 8
    EXPECT_EQ(MEM_H(g.shape + sh::kAlpha), 8);
}

// Without a parent neither handler draws anything: alpha keeps its starting 255.
TEST_F(OnParent, WithoutAParentNothingHappens) {
    for (uint32_t handler : {0x8006F7D0u, 0x8006FC5Cu}) {
        const Body b = on_parent(handler);
        MEM_WU(b.object + obj::kParent) = 0;
        EXPECT_NO_THROW(handle(handler, b, 2));
        EXPECT_EQ(MEM_H(b.shape + sh::kAlpha), 255);
    }
}

} // namespace vortex_test
