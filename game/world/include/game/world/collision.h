#pragma once
// Collision of spheres with the level's polygons: the query record, the scratch words of
// the polygon test, and the collision's fields of objects and shapes.
#include <cstdint>

extern "C" {
struct MipsContext;
void func_800231B0(uint8_t* rdram, MipsContext* ctx); // collision of an object's shape
void func_80022F54(uint8_t* rdram, MipsContext* ctx); // push a point out of the polygons
void func_80022A48(uint8_t* rdram, MipsContext* ctx); // walk: polygons with 0x100
void func_80022BF4(uint8_t* rdram, MipsContext* ctx); // walk: 0x100 without 0x800
void func_80022DA8(uint8_t* rdram, MipsContext* ctx); // walk: polygons with 0x1000
void func_80022800(uint8_t* rdram, MipsContext* ctx); // box test and preparation of a polygon
void func_8002255C(uint8_t* rdram, MipsContext* ctx); // response to the prepared polygon
void func_8002238C(uint8_t* rdram, MipsContext* ctx); // nearest point of the prepared triangle
void func_80021E30(uint8_t* rdram, MipsContext* ctx); // point-triangle distance
void func_80023700(uint8_t* rdram, MipsContext* ctx); // push-sum reset
void func_8002371C(uint8_t* rdram, MipsContext* ctx); // ground check
void func_8002478C(uint8_t* rdram, MipsContext* ctx); // empty
// Surfaces and edges.
void func_80011CC4(uint8_t* rdram, MipsContext* ctx); // per-frame floor, ceiling and flow pass
void func_800119B0(uint8_t* rdram, MipsContext* ctx); // push by a flowing floor or ceiling
void func_80011BA4(uint8_t* rdram, MipsContext* ctx); // texture flags of the floor or ceiling
void func_80021820(uint8_t* rdram, MipsContext* ctx); // nearest level edge to a point
}

namespace game::world::collision {

// The query record (48 bytes).
inline constexpr uint32_t kQuery = 0x8012BFD0;
namespace query {
inline constexpr uint32_t kCentre = 0x00;       // three floats, world units
inline constexpr uint32_t kVelocity = 0x0C;     // three floats
inline constexpr uint32_t kOffset = 0x18;       // float: centre above the shape's position
inline constexpr uint32_t kRadius = 0x1C;       // float
inline constexpr uint32_t kPolygonFlags = 0x24; // word
inline constexpr uint32_t kFlags = 0x28;        // word: the object's flags
inline constexpr uint32_t kLanded = 0x2C;       // byte
inline constexpr uint32_t kTouched = 0x2D;      // byte
inline constexpr uint32_t kExtra = 0x2E;        // byte, copied into the shape's +0x56
} // namespace query
inline constexpr uint32_t kQueryWallPush = 0x4000; // ground polygons push like walls

// Scratch words of the polygon test.
inline constexpr uint32_t kBox = 0x801335A0;     // six s32: x min, x max, y min, y max, z min, z max
inline constexpr uint32_t kPlane = 0x80131090;   // four floats
inline constexpr uint32_t kTexture = 0x801335C4; // s32
inline constexpr uint32_t kPush = 0x8012AB54;    // three floats
inline constexpr uint32_t kNearest = 0x8012BE98; // three floats
inline constexpr uint32_t kPushSum = 0x801C3CC8; // three floats

// Doubles of the game's data.
inline constexpr uint32_t kGroundNormalLimit = 0x800A85C8;
inline constexpr uint32_t kLandedPushZ = 0x800A85D0;
inline constexpr uint32_t kOneConstant = 0x800A85B0; // 1.0: the inside test s + t <= 1

// Polygon flags.
inline constexpr uint32_t kPolyStep = 0x80;
inline constexpr uint32_t kPolyNotForCamera = 0x800;
inline constexpr uint32_t kPolySolidForFlagged = 0x1000;

inline constexpr int32_t kMaxRadius = 160;

namespace object {
inline constexpr uint32_t kShape = 0x14;     // word
inline constexpr uint32_t kFloorRule = 0x3E; // s16: 0x400 the floor height applies
} // namespace object

namespace shape {
inline constexpr uint32_t kVelocity = 0x18;       // three s32, 1/1024 units
inline constexpr uint32_t kExtra = 0x56;          // byte
inline constexpr uint32_t kContact = 0x57;        // byte
inline constexpr uint32_t kLanded = 0x5A;         // byte
inline constexpr uint32_t kResetOnContact = 0x68; // s16
} // namespace shape

} // namespace game::world::collision
