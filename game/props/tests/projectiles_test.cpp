// Homing and thrown projectiles through the kind dispatch: targets from object list 6, the
// wander and wobble, hits, the fireball's curve selectors and the flame-thrower's rhythm.
#include "prop_world_fixture.h"

#include <game/creatures/functions.h>
#include <game/logic/testing/objects.h>

#include <gtest/gtest.h>

namespace projectiles_test {

namespace {

using namespace game;
using prop_world::Made;
using prop_world::PropWorldTest;
namespace s = obj::shape;
namespace p = obj::pose;

// The routines that thing() gives each projectile tested below.
constexpr uint32_t kHomingA = 0x8004EC6C, kHomingB = 0x8004F164, kLobbed = 0x8004F850, kFireball = 0x8004FE4C,
                   kFlameThrower = 0x8005006C;

class ProjectilesTest : public PropWorldTest {
protected:
    // An object in list 6 with a shape in `region`.
    uint32_t target(int16_t region, int32_t x = 0, uint32_t flags2 = 0) {
        // Kind 6 with lists 0x41 puts the object in list 6, where the pick and the homing routines
        // look. Region is the shape's region, which the pick compares with its own.
        return world->builder().add({.kind = 6, .x = x, .region = region, .lists = 0x41, .flags2 = flags2});
    }
    // Returns the object picked from list 6 in v0, or 0.
    uint32_t pick(uint32_t self, uint32_t self_shape) { return call(func_8004F094, {self, self_shape}).v0_32(); }
    // Takes an object out of the frames that follow.
    void retire(uint32_t o) { MEM_WU(o + obj::kFlags) = flags(o) | obj::flag::kDead; }
    uint64_t generator_words() const {
        // Joins the generator's two state words, so a frame that draws changes the value and a
        // frame that doesn't leaves it equal.
        return (uint64_t(vantor::mem_wu(rdram, 0x8009E170)) << 32) | vantor::mem_wu(rdram, 0x8009E174);
    }
};

TEST_F(ProjectilesTest, HomingAWithAnEmptyListSixWandersAndClimbs) {
    const uint32_t o = thing(kHomingA, 200);
    // A radius of -21 and a centre of 9 show the halving: -21 becomes -10, rounded toward zero,
    // and 9 becomes 4.
    MEM_H(shape(o) + s::kRadius) = -21;
    MEM_H(shape(o) + s::kCentre) = 9;
    // On the first frame, the projectile sets trails 13 and 14, marker 200 and k0x44 512. It also
    // creates one type-59 child whose parent is the projectile, and plays sound 167.
    world->run_frame();
    EXPECT_EQ(MEM_BU(pose(o) + p::kTrail0), 13);
    EXPECT_EQ(MEM_BU(pose(o) + p::kTrail1), 14);
    EXPECT_EQ(marker(o), 200);
    EXPECT_EQ(half(shape(o) + s::k0x44), 512);
    EXPECT_EQ(half(shape(o) + s::kRadius), -10) << "halved towards zero";
    EXPECT_EQ(half(shape(o) + s::kCentre), 4);
    ASSERT_EQ(made->calls.size(), 1u);
    EXPECT_EQ(made->calls[0].type, 59u);
    EXPECT_EQ(MEM_WU(made->calls[0].object + obj::kParent), o);
    EXPECT_EQ(sound_ids(), std::vector<uint32_t>{167});
    for (int frame = 0; frame < 3; frame++) {
        const int32_t c = life(o);
        const int32_t pitch = pose_half(o, p::kPitch), heading = pose_half(o, p::kHeading);
        // A copy of the generator predicts this frame's draw: an even value turns the heading +32,
        // an odd one -32.
        auto g = first_generator();
        const int32_t turn = (g.next() & 1) == 0 ? 32 : -32;
        world->run_frame();
        EXPECT_EQ(word(data(o)), 0) << "no target";
        // Worked: with counter c, read before the frame, pitch grows by 20 plus sine((c & 63) ×
        // 64) >> 9, and heading by the turn plus sine(((c × 64) + 1024) & 4032) >> 9.
        EXPECT_EQ(pose_half(o, p::kPitch), pitch + 20 + (sine((c & 63) * 64) >> 9));
        EXPECT_EQ(pose_half(o, p::kHeading), heading + turn + (sine(((c * 64) + 1024) & 4032) >> 9));
        const int32_t pp = pose_half(o, p::kPitch), h = pose_half(o, p::kHeading);
        // Z velocity is sine of the new pitch × 32 >> 4. X is the heading sine scaled by the pitch
        // cosine (>> 14), then × 32 >> 4 and negated.
        EXPECT_EQ(vel(o, 2), (sine(pp) * 32) >> 4);
        EXPECT_EQ(vel(o, 0), -((((sine(h) * cosine(pp)) >> 14) * 32) >> 4));
        EXPECT_EQ(life(o), c - 1);
    }
}

TEST_F(ProjectilesTest, HomingASteersOnlyBelowLife80AndWandersOtherwise) {
    const uint32_t t = target(0, 500);
    const uint32_t o = thing(kHomingA, 81);
    world->run_frame();
    // The first frame stores the only list-6 object, at x 500, in the data word as the target.
    EXPECT_EQ(word(data(o)), static_cast<int32_t>(t));
    uint64_t before = generator_words();
    world->run_frame(); // life 80: wanders, one draw
    EXPECT_NE(generator_words(), before);
    before = generator_words();
    world->run_frame(); // life 79: steers, no draw
    EXPECT_EQ(generator_words(), before);
}

TEST_F(ProjectilesTest, HomingAHitLeavesItsBurstAndTheCountdownFrameFeedsPlayerOnesCounter) {
    const uint32_t o = thing(kHomingA, 100);
    MEM_BU(shape(o) + s::k0x5B) = 2;
    world->run_frame();
    // A marker of -1 is taken as a hit. The projectile is removed, its counter is set to 15 and
    // its marker to -2, sounds 583 and 584 play, and (7, 62), (7, 63) and (6, 73) are created
    // after the first frame's (7, 59).
    set_marker(o, -1);
    world->run_frame();
    EXPECT_TRUE(removed(o));
    EXPECT_EQ(life(o), 15);
    EXPECT_EQ(marker(o), -2);
    EXPECT_EQ(sound_ids(), (std::vector<uint32_t>{583, 584}));
    std::vector<std::pair<uint32_t, uint32_t>> kinds;
    for (const Made& m : made->calls) kinds.push_back({m.kind, m.type});
    EXPECT_EQ(kinds, (std::vector<std::pair<uint32_t, uint32_t>>{{7, 59}, {7, 62}, {7, 63}, {6, 73}}));
    EXPECT_TRUE(world->empty_calls.empty());

    // Player 1 gets a record with counter 5, for the -2 state below.
    const uint32_t player = world->add_player();
    const uint32_t record = world->builder().block(0xC0);
    MEM_WU(player + obj::kPlayer) = record;
    MEM_W(record + obj::player::kCounter2C) = 5;
    const uint32_t q = thing(kHomingA, 100);
    world->run_frame();
    // A projectile put straight into the -2 state at counter 12 raises player 1's counter from 5
    // to 13 and makes one empty call with (0, 8, 255).
    set_life(q, 12);
    set_marker(q, -2);
    world->run_frame();
    EXPECT_EQ(word(record + obj::player::kCounter2C), 13);
    ASSERT_EQ(world->empty_calls.size(), 1u);
    EXPECT_EQ(world->empty_calls[0], (std::array<uint32_t, 3>{0, 8, 255}));
}

TEST_F(ProjectilesTest, AProjectileWhoseCounterStartsBelow15NeverMoves) {
    for (const uint32_t routine : {kHomingA, kHomingB}) {
        SCOPED_TRACE(routine);
        const uint32_t o = thing(routine, 14);
        // A nonzero velocity is set first, so the zeros below show that it is cleared each frame.
        set_vel(o, 5, 5, 5);
        for (int frame = 1; frame <= 14; frame++) {
            world->run_frame();
            EXPECT_EQ(vel(o, 0), 0);
            EXPECT_EQ(vel(o, 1), 0);
            EXPECT_EQ(vel(o, 2), 0);
            EXPECT_EQ(MEM_BU(pose(o) + p::kTrail0), 255);
        }
        // After its 14 frames, the projectile is removed with alpha 0.
        EXPECT_TRUE(removed(o));
        EXPECT_EQ(alpha(o), 0);
    }
}

TEST_F(ProjectilesTest, TheRandomPickRefusesItselfFlaggedShapelessAndOtherRegionObjects) {
    EXPECT_EQ(pick(0x80500000, 0x80500100), 0u) << "an empty list";
    const uint32_t self = target(4);
    const uint32_t flagged = target(4, 0, obj::flag2::kNotTargetable);
    const uint32_t elsewhere = target(5);
    const uint32_t shapeless = world->builder().add({.kind = 6, .lists = 0x41, .shape = false});
    const uint32_t good = target(4);
    // The objects in creation order, matched to the draw index r from below(5).
    const uint32_t list[] = {self, flagged, elsewhere, shapeless, good};
    for (int k = 0; k < 20; k++) {
        // A copy of the generator predicts the draw for each pick. Only r = 4 passes, the object
        // that is not the picker, shares its region, has a shape and lacks kNotTargetable.
        auto g = first_generator();
        const int32_t r = g.below(5);
        EXPECT_EQ(pick(self, shape(self)), r == 4 ? good : 0u) << "drawn " << r << ": " << list[r];
    }
}

TEST_F(ProjectilesTest, HomingBPicksATargetEveryFrameBelow85AndDiesOnAHit) {
    const uint32_t o = thing(kHomingB, 86);
    // The projectile itself is linked into list 6, so the draw can land on it.
    world->builder().link(o, 6);
    const uint32_t t = target(7, 300);
    world->run_frame();
    // The first frame sets marker 200 and creates one (7, 88).
    EXPECT_EQ(marker(o), 200);
    EXPECT_EQ(made->of(7, 88).size(), 1u);
    // A parent value that no pick returns. At life 85 it is left untouched, showing that no pick
    // ran.
    MEM_WU(o + obj::kParent) = 0x12345678;
    world->run_frame(); // life 85: no pick
    EXPECT_EQ(MEM_WU(o + obj::kParent), 0x12345678u);
    int picked = 0, none = 0;
    for (int frame = 0; frame < 12; frame++) {
        MEM_WU(o + obj::kParent) = 0x12345678;
        // Region 7, the target's, is set before every frame, so the only object refused is the
        // projectile itself.
        MEM_H(shape(o) + s::kRegion) = 7;
        world->run_frame();
        const uint32_t now = MEM_WU(o + obj::kParent);
        EXPECT_TRUE(now == t || now == 0);
        (now == t ? picked : none)++;
    }
    EXPECT_GT(picked, 0);
    EXPECT_GT(none, 0) << "the draw lands on the projectile itself (list 6 has both)";
    // On a hit, the projectile is removed with one (7, 36) creation and sound 79.
    set_marker(o, -1);
    world->run_frame();
    EXPECT_TRUE(removed(o));
    EXPECT_EQ(made->of(7, 36).size(), 1u);
    EXPECT_EQ(sound_ids(), std::vector<uint32_t>{79});
}

TEST_F(ProjectilesTest, TheFireballTurnsBySelectorAndEndsTenFramesAfterItsCounter) {
    struct Case {
        int16_t selector;
        int32_t turn, climb;
    };
    // Each row gives the selector in roll, the heading turn per frame and the z climb. Selectors
    // 1024 and 100 turn +10, 3072 and -300 turn -10, and 0 and 2048 do not turn. -300 climbs 768
    // instead of 512, and 100 adds 1024 to z.
    for (const Case c : {Case{0, 0, 512}, Case{1024, 10, 512}, Case{2048, 0, 512}, Case{3072, -10, 512},
                         Case{-300, -10, 768}, Case{100, 10, 512}}) {
        SCOPED_TRACE(c.selector);
        const uint32_t o = thing(kFireball, 3);
        MEM_H(pose(o) + p::kRoll) = c.selector;
        MEM_H(pose(o) + p::kHeading) = 700;
        world->run_frame();
        // The data word holds the heading after the turn: for selector 1024, 710 after one frame
        // and 720 after two.
        EXPECT_EQ(word(data(o)), 700 + c.turn);
        EXPECT_EQ(vel(o, 2), (c.selector == 100 ? 1024 : 0) + c.climb);
        EXPECT_EQ(half(pose(o) + p::kScaleX), 2048);
        world->run_frame();
        EXPECT_EQ(word(data(o)), 700 + 2 * c.turn);
        // X and y velocity are -3 × the sine and -3 × the cosine of the heading after two turns.
        EXPECT_EQ(vel(o, 0), -3 * sine(700 + 2 * c.turn));
        EXPECT_EQ(vel(o, 1), -3 * cosine(700 + 2 * c.turn));
        // Retiring the fireball keeps it out of the next row's frames.
        retire(o);
    }
    made->calls.clear();
    const uint32_t o = thing(kFireball, 3);
    // Counter 3 is removed after 13 frames, 3 + 10, with one (7, 90) created. A hit instead
    // creates (7, 89).
    EXPECT_EQ(world->frames_until_removed(o, 30), 13);
    EXPECT_EQ(made->of(7, 90).size(), 1u);
    const uint32_t hit = thing(kFireball, 30);
    world->run_frame();
    set_marker(hit, -1);
    world->run_frame();
    EXPECT_TRUE(removed(hit));
    EXPECT_EQ(made->of(7, 89).size(), 1u);
}

TEST_F(ProjectilesTest, TheLobbedShotIsThrownOnceAndBreaksOnAHit) {
    const uint32_t o = thing(kLobbed, 30);
    // Worked: the first frame multiplies (10, -20, 30) by 5, giving (50, -100, 150), adds 30720 to
    // z, and sets marker 3.
    set_vel(o, 10, -20, 30);
    world->run_frame();
    EXPECT_EQ(vel(o, 0), 50);
    EXPECT_EQ(vel(o, 1), -100);
    EXPECT_EQ(vel(o, 2), 150 + 30720);
    EXPECT_EQ(marker(o), 3);
    world->run_frame();
    EXPECT_EQ(vel(o, 2), 150 + 30720) << "no change after the first frame";
    // The heading reads 400 after the two frames.
    EXPECT_EQ(pose_half(o, p::kHeading), 400);
    // On a hit, the shot is removed with one (7, 75) created.
    set_marker(o, -1);
    world->run_frame();
    EXPECT_TRUE(removed(o));
    EXPECT_EQ(made->of(7, 75).size(), 1u);
}

TEST_F(ProjectilesTest, TheFlameThrowerIsQuiet49FramesAndFires52FromItsPoint) {
    const uint32_t o = thing(kFlameThrower, -1);
    MEM_H(pose(o) + p::kHeading) = 1024;
    // Point 4 at (1, 2, 3) is where the shots start.
    world->points.set_point(o, 4, {1, 2, 3});
    std::vector<int> firing;
    for (int frame = 1; frame <= 160; frame++) {
        const size_t before = made->calls.size();
        world->run_frame();
        // A frame counts as firing when it adds a creation.
        if (made->calls.size() > before) firing.push_back(frame);
    }
    // Firing frames are 50 to 101 (52 frames), then 49 quiet frames, then 151 to 160, the first 10
    // of the next burst. Sound 570 plays once per burst.
    ASSERT_EQ(firing.size(), 52u + 10u);
    EXPECT_EQ(firing.front(), 50);
    EXPECT_EQ(firing[51], 101);
    EXPECT_EQ(firing[52], 151) << "the next burst after 49 quiet frames";
    EXPECT_EQ(sound_ids(), (std::vector<uint32_t>{570, 570}));
    const Made& shot = made->calls[0];
    EXPECT_EQ(shot.type, 76u);
    // The shot starts at point 4 (x 1, z 3), with x velocity -4 × the sine of heading 1024 and the
    // thrower as its parent.
    EXPECT_EQ(shot.x, 1);
    EXPECT_EQ(shot.z, 3);
    EXPECT_EQ(vel(shot.object, 0), -4 * sine(1024));
    EXPECT_EQ(MEM_WU(shot.object + obj::kParent), o);
}

TEST_F(ProjectilesTest, TheFlameThrowerRetriesWhileCreationFailsAndItsOtherShots) {
    // Type 131 fires shot type 80 with sound 607 instead of 570.
    const uint32_t o = thing(kFlameThrower, -1, 131);
    world->points.set_point(o, 4, {1, 2, 3});
    for (int frame = 1; frame <= 49; frame++) world->run_frame();
    made->fail = true;
    // From frame 50 to 120, creation fails: 71 attempts, one a frame. The data word follows the
    // frame count to 120 rather than stopping at the burst's length.
    for (int frame = 50; frame <= 120; frame++) world->run_frame();
    EXPECT_EQ(made->calls.size(), 71u) << "an attempt every frame";
    EXPECT_EQ(word(data(o)), 120) << "past 100 while nothing is made";
    made->fail = false;
    world->run_frame();
    EXPECT_EQ(word(data(o)), 0) << "the next success resets it";
    EXPECT_EQ(made->calls.back().type, 80u);
    EXPECT_EQ(sound_ids(), std::vector<uint32_t>{607});
    retire(o);

    // Without point 4: a child at the shape, type 91 for type 162, else 80.
    for (const auto& [type, shot] : {std::pair{162u, 91u}, std::pair{200u, 80u}}) {
        made->calls.clear();
        const uint32_t f = thing(kFlameThrower, -1, type);
        for (int frame = 1; frame <= 50; frame++) world->run_frame();
        // By frame 50, exactly one shot of the expected type has been created from the shape.
        EXPECT_EQ(made->of(7, shot).size(), 1u) << type;
        retire(f);
    }
}

TEST_F(ProjectilesTest, TypeOneHundredAndOneRunsTheCommonCreatureUpdateEachFrame) {
    // The update's first steps show it ran: the solid contact test, then the contact limit;
    // a hit animation (20) ends it there, so no creature record is needed.
    std::vector<uint32_t> contacts;
    // Records a0 of each solid-contact call to show which objects ran the update.
    test_support::FakeFunction solid(creatures::kSolidContact,
                                     [&](uint8_t*, MipsContext* c) { contacts.push_back(reg32(c, mips_reg::a0)); });
    std::vector<uint32_t> objects;
    for (uint32_t type : {101u, 200u}) {
        const uint32_t o = thing(kFlameThrower, -1, type);
        MEM_WU(o + obj::kAnim) = world->builder().block(0x30);
        MEM_BU(MEM_WU(o + obj::kAnim) + obj::anim::kCurrent) = 20;
        // Limits 11 and 22 and k0x44 of -5: the type-101 update copies limit A into k0x44, and
        // limit B once k0x5A is 1, while type 200 keeps -5.
        MEM_H(shape(o) + s::kLimitA) = 11;
        MEM_H(shape(o) + s::kLimitB) = 22;
        MEM_H(shape(o) + s::k0x44) = -5;
        objects.push_back(o);
    }
    for (int frame = 1; frame <= 50; frame++) world->run_frame();
    // Fifty frames give fifty calls, all for the type-101 object.
    EXPECT_EQ(contacts, std::vector<uint32_t>(50, objects[0])) << "every frame, for type 101 only";
    EXPECT_EQ(half(shape(objects[0]) + s::k0x44), 11);
    EXPECT_EQ(half(shape(objects[1]) + s::k0x44), -5);
    EXPECT_EQ(sound_ids(), (std::vector<uint32_t>{570, 570})) << "both keep the rhythm";
    MEM_BU(shape(objects[0]) + s::k0x5A) = 1;
    world->run_frame();
    EXPECT_EQ(half(shape(objects[0]) + s::k0x44), 22) << "pressed: the other limit";
}

} // namespace

} // namespace projectiles_test
