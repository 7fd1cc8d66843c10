// Model animation and its events: the per-frame advance through keyframes and packed
// pairs, the rate modes, the fade and the rotation blend, and the event routine with the
// spawns from model points.
#include "touch_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <tuple>

namespace animation_test {

namespace {

using namespace game;
using namespace game::logic::testing;
using logic_test::Sound;
namespace a = obj::anim;
namespace s = obj::shape;
namespace p = obj::pose;
namespace pl = obj::player;

// Helpers over TouchFixture that reach the animation, shape, pose and player records through the
// object's pointer words and run single routines through call.
class AnimationTest : public logic_test::TouchFixture {
protected:
    // An object of the kind and type with animation, shape, pose (and optionally player
    // and creature records) and the animations given; started with its default animation.
    uint32_t animated(uint8_t kind, uint8_t type, const std::vector<std::pair<uint8_t, Stream>>& anims,
                      bool player = false, bool creature = false) {
        // Every object starts at 100, 200, 10 units in region 2. The spawn, leap and aim tests
        // below build their targets and expected regions from these values.
        const uint32_t o = objects->add({.kind = kind,
                                         .type = type,
                                         .x = 100 << 10,
                                         .y = 200 << 10,
                                         .z = 10 << 10,
                                         .region = 2,
                                         .anim = true,
                                         .pose = true,
                                         .creature = creature,
                                         .player = player});
        animations->give(o, anims);
        call(func_80066EA0, {o});
        return o;
    }
    uint32_t rec(uint32_t o) { return MEM_WU(o + obj::kAnim); }
    uint32_t shape(uint32_t o) { return MEM_WU(o + obj::kShape); }
    uint32_t pose(uint32_t o) { return MEM_WU(o + obj::kPose); }
    void frame(uint32_t o) { call(func_80067640, {o}); }
    // The step is 1024 divided by the keyframe's frame count, truncated: 1 frame gives 1024, 2
    // give 512, 3 give 341 and 5 give 204.
    std::tuple<int, int, int> poses(uint32_t o) {
        return {MEM_H(rec(o) + a::kPose), MEM_H(rec(o) + a::kNextPose), MEM_H(rec(o) + a::kStep)};
    }

    // Runs the one event of `stream` on the object; returns (cursor advance, v0).
    std::pair<uint32_t, uint32_t> event(uint32_t o, const Stream& stream) {
        // put copies the stream into the arena, and the cursor is pointed at it. The returned
        // advance is in bytes: an event code and each argument are halfwords, so 1013 with two
        // arguments moves the cursor 6.
        const uint32_t at = animations->put(stream);
        MEM_WU(rec(o) + a::kCursor) = at;
        const uint32_t result = call(func_80067B18, {o}).v0_32();
        return {MEM_WU(rec(o) + a::kCursor) - at, result};
    }
    // The next two draws of the 0..65535 generator, without using them up.
    std::pair<uint32_t, uint32_t> peek_draws() {
        const uint32_t seed = MEM_WU(util::kSeedA), seed_b = MEM_WU(util::kSeedB);
        const uint32_t r1 = call(func_8005D2C8).v0_32();
        const uint32_t r2 = call(func_8005D2C8).v0_32();
        MEM_WU(util::kSeedA) = seed;
        MEM_WU(util::kSeedB) = seed_b;
        return {r1, r2};
    }
};

// ---- Advance ------------------------------------------------------------------------------

TEST_F(AnimationTest, DurationOneAdvancesOneKeyframeAFrame) {
    // Right after the start, the pose and next pose are both the first keyframe. One frame passes
    // before recording, then each frame moves one keyframe along.
    const uint32_t o = animated(6, 0, {{2, Stream().key(10, 1).key(11, 1).key(12, 1).key(13, 1).key(14, 1)}});
    EXPECT_EQ(poses(o), std::make_tuple(10, 10, 1024));
    frame(o);
    std::vector<std::tuple<int, int, int>> seen;
    for (int f = 0; f < 3; f++) {
        frame(o);
        seen.push_back(poses(o));
    }
    EXPECT_EQ(seen, (std::vector<std::tuple<int, int, int>>{{10, 11, 1024}, {11, 12, 1024}, {12, 13, 1024}}));
}

TEST_F(AnimationTest, PackedPairFollowsItsKeyframe) {
    // (20, 2) then packed (3, 5) then pose 30: 20 -> 21 over 2 frames, 21 -> 22 over 3,
    // 22 -> 30 over 5.
    const uint32_t o = animated(6, 0, {{2, Stream().key(20, 2).packed(3, 5).key(30, 4).key(31, 4)}});
    std::vector<std::tuple<int, int, int>> seen;
    for (int f = 0; f < 8; f++) {
        frame(o);
        seen.push_back(poses(o));
    }
    // Each pose pair lasts its frame count: two frames at 20 to 20, two at 20 to 21, three at 21
    // to 22, then 22 to 30 begins.
    EXPECT_EQ(seen, (std::vector<std::tuple<int, int, int>>{{20, 20, 512},
                                                            {20, 20, 512},
                                                            {20, 21, 512},
                                                            {20, 21, 512},
                                                            {21, 22, 341},
                                                            {21, 22, 341},
                                                            {21, 22, 341},
                                                            {22, 30, 204}}));
}

TEST_F(AnimationTest, RateModes) {
    struct Case {
        int32_t mode, speed, player_rate, gain;
    };
    // Step 102 (duration 10), divisor 34, minimum 12.
    for (const Case c :
         {Case{0, 0, 0, 102}, Case{1, 0, 0, 102 * 12 / 34}, Case{1, 100, 0, 102 * 32 / 34},
          Case{1, 20, 0, 102 * 20 / 34}, Case{2, 70, 0, 306}, Case{3, 0, 280, 306}, Case{7, 50, 50, 0}}) {
        const uint32_t o = animated(1, 0, {{2, Stream().key(1, 10).key(2, 10)}}, true);
        // Kind 1 type 0 starts with divisor 34 and minimum 12, and every expected gain above
        // assumes these.
        ASSERT_EQ(MEM_BU(rec(o) + a::kRateDivisor), 34u);
        ASSERT_EQ(MEM_BU(rec(o) + a::kMinSpeed), 12u);
        MEM_W(rec(o) + a::kRateMode) = c.mode;
        MEM_W(shape(o) + s::k0x28) = c.speed;
        MEM_W(MEM_WU(o + obj::kPlayer) + pl::kRate) = c.player_rate;
        frame(o);
        EXPECT_EQ(MEM_W(rec(o) + a::kPhase), c.gain) << "mode " << c.mode << " speed " << c.speed;
    }
}

// Kind 7 gets no rate divisor, so mode 1 divides by zero. The emulated break trap ends the process
// with code 1, which the death test expects.
TEST_F(AnimationTest, RateDivisorZeroTraps) {
    const uint32_t o = animated(7, 0, {{2, Stream().key(1, 10)}});
    MEM_W(rec(o) + a::kRateMode) = 1;
    TAMSEL_EXPECT_EXIT_STDOUT(frame(o), ::testing::ExitedWithCode(1), "Encountered break");
}

TEST_F(AnimationTest, DefaultRateBytesByKindAndType) {
    struct Case {
        uint8_t kind, type;
        int divisor, minimum; // -1 = unchanged (preset 99)
    };
    for (const Case c :
         {Case{1, 4, 38, 12}, Case{1, 12, 23, 12}, Case{2, 2, 35, 10}, Case{2, 105, 35, 10}, Case{2, 43, 10, 10},
          Case{2, 49, 20, 10}, Case{2, 32, 35, 12}, Case{2, 104, 15, 10}, Case{2, 17, 12, -1}, Case{2, 54, 20, 0},
          Case{2, 60, 35, 10}, Case{6, 3, 10, 10}, Case{9, 1, -1, -1}}) {
        const uint32_t o = objects->add({.kind = c.kind, .type = c.type, .anim = true, .pose = true});
        animations->give(o, {{2, Stream().key(1, 4)}});
        // Presetting 99 before the start shows which bytes the start leaves alone: both for kind
        // 9, and the minimum for kind 2 type 17.
        MEM_BU(rec(o) + a::kRateDivisor) = 99;
        MEM_BU(rec(o) + a::kMinSpeed) = 99;
        call(func_80066EA0, {o});
        EXPECT_EQ(MEM_BU(rec(o) + a::kRateDivisor), c.divisor < 0 ? 99u : static_cast<uint32_t>(c.divisor))
            << int(c.kind) << "/" << int(c.type);
        EXPECT_EQ(MEM_BU(rec(o) + a::kMinSpeed), c.minimum < 0 ? 99u : static_cast<uint32_t>(c.minimum))
            << int(c.kind) << "/" << int(c.type);
    }
}

// From 255 the alpha drops by the rate of 20 each frame. It stops at the target of 0 instead of
// going to 15 - 20, and the rate byte is then cleared so the fade ends.
TEST_F(AnimationTest, OpacityFadesToItsTargetAndStops) {
    const uint32_t o = animated(6, 0, {{2, Stream().key(1, 100)}});
    MEM_BU(rec(o) + a::kOpacityTarget) = 0;
    MEM_BU(rec(o) + a::kOpacityRate) = 20;
    std::vector<int> seen;
    for (int f = 0; f < 14; f++) {
        frame(o);
        seen.push_back(MEM_H(shape(o) + s::kAlpha));
    }
    EXPECT_EQ(seen, (std::vector<int>{235, 215, 195, 175, 155, 135, 115, 95, 75, 55, 35, 15, 0, 0}));
    EXPECT_EQ(MEM_BU(rec(o) + a::kOpacityRate), 0u);
}

TEST_F(AnimationTest, RotationBlendTakesTheShorterWay) {
    // The blend routine works on a bare record at a fixed address, with no object around it.
    const uint32_t r = 0x80380000;
    const int16_t start[3] = {4000, 0, 100}, target[3] = {100, 4000, 100};
    for (int i = 0; i < 3; i++) {
        MEM_H(r + a::kBlendStart + 2 * i) = start[i];
        MEM_H(r + a::kBlendTarget + 2 * i) = target[i];
    }
    MEM_W(r + a::kPhase) = 512;
    // Angles are taken mod 4096, and each component moves along the shorter arc by the phase
    // fraction; phase 1024 lands exactly on the target.
    call(func_800675AC, {r});
    EXPECT_EQ(MEM_HU(r + a::kBlendOut), 2u) << "4000 + 196 / 2, through 0";
    EXPECT_EQ(MEM_HU(r + a::kBlendOut + 2), 4048u) << "0 - 96 / 2";
    EXPECT_EQ(MEM_HU(r + a::kBlendOut + 4), 100u);
    MEM_W(r + a::kPhase) = 1024;
    call(func_800675AC, {r});
    EXPECT_EQ(MEM_HU(r + a::kBlendOut), 100u);
}

// Event 1000 on this non-player kills the object during the second frame. The advance then stops
// before adding the rate gain or moving on to pose 6.
TEST_F(AnimationTest, DeathMidAdvanceStopsTheFrame) {
    const uint32_t o = animated(6, 0, {{2, Stream().key(5, 1).event(1000).key(6, 1)}});
    frame(o);
    frame(o);
    EXPECT_NE(MEM_WU(o + obj::kFlags) & obj::flag::kDead, 0u);
    EXPECT_EQ(MEM_W(rec(o) + a::kPhase), 0) << "no rate gain after the death";
    EXPECT_EQ(poses(o), std::make_tuple(5, 5, 1024)) << "the poses stay";
}

// 1008 switches to animation 9 and returns nonzero. The advance then loads the new animation's
// head into the next pose but keeps the current pose.
TEST_F(AnimationTest, NonzeroEventResultKeepsThePoses) {
    const uint32_t o = animated(6, 0, {{2, Stream().key(5, 1).event(1008, {9})}, {9, Stream().key(40, 2)}});
    frame(o);
    frame(o);
    EXPECT_EQ(MEM_BU(rec(o) + a::kCurrent), 9u);
    EXPECT_EQ(MEM_H(rec(o) + a::kNextPose), 40) << "the new animation's head";
    EXPECT_EQ(MEM_H(rec(o) + a::kPose), 5);
}

// A pending request is handed to the start routine at the frame's start with restart 0; the
// fixture's start fake logs that argument.
TEST_F(AnimationTest, RequestsAreTakenAtTheFrameStartAndAtAKeyframeStep) {
    const uint32_t o = animated(6, 0, {{2, Stream().key(5, 4).key(6, 4)}, {7, Stream().key(50, 4)}});
    MEM_BU(rec(o) + a::kRequested) = 7;
    start->calls.clear();
    frame(o);
    ASSERT_EQ(start->calls.size(), 1u);
    EXPECT_EQ(start->calls[0].restart, 0u) << "taken at the frame's start";
    EXPECT_EQ(MEM_BU(rec(o) + a::kCurrent), 7u);

    // A start that leaves the request pending without restart: the keyframe step takes it.
    std::vector<uint32_t> restarts;
    // While this local FakeFunction lives, it answers anim::kStart. With a1 = 0 it leaves the
    // request pending, and with a1 nonzero it takes it. The logged 0 then 1 show the frame start
    // tried first and the keyframe step took it.
    test_support::FakeFunction refusing(anim::kStart, [&](uint8_t* rdram, MipsContext* c) {
        restarts.push_back(reg32(c, mips_reg::a1));
        const uint32_t r = MEM_WU(reg32(c, mips_reg::a0) + obj::kAnim);
        if (reg32(c, mips_reg::a1) != 0) {
            MEM_BU(r + a::kCurrent) = MEM_BU(r + a::kRequested);
        }
    });
    MEM_BU(rec(o) + a::kRequested) = 2;
    // Phase 1024 finishes the current step in this frame, so the keyframe step runs and retries
    // the request.
    MEM_W(rec(o) + a::kPhase) = 1024;
    frame(o);
    EXPECT_EQ(restarts, (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(MEM_BU(rec(o) + a::kCurrent), 2u);
}

TEST_F(AnimationTest, ListedAnimationsLeaveListOneAndSeventyFourMakesImmovable) {
    // The object is put on list 1 first (bit 0x2 of kListsIn). After one frame, animations 23 and
    // 74 have taken it off, and only 74 sets flag 0x1.
    for (const uint8_t current : {23, 74, 2}) {
        const uint32_t o = animated(2, 0, {{2, Stream().key(1, 10)}, {current, Stream().key(1, 10)}});
        objects->link(o, 1);
        MEM_BU(rec(o) + a::kCurrent) = current;
        MEM_BU(rec(o) + a::kRequested) = current;
        frame(o);
        EXPECT_EQ((MEM_HU(o + obj::kListsIn) & 0x2) != 0, current == 2) << int(current);
        EXPECT_EQ((MEM_WU(o + obj::kFlags) & obj::flag::k0x1) != 0, current == 74) << int(current);
    }
}

// ---- Events -------------------------------------------------------------------------------

TEST_F(AnimationTest, PlainEvents) {
    const uint32_t o = animated(2, 5, {{2, Stream().key(1, 10)}});
    struct Case {
        Stream stream;
        uint32_t advance, result;
    };
    // All cases run on one object, so the checks after the loop see the combined effect. 1017 is
    // the only event here that returns 1 without moving the cursor.
    const Case cases[] = {
        {Stream().event(999), 2, 0},           {Stream().event(1064), 2, 0},
        {Stream().event(1002), 2, 0},          {Stream().event(1007), 2, 0},
        {Stream().event(1013, {40, 3}), 6, 0}, {Stream().event(1016, {1, 2, 3}), 8, 0},
        {Stream().event(1017), 0, 1},          {Stream().event(1021, {3}), 4, 0},
        {Stream().event(1024, {5}), 4, 0},     {Stream().event(1035, {7, 8}), 6, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(event(o, c.stream), std::make_pair(c.advance, c.result)) << c.stream.halves()[0];
    }
    // 1013's arguments 40 and 3 end up as the opacity target and rate, and 1035 puts its first
    // argument one byte above its second.
    EXPECT_EQ(MEM_W(rec(o) + a::kRateMode), 1);
    EXPECT_EQ(MEM_BU(rec(o) + a::kOpacityTarget), 40u);
    EXPECT_EQ(MEM_BU(rec(o) + a::kOpacityRate), 3u);
    EXPECT_EQ(MEM_H(rec(o) + a::kBlendTarget + 4), 3);
    EXPECT_NE(MEM_WU(o + obj::kFlags) & 0x8u, 0u);
    EXPECT_EQ(MEM_BU(pose(o) + p::kExpression + 1), 7u);
    EXPECT_EQ(MEM_BU(pose(o) + p::kExpression), 8u);
}

// 1001 with argument 8 takes 4 bytes, and the step it sets depends on the previous and current
// animation. The same animation leaves 77, 16 into 7 always gives 512, and otherwise it is 1024 /
// 8 = 128.
TEST_F(AnimationTest, BlendInStep) {
    const uint32_t o = animated(1, 0, {{2, Stream().key(1, 10)}}, true);
    MEM_H(rec(o) + a::kStep) = 77;
    MEM_BU(rec(o) + a::kCurrent) = 2;
    MEM_BU(rec(o) + a::kPrevious) = 2;
    EXPECT_EQ(event(o, Stream().event(1001, {8})).first, 4u);
    EXPECT_EQ(MEM_H(rec(o) + a::kStep), 77) << "a restart of the same animation changes nothing";
    MEM_BU(rec(o) + a::kCurrent) = 7;
    MEM_BU(rec(o) + a::kPrevious) = 16;
    event(o, Stream().event(1001, {8}));
    EXPECT_EQ(MEM_H(rec(o) + a::kStep), 512) << "16 into 7 whatever A1 says";
    MEM_BU(rec(o) + a::kPrevious) = 3;
    event(o, Stream().event(1001, {8}));
    EXPECT_EQ(MEM_H(rec(o) + a::kStep), 128);
}

TEST_F(AnimationTest, WeightedChoice) {
    // 1009 takes a1, a2 and two animation numbers and returns 1 after choosing. With a1 = 7, the
    // low 10 bits of the first draw decide: nonzero picks 30, and zero picks 31.
    const uint32_t o = animated(6, 0, {{2, Stream().key(1, 10)}, {30, Stream().key(3, 4)}, {31, Stream().key(4, 4)}});
    for (int i = 0; i < 20; i++) {
        EXPECT_EQ(event(o, Stream().event(1009, {0, 500, 30, 31})).second, 1u);
        EXPECT_EQ(MEM_BU(rec(o) + a::kCurrent), 31u) << "A1 = 0 always picks A4";
    }
    for (int i = 0; i < 20; i++) {
        // Only the first draw decides, so r2 is unused.
        const auto [r1, r2] = peek_draws();
        (void)r2;
        event(o, Stream().event(1009, {7, 0, 30, 31}));
        EXPECT_EQ(MEM_BU(rec(o) + a::kCurrent), (r1 & 1023) != 0 ? 30u : 31u);
    }
}

// 1025 with a first argument of 0 moves the old target into the blend start and sets a zero
// target, taking 6 bytes. With 90, each new component is even and lies in [-1024, 1024).
TEST_F(AnimationTest, RandomRotationOfZeroDegrees) {
    const uint32_t o = animated(6, 0, {{2, Stream().key(1, 10)}});
    for (int i = 0; i < 3; i++) {
        MEM_H(rec(o) + a::kBlendTarget + 2 * i) = static_cast<int16_t>(100 + i);
    }
    EXPECT_EQ(event(o, Stream().event(1025, {0, 99})), std::make_pair(6u, 0u));
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(MEM_H(rec(o) + a::kBlendStart + 2 * i), 100 + i);
        EXPECT_EQ(MEM_H(rec(o) + a::kBlendTarget + 2 * i), 0);
    }
    event(o, Stream().event(1025, {90, 0}));
    for (int i = 0; i < 3; i++) {
        const int t = MEM_H(rec(o) + a::kBlendTarget + 2 * i);
        EXPECT_TRUE(t >= -1024 && t < 1024 && t % 2 == 0) << t;
    }
}

// Sixty runs of 1053 with the bounds given high first, 12 then 10, are expected to hit each of 10,
// 11 and 12.
TEST_F(AnimationTest, RandomAnimationInARange) {
    const uint32_t o = animated(
        6, 0, {{2, Stream().key(1, 10)}, {10, Stream().key(1, 4)}, {11, Stream().key(1, 4)}, {12, Stream().key(1, 4)}});
    std::set<uint32_t> picked;
    for (int i = 0; i < 60; i++) {
        event(o, Stream().event(1053, {12, 10}));
        picked.insert(MEM_BU(rec(o) + a::kCurrent));
    }
    EXPECT_EQ(picked, (std::set<uint32_t>{10, 11, 12}));
}

TEST_F(AnimationTest, RepeatCountersOfThePlayer) {
    const uint32_t o = animated(
        1, 1, {{2, Stream().key(1, 10)}, {36, Stream().key(2, 4)}, {37, Stream().key(3, 4)}, {65, Stream().key(4, 4)}},
        true);
    const uint32_t q = MEM_WU(o + obj::kPlayer);
    // With player halfword 98 at 3, the first two 1058 events pick 36, and the third falls back to
    // the default animation 2.
    MEM_H(q + pl::kHalf98) = 3;
    std::vector<uint32_t> seen;
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(event(o, Stream().event(1058)).second, 1u);
        seen.push_back(MEM_BU(rec(o) + a::kCurrent));
    }
    EXPECT_EQ(seen, (std::vector<uint32_t>{36, 36, 2}));

    MEM_BU(q + pl::kByteA4) = 4;
    event(o, Stream().event(1061));
    EXPECT_EQ(MEM_BU(q + pl::kByteA4), 5u) << "1061 never resets the counter";
    EXPECT_EQ(MEM_BU(rec(o) + a::kCurrent), 65u);
    MEM_BU(q + pl::kNumber) = 1;
    MEM_BU(q + pl::kByteA4) = 1;
    // Input records are 24 bytes each, so +24 is the second player's record, and bit 0x08 of its
    // byte 0x13 holds the button.
    MEM_BU(anim::kInputRecords + 24 + 0x13) = 0x08;
    event(o, Stream().event(1061));
    EXPECT_EQ(MEM_BU(rec(o) + a::kCurrent), 37u) << "button held on the second player's record";

    // 1059 clears both counters and picks 36, whatever the repeat count was.
    MEM_BU(q + pl::kByteA4) = 4;
    MEM_H(q + pl::kHalfA2) = 9;
    event(o, Stream().event(1059));
    EXPECT_EQ(MEM_BU(q + pl::kByteA4), 0u);
    EXPECT_EQ(MEM_H(q + pl::kHalfA2), 0);
    EXPECT_EQ(MEM_BU(rec(o) + a::kCurrent), 36u);
}

TEST_F(AnimationTest, JumpPhaseSwitch) {
    const uint32_t o = animated(1, 0,
                                {{2, Stream().key(1, 10)},
                                 {11, Stream().key(2, 4)},
                                 {12, Stream().key(3, 4)},
                                 {13, Stream().key(4, 4)},
                                 {17, Stream().key(5, 4)}},
                                true);
    struct Case {
        uint8_t current;
        uint8_t landed;
        int32_t vz;
        uint32_t after;
    };
    // 1043 always returns 1. It moves 13 to 17 once landed, and 11 to 12 once vertical speed is
    // below 25600. Otherwise it waits on the event with the poses unchanged.
    for (const Case c : {Case{13, 1, 0, 17}, Case{13, 0, 0, 13}, Case{11, 0, 25599, 12}, Case{11, 0, 25600, 11}}) {
        MEM_BU(rec(o) + a::kCurrent) = c.current;
        MEM_BU(rec(o) + a::kRequested) = c.current;
        MEM_H(rec(o) + a::kPose) = 70;
        MEM_H(rec(o) + a::kNextPose) = 71;
        MEM_BU(shape(o) + s::k0x5A) = c.landed;
        MEM_W(shape(o) + s::kVelZ) = c.vz;
        const auto [advance, result] = event(o, Stream().event(1043));
        EXPECT_EQ(result, 1u);
        EXPECT_EQ(MEM_BU(rec(o) + a::kCurrent), c.after) << int(c.current) << " vz " << c.vz;
        if (c.after == c.current) {
            EXPECT_EQ(advance, 0u) << "the wait stays on the event";
            EXPECT_EQ(MEM_H(rec(o) + a::kPose), 70) << "waiting leaves the poses";
        }
    }
}

TEST_F(AnimationTest, EventTenSixtyTwoHoldsInsteadOfSpinning) {
    const uint32_t o = animated(6, 0, {{2, Stream().key(1, 10)}});
    ::testing::internal::CaptureStderr();
    // The stream is 1062 followed by a keyframe. The cursor must not reach the keyframe, and
    // stderr must hold exactly one line naming the event.
    MEM_WU(rec(o) + a::kCursor) = animations->put(Stream().event(1062).key(3, 2));
    const uint32_t at = MEM_WU(rec(o) + a::kCursor);
    EXPECT_EQ(call(func_80067A9C, {o}).v0_32(), 1u) << "the loop ends";
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(MEM_WU(rec(o) + a::kCursor), at);
    EXPECT_NE(log.find("event 1062"), std::string::npos) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
}

TEST_F(AnimationTest, WaitsOnTiltAndLanding) {
    const uint32_t o = animated(1, 0, {{2, Stream().key(1, 10)}}, true);
    struct Case {
        uint8_t current;
        int16_t tilt;
        bool go_on;
    };
    // 1060 goes on (advance 2, result 0) while the roll stays on the animation's side: up to 227
    // for 25, and down to -227 for 3. Past that it waits, returning 1.
    for (const Case c : {Case{25, 227, true}, Case{25, 228, false}, Case{3, -227, true}, Case{3, -228, false}}) {
        MEM_BU(rec(o) + a::kCurrent) = c.current;
        MEM_H(pose(o) + p::kRoll) = c.tilt;
        EXPECT_EQ(event(o, Stream().event(1060)), c.go_on ? std::make_pair(2u, 0u) : std::make_pair(0u, 1u))
            << int(c.current) << " " << c.tilt;
    }
    // 1063 waits with result 1 until shape byte 0x5A is nonzero, then goes on.
    MEM_BU(rec(o) + a::kCurrent) = 23;
    EXPECT_EQ(event(o, Stream().event(1063)), std::make_pair(0u, 1u));
    MEM_BU(shape(o) + s::k0x5A) = 1;
    EXPECT_EQ(event(o, Stream().event(1063)), std::make_pair(2u, 0u));
}

TEST_F(AnimationTest, FollowUpSelector) {
    std::vector<std::pair<uint8_t, Stream>> anims;
    for (const uint8_t n : {2, 25, 26, 27, 39, 40, 43, 44, 55, 56, 69, 70}) {
        anims.emplace_back(n, Stream().key(1, 4));
    }
    const uint32_t o = animated(1, 0, anims, true);
    struct Case {
        uint8_t selector, stage, current;
        uint32_t req, selector_after, stage_after;
    };
    // Each case sets selector byte 0x6C and stage byte 0x6D with the current animation equal to
    // the request, runs 1020, and checks the new request and both bytes. For example, selector 6
    // at stage 6 requests 55 and clears both bytes, while at stage 7 it requests 26 and sets both
    // to 7.
    for (const Case c :
         {Case{0, 0, 25, 2, 0, 0}, Case{2, 0, 25, 69, 4, 0}, Case{3, 0, 25, 69, 2, 0}, Case{4, 5, 25, 70, 4, 5},
          Case{6, 6, 25, 55, 0, 0}, Case{6, 7, 25, 26, 7, 7}, Case{7, 7, 26, 56, 0, 0}, Case{7, 8, 26, 27, 8, 8},
          Case{8, 8, 27, 2, 0, 0}, Case{10, 3, 43, 40, 10, 3}, Case{11, 3, 39, 43, 10, 3}, Case{12, 3, 40, 44, 10, 3},
          Case{22, 22, 25, 25, 0, 0}, Case{22, 21, 25, 2, 0, 0}, Case{9, 4, 26, 26, 9, 4}}) {
        MEM_BU(shape(o) + s::k0x6C) = c.selector;
        MEM_BU(shape(o) + s::k0x6D) = c.stage;
        MEM_BU(rec(o) + a::kCurrent) = c.current;
        MEM_BU(rec(o) + a::kRequested) = c.current;
        EXPECT_EQ(event(o, Stream().event(1020)).second, 1u);
        EXPECT_EQ(MEM_BU(rec(o) + a::kRequested), c.req) << "selector " << int(c.selector);
        EXPECT_EQ(MEM_BU(shape(o) + s::k0x6C), c.selector_after) << "selector " << int(c.selector);
        EXPECT_EQ(MEM_BU(shape(o) + s::k0x6D), c.stage_after) << "selector " << int(c.selector);
    }
}

TEST_F(AnimationTest, SoundsAndCreatureVoiceFilter) {
    const uint32_t creature = animated(2, 5, {{2, Stream().key(1, 10)}});
    // Voice records are 12 bytes and type 5's word at +4 is 300, so this creature skips 300 in
    // both 1011 and 1010 but plays 301. sounds() returns only what was played since it was last
    // read.
    MEM_W(anim::kVoiceTable + 12 * 5 + 4) = 300;
    event(creature, Stream().event(1011, {300}));
    event(creature, Stream().event(1010, {299, 300}));
    EXPECT_TRUE(sounds().empty()) << "a creature never plays its voice sounds";
    EXPECT_EQ(event(creature, Stream().event(1011, {301})).first, 4u);
    EXPECT_EQ(sounds(), (std::vector<Sound>{{301, creature, 255}}));

    const uint32_t item = animated(6, 5, {{2, Stream().key(1, 10)}});
    event(item, Stream().event(1011, {300}));
    EXPECT_EQ(sounds(), (std::vector<Sound>{{300, item, 255}})) << "other kinds play it";
    MEM_BU(shape(item) + s::k0x6D) = 1;
    event(item, Stream().event(1032, {40}));
    EXPECT_EQ(MEM_BU(shape(item) + s::k0x6D), 0u);
    EXPECT_EQ(sounds(), (std::vector<Sound>{{11, item, 255}}));

    // Selector sound records are 8 bytes. With shape byte 0x5B at 0, 1054 {2} plays the word at
    // +4, 511, and with 2 it plays the first word, 510.
    MEM_WU(anim::kSelectorSounds + 8 * 2) = 510;
    MEM_WU(anim::kSelectorSounds + 8 * 2 + 4) = 511;
    event(item, Stream().event(1054, {2}));
    MEM_BU(shape(item) + s::k0x5B) = 2;
    event(item, Stream().event(1054, {2}));
    event(item, Stream().event(1054, {3}));
    EXPECT_EQ(sounds(), (std::vector<Sound>{{511, item, 255}, {510, item, 255}})) << "selector 3 has none";
}

TEST_F(AnimationTest, FootstepsByGroundKindAndType) {
    for (uint32_t g = 0; g < 5; g++) {
        for (uint32_t f = 0; f < 2; f++) {
            // Ids are 400 + 10g + f, or 600 + 10g + f in the alternate table, so each id names
            // ground g and foot f: 421 is ground 2, foot 1.
            MEM_WU(anim::kFootsteps + 8 * g + 4 * f) = 400 + 10 * g + f;
            MEM_WU(anim::kFootstepsAlt + 8 * g + 4 * f) = 600 + 10 * g + f;
        }
    }
    struct Case {
        uint8_t type, ground;
        uint32_t code;
        uint8_t water;
        uint32_t f;
        std::vector<uint32_t> ids;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0, {400}},           {0, 2, 0, 0, 1, {421, 401}}, {0, 5, 0, 0, 0, {400}}, // above 3 counts as 0
        {0, 1, 0x0800, 0, 0, {440, 400}}, // ground without jumps: kind 4
        {0, 1, 0, 1, 0, {290, 410, 400}}, // wading first
        {3, 0, 0, 0, 1, {601}},           {8, 3, 0, 0, 0, {600, 630}}, {2, 1, 0, 0, 0, {125, 410, 400}},
        {4, 0, 0, 0, 1, {401, 103}},
    };
    for (const Case& c : cases) {
        const uint32_t o = animated(1, c.type, {{2, Stream().key(1, 10)}}, true);
        MEM_BU(MEM_WU(o + obj::kPlayer) + pl::kFootstep) = c.ground;
        MEM_BU(shape(o) + s::k0x5B) = c.water;
        MEM_W(shape(o) + s::k0x28) = 10;
        collisions->ground_code = c.code;
        // Reading sounds() here empties what the set-up played, so only the event's sounds are
        // compared.
        sounds();
        // Events 1047 and 1048 are the two feet, f = 0 and f = 1.
        EXPECT_EQ(event(o, Stream().event(static_cast<int16_t>(1047 + c.f))).first, 2u);
        std::vector<uint32_t> ids;
        for (const Sound& snd : sounds()) {
            ids.push_back(snd.id);
            EXPECT_EQ(snd.volume, 135u) << "10 x 6 + 75";
        }
        EXPECT_EQ(ids, c.ids) << "type " << int(c.type) << " ground " << int(c.ground);
    }
}

TEST_F(AnimationTest, SpawnsFromModelPoints) {
    const uint32_t o = animated(2, 5, {{2, Stream().key(1, 10)}});
    MEM_H(pose(o) + p::kHeading) = 1024; // facing -x
    MEM_BU(shape(o) + s::k0x5B) = 2;
    // 1014, 1028 and 1029 take three arguments, so 8 bytes each, and with model point 3 unset none
    // of them creates anything.
    EXPECT_EQ(event(o, Stream().event(1014, {6, 9, 3})).first, 8u);
    EXPECT_TRUE(create->calls.empty()) << "a missing point spawns nothing";
    EXPECT_EQ(event(o, Stream().event(1028, {6, 9, 3})).first, 8u);
    EXPECT_EQ(event(o, Stream().event(1029, {6, 9, 3})).first, 8u);
    EXPECT_TRUE(create->calls.empty());

    points->set(o, 3, {50, 60, 70});
    event(o, Stream().event(1014, {6, 9, 3}));
    ASSERT_EQ(create->calls.size(), 1u);
    EXPECT_EQ(create->calls[0].x, 50);
    EXPECT_EQ(create->calls[0].z, 70);
    EXPECT_EQ(create->calls[0].region, 2) << "the spawner's region";
    const uint32_t shot = create->last;
    const uint32_t shot_shape = MEM_WU(shot + obj::kShape);
    // Heading 1024 gives sin 16384 and cos 0, so the shot's whole speed of 16384 goes into -x.
    EXPECT_EQ(MEM_W(shot_shape + s::kVelX), -16384);
    EXPECT_EQ(MEM_W(shot_shape + s::kVelY), 0);
    EXPECT_EQ(MEM_BU(shot_shape + s::k0x5B), 2u);

    // 1015 spawns like 1014 but records the spawner as parent.
    event(o, Stream().event(1015, {6, 9, 3}));
    ASSERT_EQ(create->calls.size(), 2u);
    EXPECT_EQ(MEM_WU(create->last + obj::kParent), o) << "the object is the parent";
}

TEST_F(AnimationTest, LeapNeedsATarget) {
    const uint32_t o = animated(2, 5, {{2, Stream().key(1, 10)}}, false, true);
    const uint32_t ai = MEM_WU(o + obj::kCreature);
    // With no target, 1045 still returns advance 2 and result 0 and leaves the speed alone.
    EXPECT_EQ(event(o, Stream().event(1045)), std::make_pair(2u, 0u));
    EXPECT_EQ(MEM_W(shape(o) + s::kVelZ), 0) << "no target: nothing changes";
    const uint32_t target = objects->add({.x = 100 << 10, .y = (200 - 25) << 10, .z = 10 << 10});
    MEM_WU(ai + obj::creature::kTarget) = target;
    event(o, Stream().event(1045));
    EXPECT_EQ(MEM_W(shape(o) + s::kVelZ), 10 * 1024) << "sqrt(4 x 25)";
    EXPECT_EQ(MEM_W(shape(o) + s::kVelY), -10 * 1024) << "heading 0 moves along -y";
}

TEST_F(AnimationTest, AimedShotRisesTowardsTheTarget) {
    const uint32_t o = animated(2, 5, {{2, Stream().key(1, 10)}}, false, true);
    points->set(o, 6, {100, 200, 10});
    EXPECT_EQ(event(o, Stream().event(1039, {6, 9, 6})).first, 8u);
    ASSERT_EQ(create->calls.size(), 1u);
    EXPECT_EQ(MEM_W(MEM_WU(create->last + obj::kShape) + s::kVelY), -16384) << "no target: level along the heading";
    EXPECT_EQ(MEM_W(MEM_WU(create->last + obj::kShape) + s::kVelZ), 0);
    // A target 100 units ahead and 100 up: 45 degrees.
    MEM_WU(MEM_WU(o + obj::kCreature) + obj::creature::kTarget) =
        objects->add({.x = 100 << 10, .y = 100 << 10, .z = 110 << 10});
    event(o, Stream().event(1039, {6, 9, 6}));
    const uint32_t shot = MEM_WU(create->last + obj::kShape);
    // 11585 is 16384 times sin 45 degrees, rounded down, while the forward speed stays 16384.
    EXPECT_EQ(MEM_W(shot + s::kVelZ), 11585);
    EXPECT_EQ(MEM_W(shot + s::kVelY), -16384);
    MEM_H(pose(o) + p::kPitch) = 1024; // straight up: no horizontal speed left
    event(o, Stream().event(1039, {6, 9, 6}));
    EXPECT_EQ(MEM_W(MEM_WU(create->last + obj::kShape) + s::kVelY), 0);
}

TEST_F(AnimationTest, LobAtTheTarget) {
    const uint32_t o = animated(2, 5, {{2, Stream().key(1, 10)}}, false, true);
    const uint32_t ai = MEM_WU(o + obj::kCreature);
    points->set(o, 4, {100, 200, 10});
    // Four arguments make 10 bytes; with no target nothing is created.
    EXPECT_EQ(event(o, Stream().event(1051, {6, 9, 4, 20})).first, 10u);
    EXPECT_TRUE(create->calls.empty()) << "no target, no lob";
    const uint32_t target = objects->add({.x = 100 << 10, .y = (200 - 20000) << 10, .z = 10 << 10});
    MEM_WU(ai + obj::creature::kTarget) = target;
    points->set(o, 4, {100, 200, 30});
    event(o, Stream().event(1051, {6, 9, 4, 20}));
    ASSERT_EQ(create->calls.size(), 1u);
    // V = 20480, G = 64: n = 320 - 2 + 20480 / 20544 = 318; D / (16 n) = 20000 / 5088 = 3.
    const uint32_t lob = MEM_WU(create->last + obj::kShape);
    EXPECT_EQ(MEM_W(lob + s::kVelZ), 20480);
    EXPECT_NE(MEM_WU(create->last + obj::kFlags) & obj::flag::kDamping, 0u);
    EXPECT_EQ(MEM_W(lob + s::kVelY), -16384 * 3);
    EXPECT_EQ(MEM_W(lob + s::kVelX), 0);
}

TEST_F(AnimationTest, LobWithZeroFlightFramesTraps) {
    const uint32_t o = animated(2, 5, {{2, Stream().key(1, 10)}}, false, true);
    MEM_WU(MEM_WU(o + obj::kCreature) + obj::creature::kTarget) = objects->add({.y = 64 << 10});
    points->set(o, 4, {100, 200, 10});
    // V = 2048, G = 1024: 2 - 2 + 0 = 0 flight frames.
    MEM_H(MEM_WU(obj::kGravityRecord)) = 1024;
    TAMSEL_EXPECT_EXIT_STDOUT(event(o, Stream().event(1051, {6, 9, 4, 2})), ::testing::ExitedWithCode(1),
                              "Encountered break");
}

TEST_F(AnimationTest, BecomingAnItemEndsTheObject) {
    const uint32_t o = animated(2, 5, {{2, Stream().key(1, 10)}});
    MEM_H(shape(o) + s::kRadius) = 12;
    MEM_H(pose(o) + p::kHeading) = 300;
    // 1056 creates a type-165 object raised by the radius, stores its argument 44 in the new
    // shape's halfword 0x68, and marks the spawner dead.
    EXPECT_EQ(event(o, Stream().event(1056, {44})).first, 4u);
    ASSERT_EQ(create->calls.size(), 1u);
    EXPECT_EQ(create->calls[0].type, 165u);
    EXPECT_EQ(create->calls[0].z, 10 + 12) << "raised by the radius";
    EXPECT_EQ(MEM_H(MEM_WU(create->last + obj::kShape) + s::k0x68), 44);
    EXPECT_NE(MEM_WU(o + obj::kFlags) & obj::flag::kDead, 0u);
}

TEST_F(AnimationTest, EndOfAPlayersAnimationFollowsTheGameFlow) {
    const uint32_t o = animated(1, 0, {{2, Stream().key(1, 10)}}, true);
    MEM_W(obj::kNextGameState) = 33;
    // On a player, 1000 goes through the game flow instead of killing. Next state 33 asks for
    // scene (11, 2), a nonzero bonus count restarts and stops the world, and next state 5 loses a
    // life.
    event(o, Stream().event(1000));
    EXPECT_EQ(flow->scenes, (std::vector<std::pair<uint32_t, uint32_t>>{{11, 2}}));
    MEM_H(anim::kBonuses) = 1;
    event(o, Stream().event(1000));
    EXPECT_EQ(flow->restarts, 1);
    EXPECT_EQ(MEM_BU(anim::kWorldStopped), 1u);
    EXPECT_EQ(MEM_BU(anim::kScreenState), 14u);
    MEM_W(obj::kNextGameState) = 5;
    event(o, Stream().event(1000));
    EXPECT_EQ(flow->lives_lost, 1);
    EXPECT_EQ(MEM_WU(o + obj::kFlags) & obj::flag::kDead, 0u) << "a player is never ended this way";
}

TEST_F(AnimationTest, RumbleAndPushEvents) {
    const uint32_t o = animated(1, 0, {{2, Stream().key(1, 10)}}, true);
    MEM_WU(obj::kPlayer1) = o;
    // 1050 rumbles with its argument, while 1046 rumbles with fixed values and sets the player's
    // counter 0x2C to 3.
    event(o, Stream().event(1050, {12}));
    event(o, Stream().event(1046));
    EXPECT_EQ(flow->rumbles, (std::vector<std::array<uint32_t, 3>>{{0, 12, 200}, {9, 3, 200}}));
    EXPECT_EQ(MEM_W(MEM_WU(o + obj::kPlayer) + pl::kCounter2C), 3);

    MEM_H(pose(o) + p::kHeading) = 1024; // sin 16384, cos 0
    // 1044 pushes along the heading by 3 * 16384 and sets vertical speed 71680.
    event(o, Stream().event(1044));
    EXPECT_EQ(MEM_W(shape(o) + s::kVelZ), 71680);
    EXPECT_EQ(MEM_W(shape(o) + s::kVelX), -3 * 16384);
    MEM_W(shape(o) + s::kVelX) = 0;
    // 1018 pushes by 15/16 of 16384 and sets byte 0x6D to 2, unless selector 0x6C is 25.
    event(o, Stream().event(1018));
    EXPECT_EQ(MEM_W(shape(o) + s::kVelX), -((16384 * 15) >> 4));
    EXPECT_EQ(MEM_BU(shape(o) + s::k0x6D), 2u);
    MEM_BU(shape(o) + s::k0x6C) = 25;
    event(o, Stream().event(1018));
    EXPECT_EQ(MEM_W(shape(o) + s::kVelX), -((16384 * 15) >> 4)) << "selector 25 blocks the push";
}

} // namespace

} // namespace animation_test
