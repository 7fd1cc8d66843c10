// A whole level: set-up builds the table, and frames of the object work carry a player
// across it.
#include <game/kit.h>
#include <game/level/functions.h>
#include <game/level/placement.h>
#include <game/level/testing/world.h>
#include <game/logic/functions.h>
#include <game/logic/objects.h>

#include <test_support/game_memory.h>

#include <gtest/gtest.h>

#include <memory>

namespace level_test {

namespace {

using namespace game;
using namespace game::place;
using game::level::testing::LevelWorld;
using game::level::testing::Placement;

// 36 pieces of kind 6 at x = 800 k come first, then the creature, the restart zone, the exit and
// the start point, giving 40 entries in table order.
constexpr int kPieces = 36;
constexpr int kCreature = kPieces, kRestartZone = kPieces + 1, kExit = kPieces + 2, kStart = kPieces + 3;

class LevelTest : public test_support::GameMemoryTest {
protected:
    void SetUp() override {
        GameMemoryTest::SetUp();
        world = std::make_unique<LevelWorld>(rdram, ctx);
        world->describe(6, 2);
        world->describe(2, 5);
        world->describe(6, 87);
        world->describe(7, 73);
        world->describe(9, 10);
        MEM_W(obj::kGameState) = 3;
        MEM_W(kLevelList + 4 * 2) = 9;
        MEM_W(kPlayerCount) = 1;
        for (int k = 0; k < kPieces; k++) {
            Placement p;
            p.x = static_cast<int16_t>(800 * k);
            p.y = 50;
            world->placements.add(6, 2, p);
        }
        Placement creature;
        // respawn 2 with respawn_dormancy 20 lets the creature come back once after its first
        // death.
        creature.x = 600, creature.y = -600, creature.respawn = 2, creature.respawn_dormancy = 20;
        world->placements.add(2, 5, creature.auto_flags());
        Placement restart;
        // The zone's d of 1 becomes the start point, which matches start.a.
        restart.x = 2000, restart.y = 300, restart.b = 100, restart.c = 4, restart.d = 1;
        world->placements.add(8, 0, restart.auto_flags());
        Placement exit;
        // The exit's d of 2 selects level-list entry 2, state 9.
        exit.x = 27000, exit.y = -300, exit.b = 100, exit.c = 3, exit.d = 2;
        world->placements.add(8, 0, exit.auto_flags());
        Placement start;
        start.x = 100, start.y = 10, start.a = 1;
        world->placements.add(1, 0, start.auto_flags());
        player = world->add_player(0, 0, 0, 0);
        world->set_up();
    }
    void TearDown() override { world.reset(); }
    void frames(int n) {
        for (int k = 0; k < n; k++) {
            world->frame();
        }
    }
    // Walks the player to (x, y) in steps of at most 300 units a frame.
    void walk_to(int32_t x, int32_t y) {
        const uint32_t s = MEM_WU(player + obj::kShape);
        for (;;) {
            // Positions are read back in whole units by shifting out the 1024 scale; z is forced
            // to 0 on every step.
            const int32_t px = MEM_W(s + obj::shape::kX) >> 10, py = MEM_W(s + obj::shape::kY) >> 10;
            if (px == x && py == y) {
                return;
            }
            // Each step moves at most 300 per axis and runs one frame; e.g. reaching 15000 from 0
            // takes 50 frames.
            const int32_t dx = std::clamp(x - px, -300, 300), dy = std::clamp(y - py, -300, 300);
            world->move(player, px + dx, py + dy, 0);
            world->frame();
        }
    }
    int fired_by(uint32_t object) {
        int n = 0;
        for (const auto& c : world->fakes->fired) {
            // Counts the logged firings whose a0 is the object.
            n += c.a0 == object;
        }
        return n;
    }
    std::unique_ptr<LevelWorld> world;
    uint32_t player = 0;
};

TEST_F(LevelTest, APlayerCrossesTheLevel) {
    ASSERT_EQ(MEM_W(MEM_WU(kResource) + kCountWord), 40);
    // Entries appear within their spawn distance over 30-frame slices.
    frames(1);
    EXPECT_NE(world->object_of(0), 0u) << "a table of 40 has slices of one entry";
    EXPECT_EQ(world->object_of(1), 0u);
    frames(28);
    EXPECT_EQ(world->object_of(kCreature), 0u) << "the last slice takes the remaining 11";
    frames(1);
    for (int k = 0; k < kPieces; k++) {
        // From the origin, pieces 0 to 4 are spawned (piece 4 is 3200 away), while piece 5 at 4000
        // is not.
        EXPECT_EQ(world->object_of(k) != 0, 800 * k < 3950) << "piece " << k;
    }
    EXPECT_NE(world->object_of(kCreature), 0u);
    EXPECT_NE(world->object_of(kRestartZone), 0u);
    EXPECT_NE(world->object_of(kExit), 0u) << "trigger zones of a hub level reach 32000";

    // Parked in an inactive region.
    const uint32_t piece2 = world->object_of(2);
    // Moving the shape to region 3, which is not marked active, makes the next frame set
    // kListsWanted to 0x8000.
    MEM_H(MEM_WU(piece2 + obj::kShape) + obj::shape::kRegion) = 3;
    frames(1);
    EXPECT_EQ(MEM_HU(piece2 + obj::kListsWanted), 0x8000u);
    MEM_B(kActiveRegions + 3) = 1;
    frames(1);
    EXPECT_NE(MEM_HU(piece2 + obj::kListsWanted), 0x8000u) << "woken with its region";

    // Piece 1 is moved and switched before the player leaves; it despawns as it was left.
    const uint32_t piece1 = world->object_of(1);
    // The moved position and the activation value and mode are kept by the table entry and come
    // back when piece 1 respawns.
    world->move(piece1, 850, 77, 0);
    MEM_WU(piece1 + kActValue) = 1;
    MEM_BU(piece1 + kActMode) = 2;
    walk_to(15000, 0);
    frames(600); // past the first far check (500 to 516 frames) and 44 more
    EXPECT_EQ(world->object_of(1), 0u);
    EXPECT_EQ(world->state_of(1) & state::kCreated, 0u) << "despawned, not used up";
    // Piece 19 at x = 15200 is 200 from the player.
    EXPECT_NE(world->object_of(19), 0u) << "pieces near the player appeared";
    walk_to(0, 0);
    // Thirty frames cover one full pass of the slices, so entry 1 is spawned again near the
    // origin.
    frames(30);
    const uint32_t back = world->object_of(1);
    ASSERT_NE(back, 0u);
    EXPECT_EQ(MEM_W(MEM_WU(back + obj::kShape) + obj::shape::kX), 850 * 1024);
    EXPECT_EQ(MEM_W(MEM_WU(back + obj::kShape) + obj::shape::kY), 77 * 1024);
    EXPECT_EQ(MEM_WU(back + kActValue), 1u);
    EXPECT_EQ(MEM_WU(back + obj::kFlags) & obj::flag::kActive, 0u) << "mode 2 with value 1 keeps it switched off";
}

TEST_F(LevelTest, ACreatureWithRespawnCountTwoReturnsOnce) {
    frames(30);
    const uint32_t creature = world->object_of(kCreature);
    ASSERT_NE(creature, 0u);
    // The player ends 100 from the creature's place at (600, -600).
    walk_to(600, -500); // within 400 of the creature's place
    MEM_WU(creature + obj::kFlags) |= obj::flag::kDead;
    frames(1);
    // On the frame after the first death the entry already holds a new object, kept parked.
    const uint32_t second = world->object_of(kCreature);
    ASSERT_NE(second, 0u);
    EXPECT_NE(MEM_WU(second + obj::kFlags2) & obj::flag2::kParked, 0u);
    frames(40);
    EXPECT_NE(MEM_WU(second + obj::kFlags2) & obj::flag2::kParked, 0u) << "a player is near";
    // Two steps of 300 take the player 600 from the creature, and the next frame releases it.
    walk_to(600, 0);
    frames(1);
    EXPECT_EQ(MEM_WU(second + obj::kFlags2) & obj::flag2::kParked, 0u) << "countdown over, nobody within 400";
    EXPECT_NE(MEM_HU(second + obj::kListsWanted), 0x8000u);
    MEM_WU(second + obj::kFlags) |= obj::flag::kDead;
    frames(1);
    // The second death uses up the count: no object appears in the next 60 frames, and the entry
    // keeps kCreated.
    EXPECT_EQ(world->object_of(kCreature), 0u) << "no second return";
    frames(60);
    EXPECT_EQ(world->object_of(kCreature), 0u);
    EXPECT_NE(world->state_of(kCreature) & state::kCreated, 0u);
}

TEST_F(LevelTest, TheRestartPointIsSetOncePerArrival) {
    frames(30);
    const uint32_t zone = world->object_of(kRestartZone);
    walk_to(2000, 300);
    frames(10);
    // Standing in the zone fires it once, sets the restart position in 1024-scaled units and sets
    // start point 1 from d.
    EXPECT_EQ(fired_by(zone), 1);
    EXPECT_EQ(MEM_W(kRestartX), 2000 * 1024);
    EXPECT_EQ(MEM_W(kRestartY), 300 * 1024);
    EXPECT_EQ(MEM_B(kStartPoint), 1);
    walk_to(2000, 0);
    walk_to(2000, 300);
    // Stepping out to y = 0 and back in fires the zone a second time.
    EXPECT_EQ(fired_by(zone), 2) << "again after leaving";

    // A defeat restarts at the start point, moving the player.
    MEM_H(kStatusLives) = 3;
    call(func_8007FE80);
    ASSERT_FALSE(world->fakes->modes.empty());
    EXPECT_EQ(world->fakes->modes.back().a0, 0x8007FEC0u);
    // Running the restart handler puts the player at the start placement (100, 10), whose a equals
    // start point 1.
    call(func_8007FEC0);
    const uint32_t s = MEM_WU(player + obj::kShape);
    EXPECT_EQ(MEM_W(s + obj::shape::kX), 100 * 1024);
    EXPECT_EQ(MEM_W(s + obj::shape::kY), 10 * 1024);
}

TEST_F(LevelTest, AnExitLeadsToScreenState16) {
    // The first 30 frames spawn the exit even though it is 27000 from the origin. Walking onto it
    // then requests handler 0x8007E04C.
    frames(30);
    walk_to(27000, -300);
    ASSERT_FALSE(world->fakes->modes.empty());
    EXPECT_EQ(world->fakes->modes.back().a0, 0x8007E04Cu);
    call(func_8007E04C); // the main loop runs the requested handler
    EXPECT_EQ(MEM_BU(kScreenState), 16u);
    EXPECT_EQ(MEM_W(obj::kNextGameState), 9) << "level-list entry 2";
    EXPECT_EQ(MEM_W(kReturnState), 3);
}

} // namespace

} // namespace level_test
