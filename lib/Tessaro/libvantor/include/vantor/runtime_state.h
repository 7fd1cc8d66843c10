#pragma once
// Process-wide state of the runtime start that the save code reads: the started game's
// id, its registered save type and the exit flag. The runtime start sets them when a
// game starts and when the program is to end; everything else only reads them.
#include <cstdint>
#include <optional>
#include <string>

namespace vantor {

// The id of the selected game; no value when no game is selected.
void set_current_game_id(std::optional<std::string> game_id);
std::optional<std::string> get_current_game_id();

// The started game's save type: 1 and 2 EEPROM 4K/16K, 3 SRAM, 4 flash, 5 EEPROM 16K
// and SRAM (this game), anything else none.
void set_registered_save_type(int32_t save_type);
int32_t get_registered_save_type();
bool save_type_allows_eeprom(); // types 1, 2 and 5
bool save_type_allows_sram();   // types 3 and 5

// Set once when the program is to end; never cleared. Looping threads stop when they see it.
void set_exit_flag();
bool is_exit_flag_set();

} // namespace vantor
