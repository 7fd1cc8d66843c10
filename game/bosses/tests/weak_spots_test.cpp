// Weak spots: which hits count, the parent's hurt and defeat, the meter and hints.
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

namespace weak_spots_test {

using namespace boss_test;
using test_support::FakeFunction;

// Five game functions are faked so each call appends its a0 to a vector. The boss sits at (100,
// 200, 300) units and the player is a type-1, kind-9 thing at the origin.
class WeakSpot : public boss_test::BossTest {
protected:
    void SetUp() override {
        BossTest::SetUp();
        MEM_WU(0x8009E170) = 5;
        MEM_WU(0x8009E174) = 7;
        // Each fake holds a reference into a member vector. The fakes are cleared in TearDown
        // before the base fixture goes, so they never outlive those vectors.
        auto record = [this](uint32_t addr, std::vector<uint32_t>& into) {
            calls.push_back(std::make_unique<FakeFunction>(
                addr, [&into](uint8_t*, MipsContext* c) { into.push_back(reg32(c, mips_reg::a0)); }));
        };
        record(bosses::kTimedHint, hints);
        record(bosses::kStruckCue, cues);
        record(bosses::kHitReaction, reactions);
        record(bosses::kDefeatAll, defeats);
        record(bosses::kBossMeter, meter);
        boss = world->thing(2, 30, 100 << 10, 200 << 10, 300 << 10);
        player = world->thing(1, 9, 0, 0, 0);
    }
    void TearDown() override {
        calls.clear();
        BossTest::TearDown();
    }
    // A weak spot is type 6, kind 60, linked to the boss, with `points` as life, radius 10 and
    // centre 3.
    Body spot(uint32_t handler, int16_t points) {
        const Body s = hw->object(handler, 6, 60, 0, 0, 0);
        MEM_WU(s.object + obj::kParent) = boss.object;
        MEM_H(s.shape + sh::kLife) = points;
        MEM_H(s.shape + sh::kRadius) = 10;
        MEM_H(s.shape + sh::kCentre) = 3;
        return s;
    }
    // A hit writes the hit byte (5 by default, an older hit) and names the player as the toucher.
    void hit(const Body& s, uint8_t c = 5) {
        MEM_BU(s.shape + sh::k0x5D) = c;
        MEM_WU(s.shape + sh::kToucher) = player.object;
    }
    int16_t points(const Body& s) const { return MEM_H(s.shape + sh::kLife); }

    std::vector<std::unique_ptr<FakeFunction>> calls;
    std::vector<uint32_t> hints, cues, reactions, defeats, meter;
    Body boss{}, player{};
};

// The first update passes 40 from 0x800A3E6C to the timed hint and then zeroes that word. It also
// sets radius 200, takes the boss's y and shows 2 on the meter.
TEST_F(WeakSpot, AtThePositionOnlyAttackAnimation27OfTypes4And9CountsOutsideHurt) {
    const Body s = spot(0x80070CA0, 2);
    MEM_WU(0x800A3E6C) = 40;
    hw->run(s.object);
    EXPECT_EQ(MEM_WU(0x800A3E6C), 0u) << "reset on the first update";
    EXPECT_EQ(hints, (std::vector<uint32_t>{40}));
    EXPECT_EQ(MEM_H(s.shape + sh::kRadius), 200);
    EXPECT_EQ(MEM_W(s.shape + sh::kY), 200 << 10);
    EXPECT_EQ(meter, (std::vector<uint32_t>{2}));

    MEM_BU(player.model + an::kCurrent) = 26;
    hit(s);
    hw->run(s.object);
    EXPECT_EQ(points(s), 2) << "type 9 outside animation 27";
    EXPECT_EQ(MEM_BU(s.shape + sh::k0x5D), 0u);

    MEM_BU(player.model + an::kCurrent) = 27;
    // Animation 21 in either the boss's current or requested field means the parent is hurting:
    // the hit byte clears and no point is taken.
    for (uint32_t field : {an::kCurrent, an::kRequested}) {
        MEM_BU(boss.model + field) = 21;
        hit(s, 30);
        hw->run(s.object);
        EXPECT_EQ(points(s), 2) << "parent hurting";
        EXPECT_EQ(MEM_BU(s.shape + sh::k0x5D), 0u);
        MEM_BU(boss.model + field) = 0;
    }
    // A counted hit takes a point, requests animation 20, sets the top bit of the boss's second
    // flags word and sends the spot to the hit reaction. The last point instead requests 23,
    // defeats everything once and plays 507.
    hit(s, 30);
    hw->run(s.object);
    EXPECT_EQ(points(s), 1);
    EXPECT_EQ(MEM_BU(boss.model + an::kRequested), 20u);
    EXPECT_NE(MEM_WU(boss.object + obj::kFlags2) & 0x80000000u, 0u);
    EXPECT_EQ(reactions, (std::vector<uint32_t>{s.object}));
    MEM_BU(boss.model + an::kRequested) = 0;
    hit(s);
    hw->run(s.object);
    EXPECT_EQ(points(s), 0);
    EXPECT_EQ(MEM_BU(boss.model + an::kRequested), 23u);
    EXPECT_EQ(defeats.size(), 1u);
    ASSERT_FALSE(hw->sounds.empty());
    EXPECT_EQ(hw->sounds.back().id, 507u);
    const size_t shown = meter.size();
    hw->run(s.object, 3);
    EXPECT_EQ(meter.size(), shown) << "no meter at 0";
    EXPECT_EQ(defeats.size(), 1u);
}

// A type-2 toucher never takes a point. With draws following the frame counter, the run at 19
// stays silent and the next one plays 508.
TEST_F(WeakSpot, OtherTouchersOnlyMakeASoundNowAndThen) {
    const Body s = spot(0x80070CA0, 5);
    MEM_BU(player.object + obj::kType) = 2;
    MEM_WU(0x800A1A70) = 1; // draws follow the frame counter
    MEM_WU(0x800A3444) = 19;
    hit(s);
    hw->run(s.object);
    EXPECT_TRUE(hw->sounds.empty());
    hit(s);
    hw->run(s.object);
    ASSERT_EQ(hw->sounds.size(), 1u);
    EXPECT_EQ(hw->sounds[0].id, 508u);
    EXPECT_EQ(points(s), 5);
}

// This spot follows point 22: z 3 units, radius 70, centre 21. A hit byte of 30 is discarded even
// in animation 34. A 29 counts only while the boss plays 34, and the word at 0x800A4B88 then holds
// the 2 points left.
TEST_F(WeakSpot, OnPoint22AFreshHitIsDiscardedAndOnlyAnimation34Counts) {
    const Body s = spot(0x80073520, 3);
    hw->set_point(boss.object, 22, {1, 2, 3});
    hit(s, 30);
    MEM_BU(boss.model + an::kCurrent) = 34;
    hw->run(s.object);
    EXPECT_EQ(points(s), 3);
    EXPECT_EQ(MEM_BU(s.shape + sh::k0x5D), 0u);
    EXPECT_EQ(MEM_H(s.shape + sh::kRadius), 70);
    EXPECT_EQ(MEM_H(s.shape + sh::kCentre), 21);
    EXPECT_EQ(MEM_W(s.shape + sh::kZ), 3 << 10);
    hit(s, 29);
    MEM_BU(boss.model + an::kCurrent) = 33;
    hw->run(s.object);
    EXPECT_EQ(points(s), 3);
    hit(s, 29);
    MEM_BU(boss.model + an::kCurrent) = 34;
    hw->run(s.object);
    EXPECT_EQ(points(s), 2);
    EXPECT_EQ(cues.size(), 3u);
    EXPECT_EQ(MEM_WU(0x800A4B88), 2u);
}

// With no parent, neither handler takes a point or shows a hint, and both run without throwing.
TEST_F(WeakSpot, WithoutAParentNothingHappens) {
    for (uint32_t handler : {0x80070CA0u, 0x80073520u}) {
        const Body s = spot(handler, 3);
        MEM_WU(s.object + obj::kParent) = 0;
        hit(s);
        EXPECT_NO_THROW(hw->run(s.object, 2));
        EXPECT_EQ(points(s), 3);
    }
    EXPECT_TRUE(hints.empty());
}

} // namespace weak_spots_test
