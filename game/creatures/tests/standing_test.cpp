// The standing counter of the object-model collision (game/lib) with the game's own relative
// heading and arc tangent: the mover stands on a solid object while it lies within 512 of
// its instance heading as seen from the object.
#include <game/creatures/functions.h>
#include <game/creatures/testing/creature.h>
#include <game/kit.h>
#include <game/lib/collision_query.h>
#include <game/lib/functions.h>
#include <game/render/scene.h>

#include <test_support/collision_data.h>
#include <test_support/fake_function.h>
#include <test_support/game_memory.h>

#include <vantor/sections.h>

#include <gtest/gtest.h>

namespace standing_test {

namespace {

using namespace game;
using test_support::FakeFunction;

constexpr uint32_t kMover = 0x80600000, kMoverShape = 0x80600100, kRecord = 0x80600200, kInstance = 0x80600300;

class StandingOnTheRealHeading : public test_support::GameMemoryTest {
protected:
    void SetUp() override {
        GameMemoryTest::SetUp();
        game::lib::register_functions();
        vantor::put_function(0x80045A6C, func_80045A6C);
        vantor::put_function(game::creatures::kAngleOf, func_80061028);
        game::creatures::testing::CreatureWorld::put_arc_tangent_table(rdram);
        MEM_WU(kMover + 0x14) = kMoverShape;
        MEM_WU(kMover + 0x20) = kRecord;
        MEM_BU(kMover + 0xE5) = 1; // the player
        MEM_H(kMoverShape + 0x26) = 5;
        MEM_H(kMoverShape + 0x24) = 10;
        // One wide triangle at the solid's origin height, under every position used here.
        test_support::stage_vertex(rdram, 0, -1000, -1000, 0);
        test_support::stage_vertex(rdram, 1, 1000, -1000, 0);
        test_support::stage_vertex(rdram, 2, 0, 1000, 0);
        stream.slots({0, 1, 2}).triangles({{0, 1, 2}}).end();
        solid = solids.add(0, 0, 0, 0, 20, {0, 0, 0}, stream);
        MEM_WU(solid.object + 0x04) = 0x20; // standable
    }
    // The mover at (x, y) whole units from the solid, below its top.
    void frame(int32_t x, int32_t y) {
        MEM_W(kMoverShape + 0) = x * 1024;
        MEM_W(kMoverShape + 4) = y * 1024;
        MEM_W(kMoverShape + 8) = -8 * 1024;
        call(func_80029600, {kMover, kMoverShape, kInstance});
    }
    test_support::CollisionStream stream;
    test_support::SolidBuilder solids{test_support::shared_memory_image(), 0x80500000};
    test_support::Solid solid{};
    FakeFunction approx{0x8000C38C, [](uint8_t*, MipsContext* c) { set_freg(c, 0, 0.0f); }};
    FakeFunction load{0x8001A5B4}, pose{0x8001CB00}, place{0x8001D438}, transform{0x8001C2B4}, plane{0x8000A214};
    FakeFunction resolve{0x8002255C, [](uint8_t* rdram, MipsContext*) { MEM_BU(query::kContact) = 1; }};
};

TEST_F(StandingOnTheRealHeading, WithinAQuarterTurnOfTheHeading) {
    struct Case {
        int16_t heading;
        int32_t x, y;    // the mover from the solid
        uint8_t counter; // after one frame from 0
    };
    // The direction (0, 100) is angle 0; (100, 0) is 1024; (0, -100) is 2048.
    for (const Case c : {Case{0, 0, 100, 1}, Case{511, 0, 100, 1}, Case{512, 0, 100, 0}, Case{-511, 0, 100, 1},
                         Case{-512, 0, 100, 0}, Case{1024, 100, 0, 1}, Case{0, 0, -100, 0}, Case{2047, 0, -100, 1}}) {
        MEM_BU(kRecord + 0xB3) = 0;
        MEM_WU(kRecord + 0x18) = 0;
        MEM_H(kInstance + 0x04) = c.heading;
        frame(c.x, c.y);
        EXPECT_EQ(MEM_BU(kRecord + 0xB3), c.counter) << c.heading << " " << c.x << "," << c.y;
    }
    // Fifteen frames facing it: the counter reaches 15 and the word holds the solid.
    MEM_H(kInstance + 0x04) = 0;
    for (int k = 0; k < 16; k++) {
        frame(0, 100);
    }
    EXPECT_EQ(MEM_BU(kRecord + 0xB3), 15u);
    EXPECT_EQ(MEM_WU(kRecord + 0x18), solid.object);
}

} // namespace

} // namespace standing_test
