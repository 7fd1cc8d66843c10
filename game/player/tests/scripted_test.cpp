// Scripted runs of the first player through the real object frame: the kind update from
// the kind table, the frame update and the behaviour on foot, the motion step, and the
// animation advance, over a flat floor.
#include <game/kit.h>
#include <game/lib/functions.h>
#include <game/logic/animation.h>
#include <game/logic/framework.h>
#include <game/logic/functions.h>
#include <game/logic/objects.h>
#include <game/logic/utility.h>
#include <game/player/functions.h>

#include <game/logic/testing/animation.h>
#include <game/logic/testing/fakes.h>
#include <game/logic/testing/framework.h>
#include <game/logic/testing/objects.h>
#include <game/player/testing/input_script.h>

#include <test_support/fake_function.h>
#include <test_support/game_memory.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace scripted_test {

namespace {

using namespace game;
using namespace game::logic::testing;
using game::player::testing::InputFrame;
using game::player::testing::InputScript;
using test_support::FakeFunction;
namespace a = obj::anim;
namespace s = obj::shape;
namespace pl = obj::player;

// Positions and speeds are fixed point with 1024 per unit, which is why whole units are taken back
// with >> 10.
constexpr int32_t kUnit = 1024;

// Builds one player object in emulated game memory and drives it a frame at a time through an
// InputScript. Every fake it owns stays installed for the whole test.
class ScriptedTest : public test_support::GameMemoryTest {
protected:
    // The order matters. The function tables are registered first so the calls below resolve. The
    // game data and random seeds are written before func_8006BE00 runs. The player object and its
    // animations exist before func_80066EA0 is called on it.
    void SetUp() override {
        GameMemoryTest::SetUp();
        game::lib::register_functions();
        game::logic::register_functions();
        game::player::register_functions();
        // FrameworkFakes and GameData both work on the same rdram the test reads back, so anything
        // they write is seen by the code under test.
        framework = std::make_unique<FrameworkFakes>(rdram);
        data = std::make_unique<GameData>(rdram);
        data->put_record_sizes();
        data->put_world(64);
        data->set_kind_update(1, 0x800612E8);
        // Fixed seeds keep every random draw, and so every expected number below, the same from
        // run to run.
        MEM_WU(util::kSeedA) = 12341234;
        MEM_WU(util::kSeedB) = 13123123;
        call(func_8006BE00);
        objects = std::make_unique<ObjectBuilder>(rdram, 0x80400000);
        animations = std::make_unique<AnimationData>(rdram, 0x80500000);
        start = std::make_unique<AnimationStartFake>();
        points = std::make_unique<ModelPointFake>();
        hits = std::make_unique<HitFakes>();
        plain = std::make_unique<PlainSoundFake>();
        flow = std::make_unique<FlowFakes>();
        // Each of these addresses is replaced by a fake that only sets v0 to 0.
        for (const uint32_t addr :
             {player::kEffectOwner, player::kSecondRandom, player::kObjectReset, 0x8000922Cu, 0x8001DD2Cu}) {
            others.push_back(
                std::make_unique<FakeFunction>(addr, [](uint8_t*, MipsContext* c) { set_reg32(c, mips_reg::v0, 0); }));
        }
        // Fakes the signed angle difference on a 4096 circle. For a0 100 and a1 4000, (3900 &
        // 0xFFF) is 3900, which is over 2048, so v0 is -196.
        others.push_back(std::make_unique<FakeFunction>(player::kAngleDifference, [](uint8_t*, MipsContext* c) {
            int32_t d = static_cast<int32_t>((reg32(c, mips_reg::a1) - reg32(c, mips_reg::a0)) & 0xFFF);
            set_reg32(c, mips_reg::v0, static_cast<uint32_t>(d > 2048 ? d - 4096 : d));
        }));
        // A 68-byte region block whose byte +1 is 1, installed as the region records.
        const uint32_t regions = objects->block(68);
        MEM_BU(regions + 1) = 1;
        MEM_WU(obj::kRegionRecords) = regions;

        // The player starts as kind 1, matching the kind update entered above, and type 1. It gets
        // animation, pose and player state blocks.
        player = objects->add({.kind = 1,
                               .type = 1,
                               .lists = 0x290B, // lists 0, 1, 3, 8, 11 and 13
                               .flags = obj::flag::kActive | obj::flag::kIntegrate | obj::flag::kDamping |
                                        obj::flag::kAnimated | obj::flag::k0x8 | obj::flag::kGravity,
                               .anim = true,
                               .pose = true,
                               .player = true});
        MEM_WU(obj::kPlayer1) = player;
        // A radius and centre of 20 put the centre 20 units above the shape's z. The water tests
        // compare the surface against z + 20 units.
        const uint32_t shape = MEM_WU(player + obj::kShape);
        MEM_H(shape + s::kRadius) = 20;
        MEM_H(shape + s::kCentre) = 20;
        MEM_H(shape + s::kLimitA) = 1024;
        MEM_H(shape + s::kLimitB) = 1024;
        // The pl::kHalf9C word starts at 1800. The form test later sets it to 2 to run it down.
        MEM_H(MEM_WU(player + obj::kPlayer) + pl::kHalf9C) = 1800;
        MEM_H(player::kStatus + player::kStatusHealth) = 100;
        std::vector<std::pair<uint8_t, Stream>> anims;
        // Each animation listed here gets the same two-key stream, so any of them plays its keys
        // at the same pace.
        for (const uint8_t n : {2, 3, 7, 11, 12, 17, 23, 29, 35, 69, 74}) {
            anims.emplace_back(n, Stream().key(1, 30).key(2, 30));
        }
        animations->give(player, anims);
        call(func_80066EA0, {player});
        // The script is made last, once the player it steers and every fake are in place.
        script = std::make_unique<InputScript>(rdram, ctx);
    }
    // The script goes first, then every fake. The memory base itself is left to GameMemoryTest.
    void TearDown() override {
        script.reset();
        others.clear();
        flow.reset();
        plain.reset();
        hits.reset();
        points.reset();
        start.reset();
        framework.reset();
    }
    uint32_t shape() { return MEM_WU(player + obj::kShape); }
    // The animation now playing. The requested one, a::kRequested, can be ahead of it by a frame.
    uint32_t current() { return MEM_BU(MEM_WU(player + obj::kAnim) + a::kCurrent); }
    int32_t z() { return MEM_W(shape() + s::kZ); }

    std::unique_ptr<FrameworkFakes> framework;
    std::unique_ptr<GameData> data;
    std::unique_ptr<ObjectBuilder> objects;
    std::unique_ptr<AnimationData> animations;
    std::unique_ptr<AnimationStartFake> start;
    std::unique_ptr<ModelPointFake> points;
    std::unique_ptr<HitFakes> hits;
    std::unique_ptr<PlainSoundFake> plain;
    std::unique_ptr<FlowFakes> flow;
    std::vector<std::unique_ptr<FakeFunction>> others;
    std::unique_ptr<InputScript> script;
    uint32_t player = 0;
};

// Stick magnitude 12 leaves the player idle. 13 starts animation 7, which holds while the stick
// stays at 13, and releasing the stick gives animation 35.
TEST_F(ScriptedTest, IdleThenWalkPastTwelveThenStopOnRelease) {
    std::vector<uint32_t> seen;
    // With no input, idle animation 2 plays for two frames and then animation 3 follows.
    for (int f = 0; f < 4; f++) {
        script->frame({});
        seen.push_back(current());
    }
    EXPECT_EQ(seen, (std::vector<uint32_t>{2, 2, 3, 3})) << "idle 2 hands over to 3 on its third frame";
    script->frame({.b = 12, .magnitude = 12});
    EXPECT_EQ(current(), 3u);
    script->frame({.b = 13, .magnitude = 13});
    EXPECT_EQ(current(), 7u);
    script->frame({.b = 13, .magnitude = 13});
    EXPECT_EQ(current(), 7u);
    script->frame({});
    EXPECT_EQ(current(), 35u);
}

// The player starts 100 units up in animation 11. One frame with a small fall speed and 0x8 held
// starts the pound, animation 29.
TEST_F(ScriptedTest, GroundPoundHoversSixFramesThenDropsAndLandsIntoAWalk) {
    MEM_W(shape() + s::kZ) = 100 * kUnit;
    MEM_BU(MEM_WU(player + obj::kAnim) + a::kRequested) = 11;
    script->frame({});
    ASSERT_EQ(current(), 11u);
    MEM_W(shape() + s::kVelZ) = -10;
    script->frame({.held = 0x8});
    EXPECT_EQ(current(), 29u);
    std::vector<int32_t> heights;
    // Of eight held frames, the first six share one height. The seventh is more than 40 units
    // lower.
    for (int f = 0; f < 8; f++) {
        script->frame({.held = 0x8});
        heights.push_back(z());
    }
    for (int f = 1; f < 6; f++) {
        EXPECT_EQ(heights[f], heights[0]) << "hovering, frame " << f;
    }
    EXPECT_LT(heights[6], heights[5] - 40 * kUnit) << "then it drops";
    int frames = 0;
    // Full tilt on landing must reach animation 7 within ten frames. Otherwise the loop stops and
    // the check fails.
    while (current() != 7 && frames < 10) {
        script->frame({.b = 64, .magnitude = 64});
        frames++;
    }
    EXPECT_EQ(current(), 7u) << "lands into a walk with full tilt";
    EXPECT_EQ(z(), 0);
}

// A fall of 80 units a frame from 50 units up is under the floor at once, but the knock-down is
// recorded only on the second frame, with 10 items spilled.
TEST_F(ScriptedTest, AHardFallSpillsTenItems) {
    MEM_W(shape() + s::kZ) = 50 * kUnit;
    MEM_W(shape() + s::kVelZ) = -80 * kUnit;
    script->frame({});
    EXPECT_TRUE(hits->knock_downs.empty());
    script->frame({});
    ASSERT_EQ(hits->knock_downs.size(), 1u);
    EXPECT_EQ(hits->knock_downs[0].items, 10);
}

// Form 3 with its timer at 2 runs until its type changes. The alpha is recorded every frame on the
// way.
TEST_F(ScriptedTest, AFormTimesOutFadesAndReverts) {
    const uint32_t state = MEM_WU(player + obj::kPlayer);
    MEM_BU(player + obj::kType) = 3;
    MEM_H(state + pl::kHalf9C) = 2;
    std::vector<int16_t> alphas;
    for (int f = 0; f < 40 && MEM_BU(player + obj::kType) == 3; f++) {
        script->frame({});
        alphas.push_back(MEM_H(shape() + s::kAlpha));
    }
    // Only sound 54 plays. The form goes back to type 0 and the timer word is set to 99.
    EXPECT_EQ(plain->ids, std::vector<uint32_t>{54}) << "the form ends";
    ASSERT_EQ(MEM_BU(player + obj::kType), 0u);
    EXPECT_EQ(MEM_H(state + pl::kHalf9C), 99);
    ASSERT_GE(alphas.size(), 34u);
    EXPECT_EQ(alphas.size(), 35u) << "two frames of the timer, the end, 32 frames of fading";
    // Alphas 0 and 1 are the timer frames and 2 is the end, still at 255. Fading takes 8 a frame
    // (255, 247, ...), and after 32 frames it stands at 0.
    EXPECT_EQ(alphas[2], 255);
    EXPECT_EQ(alphas[3], 247);
    EXPECT_EQ(alphas.back(), 0);
}

// Type 10 is driven as a vehicle. Surface factor 256 gives full speed, and the floor far below
// leaves room for the engine shake without touching it.
TEST_F(ScriptedTest, AVehicleAcceleratesAndItsEngineFollows) {
    MEM_BU(player + obj::kType) = 10;
    MEM_W(player::kSurfaceFactors) = 256;
    MEM_W(shape() + s::kZ) = 10 * kUnit;
    script->ground.floor = -100 * kUnit;
    for (int f = 0; f < 80; f++) {
        script->frame({.held = 0x1});
    }
    const uint32_t state = MEM_WU(player + obj::kPlayer);
    EXPECT_EQ(MEM_W(state + player::vehicle::kSpeed), 80);
    const uint32_t voice = MEM_BU(state + player::vehicle::kEngineVoice);
    ASSERT_LT(voice, 16u);
    // The engine voice's 32-byte record holds 50 * (speed * 100 / 110) + 7500 at +0x0A. At speed
    // 80 that is 50 * 72 + 7500 = 11100.
    EXPECT_EQ(MEM_HU(0x801D2460 + 32 * voice + 0x0A), 50u * (80 * 100 / 110) + 7500);
    EXPECT_LT(MEM_W(shape() + s::kY), 0) << "driven forward: heading 0 runs along -y";
}

// The player is in deep water, 50 units up with the surface at 200.
TEST_F(ScriptedTest, DeepWaterSwimsAndDrowns) {
    script->ground.water = true;
    script->ground.surface = 200 * kUnit;
    MEM_W(shape() + s::kZ) = 50 * kUnit;
    const uint32_t state = MEM_WU(player + obj::kPlayer);
    script->frame({}); // the collision pass finds the water at the end of the first frame
    // The air is cut to 30 once the water is found. Falling to 0 must then end in animation 74
    // within sixty frames.
    MEM_H(state + pl::kHalf9E) = 30;
    int frames = 0;
    while (MEM_BU(MEM_WU(player + obj::kAnim) + a::kCurrent) != 74 && frames < 60) {
        script->frame({});
        frames++;
    }
    EXPECT_EQ(MEM_BU(MEM_WU(player + obj::kAnim) + a::kCurrent), 74u) << "drowned";
    EXPECT_EQ(MEM_H(state + pl::kHalf9E), 0);
    EXPECT_EQ(MEM_WU(player + obj::kFlags) & obj::flag::kGravity, 0u) << "no gravity under water";
}

// A jump held through its apex: forms 3 and 8 flutter once the hold boost is spent and the
// player falls (fifteen frames of a push three times the hold boost, once a jump); form 1
// only falls.
class FlutterTest : public ScriptedTest, public ::testing::WithParamInterface<uint8_t> {};

// Form parameter +4 is set to 50 for the form under test. Gravity 2048 keeps the jump short enough
// to end well within 120 frames.
TEST_P(FlutterTest, AHeldJumpThroughItsApex) {
    const uint8_t form = GetParam();
    const bool flutters = form == 3 || form == 8;
    const uint32_t state = MEM_WU(player + obj::kPlayer);
    MEM_BU(player + obj::kType) = form;
    MEM_W(player::kFormParameters + 48 * form + 4) = 50;
    MEM_H(MEM_WU(obj::kGravityRecord)) = 2048; // a short jump
    script->frame({});
    // Pressing and holding 0x1 sets the boost byte to 14.
    script->frame({.held = 0x1, .pressed = 0x1});
    ASSERT_EQ(MEM_BU(state + pl::kBoost), 14u) << "the jump is taken";
    int frames = 0, flutter_frame = -1, pushes = 0;
    std::vector<int32_t> velocities;
    // The first three frames always run, so the player can leave the floor before z > 0 decides
    // when to stop.
    while (frames < 120 && (frames < 3 || z() > 0)) {
        script->frame({.held = 0x1});
        velocities.push_back(MEM_W(shape() + s::kVelZ));
        // A boost byte of 64 or more marks a flutter. Each frame it is still above 64 counts as
        // one push, so 79 down to 65 gives 15.
        if (MEM_BU(state + pl::kBoost) >= 64) {
            flutter_frame = flutter_frame < 0 ? frames : flutter_frame;
            pushes += MEM_BU(state + pl::kBoost) >= 65 ? 1 : 0;
        }
        frames++;
    }
    EXPECT_EQ(z(), 0) << "back on the floor";
    if (!flutters) {
        EXPECT_LT(flutter_frame, 0);
        return;
    }
    // The flutter cannot start before the 14 frames of hold boost are spent.
    ASSERT_GE(flutter_frame, 14) << "after the hold boost";
    EXPECT_LT(velocities[flutter_frame - 1], 0) << "falling when it starts";
    EXPECT_GT(velocities[flutter_frame + 1], velocities[flutter_frame]) << "pushed up";
    EXPECT_EQ(pushes, 15) << "79 down to 65";
    // The boost byte stays at 64, so a held button gives no second flutter in the same jump.
    EXPECT_EQ(MEM_BU(state + pl::kBoost), 64u) << "one flutter a jump while the button is held";
}

INSTANTIATE_TEST_SUITE_P(Forms, FlutterTest, ::testing::Values(3, 8, 1));

// Deep water at the surface: the stick paddles the player along while the pitch settles at
// 512 and the player floats with its centre at the surface; holding 0x8 then dives: the
// pitch turns down to -1024, ten pushes drive it under, and it swims on, using its air.
TEST_F(ScriptedTest, PaddlesAtTheSurfaceThenDives) {
    // The player floats in water 530 units deep, with a paddling speed of 40 for form 1.
    const uint32_t state = MEM_WU(player + obj::kPlayer);
    const uint32_t pose = MEM_WU(player + obj::kPose);
    MEM_W(player::kFormParameters + 48 * 1 + 0x0C) = 40; // paddling speed
    script->ground.floor = -500 * kUnit;
    script->ground.water = true;
    script->ground.surface = 30 * kUnit;
    MEM_W(shape() + s::kZ) = 15 * kUnit; // the centre 5 units over the surface
    script->frame({});
    ASSERT_EQ(MEM_BU(shape() + s::k0x5B), 1u) << "at the surface";
    const int32_t y0 = MEM_W(shape() + s::kY);
    int32_t deepest = -100 * kUnit, highest = -100 * kUnit;
    // From the twentieth frame on, deepest and highest track how far the centre sits below or
    // above the surface. Both must stay under 2 units.
    for (int f = 0; f < 40; f++) {
        script->frame({.b = 64, .magnitude = 64});
        const int32_t under = script->ground.surface - (z() + 20 * kUnit);
        if (f >= 20) {
            deepest = std::max(deepest, under);
            highest = std::max(highest, -under);
        }
    }
    EXPECT_LT(deepest, 2 * kUnit) << "floats with its centre at the surface";
    EXPECT_LT(highest, 2 * kUnit);
    EXPECT_LT(MEM_W(shape() + s::kY), y0 - 10 * kUnit) << "paddled forward along -y";
    EXPECT_EQ(MEM_H(pose + obj::pose::kPitch), 512);

    // Waits, at most ten frames, until shape byte 0x5B reads 1 again before the dive.
    int settle = 0;
    while (MEM_BU(shape() + s::k0x5B) != 1 && settle < 10) {
        script->frame({});
        settle++;
    }
    // Holding 0x8 for one frame puts shape byte 0x6C at 25. The loop then counts how long it stays
    // there.
    script->frame({.held = 0x8});
    ASSERT_EQ(MEM_BU(shape() + s::k0x6C), 25u) << "the dive starts";
    int frames = 0;
    while (MEM_BU(shape() + s::k0x6C) == 25 && frames < 60) {
        script->frame({});
        frames++;
    }
    EXPECT_EQ(frames, 19 + 10 + 1) << "turning down at 80 a frame, ten pushes, then the end";
    EXPECT_EQ(MEM_H(pose + obj::pose::kPitch), -1024 + 45) << "straight down, then levelling out";
    EXPECT_EQ(MEM_BU(shape() + s::k0x5B), 2u) << "under water";
    EXPECT_LT(z() + 20 * kUnit, script->ground.surface - 10 * kUnit);
    // The air word goes down by 1 a frame under water: five frames take 5.
    const int16_t air = MEM_H(state + pl::kHalf9E);
    script->frames(5, {});
    EXPECT_EQ(MEM_H(state + pl::kHalf9E), air - 5) << "air runs out under water";
}

// A player falling past a ledge (the wall search faked: a plain ledge along x at y -14)
// does not reach it at distance 100, grabs it at 99, hangs and aligns its hand in two half
// steps and a snap, and climbs on a jump.
TEST_F(ScriptedTest, AFallingPlayerGrabsALedgeHangsAndClimbs) {
    // The wall fake places a ledge at y -14 units, level with the hand. The distance passed
    // decides whether the hand reaches it.
    CollisionFakes walls;
    auto wall = [&walls, this](int32_t distance) { // level with the hand
        walls.wall.point = {0, -14 * kUnit, ((z() >> 10) + 40) * kUnit};
        walls.wall.distance = distance;
        walls.wall.lacks_flag = 1;
        walls.wall.direction = {1024, 0, 0};
    };
    // The hand (point 16) 10 units ahead of the body and 40 up.
    FakeFunction hand(anim::kModelPoint, [this](uint8_t* rdram, MipsContext* c) {
        // Only point 16 of this player is answered, with whole units. Every other request gets v0
        // = -1.
        const uint32_t out = reg32(c, mips_reg::a2);
        if (reg32(c, mips_reg::a0) != player || reg32s(c, mips_reg::a1) != 16) {
            set_reg32(c, mips_reg::v0, 0xFFFFFFFF);
            return;
        }
        MEM_W(out) = MEM_W(shape() + s::kX) >> 10;
        MEM_W(out + 4) = (MEM_W(shape() + s::kY) >> 10) - 10;
        MEM_W(out + 8) = (MEM_W(shape() + s::kZ) >> 10) + 40;
        set_reg32(c, mips_reg::v0, 16);
    });
    // These animations are added on top of those given in SetUp, for the fall (13), the hang (38)
    // and the climb (41).
    std::vector<std::pair<uint8_t, Stream>> anims;
    for (const uint8_t n : {2, 12, 13, 38, 41}) {
        anims.emplace_back(n, Stream().key(1, 30).key(2, 30));
    }
    animations->give(player, anims);
    // The player falls from 200 units up in animation 13.
    MEM_W(shape() + s::kZ) = 200 * kUnit;
    MEM_W(shape() + s::kVelZ) = -100;
    MEM_BU(MEM_WU(player + obj::kAnim) + a::kRequested) = 13;
    // At distance 100 the ledge is out of reach and animation 13 goes on. At 99 the player grabs
    // it, requesting 38, and shape byte 0x6C becomes 14.
    wall(100);
    script->frame({});
    ASSERT_EQ(current(), 13u);
    script->frame({});
    EXPECT_EQ(current(), 13u) << "out of reach at 100";
    wall(99);
    script->frame({});
    const uint32_t grabbed = MEM_BU(MEM_WU(player + obj::kAnim) + a::kRequested);
    EXPECT_EQ(grabbed, 38u) << "grabbed at 99";
    EXPECT_EQ(MEM_BU(shape() + s::k0x6C), 14u);
    const int32_t z_hang = z();
    std::vector<int32_t> ys;
    // The hand sits 10 units ahead of the body, so the body lines up at y -4 to put the hand on
    // the ledge at -14. From 0 it goes half way to -2, half the rest to -3, then snaps to -4.
    for (int f = 0; f < 3; f++) {
        script->frame({});
        ys.push_back(MEM_W(shape() + s::kY));
    }
    EXPECT_EQ(ys, (std::vector<int32_t>{-2 * kUnit, -3 * kUnit, -4 * kUnit}));
    EXPECT_EQ(z(), z_hang) << "hanging, not falling";
    // A jump press while hanging requests animation 41, and shape byte 0x6C becomes 15.
    script->frame({.pressed = 0x1});
    EXPECT_EQ(MEM_BU(MEM_WU(player + obj::kAnim) + a::kRequested), 41u) << "climbs";
    EXPECT_EQ(MEM_BU(shape() + s::k0x6C), 15u);
}

} // namespace

} // namespace scripted_test
