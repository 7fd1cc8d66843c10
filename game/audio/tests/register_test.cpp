/*
 * Registers the audio functions, then checks that each listed one resolves and that the game/audio
 * definitions are listed.
 */
#include <game/audio/functions.h>

#include <test_support/registration.h>

TEST(AudioRegistration, EveryListedFunctionResolves) {
    game::audio::register_functions();
    test_support::expect_all_resolve(game::audio::functions());
    test_support::expect_every_definition_listed(game::audio::functions(), "game/audio");
}
