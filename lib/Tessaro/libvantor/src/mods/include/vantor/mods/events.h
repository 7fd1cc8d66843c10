#pragma once
// Events that mods declare and trigger, and the callbacks mods connect to them. Events
// are numbered across the program: base events first, then each loaded mod's events
// from its base event index. The table is built while mods load and only read
// afterwards.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <vantor/mips_context.h>
#include <vantor/mods/hooks.h>

namespace vantor::mods {

void reset_events();
void set_event_count(size_t count);
void register_event_callback(size_t event_index, size_t mod_index, MipsFunction* func);
// Orders every event's callbacks by the mods' positions in the mod order, earliest
// first; a mod that is not listed in `mod_order` counts as the latest.
void sort_event_callbacks(std::span<const size_t> mod_order);
void sort_event_callbacks(const ModManager& manager);

// The event table, for inspection.
const std::vector<std::vector<ModCallbackEntry>>& event_callbacks();

} // namespace vantor::mods

// Runs every callback of the event with the global index `event_index`, each from the
// trigger's registers; ctx is left as it was. An index out of range ends the program.
extern "C" void vantor_trigger_event(uint8_t* rdram, MipsContext* ctx, uint32_t event_index);
