/*
 * Holds thirteen GAME_FUNCTION entries in one static array. register_functions hands that array to
 * game::register_functions, and functions() returns the same array as a read-only span, so both
 * see the same entries in the same order.
 */
#include <game/draw/functions.h>

namespace game::draw {

namespace {
const FunctionEntry kFunctions[] = {
    GAME_FUNCTION(80014CD8),
    GAME_FUNCTION(80019220),
    GAME_FUNCTION(8001B7F8),
    GAME_FUNCTION(8001EB90),
    GAME_FUNCTION(800273E8),
    GAME_FUNCTION(8000C480),
    GAME_FUNCTION(8000C83C),
    GAME_FUNCTION(8002425C),
    GAME_FUNCTION(80024158),
    GAME_FUNCTION(80024078),
    GAME_FUNCTION(8001F950),
    GAME_FUNCTION(8001F73C),
    GAME_FUNCTION(80035FF0),
};
} // namespace

std::span<const FunctionEntry> functions() {
    return kFunctions;
}

void register_functions() {
    game::register_functions(kFunctions);
}

} // namespace game::draw
