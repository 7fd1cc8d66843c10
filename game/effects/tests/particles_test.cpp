// Bubbles, drops and spirals through the kind dispatch; their splashes go through the real
// spawn helper into the recording creation.
#include "effects_fixture.h"

#include <game/logic/testing/fakes.h>

#include <gtest/gtest.h>

namespace particles_test {

namespace {

using namespace game;
using namespace game::fx;
using effects_test::EffectTest;
using game::logic::testing::CreateCall;
namespace s = obj::shape;

// Routine values the tests hand to at() and effect(); each selects the motion step the effect runs
// through the kind dispatch.
constexpr uint32_t kThrownDrop = 0x80046CDC, kWobbleBubble = 0x80046DC8, kCirclingBubble = 0x800472DC,
                   kFlickerBubble = 0x8004A120, kFallingDrop = 0x800490F0, kSpiralIn = 0x800496F8,
                   kSpiralOut = 0x800498AC;

// Fixture that places each particle at x 7, y -3 whole units, so splash positions can be checked
// against fixed numbers.
class ParticlesTest : public EffectTest {
protected:
    // An effect at a height (1/1024 units) with a surface and a floor.
    uint32_t at(uint32_t routine, int32_t z, int32_t surface, int32_t floor = -0x100000, int16_t life = 100,
                uint32_t type = 40) {
        // effect() makes the object with its routine, life and type; the writes below then fix its
        // shape in raw units of 1/1024.
        const uint32_t o = effect(routine, life, type);
        // 7 << 10 is 7168 raw; expect_splash shifts it back by 10 to get 7.
        MEM_W(shape(o) + s::kX) = 7 << 10;
        MEM_W(shape(o) + s::kY) = -3 << 10;
        MEM_W(shape(o) + s::kZ) = z;
        MEM_W(shape(o) + s::kSurface) = surface;
        // The default floor of -0x100000 is -1024 units, far below every height used here, so only
        // the surface can trigger a splash unless a test sets a floor.
        MEM_W(shape(o) + s::kFloor) = floor;
        return o;
    }
    // Raw height, in 1/1024 units.
    int32_t z(uint32_t o) const { return MEM_W(shape(o) + s::kZ); }
    // Signed word at `offset` in the effect's data block, where the spiral and circle routines
    // keep their radius, steps and angle.
    int32_t word(uint32_t o, uint32_t offset) const { return MEM_W(data(o) + offset); }
    // The splash a particle leaves at `height` (whole units): kind 7, at its x and y, in the
    // region its shape had then (3 from the creation, 7 once the motion step looked it up).
    void expect_splash(const CreateCall& c, uint32_t o, int32_t height, uint32_t type, int32_t region = 7) const {
        EXPECT_EQ(c.kind, 7u);
        EXPECT_EQ(c.type, type);
        // The creation gets whole units: the raw position shifted right by 10.
        EXPECT_EQ(c.x, MEM_W(shape(o) + s::kX) >> 10);
        EXPECT_EQ(c.y, MEM_W(shape(o) + s::kY) >> 10);
        EXPECT_EQ(c.z, height);
        EXPECT_EQ(c.region, region);
    }
};

TEST_F(ParticlesTest, AThrownDropSplashesOnlyBelowItsStartAndNeverOnAZeroSurface) {
    auto& made = world->record_creations();
    // Starts at 40 units with a zero surface; the default type is 40.
    const uint32_t drop = at(kThrownDrop, 40 << 10, 0);
    // Type 41 keeps it apart from the drop; it starts at height 0 on a zero surface.
    const uint32_t level = at(kThrownDrop, 0, 0, -0x100000, 100, 41);
    // A result of 0 means the drop was still present after all 30 frames.
    EXPECT_EQ(world->frames_until_removed(drop, 30), 0) << "it never falls below its start by itself";
    EXPECT_EQ(MEM_W(shape(drop) + s::kSurface), 40 << 10) << "the start height is its surface";
    // 60 raw units above its start after the frames, with a non-negative vertical velocity below,
    // so it has not come down.
    EXPECT_EQ(z(drop), (40 << 10) + 60);
    EXPECT_EQ(size(drop), 150);
    EXPECT_GE(MEM_W(shape(drop) + s::kVelZ), 0);
    // Moved 5 units under its zero surface; the check below shows it still does not splash.
    MEM_W(shape(level) + s::kZ) = -5 << 10;
    EXPECT_EQ(world->frames_until_removed(level, 5), 0) << "a zero surface never splashes";
    EXPECT_TRUE(made.calls.empty());
    // One raw unit below the stored start of 40960 puts it under its surface for the first time.
    MEM_W(shape(drop) + s::kZ) = (40 << 10) - 1;
    EXPECT_EQ(world->frames_until_removed(drop, 1), 1);
    ASSERT_EQ(made.calls.size(), 1u);
    // Splash at 40 units with type 3 in region 7, after the motion step has looked the region up.
    expect_splash(made.calls[0], drop, 40, 3);
    EXPECT_EQ(made.calls[0].x, 7);
}

TEST_F(ParticlesTest, TheWobblingBubbleRisesWithTheParentsVelocityAndSplashesAtItsSurface) {
    auto& made = world->record_creations();
    // A kind-6 parent whose horizontal and vertical velocities the bubble copies on its first
    // frame.
    const uint32_t parent = world->builder().add({.kind = 6});
    MEM_W(MEM_WU(parent + obj::kShape) + s::kVelX) = 11;
    MEM_W(MEM_WU(parent + obj::kShape) + s::kVelZ) = -22;
    // Starts at height 0 with a surface 4 units up.
    const uint32_t o = at(kWobbleBubble, 0, 4 << 10);
    MEM_WU(o + obj::kParent) = parent;
    // Replays the draws the bubble makes on its first frame, in order: two wobble phases, then the
    // one that sets its radius.
    auto first = first_generator();
    const uint32_t wx = first.next(), wy = first.next();
    // The low three bits with 8 set give a radius from 8 to 15; a draw ending in 5 gives 13, and a
    // size of 13 x 25 = 325.
    const int32_t t = static_cast<int32_t>((first.next() & 7) | 8);
    world->run_frame();
    EXPECT_EQ(MEM_W(shape(o) + s::kVelX), 11);
    EXPECT_EQ(MEM_W(shape(o) + s::kVelZ), -22);
    EXPECT_EQ(half(shape(o) + s::kRadius), t);
    EXPECT_EQ(size(o), t * 25);
    EXPECT_EQ(z(o), 0) << "the first rise is 0";
    // Cosine as the sine table read a quarter turn (1024 of 4096) further on, wrapped to 12 bits.
    const auto cos = [&](uint32_t a) {
        return static_cast<int32_t>(MEM_H(obj::kSineTable + 2 * ((a + 1024) & 0xFFF)));
    };
    // The start position moved by a quarter of the cosine at the drawn phase plus 255.
    EXPECT_EQ(MEM_W(shape(o) + s::kX), (7 << 10) + cos(wx + 255) / 4);
    EXPECT_EQ(MEM_W(shape(o) + s::kY), (-3 << 10) + cos(wy + 255) / 4);
    EXPECT_EQ(alpha(o), 196);
    world->run_frame();
    world->run_frame();
    // Rises of 0, 1 and 2 units over three frames make 0 + 1024 + 2048 raw.
    EXPECT_EQ(z(o), 1024 + 2048) << "the rise grows by a unit a frame";
    EXPECT_TRUE(made.calls.empty());
    world->run_frame(); // from 3 units, below the surface of 4, to 6
    // The frame that carries it past the surface does not yet remove it; removal and splash come
    // on the next frame.
    EXPECT_FALSE(removed(o));
    world->run_frame();
    EXPECT_TRUE(removed(o));
    ASSERT_EQ(made.calls.size(), 1u);
    // The splash sits at the surface height of 4 units, not at the bubble's own height of 6.
    EXPECT_EQ(made.calls[0].z, 4);
    EXPECT_EQ(made.calls[0].type, 3u);

    // One raw unit above a zero surface.
    const uint32_t dry = at(kWobbleBubble, 1, 0);
    EXPECT_EQ(world->frames_until_removed(dry, 1), 1) << "a zero surface: splashes at 0 at once when above it";
    EXPECT_EQ(made.calls.back().z, 0);
}

TEST_F(ParticlesTest, CirclingBubblesSplashOneFrameBeforeTheyCrossTheSurface) {
    auto& made = world->record_creations();
    // Both routines share the rule, so each is run through the same steps with its own trace.
    for (const uint32_t routine : {kCirclingBubble, kFlickerBubble}) {
        SCOPED_TRACE(routine);
        // Clears the previous routine's splash so each pass counts exactly one.
        made.calls.clear();
        const uint32_t o = at(routine, 0, 100 << 10);
        world->run_frame();
        // After the first frame the vertical velocity holds the per-frame rise the next frame will
        // add.
        const int32_t rise = MEM_W(shape(o) + s::kVelZ);
        ASSERT_GT(rise, 0);
        // z plus the rise ends one raw unit short of the surface: with a rise of 10240, z is 92159
        // and the bubble stays.
        MEM_W(shape(o) + s::kZ) = (100 << 10) - rise - 1;
        world->run_frame();
        EXPECT_FALSE(removed(o));
        // z plus the rise now equals the surface exactly, at 92160 in the same example.
        MEM_W(shape(o) + s::kZ) = (100 << 10) - rise;
        world->run_frame();
        EXPECT_TRUE(removed(o)) << "z plus the velocity about to be applied reaches the surface";
        ASSERT_EQ(made.calls.size(), 1u);
        expect_splash(made.calls[0], o, 100, 3);
    }
}

TEST_F(ParticlesTest, CirclingBubblesCircleTheirStartAndFade) {
    // Life 30, so the fading can be seen within a few frames.
    const uint32_t o = at(kCirclingBubble, 0, 0, -0x100000, 30);
    auto first = first_generator();
    // The first draw gives a width of 10 to 17, used for both sprite bytes and, in units, for the
    // rise; the second gives the start angle.
    const uint32_t width = (first.next() & 7) + 10;
    const uint32_t angle = first.next() & 0xFFF;
    world->run_frame();
    EXPECT_EQ(MEM_BU(sprite(o) + sprite::k0x08), width);
    EXPECT_EQ(MEM_BU(sprite(o) + sprite::k0x09), width);
    EXPECT_EQ(MEM_W(shape(o) + s::kVelZ), static_cast<int32_t>(width) * 1024);
    // x is the start plus the raw sine at the drawn angle.
    EXPECT_EQ(MEM_W(shape(o) + s::kX), (7 << 10) + MEM_H(obj::kSineTable + 2 * angle));
    // The stored angle is already stepped a sixteenth of a turn on: 256 of 4096, wrapped to 12
    // bits.
    EXPECT_EQ(word(o, circle::kAngle), static_cast<int32_t>((angle + 256) & 0xFFF));
    EXPECT_EQ(half(shape(o) + s::k0x68), 1);
    EXPECT_EQ(alpha(o), 255) << "29 is not below 25";
    for (int i = 0; i < 6; i++) {
        world->run_frame();
    }
    // Seven frames take the life from 30 to 23, below 25, and the opacity is 23 x 10 = 230.
    EXPECT_EQ(alpha(o), 230);
}

TEST_F(ParticlesTest, TheFallingDropSplashesAtTheFloorAndTheSurfaceInOneFrame) {
    auto& made = world->record_creations();
    // Starts at 3 units, with the floor at 5 and the surface at 10 both above it.
    const uint32_t o = at(kFallingDrop, 3 << 10, 10 << 10, 5 << 10);
    world->run_frame();
    EXPECT_TRUE(removed(o));
    ASSERT_EQ(made.calls.size(), 2u);
    // The floor splash comes first; both carry the drop's own type 40 and region 3, since no
    // motion step has looked the region up in that frame.
    expect_splash(made.calls[0], o, 5, 40, 3);
    expect_splash(made.calls[1], o, 10, 40, 3);
    // At 20 units it is above both heights and is still present after five frames.
    const uint32_t above = at(kFallingDrop, 20 << 10, 10 << 10, 5 << 10);
    EXPECT_EQ(world->frames_until_removed(above, 5), 0);
}

TEST_F(ParticlesTest, TheSpiralInPlacesItselfAtTheWrappedProduct) {
    // A parent effect whose data word the spiral reads to choose its angle.
    const uint32_t parent = effect(0x800495B4, 100, 41);
    MEM_W(data(parent)) = 7; // 7 mod 3 = 1: a quarter turn, sine 16384
    // Life 51, so the routine's steps come out as whole divisions by 50.
    const uint32_t o = at(kSpiralIn, 0, 0, -0x100000, 51);
    MEM_WU(o + obj::kParent) = parent;
    world->run_frame();
    // 16384 x 204800 wraps to -939524096; shifted right by 14 that is -57344.
    EXPECT_EQ(MEM_W(shape(o) + s::kX), (7 << 10) - 57344);
    EXPECT_EQ(MEM_W(shape(o) + s::kY), -3 << 10) << "the cosine of a quarter turn is 0";
    // 0x32000 is 204800, so the step is 4096 and the radius after one frame is 200704.
    EXPECT_EQ(word(o, circle::kRadiusStep), 0x32000 / 50);
    EXPECT_EQ(word(o, circle::kRadius), 0x32000 - 0x32000 / 50);
    // The height follows the radius.
    EXPECT_EQ(z(o), 0x32000 - 0x32000 / 50);
    // The parent's quarter turn of 1024 plus an angle step of 100.
    EXPECT_EQ(word(o, circle::kAngle), 1124);
    EXPECT_EQ(alpha(o), 10);
    // A radius of 1000 is below the 4096 step, so the next step would go negative.
    MEM_W(data(o) + circle::kRadius) = 1000;
    world->run_frame();
    EXPECT_EQ(word(o, circle::kRadius), 0) << "held at 0";

    // Type 42 keeps it apart from the spiral in; it shares the same parent.
    const uint32_t out = at(kSpiralOut, 0, 0, -0x100000, 100, 42);
    MEM_WU(out + obj::kParent) = parent;
    world->run_frame();
    world->run_frame();
    // The radius grows by 0x2800 (10240) a frame from 0, so two frames give 20480.
    EXPECT_EQ(word(out, circle::kRadius), 2 * 0x2800);
    // Two angle steps of 100 on top of the parent's quarter turn.
    EXPECT_EQ(word(out, circle::kAngle), 1024 + 200);
    EXPECT_EQ(z(out), 2 * 0x2800);
    EXPECT_EQ(alpha(out), 235);
    // Placed with the first frame's angle of 1124 and radius of 10240: sine times radius, shifted
    // right by 14.
    EXPECT_EQ(MEM_W(shape(out) + s::kX), (7 << 10) + ((MEM_H(obj::kSineTable + 2 * 1124) * 0x2800) >> 14))
        << "placed with the radius and angle of the frame before";
}

TEST_F(ParticlesTest, ASpiralMadeWithALifeOfOneStandsStill) {
    // The common update counts the life of 1 to 0 before the first frame.
    const uint32_t o = at(kSpiralIn, 0, 0, -0x100000, 1);
    // The routine sees life 0 on its first frame.
    world->run_frame();
    // With life 0 the steps stay 0, so the radius and height keep the 0x32000 (204800) start.
    EXPECT_EQ(word(o, circle::kRadiusStep), 0);
    EXPECT_EQ(word(o, circle::kFallStep), 0);
    EXPECT_EQ(word(o, circle::kRadius), 0x32000);
    EXPECT_EQ(z(o), 0x32000);
}

TEST_F(ParticlesTest, RisersCountTheirLives) {
    // A plain riser with life 100 and a wide riser with its own countdown starting from life 12.
    const uint32_t riser = effect(0x80047430, 100, 40);
    const uint32_t wide = effect(0x8004A8AC, 12, 41);
    auto first = first_generator();
    first.next(); // the wide riser, newest and so first in the update list
    first.next();
    // The third draw, below 10 plus 10, replaces the plain riser's life with a value from 10 to
    // 19.
    const int32_t drawn = first.below(10) + 10;
    world->run_frame();
    EXPECT_EQ(life(riser), drawn);
    // 0x2000 raw is a rise of two units a frame.
    EXPECT_EQ(MEM_W(shape(riser) + s::kVelZ), 0x2000);
    EXPECT_EQ(life(wide), 10) << "its own countdown beside the common one";
    EXPECT_EQ(alpha(wide), 128);
    EXPECT_EQ(size(wide), 1324);
    EXPECT_EQ(MEM_W(shape(wide) + s::kVelZ), 0x7800);
    std::vector<int32_t> alphas;
    // Records the opacity each frame until removal, stopping after 10 frames in case it never
    // ends.
    while (!removed(wide) && alphas.size() < 10) {
        world->run_frame();
        alphas.push_back(alpha(wide));
    }
    EXPECT_EQ(alphas, (std::vector<int32_t>{128, 96, 64, 32, 0})) << "8, 6, 4, 2, 0: ends at 0";
}

} // namespace

} // namespace particles_test
