#pragma once
// Game functions of the world's geometry: vector and plane helpers, distances, the
// triangle tests, and the search for the floor under and the ceiling over a body in the
// level's regions.
#include <cstdint>
#include <span>

#include <game/kit.h>

extern "C" {
// Geometry helpers.
void func_800097A0(uint8_t* rdram, MipsContext* ctx); // byte copy, ascending
void func_80009828(uint8_t* rdram, MipsContext* ctx); // byte fill
void func_80033D00(uint8_t* rdram, MipsContext* ctx); // square root
void func_8000C334(uint8_t* rdram, MipsContext* ctx); // vector difference
void func_8000C220(uint8_t* rdram, MipsContext* ctx); // distance of two vectors
void func_8000C27C(uint8_t* rdram, MipsContext* ctx); // normalise in place
void func_80009ECC(uint8_t* rdram, MipsContext* ctx); // unit normal of a float triangle
void func_80009FE0(uint8_t* rdram, MipsContext* ctx); // unit normal of an integer triangle
void func_8000A118(uint8_t* rdram, MipsContext* ctx); // plane of a float triangle
void func_8000A214(uint8_t* rdram, MipsContext* ctx); // plane of an integer triangle
void func_8000A5C4(uint8_t* rdram, MipsContext* ctx); // signed distance from a plane
void func_8000A8BC(uint8_t* rdram, MipsContext* ctx); // line and plane
void func_8000A5FC(uint8_t* rdram, MipsContext* ctx); // nearest point of a segment
void func_800098B8(uint8_t* rdram, MipsContext* ctx); // cosine to angle
void func_8000AECC(uint8_t* rdram, MipsContext* ctx); // point in the scratch triangle
void func_8000C38C(uint8_t* rdram, MipsContext* ctx); // approximate distance of two bodies
// Regions and the floor and ceiling search.
void func_80013E90(uint8_t* rdram, MipsContext* ctx); // make a region current
void func_800153E4(uint8_t* rdram, MipsContext* ctx); // region of a point
void func_8000B740(uint8_t* rdram, MipsContext* ctx); // collect cells
void func_8000B498(uint8_t* rdram, MipsContext* ctx); // cell walk
void func_8000A31C(uint8_t* rdram, MipsContext* ctx); // region planes
void func_80009938(uint8_t* rdram, MipsContext* ctx); // point in polygon along its main axis
void func_80009D98(uint8_t* rdram, MipsContext* ctx); // segment and polygon
void func_8000A9F4(uint8_t* rdram, MipsContext* ctx); // point in polygon from above
void func_8000B90C(uint8_t* rdram, MipsContext* ctx); // floor search in the current region
void func_8000BF68(uint8_t* rdram, MipsContext* ctx); // ceiling search in the current region
void func_8000B58C(uint8_t* rdram, MipsContext* ctx); // search over all regions
void func_8000B840(uint8_t* rdram, MipsContext* ctx); // floor of a body
void func_8000B770(uint8_t* rdram, MipsContext* ctx); // ceiling of a body
void func_80029B94(uint8_t* rdram, MipsContext* ctx); // platforms under a body
void func_8000B2F4(uint8_t* rdram, MipsContext* ctx); // floor value
void func_8000BC7C(uint8_t* rdram, MipsContext* ctx); // floor under a point
}

namespace game::world {

std::span<const FunctionEntry> functions();
void register_functions();

// ---- Geometry ------------------------------------------------------------------------

inline constexpr uint32_t kScratchTriangle = 0x801C3B68; // three integer points
inline constexpr uint32_t kCosineToAngle = 0x80082FB0;   // 4096 floats, game data
inline constexpr uint32_t kFallbackPoint = 0x800A7F40;   // three floats, game data
inline constexpr float kNoNearestPoint = 10000.0f;

// ---- Regions -------------------------------------------------------------------------

inline constexpr uint32_t kRegions = 0x8012AC64; // word: address of the region array
inline constexpr uint32_t kRegionCount = 0x801CD3FC;
inline constexpr uint32_t kRegionSize = 68;
inline constexpr uint32_t kCurrentRegion = 0x8013108C;
inline constexpr uint32_t kPartitionTree = 0x8013208C; // word: address of the nodes
inline constexpr uint32_t kSteepSlope = 0x800A7F50;    // double, game data

namespace region {
inline constexpr uint32_t kPresent = 0x03;      // u8
inline constexpr uint32_t kField14 = 0x14;      // u16
inline constexpr uint32_t kPolygonCount = 0x16; // u16
inline constexpr uint32_t kField18 = 0x18;
inline constexpr uint32_t kPlanes = 0x20;
inline constexpr uint32_t kField24 = 0x24, kField28 = 0x28, kField2C = 0x2C;
inline constexpr uint32_t kCells = 0x30;
inline constexpr uint32_t kVertices = 0x34;
inline constexpr uint32_t kPolygons = 0x38;
inline constexpr uint32_t kIndexLists = 0x3C;
inline constexpr uint32_t kField40 = 0x40;
} // namespace region

// The current region's words, copied from its record.
inline constexpr uint32_t kCurField14 = 0x80132038;
inline constexpr uint32_t kCurPolygonCount = 0x801D0650;
inline constexpr uint32_t kCurField18 = 0x8012BE90;
inline constexpr uint32_t kCurPlanes = 0x801C8B28;
inline constexpr uint32_t kCurField24 = 0x8012E364, kCurField28 = 0x80132300, kCurField2C = 0x8013229C;
inline constexpr uint32_t kCurCells = 0x801C3CA0;
inline constexpr uint32_t kCurVertices = 0x801C8B20;
inline constexpr uint32_t kCurPolygons = 0x8012E418;
inline constexpr uint32_t kCurIndexLists = 0x8012E35C;
inline constexpr uint32_t kCurField40 = 0x80131088;

inline constexpr uint32_t kCollectedCells = 0x801C8B38; // halfwords
inline constexpr uint32_t kCollectedCount = 0x801CD8C8;

inline constexpr uint32_t kVertexSize = 16;  // s16 x, y, z; u16 value at +6
inline constexpr uint32_t kPolygonSize = 12; // u16 vertices at +0, +2, +4; flags word at +8
inline constexpr uint32_t kPlaneSize = 16;
inline constexpr uint32_t kCellSize = 20;
inline constexpr uint32_t kNodeSize = 20;

inline constexpr uint32_t kPolyMarks = 0x10;   // the body standing on it is marked
inline constexpr uint32_t kPolyCeiling = 0x20; // found below as a floor: the body's ceiling
inline constexpr uint32_t kPolySolid = 0x100;

namespace cell {
inline constexpr uint32_t kXMin = 0x0, kXMax = 0x2, kZMin = 0x4, kZMax = 0x6, kYMin = 0x8, kYMax = 0xA;
inline constexpr uint32_t kFirstChild = 0xC, kSecondChild = 0xE;
} // namespace cell

// ---- Bodies --------------------------------------------------------------------------

namespace body {
inline constexpr uint32_t kX = 0x00, kY = 0x04, kZ = 0x08; // s32, 1/1024 units
inline constexpr uint32_t kCentreOffset = 0x24;            // s16, whole units
inline constexpr uint32_t kRadius = 0x26;                  // s16
inline constexpr uint32_t kFloorPolygon = 0x2C;            // s16
inline constexpr uint32_t kCeilingPolygon = 0x2E;          // s16
inline constexpr uint32_t kFloorRegion = 0x30;             // u8
inline constexpr uint32_t kCeilingRegion = 0x31;           // u8
inline constexpr uint32_t kFloorHeight = 0x34;
inline constexpr uint32_t kCeilingHeight = 0x38;
inline constexpr uint32_t kRegion = 0x4E;     // s16
inline constexpr uint32_t kFloorValue = 0x50; // u16
inline constexpr uint32_t kOnMarked = 0x54;   // u8
inline constexpr uint32_t kSlope = 0x55;      // u8
inline constexpr uint32_t kFloorFound = 0x59; // u8
} // namespace body

inline constexpr uint32_t kNoFloor = 0xFE000000;
inline constexpr uint32_t kNoCeiling = 0x01FFFC00;

// Platform objects.
inline constexpr uint32_t kPlatformList = 0x801D5CFC; // word: first object
inline constexpr uint32_t kObjectNext = 0x80;
inline constexpr uint32_t kObjectFlags = 0x00;
inline constexpr uint32_t kObjectBody = 0x14;
inline constexpr uint32_t kObjectModel = 0x2C;
inline constexpr uint32_t kPlatformScratch = 0x8012BFD0; // floats +0, +4, +8; byte +0x2E

// Neighbours, called through the function table.
inline constexpr uint32_t kCosine = 0x80033D10;
inline constexpr uint32_t kLoadModel = 0x8001A5B4;
inline constexpr uint32_t kPoseModel = 0x8001CB00;
inline constexpr uint32_t kPlaceModel = 0x8001D438;
inline constexpr uint32_t kTransformModel = 0x8001C2B4;
inline constexpr uint32_t kCollisionStream = 0x80028ECC;

} // namespace game::world
