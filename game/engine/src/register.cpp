/*
 * Keeps the engine's translated functions in one constant table, returns it as a span for checks,
 * and enters each entry into the shared function table on registration.
 */
#include <game/engine/functions.h>

namespace game::engine {

namespace {
const FunctionEntry kFunctions[] = {
    GAME_FUNCTION(80013A38), GAME_FUNCTION(80013A9C), GAME_FUNCTION(80013B54), GAME_FUNCTION(800139A8),
    GAME_FUNCTION(80012F10), GAME_FUNCTION(8003AA74), GAME_FUNCTION(80013B94), GAME_FUNCTION(80013BCC),
};
} // namespace

std::span<const FunctionEntry> functions() {
    return kFunctions;
}

void register_functions() {
    game::register_functions(kFunctions);
}

} // namespace game::engine
