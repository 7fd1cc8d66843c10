// Timed effects run as the per-object routines of kind-6 objects through the kind
// dispatch: their lives, scales, alphas and colours frame by frame.
#include "effects_fixture.h"

#include <gtest/gtest.h>

namespace timed_test {

namespace {

using namespace game;
using namespace game::fx;
using effects_test::EffectTest;
using game::effects::testing::Colours;
namespace p = obj::pose;
namespace s = obj::shape;

// Routine addresses passed to piece() and describe_piece(); each test runs one or more of them
// through whole frames and reads back the object's pose, shape, sprite and material fields.
constexpr uint32_t kPuff = 0x8004F4C0, kGlow = 0x8004F57C, kRingA = 0x8004F620, kRingB = 0x8004F738,
                   kColouredRing = 0x80051570, kSpinner = 0x8004F9D8, kSpinner3 = 0x8004FA48, kFlash = 0x80050808,
                   kColumn = 0x800509A4;

class TimedTest : public EffectTest {
protected:
    // Reads one axis of the object's pose through half(); the tests compare these values as signed
    // 16-bit numbers, as the int16_t cast on the heading checks shows.
    int32_t scale(uint32_t object, uint32_t axis) { return half(pose(object) + axis); }
};

TEST_F(TimedTest, PuffsHalveTheirCounterFirstAndEndWhenItRunsOut) {
    const struct {
        int16_t life;
        int frames;
    } cases[] = {{1, 1}, {2, 1}, {3, 1}, {4, 2}, {9, 4}, {-4, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.life);
        const uint32_t o = piece(kPuff, c.life);
        EXPECT_EQ(world->frames_until_removed(o, 50), c.frames);
    }
    const uint32_t o = piece(kPuff, 20);
    world->run_frame();
    EXPECT_EQ(scale(o, p::kScaleX), 3072);
    EXPECT_EQ(scale(o, p::kScaleZ), 3072);
    // 20 is halved to 10 and lowered to 9 in the same first frame.
    EXPECT_EQ(life(o), 9);
    EXPECT_EQ(alpha(o), 128);
    // Four more frames take the life from 9 down to 5.
    for (int i = 0; i < 4; i++) {
        world->run_frame();
    }
    EXPECT_EQ(alpha(o), 120) << "the counter before the frame, 6, times 20";
}

TEST_F(TimedTest, GlowsAndShockRingsTakeTheirColoursAndCountDown) {
    // The glow starts at 15 and the ring at 8, with types 40 and 41 given as the third argument of
    // piece().
    const uint32_t glow = piece(kGlow, 15, 40);
    const uint32_t ring_a = piece(kRingA, 8, 41);
    world->run_frame();
    world->run_frame();
    EXPECT_EQ(colours(glow), (Colours{255, 255, 0, 255, 0, 0}));
    // After two frames the glow's counter is 13, so its alpha has not yet switched to the
    // counter-based value.
    EXPECT_EQ(alpha(glow), 254) << "13 is not below 13";
    EXPECT_EQ(colours(ring_a), (Colours{64, 64, 255, 128, 0, 128}));
    EXPECT_EQ(half(shape(ring_a) + s::kRadius), 50);
    EXPECT_EQ(half(shape(ring_a) + s::k0x68), 50);
    // The Y scale after two frames is 51 plus 102 for each frame run.
    EXPECT_EQ(scale(ring_a, p::kScaleY), 51 + 2 * 102);
    EXPECT_EQ(alpha(ring_a), 6 * 40);
    // Two frames have played the ring's sound exactly once, with the ring itself as the emitter.
    ASSERT_EQ(world->sounds.size(), 1u);
    EXPECT_EQ(world->sounds[0].id, 86u);
    EXPECT_EQ(world->sounds[0].emitter, ring_a);
    world->run_frame();
    // In the third frame the glow's alpha becomes its counter, 12, times 20; twelve more frames
    // then bring the counter to 0.
    EXPECT_EQ(alpha(glow), 12 * 20);
    EXPECT_EQ(world->frames_until_removed(glow, 50), 12) << "ends when the counter reaches 0";
    EXPECT_EQ(life(ring_a), 0);
    EXPECT_TRUE(removed(ring_a)) << "ends below 1";
}

TEST_F(TimedTest, RingsThatCountByTwoEndAtMinusOneFromAnOddCounter) {
    // Three colour rows, each entry 6 above the same entry of the row before, so row e holds 1 +
    // 6e through 6 + 6e.
    world->put_ring_colours({Colours{1, 2, 3, 4, 5, 6}, Colours{7, 8, 9, 10, 11, 12}, Colours{13, 14, 15, 16, 17, 18}});
    const uint32_t ring_b = piece(kRingB, 5, 40);
    const uint32_t coloured = piece(kColouredRing, 29, 41);
    // A copy of the world's second generator; drawing from it repeats the draw the coloured ring
    // makes in its first frame.
    auto second = second_generator();
    world->run_frame();
    EXPECT_EQ(colours(ring_b), (Colours{0, 128, 0, 0, 128, 0}));
    EXPECT_EQ(world->sounds.size(), 1u);
    EXPECT_EQ(world->sounds.at(0).id, 115u);
    // below(3) picks one of the three rows given to put_ring_colours.
    const uint8_t e = static_cast<uint8_t>(second.below(3));
    EXPECT_EQ(colours(coloured), (Colours{uint8_t(1 + 6 * e), uint8_t(2 + 6 * e), uint8_t(3 + 6 * e),
                                          uint8_t(4 + 6 * e), uint8_t(5 + 6 * e), uint8_t(6 + 6 * e)}));
    EXPECT_EQ(alpha(coloured), 255) << "27 is not below 26";
    EXPECT_EQ(half(pose(coloured) + p::kHeading), 81);
    EXPECT_EQ(half(shape(coloured) + s::kRadius), 10) << "the coloured ring keeps its radius";
    EXPECT_EQ(half(shape(ring_b) + s::kRadius), 30);
    // ring_b has grown its Z scale by 153 on top of 51 after one frame.
    EXPECT_EQ(scale(ring_b, p::kScaleZ), 51 + 153);
    EXPECT_EQ(world->frames_until_removed(ring_b, 50), 2) << "5, 3, 1, -1";
    EXPECT_EQ(life(ring_b), -1);
    // The alpha is the final counter, -1, times 40.
    EXPECT_EQ(alpha(ring_b), -40);
    // All objects share one world, so the two frames run for ring_b count here too: 1 + 2 + 12
    // frames is the 15 the existing note gives.
    EXPECT_EQ(world->frames_until_removed(coloured, 50), 12) << "29, 27, ... 1, -1: 15 frames in all";
    EXPECT_EQ(life(coloured), -1);
}

TEST_F(TimedTest, SpinnersEndInTheirFifteenthFrame) {
    for (const uint32_t routine : {kSpinner, kSpinner3}) {
        // A life of -1 is given, and the spinner still ends after a fixed 15 frames.
        const uint32_t o = piece(routine, -1, routine == kSpinner ? 40 : 41);
        const int32_t width = scale(o, p::kScaleX), depth = scale(o, p::kScaleZ);
        EXPECT_EQ(world->frames_until_removed(o, 100), 15);
        EXPECT_EQ(alpha(o), 12);
        // 400 per frame for 15 frames, cast to int16_t because the heading is a halfword.
        EXPECT_EQ(half(pose(o) + p::kHeading), static_cast<int16_t>(15 * 400));
        EXPECT_EQ(scale(o, p::kScaleX), width + 15 * 125);
        // Only kSpinner3 widens in depth; kSpinner keeps the depth it started with.
        EXPECT_EQ(scale(o, p::kScaleZ), routine == kSpinner ? depth : depth + 15 * 125);
    }
    const uint32_t faint = piece(kSpinner, -1, 42);
    world->run_frame();
    // After one frame the alpha is forced below the 12 at which spinners end. frames_until_removed
    // then reports 0, meaning the spinner outlasted the 3-frame limit.
    MEM_H(shape(faint) + s::kAlpha) = 11;
    EXPECT_EQ(world->frames_until_removed(faint, 3), 0) << "below 12 the unsigned difference is large";
}

TEST_F(TimedTest, AFlashShowsFortyTwoPerCountThenHoldsFullAlpha) {
    const uint32_t o = piece(kFlash, 99);
    // A copy of the world's first generator, drawn in the same order as the flash draws its
    // offsets and turn.
    auto first = first_generator();
    // below(100) - 50 gives offsets from -50 to 49; the shape stores them times 1024.
    const int32_t dx = first.below(100) - 50, dy = first.below(100) - 50;
    const int32_t turn = static_cast<int32_t>(first.next() % 4095);
    std::vector<int32_t> shown;
    int frames = 0;
    while (!removed(o) && frames < 40) {
        world->run_frame();
        shown.push_back(alpha(o));
        frames++;
    }
    EXPECT_EQ(frames, 18);
    ASSERT_EQ(shown.size(), 18u);
    // 756 is 18 times 42: each frame shows the count times 42, so frame 11 shows 7 × 42. The last
    // six frames show 255 instead.
    EXPECT_EQ(shown[0], 756);
    EXPECT_EQ(shown[11], 7 * 42);
    for (size_t i = 12; i < 18; i++) {
        EXPECT_EQ(shown[i], 255) << i;
    }
    EXPECT_EQ(MEM_W(shape(o) + s::kX), dx * 1024);
    EXPECT_EQ(MEM_W(shape(o) + s::kY), dy * 1024);
    EXPECT_EQ(half(pose(o) + p::kHeading), turn);
    EXPECT_EQ(half(pose(o) + p::kDrawnA), turn);
    EXPECT_EQ(scale(o, p::kScaleX), 2048);
    // The Z scale grows 204 per frame over the 18 frames from 1024, while X stays at 2048.
    EXPECT_EQ(scale(o, p::kScaleZ), 1024 + 18 * 204);
    EXPECT_EQ(colours(o), (Colours{255, 255, 255, 255, 255, 255}));
}

TEST_F(TimedTest, AFlashWithColourIndexFifteenBlendsFromSourceFifteen) {
    // Source 15 gets three entries: colours, a number and a 1. The flash's colours are read from
    // them frame by frame.
    world->put_colour_source(
        15, {{{0, 0, 0, 0, 0, 0}, 0, 1}, {{100, 100, 100, 100, 100, 100}, 512, 1}, {{0, 0, 0, 0, 0, 0}, 512, 1}});
    world->describe_piece(40, kFlash, 18);
    const uint32_t o = world->create(obj::kind::kPiece, 40);
    // The colour index is set after creation and before the first frame, so the very first frame
    // already uses source 15.
    MEM_BU(sprite(o) + sprite::kColourIndex) = 15;
    std::vector<uint8_t> shown;
    for (int i = 0; i < 3; i++) {
        world->run_frame();
        shown.push_back(colours(o)[0]);
    }
    EXPECT_EQ(shown, (std::vector<uint8_t>{0, 50, 100})) << "blended from the first frame on, over the white";
}

class ColumnTest : public TimedTest {
protected:
    // Every column starts with a life of 0; its behaviour comes from the type alone.
    uint32_t column(uint32_t type) { return piece(kColumn, 0, type); }
    // Writes 20 or 0 into the player's teleport byte, which the columns watch.
    void vanish(bool on) { MEM_BU(shape(player) + s::kTeleport) = on ? 20 : 0; }
    void SetUp() override {
        TimedTest::SetUp();
        // The player is added after the base setup so that every column test starts with one; the
        // no-player test clears it again.
        player = world->add_player();
    }
    uint32_t player = 0;
};

TEST_F(ColumnTest, ATimedColumnGrowsHoldsShrinksAndEnds151FramesAfterItsStart) {
    for (const bool vanishing : {false, true}) {
        SCOPED_TRACE(vanishing);
        vanish(vanishing);
        // Type 175 is the timed column; the 151 frames do not depend on the player vanishing.
        const uint32_t o = column(175);
        std::vector<int32_t> height;
        int frames = 0;
        while (!removed(o) && frames < 400) {
            world->run_frame();
            height.push_back(scale(o, p::kScaleZ));
            frames++;
        }
        EXPECT_EQ(frames, 151);
        ASSERT_EQ(height.size(), 151u);
        EXPECT_EQ(height[0], 2 * 51);
        // The height rises to 2 × 972 by frame 18 and reaches 2048 in frame 19. It holds through
        // frame 129, falls back through the same values, and is 0 from frame 149.
        EXPECT_EQ(height[18], 2 * 972);
        EXPECT_EQ(height[19], 2048);
        EXPECT_EQ(height[129], 2048);
        EXPECT_EQ(height[130], 2 * 972);
        EXPECT_EQ(height[149], 0);
        EXPECT_EQ(height[150], 0) << "a negative size is held at 0";
        EXPECT_EQ(scale(o, p::kScaleX), 0);
        // 128 per frame for 151 frames.
        EXPECT_EQ(half(pose(o) + p::kHeading), static_cast<int16_t>(151 * 128));
    }
}

TEST_F(ColumnTest, ANarrowTimedColumnScalesItsWidthWithItsHeight) {
    const uint32_t o = column(176);
    for (int i = 0; i < 10; i++) {
        world->run_frame();
    }
    // Ten frames leave half the full height, 2 × 512. The width is 819/1024 of 512, which is 409,
    // and the heading turns -128 per frame.
    EXPECT_EQ(half(pose(o) + p::kRoll), 2048);
    EXPECT_EQ(scale(o, p::kScaleZ), 2 * 512);
    EXPECT_EQ(scale(o, p::kScaleX), (819 * 512) >> 10);
    EXPECT_EQ(half(pose(o) + p::kHeading), -1280);
}

TEST_F(ColumnTest, UntimedColumnsEndOnlyThroughAVanishingPlayer) {
    const struct {
        uint32_t type;
        int32_t width;
        int frames;
    } cases[] = {{171, 1024, 51}, {172, 819, 53}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        vanish(false);
        const uint32_t o = column(c.type);
        EXPECT_EQ(world->frames_until_removed(o, 300), 0);
        EXPECT_EQ(scale(o, p::kScaleX), c.width);
        EXPECT_EQ(scale(o, p::kScaleZ), 2048);
        EXPECT_EQ(alpha(o), 255);
        vanish(true);
        EXPECT_EQ(world->frames_until_removed(o, 300), c.frames);
        // From 255, fifty steps of 5 reach 5, where the lowering stops.
        EXPECT_EQ(alpha(o), 5) << "lowered by 5 while 6 or more";
        EXPECT_EQ(scale(o, p::kScaleZ), 2048 + c.frames * 102);
    }
}

TEST_F(ColumnTest, WithoutAPlayerTheColumnStandsAsForAPlayerThatStays) {
    world->clear_players();
    const uint32_t o = column(171);
    // With no player the column neither fades nor ends in 20 frames, and it keeps its full width.
    EXPECT_EQ(world->frames_until_removed(o, 20), 0);
    EXPECT_EQ(scale(o, p::kScaleX), 1024);
    EXPECT_EQ(alpha(o), 255);
}

TEST_F(ColumnTest, AColumnWithColourIndexSeventeenBlendsFromSourceSeventeen) {
    // Source 17 holds the same colours twice, with 0 and 100 as the entries' numbers.
    world->put_colour_source(17, {{{9, 9, 9, 9, 9, 9}, 0, 1}, {{9, 9, 9, 9, 9, 9}, 100, 1}});
    world->describe_piece(171, kColumn, 0);
    const uint32_t o = world->create(obj::kind::kPiece, 171);
    MEM_BU(sprite(o) + sprite::kColourIndex) = 17;
    world->run_frame();
    EXPECT_EQ(colours(o), (Colours{9, 9, 9, 9, 9, 9}));
    // The material factor rises by 100 each frame.
    EXPECT_EQ(half(material(o) + material::kFactor), 100);
    world->run_frame();
    EXPECT_EQ(half(material(o) + material::kFactor), 200);
}

} // namespace

} // namespace timed_test
