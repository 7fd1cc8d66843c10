#pragma once
// The collision query record: the sphere that the level collision, the floor search and
// the object-model collision work on (float world units), with the stream interpreters'
// vertex slots, staging buffer and current triangle.
#include <cstdint>

namespace game::query {

inline constexpr uint32_t kRecord = 0x8012BFD0;
inline constexpr uint32_t kX = 0x8012BFD0, kY = 0x8012BFD4, kZ = 0x8012BFD8; // floats: centre (z with offset)
inline constexpr uint32_t kVelX = 0x8012BFDC, kVelY = 0x8012BFE0, kVelZ = 0x8012BFE4;
inline constexpr uint32_t kHeightOffset = 0x8012BFE8; // float
inline constexpr uint32_t kRadius = 0x8012BFEC;       // float
inline constexpr uint32_t kPassed = 0x8012BFF4;       // float: 0.0 for each triangle through the box test
inline constexpr uint32_t kWalkWord = 0x8012BFF8;     // float: 0.0 before a model walk
inline constexpr uint32_t kHit = 0x8012BFFC;          // byte
inline constexpr uint32_t kContact = 0x8012BFFD;      // byte
inline constexpr uint32_t kSteep = 0x8012BFFE;        // byte

inline constexpr uint32_t kSlots = 0x80132490;      // halfword per slot: a vertex index
inline constexpr uint32_t kStaging = 0x801C8C40;    // 6 bytes per vertex: x, y, z signed halfwords
inline constexpr uint32_t kTriangle = 0x801C3B68;   // three vertices of three signed words
inline constexpr uint32_t kPlane = 0x80131090;      // four floats
inline constexpr uint32_t kSteepLimit = 0x800A8680; // double (game data)
inline constexpr uint32_t kAngleA = 0x80132088, kAngleB = 0x8012BF24, kAngleC = 0x801CFCF8; // floats, degrees
inline constexpr uint32_t kPushTotal = 0x801C3CC8;                                          // three floats
inline constexpr uint32_t kSolids = 0x801D5CFC; // head of object list 7 (next link +0x80)

} // namespace game::query
