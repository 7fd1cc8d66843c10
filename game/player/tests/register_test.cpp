/*
 * Registers the player functions, then checks that every listed function resolves and every
 * definition under game/player is listed.
 */
#include <game/player/functions.h>

#include <test_support/registration.h>

TEST(PlayerRegistration, EveryListedFunctionResolves) {
    game::player::register_functions();
    test_support::expect_all_resolve(game::player::functions());
    test_support::expect_every_definition_listed(game::player::functions(), "game/player");
}
