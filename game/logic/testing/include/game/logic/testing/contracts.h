#pragma once
// What the object logic relies on of its neighbours, as checks that call whatever function
// stands at the neighbour's address (a fake from fakes.h, or the real translation once it
// exists). Each check expects a fresh memory image and reports through GoogleTest.
#include <cstdint>

#include <vantor/mips_context.h>

namespace game::logic::testing {

void distance_3d_contract(uint8_t* rdram, MipsContext& ctx);    // func_80060528
void sound_starter_contract(uint8_t* rdram, MipsContext& ctx);  // func_8005D7F0
void plain_sound_contract(uint8_t* rdram, MipsContext& ctx);    // func_8005DAA4
void message_layout_contract(uint8_t* rdram, MipsContext& ctx); // func_8005FA10
void progress_bits_contract(uint8_t* rdram, MipsContext& ctx);  // func_8005F1E8, func_8005F21C, func_8005F198
void flat_distance_contract(uint8_t* rdram, MipsContext& ctx);  // func_80060668
// func_8005CE78 on `object`, whose type's set-up (template, sub-records) the caller has
// made succeed: v0 = 1, a wanted mask and flags.
void kind9_setup_contract(uint8_t* rdram, MipsContext& ctx, uint32_t object);
void chain_release_contract(uint8_t* rdram, MipsContext& ctx); // func_80060C20
// func_8006C768 for a kind whose set-up succeeds (kind and type chosen by the caller,
// with whatever game data the real creation needs already in memory).
void create_object_contract(uint8_t* rdram, MipsContext& ctx, uint32_t kind, uint32_t type);

} // namespace game::logic::testing
