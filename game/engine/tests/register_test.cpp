/*
 * Registers the engine's functions, checks each listed entry resolves and every definition is
 * listed.
 */
#include <game/engine/functions.h>

#include <test_support/registration.h>

TEST(EngineRegistration, EveryListedFunctionResolves) {
    game::engine::register_functions();
    test_support::expect_all_resolve(game::engine::functions());
    test_support::expect_every_definition_listed(game::engine::functions(), "game/engine");
}
