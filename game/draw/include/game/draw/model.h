#pragma once
// Models: the model record, the resident copy's header and tables, animation frames, the
// command streams' texture table, and the words the model code shares with the drawing.
#include <cstdint>

#include <game/kit.h>

namespace game::model {

// Every model lies in the cartridge at this address plus its record's ROM offset.
inline constexpr uint32_t kRomBase = 0xAE4AA0;

// Model record (`GameModel`).
namespace record {
inline constexpr uint32_t kRomOffset = 0x00;    // u32
inline constexpr uint32_t kHandle = 0x04;       // u32: resident copy, 0 while not resident
inline constexpr uint32_t kUnpackedSize = 0x08; // u32: the packed part once unpacked
inline constexpr uint32_t kPackedSize = 0x0C;   // u32: the packed part in the cartridge
inline constexpr uint32_t kHeadSize = 0x14;     // u32
} // namespace record

// Header at the start of the resident copy (`GameModelHeader`); offsets in 8-byte units.
namespace header {
inline constexpr uint32_t kTextureData = 0x00;  // s16
inline constexpr uint32_t kTextureTable = 0x02; // s16
inline constexpr uint32_t kStreams = 0x04;      // six s16, stream s at +0x04 + 2s
inline constexpr uint32_t kPoints = 0x10;       // s16
inline constexpr uint32_t kVertexCount = 0x14;  // u16
inline constexpr uint32_t kFrameCount = 0x16;   // s8: 1 = no animation, vertices kept
inline constexpr uint32_t kPointCount = 0x17;   // s8
inline constexpr uint32_t kCentre = 0x24;       // s16
inline constexpr uint32_t kRadius = 0x26;       // s16
inline constexpr uint32_t kVertexBlocks = 0x28; // u32: handle of the six kept-vertex handles
inline constexpr uint32_t kFrames = 0x2C;       // 8-byte frame entries
inline constexpr uint32_t kSize = 0x2C;
} // namespace header

// Frame entry (`GameModelFrame`, 8 bytes).
namespace frame {
inline constexpr uint32_t kRomUnits = 0x0;   // u16: 8-byte units from the model's own ROM location
inline constexpr uint32_t kPackedSize = 0x2; // u16
inline constexpr uint32_t kHandle = 0x4;     // u32: unpacked frame, 0 while not resident
inline constexpr uint32_t kSize = 8;
} // namespace frame

// Point entry (`GameModelPoint`, 2 bytes).
namespace point {
inline constexpr uint32_t kVertex = 0; // u8
inline constexpr uint32_t kCode = 1;   // u8
} // namespace point

// Texture entry (`GameModelTexture`, 20 bytes).
namespace texture {
inline constexpr uint32_t kWidth = 0;   // s16
inline constexpr uint32_t kHeight = 2;  // u16
inline constexpr uint32_t kOffset = 4;  // u32, from the texture data base
inline constexpr uint32_t kFlags = 8;   // u16
inline constexpr uint32_t kFrames = 10; // s16: frames - 1
inline constexpr uint32_t kScroll = 16; // s16
inline constexpr uint32_t kKey = 18;    // s16: variant key
inline constexpr uint32_t kSize = 20;
inline constexpr uint32_t kVariantByStream = 0x01, kVariantByByte = 0x02, kEdges = 0x04, kWrapScroll = 0x08,
                          kAnimated = 0x10;
inline constexpr uint32_t kVariantEntries = 22;
} // namespace texture

// Object fields read by the model code.
namespace object {
inline constexpr uint32_t kAnim = 0x10;     // u32: animation state, 0 none
inline constexpr uint32_t kShape = 0x14;    // u32: shape, position words +0, +4, +8
inline constexpr uint32_t kInstance = 0x2C; // u32: model instance, 0 none
} // namespace object

// Animation state (`GameAnimState`).
namespace anim {
inline constexpr uint32_t kFrameA = 0x08; // s16
inline constexpr uint32_t kFrameB = 0x0A; // s16
inline constexpr uint32_t kBlend = 0x0C;  // s32, 1024 = frame B
} // namespace anim

// Model instance fields (`GameModelInstance`).
namespace instance {
inline constexpr uint32_t kModel = 0x0C;     // u32: model record
inline constexpr uint32_t kMatrices = 0x10;  // two fixed-point matrices, one per frame buffer
inline constexpr uint32_t kVariantB = 0x9A;  // u8
inline constexpr uint32_t kVariantA = 0x9B;  // u8
inline constexpr uint32_t kFiveFrame = 0x9E; // s8
inline constexpr uint32_t kStream = 0x9F;    // u8: stream selector
} // namespace instance

// Heap tags of the model code.
inline constexpr uint32_t kTagFrame = 130, kTagVertices = 179, kTagVertexTable = 180, kTagResident = 199,
                          kTagTemporary = 200;

inline constexpr uint32_t kTemporaryHandle = 0x801322A0;
// Posed positions: 6-byte entries x, y, z of the last pose.
inline constexpr uint32_t kStaging = 0x801C8C40;
inline constexpr uint32_t kMaxVertices = 2921;

// Words of the current model and the model texture loads.
inline constexpr uint32_t kTextureDataWord = 0x8012AAF4;
inline constexpr uint32_t kTextureTableWord = 0x801321B8;
inline constexpr uint32_t kCurrentTexture = 0x8012C0C0;
inline constexpr uint32_t kTextureSource = 0x801CFE00;
inline constexpr uint32_t kFrameCounter = 0x800A3448;

// Reads `packed` bytes at cartridge address `rom` through the temporary block and unpacks
// them into the block behind `handle`, `offset` bytes in, where `room` bytes are left. A
// block that does not unpack was stored raw and is copied as far as the room allows.
void load_packed(uint8_t* rdram, MipsContext* ctx, const char* what, uint32_t rom, uint32_t packed, uint32_t handle,
                 uint32_t offset, uint32_t room);

} // namespace game::model
