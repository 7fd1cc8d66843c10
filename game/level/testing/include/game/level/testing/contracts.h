#pragma once
// What callers rely on of the placement code's functions and of its neighbours, as checks
// that call whatever stands at the address (a fake, or the real translation). Each check
// expects a fresh memory image and reports through GoogleTest.
#include <cstdint>

#include <vantor/mips_context.h>

namespace game::level::testing {

// Of this area's functions (for other areas' fakes of them).
void dormant_piece_contract(uint8_t* rdram, MipsContext& ctx);    // func_8007B8C8
void note_lure_contract(uint8_t* rdram, MipsContext& ctx);        // func_8007DA18
void player_condition_contract(uint8_t* rdram, MipsContext& ctx); // func_8007F9A8
void empty_effects_contract(uint8_t* rdram, MipsContext& ctx);    // func_8007B85C, func_8007B864
// func_8007D914 and func_8007C944 need a level: the checks set one up with LevelWorld.
void activation_contract(uint8_t* rdram, MipsContext& ctx); // func_8007D914
void table_walk_contract(uint8_t* rdram, MipsContext& ctx); // func_8007C944

// Of the neighbours the placement code calls.
// func_8007DA54 with a recording func_8007D914 in place (the check installs it).
void fire_links_contract(uint8_t* rdram, MipsContext& ctx);
// func_800461CC with the nearer-player search (func_800609A8) and the 3D distance
// (func_80060528) in place.
void nearer_player_distance_contract(uint8_t* rdram, MipsContext& ctx);
// func_8007FFFC with a recording func_8007C944 in place (the check installs it).
void walk_whole_table_contract(uint8_t* rdram, MipsContext& ctx);
// func_80015228 over a record array it is given in the words 0x801329BC / 0x801C3B94.
void display_bits_contract(uint8_t* rdram, MipsContext& ctx);

} // namespace game::level::testing
