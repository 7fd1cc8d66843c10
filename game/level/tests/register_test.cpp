/*
 * Registers the level functions, then checks that each one in game::level::functions() resolves
 * and that every definition under game/level appears in that list.
 */
#include <game/level/functions.h>

#include <test_support/registration.h>

#include <gtest/gtest.h>

TEST(LevelRegistration, EveryFunctionResolvesAndIsListed) {
    game::level::register_functions();
    test_support::expect_all_resolve(game::level::functions());
    test_support::expect_every_definition_listed(game::level::functions(), "game/level");
}
