#pragma once
// What the creature code relies on of the level and animation neighbours, as checks that
// call whatever stands at the neighbour's address (the fakes of level.h and animation.h
// now, the real translations once they exist). They report through GoogleTest.
#include <cstdint>

#include <vantor/mips_context.h>

namespace game::creatures::testing {

// func_8007D768: placement entry `entry` gives `object` (its live object), on every call.
void placement_object_contract(uint8_t* rdram, MipsContext& ctx, int32_t entry, uint32_t object);

// func_80066EA0 on `object`, whose animation table holds animation 2 with data `data`:
// animation 2 is showing with that data and the no-event byte +0x2D is 1.
void default_start_contract(uint8_t* rdram, MipsContext& ctx, uint32_t object, uint32_t data);

// func_8006E634 on `object`, which asks for slots 6 and 9 (placement and station records)
// as the guard set-up does: when they can be had, v0 = 1 and both words hold records;
// otherwise v0 = 0.
void complete_setup_contract(uint8_t* rdram, MipsContext& ctx, uint32_t object, bool can_allocate);

// func_80042F40: the root of a positive double (to a part in 1000, as the game's two
// Newton steps from its seeds give it), and for the negative sums the creature code hands it, the math
// error word 0x8012BFC0 = 33 and f0 = 0.0.
void software_root_contract(uint8_t* rdram, MipsContext& ctx);

} // namespace game::creatures::testing
