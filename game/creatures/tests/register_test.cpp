/*
 * Registers the creature functions, checks that each listed one resolves, and checks that every
 * definition under game/creatures is listed.
 */
#include <game/creatures/functions.h>

#include <test_support/registration.h>

TEST(CreatureRegistration, EveryListedFunctionResolves) {
    game::creatures::register_functions();
    test_support::expect_all_resolve(game::creatures::functions());
    test_support::expect_every_definition_listed(game::creatures::functions(), "game/creatures");
}
