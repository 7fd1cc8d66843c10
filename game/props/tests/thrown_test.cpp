// Thrown objects, shots and debris through the kind dispatch, with the real creation
// recorded: the weaving flyer, the bomb with and without a parent, the volley, the debris
// chunk and the three sparks.
#include "prop_world_fixture.h"

#include <gtest/gtest.h>

namespace thrown_test {

namespace {

using namespace game;
using prop_world::Made;
using prop_world::PropWorldTest;
namespace s = obj::shape;
namespace p = obj::pose;

// Routine addresses passed to `thing`, which picks each object's update routine by kind.
constexpr uint32_t kFlyer = 0x8004BE08, kBomb = 0x8004C16C, kVolley = 0x8004C440, kDebris = 0x8004CE18,
                   kShard = 0x8004BD74, kFastSpark = 0x8004CB8C, kPulsingSpark = 0x8004CC48;

class ThrownTest : public PropWorldTest {
protected:
    // A parent with a model instance facing `heading` at `pitch`.
    uint32_t parent(int16_t heading, int16_t pitch) {
        const uint32_t q = thing(0, 30, 6);
        MEM_H(pose(q) + p::kHeading) = heading;
        MEM_H(pose(q) + p::kPitch) = pitch;
        return q;
    }
};

// Marker −1 is a hit. On that frame the flyer splits once, sets its marker to −2 and cuts its life
// from 100 to 15.
TEST_F(ThrownTest, AFlyerHitInItsFirstFrameSplitsIntoTwoHalvesAndFadesOut) {
    const uint32_t o = thing(kFlyer, 100);
    MEM_H(pose(o) + p::kHeading) = 300;
    MEM_H(pose(o) + p::kPitch) = 40;
    set_marker(o, -1);
    world->run_frame();
    EXPECT_NE(vel(o, 0), 0) << "still flying: the life is 15, not below";
    EXPECT_EQ(marker(o), -2);
    EXPECT_EQ(life(o), 15);
    EXPECT_EQ(made->of(7, 42).size(), 1u);
    const auto halves = made->of(6, 34);
    ASSERT_EQ(halves.size(), 2u);
    for (int i = 0; i < 2; i++) {
        const uint32_t h = halves[i].object;
        ASSERT_NE(h, 0u);
        EXPECT_EQ(pose_half(h, p::kHeading), 300);
        EXPECT_EQ(pose_half(h, p::kPitch), 40);
        // The two halves get rolls 0 and 512, and trail bytes 1 and 2.
        EXPECT_EQ(pose_half(h, p::kRoll), i * 512);
        EXPECT_EQ(MEM_BU(pose(h) + p::kTrail0), i + 1);
        EXPECT_EQ(MEM_BU(pose(h) + p::kTrail1), i + 1);
    }
    EXPECT_EQ(sound_ids(), std::vector<uint32_t>{79});
    world->run_frame();
    EXPECT_EQ(alpha(o), 140) << "life 14: the fade follows the stop";
    EXPECT_EQ(vel(o, 0), 0);
    EXPECT_EQ(MEM_BU(pose(o) + p::kTrail0), 255);
    // The life counts down from 14, and the flyer is removed once it falls below 1.
    EXPECT_EQ(world->frames_until_removed(o, 20), 14) << "removed when its life falls below 1";
    EXPECT_EQ(made->of(6, 34).size(), 2u) << "one split only";
}

TEST_F(ThrownTest, AFlyerFliesForwardWeavesAndLeavesPuffsEveryThirdFrame) {
    const uint32_t o = thing(kFlyer, 100);
    MEM_H(pose(o) + p::kHeading) = 1024;
    MEM_W(shape(o) + s::kSurface) = 777;
    // An odd frame counter of 3 sets the sign of the first puff. No puff is made on the first
    // frame.
    MEM_W(obj::kFrameCounter) = 3;
    world->run_frame();
    // Forward speed is twice the heading's sine and cosine, negated.
    EXPECT_EQ(vel(o, 0), sine(1024) * -2);
    EXPECT_EQ(vel(o, 1), cosine(1024) * -2);
    EXPECT_EQ(MEM_BU(pose(o) + p::kTrail0), 1);
    EXPECT_EQ(MEM_BU(pose(o) + p::kTrail1), 2);
    EXPECT_EQ(marker(o), 200);
    EXPECT_TRUE(made->calls.empty()) << "no puff in the first frame";
    // w = 0: x moves by 2 * ((-cos(1024) * sine[256]) >> 14), y by 2 * ((-sine[1024] * sine[1280]) >> 14).
    EXPECT_EQ(word(shape(o) + s::kY), 2 * ((-sine(1024) * sine(1280)) >> 14));
    // The first data word is the weave phase, stepped by 256 each frame.
    EXPECT_EQ(word(data(o)), 256);

    // Nonround velocities show the truncation in the puffs: 4003 / 4 = 1000 and −4005 / 4 = −1001.
    set_vel(o, 4003, -4005, 0);
    world->run_frame(); // frame counter 3: odd
    MEM_W(obj::kFrameCounter) = 4;
    world->run_frame();
    MEM_W(obj::kFrameCounter) = 6;
    MEM_BU(shape(o) + s::k0x5B) = 2;
    world->run_frame();
    // Counters 3 and 6 are multiples of three and make puffs; counter 4 does not. The two puffs
    // have opposite signs for odd and even counters.
    const auto puffs = made->calls;
    ASSERT_EQ(puffs.size(), 2u);
    EXPECT_EQ(puffs[0].type, 7u);
    EXPECT_EQ(puffs[1].type, 5u) << "surface 2 takes the other puff";
    const uint32_t odd = puffs[0].object, even = puffs[1].object;
    EXPECT_EQ(vel(odd, 1), 1000) << "velocity x / 4, truncated";
    EXPECT_EQ(vel(odd, 0), 1001) << "velocity y / 4, negated on an odd frame";
    EXPECT_EQ(vel(even, 1), -1000);
    EXPECT_EQ(vel(even, 0), -1001);
    // An even-frame puff takes the flyer's surface word, 777.
    EXPECT_EQ(word(shape(even) + s::kSurface), 777);
    // Four frames take its life from 100 to 96.
    EXPECT_EQ(life(o), 96);
}

TEST_F(ThrownTest, ABombWithoutAParentBouncesFiveTimesAtFourFifthsAndEnds) {
    const uint32_t o = thing(kBomb, 50);
    set_vel(o, 10, -20, 3000);
    // The generator replays the routine's random draws in order: model choice, then pitch, then
    // vertical speed.
    auto g = first_generator();
    const bool other_model = (g.next() & 3) != 0;
    const int32_t pitch = static_cast<int32_t>(g.next() % 4095);
    const int32_t vz = g.below(0x5000) + 0xA000;
    world->run_frame();
    // Without a parent, x and y are doubled (10 → 20, −20 → −40), and z is replaced by the drawn
    // speed.
    EXPECT_EQ(vel(o, 0), 20);
    EXPECT_EQ(vel(o, 1), -40);
    EXPECT_EQ(vel(o, 2), vz);
    EXPECT_EQ(word(data(o) + 8), 3000) << "the creator's velocity z is kept";
    EXPECT_EQ(pose_half(o, p::kPitch), pitch);
    EXPECT_EQ(MEM_BU(pose(o) + p::kTrail0), other_model ? 18 : 19);
    EXPECT_EQ(life(o), 5);
    int32_t bounce = vz;
    for (int landing = 1; landing <= 5; landing++) {
        SCOPED_TRACE(landing);
        EXPECT_FALSE(removed(o));
        // Byte 0x5A set to 1 is a landing. Each landing scales vz by 4/5 with integer division and
        // costs one life, so the fifth landing ends the bomb.
        MEM_BU(shape(o) + s::k0x5A) = 1;
        world->run_frame();
        bounce = bounce * 4 / 5;
        EXPECT_EQ(vel(o, 2), bounce);
        EXPECT_EQ(life(o), 5 - landing);
    }
    EXPECT_TRUE(removed(o));
    EXPECT_TRUE(made->of(6, 142).empty());
}

TEST_F(ThrownTest, ABombWithAParentLivesNineteenFramesAndSendsNineShotsFromItsPoint) {
    const uint32_t q = parent(2000, 0);
    world->points.set_point(q, 4, {5, -6, 70});
    const uint32_t o = thing(kBomb, 50);
    MEM_WU(o + obj::kParent) = q;
    int frames = 0;
    while (!removed(o) && frames < 40) {
        // The region must be set again before each frame for the shots to copy 9.
        MEM_H(shape(o) + s::kRegion) = 9; // the frame's post-update looks it up again
        world->run_frame();
        frames++;
    }
    // With a parent the bomb ends by frame count after 19 frames, sending nine shots from the
    // parent's point 4.
    EXPECT_EQ(frames, 19);
    const auto shots = made->of(6, 142);
    ASSERT_EQ(shots.size(), 9u);
    for (const Made& m : shots) {
        EXPECT_EQ(m.x, 5);
        EXPECT_EQ(m.y, -6);
        EXPECT_EQ(m.z, 70);
        EXPECT_EQ(m.region, 9) << "the bomb's region";
        ASSERT_NE(m.object, 0u);
        // Within 256 of the parent's heading: velocity (-sine[a - 256], -cos(a - 256)).
        bool found = false;
        for (int d = 0; d < 512 && !found; d++) {
            const uint32_t a = 2000 + d;
            // Angles wrap at 4096, so a + 3840 is a − 256. The loop tries a from the heading to
            // the heading + 511, which puts a − 256 within 256 of the heading.
            found = vel(m.object, 0) == -sine(a + 3840) && vel(m.object, 1) == -sine(a + 768);
        }
        EXPECT_TRUE(found);
        // Shots take the creator's z velocity, which the bomb keeps in its data record.
        EXPECT_EQ(vel(m.object, 2), word(data(o) + 8));
    }
}

TEST_F(ThrownTest, TheVolleyAimsFourShotsAlongItsParentAndLingersOneFrameAfterAHit) {
    const uint32_t q = parent(512, 200);
    const uint32_t o = thing(kVolley, 50, 200, 3, 4, 5);
    MEM_WU(o + obj::kParent) = q;
    // Taken before the frame so that each shot's jitter draws can be replayed.
    auto g = first_generator();
    world->run_frame();
    EXPECT_EQ(half(shape(o) + s::kRadius), 40);
    EXPECT_EQ(alpha(o), 0);
    EXPECT_EQ(vel(o, 2), sine(200) * 2);
    const auto shots = made->of(6, 6);
    ASSERT_EQ(shots.size(), 4u);
    // Horizontal speed is scaled by |cos(pitch)|, and z comes from sin(pitch) × 2.
    const int32_t cp = std::abs(cosine(200));
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        const uint32_t c = shots[i].object;
        g.next(); // the creation's own draw
        EXPECT_EQ(shots[i].x, 3) << "from the volley's own position";
        EXPECT_EQ(MEM_WU(c + obj::kParent), o);
        EXPECT_EQ(pose_half(c, p::kRoll), i * 512);
        EXPECT_EQ(MEM_BU(pose(c) + p::kTrail0), (i & 1) | 8);
        const int32_t base[3] = {2 * ((-sine(512) * cp) >> 14), 2 * ((-cosine(512) * cp) >> 14), sine(200) * 2};
        for (int k = 0; k < 3; k++) {
            // Each axis gets a jitter of (r % 4) × 1024 − 2048, which is one of −2048, −1024, 0 or
            // 1024.
            EXPECT_EQ(vel(c, k), base[k] + static_cast<int32_t>(g.next() % 4) * 1024 - 2048);
        }
    }
    // After a hit the volley stays one frame with marker −2, is removed on the next frame and
    // makes one puff of type (7, 42).
    set_marker(o, -1);
    world->run_frame();
    EXPECT_FALSE(removed(o));
    EXPECT_EQ(marker(o), -2);
    world->run_frame();
    EXPECT_TRUE(removed(o));
    EXPECT_EQ(made->of(7, 42).size(), 1u);
}

TEST_F(ThrownTest, DebrisFallsBackToItsFloorAndType134EndsAtThePlacementHeightPlusRadius) {
    struct Case {
        uint32_t type;
        int32_t end; // the height it ends at (1/1024)
        bool trails;
    };
    // Objects start at z = 50 units on a floor word of 20 units; kind-6 radius is 10.
    for (const Case c : {Case{134, (20 + 10) << 10, false}, Case{140, 50 << 10, true}}) {
        SCOPED_TRACE(c.type);
        made->calls.clear();
        const uint32_t o = thing(kDebris, 40, c.type, 0, 0, 50);
        MEM_W(shape(o) + s::kFloor) = 20 << 10;
        world->run_frame();
        EXPECT_EQ(word(data(o)), c.end);
        // It starts going upward at 0xC800 or more.
        EXPECT_GE(vel(o, 2), 0xC800);
        // Falling toward the end height: one unit above it survives, and exactly at it the debris
        // is removed.
        MEM_W(shape(o) + s::kVelZ) = -100;
        MEM_W(shape(o) + s::kZ) = c.end + 1;
        world->run_frame();
        EXPECT_FALSE(removed(o)) << "above its end";
        MEM_W(shape(o) + s::kZ) = c.end;
        world->run_frame();
        EXPECT_TRUE(removed(o));
        EXPECT_EQ(made->of(7, 6).size(), 1u);
        EXPECT_EQ(made->of(7, 35).size(), c.trails ? 1u : 0u) << "a trail puff at life 40 only";
    }
    // Type 129 with life 3 is removed after three frames, wherever it is.
    const uint32_t o = thing(kDebris, 3, 129);
    EXPECT_EQ(world->frames_until_removed(o, 10), 3) << "its life ends it in the air";
}

TEST_F(ThrownTest, SparksMultiplyTheirVelocityAndEndByLifeOrMarker) {
    struct Case {
        uint32_t routine, type;
        int32_t factor, marker, alpha;
        uint8_t trail0;
        int16_t end_marker; // a marker value that ends it at once
    };
    const Case cases[] = {
        {kShard, 200, 4, 20, 255, 2, -1},
        {kFastSpark, 8, 5, 5, 128, 1, 0},
        {kFastSpark, 9, 5, 5, 128, 0, 0},
        {kPulsingSpark, 200, 6, 2, 0, 7, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.routine);
        SCOPED_TRACE(c.type);
        const uint32_t o = thing(c.routine, 4, c.type);
        set_vel(o, 100, -200, 300);
        world->run_frame();
        // The first frame multiplies the velocity by the case's factor.
        EXPECT_EQ(vel(o, 0), 100 * c.factor);
        // Z is skipped for the pulsing spark, whose velocity swings over the following frames.
        if (c.routine != kPulsingSpark) {
            EXPECT_EQ(vel(o, 2), 300 * c.factor);
        }
        EXPECT_EQ(marker(o), c.marker);
        EXPECT_EQ(alpha(o), c.alpha);
        EXPECT_EQ(MEM_BU(pose(o) + p::kTrail0), c.trail0);
        // Life 4 drops to 3 on the first frame, so three more frames reach 0.
        EXPECT_EQ(world->frames_until_removed(o, 10), 3) << "life 4 ends at 0";
        // Life 50 survives two frames, so only the marker can end it here. That marker is −1 for
        // the shard and 0 for the others.
        const uint32_t q = thing(c.routine, 50, c.type);
        world->run_frame();
        world->run_frame();
        EXPECT_FALSE(removed(q));
        set_marker(q, c.end_marker);
        world->run_frame();
        EXPECT_TRUE(removed(q));
    }
}

TEST_F(ThrownTest, ThePulsingSparkSwingsItsVelocityBackToZeroInTheSecondFrame) {
    const uint32_t o = thing(kPulsingSpark, 50);
    set_vel(o, 100, -200, 300);
    world->run_frame();
    // The first frame stores derived swing values in the data record, at offsets 8 and 4.
    EXPECT_EQ(word(data(o) + 8), -600);
    EXPECT_EQ(word(data(o) + 4), 1200);
    world->run_frame();
    // By the second frame the x and y velocities have swung back to 0, and the X scale lies
    // between 200 and 1200.
    EXPECT_EQ(vel(o, 0), 0);
    EXPECT_EQ(vel(o, 1), 0);
    EXPECT_GE(pose_half(o, p::kScaleX), 200);
    EXPECT_LT(pose_half(o, p::kScaleX), 1200);
}

} // namespace

} // namespace thrown_test
