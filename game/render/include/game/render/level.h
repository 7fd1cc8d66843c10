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
void func_80016FB8(uint8_t* rdram, MipsContext* ctx); // sorted polygons into the draw list
void func_8001732C(uint8_t* rdram, MipsContext* ctx); // one sorted polygon
void func_800166D4(uint8_t* rdram, MipsContext* ctx); // emit one polygon through the batch
void func_80016584(uint8_t* rdram, MipsContext* ctx); // empty the batch
void func_80016590(uint8_t* rdram, MipsContext* ctx); // batch position of a vertex
void func_800165DC(uint8_t* rdram, MipsContext* ctx); // append a vertex to the batch
void func_8001669C(uint8_t* rdram, MipsContext* ctx); // close the batch
void func_80015B4C(uint8_t* rdram, MipsContext* ctx); // fog of a room
void func_80015ADC(uint8_t* rdram, MipsContext* ctx); // fog position of a distance
void func_800159CC(uint8_t* rdram, MipsContext* ctx); // fog fields of every room, at load
void func_80015228(uint8_t* rdram, MipsContext* ctx); // set and clear flags of a texture record
// Level loading and region streaming.
void func_80017D48(uint8_t* rdram, MipsContext* ctx); // load the level of a game state
void func_80017868(uint8_t* rdram, MipsContext* ctx); // part 1: texture records and image data
void func_800178BC(uint8_t* rdram, MipsContext* ctx); // part 2: connections
void func_80017910(uint8_t* rdram, MipsContext* ctx); // part 3: partition tree
void func_80017964(uint8_t* rdram, MipsContext* ctx); // part 4: item types
void func_800179B8(uint8_t* rdram, MipsContext* ctx); // part 5: item placements
void func_80017A0C(uint8_t* rdram, MipsContext* ctx); // a region's block
void func_80017B50(uint8_t* rdram, MipsContext* ctx); // load one region
void func_80017A90(uint8_t* rdram, MipsContext* ctx); // polygon deltas of the current region
void func_80019B2C(uint8_t* rdram, MipsContext* ctx); // prepare the connections
void func_80013DE4(uint8_t* rdram, MipsContext* ctx); // load a region group
void func_80013D00(uint8_t* rdram, MipsContext* ctx); // unload every region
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

// ---- Level loading ---------------------------------------------------------------------

inline constexpr uint32_t kLevelArea = 0x8008B214;   // word: ROM address of the level data, game data
inline constexpr uint32_t kLevelTable = 0x8008B0BC;  // word per game state: offset of its level, game data
inline constexpr uint32_t kLevelHeader = 0x80132040; // the level's 72-byte header, kept
inline constexpr uint32_t kPolygonBase = 0x800A8420; // three u16 that the first polygon is offset by, game data
namespace level_header {
inline constexpr uint32_t kSize = 72;
inline constexpr uint32_t kRegionCount = 0x00, kTextureCount = 0x02; // u16
inline constexpr uint32_t kTexturesOffset = 0x04, kImageDataOffset = 0x08;
inline constexpr uint32_t kConnectionsOffset = 0x14, kConnectionsSize = 0x18;
inline constexpr uint32_t kTreeOffset = 0x20, kTreeSize = 0x24;
inline constexpr uint32_t kPlacementsOffset = 0x2C, kPlacementsSize = 0x30;
inline constexpr uint32_t kItemTypesOffset = 0x38, kItemTypesSize = 0x3C;
} // namespace level_header

// Handle words of the level's heap blocks (tag 200).
inline constexpr uint32_t kTexturesHandle = 0x8008B218, kConnectionsHandle = 0x8008B21C, kTreeHandle = 0x8008B220;
inline constexpr uint32_t kPlacementsHandle = 0x8008B224, kItemTypesHandle = 0x8008B228;
inline constexpr uint32_t kRegionsHandle = 0x8008B22C, kRoomsHandle = 0x8008B230;

inline constexpr uint32_t kTextureData = 0x801335BC; // word: base of the image data
inline constexpr uint32_t kTreeCount = 0x80132024;
inline constexpr uint32_t kPlacements = 0x80132528, kPlacementCount = 0x801C8B1C;
inline constexpr uint32_t kItemTypes = 0x80132224, kItemTypeCount = 0x8012E41C;
inline constexpr int32_t kItemTypeSize = 14;
inline constexpr uint32_t kLowBounds[3] = {0x801C8B18, 0x801D06E8, 0x80132314};  // set to -32768000
inline constexpr uint32_t kHighBounds[3] = {0x8013202C, 0x801335C8, 0x801334C0}; // set to 32768000

// Room record fields of region loading.
namespace room {
inline constexpr uint32_t kNodeCount = 0x00, kPolygonCount = 0x06;                       // u16
inline constexpr uint32_t kNodesOffset = 0x08, kListsOffset = 0x0C, kBlockOffset = 0x10; // words
inline constexpr uint32_t kPolygonsOffset = 0x14, kStreamOffset = 0x18;
inline constexpr uint32_t kBackdrop = 0x2D, kGroup = 0x2F;                 // bytes
inline constexpr uint32_t kKind = 0x30;                                    // u16
inline constexpr uint32_t kCameraDistance = 0x3A, kCameraElevation = 0x3C; // u16
} // namespace room

namespace region_field {
inline constexpr uint32_t kKind = 2, kBackdrop = 5;                   // bytes
inline constexpr uint32_t kCameraDistance = 8, kCameraElevation = 10; // u16
inline constexpr uint32_t kFirstConnection = 16, kConnectionCount = 18;
} // namespace region_field

// The six heap blocks of a loaded region.
namespace region_handle {
inline constexpr uint32_t kSpheres = 24, kBlock = 28, kPlanes = 32, kStates = 36, kListTable = 40, kCompiled = 44;
} // namespace region_handle

namespace connection {
inline constexpr uint32_t kFrom = 0, kTo = 2, kOpen = 4; // u16, u16, byte
inline constexpr uint32_t kTreeNode = 6;                 // u16: partition node of the plane, 0xFFFF none
inline constexpr uint32_t kCorners = 8;                  // four points of three s32
inline constexpr uint32_t kPlane = 56;                   // four floats
} // namespace connection

} // namespace game::render
