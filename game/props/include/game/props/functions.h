#pragma once
// Game functions of placed props: the firing of a placed object's links, the two-state
// switch, the lever handle, the pendulum, the level-themed look of scenery, thrown objects,
// shots and debris, homing and thrown projectiles, the player hit and the particle burst,
// the jagged bolt builder, breakables with their pieces, the hint, freed and escorted
// creatures, the talking sign, the bouncing bomb with the bursts and small effect objects, the
// eruption, and races: the race controller with its rival racer and the race entrants;
// waypoint followers, machines, platforms and lifts, breakable blocks and rocks, droppers and
// collectibles.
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

// Thrown objects, shots and debris (per-object routines: a1 shape, a3 model instance).
void func_8004BE08(uint8_t* rdram, MipsContext* ctx); // weaving flyer that splits when hit
void func_8004C16C(uint8_t* rdram, MipsContext* ctx); // bouncing bomb, shot emitter with a parent
void func_8004C440(uint8_t* rdram, MipsContext* ctx); // volley of four shots
void func_8004CE18(uint8_t* rdram, MipsContext* ctx); // debris chunk
void func_8004BD74(uint8_t* rdram, MipsContext* ctx); // spinning shard
void func_8004CB8C(uint8_t* rdram, MipsContext* ctx); // fast spark
void func_8004CC48(uint8_t* rdram, MipsContext* ctx); // pulsing spark

// Homing and thrown projectiles.
void func_8004EC6C(uint8_t* rdram, MipsContext* ctx); // homing projectile, nearest target
void func_8004F094(uint8_t* rdram, MipsContext* ctx); // random target of list 6: a0 self, a1 shape
void func_8004F164(uint8_t* rdram, MipsContext* ctx); // homing projectile, random target
void func_8004F850(uint8_t* rdram, MipsContext* ctx); // lobbed shot
void func_8004FE4C(uint8_t* rdram, MipsContext* ctx); // curving fireball
void func_8005006C(uint8_t* rdram, MipsContext* ctx); // flame-thrower

// Player hit and particle bursts.
void func_80051030(uint8_t* rdram, MipsContext* ctx); // a0 damage (-1 fatal), a1 player object
void func_80051404(uint8_t* rdram, MipsContext* ctx); // a1 count, a2 object
void func_80051538(uint8_t* rdram, MipsContext* ctx); // a0 object, a1 count (at most 16)

// Jagged bolt: a1 first node, a2, a3, sp+0x10 start, sp+0x14..0x1C end, sp+0x20 node count.
void func_8004FAC8(uint8_t* rdram, MipsContext* ctx);

// Breakables and their pieces.
void func_80052B38(uint8_t* rdram, MipsContext* ctx); // breakable
void func_80052A60(uint8_t* rdram, MipsContext* ctx); // shatter
void func_8005247C(uint8_t* rdram, MipsContext* ctx); // piece thrower: a1 shape, a2 instance, a3 set
void func_800525F4(uint8_t* rdram, MipsContext* ctx); // piece

// Hint creature and freed creature.
void func_8005F3F8(uint8_t* rdram, MipsContext* ctx); // a0 condition, a1 object: a near player meets it?
void func_8005EDA8(uint8_t* rdram, MipsContext* ctx); // hint lines 61-64
void func_8005ED10(uint8_t* rdram, MipsContext* ctx); // hint lines 46-49
void func_80051AAC(uint8_t* rdram, MipsContext* ctx); // hint creature
void func_800516A4(uint8_t* rdram, MipsContext* ctx); // freed creature

// Escorted creature and its forms (a1 shape, a2 creature record, a3 model instance).
void func_80052C10(uint8_t* rdram, MipsContext* ctx); // escorted creature
void func_80052FFC(uint8_t* rdram, MipsContext* ctx); // form 1: murmur
void func_8005304C(uint8_t* rdram, MipsContext* ctx); // form 2: particles at points 7 and 8
void func_80053128(uint8_t* rdram, MipsContext* ctx); // form 3: particles at the shape
void func_80053190(uint8_t* rdram, MipsContext* ctx); // form 4: size only
void func_800531A0(uint8_t* rdram, MipsContext* ctx); // form 5: size, raised centre

// Talking sign and its dialogue script.
void func_80051BCC(uint8_t* rdram, MipsContext* ctx); // the sign
void func_8005F648(uint8_t* rdram, MipsContext* ctx); // a0 model, a1 script, a2 start, a3 sign: step the script
void func_80051B94(uint8_t* rdram, MipsContext* ctx); // murmur up while a message is open, else down
void func_8005DEF8(uint8_t* rdram, MipsContext* ctx); // a0 emitter, a1 step: volume down to 1
void func_8005DF58(uint8_t* rdram, MipsContext* ctx); // a0 emitter, a1 step: volume up to 255

// Bouncing bomb, bursts and small effect objects.
void func_80075400(uint8_t* rdram, MipsContext* ctx); // large burst: a0 emitter, a1 whole-unit point, a2 shape
void func_80075510(uint8_t* rdram, MipsContext* ctx); // small burst: a0 whole-unit point, a1 shape
void func_80075694(uint8_t* rdram, MipsContext* ctx); // bouncing bomb
void func_800755A4(uint8_t* rdram, MipsContext* ctx); // expanding ring
void func_80075658(uint8_t* rdram, MipsContext* ctx); // one-shot spawner of kind 6 type 102
void func_80075624(uint8_t* rdram, MipsContext* ctx); // message 56 when its lifetime runs out
void func_800758A0(uint8_t* rdram, MipsContext* ctx); // looping sound source
void func_8007B028(uint8_t* rdram, MipsContext* ctx); // translucent object
// Eruption and its circling view.
void func_80075AA0(uint8_t* rdram, MipsContext* ctx); // eruption
void func_80075918(uint8_t* rdram, MipsContext* ctx); // a0 object, a1 shape, a2 pose, a3 offset: circling views
void func_80075DD4(uint8_t* rdram, MipsContext* ctx); // removed once the eruption threw its fan
// Race entrants, laps and results.
void func_80076E8C(uint8_t* rdram, MipsContext* ctx); // entrant update: a0 object (index and record in game words)
void func_80076B04(uint8_t* rdram, MipsContext* ctx); // rival pace: a0 rival, a1 its entrant
void func_80076CA8(uint8_t* rdram, MipsContext* ctx); // a0 object, a1 entrant: nearest waypoint and the next
void func_80076CF0(uint8_t* rdram, MipsContext* ctx); // a0 object, a1 entrant: nearest waypoint only
void func_80077FF0(uint8_t* rdram, MipsContext* ctx); // a0 object to skip, a1 point: v0 nearest waypoint
void func_800781F4(uint8_t* rdram, MipsContext* ctx); // a0 keep when won: puts player 1's counters back
// Race controller and rival racer.
void func_80075E00(uint8_t* rdram, MipsContext* ctx); // race controller (the rival's handler)
void func_800783D4(uint8_t* rdram, MipsContext* ctx); // a0 rival: contact voices
void func_80078600(uint8_t* rdram, MipsContext* ctx); // a0 player, a1 rival, a2 course, a3 character: voices
void func_80076D24(uint8_t* rdram, MipsContext* ctx); // course set-up: route numbers and lap gates
void func_800780C8(uint8_t* rdram, MipsContext* ctx); // saves player 1's counters
void func_80077DB4(uint8_t* rdram, MipsContext* ctx); // start sequence step
void func_80077D8C(uint8_t* rdram, MipsContext* ctx); // a0 message: opened unless a box is open
void func_80076AD8(uint8_t* rdram, MipsContext* ctx); // a0 message: the same
void func_80077C0C(uint8_t* rdram, MipsContext* ctx); // a0 i, a1 j, a2 distance word: v0 1 ahead or level, 2 behind
void func_80077D40(uint8_t* rdram, MipsContext* ctx); // a0 entrant index: v0 its object
void func_80078388(uint8_t* rdram, MipsContext* ctx); // a0 entrant index: v0 the lap gate after its current one
void func_80076AF4(uint8_t* rdram, MipsContext* ctx); // v0 = a0 + ((a1 - a0) >> a2)
void func_80077F90(uint8_t* rdram, MipsContext* ctx); // a0, a1 angles: v0 signed 12-bit a1 - a0
void func_800786B0(uint8_t* rdram, MipsContext* ctx); // nothing
// Path followers and waypoints (a0 follower; the path state is its word +0x30).
void func_80061688(uint8_t* rdram, MipsContext* ctx); // a1 shape, a2 pose: one frame of travel; v0 1 on arrival
void func_8006215C(uint8_t* rdram, MipsContext* ctx); // a0 path state, a1 follower: next waypoint and stretch
void func_8006278C(uint8_t* rdram, MipsContext* ctx); // a0 path state: stretch set-up
void func_80062120(uint8_t* rdram, MipsContext* ctx); // a0 path state, a1 object: put it at the stretch end
void func_80061650(uint8_t* rdram, MipsContext* ctx); // a0 object, a1 params: sound 810 when a wait ends

// Machines, gates, platforms, lifts, floats and swings (per-object routines).
void func_80078EFC(uint8_t* rdram, MipsContext* ctx); // four-phase machine
void func_8007A944(uint8_t* rdram, MipsContext* ctx); // switch-driven mechanism
void func_8007B04C(uint8_t* rdram, MipsContext* ctx); // on/off platform
void func_8007B248(uint8_t* rdram, MipsContext* ctx); // path platform
void func_8007B35C(uint8_t* rdram, MipsContext* ctx); // lift gated by the collected count
void func_8007A15C(uint8_t* rdram, MipsContext* ctx); // floating object
void func_8007A304(uint8_t* rdram, MipsContext* ctx); // swinging part

// Debris, breakable blocks, rocks, droppers and the periodic spawner.
void func_80078858(uint8_t* rdram, MipsContext* ctx); // debris piece
void func_80078C28(uint8_t* rdram, MipsContext* ctx); // breakable block
void func_8007A430(uint8_t* rdram, MipsContext* ctx); // rolling rock
void func_8007A7C0(uint8_t* rdram, MipsContext* ctx); // falling rock
void func_800786C0(uint8_t* rdram, MipsContext* ctx); // a0 object: random dropper
void func_800790E0(uint8_t* rdram, MipsContext* ctx); // a0 object: periodic spawner
void func_80078B74(uint8_t* rdram, MipsContext* ctx); // a0 player, a1 object: v0 1 when stomping it
void func_80078BD0(uint8_t* rdram, MipsContext* ctx); // a0 object, a1 halfwords: models of its chain
void func_80078B38(uint8_t* rdram, MipsContext* ctx); // a0 object, a1 model (0xFFFF none)
void func_8007A36C(uint8_t* rdram, MipsContext* ctx); // a0 object: jitter by its radius

// Collectibles.
void func_80079138(uint8_t* rdram, MipsContext* ctx); // a0 object: shared token update
void func_800793A4(uint8_t* rdram, MipsContext* ctx); // a0 object: blink and settle
void func_800794D0(uint8_t* rdram, MipsContext* ctx); // large token
void func_800796A8(uint8_t* rdram, MipsContext* ctx); // spilled item
void func_80079928(uint8_t* rdram, MipsContext* ctx); // returned collectible
void func_80079750(uint8_t* rdram, MipsContext* ctx); // tier counts of the last returned collectible's group
}

namespace game::props {

// Enters every function of this area into the function table.
void register_functions();
std::span<const FunctionEntry> functions();

} // namespace game::props
