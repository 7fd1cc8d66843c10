#pragma once
// Hooks: functions of mods that run when a hooked function starts or just before it
// returns. Each hooked point has a numbered slot; translated code calls `run_hook` with
// the slot's number. The slot table is built while mods load and only read afterwards.
#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include <vantor/mips_context.h>

namespace vantor::mods {

class ModManager;

using GenericFunction = std::variant<MipsFunction*>;

// One callback of a mod, shared by hook slots and events.
struct ModCallbackEntry {
    size_t mod_index;
    GenericFunction func;
};

struct HookSlot {
    std::vector<ModCallbackEntry> entries;
    uint8_t at_return = 0; // 1 for the slot of a function's return
};

void reset_hooks();
void set_hook_slot_count(size_t count);
void add_hook(size_t slot, size_t mod_index, MipsFunction* func);
void set_hook_slot_return_flag(size_t slot, uint8_t at_return);
// Orders every slot's hooks by the mods' positions in the mod order: entry slots from
// the earliest mod on, return slots from the latest. `mod_order` lists mod indices in
// order; a mod that is not listed counts as the latest.
void sort_hooks(std::span<const size_t> mod_order);
void sort_hooks(const ModManager& manager);

// The slot table, for inspection.
const std::vector<HookSlot>& hook_slots();

// Adds the return-value getters to the exports that mods import by name.
void register_hook_exports();

// The position of each mod index in `mod_order`, all ones for mods without one.
std::vector<uint64_t> mod_order_indices(std::span<const size_t> mod_order);

} // namespace vantor::mods

// Runs the hooks of a slot with the registers of the hooked function; ctx is left as it
// was. A slot out of range ends the program.
extern "C" void run_hook(uint8_t* rdram, MipsContext* ctx, size_t slot);

// Return-value getters for return hooks: each copies the hooked function's result from
// the innermost running hook's saved registers into ctx. Outside a hook they give zero.
extern "C" {
void vantorhook_get_return_s32(uint8_t* rdram, MipsContext* ctx);
void vantorhook_get_return_u32(uint8_t* rdram, MipsContext* ctx);
void vantorhook_get_return_ptr(uint8_t* rdram, MipsContext* ctx);
void vantorhook_get_return_s16(uint8_t* rdram, MipsContext* ctx);
void vantorhook_get_return_u16(uint8_t* rdram, MipsContext* ctx);
void vantorhook_get_return_s8(uint8_t* rdram, MipsContext* ctx);
void vantorhook_get_return_u8(uint8_t* rdram, MipsContext* ctx);
void vantorhook_get_return_s64(uint8_t* rdram, MipsContext* ctx);
void vantorhook_get_return_u64(uint8_t* rdram, MipsContext* ctx);
void vantorhook_get_return_float(uint8_t* rdram, MipsContext* ctx);
void vantorhook_get_return_double(uint8_t* rdram, MipsContext* ctx);
}
