// Colours from the colour index, the material's colour source, the copy between sprites
// and the blend step, also as the common effect update runs it.
#include "effects_fixture.h"

#include <game/logic/functions.h>

#include <gtest/gtest.h>

namespace colours_test {

namespace {

using namespace game;
using namespace game::fx;
using effects_test::EffectTest;
using game::effects::testing::Colours;

class ColoursTest : public EffectTest {
protected:
    // Thirty colour pairs, entry e holding e, e+1, e+2, 100+e, 101+e, 102+e. entry() must build
    // the same bytes or every pick comparison fails. The object runs routine 0x80046C44 with life
    // 50 and supplies the sprite and material the tests write to.
    void SetUp() override {
        EffectTest::SetUp();
        std::vector<Colours> pairs;
        for (uint8_t e = 0; e < 30; e++) {
            pairs.push_back({e, uint8_t(e + 1), uint8_t(e + 2), uint8_t(100 + e), uint8_t(101 + e), uint8_t(102 + e)});
        }
        world->put_colour_pairs(pairs);
        object = effect(0x80046C44, 50);
    }
    // The index is a signed byte in the sprite. func_8006BCB8 turns it into six colour bytes,
    // which are read back through colours().
    Colours pick(int8_t index) {
        MEM_B(sprite(object) + sprite::kColourIndex) = index;
        call(func_8006BCB8, {object});
        return colours(object);
    }
    static Colours entry(uint8_t e) {
        return {e, uint8_t(e + 1), uint8_t(e + 2), uint8_t(100 + e), uint8_t(101 + e), uint8_t(102 + e)};
    }
    uint32_t object = 0;
};

// The second-generator reference is copied before the first pick and must draw in the same order
// as the picks. Index 25 draws grey (100..159), then blue (160..249). Each 22 draws next() % 2 for
// entry 0 or 1, and each 23 draws below(3) for entries 22..24. Indices 24 and 5 draw nothing.
TEST_F(ColoursTest, TheColourIndexPicksItsPairAndTheRandomIndicesDrawFromTheSecondGenerator) {
    auto second = second_generator();
    // The word first_generator() reads, kept to show that the picks never advance the first
    // generator.
    const uint32_t first_a = MEM_WU(0x8009E170);
    const uint8_t grey = static_cast<uint8_t>(100 + second.below(60));
    const uint8_t blue = static_cast<uint8_t>(160 + second.below(90));
    EXPECT_EQ(pick(25), (Colours{grey, grey, blue, grey, grey, blue})) << "two equal bluish colours";
    EXPECT_EQ(pick(24), entry(0)) << "24 takes the first entry";
    EXPECT_EQ(pick(5), entry(5));
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(pick(22), entry(static_cast<uint8_t>(second.next() % 2)));
        EXPECT_EQ(pick(23), entry(static_cast<uint8_t>(22 + second.below(3))));
    }
    EXPECT_EQ(MEM_WU(0x8009E170), first_a) << "the first generator is left alone";
}

TEST_F(ColoursTest, CopyingFromAnotherSpriteTakesTheColoursBeforeTheIndex) {
    const uint32_t d = sprite(object);
    for (uint32_t k = 0; k < 6; k++) {
        MEM_BU(d + k) = static_cast<uint8_t>(10 + k);
    }
    MEM_BU(d - 10) = 99;
    // The source lies 10 bytes below: its colours are the destination's bytes 0-5.
    call(func_800481C8, {object, d - 10});
    // If the index byte were written first, byte 0 would already hold 99 and the first colour
    // would read 99 instead of 10.
    EXPECT_EQ(colours(object), (Colours{10, 11, 12, 13, 14, 15})) << "colours read before the index is written";
    EXPECT_EQ(MEM_BU(d), 99u);
}

// Source 9 holds three keyframes, each of six colours, a step and a 1. Loading takes the start and
// end colours from the first two keyframes and the step, 20, from the second. It leaves the source
// pointer at source + 32, two 16-byte records on, since each refresh of the blend step moves it by
// 16.
TEST_F(ColoursTest, TheMaterialTakesItsSourceAndStepsTwoKeyframes) {
    const uint32_t source = world->put_colour_source(
        9, {{{1, 2, 3, 4, 5, 6}, 10, 1}, {{7, 8, 9, 10, 11, 12}, 20, 1}, {{13, 14, 15, 16, 17, 18}, 30, 1}});
    call(func_8006BAE0, {object, 9});
    const uint32_t m = material(object);
    for (uint32_t k = 0; k < 6; k++) {
        EXPECT_EQ(MEM_BU(m + material::kStart + k), 1 + k);
        EXPECT_EQ(MEM_BU(m + material::kEnd + k), 7 + k);
    }
    EXPECT_EQ(MEM_H(m + material::kStep), 20);
    EXPECT_EQ(MEM_WU(m + material::kSource), source + 32);
}

// One blend call. Start and end fill all six bytes, so a single shown byte checks every colour.
struct BlendCase {
    const char* name;
    int16_t factor, step;
    uint8_t start, end;
    uint8_t shown;       // every colour byte after the step
    int16_t next_factor; // the factor left for the next step
    bool refreshed;      // the record took the next keyframe
};

// shown = start + (end - start) * factor / 1024, using the factor before the step: 255 * 1000 /
// 1024 = 249. Then factor + step, if above 1023, loses 1024 once (1000 + 3000 gives 2976), and the
// record refreshes: start takes the old end, end takes the keyframe's 50, and the source moves 16.
// 200 to 99 at 512 gives 149, rounded down. 100 to 200 at 2048 gives 300, stored as 44.
TEST_F(ColoursTest, TheBlendStepMixesStartAndEndAndWrapsTheFactorOnce) {
    const BlendCase cases[] = {
        {"wraps past 1023", 1000, 100, 0, 255, 249, 76, true},
        {"a large step still refreshes once", 1000, 3000, 0, 255, 249, 2976, true},
        {"below 1024 no refresh", 512, 100, 0, 100, 50, 612, false},
        {"a falling colour", 512, 0, 200, 100, 150, 512, false},
        {"a falling colour rounds down", 512, 0, 200, 99, 149, 512, false},
        {"bytes keep their low 8 bits", 2048, 0, 100, 200, 44, 1024, true},
    };
    const uint32_t m = material(object);
    for (const BlendCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh one-keyframe source for each case, so the refreshed end byte and the source + 16
        // check do not depend on the previous case.
        const uint32_t source = world->put_colour_source(3, {{{50, 51, 52, 53, 54, 55}, 33, 1}});
        for (uint32_t k = 0; k < 6; k++) {
            MEM_BU(m + material::kStart + k) = c.start;
            MEM_BU(m + material::kEnd + k) = c.end;
        }
        MEM_H(m + material::kFactor) = c.factor;
        MEM_H(m + material::kStep) = c.step;
        MEM_WU(m + material::kSource) = source;
        call(func_8006BB24, {object});
        EXPECT_EQ(colours(object), (Colours{c.shown, c.shown, c.shown, c.shown, c.shown, c.shown}));
        EXPECT_EQ(MEM_H(m + material::kFactor), c.next_factor);
        EXPECT_EQ(MEM_WU(m + material::kSource), c.refreshed ? source + 16 : source);
        EXPECT_EQ(MEM_BU(m + material::kStart), c.refreshed ? c.end : c.start);
        EXPECT_EQ(MEM_BU(m + material::kEnd), c.refreshed ? 50u : c.end);
    }
}

TEST_F(ColoursTest, TheCommonEffectUpdateBlendsThroughTheRealStep) {
    // A blending effect: its creation points the material at source 4 and steps twice.
    world->put_colour_source(
        4, {{{0, 0, 0, 0, 0, 0}, 0, 1}, {{200, 100, 40, 0, 0, 0}, 256, 1}, {{0, 0, 0, 255, 255, 255}, 512, 1}});
    // The step 256 adds a quarter of 1024 each frame, so frames 0 to 3 blend at 0, 256, 512 and
    // 768: 200 * 768 / 1024 = 150. Frame 4 blends at 1024, exactly the second keyframe, then wraps
    // and takes the third keyframe's step of 512.
    world->describe_effect(41, 0x80047FD8, 50, 4, game::effects::testing::kRoutineFlags | obj::flag::kColourAnim);
    const uint32_t o = world->create(obj::kind::kEffect, 41);
    ASSERT_NE(o, 0u);
    std::vector<Colours> shown;
    for (int frame = 0; frame < 5; frame++) {
        world->run_frame();
        shown.push_back(colours(o));
    }
    EXPECT_EQ(shown[0], (Colours{0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(shown[1], (Colours{50, 25, 10, 0, 0, 0}));
    EXPECT_EQ(shown[3], (Colours{150, 75, 30, 0, 0, 0}));
    EXPECT_EQ(shown[4], (Colours{200, 100, 40, 0, 0, 0})) << "the factor wrapped: the next keyframe starts";
    EXPECT_EQ(MEM_H(material(o) + material::kStep), 512);
}

} // namespace

} // namespace colours_test
