/*
 * Lists each of the fourteen extern "C" routines of mapping.cpp, note.cpp and service.cpp under
 * its game address, and hands that single table to game::register_functions so that invoke calls
 * to those addresses reach them.
 */
#include <game/input/functions.h>

namespace game::input {

namespace {
const FunctionEntry kFunctions[] = {
    GAME_FUNCTION(8002E02C), GAME_FUNCTION(8002DA00), GAME_FUNCTION(8002D348), GAME_FUNCTION(80003EC0),
    GAME_FUNCTION(8002D7A4), GAME_FUNCTION(8002D87C), GAME_FUNCTION(8002D930), GAME_FUNCTION(80003FB0),
    GAME_FUNCTION(80024AA4), GAME_FUNCTION(80024940), GAME_FUNCTION(80062B18), GAME_FUNCTION(800629FC),
    GAME_FUNCTION(80062870), GAME_FUNCTION(8002D6C0),
};
} // namespace

std::span<const FunctionEntry> functions() {
    return kFunctions;
}

void register_functions() {
    game::register_functions(kFunctions);
}

} // namespace game::input
