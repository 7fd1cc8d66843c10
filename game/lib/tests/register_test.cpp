/*
 * Checks that after registration every function the library lists resolves, and that every
 * definition under game/lib is listed.
 */
#include <game/lib/functions.h>

#include <test_support/registration.h>

TEST(LibRegistration, EveryListedFunctionResolves) {
    game::lib::register_functions();
    test_support::expect_all_resolve(game::lib::functions());
    test_support::expect_every_definition_listed(game::lib::functions(), "game/lib");
}
