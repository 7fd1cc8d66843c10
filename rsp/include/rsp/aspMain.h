#pragma once
// The audio microcode: runs the audio command list of a task that the frame in rsp.h
// loaded into `dmem`.
#include <cstdint>

#include <rsp/rsp.h>

// Runs the whole command list of the task in `dmem`: Finished at the end of the list,
// UnhandledJumpTarget when the command table names an address without code. The
// microcode text address is not used.
MicrocodeExitReason aspMain(uint8_t* rdram, uint32_t ucode_addr);

namespace rsp::asp {

// Entry addresses of the command handlers (what the microcode data's command table holds).
namespace entry {
inline constexpr uint16_t kNoop = 0x1118;
inline constexpr uint16_t kAdpcmDecode = 0x1470;
inline constexpr uint16_t kClearBuffer = 0x11DC;
inline constexpr uint16_t kEnvelopeMixer = 0x1B38;
inline constexpr uint16_t kLoadBuffer = 0x1214;
inline constexpr uint16_t kResample = 0x187C;
inline constexpr uint16_t kSaveBuffer = 0x1254;
inline constexpr uint16_t kSetSegment = 0x12D0;
inline constexpr uint16_t kSetBuffers = 0x12EC;
inline constexpr uint16_t kSetVolume = 0x1328;
inline constexpr uint16_t kDmemMove = 0x140C;
inline constexpr uint16_t kLoadAdpcmTable = 0x1294;
inline constexpr uint16_t kMix = 0x1E24;
inline constexpr uint16_t kInterleave = 0x138C;
inline constexpr uint16_t kPoleFilter = 0x170C;
inline constexpr uint16_t kSetLoop = 0x144C;

// Continuation points inside the microcode.
inline constexpr uint16_t kStart = 0x10C0;
inline constexpr uint16_t kFetch = 0x1130;
inline constexpr uint16_t kAfterListTransfer = 0x1178;
inline constexpr uint16_t kAfterLoadBuffer = 0x1240;
inline constexpr uint16_t kAfterSaveBuffer = 0x1280;
inline constexpr uint16_t kAfterLoadAdpcmTable = 0x12BC;
inline constexpr uint16_t kAfterAdpcmLoad = 0x14FC;
inline constexpr uint16_t kAfterAdpcmSave = 0x16F8;
inline constexpr uint16_t kAfterPoleLoad = 0x1790;
inline constexpr uint16_t kAfterPoleSave = 0x1868;
inline constexpr uint16_t kAfterResampleLoad = 0x18C8;
inline constexpr uint16_t kAfterResampleSave = 0x1B24;
inline constexpr uint16_t kAfterEnvelopeLoad = 0x1B8C;
inline constexpr uint16_t kAfterEnvelopeSave = 0x1E10;
} // namespace entry

// Command numbers the game's command-list builder uses.
enum class AudioCommand : uint8_t {
    AdpcmDecode = 1,
    ClearBuffer = 2,
    EnvelopeMixer = 3,
    LoadBuffer = 4,
    Resample = 5,
    SaveBuffer = 6,
    SetSegment = 7,
    SetBuffers = 8,
    SetVolume = 9,
    DmemMove = 10,
    LoadAdpcmTable = 11,
    Mix = 12,
    Interleave = 13,
    PoleFilter = 14,
    SetLoop = 15,
};

// The handler entry of each command number 0-15 (0 is Noop), as the real command table holds it.
inline constexpr uint16_t kCommandTable[16] = {
    entry::kNoop,       entry::kAdpcmDecode, entry::kClearBuffer, entry::kEnvelopeMixer,
    entry::kLoadBuffer, entry::kResample,    entry::kSaveBuffer,  entry::kSetSegment,
    entry::kSetBuffers, entry::kSetVolume,   entry::kDmemMove,    entry::kLoadAdpcmTable,
    entry::kMix,        entry::kInterleave,  entry::kPoleFilter,  entry::kSetLoop,
};

// Addresses in `dmem` while the microcode runs.
namespace layout {
inline constexpr uint32_t kConstants = 0x000;   // constant line 0
inline constexpr uint32_t kAdpcmScale = 0x008;  // lane 4
inline constexpr uint32_t kAdpcmWeight = 0x00A; // lane 5
inline constexpr uint32_t kMixWeight = 0x00C;   // lane 6
inline constexpr uint32_t kCommandTable = 0x010;
inline constexpr uint32_t kNibbleMasks = 0x030;
inline constexpr uint32_t kNibbleMultipliers = 0x038;
inline constexpr uint32_t kResampleFilter = 0x0C0;
inline constexpr uint32_t kSegments = 0x320;
inline constexpr uint32_t kParameters = 0x360;
inline constexpr uint32_t kCommandBuffer = 0x380;
inline constexpr uint32_t kCommandBufferSize = 320;
inline constexpr uint32_t kAdpcmTable = 0x4C0;
inline constexpr uint32_t kBufferBase = 0x5C0;
inline constexpr uint32_t kScratch = 0xF90;
inline constexpr uint32_t kTaskDataPtr = 0xFF0;
inline constexpr uint32_t kTaskDataSize = 0xFF4;
inline constexpr uint32_t kDiscard = 0xFE0;
} // namespace layout

// Fields of the buffer and volume parameters (`dmem` addresses).
namespace param {
inline constexpr uint32_t kIn = 0x360;
inline constexpr uint32_t kOut = 0x362;
inline constexpr uint32_t kCount = 0x364;
inline constexpr uint32_t kVolLeft = 0x366;
inline constexpr uint32_t kVolRight = 0x368;
inline constexpr uint32_t kDryRight = 0x36A;
inline constexpr uint32_t kWetLeft = 0x36C;
inline constexpr uint32_t kWetRight = 0x36E;
inline constexpr uint32_t kLoopAddr = 0x370; // word
inline constexpr uint32_t kTargetLeft = 0x370;
inline constexpr uint32_t kRateLeftHigh = 0x372;
inline constexpr uint32_t kRateLeftLow = 0x374;
inline constexpr uint32_t kTargetRight = 0x376;
inline constexpr uint32_t kRateRight = 0x378; // word
inline constexpr uint32_t kDryGain = 0x37C;
inline constexpr uint32_t kWetGain = 0x37E;
} // namespace param

// Flags of the parameter commands (w0 bits 16-23).
namespace flag {
inline constexpr uint32_t kAux = 0x08;
inline constexpr uint32_t kVolume = 0x04;
inline constexpr uint32_t kLeft = 0x02;
inline constexpr uint32_t kInit = 0x01;
inline constexpr uint32_t kLoop = 0x02;
} // namespace flag

} // namespace rsp::asp
