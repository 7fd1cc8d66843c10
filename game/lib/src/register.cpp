/*
 * Holds one fixed table of sixteen library function entries and hands it out read-only, or all at
 * once to game::register_functions.
 */
#include <game/lib/functions.h>

namespace game::lib {

namespace {
const FunctionEntry kFunctions[] = {
    GAME_FUNCTION(80043414), GAME_FUNCTION(80043318), GAME_FUNCTION(80043650), GAME_FUNCTION(80043670),
    GAME_FUNCTION(800434E0), GAME_FUNCTION(800432E4), GAME_FUNCTION(80042940), GAME_FUNCTION(800429C4),
    GAME_FUNCTION(80043160), GAME_FUNCTION(8003FA40), GAME_FUNCTION(8003FB50), GAME_FUNCTION(8003FE70),
    GAME_FUNCTION(80035F60), GAME_FUNCTION(80035F98), GAME_FUNCTION(80035FBC), GAME_FUNCTION(80036048),
};
} // namespace

// The span views the static array, so it stays valid for the whole run.
std::span<const FunctionEntry> functions() {
    return kFunctions;
}

void register_functions() {
    game::register_functions(kFunctions);
}

} // namespace game::lib
