#pragma once
// Enters every translated game function into the function table.
#include <span>
#include <vector>

#include <game/kit.h>

namespace game {
void register_all_functions();
// Every area's registration list, the same areas register_all_functions enters (keep the
// two in step): the shell builds the game's code sections from them.
std::vector<std::span<const FunctionEntry>> function_lists();
} // namespace game
