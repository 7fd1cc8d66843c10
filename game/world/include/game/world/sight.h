#pragma once
// Lines of sight: the segment scratch words, the polygon classes a line of sight tests
// and the solid objects' fields it reads.
#include <cstdint>

#include <game/kit.h>

extern "C" {
void func_8000CCB0(uint8_t* rdram, MipsContext* ctx); // regions and box of a segment
void func_8000CED8(uint8_t* rdram, MipsContext* ctx); // blocking polygons along a segment
void func_8000D150(uint8_t* rdram, MipsContext* ctx); // undrawn polygons along the last segment
void func_8000D51C(uint8_t* rdram, MipsContext* ctx); // solid objects along a segment
void func_80029DEC(uint8_t* rdram, MipsContext* ctx); // solid objects' model boxes along a segment
void func_8000D3C0(uint8_t* rdram, MipsContext* ctx); // fixed-point ray test
void func_8000D538(uint8_t* rdram, MipsContext* ctx); // line of sight
}

namespace game::world::sight {

inline constexpr uint32_t kSamples = 10;
inline constexpr uint32_t kSegmentRegions = 0x80127DE0; // ten region indexes
inline constexpr uint32_t kSegmentBox = 0x801335A0;     // x min, x max, y min, y max, z min, z max
inline constexpr uint32_t kLocalStart = 0x8012BFD0;     // three floats
inline constexpr uint32_t kLocalVector = 0x8012BFDC;    // three floats
inline constexpr uint32_t kSampleStep = 0x800A7F70;     // double, game data

inline constexpr uint32_t kPolySightClear = 0x800; // with 0x100: does not block the view
inline constexpr uint32_t kPolyUndrawn = 0x40000;
inline constexpr uint32_t kObjectNoSight = 0x10, kObjectNoSight2 = 0x4000000;
inline constexpr uint32_t kInstanceModel = 0x0C; // word: the model record
inline constexpr uint32_t kModelBox = 0x18;      // header: s16 x min, x max, y min, y max, z min, z max

// Neighbours, called through the function table.
inline constexpr uint32_t kRegionOfPointFn = 0x800153E4;
inline constexpr uint32_t kSegmentPolygonFn = 0x80009D98;
inline constexpr uint32_t kRotateScratchFn = 0x80029380;

} // namespace game::world::sight
