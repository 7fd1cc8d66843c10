#pragma once
// Enters every translated game function into the function table.
namespace game {
void register_all_functions();
} // namespace game
