// Burst spawners and emitters: what each throws out, when, with which velocities and
// models, the children that cannot be made, and the emitters' rhythms over many frames.
#include "effects_fixture.h"

#include <game/creatures/testing/level.h>
#include <game/logic/framework.h>
#include <game/logic/functions.h>

#include <test_support/fake_function.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace spawners_test {

namespace {

using namespace game;
using namespace game::fx;
using effects_test::EffectTest;
using game::effects::testing::CreationLog;
namespace s = obj::shape;

// Signed 16-bit sine table entry, angle wrapped to 12 bits: 4096 is a full turn.
int32_t sine_at(uint8_t* rdram, uint32_t angle) {
    return MEM_H(obj::kSineTable + 2 * (angle & 0xFFF));
}

// Fixture whose creations are made for real and also logged, so children can be inspected after a
// routine runs.
class Spawners : public EffectTest {
protected:
    void SetUp() override {
        EffectTest::SetUp();
        // The log keeps each creation request and the object made for it, in step.
        log = &world->watch_creations();
    }
    // Plain children (no routine) of kind 7 and kind 6 types, so that the real creation
    // can make them.
    void plain(std::initializer_list<uint32_t> effects, std::initializer_list<uint32_t> pieces = {}) {
        for (uint32_t t : effects) {
            world->describe_effect(t, 0, -1, 0, 0x40);
        }
        for (uint32_t t : pieces) {
            world->describe_piece(t, 0, 10, 0x40);
        }
    }
    // A kind-6 object running `routine` (no common life countdown) at a whole-unit position.
    uint32_t spawner(uint32_t routine, uint32_t type = 40, int32_t x = 0, int32_t y = 0, int32_t z = 0) {
        world->describe_piece(type, routine, 10);
        const uint32_t o = world->create(obj::kind::kPiece, type, x, y, z);
        log->calls.clear();
        log->made.clear();
        return o;
    }
    std::array<int32_t, 3> velocity(uint32_t object) const {
        const uint32_t sh = shape(object);
        return {MEM_W(sh + s::kVelX), MEM_W(sh + s::kVelY), MEM_W(sh + s::kVelZ)};
    }
    // The frames (from 1) in which a kind and type was asked for.
    std::vector<int> frames_of(int frames, uint32_t kind, uint32_t type) {
        std::vector<int> out;
        for (int f = 1; f <= frames; f++) {
            const size_t before = log->count(kind, type);
            world->run_frame();
            if (log->count(kind, type) != before) out.push_back(f);
        }
        return out;
    }
    CreationLog* log = nullptr;
};

TEST_F(Spawners, ASplashThrowsTenToSeventeenDropsAtItsHeightAndTypeThreeAChild) {
    // Type-2 drops, and the type-16 piece only type 3 makes.
    plain({2}, {16});
    for (const uint8_t type : {3, 4}) {
        // The parent's region 9 is checked against the child's.
        const uint32_t parent = world->builder().add({.kind = 2, .region = 9});
        // The splash is created at 10, 20, 5 whole units.
        const uint32_t splash = spawner(0x80046B70, type, 10, 20, 5);
        MEM_WU(splash + obj::kParent) = parent;
        auto first = first_generator();
        // The first draw's low three bits plus 10: 10 to 17 drops.
        const size_t n = (first.next() & 7) + 10;
        world->run_frame();
        EXPECT_TRUE(removed(splash));
        EXPECT_EQ(log->count(7, 2), n) << "type " << int(type);
        // The splash stores its own height of 5 units as its surface.
        EXPECT_EQ(MEM_W(shape(splash) + s::kSurface), 5 << 10);
        for (const auto& c : log->calls) {
            if (c.kind == 7) {
                EXPECT_EQ((std::array{c.x, c.y, c.z}), (std::array{10, 20, 5}));
            }
        }
        // Type 3 makes one piece of type 16; type 4 makes none.
        ASSERT_EQ(log->count(6, 16), type == 3 ? 1u : 0u);
        if (type == 3) {
            // The piece is the first creation, made before the drops.
            EXPECT_EQ(log->calls[0].region, 9) << "the child takes its parent's region";
            EXPECT_EQ(MEM_WU(log->made[0] + obj::kParent), parent);
        }
        // Clears the objects of the first type before the second pass.
        world->clean_up();
    }
}

TEST_F(Spawners, TheDoublePuffMakesOneAtLifeTenAndOneAtFiveThenEnds) {
    plain({10});
    const uint32_t puff = spawner(0x800470AC);
    // Puffs in frames 1 and 6, as the life passes 10 and 5; the spawner stays after 9 frames.
    EXPECT_EQ(frames_of(9, 7, 10), (std::vector<int>{1, 6}));
    EXPECT_FALSE(removed(puff));
    world->run_frame();
    EXPECT_TRUE(removed(puff)) << "the tenth update";

    plain({6});
    // A different routine that makes a single type-6 puff.
    const uint32_t single = spawner(0x8004850C, 41);
    world->run_frame();
    EXPECT_EQ(log->count(7, 6), 1u);
    EXPECT_TRUE(removed(single)) << "one puff, one update";
}

TEST_F(Spawners, TheRandomSparkFliesTwentyUnitsAFrameHorizontallyReversed) {
    plain({92});
    const uint32_t from = spawner(0x800470AC);
    auto first = first_generator();
    // Elevation, then azimuth, each in 0 to 4095.
    const uint32_t el = static_cast<uint32_t>(first.below(4096)), az = static_cast<uint32_t>(first.below(4096));
    // Calls the spark routine directly with the spawner's shape.
    call(func_80048208, {shape(from)});
    ASSERT_EQ(log->count(7, 92), 1u);
    // Cosine of the elevation, scaling the horizontal part.
    const int32_t ce = sine_at(rdram, el + 1024);
    const int32_t x = (sine_at(rdram, az) * ce) >> 14, y = (sine_at(rdram, az + 1024) * ce) >> 14;
    const int32_t z = sine_at(rdram, el);
    // Each component is scaled by 1.25 (x plus x shifted right by 2), with the horizontal ones
    // negated.
    EXPECT_EQ(velocity(log->made[0]), (std::array{-(x + (x >> 2)), -(y + (y >> 2)), z + (z >> 2)}));
    // A unit direction of length 16384 times 1.25 is 20480 raw, 20 units, give or take table
    // rounding.
    const double speed = std::sqrt(double(x) * x + double(y) * y + double(z) * z) * 1.25 / 1024.0;
    EXPECT_NEAR(speed, 20.0, 0.1);

    // Every creation now fails.
    log->refuse_all = true;
    const uint32_t seed = MEM_WU(0x8009E170);
    call(func_80048208, {shape(from)});
    EXPECT_EQ(MEM_WU(0x8009E170), seed) << "no draw for a spark that was not made";
}

TEST_F(Spawners, TheRingPushAddsToItsChildrenAndTheThrownRingReplacesTheirVelocity) {
    plain({6, 23});
    // Each child starts with velocity 100, 200, 300, so adding and replacing can be told apart.
    log->velocity = std::array{100, 200, 300};
    struct Case {
        uint32_t routine, type;
        bool adds;
    };
    // The first ring adds to 32 children, the second replaces velocity on 24.
    for (const Case c : {Case{0x80048548, 6, true}, Case{0x80048B58, 23, false}}) {
        const uint32_t ring = spawner(c.routine, 40, 0, 0, 7);
        log->refused = {1}; // the second child is not made: no draw, no step of the angle
        auto first = first_generator();
        world->run_frame();
        EXPECT_TRUE(removed(ring));
        const size_t expected = c.adds ? 32 : 24;
        ASSERT_EQ(log->calls.size(), expected);
        // The angle starts at 0 and moves by one draw after each child that was made.
        uint32_t a = 0;
        for (size_t i = 0; i < expected; i++) {
            // The refused child has no object and takes no draw, so the loop skips the step of the
            // angle.
            if (i == 1) {
                EXPECT_EQ(log->made[i], 0u);
                continue;
            }
            const auto v = velocity(log->made[i]);
            const int32_t cx = sine_at(rdram, a + 1024), sy = sine_at(rdram, a);
            if (c.adds) {
                // The cosine and sine are added to x and y; z keeps its 300.
                EXPECT_EQ(v, (std::array{100 + cx, 200 + sy, 300})) << i;
            } else {
                // z is replaced with 0x8C00 (35 units), the opacity is 75 and the child is created
                // at 7 + 50 = 57 units.
                EXPECT_EQ(v, (std::array{cx, sy, 0x8C00})) << i;
                EXPECT_EQ(alpha(log->made[i]), 75);
                EXPECT_EQ(log->calls[i].z, 57) << "raised 50 units";
            }
            a = (a + first.next()) & 0xFFF;
        }
        log->refused.clear();
        world->clean_up();
    }
}

TEST_F(Spawners, TheImpactsShowTheirWorldsPiecesForFourFramesAndSoundByWorld) {
    plain({34, 36}, {11, 12});
    // World 2 (s = 1): the model table's words are 0x100 + their offset, the sound words
    // mark their address.
    for (uint32_t k = 0; k < 32; k++) {
        // Fills both model tables so each model read shows its table and offset.
        MEM_WU(kImpactModels + 4 * k) = 0x100 + 4 * k;
        MEM_WU(kImpactModels2 + 4 * k) = 0x200 + 4 * k;
    }
    // The first word lies just before the table: 1000 there, 1001 to 1003 in the table.
    for (uint32_t k = 0; k < 4; k++) MEM_WU(kImpactSounds - 4 + 4 * k) = 1000 + k;
    // Eight words starting two before the second table: 2000 and 2001 there, 2002 onwards in it.
    for (uint32_t k = 0; k < 8; k++) MEM_WU(kImpactSounds2 - 8 + 4 * k) = 2000 + k;
    MEM_W(obj::kNextGameState) = 5;
    struct Case {
        uint32_t routine;
        uint8_t variant, surface;
        uint32_t models;
        std::vector<uint32_t> sounds; // the ones it may choose
    };
    // Variant 2 picks 1002, at the table plus 4; variant 0 picks 1000, one word before it. The
    // second routine picks one of two neighbouring words.
    const Case cases[] = {
        {0x80048C50, 2, 0, 0x100, {1002}},       {0x80048C50, 2, 2, 0x100, {544}},
        {0x80048C50, 0, 0, 0, {1000}}, // the word just before the table
        {0x80048DD0, 2, 0, 0x200, {2004, 2005}}, {0x80048DD0, 0, 0, 0, {2000, 2001}},
    };
    for (const Case& c : cases) {
        // The variant entry at index 5, the same as the next game state set above.
        MEM_BU(obj::kVariantTable + 5) = c.variant;
        world->sounds.clear();
        // The piece's radius and the byte at k0x5B are set before the first frame.
        const uint32_t impact = spawner(c.routine);
        MEM_BU(shape(impact) + s::k0x5B) = c.surface;
        MEM_H(shape(impact) + s::kRadius) = 30;
        std::vector<uint32_t> models;
        for (int f = 0; f < 4; f++) {
            EXPECT_FALSE(removed(impact));
            world->run_frame();
            for (size_t i = 0; i < log->calls.size(); i++) {
                // Only type-12 pieces carry the models checked here.
                if (log->calls[i].kind == 6 && log->calls[i].type == 12) {
                    models.push_back(MEM_WU(pose(log->made[i]) + obj::pose::kModel));
                }
            }
            // Cleared each frame so calls and made stay aligned by index.
            log->calls.clear();
            log->made.clear();
        }
        EXPECT_TRUE(removed(impact)) << "after four updates";
        std::vector<uint32_t> expected;
        // Eight models, from the base plus 32 in steps of 4: a base of 0x100 gives 0x120 to 0x13C;
        // a base of 0 gives all zeros.
        for (uint32_t k = 0; k < 8; k++) expected.push_back(c.models == 0 ? 0 : c.models + 32 + 4 * k);
        EXPECT_EQ(models, expected) << "two pieces a frame, the frame's models of world 2";
        ASSERT_EQ(world->sounds.size(), 1u);
        EXPECT_NE(std::find(c.sounds.begin(), c.sounds.end(), world->sounds[0].id), c.sounds.end())
            << world->sounds[0].id;
        // The sound is played from the impact object.
        EXPECT_EQ(world->sounds[0].emitter, impact);
        world->clean_up();
    }
}

// ---- Emitters ----------------------------------------------------------------------------

// The vent and the spark source fire on the frame phase: the low byte of sp on entry plus the
// frame counter. Called here with sp on entry ending in 0x08.
TEST_F(Spawners, TheVentAndTheSparkSourceFireOnTheirFramePhase) {
    plain({1, 12}, {75});
    // Clears the low byte of the stack pointer, moves 0x100 lower and sets 0x08.
    ctx.r[29] = ((ctx.r[29] & ~0xFFull) - 0x100) + 0x08;
    const uint32_t vent = spawner(0x800471CC);
    const uint32_t source = spawner(0x80048F30, 41);
    // The vent's surface, which its children copy.
    MEM_W(shape(vent) + s::kSurface) = 0x3400;
    MEM_BU(shape(vent) + s::k0x6F) = 1;
    MEM_H(shape(vent) + s::k0x68) = 0;
    MEM_BU(shape(vent) + s::kLeaveList10) = 1;
    // The test later sees this list request cleared.
    MEM_HU(vent + obj::kListsWanted) |= 0x400;
    // Life 1, below 2, which the vent refreshes to 100.
    MEM_H(shape(vent) + s::kLife) = 1;
    std::vector<uint32_t> vent_fired, source_fired, markers;
    auto first = first_generator();
    std::vector<uint32_t> pieces_expected;
    for (uint32_t counter = 0; counter < 80; counter++) {
        MEM_WU(obj::kFrameCounter) = counter;
        const size_t before = log->calls.size();
        // Calls the vent directly, once per counter value.
        call(func_800471CC, {vent});
        if (log->calls.size() != before) vent_fired.push_back(counter);
        markers.push_back(static_cast<uint32_t>(half(shape(vent) + s::k0x68)));
        const size_t made_before = log->count(7, 1);
        call(func_80048F30, {source});
        if (log->count(7, 1) != made_before) {
            source_fired.push_back(counter);
            // Each firing of the source draws two colour values, then a 1-in-10 draw decides on a
            // kind-6 piece.
            const uint32_t r1 = first.next(), r2 = first.next();
            if (first.below(10) == 0) pieces_expected.push_back(counter);
            // The spark is the last creation unless a piece followed it, in which case it is the
            // one before.
            const uint32_t spark = log->calls.back().kind == 7 ? log->made.back() : log->made[log->made.size() - 2];
            const auto col = colours(spark);
            EXPECT_EQ(col[0], 255);
            EXPECT_EQ(col[1], r1 & 0xFF);
            EXPECT_EQ(col[3], 255);
            EXPECT_EQ(col[4], r2 & 0xFF);
        }
    }
    // 8 plus 12 is 20, plus 32 is 40, plus 52 is 60, plus 72 is 80: the vent fires on multiples of
    // 20, and the source below only on 40 and 80.
    EXPECT_EQ(vent_fired, (std::vector<uint32_t>{12, 32, 52, 72}));
    EXPECT_EQ(source_fired, (std::vector<uint32_t>{32, 72}));
    EXPECT_EQ(log->count(6, 75), pieces_expected.size());
    EXPECT_EQ(MEM_W(shape(log->made[0]) + s::kSurface), 0x3400) << "the vent's surface";
    EXPECT_EQ(half(shape(vent) + s::kRadius), 200);
    EXPECT_EQ(life(vent), 100) << "refreshed below 2";
    EXPECT_EQ(MEM_HU(vent + obj::kListsWanted) & 0x400, 0);
    // The private countdown: 60, then down to 0, where it clears its flag byte.
    EXPECT_EQ(markers[0], 60u);
    // 60 on the first call, one less on each call after.
    EXPECT_EQ(markers[59], 1u);
    EXPECT_EQ(markers[60], 0u);
    EXPECT_EQ(MEM_BU(shape(vent) + s::k0x6F), 0u);
    EXPECT_EQ(markers[61], 0u) << "no longer counting";
}

TEST_F(Spawners, TheFountainMakesThirteenPerCycleOf114Frames) {
    plain({14});
    const uint32_t fountain = spawner(0x80047528);
    // The fountain's floor, which its children keep in their data block.
    MEM_W(shape(fountain) + s::kFloor) = 0x7000;
    MEM_W(obj::kNextGameState) = 7;
    std::vector<int> expected;
    // Thirteen frames from 101, then thirteen from 215, 114 frames later.
    for (int f = 101; f <= 113; f++) expected.push_back(f);
    for (int f = 215; f <= 227; f++) expected.push_back(f);
    auto first = first_generator();
    EXPECT_EQ(frames_of(228, 7, 14), expected);
    const uint32_t child = log->made[0];
    // Each horizontal part is the low four bits times 512 less 4096: -4096 to 3584.
    EXPECT_EQ(velocity(child)[0], static_cast<int32_t>(first.next() & 15) * 512 - 4096);
    EXPECT_EQ(velocity(child)[1], static_cast<int32_t>(first.next() & 15) * 512 - 4096);
    // 0x11800 raw, about 70 units, for next game state 7.
    EXPECT_EQ(velocity(child)[2], 0x11800) << "next state 7";
    EXPECT_EQ(MEM_W(data(child)), 0x7000) << "the fountain's floor";
}

TEST_F(Spawners, ThePeriodicEmitterKeepsTheFirstPeriodItDrew) {
    plain({39, 83});
    for (const uint8_t type : {81, 82}) {
        // A kind-7 effect: the common update counts its life down.
        world->describe_effect(type, 0x80048FF0, 300);
        const uint32_t emitter = world->create(obj::kind::kEffect, type);
        auto first = first_generator();
        const int32_t a = first.below(10), b = first.below(10);
        // Two draws below 10 plus 35 give a period from 35 to 53.
        const int period = a + b + 35;
        MEM_W(shape(emitter) + s::kFloor) = 0x1000;
        log->calls.clear();
        log->made.clear();
        // Type 82 makes type 83; type 81 makes type 39.
        const uint32_t child_type = type == 82 ? 83 : 39;
        // Later firings come one frame sooner than whole periods: a period of 42 gives 42, 83 and
        // 124.
        EXPECT_EQ(frames_of(3 * period, 7, child_type), (std::vector<int>{period, 2 * period - 1, 3 * period - 2}))
            << "period " << period;
        // The child's floor is the emitter's plus 0x2800, 10 units.
        EXPECT_EQ(MEM_W(shape(log->made[0]) + s::kFloor), 0x1000 + 0x2800);
        world->clean_up();
    }
}

TEST_F(Spawners, ThePulsingHazardIsPresentWhileOnAndSoundsAtEachOnStart) {
    const uint32_t hazard = spawner(0x80049448);
    // A 0x2C-byte placement entry whose sound selector is 1.
    const uint32_t placement = world->builder().block(0x2C);
    MEM_H(placement + placed::kSoundSelector) = 1;
    MEM_WU(hazard + obj::kPlacement) = placement;
    std::vector<int> present, sounded;
    // Two cycles of 153 frames.
    for (int f = 1; f <= 2 * 153; f++) {
        const size_t before = world->sounds.size();
        world->run_frame();
        const bool marked = half(shape(hazard) + s::k0x68) != 0;
        const uint16_t lists = MEM_HU(hazard + obj::kListsWanted);
        // Both list bits 0x30 are wanted exactly while the marker is non-zero.
        EXPECT_EQ((lists & 0x30) == 0x30, marked) << f;
        // And they are already applied in the same frame.
        EXPECT_EQ((MEM_HU(hazard + obj::kListsIn) & 0x30) == 0x30, marked) << "applied, frame " << f;
        // Records each frame where presence changes; an odd count means present.
        if (marked != (present.size() % 2 == 1)) present.push_back(f);
        if (world->sounds.size() != before) sounded.push_back(f);
        // The life is held at 10 every frame.
        EXPECT_EQ(life(hazard), 10);
    }
    // On from the first frame (alpha 128), faded out 16 a frame after 101 frames, gone
    // below 17; after 51 off frames and one of reset, faded in again and present.
    EXPECT_EQ(present, (std::vector<int>{1, 109, 161, 262}));
    // A sound at each start of the on phase, 153 frames apart.
    EXPECT_EQ(sounded, (std::vector<int>{1, 154}));
    EXPECT_EQ(world->sounds[0].id, 416u);

    // Without a placement entry it never sounds.
    MEM_WU(hazard + obj::kFlags) |= obj::flag::kDead;
    world->clean_up();
    world->sounds.clear();
    // A second hazard with no placement entry.
    const uint32_t quiet = spawner(0x80049448, 41);
    for (int f = 0; f < 160; f++) world->run_frame();
    EXPECT_TRUE(world->sounds.empty());
    EXPECT_NE(quiet, 0u);
}

TEST_F(Spawners, TheKeepersCountAtMostTwoCreatures) {
    // The keeper of type 1 makes a territorial guard of its placement's setting: the guard
    // set-up arranges its station towards placement entry 6.
    game::creatures::testing::LevelBuilder level(world->builder());
    // Placement entry 6 links an object at 50, 60, 0 whole units.
    const uint32_t linked = level.linked(rdram, 6, {}, {50 << 10, 60 << 10, 0}).object;
    // Returns the linked object for entry 6 and 0 for any other.
    test_support::FakeFunction entry_object(0x8007D768, [&](uint8_t*, MipsContext* c) {
        set_reg32(c, mips_reg::v0, reg32s(c, mips_reg::a0) == 6 ? linked : 0);
    });
    test_support::FakeFunction extent(0x8006278C);
    // A creature description for type 1, so the guard can be created.
    world->data().set_description(obj::kind::kCreature, 1,
                                  {.flags = 0x40, .lists = 0x0041, .slots = (1u << 2) | (1u << 4) | (1u << 8)});
    world->data().set_kind_model(obj::kind::kCreature, 0, 0, 20, 0);
    MEM_WU(game::fw::kRecordSizes + 4 * 9) = 0x70; // station records
    const uint32_t keeper = spawner(0x80049B60);
    const uint32_t placement = world->builder().block(0x2C);
    MEM_H(placement + placed::kCreatureSetting) = 6;
    MEM_WU(keeper + obj::kPlacement) = placement;
    struct Case {
        int present;
        bool makes;
    };
    // Two or three present: none made; one present: one made.
    for (const Case c : {Case{2, false}, Case{3, false}, Case{1, true}}) {
        std::vector<uint32_t> others;
        for (int i = 0; i < c.present; i++) {
            others.push_back(world->builder().add({.kind = 2, .type = 1, .lists = 0x0041}));
        }
        // A type-5 creature that is not counted.
        world->builder().add({.kind = 2, .type = 5, .lists = 0x0041}); // another type
        log->calls.clear();
        log->made.clear();
        world->run_frame();
        ASSERT_EQ(log->count(2, 1), c.makes ? 1u : 0u) << c.present << " present";
        if (c.makes) {
            const uint32_t guard = log->made[0];
            ASSERT_NE(guard, 0u);
            EXPECT_EQ(MEM_W(MEM_WU(guard + obj::kCreature) + obj::creature::kTerritory), 1);
            // Offset 0x12 of the guard's placement holds the keeper's setting 6.
            EXPECT_EQ(MEM_H(MEM_WU(guard + obj::kPlacement) + 0x12), 6) << "the keeper's setting";
            // The station record holds the linked entry's x.
            EXPECT_EQ(MEM_W(MEM_WU(guard + obj::kSlot30) + 0x24), 50 << 10) << "the linked entry's position";
            EXPECT_EQ(MEM_HU(guard + obj::kListsWanted) & 0x400, 0);
        }
        // The next case starts without type-1 creatures.
        for (uint32_t o = MEM_WU(obj::list_head(6)); o != 0; o = MEM_WU(o + obj::list_next(6))) {
            // Retyped to 9 rather than removed, so they no longer count.
            if (MEM_BU(o + obj::kKind) == 2 && MEM_BU(o + obj::kType) == 1) MEM_BU(o + obj::kType) = 9;
        }
    }

    // The timed spawner: every 901 frames, while fewer than two of type 4 live.
    log->refuse_all = true;
    spawner(0x80049D94, 41);
    // Requests in frames 901 and 1802.
    EXPECT_EQ(frames_of(1802, 2, 4), (std::vector<int>{901, 1802}));
    world->builder().add({.kind = 2, .type = 4, .lists = 0x0041});
    world->builder().add({.kind = 2, .type = 4, .lists = 0x0041});
    // With two present, no request in 901 frames.
    EXPECT_EQ(frames_of(901, 2, 4), std::vector<int>{});
}

TEST_F(Spawners, TheRandomEmitterHoldsBackWhileTheOrbitRuns) {
    plain({71}, {75});
    // While this byte is 1 the emitter makes no burst of pieces.
    MEM_BU(kOrbiting) = 1;
    const uint32_t emitter = spawner(0x80049F54);
    auto first = first_generator();
    // The marker starts at 150 to 249.
    const int32_t start = first.below(100) + 150;
    std::vector<int> expected;
    for (int f = 1; f <= start + 40; f++) {
        const int32_t t = start - f;
        // At every marker value divisible by 30, negatives included, a 1-in-4 draw decides on a
        // type-71 puff; draws are taken only then.
        if (t % 30 == 0 && first.below(4) == 0) expected.push_back(f);
    }
    EXPECT_EQ(frames_of(start + 40, 7, 71), expected);
    // start minus (start + 40) is -40.
    EXPECT_EQ(half(shape(emitter) + s::k0x68), -40) << "the marker keeps falling below 0";
    EXPECT_EQ(log->count(6, 75), 0u);

    MEM_BU(kOrbiting) = 0;
    world->run_frame();
    EXPECT_EQ(log->count(6, 75), 1u) << "a burst once the orbit stops";
    // After the burst the marker is set again to 150 or more.
    EXPECT_GE(half(shape(emitter) + s::k0x68), 150);
}

TEST_F(Spawners, TheRegionSoundSourcePlaysItsSoundWhileTheRegionIsAudible) {
    // Eight region records; the audible flag is the byte at offset 1.
    const uint32_t regions = world->builder().block(8 * obj::kRegionRecordSize);
    MEM_WU(obj::kRegionRecords) = regions;
    const uint32_t audible = regions + 3 * obj::kRegionRecordSize + 1; // the objects' region is 3
    // 136 placed sounds, 3000 plus their index.
    for (uint32_t i = 0; i < 136; i++) MEM_WU(kPlacedSounds + 4 * i) = 3000 + i;
    const uint32_t placement = world->builder().block(0x2C);
    struct Case {
        int16_t selector;
        int32_t sound; // -1: none, and the life is not refreshed
    };
    // Selectors 5 and 135 fall in the table; -1 and 136 do not, so no sound.
    for (const Case c : {Case{5, 3005}, Case{135, 3135}, Case{-1, -1}, Case{136, -1}}) {
        world->sounds.clear();
        const uint32_t source = spawner(0x8004A464);
        MEM_H(placement + placed::kSoundSelector) = c.selector;
        MEM_WU(source + obj::kPlacement) = placement;
        // The objects' region is audible.
        MEM_BU(audible) = 1;
        MEM_H(shape(source) + s::kLife) = 7;
        world->run_frame();
        if (c.sound < 0) {
            EXPECT_TRUE(world->sounds.empty()) << c.selector;
            EXPECT_EQ(life(source), 7) << "runs out";
        } else {
            ASSERT_EQ(world->sounds.size(), 1u);
            EXPECT_EQ(world->sounds[0].id, static_cast<uint32_t>(c.sound));
            // A played sound refreshes the life to 200.
            EXPECT_EQ(life(source), 200);
        }
        world->clean_up();
    }
    // A playing source whose region turns silent stops all its sounds.
    const uint32_t source = spawner(0x8004A464, 41);
    MEM_H(placement + placed::kSoundSelector) = 5;
    MEM_WU(source + obj::kPlacement) = placement;
    // The source counts one sound playing and one held.
    MEM_BU(source + obj::kSoundCount) = 1;
    MEM_BU(source + obj::kHeldSoundCount) = 1;
    MEM_BU(audible) = 0;
    world->sounds.clear();
    world->run_frame();
    EXPECT_EQ(MEM_BU(source + obj::kSoundCount), 0u) << "stopped";
    EXPECT_EQ(MEM_BU(source + obj::kHeldSoundCount), 0u);
    EXPECT_TRUE(world->sounds.empty());
    // The life is still refreshed to 200 with the region silent.
    EXPECT_EQ(life(source), 200);
    // Without a placement entry nothing happens.
    MEM_WU(source + obj::kPlacement) = 0;
    MEM_H(shape(source) + s::kLife) = 3;
    world->run_frame();
    // A kind-6 piece has no common countdown, so the life stays at 3.
    EXPECT_EQ(life(source), 3);
}

} // namespace

} // namespace spawners_test
