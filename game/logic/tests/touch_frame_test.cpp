// Whole frames of the object work in which objects animate and touch: a player's attack
// animation whose stream strikes, creatures, items, two overlapping bodies, a fast object
// and burning ground.
#include "framework_fixture.h"

#include <game/logic/animation.h>
#include <game/logic/objects.h>
#include <game/logic/routines.h>
#include <game/logic/testing/animation.h>
#include <game/logic/testing/fakes.h>
#include <game/logic/testing/objects.h>

#include <test_support/fake_function.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace touch_frame_test {

namespace {

using namespace game;
using namespace game::logic::testing;
using test_support::FakeFunction;
namespace a = obj::anim;
namespace s = obj::shape;
namespace p = obj::pose;

// Positions are stored in 1/1024 units; body takes whole units and multiplies them by this.
constexpr int32_t kUnit = 1024;

// Installs the same set of fakes as TouchFixture, but on the frame fixture, whose own fakes
// already supply collisions. Four region records get byte 1 set.
class TouchFrameTest : public logic_test::FrameworkFixture {
protected:
    void SetUp() override {
        set_up_framework();
        objects = std::make_unique<ObjectBuilder>(rdram, 0x80400000);
        animations = std::make_unique<AnimationData>(rdram, 0x80500000);
        create = std::make_unique<CreateObjectFake>(*objects);
        start = std::make_unique<AnimationStartFake>();
        points = std::make_unique<ModelPointFake>();
        hits = std::make_unique<HitFakes>();
        flow = std::make_unique<FlowFakes>();
        instance =
            std::make_unique<FakeFunction>(0x8000922C, [](uint8_t*, MipsContext* c) { set_reg32(c, mips_reg::v0, 0); });
        const uint32_t regions = objects->block(68 * 4);
        for (uint32_t r = 0; r < 4; r++) {
            MEM_BU(regions + 68 * r + 1) = 1;
        }
        MEM_WU(obj::kRegionRecords) = regions;
    }
    void TearDown() override {
        instance.reset();
        flow.reset();
        hits.reset();
        points.reset();
        start.reset();
        create.reset();
        // The fakes go first, newest first, and then the frame fixture tears down.
        FrameworkFixture::TearDown();
    }

    // Makes an animated, posed object of the given kind and type at whole-unit x and y, always
    // adding list bit 11 to the lists asked for. Radius 20, life 100 and a scale of 1024 on all
    // three axes give every body the same size. Animation 2, with a single key, is both current
    // and requested, so nothing changes until a test asks.
    uint32_t body(uint8_t kind, uint8_t type, int32_t x, int32_t y, uint16_t lists, uint32_t flags = obj::flag::k0x8,
                  bool player = false) {
        const uint32_t o = objects->add({.kind = kind,
                                         .type = type,
                                         .x = x * kUnit,
                                         .y = y * kUnit,
                                         .lists = static_cast<uint16_t>(lists | (1u << 11)),
                                         .flags = flags,
                                         .anim = true,
                                         .pose = true,
                                         .creature = kind == obj::kind::kCreature,
                                         .player = player});
        MEM_H(shape(o) + s::kRadius) = 20;
        MEM_H(shape(o) + s::kLife) = 100;
        // Steps of 2 bytes cover the three halfword scales starting at kScaleX.
        for (uint32_t i = 0; i < 6; i += 2) {
            MEM_H(pose(o) + p::kScaleX + i) = 1024;
        }
        animations->give(o, {{2, Stream().key(0, 1)}});
        MEM_BU(rec(o) + a::kCurrent) = 2;
        MEM_BU(rec(o) + a::kRequested) = 2;
        return o;
    }
    // Each object holds pointers to its shape, pose and animation record; these three helpers read
    // them.
    uint32_t shape(uint32_t o) { return MEM_WU(o + obj::kShape); }
    uint32_t pose(uint32_t o) { return MEM_WU(o + obj::kPose); }
    uint32_t rec(uint32_t o) { return MEM_WU(o + obj::kAnim); }
    size_t calls_for(const std::vector<uint32_t>& calls, uint32_t o) {
        return static_cast<size_t>(std::count(calls.begin(), calls.end(), o));
    }

    std::unique_ptr<ObjectBuilder> objects;
    std::unique_ptr<AnimationData> animations;
    std::unique_ptr<CreateObjectFake> create;
    std::unique_ptr<AnimationStartFake> start;
    std::unique_ptr<ModelPointFake> points;
    std::unique_ptr<HitFakes> hits;
    std::unique_ptr<FlowFakes> flow;
    std::unique_ptr<FakeFunction> instance;
};

TEST_F(TouchFrameTest, AttackPickupPushFastObjectAndBurningGround) {
    constexpr uint16_t kPush = 1u << 1, kItems = 1u << 2, kCollectors = 1u << 3, kColliding = (1u << 8) | (1u << 10);
    // The attacker: player 1, type 1, animated, in animation 25 after its default start.
    const uint32_t attacker = body(1, 1, 0, 0, kPush | kCollectors, obj::flag::k0x8 | obj::flag::kAnimated, true);
    MEM_WU(obj::kPlayer1) = attacker;
    Stream attack;
    // Keys 1 to 3 each carry event 1005 and keys 4 and 5 carry none, so one pass of the animation
    // raises the event three times.
    attack.key(1, 1).event(1005).key(2, 1).event(1005).key(3, 1).event(1005).key(4, 1).key(5, 1);
    animations->give(attacker, {{2, Stream().key(0, 1).key(0, 1)}, {25, attack}, {26, attack}});
    call(func_80066EA0, {attacker});
    MEM_BU(rec(attacker) + a::kRequested) = 25;
    MEM_H(anim::kAttackTable + anim::kAttackEntrySize * 1 + 0x12) = 10; // animation 25

    // Creature A in reach, weak to player melee; creature B and a crate overlap on burning
    // ground; player 2 burns too; three items next to the collector; a fast object.
    const uint32_t target = body(2, 5, 0, -40, kPush);
    MEM_BU(anim::kWeakness + 5) = 0x4;
    const uint32_t burning = body(2, 6, 300, 0, kPush | kColliding);
    const uint32_t crate = body(6, 1, 330, 0, kPush);
    const uint32_t second = body(1, 2, -300, 0, kColliding, obj::flag::k0x8, true);
    MEM_WU(obj::kPlayer2) = second;
    std::vector<uint32_t> items;
    for (int i = 0; i < 3; i++) {
        // Three items at x -10, 0 and 10 and y 10; each joins only the items list and has no
        // flags.
        items.push_back(body(6, 84, 10 * (i - 1), 10, kItems, 0));
    }
    const uint32_t fast = body(6, 2, 0, 500, kColliding, 0x40000000);
    MEM_H(shape(fast) + s::kRadius) = 30;
    MEM_W(shape(fast) + s::kVelX) = 25 * kUnit;
    for (const uint32_t o : {burning, second}) {
        fakes->collisions->ground_codes[shape(o)] = 0x0040;
    }
    MEM_HU(anim::kBurnSounds + 2 * 2) = 330;

    run_object_frame(rdram, ctx);

    EXPECT_EQ(MEM_H(anim::kItemsT), 3) << "the collector took the three items";
    for (const uint32_t item : items) {
        EXPECT_EQ(MEM_BU(shape(item) + s::k0x6F), 1u);
    }
    // The bodies start 30 units apart with radius 20 each, 10 units of overlap. Each moves 5, to
    // 295 and 335, leaving them exactly 40 apart.
    EXPECT_EQ(MEM_W(shape(burning) + s::kX), 295 * kUnit) << "the overlapping bodies part";
    EXPECT_EQ(MEM_W(shape(crate) + s::kX), 335 * kUnit);
    EXPECT_EQ(calls_for(fakes->collisions->polygon_calls, fast), 2u) << "25 units at radius 30: two sub-steps";
    EXPECT_EQ(MEM_W(shape(fast) + s::kX), 25 * kUnit);
    // Life drops from 100 to 50 in this one frame on the burning ground.
    EXPECT_EQ(MEM_H(shape(burning) + s::kLife), 50) << "burning ground";
    ASSERT_EQ(hits->knock_downs.size(), 1u);
    EXPECT_EQ(hits->knock_downs[0].object, second);
    EXPECT_EQ(hits->knock_downs[0].items, 4);
    EXPECT_EQ(MEM_BU(rec(attacker) + a::kCurrent), 25u);
    EXPECT_EQ(MEM_H(shape(target) + s::kLife), 100) << "the strike comes with the first keyframe step";

    // Four more frames play the attack keys; the three events still damage the target only once.
    for (int frame = 0; frame < 4; frame++) {
        run_object_frame(rdram, ctx);
    }
    EXPECT_EQ(MEM_H(shape(target) + s::kLife), 100 - 30) << "once per animation: 10 x 3 / 2, doubled when weak";
    EXPECT_EQ(MEM_BU(shape(target) + s::k0x5D), 25u);
    EXPECT_EQ(MEM_WU(shape(target) + s::kToucher), attacker);

    // Animation 26 reads a table value of 4: 4 × 3 / 2 is 6, doubled for the weakness to 12, which
    // takes life from 70 to 58.
    MEM_BU(rec(attacker) + a::kRequested) = 26;
    MEM_H(anim::kAttackTable + anim::kAttackEntrySize * 1 + 0x16) = 4; // animation 26
    for (int frame = 0; frame < 3; frame++) {
        run_object_frame(rdram, ctx);
    }
    EXPECT_EQ(MEM_H(shape(target) + s::kLife), 70 - 12) << "the next animation hits again";
}

} // namespace

} // namespace touch_frame_test
