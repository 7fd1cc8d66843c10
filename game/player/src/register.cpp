/*
 * Collects twelve player frame functions in one table, registers them with the game's function
 * registry, and exposes the same table through functions().
 */
#include <game/player/functions.h>

namespace game::player {

namespace {
const FunctionEntry kFunctions[] = {
    GAME_FUNCTION(800612E8), GAME_FUNCTION(800662E0), GAME_FUNCTION(80063DF8), GAME_FUNCTION(800661B8),
    GAME_FUNCTION(80064654), GAME_FUNCTION(80063DA8), GAME_FUNCTION(80066A10), GAME_FUNCTION(80063FBC),
    GAME_FUNCTION(80064198), GAME_FUNCTION(800634FC), GAME_FUNCTION(80065F4C), GAME_FUNCTION(80065550),
};
} // namespace

// The span views the static array, so it stays valid for the whole run.
std::span<const FunctionEntry> functions() {
    return kFunctions;
}

void register_functions() {
    game::register_functions(kFunctions);
}

} // namespace game::player
