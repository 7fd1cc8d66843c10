#include <game/story/functions.h>

namespace game::story {

namespace {
const FunctionEntry kFunctions[] = {
    GAME_FUNCTION(80006CF0),
    GAME_FUNCTION(80059348),
    GAME_FUNCTION(80003F70),
    GAME_FUNCTION(80003F78),
};
} // namespace

std::span<const FunctionEntry> functions() {
    return kFunctions;
}

void register_functions() {
    game::register_functions(kFunctions);
}

} // namespace game::story
