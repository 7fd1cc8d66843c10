/*
 * Collects the creature functions into one static table, grouped by the section comments, and
 * offers it in two ways: functions() returns a read-only view of it and register_functions() hands
 * it to the game-wide game::register_functions. Both use the same array, so an entry added to
 * kFunctions shows up through both.
 */
#include <game/creatures/functions.h>

namespace game::creatures {

namespace {
// Static storage, so the span returned by functions() stays valid for the whole run.
const FunctionEntry kFunctions[] = {
    // Behaviour scripts, follow and move steps.
    GAME_FUNCTION(80044048),
    GAME_FUNCTION(80045A6C),
    GAME_FUNCTION(80045248),
    GAME_FUNCTION(80043A78),
    // Steering and thrust.
    GAME_FUNCTION(800459D8),
    GAME_FUNCTION(80045A1C),
    GAME_FUNCTION(80045ACC),
    GAME_FUNCTION(80045BE8),
    GAME_FUNCTION(80045D5C),
    GAME_FUNCTION(80045E9C),
    GAME_FUNCTION(80045F50),
    GAME_FUNCTION(80044F74),
    GAME_FUNCTION(800458E0),
    GAME_FUNCTION(800456E0),
    // Senses, sounds and hints.
    GAME_FUNCTION(8004617C),
    GAME_FUNCTION(800461CC),
    GAME_FUNCTION(8004620C),
    GAME_FUNCTION(8004624C),
    GAME_FUNCTION(8004626C),
    GAME_FUNCTION(8004627C),
    GAME_FUNCTION(80046458),
    GAME_FUNCTION(80046318),
    GAME_FUNCTION(8004609C),
    GAME_FUNCTION(8004655C),
    GAME_FUNCTION(800465F4),
    GAME_FUNCTION(80046688),
    GAME_FUNCTION(80046750),
    // Common update, territory, stations and animation start.
    GAME_FUNCTION(80044764),
    GAME_FUNCTION(8004560C),
    GAME_FUNCTION(80043F68),
    GAME_FUNCTION(80044E64),
    GAME_FUNCTION(80043E0C),
    GAME_FUNCTION(80061EC4),
    GAME_FUNCTION(80046284),
    GAME_FUNCTION(80062564),
    GAME_FUNCTION(80067040),
    GAME_FUNCTION(800464A4),
    // Add-ons.
    GAME_FUNCTION(8004BA10),
    GAME_FUNCTION(8004BB5C),
    GAME_FUNCTION(8004BBD4),
    GAME_FUNCTION(8004BBDC),
    GAME_FUNCTION(8004BC10),
};
} // namespace

// The span's size is the number of entries, deduced from the array's type.
std::span<const FunctionEntry> functions() {
    return kFunctions;
}

void register_functions() {
    game::register_functions(kFunctions);
}

} // namespace game::creatures
