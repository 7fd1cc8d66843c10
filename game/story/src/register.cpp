/*
 * Gathers the story routines into one table of entries, which functions() exposes read-only and
 * register_functions() passes whole to game::register_functions.
 */
#include <game/story/functions.h>

namespace game::story {

namespace {
// Holds all sixteen func_ routines of scene.cpp plus four others; the drawing routines of
// scene_draw.cpp are not listed.
const FunctionEntry kFunctions[] = {
    GAME_FUNCTION(80006CF0),
    GAME_FUNCTION(80059348),
    GAME_FUNCTION(80003F70),
    GAME_FUNCTION(80003F78),
    GAME_FUNCTION(800044E0), GAME_FUNCTION(80005850), GAME_FUNCTION(80006BA4), GAME_FUNCTION(800058F0),
    GAME_FUNCTION(8000661C), GAME_FUNCTION(8000687C), GAME_FUNCTION(800066B4), GAME_FUNCTION(800068FC),
    GAME_FUNCTION(80006B14), GAME_FUNCTION(80006B70), GAME_FUNCTION(80005504), GAME_FUNCTION(8000580C),
    GAME_FUNCTION(8006C3F0), GAME_FUNCTION(80018220), GAME_FUNCTION(8000477C), GAME_FUNCTION(80056D80),
};
} // namespace

std::span<const FunctionEntry> functions() {
    return kFunctions;
}

void register_functions() {
    game::register_functions(kFunctions);
}

} // namespace game::story
