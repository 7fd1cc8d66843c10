#pragma once
// Game functions of the effect objects: the colour routines, the blend step, the timed
// effects (rings, puffs, glows, flashes, light columns), the fading and growing sprites,
// bubbles, drops and spirals, particle routines, attached and orbiting effects, and the
// growing and fading bursts.
// Game data reaches most of them only through the kind table and the per-object routine
// word, so every one is listed for the function table.
#include <cstdint>
#include <span>

#include <game/kit.h>

extern "C" {
// Colours.
void func_8006BCB8(uint8_t* rdram, MipsContext* ctx); // colours from the colour index
void func_8006BAE0(uint8_t* rdram, MipsContext* ctx); // material colour source by index
void func_800481C8(uint8_t* rdram, MipsContext* ctx); // copy colours from another sprite
void func_8006BB24(uint8_t* rdram, MipsContext* ctx); // blend step

// Timed effects (per-object routines of kind-6 objects: a1 shape, a3 model instance).
void func_8004F4C0(uint8_t* rdram, MipsContext* ctx); // puff
void func_8004F57C(uint8_t* rdram, MipsContext* ctx); // glow
void func_8004F620(uint8_t* rdram, MipsContext* ctx); // shock ring A
void func_8004F738(uint8_t* rdram, MipsContext* ctx); // shock ring B
void func_80051570(uint8_t* rdram, MipsContext* ctx); // coloured ring
void func_8004F9D8(uint8_t* rdram, MipsContext* ctx); // spinner
void func_8004FA48(uint8_t* rdram, MipsContext* ctx); // spinner on three axes
void func_8004F574(uint8_t* rdram, MipsContext* ctx); // no per-frame step
void func_80052284(uint8_t* rdram, MipsContext* ctx); // no per-frame step
void func_80050808(uint8_t* rdram, MipsContext* ctx); // flash
void func_800509A4(uint8_t* rdram, MipsContext* ctx); // light column

// Fading and growing sprites (per-object routines of effect objects).
void func_80046C44(uint8_t* rdram, MipsContext* ctx); // growing ring, 32 frames
void func_80046FD4(uint8_t* rdram, MipsContext* ctx); // drifting puff
void func_80047160(uint8_t* rdram, MipsContext* ctx); // falling spark in the orb's colour
void func_8004765C(uint8_t* rdram, MipsContext* ctx); // settling dust
void func_80047800(uint8_t* rdram, MipsContext* ctx); // shrinking sprite
void func_80047850(uint8_t* rdram, MipsContext* ctx); // dropping sprite
void func_80047914(uint8_t* rdram, MipsContext* ctx); // rising sprite
void func_800479A8(uint8_t* rdram, MipsContext* ctx); // fade over the starting life
void func_80047C84(uint8_t* rdram, MipsContext* ctx); // sinking spinner that rests on the floor
void func_80047DAC(uint8_t* rdram, MipsContext* ctx); // raised puff that shrinks on contact
void func_80047E8C(uint8_t* rdram, MipsContext* ctx); // flame
void func_80047F58(uint8_t* rdram, MipsContext* ctx); // rising smoke
void func_80047FD8(uint8_t* rdram, MipsContext* ctx); // fast fade
void func_80048008(uint8_t* rdram, MipsContext* ctx); // slow fade
void func_80048034(uint8_t* rdram, MipsContext* ctx); // falling sprite
void func_80048084(uint8_t* rdram, MipsContext* ctx); // burst by type
void func_80048128(uint8_t* rdram, MipsContext* ctx); // sprite in the orb's colour
void func_800484B0(uint8_t* rdram, MipsContext* ctx); // spinning shrink
void func_80049174(uint8_t* rdram, MipsContext* ctx); // sounding sprite
void func_800493E4(uint8_t* rdram, MipsContext* ctx); // endless sprite with a sound
void func_800495B4(uint8_t* rdram, MipsContext* ctx); // endless sprite
void func_800495E0(uint8_t* rdram, MipsContext* ctx); // raised flash
void func_800499C4(uint8_t* rdram, MipsContext* ctx); // dimming shrink
void func_800499FC(uint8_t* rdram, MipsContext* ctx); // rising growth
void func_80049A38(uint8_t* rdram, MipsContext* ctx); // rising fade
void func_80049A7C(uint8_t* rdram, MipsContext* ctx); // widening endless sprite
void func_80049D4C(uint8_t* rdram, MipsContext* ctx); // growth to 2000
void func_80049EFC(uint8_t* rdram, MipsContext* ctx); // fade that drops its flags at the end
void func_8004A054(uint8_t* rdram, MipsContext* ctx); // rising dim growth
void func_8004A09C(uint8_t* rdram, MipsContext* ctx); // own countdown
void func_8004A2EC(uint8_t* rdram, MipsContext* ctx); // quick fade
void func_8004A7B8(uint8_t* rdram, MipsContext* ctx); // accelerating rise

// Bubbles, drops and spirals (per-object routines of effect objects).
void func_80046CDC(uint8_t* rdram, MipsContext* ctx); // drop thrown out of a surface
void func_80046DC8(uint8_t* rdram, MipsContext* ctx); // wobbling bubble
void func_800472DC(uint8_t* rdram, MipsContext* ctx); // circling bubble
void func_8004A120(uint8_t* rdram, MipsContext* ctx); // circling bubble, flickering size
void func_80047430(uint8_t* rdram, MipsContext* ctx); // circling riser
void func_8004A8AC(uint8_t* rdram, MipsContext* ctx); // wide circling riser with its own countdown
void func_800490F0(uint8_t* rdram, MipsContext* ctx); // falling drop
void func_800496F8(uint8_t* rdram, MipsContext* ctx); // spiral in
void func_800498AC(uint8_t* rdram, MipsContext* ctx); // spiral out

// Particle effect routines (per-object routines of effect objects).
void func_8004AA10(uint8_t* rdram, MipsContext* ctx); // frame from the life
void func_8004AAC0(uint8_t* rdram, MipsContext* ctx); // widening bit
void func_8004AB7C(uint8_t* rdram, MipsContext* ctx); // rising puff
void func_8004B184(uint8_t* rdram, MipsContext* ctx); // spark round the parent
void func_8004B2A0(uint8_t* rdram, MipsContext* ctx); // rising flame
void func_8004B2F8(uint8_t* rdram, MipsContext* ctx); // thrown smoke
void func_8004B390(uint8_t* rdram, MipsContext* ctx); // sinking smoke
void func_8004B51C(uint8_t* rdram, MipsContext* ctx); // scattered smoke
void func_8004B5C4(uint8_t* rdram, MipsContext* ctx); // swelling glow
void func_8004B630(uint8_t* rdram, MipsContext* ctx); // blast with its pieces
void func_8004B72C(uint8_t* rdram, MipsContext* ctx); // fountain drop
void func_8004B4C8(uint8_t* rdram, MipsContext* ctx); // hidden blast

// Attached and orbiting effects.
void func_8004AA80(uint8_t* rdram, MipsContext* ctx); // dripper
void func_8004AC4C(uint8_t* rdram, MipsContext* ctx); // lift jet
void func_8004ADC4(uint8_t* rdram, MipsContext* ctx); // glow on point 13
void func_8004AFE8(uint8_t* rdram, MipsContext* ctx); // glow off point 13
void func_8004B3D4(uint8_t* rdram, MipsContext* ctx); // spiral riser
void func_8004B828(uint8_t* rdram, MipsContext* ctx); // orbiter
void func_8004B97C(uint8_t* rdram, MipsContext* ctx); // make an orbiter round a0

// Growing and fading bursts (per-object routines of kind-6 objects: a1 shape, a3 model
// instance).
void func_8004C7B0(uint8_t* rdram, MipsContext* ctx); // swelling cloud
void func_8004CA54(uint8_t* rdram, MipsContext* ctx); // tumbling puff
void func_8004D33C(uint8_t* rdram, MipsContext* ctx); // flash
void func_8004D4BC(uint8_t* rdram, MipsContext* ctx); // ring
void func_8004E4F4(uint8_t* rdram, MipsContext* ctx); // column

// Burst spawners.
void func_80046B70(uint8_t* rdram, MipsContext* ctx); // surface splash
void func_800470AC(uint8_t* rdram, MipsContext* ctx); // double puff
void func_80048208(uint8_t* rdram, MipsContext* ctx); // random spark from a shape (a0 = shape)
void func_8004850C(uint8_t* rdram, MipsContext* ctx); // one puff
void func_80048548(uint8_t* rdram, MipsContext* ctx); // ring push
void func_80048B58(uint8_t* rdram, MipsContext* ctx); // thrown ring
void func_80048C50(uint8_t* rdram, MipsContext* ctx); // impact with world pieces
void func_80048DD0(uint8_t* rdram, MipsContext* ctx); // impact with world pieces, second form

// Emitters, creature keepers and the region sound source.
void func_800471CC(uint8_t* rdram, MipsContext* ctx); // vent
void func_80047528(uint8_t* rdram, MipsContext* ctx); // fountain
void func_80048F30(uint8_t* rdram, MipsContext* ctx); // spark source
void func_80048FF0(uint8_t* rdram, MipsContext* ctx); // periodic emitter
void func_80049448(uint8_t* rdram, MipsContext* ctx); // pulsing hazard
void func_80049B60(uint8_t* rdram, MipsContext* ctx); // keeper of two type-1 creatures
void func_80049D94(uint8_t* rdram, MipsContext* ctx); // timed spawner of type-4 creatures
void func_80049F54(uint8_t* rdram, MipsContext* ctx); // random emitter
void func_8004A464(uint8_t* rdram, MipsContext* ctx); // region sound source

// Attached effects, orbs and shots with trails.
void func_80047714(uint8_t* rdram, MipsContext* ctx); // shot with a trail
void func_80047894(uint8_t* rdram, MipsContext* ctx); // shot that sounds on a hit
void func_80049650(uint8_t* rdram, MipsContext* ctx); // shot with a coloured trail
void func_80049AE0(uint8_t* rdram, MipsContext* ctx); // fast shot
void func_80047AA0(uint8_t* rdram, MipsContext* ctx); // exhaust on point 4
void func_80049C20(uint8_t* rdram, MipsContext* ctx); // flame on point 7
void func_8004A538(uint8_t* rdram, MipsContext* ctx); // twin jets on point 4
void func_8004A820(uint8_t* rdram, MipsContext* ctx); // glow on the marker's point
void func_8004A320(uint8_t* rdram, MipsContext* ctx); // homing wisp
void func_80048300(uint8_t* rdram, MipsContext* ctx); // glowing orb
void func_80049E4C(uint8_t* rdram, MipsContext* ctx); // second orb form

// Teleport.
void func_8004920C(uint8_t* rdram, MipsContext* ctx); // warp driver
void func_800486FC(uint8_t* rdram, MipsContext* ctx); // teleport controller
void func_8004862C(uint8_t* rdram, MipsContext* ctx); // far enough to appear? v0 = 1 or 0
void func_80048694(uint8_t* rdram, MipsContext* ctx); // hide an appearing target
void func_8007B86C(uint8_t* rdram, MipsContext* ctx); // release the two handle words
void func_8007FFFC(uint8_t* rdram, MipsContext* ctx); // create the whole placement table
}

namespace game::effects {

// Enters every function of this area into the function table.
void register_functions();
std::span<const FunctionEntry> functions();

} // namespace game::effects
