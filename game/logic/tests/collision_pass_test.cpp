// The collision pass over list 8: single and sub-stepped collision, the ground check, the
// push of a touched hazard object, and the ground polygon effects with the hazards of
// players and other objects.
#include "touch_fixture.h"

#include <gtest/gtest.h>

namespace collision_pass_test {

namespace {

using namespace game;
using namespace game::logic::testing;
using logic_test::Sound;
namespace a = obj::anim;
namespace s = obj::shape;
namespace p = obj::pose;
namespace pl = obj::player;

constexpr uint32_t kSubStepped = 0x40000000;
// Every mover carries this mask, and bit 8 is the list that the collision pass walks.
constexpr uint16_t kCollides = (1u << 8) | (1u << 10) | 1u; // lists 0, 8 and 10

// Each table-driven test calls TearDown then SetUp at the start of every row, so the objects and
// call records from the previous row do not carry over.
class CollisionPassTest : public logic_test::TouchFixture {
protected:
    // Builds a mover resting on its floor, with z and floor both 50<<10. All pose scales are 1024,
    // and animation 2 is both current and requested. Animation 23 is also given, so a knock-back
    // or knock-down can request it, and only kind kPlayer gets player state.
    uint32_t mover(uint8_t kind, uint8_t type, uint32_t flags = 0, int16_t radius = 20) {
        const uint32_t o = objects->add({.kind = kind,
                                         .type = type,
                                         .z = 50 << 10,
                                         .lists = kCollides,
                                         .flags = flags,
                                         .anim = true,
                                         .pose = true,
                                         .player = kind == obj::kind::kPlayer});
        MEM_H(shape(o) + s::kRadius) = radius;
        MEM_W(shape(o) + s::kFloor) = 50 << 10;
        // Steps two bytes at a time from kScaleX over three halfwords, so three scale fields start
        // at 1024; the vortex test expects Y to drop from this value to 1024 - 16.
        for (uint32_t i = 0; i < 6; i += 2) {
            MEM_H(pose(o) + p::kScaleX + i) = 1024;
        }
        animations->give(o, {{2, Stream().key(1, 10)}, {23, Stream().key(2, 10)}});
        MEM_BU(rec(o) + a::kCurrent) = 2;
        MEM_BU(rec(o) + a::kRequested) = 2;
        return o;
    }
    // Each helper reads a 32-bit address stored in the object, which serves as the base for the
    // offsets in s::, p:: and a::.
    uint32_t shape(uint32_t o) { return MEM_WU(o + obj::kShape); }
    uint32_t pose(uint32_t o) { return MEM_WU(o + obj::kPose); }
    uint32_t rec(uint32_t o) { return MEM_WU(o + obj::kAnim); }
    // Runs the pass once, so tests that call it repeatedly behave like consecutive frames.
    void pass() { call(func_80069AD4); }
};

TEST_F(CollisionPassTest, FastObjectsCollideInSubSteps) {
    struct Case {
        int16_t radius;
        bool slow_state;
        uint32_t damping_flags;
        int16_t damping;
        uint8_t kind, type;
        size_t steps;
        int32_t step_x;
    };
    // The velocity is 25<<10 = 25600. Radius 30 splits it into 2 × 12800 and radius 15 into 25 ×
    // 1024, while radius 60 takes one step unless slow_state is set. The damped kind-6 row covers
    // 2 × 25600 = 51200, but kind 1 type 10 with the same damping stays at 2 × 12800.
    for (const Case c : {Case{30, false, 0, 0, 6, 0, 2, 12800}, Case{15, false, 0, 0, 6, 0, 25, 1024},
                         Case{60, false, 0, 0, 6, 0, 1, 25600}, Case{60, true, 0, 0, 6, 0, 2, 12800},
                         Case{30, false, obj::flag::kDamping, 512, 6, 0, 2, 25600},
                         Case{30, false, obj::flag::kDamping, 512, 1, 10, 2, 12800}}) {
        TearDown();
        SetUp();
        flow->slow_state = c.slow_state;
        const uint32_t o = mover(c.kind, c.type, kSubStepped | c.damping_flags, c.radius);
        MEM_W(shape(o) + s::kVelX) = 25 << 10;
        MEM_H(shape(o) + s::k0x44) = c.damping;
        pass();
        // There is one polygon call and one solid call per sub-step. Entry 0 of polygon_positions
        // is x after the first step, and the last entry is x after all steps.
        ASSERT_EQ(collisions->polygon_calls.size(), c.steps) << "radius " << c.radius;
        EXPECT_EQ(collisions->solid_calls.size(), c.steps);
        EXPECT_EQ(collisions->polygon_positions[0][0], c.step_x) << "radius " << c.radius;
        EXPECT_EQ(collisions->polygon_positions.back()[0], c.step_x * static_cast<int32_t>(c.steps));
    }
}

TEST_F(CollisionPassTest, SubStepsWithZeroDampingTrap) {
    // kDamping is set but the damping halfword is left at 0, and in this state the pass reaches a
    // break and the process exits with code 1.
    const uint32_t o = mover(6, 0, kSubStepped | obj::flag::kDamping, 30);
    MEM_W(shape(o) + s::kVelX) = 25 << 10;
    TAMSEL_EXPECT_EXIT_STDOUT(pass(), ::testing::ExitedWithCode(1), "Encountered break");
}

TEST_F(CollisionPassTest, OneStepAndTheGroundCheckForObjectsThatAreNotNew) {
    // Both objects get a solid call and a polygon call in list order, but only the one without
    // kNew is ground-checked. Its z sits 5000 above its floor, and afterwards its byte at k0x5A
    // reads 1.
    const uint32_t old = mover(2, 0);
    const uint32_t fresh = mover(2, 0, obj::flag::kNew);
    MEM_W(shape(old) + s::kZ) = (50 << 10) + 5000;
    pass();
    EXPECT_EQ(collisions->solid_calls, (std::vector<uint32_t>{old, fresh}));
    EXPECT_EQ(collisions->polygon_calls, (std::vector<uint32_t>{old, fresh}));
    EXPECT_EQ(collisions->normal_resets, 1);
    EXPECT_EQ(collisions->ground_checks, std::vector<uint32_t>{old});
    EXPECT_EQ(MEM_BU(shape(old) + s::k0x5A), 1u);
}

TEST_F(CollisionPassTest, ATouchedHazardObjectKnocksThePlayerBack) {
    const uint32_t player = mover(1, 0);
    // The hazard needs only a pose, because the push direction is taken from its heading of 1024.
    const uint32_t hazard = objects->add({.pose = true});
    MEM_H(MEM_WU(hazard + obj::kPose) + p::kHeading) = 1024;
    MEM_BU(MEM_WU(player + obj::kPlayer) + pl::kKnockBackAnim) = 23;
    MEM_BU(shape(player) + s::k0x5D) = 77;
    MEM_WU(shape(player) + s::kToucher) = hazard;
    MEM_W(shape(player) + s::kZ) = 100 << 10; // above the ground reach
    pass();
    // A touch from a hazard with heading 1024 sets x velocity to -32768 and z velocity to 30720.
    // It also records one knock-down with items 4.
    EXPECT_EQ(MEM_W(shape(player) + s::kVelX), -2 * 16384);
    EXPECT_EQ(MEM_W(shape(player) + s::kVelZ), 30720);
    ASSERT_EQ(hits->knock_downs.size(), 1u);
    EXPECT_EQ(hits->knock_downs[0].items, 4);
    // A second pass with the request still pending must not add another knock-down.
    pass();
    EXPECT_EQ(hits->knock_downs.size(), 1u) << "already requested";
    // Resetting the request to 2 leaves kNotTargetable as the only thing that stops a new
    // knock-down.
    MEM_BU(rec(player) + a::kRequested) = 2;
    MEM_WU(player + obj::kFlags2) = obj::flag2::kNotTargetable;
    pass();
    EXPECT_EQ(hits->knock_downs.size(), 1u) << "invulnerable";
}

TEST_F(CollisionPassTest, GroundCodeEffects) {
    struct Case {
        uint32_t code;
        int32_t vz, vx; // after, from 1000 and 1000
        uint8_t footstep;
        bool mark;
    };
    // From a start of 1000 for both velocities: 0x0001 adds 51200 (50<<10) to z and 0x0002 adds
    // 102400. 0x0010 sets flags2 bit 0x4000. 0x0800 and 0x1000 scale both velocities down to 949
    // and 799. The footstep byte, starting at 5, becomes 0x6000 >> 13 = 3 and 0xE000 >> 13 = 7 in
    // the last two rows.
    for (const Case c :
         {Case{0x0001, 1000 + 51200, 1000, 0, false}, Case{0x0002, 1000 + 102400, 1000, 0, false},
          Case{0x0010, 1000, 1000, 0, true}, Case{0x0800, 949, 949, 0, false}, Case{0x1000, 799, 799, 0, false},
          Case{0x6000, 1000, 1000, 3, false}, Case{0xE000, 1000, 1000, 7, false}}) {
        TearDown();
        SetUp();
        const uint32_t player = mover(1, 0);
        MEM_W(shape(player) + s::kVelX) = 1000;
        MEM_W(shape(player) + s::kVelZ) = 1000;
        MEM_BU(MEM_WU(player + obj::kPlayer) + pl::kFootstep) = 5;
        collisions->ground_code = c.code;
        pass();
        EXPECT_EQ(MEM_W(shape(player) + s::kVelZ), c.vz) << std::hex << c.code;
        EXPECT_EQ(MEM_W(shape(player) + s::kVelX), c.vx) << std::hex << c.code;
        EXPECT_EQ(MEM_BU(MEM_WU(player + obj::kPlayer) + pl::kFootstep), c.footstep) << std::hex << c.code;
        EXPECT_EQ((MEM_WU(player + obj::kFlags2) & 0x4000) != 0, c.mark) << std::hex << c.code;
    }
}

TEST_F(CollisionPassTest, NoGroundEffectsHighUpOrWhenExempt) {
    const uint32_t high = mover(2, 0);
    const uint32_t exempt = mover(2, 0);
    // This object is 30721 above its floor, one unit past 30720, so no ground code applies. The
    // exempt object stays on its floor but has flags2 bit 0x2 set.
    MEM_W(shape(high) + s::kZ) = (50 << 10) + 30721;
    MEM_WU(exempt + obj::kFlags2) = 0x2 | 0x4000;
    MEM_WU(high + obj::kFlags2) = 0x4000;
    collisions->ground_code = 0x0001;
    pass();
    EXPECT_EQ(MEM_W(shape(high) + s::kVelZ), 0);
    EXPECT_EQ(MEM_W(shape(exempt) + s::kVelZ), 0);
    EXPECT_NE(MEM_WU(high + obj::kFlags2) & 0x4000, 0u) << "the mark stays when out of reach";
}

TEST_F(CollisionPassTest, HazardClassesOfOtherObjects) {
    struct Case {
        uint32_t code;
        int16_t life;
        uint8_t requested;
        size_t effects;
    };
    // The creature starts with a life of 40. Codes 0x0040 to 0x0100 leave it at -1, request
    // animation 23 and create one effect. 0x0140 and 0x01C0 change nothing, while 0x0200 and
    // 0x0240 only request animation 23.
    for (const Case c :
         {Case{0x0040, -1, 23, 1}, Case{0x0080, -1, 23, 1}, Case{0x00C0, -1, 23, 1}, Case{0x0100, -1, 23, 1},
          Case{0x0140, 40, 2, 0}, Case{0x01C0, 40, 2, 0}, Case{0x0200, 40, 23, 0}, Case{0x0240, 40, 23, 0}}) {
        TearDown();
        SetUp();
        const uint32_t creature = mover(2, 4);
        MEM_H(shape(creature) + s::kLife) = 40;
        collisions->ground_code = c.code;
        pass();
        EXPECT_EQ(MEM_H(shape(creature) + s::kLife), c.life) << std::hex << c.code;
        EXPECT_EQ(MEM_BU(rec(creature) + a::kRequested), c.requested) << std::hex << c.code;
        EXPECT_EQ(create->calls.size(), c.effects) << std::hex << c.code;
    }
}

TEST_F(CollisionPassTest, BurningGroundHurtsACreatureAndKnocksDownAPlayer) {
    const uint32_t creature = mover(2, 4);
    const uint32_t player = mover(1, 3);
    MEM_H(shape(creature) + s::kLife) = 90;
    // The burn sound table is indexed by halfword with the player's type, 3, so 321 is the sound
    // expected for this player.
    MEM_HU(anim::kBurnSounds + 2 * 3) = 321;
    collisions->ground_code = 0x0040;
    pass();
    // Burning ground takes 90 down to 40 and lifts both objects by 81920. Only the player is
    // knocked down, and the second created object has kind 7 and type 42.
    EXPECT_EQ(MEM_H(shape(creature) + s::kLife), 40);
    EXPECT_EQ(MEM_W(shape(creature) + s::kVelZ), 81920);
    EXPECT_EQ(MEM_W(shape(player) + s::kVelZ), 81920);
    ASSERT_EQ(hits->knock_downs.size(), 1u);
    EXPECT_EQ(hits->knock_downs[0].object, player);
    EXPECT_EQ(hits->knock_downs[0].items, 4);
    ASSERT_EQ(create->calls.size(), 2u);
    EXPECT_EQ(create->calls[1].kind & 0xFF, 7u);
    EXPECT_EQ(create->calls[1].type, 42u);
    EXPECT_EQ(sounds(), (std::vector<Sound>{{321, player, 255}}));

    // With animation 23 already current, the player gets neither the lift nor another knock-down.
    MEM_BU(rec(player) + a::kCurrent) = 23;
    MEM_W(shape(player) + s::kVelZ) = 0;
    pass();
    EXPECT_EQ(MEM_W(shape(player) + s::kVelZ), 0) << "already down";
    EXPECT_EQ(hits->knock_downs.size(), 1u);

    MEM_BU(rec(player) + a::kCurrent) = 2;
    // Code 0x0200 clears flag k0x8 and requests animation 23 for the player.
    MEM_WU(player + obj::kFlags) = obj::flag::k0x8;
    collisions->ground_code = 0x0200;
    pass();
    EXPECT_EQ(MEM_WU(player + obj::kFlags) & obj::flag::k0x8, 0u);
    EXPECT_EQ(MEM_BU(rec(player) + a::kRequested), 23u);
}

TEST_F(CollisionPassTest, VortexShrinksAPlayerUntilTheLifeIsLost) {
    const uint32_t player = mover(1, 3);
    const uint32_t state = MEM_WU(player + obj::kPlayer);
    MEM_HU(anim::kVortexSounds + 2 * 3) = 222;
    collisions->ground_code = 0x0400;
    std::vector<int> knock_frames, sound_frames;
    int lost_frame = 0;
    // The loop ends at the first frame that loses a life, and never runs past 63 frames.
    for (int frame = 1; frame <= 63 && lost_frame == 0; frame++) {
        pass();
        // A growing knock_downs list marks the frame of a new knock-down, which for the vortex
        // carries items -1.
        if (hits->knock_downs.size() > knock_frames.size()) {
            knock_frames.push_back(frame);
            EXPECT_EQ(hits->knock_downs.back().items, -1);
        }
        for (const Sound& snd : sounds()) {
            if (snd.id == 11) {
                sound_frames.push_back(frame);
                EXPECT_EQ(MEM_W(state + pl::kCounter2C), 20);
            } else {
                EXPECT_EQ(snd.id, 222u);
                EXPECT_EQ(frame, 1) << "the vortex sound plays the first time only";
            }
        }
        if (flow->lives_lost > 0) {
            lost_frame = frame;
        }
    }
    // Across the run there is one knock-down at frame 32, one sound 11 at frame 54 with counter
    // 20, and the life is lost at frame 63.
    EXPECT_EQ(knock_frames, std::vector<int>{32});
    EXPECT_EQ(sound_frames, std::vector<int>{54});
    EXPECT_EQ(lost_frame, 63);
    EXPECT_EQ(MEM_H(shape(player) + s::kAlpha), 0);
    // The heading turns by 200 each frame and wraps at 16 bits, giving 63 × 200 = 12600.
    EXPECT_EQ(MEM_H(pose(player) + p::kHeading), (63 * 200) & 0xFFFF);
    ASSERT_EQ(flow->views.size(), 1u);
    // One view is recorded, with its last value 614400 above the floor height of 50<<10.
    EXPECT_EQ(flow->views[0], (std::array<int32_t, 4>{3, 102400, 102400, (50 << 10) + 614400}));
}

TEST_F(CollisionPassTest, VortexSinksOtherObjects) {
    const uint32_t creature = mover(2, 4, obj::flag::kScript);
    objects->link(creature, 1);
    MEM_H(shape(creature) + s::kAlpha) = 5;
    collisions->ground_code = 0x0400;
    // One pass takes the creature off list 1, clears kScript and reduces Y scale by 16, but does
    // not mark it dead.
    pass();
    EXPECT_EQ(MEM_HU(creature + obj::kListsIn) & 0x2, 0u) << "left list 1";
    EXPECT_EQ(MEM_WU(creature + obj::kFlags) & obj::flag::kScript, 0u);
    EXPECT_EQ(MEM_H(pose(creature) + p::kScaleY), 1024 - 16);
    EXPECT_EQ(MEM_WU(creature + obj::kFlags) & obj::flag::kDead, 0u);
    pass();
    EXPECT_NE(MEM_WU(creature + obj::kFlags) & obj::flag::kDead, 0u) << "opacity 1 ends it";
}

} // namespace

} // namespace collision_pass_test
