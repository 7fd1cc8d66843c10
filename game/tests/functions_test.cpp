#include <game/boot/functions.h>
#include <game/engine/functions.h>
#include <game/functions.h>
#include <game/lib/functions.h>

#include <test_support/registration.h>

TEST(GameRegistration, RegisteringEverythingReachesEveryArea) {
    game::register_all_functions();
    test_support::expect_all_resolve(game::boot::functions());
    test_support::expect_all_resolve(game::engine::functions());
    test_support::expect_all_resolve(game::lib::functions());
}
