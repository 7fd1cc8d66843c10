/*
 * Checks that, after registration, every listed play function resolves and every game/play
 * definition is listed.
 */
#include <game/play/functions.h>

#include <test_support/registration.h>

TEST(PlayRegistration, EveryListedFunctionResolves) {
    game::play::register_functions();
    test_support::expect_all_resolve(game::play::functions());
    test_support::expect_every_definition_listed(game::play::functions(), "game/play");
}
