#pragma once
// The two routine tables of the screen-state dispatchers, as the cartridge's data brings
// them: update routines of states 1-32 and draw routines of states 8-31, 0 where a state
// has none (game/boot/frame.h names their addresses).
#include <cstdint>

namespace test_support::screens {

// Writes both tables into game memory.
void put_screen_tables(uint8_t* rdram);

} // namespace test_support::screens
