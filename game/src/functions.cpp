/*
 * Brings every game module together: one call registers the functions of all twenty modules, and
 * another returns each module's function table for lookup. The two lists hold the same modules in
 * different orders.
 */
#include <game/functions.h>

#include <game/audio/functions.h>
#include <game/boot/functions.h>
#include <game/bosses/functions.h>
#include <game/creatures/functions.h>
#include <game/draw/functions.h>
#include <game/effects/functions.h>
#include <game/engine/functions.h>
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

namespace game {

// Every module registers its own functions; the screens tests call only
// screens::register_functions.
void register_all_functions() {
    audio::register_functions();
    boot::register_functions();
    creatures::register_functions();
    draw::register_functions();
    engine::register_functions();
    input::register_functions();
    lib::register_functions();
    logic::register_functions();
    pak::register_functions();
    player::register_functions();
    render::register_functions();
    story::register_functions();
    weather::register_functions();
    world::register_functions();
    effects::register_functions();
    play::register_functions();
    props::register_functions();
    screens::register_functions();
    level::register_functions();
    bosses::register_functions();
}

// Returns one span per module; each span is a view of the module's table, so no entries are
// copied.
std::vector<std::span<const FunctionEntry>> function_lists() {
    return {
        audio::functions(),
        boot::functions(),
        draw::functions(),
        engine::functions(),
        input::functions(),
        lib::functions(),
        logic::functions(),
        pak::functions(),
        render::functions(),
        story::functions(),
        weather::functions(),
        world::functions(),
        effects::functions(),
        creatures::functions(),
        player::functions(),
        play::functions(),
        props::functions(),
        screens::functions(),
        level::functions(),
        bosses::functions(),
    };
}

} // namespace game
