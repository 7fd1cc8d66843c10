// Particle effect routines through the kind dispatch: they shape frame, size, opacity and
// motion from the life and leave the life and the end to the common effect update.
#include "effects_fixture.h"

#include <game/logic/testing/fakes.h>

#include <gtest/gtest.h>

namespace sparks_test {

namespace {

using namespace game;
using namespace game::fx;
using effects_test::EffectTest;
namespace s = obj::shape;

// Fixture for routines that derive their look from the life, with a helper that offsets the life
// by the common update's countdown.
class SparksTest : public EffectTest {
protected:
    // An effect whose routine first sees life `seen` (the common update counts one down).
    uint32_t seeing(uint32_t routine, int16_t seen, uint32_t type = 40) { return effect(routine, seen + 1, type); }
    // The sprite's 16-bit animation frame.
    uint32_t frame(uint32_t o) const { return MEM_HU(sprite(o) + sprite::kFrame); }
};

TEST_F(SparksTest, TheFrameCountsUpFromTheLifeAndWrapsTo67) {
    const struct {
        int16_t life;
        uint32_t frame;
    } cases[] = {{0, 67}, {68, 0}, {69, 67}, {60, 8}};
    // Each case gets a fresh type starting at 40.
    uint32_t type = 40;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.life);
        const uint32_t o = seeing(0x8004AA10, c.life, type++);
        world->run_frame();
        EXPECT_EQ(frame(o), c.frame);
    }
}

TEST_F(SparksTest, TheSparkRoundItsParentSizesItselfByTheLife) {
    // A kind-6 parent at 100, 50 whole units that the spark is placed around.
    const uint32_t parent = world->builder().add({.kind = 6, .x = 100 << 10, .y = 50 << 10});
    const struct {
        int16_t life;
        int32_t size;
    } cases[] = {{4, 1824}, {5, 1624}, {9, 824}};
    uint32_t type = 40;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.life);
        const uint32_t o = seeing(0x8004B184, c.life, type++);
        MEM_WU(o + obj::kParent) = parent;
        MEM_W(shape(o) + s::kZ) = 5000;
        auto first = first_generator();
        // The first draw is the angle round the parent; the second gives a height change from
        // -1024 to 1023.
        const uint32_t r = first.next();
        const int32_t rise = first.below(2048) - 1024;
        world->run_frame();
        EXPECT_EQ(size(o), c.size);
        // The parent position plus the cosine (sine a quarter turn on) times 13, shifted right by
        // 3, so 13/8 of the table value.
        EXPECT_EQ(MEM_W(shape(o) + s::kX),
                  (100 << 10) + ((MEM_H(obj::kSineTable + 2 * ((r + 1024) & 0xFFF)) * 13) >> 3));
        EXPECT_EQ(MEM_W(shape(o) + s::kY), (50 << 10) + ((MEM_H(obj::kSineTable + 2 * (r & 0xFFF)) * 13) >> 3));
        // The height of 5000 moved by the drawn change.
        EXPECT_EQ(MEM_W(shape(o) + s::kZ), 5000 + rise);
    }
}

TEST_F(SparksTest, SmokeShowsFullOpacityAboveTenAndShrinks) {
    const uint32_t thrown = seeing(0x8004B2F8, 11, 40);
    const uint32_t sinking = seeing(0x8004B390, 11, 41);
    const uint32_t scattered = seeing(0x8004B51C, 11, 42);
    // The update list holds the newest object first.
    auto first = first_generator();
    // The draws come in update order, newest first: the scattered puff's z, x and y, then the
    // thrown puff's x and y; the sinking puff draws none. Each is from -12 to 12.
    const int32_t sz = first.below(25) - 12, sx = first.below(25) - 12, sy = first.below(25) - 12;
    const int32_t tx = first.below(25) - 12, ty = first.below(25) - 12;
    world->run_frame();
    for (const uint32_t o : {thrown, sinking, scattered}) {
        EXPECT_EQ(alpha(o), 196);
        // All three show opacity 196 and a size of 973 at life 11.
        EXPECT_EQ(size(o), 1024 - 51);
    }
    // The thrown puff rises 0x5000 (20 units) a frame and drifts by its drawn values in whole
    // units.
    EXPECT_EQ(MEM_W(shape(thrown) + s::kVelZ), 0x5000);
    EXPECT_EQ(MEM_W(shape(thrown) + s::kVelX), tx * 1024);
    EXPECT_EQ(MEM_W(shape(thrown) + s::kVelY), ty * 1024);
    EXPECT_EQ(MEM_W(shape(scattered) + s::kVelZ), sz * 1024) << "z drawn first";
    EXPECT_EQ(MEM_W(shape(scattered) + s::kVelX), sx * 1024);
    EXPECT_EQ(MEM_W(shape(scattered) + s::kVelY), sy * 1024);
    // The sinking puff drops 0x2000 (2 units) in the frame.
    EXPECT_EQ(MEM_W(shape(sinking) + s::kZ), -0x2000);
    world->run_frame();
    // At life 10 the opacity falls to 180 for both.
    EXPECT_EQ(alpha(thrown), 180);
    EXPECT_EQ(alpha(sinking), 180);
}

TEST_F(SparksTest, TheRisingPuffGrowsUntilItFirstPasses1000) {
    // Made with effect() rather than seeing(), with life 50.
    const uint32_t o = effect(0x8004AB7C, 50);
    auto first = first_generator();
    // The routine's first draw replaces the life with 12 to 19, and the opacity is ten times that.
    const int32_t drawn = 12 + static_cast<int32_t>(first.next() & 7);
    world->run_frame();
    EXPECT_EQ(life(o), drawn);
    EXPECT_EQ(alpha(o), drawn * 10);
    EXPECT_NE(flags(o) & obj::flag::k0x80, 0u);
    EXPECT_EQ(MEM_W(shape(o) + s::kVelZ), 0x1000);
    // A life of 200 keeps it present over the 25 frames below.
    MEM_H(shape(o) + s::kLife) = 200;
    std::vector<int32_t> sizes{size(o)};
    for (int i = 0; i < 25; i++) {
        world->run_frame();
        sizes.push_back(size(o));
    }
    // The first recorded size is 530 and the last 1010.
    EXPECT_EQ(sizes.front(), 530);
    EXPECT_EQ(sizes.back(), 1010);
    EXPECT_EQ(MEM_BU(sprite(o) + sprite::k0x09), 10u) << "counter B stops at 10";
    EXPECT_EQ(MEM_BU(sprite(o) + sprite::k0x08), 10u);
    // Life 200 counted down 25 times is 175, and the opacity holds 175 x 10 = 1750.
    EXPECT_EQ(alpha(o), static_cast<int16_t>(175 * 10)) << "below 255 the opacity follows the life unchecked";
}

TEST_F(SparksTest, TypeSeventeenTurnsItsOwnRoutineOff) {
    // Both objects run the same routine with the same life; only the type differs.
    const uint32_t seventeen = effect(0x8004AAC0, 50, 17);
    const uint32_t other = effect(0x8004AAC0, 50, 18);
    for (int i = 0; i < 3; i++) {
        world->run_frame();
    }
    // After three frames the type-17 object has lost its handler flag while the type-18 one keeps
    // it.
    EXPECT_EQ(flags(seventeen) & obj::flag::kHandler, 0u);
    // Its shape counter shows three frames.
    EXPECT_EQ(half(shape(seventeen) + s::k0x68), 3);
    EXPECT_EQ(MEM_BU(sprite(seventeen) + sprite::k0x08), 3u) << "one call only";
    EXPECT_EQ(MEM_BU(sprite(other) + sprite::k0x09), 3u);
    EXPECT_NE(flags(other) & obj::flag::kHandler, 0u);
}

TEST_F(SparksTest, TheBlastFeedsItsParentPlayerAtLife22) {
    auto& made = world->record_creations();
    const uint32_t player = world->builder().add({.kind = 1, .player = true});
    // The player counter starts at 5; the check after the second frame shows 13.
    MEM_W(MEM_WU(player + obj::kPlayer) + obj::player::kCounter2C) = 5;
    // The routine sees life 23 on its first frame.
    const uint32_t o = seeing(0x8004B630, 23);
    MEM_WU(o + obj::kParent) = player;
    world->run_frame();
    // One kind-6 piece of type 74, then 20 kind-7 pieces of type 65, all in the first frame.
    ASSERT_EQ(made.calls.size(), 21u);
    EXPECT_EQ(made.calls[0].kind, 6u);
    EXPECT_EQ(made.calls[0].type, 74u);
    for (size_t i = 1; i < 21; i++) {
        EXPECT_EQ(made.calls[i].kind, 7u);
        EXPECT_EQ(made.calls[i].type, 65u);
    }
    ASSERT_EQ(world->sounds.size(), 1u);
    EXPECT_EQ(world->sounds[0].id, 86u);
    EXPECT_TRUE(world->empty_calls.empty());
    world->run_frame();
    // The second frame adds 8 to the player counter and makes one call recorded in empty_calls
    // with 0, 8 and 200.
    EXPECT_EQ(MEM_W(MEM_WU(player + obj::kPlayer) + obj::player::kCounter2C), 13);
    EXPECT_EQ(world->empty_calls, (std::vector<std::array<uint32_t, 3>>{{0, 8, 200}}));
    world->run_frame();
    // The third frame leaves the counter at 13.
    EXPECT_EQ(MEM_W(MEM_WU(player + obj::kPlayer) + obj::player::kCounter2C), 13);
    EXPECT_EQ(MEM_W(shape(o) + s::kZ), 3 * 0x2000);
    // After three frames the height is three steps of 0x2000 and the size 1024 plus three steps of
    // 204.
    EXPECT_EQ(size(o), 1024 + 3 * 204);
    EXPECT_EQ(made.calls.size(), 21u) << "the pieces come once";
}

TEST_F(SparksTest, FlamesAndDropsFollowTheirTables) {
    const uint32_t flame = seeing(0x8004B2A0, 21, 40);
    const uint32_t glow = seeing(0x8004B5C4, 5, 41);
    const uint32_t fountain = seeing(0x8004B72C, 3, 42);
    const uint32_t hidden = seeing(0x8004B4C8, 3, 43);
    // Recording starts after the four effects are made, so only creations made by the routines
    // appear.
    auto& made = world->record_creations();
    auto first = first_generator();
    // Draws used by the fountain's launch: a 12-bit heading, a speed of 1 to 8 and a value whose
    // low four bits set the lift.
    const uint32_t h = first.next() & 4095;
    const int32_t speed = static_cast<int32_t>(first.next() & 7) + 1;
    const uint32_t t = first.next();
    // A frame counter that is a multiple of 4; the second frame uses 5.
    MEM_W(obj::kFrameCounter) = 4;
    world->run_frame();
    EXPECT_EQ(frame(flame), 1u) << "life 21 is odd";
    EXPECT_EQ(alpha(flame), 252);
    EXPECT_EQ(MEM_W(shape(flame) + s::kZ), 0x2800);
    // Size 766 at life 5.
    EXPECT_EQ(size(glow), 50 + 716);
    EXPECT_EQ(alpha(glow), 255);
    EXPECT_EQ(MEM_W(shape(glow) + s::kZ), 0x2800);
    // Horizontal speed is the cosine of the heading times the speed, shifted right by 4.
    EXPECT_EQ(MEM_W(shape(fountain) + s::kVelX), (MEM_H(obj::kSineTable + 2 * ((h + 1024) & 4095)) * speed) >> 4);
    // The low four bits in units plus 0x3C00 less 0x400: low bits of 2 give 2048 + 15360 - 1024 =
    // 16384.
    EXPECT_EQ(MEM_W(shape(fountain) + s::kVelZ), static_cast<int32_t>(t & 15) * 1024 + 0x3C00 - 0x400);
    EXPECT_EQ(alpha(fountain), 255) << "a frame counter that is a multiple of 4 leaves the opacity";
    EXPECT_EQ(alpha(hidden), 0);
    // The one creation in the frame is of type 145.
    ASSERT_EQ(made.calls.size(), 1u);
    EXPECT_EQ(made.calls[0].type, 145u);
    // 5 is not a multiple of 4, and the fountain's opacity drops to 80.
    MEM_W(obj::kFrameCounter) = 5;
    world->run_frame();
    EXPECT_EQ(frame(flame), 1u) << "life 20 is even";
    EXPECT_EQ(alpha(flame), 240);
    EXPECT_EQ(alpha(glow), 4 * 52);
    EXPECT_EQ(alpha(fountain), 80);
}

TEST_F(SparksTest, NoneOfThemEndsItsObjectOrCountsItsLife) {
    // A player parent for the routines that read one, such as the blast.
    const uint32_t parent = world->builder().add({.kind = 1, .player = true});
    // Children the routines ask for are recorded.
    world->record_creations();
    const uint32_t routines[] = {0x8004AA10, 0x8004AAC0, 0x8004B184, 0x8004B2A0, 0x8004B2F8, 0x8004B390,
                                 0x8004B51C, 0x8004B5C4, 0x8004B630, 0x8004B72C, 0x8004B4C8};
    uint32_t type = 40;
    for (const uint32_t routine : routines) {
        SCOPED_TRACE(routine);
        const uint32_t o = effect(routine, 20, type++);
        MEM_WU(o + obj::kParent) = parent;
        // Life 20 counted down once a frame is removed on frame 21, whatever the routine.
        EXPECT_EQ(world->frames_until_removed(o, 40), 21) << "the common countdown's frame";
    }
}

} // namespace

} // namespace sparks_test
