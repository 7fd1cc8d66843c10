/*
 * Registers the effects functions, then checks that each listed function resolves and that every
 * definition under game/effects is listed.
 */
#include <game/effects/functions.h>

#include <test_support/registration.h>

TEST(EffectsRegistration, EveryListedFunctionResolves) {
    game::effects::register_functions();
    test_support::expect_all_resolve(game::effects::functions());
    test_support::expect_every_definition_listed(game::effects::functions(), "game/effects");
}
