#include <game/props/functions.h>

namespace game::props {

namespace {
const FunctionEntry kFunctions[] = {
    // Trigger links, switches, levers and pendulums.
    GAME_FUNCTION(8007DA54),
    GAME_FUNCTION(8004E590),
    GAME_FUNCTION(8004EA14),
    GAME_FUNCTION(8004E3A4),
    // Level-themed scenery.
    GAME_FUNCTION(80050DDC),
    GAME_FUNCTION(8004CFD4),
    GAME_FUNCTION(8004D0A4),
    GAME_FUNCTION(8004E2A0),
    GAME_FUNCTION(8004E988),
    GAME_FUNCTION(8004E24C),
    GAME_FUNCTION(8004E4CC),
    GAME_FUNCTION(8004D574),
    // Attached and emitting effects.
    GAME_FUNCTION(8004F904),
    GAME_FUNCTION(8005025C),
    GAME_FUNCTION(800503E0),
    GAME_FUNCTION(80050630),
    GAME_FUNCTION(80050C20),
    GAME_FUNCTION(80050C64),
    GAME_FUNCTION(80050DA4),
    // Transformation pod.
    GAME_FUNCTION(8004D870),
};
} // namespace

std::span<const FunctionEntry> functions() {
    return kFunctions;
}

void register_functions() {
    game::register_functions(kFunctions);
}

} // namespace game::props
