/*
 * Lists the four weather routines by address, so that functions() can expose them and
 * register_functions() can hand the same table to the game's registry.
 */
#include <game/weather/functions.h>

namespace game::weather {

namespace {
const FunctionEntry kFunctions[] = {
    GAME_FUNCTION(80000FFC),
    GAME_FUNCTION(80001040),
    GAME_FUNCTION(8000134C),
    GAME_FUNCTION(8000C458),
};
} // namespace

std::span<const FunctionEntry> functions() {
    return kFunctions;
}

void register_functions() {
    game::register_functions(kFunctions);
}

} // namespace game::weather
