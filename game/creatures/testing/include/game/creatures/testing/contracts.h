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

} // namespace game::creatures::testing
