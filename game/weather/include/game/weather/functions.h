#pragma once
// Weather and ambient particles: a ring of falling, drifting particles around a reference
// point, drawn as thin shaded streaks facing the viewer, with random flashes and their
// sounds for weather type 1.
#include <cstdint>
#include <span>

#include <game/kit.h>

extern "C" {
void func_80000FFC(uint8_t* rdram, MipsContext* ctx); // reset
void func_80001040(uint8_t* rdram, MipsContext* ctx); // move and spawn
void func_8000134C(uint8_t* rdram, MipsContext* ctx); // flash and streaks
void func_8000C458(uint8_t* rdram, MipsContext* ctx); // squared horizontal distance
}

namespace game::weather {

// The level's weather record (game data, read only here).
inline constexpr uint32_t kCount = 0x800822F8;  // signed halfword: particles
inline constexpr uint32_t kAngle = 0x800822FA;  // halfword: wind and streak angle
inline constexpr uint32_t kLength = 0x800822FC; // halfword: streak length
inline constexpr uint32_t kSpeed = 0x800822FE;  // halfword: wind speed
inline constexpr uint32_t kSpawn = 0x80082300;  // halfword: particles spawned per update
inline constexpr uint32_t kChance = 0x80082302; // halfword: 1 in c per drawn frame
// Signed byte: 0 none, 1 around the followed object with flashes, others around the
// reference quad. The level drawing also stores 0 or 1 in this byte every frame.
inline constexpr uint32_t kType = 0x80082320;

// Particles (512 of three floats) and the weather state.
inline constexpr uint32_t kParticles = 0x8012F3C0;
inline constexpr uint32_t kParticleSize = 12;
inline constexpr uint32_t kParticleBytes = 6144;
inline constexpr uint32_t kLap = 0x80132298;        // word
inline constexpr uint32_t kSpawnIndex = 0x801D06D0; // word
inline constexpr uint32_t kFlash = 0x801D0765;      // signed byte, -1 none

// What the weather reads of the game.
inline constexpr uint32_t kPlayers = 0x800A346C;
inline constexpr uint32_t kViewerWord = 0x800A345C;
inline constexpr uint32_t kPlayerDataWord = 0x800A3460; // float heading at +0x88
inline constexpr uint32_t kFollowedWord = 0x800A3458;
inline constexpr uint32_t kQuadWord = 0x801CD470;
inline constexpr uint32_t kFlashBlock = 0x801D21A4;
inline constexpr uint32_t kPause = 0x800A1890;
inline constexpr uint32_t kSineTable = 0x801D3340;
inline constexpr uint32_t kDegreesPerRadian = 0x800A7E98; // double
inline constexpr uint32_t kVertexCursor = 0x801335B8;
inline constexpr uint32_t kListCursor = 0x801D06C0;

std::span<const FunctionEntry> functions();
void register_functions();

} // namespace game::weather
