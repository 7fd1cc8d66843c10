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
    // Thrown objects, shots and debris.
    GAME_FUNCTION(8004BE08),
    GAME_FUNCTION(8004C16C),
    GAME_FUNCTION(8004C440),
    GAME_FUNCTION(8004CE18),
    GAME_FUNCTION(8004BD74),
    GAME_FUNCTION(8004CB8C),
    GAME_FUNCTION(8004CC48),
    // Homing and thrown projectiles.
    GAME_FUNCTION(8004EC6C),
    GAME_FUNCTION(8004F094),
    GAME_FUNCTION(8004F164),
    GAME_FUNCTION(8004F850),
    GAME_FUNCTION(8004FE4C),
    GAME_FUNCTION(8005006C),
    // Player hit and particle bursts.
    GAME_FUNCTION(80051030),
    GAME_FUNCTION(80051404),
    GAME_FUNCTION(80051538),
    // Jagged bolt.
    GAME_FUNCTION(8004FAC8),
    // Breakables and their pieces.
    GAME_FUNCTION(80052B38),
    GAME_FUNCTION(80052A60),
    GAME_FUNCTION(8005247C),
    GAME_FUNCTION(800525F4),
    // Hint creature and freed creature.
    GAME_FUNCTION(8005F3F8),
    GAME_FUNCTION(8005EDA8),
    GAME_FUNCTION(8005ED10),
    GAME_FUNCTION(80051AAC),
    GAME_FUNCTION(800516A4),
    // Escorted creature and its forms.
    GAME_FUNCTION(80052C10),
    GAME_FUNCTION(80052FFC),
    GAME_FUNCTION(8005304C),
    GAME_FUNCTION(80053128),
    GAME_FUNCTION(80053190),
    GAME_FUNCTION(800531A0),
    // Talking sign and its dialogue script.
    GAME_FUNCTION(80051BCC),
    GAME_FUNCTION(8005F648),
    GAME_FUNCTION(80051B94),
    GAME_FUNCTION(8005DEF8),
    GAME_FUNCTION(8005DF58),
};
} // namespace

std::span<const FunctionEntry> functions() {
    return kFunctions;
}

void register_functions() {
    game::register_functions(kFunctions);
}

} // namespace game::props
