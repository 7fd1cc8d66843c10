#pragma once
// Game functions of the level geometry: the regions' display lists compiled at load from
// their node byte streams, the level render state and room fog of a region, the two
// polygon passes over the visible regions with their vertex batch, the fog normalisation
// of the rooms, and the flag change of a texture record.
#include <cstdint>

#include <game/kit.h>
#include <game/world/functions.h>

extern "C" {
// Region display-list compilation.
void func_80015DFC(uint8_t* rdram, MipsContext* ctx); // size of the current region's lists
void func_8001652C(uint8_t* rdram, MipsContext* ctx); // compile the current region
void func_80015EC4(uint8_t* rdram, MipsContext* ctx); // compile a node (or the nodes below it)
void func_80015914(uint8_t* rdram, MipsContext* ctx); // calls of the compiled lists below a node
// Level geometry drawing.
void func_80015D48(uint8_t* rdram, MipsContext* ctx); // level render state of the current region
void func_800168BC(uint8_t* rdram, MipsContext* ctx); // first polygon pass
void func_80016B88(uint8_t* rdram, MipsContext* ctx); // second polygon pass
void func_800166D4(uint8_t* rdram, MipsContext* ctx); // emit one polygon through the batch
void func_80016584(uint8_t* rdram, MipsContext* ctx); // empty the batch
void func_80016590(uint8_t* rdram, MipsContext* ctx); // batch position of a vertex
void func_800165DC(uint8_t* rdram, MipsContext* ctx); // append a vertex to the batch
void func_8001669C(uint8_t* rdram, MipsContext* ctx); // close the batch
void func_80015B4C(uint8_t* rdram, MipsContext* ctx); // fog of a room
void func_80015ADC(uint8_t* rdram, MipsContext* ctx); // fog position of a distance
void func_800159CC(uint8_t* rdram, MipsContext* ctx); // fog fields of every room, at load
void func_80015228(uint8_t* rdram, MipsContext* ctx); // set and clear flags of a texture record
}

namespace game::render {

// ---- Current region (copied from its record when it is made current) -----------------

inline constexpr uint32_t kCurNodeCount = world::kCurField14; // word
inline constexpr uint32_t kCurNodes = world::kCurCells;
inline constexpr uint32_t kCurListTable = world::kCurField28; // word per node: its compiled list
inline constexpr uint32_t kCurCompiled = world::kCurField2C;  // the region's compiled buffer
inline constexpr uint32_t kCurStream = world::kCurField40;    // the node byte stream
inline constexpr uint32_t kStreamPointer = 0x801D0648;        // word: next byte of the stream

namespace region_node {
inline constexpr uint32_t kFirstChild = 12, kSecondChild = 14; // u16; a leaf: 0, list index
inline constexpr uint32_t kFlags = 16;                         // u32
inline constexpr uint32_t kCompiled = 0x10000000;
inline constexpr uint32_t kFirstPass = 0x600, kSecondPass = 0x4;
} // namespace region_node

namespace polygon {
inline constexpr uint32_t kCorners = 0; // three u16 vertex indexes
inline constexpr uint32_t kTexture = 6; // s16; negative: a colour
inline constexpr uint32_t kFlags = 8;   // u32
} // namespace polygon

inline constexpr uint8_t kNodeCulled = 1;

// ---- Rooms (64-byte records, one per region) -------------------------------------------

inline constexpr uint32_t kRooms = 0x8012E360; // word: address of the room array
inline constexpr uint32_t kRoomSize = 64;
namespace room {
inline constexpr uint32_t kFogRed = 0x24, kFogGreen = 0x25, kFogBlue = 0x26; // bytes
inline constexpr uint32_t kFogMode = 0x2E;                                   // byte: 0 none, 1, 2
inline constexpr uint32_t kFogNear = 0x32, kFogFar = 0x34, kFogLimit = 0x36; // u16
} // namespace room

// ---- Drawing ---------------------------------------------------------------------------

inline constexpr uint32_t kBatchCount = 0x80132030;   // word
inline constexpr uint32_t kBatchIndexes = 0x80133520; // word per batch position
inline constexpr uint32_t kBatchLimit = 32;           // positions a batch's load names
inline constexpr uint32_t kLastTexture = 0x8012C0C0;  // word: texture loaded last, -1 none
inline constexpr uint32_t kHalfFogLimit = 0x801CD480; // word
inline constexpr uint32_t kFogA = 0x80130C40, kFogC = 0x80130C44, kFogB = 0x80130C60, kFogD = 0x80130C64;
inline constexpr uint32_t kPassStackSize = 130; // pending nodes of a pass

inline constexpr uint32_t kTextureRecords = 0x801329BC; // word: 16-byte records
inline constexpr uint32_t kTextureRecordCount = 0x801C3B94;
inline constexpr uint32_t kTextureRecordSize = 16;
namespace texture_record {
inline constexpr uint32_t kFlags = 8; // u32
inline constexpr uint32_t kId = 12;   // byte
} // namespace texture_record

inline constexpr uint32_t kTextureLoad = 0x80014CD8; // called through the function table

} // namespace game::render
