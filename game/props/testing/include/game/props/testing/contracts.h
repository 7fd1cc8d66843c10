#pragma once
// What the contact handlers and behaviours of the level code rely on of the player hit, the
// particle burst and the bolt builder, checked on whatever stands at their addresses.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include <vantor/mips_context.h>

namespace game::props::testing {

// func_80051030. `player` is player 1 (the word 0x801D2190; player 2 absent) with a shape, a
// model record, a model instance whose animation table has 23 and 74, and a player record; the
// creation of kind 6 type 130 succeeds; `spilled` counts those creations so far. Checks the
// health and lives counts, the spill ring's size, the untargetable mark, the recovery time
// and the knock-down. Leaves health and lives changed.
void player_hit_contract(uint8_t* rdram, MipsContext& ctx, uint32_t player, const std::function<size_t()>& spilled);

// func_80051404 and func_80051538. `object` has a shape; the creation of kind 7 type 26 with
// a data record succeeds; `particles` counts those creations so far.
void burst_contract(uint8_t* rdram, MipsContext& ctx, uint32_t object, const std::function<size_t()>& particles);

// func_8004FAC8 on chains it builds in `scratch` (0x400 bytes): the end nodes on the end
// points, the inner nodes' jitter ranges and second points, and the draws it takes.
void bolt_contract(uint8_t* rdram, MipsContext& ctx, uint32_t scratch);

} // namespace game::props::testing

namespace game::props::testing {

// func_8007F9A8, the player condition test: `player` has a model record; checks condition 1
// (animation 25 or 71) and condition 2 (not 11-14) on its current animation byte.
void player_condition_contract(uint8_t* rdram, MipsContext& ctx, uint32_t player);

} // namespace game::props::testing

namespace game::props::testing {

// func_800531B0, the escorted creature's sixth form: `object` has a shape; `sounds` gives the
// sound ids played for it so far. Radius 120, centre offset 0; while its byte +0xE7 is 0 one
// call in about 100 plays sound 375, never while it is set.
void sixth_form_contract(uint8_t* rdram, MipsContext& ctx, uint32_t object,
                         const std::function<std::vector<uint32_t>()>& sounds);

} // namespace game::props::testing
