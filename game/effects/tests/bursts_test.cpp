// Growing and fading bursts: kind-6 objects that scale their model instance by their life,
// count it down themselves and end at its end.
#include "effects_fixture.h"

#include <game/logic/testing/fakes.h>

#include <gtest/gtest.h>

namespace bursts_test {

namespace {

using namespace game;
using namespace game::fx;
using effects_test::EffectTest;
namespace p = obj::pose;
namespace s = obj::shape;

// Routine addresses of the five burst kinds. piece() hands one to each kind-6 object it describes,
// and the object runs that routine every frame.
constexpr uint32_t kCloud = 0x8004C7B0, kPuff = 0x8004CA54, kFlash = 0x8004D33C, kRing = 0x8004D4BC,
                   kColumn = 0x8004E4F4;

using Scale = std::array<int32_t, 3>;

class BurstsTest : public EffectTest {
protected:
    // Reads the three signed scale halfwords from the object's pose block in X, Y, Z order, so a
    // test can compare a whole triple against a Scale literal.
    Scale scale(uint32_t o) const {
        return {half(pose(o) + p::kScaleX), half(pose(o) + p::kScaleY), half(pose(o) + p::kScaleZ)};
    }
    void SetUp() override {
        EffectTest::SetUp();
        // The trail test makes a trail at counter 10 and none at 11, so a counter of 1 keeps the
        // other tests' clouds from creating extra trail objects.
        MEM_W(obj::kFrameCounter) = 1; // no cloud trails unless a test asks for them
    }
};

// Each routine gets its own type, 40 to 44, because describe_piece ties a description to a type. A
// life of 12 must end after exactly 12 frames with the counter at 0, and the routine counts it
// down itself.
TEST_F(BurstsTest, EachBurstEndsItselfWhenItsLifeRunsOut) {
    uint32_t type = 40;
    for (const uint32_t routine : {kCloud, kPuff, kFlash, kRing, kColumn}) {
        SCOPED_TRACE(routine);
        const uint32_t o = piece(routine, 12, type++);
        EXPECT_EQ(world->frames_until_removed(o, 30), 12);
        EXPECT_EQ(life(o), 0);
    }
}

// Collects scale and alpha after each frame, and the cap of 10 stops the loop if the flash never
// ends. From life 5 on, each frame takes 100, 100 and 2000 off: seen[3], at life 5, holds -100,
// and seen[7], at life 1, holds -500 and -10000.
TEST_F(BurstsTest, AFlashWithLifeEightNeverGrows) {
    const uint32_t o = piece(kFlash, 8);
    std::vector<Scale> seen;
    std::vector<int32_t> alphas;
    while (!removed(o) && seen.size() < 10) {
        world->run_frame();
        seen.push_back(scale(o));
        alphas.push_back(alpha(o));
    }
    ASSERT_EQ(seen.size(), 8u);
    EXPECT_EQ(seen[2], (Scale{0, 0, 0})) << "lives 8, 7 and 6 leave the scale";
    EXPECT_EQ(seen[3], (Scale{-100, -100, -2000}));
    EXPECT_EQ(seen[7], (Scale{-500, -500, -10000}));
    // The frame at life 8 shows 7 * 16 = 112, the frame at life 2 shows 16, and the last frame
    // keeps that value.
    EXPECT_EQ(alphas[0], 7 * 16);
    EXPECT_EQ(alphas[6], 16);
    EXPECT_EQ(alphas[7], 16) << "the last frame ends without a fade";

    // A second flash with life 12, on its own type, grows on its first frame instead: 400, 400,
    // 2000 at alpha 160.
    const uint32_t tall = piece(kFlash, 12, 41);
    world->run_frame();
    EXPECT_EQ(scale(tall), (Scale{400, 400, 2000}));
    EXPECT_EQ(alpha(tall), 160);
}

// Each row pairs a type with the radius and centre it gets (reach), the 0x68 halfword (marker) and
// whether bit 0x100 of the second flag word survives. Only type 69 gets reach 125 and loses the
// bit.
TEST_F(BurstsTest, TheFlashTakesItsReachAndMarkerFromItsType) {
    const struct {
        uint32_t type;
        int32_t reach, marker;
        bool keeps_0x100;
    } cases[] = {{69, 125, 1, false}, {103, 250, 3, true}, {11, 250, 500, true}, {40, 250, 10, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        world->describe_piece(c.type, kFlash, 20);
        const uint32_t o = world->create(obj::kind::kPiece, c.type);
        // Both bits are set before the frame, so each row shows whether 0x100 is cleared while 0x4
        // is kept.
        MEM_WU(o + obj::kFlags2) = 0x100 | 0x4;
        world->run_frame();
        EXPECT_EQ(half(shape(o) + s::kRadius), c.reach);
        EXPECT_EQ(half(shape(o) + s::kCentre), c.reach);
        EXPECT_EQ(half(shape(o) + s::k0x68), c.marker);
        EXPECT_EQ(MEM_WU(o + obj::kFlags2), c.keeps_0x100 ? 0x104u : 0x4u);
    }
}

// At life 6 the first frame grows the ring to 300, 300, 450 at alpha 20. Every later frame takes
// 800 off Z, so after five more frames Z is 450 - 5 * 800 = -3550 while X and Y stay at 300.
TEST_F(BurstsTest, ARingWithLifeSixGrowsOnceThenFlattens) {
    const uint32_t o = piece(kRing, 6);
    world->run_frame();
    EXPECT_EQ(scale(o), (Scale{300, 300, 450}));
    EXPECT_EQ(alpha(o), 20);
    world->run_frame();
    EXPECT_EQ(scale(o), (Scale{300, 300, -350}));
    EXPECT_EQ(world->frames_until_removed(o, 10), 4);
    EXPECT_EQ(scale(o), (Scale{300, 300, 450 - 5 * 800}));
}

// At life 13 the first frame sets X scale 700 and radius 75. Z starts at 1024 and gains 2000 at
// lives 13, 12 and 11. Eleven frames cover lives 13 down to 3, and lives 5, 4 and 3 take the 6000
// back, so lives 10 to 6 must leave Z alone.
TEST_F(BurstsTest, AColumnStretchesAndShrinks) {
    const uint32_t o = piece(kColumn, 13);
    world->run_frame();
    EXPECT_EQ(scale(o)[0], 700);
    EXPECT_EQ(half(shape(o) + s::kRadius), 75);
    world->run_frame();
    world->run_frame();
    EXPECT_EQ(scale(o)[2], 1024 + 3 * 2000) << "lives 13, 12 and 11";
    for (int i = 0; i < 8; i++) {
        world->run_frame();
    }
    EXPECT_EQ(scale(o)[2], 1024 + 6000 - 3 * 2000) << "lives 5, 4 and 3";
}

TEST_F(BurstsTest, ACloudBurstsWithItsParentAndGrowsFasterWithAShorterLife) {
    // A kind-2 parent. Setting the 0x68 halfword of its shape to -1 brings on the cloud's burst
    // frame.
    const uint32_t parent = world->builder().add({.kind = 2});
    const uint32_t o = piece(kCloud, 100);
    MEM_WU(o + obj::kParent) = parent;
    // The first frame scales the cloud to 125, sets flag bits 0x300000 and sets roll 200.
    world->run_frame();
    EXPECT_EQ(scale(o), (Scale{125, 125, 125}));
    EXPECT_EQ(MEM_WU(o + obj::kFlags) & 0x300000, 0x300000u);
    EXPECT_EQ(half(pose(o) + p::kRoll), 200);
    MEM_H(MEM_WU(parent + obj::kShape) + s::k0x68) = -1;
    // The reference is copied after the first frame, so its three draws line up with the ones the
    // burst frame makes. Each draw, next() % 16 - 8, lies in -8..7 and is multiplied by 1024.
    auto first = first_generator();
    const int32_t kx = static_cast<int32_t>(first.next() % 16) - 8, ky = static_cast<int32_t>(first.next() % 16) - 8,
                  kz = static_cast<int32_t>(first.next() % 16) - 8;
    MEM_W(shape(o) + s::kVelX) = 5555;
    world->run_frame();
    EXPECT_EQ(MEM_W(shape(o) + s::kVelX), kx * 1024) << "the velocity is replaced by the kick";
    EXPECT_EQ(MEM_W(shape(o) + s::kVelY), ky * 1024);
    EXPECT_EQ(MEM_W(shape(o) + s::kVelZ), kz * 1024);
    EXPECT_EQ(half(shape(o) + s::k0x68), -2);
    EXPECT_EQ(life(o), 29) << "cut to 30, then counted down";
    EXPECT_EQ(scale(o), (Scale{250, 250, 250}));
    // Clearing the parent's halfword shows that the kick is not repeated while the scale keeps
    // growing.
    MEM_H(MEM_WU(parent + obj::kShape) + s::k0x68) = 0;
    world->run_frame();
    EXPECT_EQ(scale(o), (Scale{375, 375, 375})) << "125 a frame";
    EXPECT_EQ(MEM_W(shape(o) + s::kVelX), kx * 1024) << "kicked once";
    // These frames take the life from 28 to 14. The last of them starts at life 15 and keeps the
    // velocity. The next frame starts at 14, zeroes the velocity, sets trail byte 0 and marker -3,
    // and the cloud then lasts exactly 13 more frames.
    for (int i = 0; i < 14; i++) {
        world->run_frame();
    }
    EXPECT_EQ(MEM_W(shape(o) + s::kVelX), kx * 1024) << "a life of 15 keeps it moving";
    world->run_frame();
    EXPECT_EQ(life(o), 13);
    EXPECT_EQ(MEM_W(shape(o) + s::kVelX), 0) << "stopped below 15";
    EXPECT_EQ(MEM_BU(pose(o) + p::kTrail0), 255u);
    EXPECT_EQ(half(shape(o) + s::k0x68), -3);
    EXPECT_EQ(world->frames_until_removed(o, 20), 13);
}

TEST_F(BurstsTest, ACloudLeavesATrailEveryFifthFrameWhileItsLifeIsAbove15) {
    // Type 52 is the trail's effect description. It carries gravity so the test can see the trail
    // clear it.
    world->describe_effect(52, 0x80047FD8, 10, 0, game::effects::testing::kRoutineFlags | obj::flag::kGravity);
    const uint32_t o = piece(kCloud, 20);
    // The cloud's X, 3 << 10 = 3072, is set so the trail's copied position can be checked.
    MEM_W(shape(o) + s::kX) = 3 << 10;
    // Counter 10, a multiple of five, and life 20, above 15, both allow a trail.
    MEM_W(obj::kFrameCounter) = 10;
    world->run_frame();
    const uint32_t trail = MEM_WU(obj::kLastCreated);
    ASSERT_NE(trail, o);
    EXPECT_EQ(MEM_BU(trail + obj::kKind), 7u);
    EXPECT_EQ(MEM_BU(trail + obj::kType), 52u);
    EXPECT_EQ(MEM_W(shape(trail) + s::kX), 3 << 10);
    EXPECT_EQ(flags(trail) & obj::flag::kGravity, 0u) << "the description's gravity is cleared";
    EXPECT_NE(flags(trail) & obj::flag::kActive, 0u);
    // The trail's point lookup goes through the cloud. Life 20 looks up point 9, and the next
    // frame, at an odd life, looks up point 11.
    EXPECT_EQ(world->points.lookups.back().object, o);
    EXPECT_EQ(world->points.lookups.back().code, 9u) << "an even life looks up point 9";
    world->run_frame();
    EXPECT_EQ(world->points.lookups.back().code, 11u);
    EXPECT_NE(MEM_WU(obj::kLastCreated), trail);
    // From here neither frame may create or look up anything. Counter 11 is not a multiple of
    // five, and at counter 15 the life is forced to 15, which is not above 15.
    MEM_W(obj::kFrameCounter) = 11;
    const uint32_t last = MEM_WU(obj::kLastCreated);
    const size_t lookups = world->points.lookups.size();
    world->run_frame();
    MEM_W(obj::kFrameCounter) = 15;
    MEM_H(shape(o) + s::kLife) = 15;
    world->run_frame();
    EXPECT_EQ(MEM_WU(obj::kLastCreated), last) << "not on frame 11, nor at a life of 15";
    EXPECT_EQ(world->points.lookups.size(), lookups);
}

// The reference draws in the routine's order. First come three growths, each below(25) + 25, so
// 25..49. Then roll, (next & 0x3FF) - 512, in -512..511. Then turn, below(150) + 200, in 200..349.
// Any change in draw order shifts every expected value.
TEST_F(BurstsTest, ThePuffDrawsItsGrowthXThenYThenZ) {
    const uint32_t o = piece(kPuff, 30);
    auto first = first_generator();
    const int32_t gx = first.below(25) + 25, gy = first.below(25) + 25, gz = first.below(25) + 25;
    const int32_t roll = static_cast<int32_t>(first.next() & 0x3FF) - 512;
    const int32_t turn = first.below(150) + 200;
    world->run_frame();
    EXPECT_EQ(scale(o), (Scale{500 + gx, 500 + gy, 500 + gz}));
    EXPECT_EQ(half(pose(o) + p::kRoll), roll);
    EXPECT_EQ(half(pose(o) + p::kHeading), turn);
    EXPECT_EQ(half(shape(o) + s::k0x68), 20);
    EXPECT_EQ(alpha(o), 0);
    // At life 14 the frame sets marker -3 and trail byte 1 to 255, as the cloud does once its life
    // is below 15.
    MEM_H(shape(o) + s::kLife) = 14;
    world->run_frame();
    EXPECT_EQ(half(shape(o) + s::k0x68), -3);
    EXPECT_EQ(MEM_BU(pose(o) + p::kTrail1), 255u);
}

} // namespace

} // namespace bursts_test
