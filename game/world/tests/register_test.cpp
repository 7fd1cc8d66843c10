/*
 * Registers the world functions, then checks that every listed one resolves and that every
 * definition under game/world is listed.
 */
#include <game/world/functions.h>

#include <test_support/registration.h>

TEST(WorldRegistration, EveryListedFunctionResolves) {
    game::world::register_functions();
    test_support::expect_all_resolve(game::world::functions());
    test_support::expect_every_definition_listed(game::world::functions(), "game/world");
}
