#pragma once
// Game functions and game words of model animation and its events, the contact tests and
// handlers between objects, hit damage with the vector routines, and the collision pass
// with its ground surfaces.
#include <cstdint>

#include <game/kit.h>

extern "C" {
// Model animation.
void func_80066EA0(uint8_t* rdram, MipsContext* ctx); // default animation of a new object
void func_80067640(uint8_t* rdram, MipsContext* ctx); // per-frame animation advance
void func_800675AC(uint8_t* rdram, MipsContext* ctx); // rotation blend
void func_80067A9C(uint8_t* rdram, MipsContext* ctx); // event loop
// Animation events and their spawns.
void func_80067B18(uint8_t* rdram, MipsContext* ctx); // one event at the cursor
void func_80069488(uint8_t* rdram, MipsContext* ctx); // spawn at a model point
void func_80069038(uint8_t* rdram, MipsContext* ctx); // aimed shot from a model point
void func_80069290(uint8_t* rdram, MipsContext* ctx); // lobbed shot from a model point
// Contact tests.
void func_8006A31C(uint8_t* rdram, MipsContext* ctx); // pickup test
void func_8006A5E4(uint8_t* rdram, MipsContext* ctx); // push-apart
void func_8006A40C(uint8_t* rdram, MipsContext* ctx); // attack test
void func_8006A8EC(uint8_t* rdram, MipsContext* ctx); // reach test of an attack
void func_8006B020(uint8_t* rdram, MipsContext* ctx); // stomp test
void func_8006D1D0(uint8_t* rdram, MipsContext* ctx); // direction between shapes, length 1024
// Contact handlers.
void func_8006AB68(uint8_t* rdram, MipsContext* ctx); // pickup
void func_8006B724(uint8_t* rdram, MipsContext* ctx); // hit by an attacker
void func_8006B138(uint8_t* rdram, MipsContext* ctx); // melee hit
void func_8006B434(uint8_t* rdram, MipsContext* ctx); // stomp
void func_8006A2B0(uint8_t* rdram, MipsContext* ctx); // knock-back
// Hit damage, weakness and vectors.
void func_800697B8(uint8_t* rdram, MipsContext* ctx); // weak to the attack?
void func_800695E0(uint8_t* rdram, MipsContext* ctx); // deal damage
void func_80066CF0(uint8_t* rdram, MipsContext* ctx); // vector difference
void func_80066D48(uint8_t* rdram, MipsContext* ctx); // scale to length 1024
// Collision pass and ground surfaces.
void func_80069AD4(uint8_t* rdram, MipsContext* ctx); // collision pass over list 8
void func_80069840(uint8_t* rdram, MipsContext* ctx); // ground polygon effects
void func_80069F1C(uint8_t* rdram, MipsContext* ctx); // player hazards
void func_8006A15C(uint8_t* rdram, MipsContext* ctx); // hazards of other objects
}

namespace game::anim {

// Game data read by the animation events.
inline constexpr uint32_t kVoiceTable = 0x800A29EC;     // 3 words per creature type
inline constexpr uint32_t kFootsteps = 0x800A2CE0;      // 2 words per ground kind 0..4
inline constexpr uint32_t kFootstepsAlt = 0x800A2D08;   // same, object types 3 and 8
inline constexpr uint32_t kEmission = 0x800A2EA0;       // 2 bytes per object type: item type, attach flag
inline constexpr uint32_t kSelectorSounds = 0x800A2EB4; // 2 words per selector 0..3
inline constexpr uint32_t kEnergyFree = 0x8009EA44;     // word: nonzero = special moves cost nothing
inline constexpr uint32_t kSpecialEnergy = 0x801D2A80;  // signed halfword, shared by the players
inline constexpr uint32_t kBonuses = 0x801D2A86;        // signed halfword
inline constexpr uint32_t kWorldStopped = 0x800A3464;   // byte
inline constexpr uint32_t kScreenState = 0x800A3450;    // byte
inline constexpr uint32_t kInputRecords = 0x802087D8;   // 24 bytes per player; held buttons word +0x10
inline constexpr uint32_t kInputSize = 24;

// Contact handlers: item counters and their HUD copies, the attack table.
inline constexpr uint32_t kItemsT = 0x801D2A80;      // signed halfword, at most 50
inline constexpr uint32_t kItemsTaken = 0x801D2A82;  // signed halfword
inline constexpr uint32_t kItemsU = 0x801D2A84;      // signed halfword, at most 100 (200 with two players)
inline constexpr uint32_t kBonusItems = 0x801D2A8C;  // signed halfword, 0..9
inline constexpr uint32_t kPowerCopyA = 0x801D2A88;  // + 44 x player
inline constexpr uint32_t kPowerCopyB = 0x801D2A9E;  // + 44 x player
inline constexpr uint32_t kEnergyCopyA = 0x801D2A8A; // + 44 x player
inline constexpr uint32_t kEnergyCopyB = 0x801D2AA0; // + 44 x player
inline constexpr uint32_t kAttackTable = 0x800A238C; // 48 bytes per player type
inline constexpr uint32_t kAttackEntrySize = 48;
inline constexpr uint32_t kStompDamage = 0x20;   // word
inline constexpr uint32_t kStompDamage29 = 0x24; // word

// Hit damage.
inline constexpr uint32_t kDamageSetting = 0x801D534F; // byte
inline constexpr uint32_t kWeakness = 0x800A2EE0;      // byte per creature type
inline constexpr uint32_t kHurtThisFrame = 0x80000000; // flags2 bit

// Collision pass.
inline constexpr uint32_t kVortexSounds = 0x8009E1C8; // halfword per player form
inline constexpr uint32_t kBurnSounds = 0x8009E1B0;   // halfword per player form

// Neighbours reached through the function table.
inline constexpr uint32_t kStart = 0x80067040;          // a0 object, a1 1 = restart
inline constexpr uint32_t kModelPoint = 0x80012360;     // a0 object, a1 code, a2 buffer; v0 code or -1
inline constexpr uint32_t kGroundCode = 0x80011BA4;     // a0 shape, a1 0; v0 code
inline constexpr uint32_t kWallSearch = 0x80021820;     // a0 point, a1 half-size, a2 result
inline constexpr uint32_t kTargetDistance = 0x8004624C; // a0 point, a1 creature record; v0
inline constexpr uint32_t kKnockDown = 0x80051030;      // a0 items, a1 object
inline constexpr uint32_t kParticles = 0x80051404;      // a0 -, a1 count, a2 object
inline constexpr uint32_t kParticlesOf = 0x80051538;    // a0 object, a1 count
inline constexpr uint32_t kSolidResponse = 0x80029600;  // a0 object, a1 shape, a2 pose
inline constexpr uint32_t kPolygonCollide = 0x800231B0; // a0 object
inline constexpr uint32_t kNormalReset = 0x80023700;
inline constexpr uint32_t kGroundCheck = 0x8002371C;    // a0 object
inline constexpr uint32_t kSquareRoot = 0x80042F40;     // d12; d0
inline constexpr uint32_t kArcTangent = 0x80061028;     // a0 x, a1 y; v0 angle
inline constexpr uint32_t kBoxTest = 0x80060244;        // a0, a1 shapes, a2 margin
inline constexpr uint32_t kCentreDistance = 0x800602F8; // a0, a1 shapes
inline constexpr uint32_t kStartScene = 0x80056CEC;     // a0 scene, a1 flow byte
inline constexpr uint32_t kRestart = 0x8007FEC0;
inline constexpr uint32_t kLifeLost = 0x8007FE80;
inline constexpr uint32_t kHudPanel = 0x8000709C; // a0 player, a1 panel mask
inline constexpr uint32_t kRumble = 0x80003EC0;   // a0 port, a1 duration, a2 strength
inline constexpr uint32_t kRumbleStub = 0x80003F70;
inline constexpr uint32_t kViewUpdate = 0x8001006C;
inline constexpr uint32_t kSlowState = 0x800113DC; // v0 1 in game states 10, 14, 15, 22, 26, 30

} // namespace game::anim
