/*
 * Checks that every listed game-logic function resolves after registration, that each definition
 * under game/logic is listed, and the game's entry point address.
 */
#include <game/logic/functions.h>
#include <game/logic/scheduler.h>

#include <test_support/registration.h>

TEST(LogicRegistration, EveryListedFunctionResolves) {
    game::logic::register_functions();
    test_support::expect_all_resolve(game::logic::functions());
    test_support::expect_every_definition_listed(game::logic::functions(), "game/logic");
}

TEST(LogicRegistration, TheGameEntersAtTheStartOfItsBootSegment) {
    EXPECT_EQ(game::get_game_entrypoint(), 0x80000400u);
}
