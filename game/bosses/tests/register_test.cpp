/*
 * Registers the boss functions, then checks that each listed function resolves and that every
 * definition under game/bosses is listed.
 */
#include <game/bosses/functions.h>

#include <test_support/registration.h>

TEST(BossRegistration, EveryListedFunctionResolves) {
    game::bosses::register_functions();
    test_support::expect_all_resolve(game::bosses::functions());
    test_support::expect_every_definition_listed(game::bosses::functions(), "game/bosses");
}
