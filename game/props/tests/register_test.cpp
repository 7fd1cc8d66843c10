/*
 * Registers the props routines, then checks that every listed one resolves and that every
 * definition under game/props is listed.
 */
#include <game/props/functions.h>

#include <test_support/registration.h>

TEST(PropsRegistration, EveryListedFunctionResolves) {
    game::props::register_functions();
    test_support::expect_all_resolve(game::props::functions());
    test_support::expect_every_definition_listed(game::props::functions(), "game/props");
}
