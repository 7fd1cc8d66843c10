#pragma once
// The game's N64 library functions that the runtime supplies natively. Each one is an
// entry of the game's second code section with ROM size 0, reached by its N64 address
// exactly as a translated function is.
#include <cstdint>
#include <span>
#include <vector>

#include <vantor/mips_context.h>
#include <vantor/sections.h>

namespace vantor {

// The code section that holds every replacement.
inline constexpr uint32_t kReplacementSectionRom = 0x00001050;
inline constexpr uint32_t kReplacementSectionRam = 0x80000450;

struct LibraryReplacement {
    uint32_t address; // N64 address
    const char* name;
    MipsFunction* func;
};

// All replacements, ordered by address.
std::span<const LibraryReplacement> library_replacements();
// The replacements as entries of the second code section (offset from its RAM address,
// ROM size 0), in address order.
std::vector<CodeFunction> library_replacement_code_functions();
// Puts every replacement into the address-to-function lookup.
void put_library_replacements();

} // namespace vantor

// Replacements that do nothing (every register, v0 included, stays as it was) or only
// return 0 in v0.
extern "C" {
void noop_80031080_vantor(uint8_t* rdram, MipsContext* ctx);
void noop_80033630_vantor(uint8_t* rdram, MipsContext* ctx);
void noop_800336E0_vantor(uint8_t* rdram, MipsContext* ctx);
void noop_80037990_vantor(uint8_t* rdram, MipsContext* ctx);
void noop_8003AB80_vantor(uint8_t* rdram, MipsContext* ctx);
void disable_interrupts_noop_vantor(uint8_t* rdram, MipsContext* ctx);
void restore_interrupts_noop_vantor(uint8_t* rdram, MipsContext* ctx);
void set_interrupt_mask_noop_vantor(uint8_t* rdram, MipsContext* ctx);
void noop_8003F890_vantor(uint8_t* rdram, MipsContext* ctx);
void noop_8003F910_vantor(uint8_t* rdram, MipsContext* ctx);
void noop_80040940_vantor(uint8_t* rdram, MipsContext* ctx);
void return_zero_80040A20_vantor(uint8_t* rdram, MipsContext* ctx);
void noop_80040A40_vantor(uint8_t* rdram, MipsContext* ctx);
void noop_80040C80_vantor(uint8_t* rdram, MipsContext* ctx);
void return_zero_80040CA0_vantor(uint8_t* rdram, MipsContext* ctx);
void noop_80042860_vantor(uint8_t* rdram, MipsContext* ctx);
}
