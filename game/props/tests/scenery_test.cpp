// Level-themed scenery: breakables that break when struck or approached, the wobbler's
// distance band, and the turret's range, rhythm and cone; on a recording creation that
// makes objects with a shape and a model instance.
#include "props_fixture.h"

#include <game/creatures/testing/creature.h>
#include <game/draw/functions.h>
#include <game/render/scene.h>

#include <vantor/sections.h>

#include <gtest/gtest.h>

namespace scenery_test {

namespace {

using namespace game;
using namespace game::props;
using props_test::PropsTest;
namespace s = obj::shape;
namespace p = obj::pose;

// Fixture for the scenery routines: every object-creation call is replaced by a fake that records
// it and builds a real object, so tests can count the pieces and shots a routine makes and inspect
// them.
class Scenery : public PropsTest {
protected:
    // The two functions are put in the function table at their addresses so the code under test
    // reaches them, and the arc tangent table is written into RDRAM before any routine needs it.
    void SetUp() override {
        PropsTest::SetUp();
        vantor::put_function(0x80060528, func_80060528);
        vantor::put_function(0x80061028, func_80061028);
        game::creatures::testing::CreatureWorld::put_arc_tangent_table(rdram);
        creation =
            std::make_unique<test_support::FakeFunction>(logic::kCreateObject, [this](uint8_t* rd, MipsContext* c) {
                uint8_t* rdram = rd;
                const uint32_t sp = sp_of(c);
                // Only the low bytes are kept, so a kind of 0x109 would be recorded as 9.
                made.push_back({reg32(c, 7) & 0xFF, MEM_WU(sp + 0x10) & 0xFF});
                // Positions are stored shifted left by 10, so x = 5 units becomes 5120.
                const uint32_t o = objects->add({.kind = static_cast<uint8_t>(reg32(c, 7)),
                                                 .type = static_cast<uint8_t>(MEM_WU(sp + 0x10)),
                                                 .x = reg32s(c, 4) << 10,
                                                 .y = reg32s(c, 5) << 10,
                                                 .z = reg32s(c, 6) << 10,
                                                 .pose = true});
                shots.push_back(o);
                set_reg32(c, 2, o);
            });
    }
    // The creation fake is dropped before the base fixture, the reverse of SetUp's order.
    void TearDown() override {
        creation.reset();
        PropsTest::TearDown();
    }
    // Builds a kind-6 prop marked active and new, with a 0x20-byte scratch block and life 10. The
    // turret keeps its cone in that scratch block, at +0x0C.
    uint32_t prop(uint8_t type, int32_t x = 0, int32_t y = 0, int32_t z = 0) {
        const uint32_t o = objects->add({.kind = 6,
                                         .type = type,
                                         .x = x << 10,
                                         .y = y << 10,
                                         .z = z << 10,
                                         .lists = 0x0041,
                                         .flags = obj::flag::kActive | obj::flag::kNew,
                                         .pose = true});
        MEM_WU(o + obj::kScratch) = objects->block(0x20);
        MEM_H(shape(o) + s::kLife) = 10;
        return o;
    }
    // Each call also becomes player 1, so the most recent call decides which player the routines
    // see.
    uint32_t player_at(int32_t x, int32_t y, int32_t z) {
        const uint32_t pl = objects->add({.kind = 1, .x = x << 10, .y = y << 10, .z = z << 10});
        MEM_WU(obj::kPlayer1) = pl;
        return pl;
    }
    // The routine gets (object, shape, 0, pose) as a0..a3. Clearing kNew afterwards means only the
    // first frame() on an object sees it as new.
    void frame(MipsFunction* f, uint32_t o) {
        call(f, {o, shape(o), 0, pose(o)});
        MEM_WU(o + obj::kFlags) &= ~obj::flag::kNew;
    }
    // The turret reads its cone angle from placement +0x14 and its range factor from +0x16.
    void give_placement_for_turret(uint32_t o, int16_t degrees, int16_t range) {
        const uint32_t r = game::props::testing::give_placement(rdram, *objects, o, {});
        MEM_H(r + 0x14) = degrees;
        MEM_H(r + 0x16) = range;
    }
    bool removed(uint32_t o) const { return (vantor::mem_wu(rdram, o + obj::kFlags) & obj::flag::kDead) != 0; }

    std::unique_ptr<test_support::FakeFunction> creation;
    // Cleared by each case before the frame it checks.
    std::vector<std::pair<uint32_t, uint32_t>> made; // kind, type
    // Never cleared, so back() is always the most recently created object.
    std::vector<uint32_t> shots;
};

TEST_F(Scenery, Type157BreaksWhenApproachedOrWithoutAPlayerShape) {
    struct Case {
        int32_t player_x; // 0: no player
        int32_t other_x;  // 0: no other object
        bool breaks;
    };
    // The breakable sits at x = 10000. Breaking needs something within 249 units: at 249 it
    // breaks, at 250 it does not. With no player at all it breaks, and another object at 249
    // breaks it even when the player is 5000 away.
    for (const Case c :
         {Case{249, 0, true}, Case{250, 0, false}, Case{0, 0, true}, Case{5000, 249, true}, Case{5000, 250, false}}) {
        // Cleared every case so the no-player case really has none.
        MEM_WU(obj::kPlayer1) = 0;
        if (c.player_x != 0) player_at(c.player_x, 0, 0);
        const uint32_t b = prop(157, 10000, 0, 0);
        const uint32_t other =
            c.other_x != 0 ? objects->add({.kind = 6, .type = 3, .x = (10000 + c.other_x) << 10, .lists = 0x0041}) : 0;
        MEM_BU(shape(b) + s::k0x5B) = 2;
        // player_at placed the player at player_x; moving it to 10000 + player_x makes the
        // distance to the breakable exactly player_x.
        if (c.player_x != 0) MEM_W(shape(MEM_WU(obj::kPlayer1)) + s::kX) = (10000 + c.player_x) << 10;
        made.clear();
        frame(func_8004CFD4, b);
        EXPECT_EQ(removed(b), c.breaks) << c.player_x << " " << c.other_x;
        if (c.breaks) {
            ASSERT_EQ(made.size(), 1u);
            EXPECT_EQ(made[0], (std::pair<uint32_t, uint32_t>{9, 6}));
            EXPECT_EQ(MEM_BU(shape(shots.back()) + s::k0x5B), 2u) << "the piece keeps the surface byte";
        }
        // Moved out of the later cases' way.
        MEM_W(shape(b) + s::kX) = 90000 << 10;
        if (other != 0) MEM_W(shape(other) + s::kX) = 90000 << 10;
    }
    // Any breakable breaks when struck.
    player_at(50000, 0, 0);
    // Player 1 is 20000 units off, so the first frame leaves it standing. Setting byte k0x5D to 29
    // is the strike.
    const uint32_t struck = prop(13, 30000, 0, 0);
    frame(func_8004CFD4, struck);
    EXPECT_FALSE(removed(struck));
    MEM_BU(shape(struck) + s::k0x5D) = 29;
    frame(func_8004CFD4, struck);
    EXPECT_TRUE(removed(struck));
}

TEST_F(Scenery, TheWobblerStirsOnlyBetween301And599Units) {
    // Both ends are excluded: 300 and 600 stay still, while 301 and 599 hop and drop one piece.
    for (const int32_t d : {300, 301, 599, 600}) {
        player_at(d, 0, 0);
        const uint32_t w = prop(99);
        // Roll 7 is a marker that shows whether a still wobbler was left untouched.
        MEM_H(pose(w) + p::kRoll) = 7;
        made.clear();
        frame(func_8004D0A4, w);
        const bool stirs = d > 300 && d < 600;
        EXPECT_EQ(MEM_W(shape(w) + s::kZ) != 0, stirs) << d << ": the hop";
        EXPECT_EQ(made.size(), stirs ? 1u : 0u) << "a drop on its rim";
        if (!stirs) {
            EXPECT_EQ(MEM_H(pose(w) + p::kRoll), 7) << "at rest";
        }
        MEM_W(shape(w) + s::kX) = 90000 << 10;
    }
    // A trigger that switches it (event code 1, state 0) ends it, leaving a kind-9 piece.
    const uint32_t w = prop(99);
    MEM_BU(w + obj::kByteE2) = 1;
    MEM_W(w + obj::kWordD0) = 0;
    made.clear();
    frame(func_8004D0A4, w);
    EXPECT_TRUE(removed(w));
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0], (std::pair<uint32_t, uint32_t>{9, 7}));
}

TEST_F(Scenery, TheTurretFiresEvery120FramesWithinItsRangeAndItsFirstCone) {
    player_at(0, -100, 0);
    const uint32_t t = prop(99);
    // Range factor 10 gives 10 × 79 / 5 = 158 units, so a player at y = -159 is out of range.
    give_placement_for_turret(t, 45, 10); // range 10 x 79 / 5 = 158 units
    MEM_H(pose(t) + p::kHeading) = 0x800;
    struct Step {
        int32_t frame_counter;
        int32_t px, py;
        bool fires;
    };
    // Frames 0 and 120 fire, and 60 is off the rhythm. At 240 the player is one unit beyond 158.
    // At 360, (100, 0) is within range but outside the cone.
    const Step steps[] = {
        {0, 0, -100, true},   {60, 0, -100, false}, {120, 0, -100, true}, {240, 0, -159, false}, // out of range
        {360, 100, 0, false},                                                                    // outside the cone
    };
    for (const Step& st : steps) {
        MEM_W(obj::kFrameCounter) = st.frame_counter;
        const uint32_t ps = shape(MEM_WU(obj::kPlayer1));
        MEM_W(ps + s::kX) = st.px << 10;
        MEM_W(ps + s::kY) = st.py << 10;
        made.clear();
        frame(func_8004D574, t);
        EXPECT_EQ(made.size(), st.fires ? 1u : 0u) << st.frame_counter;
        if (st.fires) {
            EXPECT_EQ(made[0], (std::pair<uint32_t, uint32_t>{6, 7}));
            const uint32_t shot = shots.back();
            // The player is straight down the negative y axis, so all of the shot's speed is on Y.
            EXPECT_EQ(MEM_W(shape(shot) + s::kVelY), -16384) << "towards the player";
            EXPECT_EQ(MEM_BU(pose(shot) + p::kTrail0), 1u);
        }
    }
    EXPECT_EQ(MEM_W(MEM_WU(t + obj::kScratch) + 0x0C), 0) << "the cone stays where the first frame put it";

    // Range factor 0: only a player at distance 0.
    const uint32_t close = prop(99, 500, 500, 0);
    give_placement_for_turret(close, 180, 0);
    MEM_H(pose(close) + p::kHeading) = 0x800;
    const uint32_t ps = shape(MEM_WU(obj::kPlayer1));
    MEM_W(obj::kFrameCounter) = 480;
    MEM_W(ps + s::kX) = 501 << 10;
    MEM_W(ps + s::kY) = 500 << 10;
    made.clear();
    frame(func_8004D574, close);
    EXPECT_TRUE(made.empty());
    MEM_W(ps + s::kX) = 500 << 10;
    frame(func_8004D574, close);
    EXPECT_EQ(made.size(), 1u);
}

TEST_F(Scenery, AnOverflowedAimSumTakesTheSoftwareRoot) {
    // The player is 50000 units away: the 32-bit sum of the squares is negative, and the
    // game's software root (through the function table) gives the horizontal distance.
    player_at(0, -50000, 0);
    std::vector<double> roots;
    // Records the argument in f12 and answers 0.0 in f0.
    test_support::FakeFunction root(0x80042F40, [&](uint8_t*, MipsContext* c) {
        roots.push_back(c->f[12].d);
        c->f[0].d = 0.0; // the domain error's answer
    });
    // Overrides the function SetUp installed at this address so it returns 0 in v0.
    test_support::FakeFunction near(0x80060528, [](uint8_t*, MipsContext* c) { set_reg32(c, 2, 0); });
    const uint32_t t = prop(99);
    give_placement_for_turret(t, 45, 10);
    MEM_H(pose(t) + p::kHeading) = 0x800;
    MEM_W(obj::kFrameCounter) = 0;
    frame(func_8004D574, t);
    ASSERT_EQ(roots.size(), 1u);
    // 50000 × 50000 = 2,500,000,000, which wraps in 32 bits to -1,794,967,296. That negative value
    // is what the root receives.
    EXPECT_EQ(roots[0], static_cast<double>(static_cast<int32_t>(50000u * 50000u)));
    ASSERT_EQ(made.size(), 1u);
    // g = 0 and dz = 0: the angle of (0, 0).
    set_reg32(&ctx, 4, 0);
    set_reg32(&ctx, 5, 0);
    func_80061028(rdram, &ctx);
    const uint32_t q = reg32(&ctx, 2);
    EXPECT_EQ(MEM_W(shape(shots.back()) + s::kVelZ), MEM_H(obj::kSineTable + 2 * ((q + 3072) & 0xFFF)));

    // Within 32 bits the host's double root serves.
    MEM_W(shape(MEM_WU(obj::kPlayer1)) + s::kY) = -46340 << 10;
    MEM_W(obj::kFrameCounter) = 120;
    frame(func_8004D574, t);
    EXPECT_EQ(roots.size(), 1u);
}

} // namespace

} // namespace scenery_test
