// Attached and orbiting effects: the lift jet, the glows on point 13, the dripper, the
// spiral riser and the orbiters, with the model point look-up faked (and its contract
// checked on the fake and on the real look-up).
#include "effects_fixture.h"

#include <game/draw/functions.h>
#include <game/logic/functions.h>
#include <game/logic/testing/fakes.h>
#include <game/logic/testing/objects.h>

#include <vantor/sections.h>

#include <gtest/gtest.h>

namespace attached_test {

namespace {

using namespace game;
using namespace game::fx;
using effects_test::EffectTest;
using game::effects::testing::Point;
namespace s = obj::shape;

// Angles wrap at 4096: the mask keeps the low 12 bits, so 5120 reads the same entry as 1024.
int32_t sine_at(uint8_t* rdram, uint32_t angle) {
    return MEM_H(obj::kSineTable + 2 * (angle & 0xFFF));
}

class AttachedTest : public EffectTest {
protected:
    // A parent with a shape, a model record and a model instance.
    uint32_t parent_at(int32_t x, int32_t y, int32_t z) {
        // Positions are given in whole units and shifted into the builder's 1/1024 units. `pose`
        // gives the parent a model instance, so the model point fake consults its table rather
        // than the shape.
        return world->builder().add({.kind = 1, .x = x << 10, .y = y << 10, .z = z << 10, .anim = true, .pose = true});
    }
    uint32_t pshape(uint32_t o) const { return shape(o); }
    Point position(uint32_t o) const {
        return {MEM_W(shape(o) + s::kX), MEM_W(shape(o) + s::kY), MEM_W(shape(o) + s::kZ)};
    }
    // The parent word is set after the effect is made and before any frame runs. Type 40 is the
    // default; a test that needs a second effect passes another type.
    uint32_t attached(uint32_t routine, uint32_t parent, uint32_t type = 40, int16_t life = 300) {
        const uint32_t o = effect(routine, life, type);
        MEM_WU(o + obj::kParent) = parent;
        return o;
    }
};

TEST_F(AttachedTest, TheModelPointLookUpKeepsItsContract) {
    const uint32_t with = parent_at(1, 2, 3);
    world->points.set_point(with, 13, {40, -50, 60});
    // This object has no model instance, so the contract expects -1025, 2048 and 5000 to come back
    // as -2, 2 and 4 whole units.
    const uint32_t without = world->builder().add({.kind = 6, .x = -1025, .y = 2048, .z = 5000});
    game::effects::testing::model_point_contract(rdram, ctx, with, 13, {40, -50, 60}, 9, without);
    // The real look-up, for an object without a model instance.
    vantor::put_function(kModelPoint, func_80012360);
    // The real look-up has no point table, so 0 skips the with-points half of the contract.
    game::effects::testing::model_point_contract(rdram, ctx, 0, 13, {}, 9, without);
}

TEST_F(AttachedTest, TheLiftJetSitsOnItsParentSpraysAndRampsItsPush) {
    auto& made = world->record_creations();
    const uint32_t parent = parent_at(10, 20, 30);
    // The jet looks up the point code stored in its parent's animation record, here 5, which the
    // last logged look-up confirms.
    MEM_H(MEM_WU(parent + obj::kAnim) + obj::anim::kPointCode) = 5;
    MEM_W(pshape(parent) + s::kVelX) = 700;
    const uint32_t jet = attached(0x8004AC4C, parent);
    MEM_W(kJetsOn) = 1;
    // A copy of the generator predicts the two draws the jet makes for its particle's x and y
    // velocity.
    auto first = first_generator();
    const uint32_t rx = first.next(), ry = first.next();
    world->run_frame();
    EXPECT_EQ(position(jet), position(parent)) << "the model lacks point 5: the parent's position";
    ASSERT_EQ(made.calls.size(), 1u) << "still sprays";
    EXPECT_EQ(made.calls[0].kind, 7u);
    EXPECT_EQ(made.calls[0].type, 4u);
    EXPECT_EQ(made.calls[0].x, 10);
    const uint32_t particle = shape(made.last);
    // The parent's z velocity becomes 0x100, and the particle gets the same.
    EXPECT_EQ(MEM_W(pshape(parent) + s::kVelZ), 0x100);
    // The particle keeps the parent's x velocity plus a spread of (draw & 15) x 1024 - 8192, from
    // -8192 to 7168. A draw ending in 3 gives 700 + 3072 - 8192 = -4420.
    EXPECT_EQ(MEM_W(particle + s::kVelX), 700 + static_cast<int32_t>(rx & 15) * 1024 - 8192);
    EXPECT_EQ(MEM_W(particle + s::kVelY), static_cast<int32_t>(ry & 15) * 1024 - 8192);
    EXPECT_EQ(MEM_W(particle + s::kVelZ), 0x100);
    EXPECT_EQ(world->points.lookups.back().code, 5u);

    std::vector<int32_t> pushes;
    for (int i = 0; i < 24; i++) {
        world->run_frame();
        pushes.push_back(MEM_W(data(jet) + jet::kPush));
    }
    // Sampling starts at the jet's second frame: the push is 0x200 there, 0x1400 = 20 x 0x100 at
    // the twentieth frame, and it holds there after.
    EXPECT_EQ(pushes[0], 0x200);
    EXPECT_EQ(pushes[18], 0x1400);
    EXPECT_EQ(pushes[23], 0x1400) << "held at 0x1400";
    // Once point 5 exists, the jet sits on it, shifted to 1/1024 units.
    world->points.set_point(parent, 5, {-4, 5, 6});
    world->run_frame();
    EXPECT_EQ(position(jet), (Point{-4 << 10, 5 << 10, 6 << 10}));
    MEM_W(kJetsOn) = 0;
    const size_t sprayed = made.calls.size();
    pushes.clear();
    for (int i = 0; i < 22; i++) {
        world->run_frame();
        pushes.push_back(MEM_W(data(jet) + jet::kPush));
    }
    // With the jets off, the push falls 0x100 a frame from 0x1400: 0x1300 after one frame and 0
    // after twenty. No particle is sprayed meanwhile.
    EXPECT_EQ(pushes[0], 0x1300);
    EXPECT_EQ(pushes[19], 0);
    EXPECT_EQ(pushes[21], 0) << "not below 0";
    EXPECT_EQ(made.calls.size(), sprayed);

    // Without a parent, the jet carries the remove flag after its first frame.
    const uint32_t orphan = attached(0x8004AC4C, 0, 41);
    EXPECT_EQ(world->frames_until_removed(orphan, 1), 1);
}

TEST_F(AttachedTest, AGlowOnAHeldParentFadesTwentyAFrame) {
    const uint32_t parent = parent_at(100, 200, 300);
    world->points.set_point(parent, 13, {100, 200, 300});
    // The byte at k0x6C set to 9 on the parent puts the glow on the fading path tested here.
    MEM_BU(pshape(parent) + s::k0x6C) = 9;
    MEM_W(pshape(parent) + s::kVelZ) = -77;
    const uint32_t glow = attached(0x8004ADC4, parent);
    std::vector<int32_t> alphas;
    for (int i = 0; i < 14; i++) {
        world->run_frame();
        alphas.push_back(alpha(glow));
    }
    // Opacity falls 20 a frame, from 235 down to 15, then stops at 0. The glow keeps flag k0x80
    // throughout.
    EXPECT_EQ(alphas, (std::vector<int32_t>{235, 215, 195, 175, 155, 135, 115, 95, 75, 55, 35, 15, 0, 0}));
    EXPECT_NE(flags(glow) & obj::flag::k0x80, 0u);
    // Frame counter 0: offsets sine[1] >> 12 = 0, sine[1024] >> 12 = 4, sine[0] >> 12 = 0.
    EXPECT_EQ(position(glow), (Point{100 << 10, 204 << 10, 300 << 10}));
    // The glow ends with the parent's z velocity, though only the parent was given it.
    EXPECT_EQ(MEM_W(shape(glow) + s::kVelZ), -77);
}

TEST_F(AttachedTest, AGlowOnAFreeParentFlickersBelowTheParentsOpacity) {
    const uint32_t parent = parent_at(0, 0, 0);
    world->points.set_point(parent, 13, {1, 2, 3});
    MEM_WU(parent + obj::kFlags) = 0x300000;
    // With animation 23 and opacity below full, the glow clears the parent's 0x300000 bits; this
    // is checked after the first frame.
    MEM_BU(MEM_WU(parent + obj::kAnim) + obj::anim::kCurrent) = 23;
    const uint32_t glow = attached(0x8004ADC4, parent);
    MEM_H(pshape(parent) + s::kAlpha) = 200;
    MEM_W(obj::kFrameCounter) = 16; // (16 & 63) x 64 = 1024: sine[1025] x 9 >> 13 = 18
    auto first = first_generator();
    // The glow's opacity is 18 + 70 + (draw & 15), so 88 to 103, below the parent's 200.
    const int32_t r = static_cast<int32_t>(first.next() & 15);
    world->run_frame();
    EXPECT_EQ(alpha(glow), 18 + 70 + r);
    EXPECT_EQ(MEM_WU(parent + obj::kFlags) & 0x300000, 0u) << "animation 23 and a parent below full opacity";
    // At 50 the flicker would rise above the parent, so the glow is held to 50.
    MEM_H(pshape(parent) + s::kAlpha) = 50;
    world->run_frame();
    EXPECT_EQ(alpha(glow), 50) << "held to the parent's opacity";
    // Clearing the table makes every look-up for the parent answer -1.
    world->points.clear(parent);
    world->run_frame();
    EXPECT_EQ(flags(glow) & obj::flag::k0x80, 0u) << "hidden without point 13";
}

TEST_F(AttachedTest, TheOtherGlowHidesWhileThePointExistsAndElseSitsAtTheParent) {
    const uint32_t parent = parent_at(50, 60, 70);
    world->points.set_point(parent, 13, {1, 2, 3});
    const uint32_t glow = attached(0x8004AFE8, parent);
    for (int i = 0; i < 3; i++) {
        // The flag is forced on before each frame, so the routine must clear it on each frame
        // while the point exists.
        MEM_WU(glow + obj::kFlags) |= obj::flag::k0x80;
        world->run_frame();
        EXPECT_EQ(flags(glow) & obj::flag::k0x80, 0u);
    }
    world->points.clear(parent);
    auto first = first_generator();
    // Without the point, the glow shows with opacity 70 + (draw & 15), at the parent's position
    // plus 4 units in y.
    const int32_t r = static_cast<int32_t>(first.next() & 15);
    world->run_frame();
    EXPECT_NE(flags(glow) & obj::flag::k0x80, 0u);
    EXPECT_EQ(alpha(glow), 70 + r);
    // Frame counter 0: g = 0, offsets 0, 4 and 0 units.
    EXPECT_EQ(position(glow), (Point{50 << 10, 64 << 10, 70 << 10}));
    const uint32_t orphan = attached(0x8004AFE8, 0, 41);
    EXPECT_EQ(world->frames_until_removed(orphan, 1), 1);
}

TEST_F(AttachedTest, TheDripperLetsADropFallOneDrawIn35) {
    auto& made = world->record_creations();
    const uint32_t dripper = effect(0x8004AA80, 300);
    MEM_W(shape(dripper) + s::kX) = 9 << 10;
    auto first = first_generator();
    int expected = 0;
    // The expected count assumes the dripper makes exactly one draw below 35 a frame and no other
    // draw; a drop falls when that draw is 0. The ASSERT_GT makes sure the seed gives at least one
    // drop.
    for (int i = 0; i < 200; i++) {
        expected += first.below(35) == 0;
    }
    for (int i = 0; i < 200; i++) {
        world->run_frame();
    }
    ASSERT_EQ(made.calls.size(), static_cast<size_t>(expected));
    ASSERT_GT(expected, 0);
    EXPECT_EQ(made.calls[0].type, 19u);
    EXPECT_EQ(made.calls[0].x, 9);
    // Each drop records the dripper as its parent, and its x is the dripper's 9 whole units.
    EXPECT_EQ(MEM_WU(made.last + obj::kParent), dripper);
}

TEST_F(AttachedTest, TheRiserStepsOutOnItsSpiral) {
    const uint32_t o = effect(0x8004B3D4, 300);
    const uint32_t d = data(o);
    // At angle 1024 the x offset is sine[1024] x 100 >> 4 = 102400, which makes sine[1024] equal
    // to 16384; y stays at the centre.
    MEM_W(d + riser::kAngle) = 1024;
    MEM_W(d + riser::kRadius) = 100;
    MEM_W(d + riser::kCentreX) = 1000;
    MEM_W(d + riser::kCentreY) = 2000;
    MEM_W(d + riser::kPhase) = 1024;
    MEM_W(shape(o) + s::kZ) = 0;
    auto first = first_generator();
    // The rise is 3 to 7 whole units, from one draw below 5.
    const int32_t rise = (first.below(5) + 3) * 1024;
    world->run_frame();
    EXPECT_EQ(position(o), (Point{1000 + 102400, 2000, rise}));
    // Each frame the radius grows by 10, the angle by 64 and the phase by 150.
    EXPECT_EQ(MEM_W(d + riser::kRadius), 110);
    EXPECT_EQ(MEM_W(d + riser::kAngle), 1024 + 64);
    EXPECT_EQ(MEM_W(d + riser::kPhase), 1174);
    world->run_frame();
    // On the second frame the angle is 1088 and the radius 110. The offset is rounded down to a
    // multiple of 1024 before the centre is added.
    const int32_t across = (sine_at(rdram, 1088) * 110) >> 4;
    EXPECT_EQ(MEM_W(shape(o) + s::kX), 1000 + (across & ~1023)) << "rounded down to whole units";
}

class OrbiterTest : public AttachedTest {
protected:
    void SetUp() override {
        AttachedTest::SetUp();
        world->describe_effect(67, 0x8004B828, 300);
        // The owner has a player record. Its byte kByteB5 at 1 is what hold() switches to keep or
        // release the orbiters.
        owner = world->builder().add({.kind = 1, .x = 5 << 10, .y = 6 << 10, .z = 7 << 10, .player = true});
        MEM_H(pshape(owner) + s::kCentre) = 20;
        MEM_BU(MEM_WU(owner + obj::kPlayer) + obj::player::kByteB5) = 1;
    }
    uint32_t make_orbiter() {
        const uint32_t before = MEM_WU(obj::kLastCreated);
        // The maker takes the owner as its only argument and leaves the new object in the
        // last-created word.
        call(func_8004B97C, {owner});
        const uint32_t o = MEM_WU(obj::kLastCreated);
        EXPECT_NE(o, before);
        return o;
    }
    void hold(bool on) { MEM_BU(MEM_WU(owner + obj::kPlayer) + obj::player::kByteB5) = on ? 1 : 0; }
    uint32_t owner = 0;
};

TEST_F(OrbiterTest, TheMakerFillsTheOrbitersRecord) {
    auto first = first_generator();
    // The creation draws first, so the maker's angle and height come from the second and third
    // draws.
    first.next(); // the creation's own draw
    const uint32_t angle = first.next() & 4095;
    // The height is the owner's centre of 20 units plus -60 + (draw below 120), so -40 to 79
    // units, in 1/1024 units. A draw of 50 gives 10 x 1024.
    const int32_t height = (20 - 60 + first.below(120)) * 1024;
    const uint32_t o = make_orbiter();
    EXPECT_EQ(MEM_BU(o + obj::kKind), 7u);
    EXPECT_EQ(MEM_BU(o + obj::kType), 67u);
    EXPECT_EQ(position(o), (Point{5 << 10, 6 << 10, 7 << 10}));
    const uint32_t d = data(o);
    EXPECT_EQ(MEM_WU(d + orbiter::kOwner), owner);
    EXPECT_EQ(MEM_WU(d + orbiter::kAngle), angle);
    EXPECT_EQ(MEM_W(d + orbiter::kHeight), height);
    EXPECT_EQ(MEM_W(d + orbiter::kRadius), 80);
    EXPECT_EQ(MEM_W(d + orbiter::kOnce), 1);
    EXPECT_EQ(MEM_W(d + orbiter::kRate), 256);
}

TEST_F(OrbiterTest, OrbitersFollowTheirOwnerAndSpiralInOnceReleased) {
    const uint32_t orbiters[] = {make_orbiter(), make_orbiter(), make_orbiter()};
    std::map<uint32_t, int32_t> height;
    std::map<uint32_t, uint32_t> angle;
    for (const uint32_t o : orbiters) {
        height[o] = MEM_W(data(o) + orbiter::kHeight);
        angle[o] = MEM_WU(data(o) + orbiter::kAngle);
    }
    for (int frame = 1; frame <= 120; frame++) {
        if (frame == 61) {
            // From frame 61 the orbiters are released: they jump and then spiral in.
            hold(false);
        }
        MEM_W(pshape(owner) + s::kX) += 1000; // the owner walks
        world->run_frame();
        for (const uint32_t o : orbiters) {
            SCOPED_TRACE(::testing::Message() << "frame " << frame);
            const uint32_t d = data(o);
            const int32_t radius = MEM_W(d + orbiter::kRadius);
            const int32_t vz = MEM_W(shape(o) + s::kVelZ);
            if (frame <= 60) {
                ASSERT_EQ(radius, 80);
                ASSERT_EQ(vz, 0);
            } else if (frame == 61) {
                ASSERT_EQ(vz, 0xA000) << "the jump";
                ASSERT_EQ(radius, 80);
            } else {
                // After the jump, each frame takes 0xC00 from the z velocity, 25 from the radius
                // and 16 from the rate. At frame 63 these are 0x8800, 30 and 224.
                ASSERT_EQ(vz, 0xA000 - 0xC00 * (frame - 61));
                ASSERT_EQ(radius, 80 - 25 * (frame - 61));
                ASSERT_EQ(MEM_W(d + orbiter::kRate), 256 - 16 * (frame - 61));
            }
            height[o] += vz;
            ASSERT_EQ(MEM_W(d + orbiter::kHeight), height[o]);
            // Positions use the angle from before this frame's step. The x offset comes from
            // sine[angle + 1024] and the y offset from sine[angle], each times the radius >> 4,
            // around the owner's current x and the fixed y and z.
            const int32_t cx = (sine_at(rdram, angle[o] + 1024) * radius) >> 4;
            const int32_t cy = (sine_at(rdram, angle[o]) * radius) >> 4;
            ASSERT_EQ(position(o), (Point{MEM_W(pshape(owner) + s::kX) + cx, (6 << 10) + cy, (7 << 10) + height[o]}));
            // The angle advances 256 a frame up to and including frame 61, then by the falling
            // rate.
            angle[o] += static_cast<uint32_t>(frame <= 61 ? 256 : 256 - 16 * (frame - 61));
            ASSERT_LE(size(o), 716);
            ASSERT_FALSE(removed(o));
        }
    }
}

TEST_F(OrbiterTest, AFreshOrbiterOfAReleasedOwnerJumpsAtOnceAndItsSizeIsCapped) {
    hold(false);
    const uint32_t o = make_orbiter();
    const int32_t start = MEM_W(data(o) + orbiter::kHeight);
    world->run_frame();
    // For an already released owner the jump comes on the first frame: 0xA000, which is 40 units.
    // The next frame adds 37 units, as 0xC00 (3 units) comes off.
    EXPECT_EQ(MEM_W(data(o) + orbiter::kHeight) - start, 40 << 10);
    world->run_frame();
    EXPECT_EQ(MEM_W(data(o) + orbiter::kHeight) - start, (40 << 10) + (37 << 10));
    const struct {
        int16_t life;
        int32_t size;
    } cases[] = {{16, 716}, {80, 716}, {2, (MEM_H(obj::kSineTable + 2 * 129)) >> 4}, {0, 25 >> 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.life);
        // Before each frame, the life counter is set one above the case's value. Lives of 16 and
        // 80 give the cap of 716, and the short lives give smaller sizes.
        MEM_H(shape(o) + s::kLife) = static_cast<int16_t>(c.life + 1);
        world->run_frame();
        EXPECT_EQ(size(o), c.size);
    }
}

} // namespace

} // namespace attached_test
