/*
 * Registers every game area's functions, then checks that each area's list resolves and that no
 * address appears in more than one entry.
 */
#include <game/audio/functions.h>
#include <game/boot/functions.h>
#include <game/bosses/functions.h>
#include <game/creatures/functions.h>
#include <game/draw/functions.h>
#include <game/effects/functions.h>
#include <game/engine/functions.h>
#include <game/functions.h>
#include <game/input/functions.h>
#include <game/lib/functions.h>
#include <game/logic/functions.h>
#include <game/pak/functions.h>
#include <game/player/functions.h>
#include <game/render/functions.h>
#include <game/story/functions.h>
#include <game/weather/functions.h>
#include <game/world/functions.h>
#include <game/play/functions.h>
#include <game/props/functions.h>
#include <game/screens/functions.h>
#include <game/level/functions.h>

#include <test_support/registration.h>

#include <set>

TEST(GameRegistration, RegisteringEverythingReachesEveryAreaOnce) {
    game::register_all_functions();
    std::set<uint32_t> addresses;
    size_t listed = 0;
    for (auto list :
         {
             game::audio::functions(),
             game::boot::functions(),
             game::draw::functions(),
             game::engine::functions(),
             game::input::functions(),
             game::lib::functions(),
             game::logic::functions(),
             game::pak::functions(),
             game::render::functions(),
             game::story::functions(),
             game::weather::functions(),
             game::world::functions(),
             game::effects::functions(),
             game::creatures::functions(),
             game::player::functions(),
             game::play::functions(),
             game::props::functions(),
             game::screens::functions(),
             game::level::functions(),
             game::bosses::functions(),
         }) {
        // Every entry must resolve once register_all_functions has run.
        test_support::expect_all_resolve(list);
        for (const auto& entry : list) addresses.insert(entry.addr);
        listed += list.size();
    }
    // The set drops repeats, so it matches the total only when every address is unique; one
    // address listed twice, in one list or in two, leaves the set one short.
    EXPECT_EQ(addresses.size(), listed) << "an address is listed by two areas";
}
