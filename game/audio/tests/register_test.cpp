#include <game/audio/functions.h>

#include <test_support/registration.h>

TEST(AudioRegistration, EveryListedFunctionResolves) {
    game::audio::register_functions();
    test_support::expect_all_resolve(game::audio::functions());
}
