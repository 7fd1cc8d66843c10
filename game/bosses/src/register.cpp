#include <game/bosses/functions.h>

namespace game::bosses {

namespace {
// clang-format off
const FunctionEntry kFunctions[] = {
    // Aimers and followers on a parent.
    GAME_FUNCTION(8006E740),
    GAME_FUNCTION(8006FBBC),
    GAME_FUNCTION(80071070),
    GAME_FUNCTION(80071F7C),
    GAME_FUNCTION(80073B00),
    GAME_FUNCTION(800731A8),
    GAME_FUNCTION(8007284C),
    GAME_FUNCTION(80070AFC),
    // Weak spots.
    GAME_FUNCTION(80070CA0),
    GAME_FUNCTION(80073520),
    // Spider on a thread.
    GAME_FUNCTION(80071AEC),
    GAME_FUNCTION(80071DA4),
    // Embers, lobbed shots, debris and eggs.
    GAME_FUNCTION(8006FE20),
    GAME_FUNCTION(80073218),
    GAME_FUNCTION(80075248),
    GAME_FUNCTION(80073970),
    // Summoning vortex and pulsing glow.
    GAME_FUNCTION(8006F7D0),
    GAME_FUNCTION(8006FC5C),
    // Damage, detachable and wreck parts.
    GAME_FUNCTION(80074498),
    GAME_FUNCTION(800747C0),
    GAME_FUNCTION(800749C0),
    GAME_FUNCTION(80074CEC),
    // Cannons, turrets and drop pods.
    GAME_FUNCTION(8006FFB0),
    GAME_FUNCTION(80070270),
    GAME_FUNCTION(800704C4),
    GAME_FUNCTION(80070728),
    GAME_FUNCTION(80070B04),
    // Lightning emitter.
    GAME_FUNCTION(80074E50),
    // Bosses.
    GAME_FUNCTION(80071130),
    GAME_FUNCTION(80072000),
    GAME_FUNCTION(80072970),
    GAME_FUNCTION(80072C80),
    GAME_FUNCTION(80073358),
    GAME_FUNCTION(80073BD0),
    GAME_FUNCTION(80070E4C),
    GAME_FUNCTION(80073688),
    GAME_FUNCTION(80070890),
    GAME_FUNCTION(8006E854),
};
// clang-format on
} // namespace

std::span<const FunctionEntry> functions() {
    return kFunctions;
}

void register_functions() {
    game::register_functions(kFunctions);
}

} // namespace game::bosses
