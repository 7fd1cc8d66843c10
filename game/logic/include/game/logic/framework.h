#pragma once
// Game words of the object framework: the object heap, the record size table, the pools
// and drops, the kind table, the level box, the motion step's data and the neighbours
// that the framework calls through the function table.
#include <cstdint>

namespace game::fw {

// Object heap: blocks of an 8-byte header (size word +0, free halfword +4) and payload.
inline constexpr uint32_t kHeapStart = 0x801D5D40;
inline constexpr uint32_t kHeapEnd = 0x80207D40;
inline constexpr uint32_t kHeapSize = kHeapEnd - kHeapStart; // 204800
inline constexpr uint32_t kRover = 0x801D3074;
inline constexpr uint32_t kHeapRequests = 0x800A3420;
inline constexpr uint32_t kBlockSize = 0x00;
inline constexpr uint32_t kBlockFree = 0x04;
inline constexpr uint32_t kBlockHeader = 8;

// Record sizes: word 0 the object record, word k the sub-record of slot k (game data).
inline constexpr uint32_t kRecordSizes = 0x800A36A0;

// Pools: 13 entries of 8 bytes by kind; type arrays of 8-byte entries by type.
inline constexpr uint32_t kPools = 0x800A22B4;
inline constexpr uint32_t kPoolCount = 13;
namespace pool {
inline constexpr uint32_t kTypes = 0x0;     // word: type array, 0 = no pool
inline constexpr uint32_t kTypeCount = 0x4; // byte
inline constexpr uint32_t kLimit = 0x5;     // byte, 0 = none
inline constexpr uint32_t kLive = 0x6;      // byte
} // namespace pool
namespace pool_type {
inline constexpr uint32_t kLimit = 0x0; // byte, 0 = none
inline constexpr uint32_t kMode = 0x1;  // byte: 1 = chain and reuse the oldest
inline constexpr uint32_t kLive = 0x2;  // byte
inline constexpr uint32_t kChain = 0x4; // word: newest object of the type
} // namespace pool_type
inline constexpr uint32_t kDrops = 0x800A1A80; // 4 bytes per type
inline constexpr uint32_t kItemsU = 0x801D2A74;
inline constexpr uint32_t kItemsT = 0x801D2A78;
inline constexpr uint32_t kItemsT2 = 0x801D2A7C;
inline constexpr uint32_t kInputRecords = 0x802087D8; // 24 bytes per player
inline constexpr uint32_t kInputSize = 24;

// Type descriptions: word kDescriptions + 4 x kind is a list, its word 4 x type the description.
inline constexpr uint32_t kDescriptions = 0x8009E13C;
namespace desc {
inline constexpr uint32_t kFlags = 0x00;
inline constexpr uint32_t kFlags2 = 0x04;
inline constexpr uint32_t kLists = 0x08;   // halfword
inline constexpr uint32_t kSlots = 0x0A;   // halfword
inline constexpr uint32_t kHandler = 0x0C; // word
inline constexpr uint32_t kModel = 0x10;   // halfword
inline constexpr uint32_t kHealth = 0x12;  // halfword
inline constexpr uint32_t kScript = 0x14;  // word
inline constexpr uint32_t kLimits = 0x18;  // signed halfword
} // namespace desc
inline constexpr uint32_t kKindModels = 0x80090CAC;      // word per kind: 8-byte entries
inline constexpr uint32_t kEffectTemplates = 0x800A34D0; // word per kind-7 type
inline constexpr uint32_t kColourScripts = 0x800A3340;

// Kind table: update function per kind (0 = none).
inline constexpr uint32_t kKindTable = 0x800A3660;

// Level box, 1/1024 units.
inline constexpr uint32_t kMinX = 0x801C8B18, kMaxX = 0x8013202C;
inline constexpr uint32_t kMinY = 0x801D06E8, kMaxY = 0x801335C8;
inline constexpr uint32_t kMinZ = 0x80132314, kMaxZ = 0x801334C0;
inline constexpr int32_t kBoundsMargin = 102400;

// Motion step.
inline constexpr uint32_t kStepMultiplier = 0x80082330;
inline constexpr uint32_t kSurfacingSounds = 0x8009E198; // halfword per type
inline constexpr uint32_t kOrbitPhase = 0x800A3650;
inline constexpr uint32_t kOrbitState = 0x800A3654;
inline constexpr uint32_t kOrbitWord = 0x800A3658;
inline constexpr uint32_t kOrbitRunning = 0x800A365C;   // byte
inline constexpr uint32_t kOrbitRequested = 0x800A365D; // byte

// Neighbours reached through the function table.
inline constexpr uint32_t kMemoryFill = 0x80009848;          // a0 dest, a1 byte, a2 length
inline constexpr uint32_t kSetUpSlots = 0x8006E634;          // a0 object; v0 1 or 0
inline constexpr uint32_t kRegionAt = 0x800153E4;            // f12 x, f14 y, a2 height bits; v0 region
inline constexpr uint32_t kKind9SetUp = 0x8005CE78;          // a0 object; v0 1 or 0
inline constexpr uint32_t kStopVoices = 0x8005DD34;          // a0 emitter
inline constexpr uint32_t kStartColourAnim = 0x8006BAE0;     // a0 object, a1 animation
inline constexpr uint32_t kSetColours = 0x8006BCB8;          // a0 object
inline constexpr uint32_t kBlendColours = 0x8006BB24;        // a0 object
inline constexpr uint32_t kPlacedCheck = 0x8007FC04;         // a0 object
inline constexpr uint32_t kTriggerUpdate = 0x8007E080;       // a0 object
inline constexpr uint32_t kLeaveLevel = 0x8007FE80;          // a0 = 1
inline constexpr uint32_t kRemoveFromPlacement = 0x8007DCB0; // a0 object
inline constexpr uint32_t kFlatDistance = 0x80060668;        // a0, a1 points
inline constexpr uint32_t kAnimate = 0x80067640;             // a0 object
inline constexpr uint32_t kPoseEffect = 0x800125A8;          // a0 object, a1 0/1, a2 code
inline constexpr uint32_t kCarry = 0x800294C0;               // a0 object, a1 platform
inline constexpr uint32_t kPlaceView = 0x8001006C;           // view placement
inline constexpr uint32_t kStartAnimation = 0x80066EA0;      // a0 object
inline constexpr uint32_t kGiveModel = 0x800182A0;           // a0 object, a1 pose, a2 shape, a3 model

} // namespace game::fw
