#pragma once
// Game functions of the player: the kind update with the form reversion, the frame update
// that chooses the behaviour, and the behaviour on foot.
#include <cstdint>
#include <span>

#include <game/kit.h>

extern "C" {
void func_800612E8(uint8_t* rdram, MipsContext* ctx); // kind update of players
void func_800662E0(uint8_t* rdram, MipsContext* ctx); // player frame update
void func_80063DF8(uint8_t* rdram, MipsContext* ctx); // form particle effects
void func_800661B8(uint8_t* rdram, MipsContext* ctx); // push behaviour
void func_80064654(uint8_t* rdram, MipsContext* ctx); // on foot
void func_80063DA8(uint8_t* rdram, MipsContext* ctx); // flutter sparkle
void func_80066A10(uint8_t* rdram, MipsContext* ctx); // ledge grab check
void func_80063FBC(uint8_t* rdram, MipsContext* ctx); // ledge hang
void func_80064198(uint8_t* rdram, MipsContext* ctx); // wall shimmy
void func_800634FC(uint8_t* rdram, MipsContext* ctx); // vehicle forms
void func_80065F4C(uint8_t* rdram, MipsContext* ctx); // free flight
void func_80065550(uint8_t* rdram, MipsContext* ctx); // swimming
}

namespace game::player {

std::span<const FunctionEntry> functions();
void register_functions();

// Game words of the player code.
inline constexpr uint32_t kNextState = 0x8009AD5C;    // signed word
inline constexpr uint32_t kHudClear = 0x800A1891;     // byte, cleared by every kind update
inline constexpr uint32_t kBlinkCounter = 0x800A344C; // word
inline constexpr uint32_t kFrameCounter = 0x800A3444; // word
inline constexpr uint32_t kControlMode = 0x800A25CC;  // byte: 0 normal, 2 control without behaviour
inline constexpr uint32_t kPendingExit = 0x800A365C;  // byte
inline constexpr uint32_t kPhysics = 0x801D2C6C;      // word: gravity +0, leaving-water +2, normal damping +4
inline constexpr uint32_t kInputRecords = 0x802087D8; // 24 bytes per player
inline constexpr uint32_t kInputSize = 24;
inline constexpr uint32_t kStatus = 0x801D2A80; // 44 bytes per player
inline constexpr uint32_t kStatusSize = 44;
inline constexpr uint32_t kStatusHealth = 0x04;            // halfword
inline constexpr uint32_t kStatusFormTimer = 0x08;         // halfword
inline constexpr uint32_t kStatusAirA = 0x0A;              // halfword
inline constexpr uint32_t kStatusAirB = 0x20;              // halfword
inline constexpr uint32_t kFormParameters = 0x800A238C;    // 48 bytes per form: speed +0, jump boost +4
inline constexpr uint32_t kHardLandingSounds = 0x8009E1E0; // halfword per form
inline constexpr uint32_t kEnergyFree = 0x8009EA44;        // word
inline constexpr uint32_t kEnergy = 0x801D2A80;            // signed halfword

// Vehicle forms: player state fields (the offsets that other forms use otherwise).
namespace vehicle {
inline constexpr uint32_t kSpeed = 0x20;        // word: speed 0..80 (110 boosting); the walk counter on foot
inline constexpr uint32_t kStarted = 0x38;      // word: 0 on the first frame; the ledge alignment countdown on foot
inline constexpr uint32_t kBoost = 0x4C;        // signed word: boost timer
inline constexpr uint32_t kThrottleLock = 0x54; // byte
inline constexpr uint32_t kButtons = 0x55;      // byte: bit 0 accelerate held (hovering), bit 1 revved
inline constexpr uint32_t kEngineVoice = 0xA4;  // byte: voice of the engine sound; the attack counter on foot
} // namespace vehicle
inline constexpr uint32_t kHoverBase = 0x800A2388;      // word
inline constexpr uint32_t kVehiclePhase = 0x801D2450;   // word: 0, 3, 4 driving
inline constexpr uint32_t kSurfaceFactors = 0x800A25D0; // word per surface index
// Race entrant (vehicle) records, one per player.
inline constexpr uint32_t kRaceEntrants = 0x801D31D0;
inline constexpr uint32_t kRaceEntrantSize = 0x74;
inline constexpr uint32_t kEntrantSurface = 0x44;    // word: speed ratio 0..256 indexing the factor table
inline constexpr uint32_t kEntrantShownSpeed = 0x68; // word

// Input record fields.
namespace input {
inline constexpr uint32_t kAxisA = 0x00, kAxisB = 0x02; // signed halfwords
inline constexpr uint32_t kMagnitude = 0x04;            // signed word, 64 = full tilt
inline constexpr uint32_t kHeld = 0x10, kPressed = 0x14;
} // namespace input

// Neighbours reached through the function table.
inline constexpr uint32_t kEffectOwner = 0x8004B97C;     // a0 object, a1 owner value
inline constexpr uint32_t kAngleDifference = 0x8005D490; // a0, a1 angles; v0 = a1 - a0 in -2048..2048
inline constexpr uint32_t kTrail = 0x800125A8;           // a0 object, a1 point pair, a2 type, a3 flags
inline constexpr uint32_t kPlainSound = 0x8005DAA4;      // a0 sound
inline constexpr uint32_t kSecondRandom = 0x8005D3E8;    // a0 bound
inline constexpr uint32_t kDistance3D = 0x80060528;      // a0, a1 points
inline constexpr uint32_t kGrabCheck = 0x80066A10;       // a0 player; v0 1 when grabbed
inline constexpr uint32_t kHang = 0x80063FBC;            // a0 player
inline constexpr uint32_t kShimmy = 0x80064198;          // a0 player
inline constexpr uint32_t kSwim = 0x80065550;            // a0 player
inline constexpr uint32_t kVehicle = 0x800634FC;         // a0 player
inline constexpr uint32_t kObjectReset = 0x80046858;     // a0 object

} // namespace game::player
