// Fading and growing sprites: effect objects made through the real creation and run
// through the kind dispatch, so that the common effect update has counted their life down
// before each routine runs.
#include "effects_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace sprites_test {

namespace {

using namespace game;
using namespace game::fx;
using effects_test::EffectTest;
using game::effects::testing::Colours;
namespace s = obj::shape;

// Checks effect routines by creating each effect through the fixture's `effect` helper, stepping
// whole frames with `world->run_frame` and reading alpha, size, life and shape fields after each
// frame. Every frame goes through the kind dispatch, so the common effect update has already
// lowered an object's life before its routine runs, and expected lives sit one step below the
// starting life. The fixture adds a generic per-frame sampler, two field readers for it, and a
// walk of list 7. Tests that depend on random draws replay `first_generator()` before the frame to
// predict the values the routine will draw.
class SpritesTest : public EffectTest {
public:
    // Checks `removed` before each frame, so an object removed during its fourth frame still
    // yields four entries, the last read after removal. The vector is shorter than `frames`
    // whenever the object ends early.
    std::vector<int32_t> run(uint32_t object, int frames, int32_t (SpritesTest::*read)(uint32_t) const) {
        std::vector<int32_t> seen;
        for (int i = 0; i < frames && !removed(object); i++) {
            world->run_frame();
            seen.push_back((this->*read)(object));
        }
        return seen;
    }
    int32_t z(uint32_t object) const { return MEM_W(shape(object) + s::kZ); }
    // The signed halfword at `s::k0x68`, read as the marker several routines step or arm.
    int32_t marker(uint32_t object) const { return half(shape(object) + s::k0x68); }
    // The objects of the update list in the order the update pass visits them.
    std::vector<uint32_t> update_order() const {
        std::vector<uint32_t> order;
        // Follows the list-7 next links from the head until a zero link. Random draws are taken
        // per object in this order, so it can differ from creation order.
        for (uint32_t o = MEM_WU(obj::list_head(7)); o != 0; o = MEM_WU(o + obj::list_next(7))) {
            order.push_back(o);
        }
        return order;
    }
};

TEST_F(SpritesTest, TheGrowingRingLastsExactly32Frames) {
    const uint32_t o = effect(0x80046C44, 100);
    std::vector<int32_t> alphas, sizes;
    while (!removed(o) && alphas.size() < 40) {
        world->run_frame();
        alphas.push_back(alpha(o));
        sizes.push_back(size(o));
    }
    // Alpha falls by 8 a frame: 247 at frame 1, 7 at frame 31 and -1 at frame 32. The negative
    // level ends the ring while life, 100 less 32, is still 68. Size grows by 2 a frame, from 32
    // to 32 + 31 * 2 = 94.
    ASSERT_EQ(alphas.size(), 32u);
    EXPECT_EQ(alphas.front(), 247);
    EXPECT_EQ(alphas[30], 7);
    EXPECT_EQ(alphas.back(), -1);
    EXPECT_EQ(sizes.front(), 32);
    EXPECT_EQ(sizes.back(), 94);
    EXPECT_EQ(life(o), 68) << "ended by its own level, not its life";
}

TEST_F(SpritesTest, TheFadeOverTheStartingLifeKeepsItsMarker) {
    const uint32_t long_lived = effect(0x800479A8, 300, 40);
    const uint32_t short_lived = effect(0x800479A8, 11, 41);
    const uint32_t at_once = effect(0x800479A8, 1, 42);
    std::vector<int32_t> faint, fading, none;
    for (int i = 0; i < 3; i++) {
        world->run_frame();
        faint.push_back(alpha(long_lived));
        fading.push_back(alpha(short_lived));
        none.push_back(alpha(at_once));
    }
    EXPECT_EQ(faint, (std::vector<int32_t>{0, 0, 0})) << "250 / 299 is 0";
    EXPECT_EQ(half(shape(short_lived) + s::k0x68), 10);
    // Alpha is 250 divided by the marker, then times the life. For a marker of 10 that is 25 per
    // unit, giving 250, 225 and 200 as life goes 10, 9, 8. For a marker of 299, 250 / 299
    // truncates to 0.
    EXPECT_EQ(fading, (std::vector<int32_t>{250, 225, 200}));
    EXPECT_EQ(half(shape(at_once) + s::k0x68), 0) << "a life of 1 was counted to 0 before the first call";
    EXPECT_EQ(none, (std::vector<int32_t>{0, 0, 0})) << "a marker of 0 gives alpha 0, also at life -1";
    EXPECT_TRUE(removed(at_once));

    const uint32_t thrown = effect(0x800479A8, 20, 74);
    auto first = first_generator();
    // For type 74 the first draw, masked to 12 bits, picks an angle. Y reads the table 1024
    // entries further on, wrapping at 4096, and both halve the table value.
    const uint32_t r = first.next() & 0xFFF;
    world->run_frame();
    EXPECT_EQ(MEM_W(shape(thrown) + s::kVelX), MEM_H(obj::kSineTable + 2 * r) / 2);
    EXPECT_EQ(MEM_W(shape(thrown) + s::kVelY), MEM_H(obj::kSineTable + 2 * ((r + 1024) & 0xFFF)) / 2);
}

TEST_F(SpritesTest, TheSinkingSpinnerRestsOneRadiusAboveTheFloorAndWidens) {
    const uint32_t o = effect(0x80047C84, 100);
    const uint32_t sh = shape(o);
    MEM_W(sh + s::kFloor) = 20 * 1024;
    MEM_W(sh + s::kZ) = 50 * 1024;
    auto first = first_generator();
    // The first draw is discarded here, and the second is the spin the first frame stores.
    first.next();
    const uint32_t spin = first.next();
    world->run_frame();
    EXPECT_EQ(MEM_HU(sprite(o) + sprite::kSpin), spin) << "the first frame's spin replaces the every-frame one";
    EXPECT_EQ(size(o), 225);
    EXPECT_EQ(MEM_BU(sprite(o) + sprite::k0x09), 0u);
    // A z of 25 units is below the floor of 20 plus the radius of 10, so this frame counts as
    // touching.
    MEM_W(sh + s::kZ) = 25 * 1024;
    MEM_W(sh + s::kVelX) = 300;
    MEM_W(sh + s::kVelZ) = -900;
    world->run_frame();
    EXPECT_EQ(z(o), 30 * 1024) << "floor plus the radius of 10";
    EXPECT_EQ(MEM_W(sh + s::kVelX), 0);
    EXPECT_EQ(MEM_W(sh + s::kVelZ), 0);
    // Touching cuts the life from 98 to 10 and sets the width byte to 10. On the next frame only
    // the common countdown lowers the life, to 9.
    EXPECT_EQ(life(o), 10);
    EXPECT_EQ(MEM_BU(sprite(o) + sprite::k0x09), 10u);
    world->run_frame();
    EXPECT_EQ(MEM_BU(sprite(o) + sprite::k0x09), 20u) << "widens each frame it touches";
    EXPECT_EQ(life(o), 9) << "a life of 10 or less is kept";
}

TEST_F(SpritesTest, SettlingDustClearsGravityOnlyAtItsFirstLanding) {
    world->describe_effect(40, 0x8004765C, 100, 0, game::effects::testing::kRoutineFlags | obj::flag::kGravity);
    const uint32_t o = world->create(obj::kind::kEffect, 40);
    // The ground is set before the first frame, so the first landing snaps z to 10 units and
    // clears the gravity flag.
    MEM_W(data(o) + dust::kGround) = 10 * 1024;
    world->run_frame();
    EXPECT_EQ(z(o), 10 * 1024);
    EXPECT_EQ(life(o), 25);
    EXPECT_EQ(alpha(o), 125);
    EXPECT_EQ(size(o), 150);
    EXPECT_EQ(flags(o) & obj::flag::kGravity, 0u);
    world->run_frame();
    world->run_frame();
    // Dropping z below the ground makes the next frame land again. Life has run 24, 23, 22 over
    // the three frames since the first landing and is not reset to 25.
    MEM_W(shape(o) + s::kZ) = 0;
    world->run_frame();
    EXPECT_EQ(z(o), 10 * 1024);
    EXPECT_EQ(life(o), 22) << "a later landing keeps the running life";
    for (int i = 0; i < 8; i++) {
        world->run_frame();
    }
    EXPECT_EQ(size(o), 1000) << "held at 1000";
}

TEST_F(SpritesTest, BurstsRiseAndGrowFasterOnlyForTypes36And42) {
    const struct {
        uint32_t type;
        int32_t size, rise;
    } cases[] = {{36, 1000, 0x1C00}, {42, 1000, 0x1C00}, {40, 1024 + 400, 0}, {35, 1024 + 400, 0}};
    // Each case makes a fresh object and runs two frames. For the other types the expected size
    // 1424 is 1024 plus 400, with no upward velocity.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const uint32_t o = effect(0x80048084, 100, c.type);
        world->run_frame();
        world->run_frame();
        EXPECT_EQ(size(o), c.size);
        EXPECT_EQ(MEM_W(shape(o) + s::kVelZ), c.rise);
        EXPECT_EQ(alpha(o), 255);
    }
}

TEST_F(SpritesTest, TheFlagDroppingFadeKeepsOnlyTheRemoveFlag) {
    world->describe_effect(40, 0x80049EFC, 3, 0, game::effects::testing::kRoutineFlags | obj::flag::k0x80);
    const uint32_t o = world->create(obj::kind::kEffect, 40);
    // With a starting life of 3 the object lasts four frames and loses 25 alpha in each, ending at
    // 255 - 100 = 155 with every flag but `kDead` cleared, `k0x80` included.
    EXPECT_EQ(world->frames_until_removed(o, 10), 4);
    EXPECT_EQ(flags(o), obj::flag::kDead);
    EXPECT_EQ(alpha(o), 255 - 4 * 25);
}

TEST_F(SpritesTest, TheOwnCountdownRunsBesideTheCommonOne) {
    const uint32_t o = effect(0x8004A09C, 20);
    std::vector<int32_t> lives;
    for (int i = 0; i < 3; i++) {
        world->run_frame();
        lives.push_back(life(o));
    }
    // Life drops by 2 a frame: once in the common update and once in the routine's own countdown.
    EXPECT_EQ(lives, (std::vector<int32_t>{18, 16, 14}));
    EXPECT_EQ(alpha(o), 14 * 16);
    // Each frame adds 520 - 2 * 255 = 10 to the size, so three frames give 1054.
    EXPECT_EQ(size(o), 1024 + 10 + 10 + 10) << "520 less twice the alpha of 255, each frame";
    // From 14, two a frame reaches 0 in seven frames, so removal happens at life 0 rather than
    // below it.
    EXPECT_EQ(world->frames_until_removed(o, 20), 7);
    EXPECT_EQ(life(o), 0);
}

TEST_F(SpritesTest, WideningSpriteStepsItsMarkerToOneHundredAndOne) {
    const uint32_t o = effect(0x80049A7C, 5);
    const auto markers = run(o, 12, &SpritesTest::marker);
    // The marker rises by 10 a frame from 11 and holds at 101. After 12 frames the life reads 10,
    // although the effect was created with 5.
    EXPECT_EQ(markers, (std::vector<int32_t>{11, 21, 31, 41, 51, 61, 71, 81, 91, 101, 101, 101}));
    EXPECT_EQ(MEM_BU(sprite(o) + sprite::k0x08), 101u);
    EXPECT_EQ(MEM_BU(sprite(o) + sprite::k0x09), 101u);
    EXPECT_EQ(life(o), 10);
    EXPECT_EQ(alpha(o), 180);
}

TEST_F(SpritesTest, ARaisedPuffShrinksOnceItTouches) {
    const uint32_t o = effect(0x80047DAC, 100);
    auto first = first_generator();
    // The only draw picks a frame number from 96 to 98.
    const int32_t frame = first.below(3) + 96;
    world->run_frame();
    EXPECT_EQ(z(o), 0x7800);
    EXPECT_EQ(MEM_HU(sprite(o) + sprite::kFrame), static_cast<uint32_t>(frame));
    EXPECT_EQ(size(o), 300);
    EXPECT_EQ(half(shape(o) + s::k0x68), 2);
    // A marker of -1 makes the next frame take the shrinking branch. There, size, radius and alpha
    // become the life of 24 times 12, 4 and 5, and the marker is set back to 2.
    MEM_H(shape(o) + s::k0x68) = -1;
    world->run_frame();
    EXPECT_EQ(life(o), 24);
    EXPECT_EQ(size(o), 24 * 12);
    EXPECT_EQ(half(shape(o) + s::kRadius), 24 * 4);
    EXPECT_EQ(alpha(o), 24 * 5);
    EXPECT_EQ(half(shape(o) + s::k0x68), 2) << "armed again";
}

TEST_F(SpritesTest, FlamesDrawTheirLifeColoursAndSpinInOrder) {
    const uint32_t o = effect(0x80047E8C, 100);
    auto first = first_generator();
    // Draws are taken in this order: life 5 to 9, two green bytes, one unused draw, then the spin.
    // Reordering them would break every expectation. For example, a life of 7 gives alpha 70 and
    // size 600.
    const int32_t life_drawn = first.below(5) + 5;
    const uint8_t g1 = static_cast<uint8_t>(first.next()), g2 = static_cast<uint8_t>(first.next());
    first.next();
    const uint32_t spin = first.next();
    world->run_frame();
    EXPECT_EQ(life(o), life_drawn);
    EXPECT_EQ(colours(o), (Colours{255, g1, 0, 255, g2, 0}));
    EXPECT_EQ(MEM_HU(sprite(o) + sprite::kSpin), spin);
    EXPECT_EQ(alpha(o), life_drawn * 10);
    EXPECT_EQ(size(o), life_drawn * 50 + 250);
}

TEST_F(SpritesTest, SpritesInTheOrbsColourBlendOnlyForSeventeen) {
    // Pair index 7 holds 7 to 12, so a current colour of 7 copies that pair into both the plain
    // sprite and the spark.
    world->put_colour_pairs({{1, 2, 3, 4, 5, 6}, {}, {}, {}, {}, {}, {}, {7, 8, 9, 10, 11, 12}});
    world->put_colour_source(15, {{{0, 0, 0, 0, 0, 0}, 0, 1}, {{60, 60, 60, 60, 60, 60}, 77, 1}});
    MEM_W(kCurrentColour) = 7;
    const uint32_t plain = effect(0x80048128, 100, 40);
    const uint32_t spark = effect(0x80047160, 100, 41);
    world->run_frame();
    EXPECT_EQ(colours(plain), (Colours{7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(colours(spark), (Colours{7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(MEM_W(shape(spark) + s::kVelZ), -10240);
    EXPECT_EQ(flags(plain) & obj::flag::kColourAnim, 0u);
    // Only current colour 17 sets the colour-animation flag. The sprite's first byte records 17,
    // and the material step takes the 77 given in the colour source entries.
    MEM_W(kCurrentColour) = 17;
    const uint32_t blended = effect(0x80048128, 100, 42);
    world->run_frame();
    EXPECT_NE(flags(blended) & obj::flag::kColourAnim, 0u);
    EXPECT_EQ(MEM_BU(sprite(blended)), 17u);
    EXPECT_EQ(MEM_H(material(blended) + material::kStep), 77);
    world->run_frame();
    // The factor is still unblended in the creation frame and reaches 77 one frame later.
    EXPECT_EQ(MEM_H(material(blended) + material::kFactor), 77) << "the common update blends from the next frame";
}

TEST_F(SpritesTest, SoundingSpritesAskForTheirSounds) {
    std::vector<uint32_t> objects;
    for (uint32_t i = 0; i < 12; i++) {
        objects.push_back(effect(0x80049174, 100, 40 + i));
    }
    const uint32_t sign = effect(0x800493E4, 100, 24);
    const uint32_t quiet = effect(0x800493E4, 100, 25);
    auto first = first_generator();
    std::vector<uint32_t> expected;
    // Replays the draws in update order: each of the twelve objects takes one `below(3)` draw and
    // sounds when it is 0. The expected emitters therefore follow list order.
    for (uint32_t o : update_order()) {
        if (std::find(objects.begin(), objects.end(), o) != objects.end() && first.below(3) == 0) {
            expected.push_back(o);
        }
    }
    world->run_frame();
    std::vector<uint32_t> ranged, single;
    for (const auto& sound : world->sounds) {
        // A nonzero `high` marks a ranged request (308 to 311); single requests carry only an id.
        if (sound.high != 0) {
            EXPECT_EQ(sound.id, 308u);
            EXPECT_EQ(sound.high, 311u);
            ranged.push_back(sound.emitter);
        } else {
            EXPECT_EQ(sound.id, 317u);
            single.push_back(sound.emitter);
        }
    }
    EXPECT_EQ(ranged, expected);
    EXPECT_EQ(single, std::vector<uint32_t>{sign}) << "only type 24 sounds";
    EXPECT_EQ(size(objects[0]), 8);
    EXPECT_EQ(life(quiet), 10);
    EXPECT_EQ(alpha(quiet), 180);
}

} // namespace

} // namespace sprites_test
