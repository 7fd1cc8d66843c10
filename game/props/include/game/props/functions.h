#pragma once
// Game functions of placed props: the firing of a placed object's links, the two-state
// switch, the lever handle, the pendulum, and the level-themed look of scenery.
// Game data reaches the per-object routines only through the object's routine word, and
// the level code of the game reaches func_8007DA54, so every one is listed for the function
// table.
#include <cstdint>
#include <span>

#include <game/kit.h>

extern "C" {
// Trigger links, switches, levers and pendulums.
void func_8007DA54(uint8_t* rdram, MipsContext* ctx); // fire a placed object's links; v0 = last object
void func_8004E590(uint8_t* rdram, MipsContext* ctx); // two-state switch
void func_8004EA14(uint8_t* rdram, MipsContext* ctx); // lever handle
void func_8004E3A4(uint8_t* rdram, MipsContext* ctx); // pendulum
// Level-themed scenery.
void func_80050DDC(uint8_t* rdram, MipsContext* ctx); // model, radius and centre by type and level; v0 = variant
void func_8004CFD4(uint8_t* rdram, MipsContext* ctx); // breakable
void func_8004D0A4(uint8_t* rdram, MipsContext* ctx); // wobbler
void func_8004E2A0(uint8_t* rdram, MipsContext* ctx); // float
void func_8004E988(uint8_t* rdram, MipsContext* ctx); // child keeper
void func_8004E24C(uint8_t* rdram, MipsContext* ctx); // overhead effect
void func_8004E4CC(uint8_t* rdram, MipsContext* ctx); // trails off, marker 10
void func_8004D574(uint8_t* rdram, MipsContext* ctx); // turret
// Attached and emitting effects.
void func_8004F904(uint8_t* rdram, MipsContext* ctx); // burning object
void func_8005025C(uint8_t* rdram, MipsContext* ctx); // emitter at model point 6
void func_800503E0(uint8_t* rdram, MipsContext* ctx); // glow on the carrier's point 15
void func_80050630(uint8_t* rdram, MipsContext* ctx); // whirl
void func_80050C20(uint8_t* rdram, MipsContext* ctx); // standing ornament
void func_80050C64(uint8_t* rdram, MipsContext* ctx); // aura following its owner
void func_80050DA4(uint8_t* rdram, MipsContext* ctx); // the look once, then no more calls
// Transformation pod.
void func_8004D870(uint8_t* rdram, MipsContext* ctx); // transformation pod
}

namespace game::props {

// Enters every function of this area into the function table.
void register_functions();
std::span<const FunctionEntry> functions();

} // namespace game::props
