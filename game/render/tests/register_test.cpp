#include <game/render/functions.h>

#include <test_support/registration.h>

TEST(RenderRegistration, EveryListedFunctionResolves) {
    game::render::register_functions();
    test_support::expect_all_resolve(game::render::functions());
}
