// Leaving a level by an exit, returning, and restarting after a defeat.
#include <game/kit.h>
#include <game/level/functions.h>
#include <game/level/placement.h>
#include <game/level/testing/world.h>
#include <game/logic/functions.h>
#include <game/logic/objects.h>

#include <test_support/game_memory.h>

#include <gtest/gtest.h>

#include <memory>

namespace exit_test {

namespace {

using namespace game;
using namespace game::place;
using game::level::testing::LevelWorld;
using game::level::testing::Placement;

class ExitTest : public test_support::GameMemoryTest {
protected:
    // Each test gets a fresh world with descriptions for kind 6 type 87 and for kind 9 type 10,
    // the helper that helpers_of counts. Player 1 stands at x = 1000, where exit_zone places the
    // zone. Game state 3 is being played, and level-list entry 2 holds 9.
    void SetUp() override {
        GameMemoryTest::SetUp();
        world = std::make_unique<LevelWorld>(rdram, ctx);
        world->describe(6, 87);
        world->describe(9, 10);
        p1 = world->add_player(0, 1000, 0, 0);
        MEM_W(obj::kGameState) = 3;
        MEM_W(kLevelList + 4 * 2) = 9;
    }
    void TearDown() override { world.reset(); }
    // Builds a kind 8 zone at the player's x with b 100, c 3, the list argument d, and start_point
    // in respawn_dormancy. It then sets up the level and spawns entry 0 through func_8007D768,
    // returning the object.
    uint32_t exit_zone(int16_t d, int16_t start_point = 2) {
        Placement p;
        p.x = 1000;
        p.a = 0, p.b = 100, p.c = 3, p.d = d, p.respawn_dormancy = start_point;
        p.auto_flags();
        // Forces the b and d bits on, whatever auto_flags decided.
        p.flags |= 0x0280;
        world->placements.add(8, 0, p);
        world->set_up();
        return call(func_8007D768, {0}).v0_32();
    }
    int helpers_of(uint32_t parent) {
        int n = 0;
        // Walks object list 0 and counts kind 9, type 10 objects whose parent is the given object.
        for (uint32_t o = MEM_WU(obj::list_head(0)); o != 0; o = MEM_WU(o + obj::list_next(0))) {
            n += MEM_BU(o + obj::kKind) == 9 && MEM_BU(o + obj::kType) == 10 && MEM_WU(o + obj::kParent) == parent;
        }
        return n;
    }
    std::unique_ptr<LevelWorld> world;
    uint32_t p1 = 0;
};

TEST_F(ExitTest, AnExitEntersTheLevelOfItsListEntry) {
    // d = 2 selects level-list entry 2, which holds 9, and start point 4 becomes the next start
    // point.
    const uint32_t t = exit_zone(2, 4);
    call(func_8007E080, {t});
    EXPECT_EQ(MEM_W(obj::kNextGameState), 9);
    EXPECT_EQ(MEM_W(kNextStartPoint), 4);
    EXPECT_EQ(helpers_of(p1), 1);
    ASSERT_EQ(world->fakes->modes.size(), 1u);
    // The exit requests handler 0x8007E04C and resets the trigger state byte of its placement.
    EXPECT_EQ(world->fakes->modes[0].a0, 0x8007E04Cu);
    EXPECT_EQ(MEM_BU(MEM_WU(t + obj::kPlacement) + params::kTriggerState), 0u);
    // The mode handler: a hub state (6 or less) is remembered.
    call(func_8007E04C);
    EXPECT_EQ(MEM_W(kReturnState), 3);
    EXPECT_EQ(MEM_BU(kScreenState), 16u);
    EXPECT_EQ(MEM_BU(kScreenFlag), 1u);
    MEM_W(obj::kGameState) = 7;
    call(func_8007E04C);
    EXPECT_EQ(MEM_W(kReturnState), 3) << "leaving state 7 or more keeps the remembered state";
}

TEST_F(ExitTest, ANegativeArgumentStartsScene8) {
    // A negative d starts scene 8 instead of requesting a mode, and it still saves the current
    // state 3 as the return state.
    const uint32_t t = exit_zone(-1);
    call(func_8007E080, {t});
    EXPECT_EQ(MEM_W(kReturnState), 3);
    ASSERT_EQ(world->fakes->scenes.size(), 1u);
    EXPECT_EQ(world->fakes->scenes[0].a0, 8u);
    EXPECT_EQ(world->fakes->scenes[0].a1, 2u);
    EXPECT_TRUE(world->fakes->modes.empty());
}

TEST_F(ExitTest, BothPlayersMustStandInTheExit) {
    // Player 2 at x = 5000 is outside the zone, so the exit waits.
    const uint32_t p2 = world->add_player(1, 5000, 0, 0);
    const uint32_t t = exit_zone(2);
    call(func_8007E080, {t});
    EXPECT_TRUE(world->fakes->modes.empty()) << "the second player is outside";
    EXPECT_EQ(MEM_W(obj::kNextGameState), 0);
    world->move(p2, 1010, 0, 0);
    MEM_BU(MEM_WU(p1 + obj::kShape) + obj::shape::kTeleport) = 20; // changing form
    call(func_8007E080, {t});
    // Each player inside the zone gets its own helper; player 1, in the middle of a form change,
    // gets none.
    EXPECT_EQ(helpers_of(p1), 0);
    EXPECT_EQ(helpers_of(p2), 1);
    EXPECT_TRUE(world->fakes->modes.empty()) << "the first player's form change holds the exit";
    MEM_BU(MEM_WU(p1 + obj::kShape) + obj::shape::kTeleport) = 0;
    call(func_8007E080, {t});
    EXPECT_EQ(world->fakes->modes.size(), 1u);
}

TEST_F(ExitTest, ReturnAndDefeat) {
    MEM_W(kReturnState) = 3;
    // func_8007B7F4 requests handler 0x8007B814. The handler clears the return state and sets the
    // next state from it: 3, equal to the current state, gives 0, while 5 gives 5.
    call(func_8007B7F4);
    ASSERT_EQ(world->fakes->modes.size(), 1u);
    EXPECT_EQ(world->fakes->modes[0].a0, 0x8007B814u);
    call(func_8007B814);
    EXPECT_EQ(MEM_W(kReturnState), 0) << "asked to return to the state being played";
    EXPECT_EQ(MEM_W(obj::kNextGameState), 0);
    EXPECT_EQ(MEM_BU(kScreenState), 16u);
    MEM_W(kReturnState) = 5;
    call(func_8007B814);
    EXPECT_EQ(MEM_W(obj::kNextGameState), 5);

    MEM_H(kStatusLives) = 0;
    // With no lives left a defeat starts scene 11. With lives left it requests the restart handler
    // 0x8007FEC0 and starts no scene.
    call(func_8007FE80);
    ASSERT_EQ(world->fakes->scenes.size(), 1u);
    EXPECT_EQ(world->fakes->scenes[0].a0, 11u);
    MEM_H(kStatusLives) = 2;
    call(func_8007FE80);
    EXPECT_EQ(world->fakes->modes.back().a0, 0x8007FEC0u);
    EXPECT_EQ(world->fakes->scenes.size(), 1u);
}

TEST_F(ExitTest, ARestartMovesThePlayersToTheStartPoint) {
    const uint32_t p2 = world->add_player(1, 6000, 0, 0);
    const uint32_t c1 = world->add_companion(0, 7000, 0, 0);
    MEM_W(kPlayerCount) = 2;
    MEM_BU(kPlayerCountByte) = 2;
    // The restart is expected to rewrite these type bytes, 7 and 3, to 5 and 0.
    MEM_BU(p1 + obj::kType) = 7;
    MEM_BU(p2 + obj::kType) = 3;
    Placement start;
    start.x = 100, start.y = 200, start.a = 1;
    start.auto_flags();
    Placement start2 = start;
    start2.x = 110;
    Placement companion = start;
    companion.x = 90;
    Placement elsewhere = start;
    // Start point 1 matches a = 1 in start, start2 and companion. elsewhere has a = 0 and must not
    // be used.
    elsewhere.a = 0, elsewhere.x = -500;
    elsewhere.auto_flags();
    world->placements.add(1, 0, start);
    // The kind 11 placement with a = 1 gives player 2's position, x = 110.
    world->placements.add(11, 0, start2);
    world->placements.add(5, 0, companion);
    world->placements.add(1, 0, elsewhere);
    world->set_up();
    MEM_B(kStartPoint) = 1;
    call(func_8007FEC0);
    EXPECT_EQ(MEM_W(MEM_WU(p1 + obj::kShape) + obj::shape::kX), 100 * 1024);
    EXPECT_EQ(MEM_W(MEM_WU(p2 + obj::kShape) + obj::shape::kX), 110 * 1024);
    EXPECT_EQ(MEM_W(MEM_WU(c1 + obj::kShape) + obj::shape::kX), 90 * 1024);
    EXPECT_EQ(MEM_W(kRestartMode), 0);
    EXPECT_EQ(MEM_BU(p1 + obj::kType), 5u);
    EXPECT_EQ(MEM_BU(p2 + obj::kType), 0u);
    // There is one player set-up per player, with selector 0 and then 1, plus one whole-table walk
    // and one fade.
    ASSERT_EQ(world->fakes->player_setups.size(), 2u);
    EXPECT_EQ(world->fakes->player_setups[0].a0, p1);
    EXPECT_EQ(world->fakes->player_setups[0].a1, 0u);
    EXPECT_EQ(world->fakes->player_setups[1].a0, p2);
    EXPECT_EQ(world->fakes->player_setups[1].a1, 1u);
    EXPECT_EQ(MEM_HU(kStatus + 0x00), 10u);
    EXPECT_EQ(MEM_HU(kStatus + 0x16), 10u);
    EXPECT_EQ(MEM_HU(kStatus + 0x04), 100u);
    EXPECT_EQ(MEM_HU(kStatus + 0x1A), 100u);
    EXPECT_EQ(world->fakes->whole_walks.size(), 1u);
    EXPECT_EQ(world->fakes->fades.size(), 1u);
}

} // namespace

} // namespace exit_test
