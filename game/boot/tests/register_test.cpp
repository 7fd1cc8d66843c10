/*
 * Checks that every listed boot function resolves and that every game/boot definition is listed.
 */
#include <game/boot/functions.h>

#include <test_support/registration.h>

TEST(BootRegistration, EveryListedFunctionResolves) {
    game::boot::register_functions();
    test_support::expect_all_resolve(game::boot::functions());
    test_support::expect_every_definition_listed(game::boot::functions(), "game/boot");
}
