#pragma once
// The fixture of the boss-part tests: a fresh memory image with the creature world, the
// stand-ins of the creature code's neighbours and the handler world on it, the arc tangent
// at its table address and the boss routines registered.
#include <game/bosses/functions.h>
#include <game/creatures/functions.h>
#include <game/creatures/testing/creature.h>
#include <game/creatures/testing/handlers.h>

#include <test_support/game_memory.h>

#include <vantor/sections.h>

#include <memory>

namespace boss_test {

class BossTest : public test_support::GameMemoryTest {
protected:
    void SetUp() override {
        GameMemoryTest::SetUp();
        vantor::put_function(game::creatures::kAngleOf, func_80061028);
        world = std::make_unique<game::creatures::testing::CreatureWorld>(rdram);
        fakes = std::make_unique<game::creatures::testing::CreatureFakes>();
        hw = std::make_unique<game::creatures::testing::HandlerWorld>(rdram, ctx, *world);
        game::bosses::register_functions();
    }
    // The handler world and the stand-ins go before the memory image.
    void TearDown() override {
        hw.reset();
        fakes.reset();
    }

    std::unique_ptr<game::creatures::testing::CreatureWorld> world;
    std::unique_ptr<game::creatures::testing::CreatureFakes> fakes;
    std::unique_ptr<game::creatures::testing::HandlerWorld> hw;
};

} // namespace boss_test
