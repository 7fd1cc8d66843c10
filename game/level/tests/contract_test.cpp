// The neighbours' fakes and this area's functions against what their callers rely on.
#include <game/level/functions.h>
#include <game/level/testing/contracts.h>
#include <game/level/testing/world.h>
#include <game/logic/functions.h>
#include <game/logic/testing/fakes.h>
#include <game/render/functions.h>

#include <test_support/game_memory.h>

#include <gtest/gtest.h>

namespace level_contract_test {

namespace {

using namespace game::level::testing;

class LevelContractTest : public test_support::GameMemoryTest {
protected:
    void SetUp() override {
        GameMemoryTest::SetUp();
        game::logic::register_functions();
        game::level::register_functions();
    }
};

// This area's functions, for other areas' stand-ins of them.
TEST_F(LevelContractTest, OwnFunctions) {
    dormant_piece_contract(rdram, ctx);
    note_lure_contract(rdram, ctx);
    player_condition_contract(rdram, ctx);
    empty_effects_contract(rdram, ctx);
}

TEST_F(LevelContractTest, Activation) {
    activation_contract(rdram, ctx);
}

TEST_F(LevelContractTest, TableWalk) {
    table_walk_contract(rdram, ctx);
}

// The stand-ins of LevelFakes.
TEST_F(LevelContractTest, FakesOfTheNeighbours) {
    LevelFakes fakes(rdram);
    auto distance = game::logic::testing::fake_distance_3d();
    fire_links_contract(rdram, ctx);
    nearer_player_distance_contract(rdram, ctx);
    walk_whole_table_contract(rdram, ctx);
    display_bits_contract(rdram, ctx);
}

TEST_F(LevelContractTest, RealDisplayBits) {
    game::render::register_functions();
    display_bits_contract(rdram, ctx);
}

} // namespace

} // namespace level_contract_test
