/*
 * Registers the render functions, then checks each listed one resolves and every game/render
 * definition is listed.
 */
#include <game/render/functions.h>

#include <test_support/registration.h>

TEST(RenderRegistration, EveryListedFunctionResolves) {
    game::render::register_functions();
    test_support::expect_all_resolve(game::render::functions());
    test_support::expect_every_definition_listed(game::render::functions(), "game/render");
}
