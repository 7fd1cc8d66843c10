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
};
} // namespace

std::span<const FunctionEntry> functions() {
    return kFunctions;
}

void register_functions() {
    game::register_functions(kFunctions);
}

} // namespace game::props
