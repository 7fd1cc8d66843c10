#pragma once
// Play: the world update of a frame of play with its object step, the effect chains (ribbons
// of quads through the positions two model points had), and the change of game state with
// the reset of every per-level record.
#include <cstdint>
#include <span>

#include <game/kit.h>

extern "C" {
// World update.
void func_8001179C(uint8_t* rdram, MipsContext* ctx); // the world update of screen state 11
void func_8005D5B0(uint8_t* rdram, MipsContext* ctx); // sound countdown
void func_8006D80C(uint8_t* rdram, MipsContext* ctx); // object step
// Effect chains.
void func_80060AE0(uint8_t* rdram, MipsContext* ctx); // build the node pool
void func_800124A8(uint8_t* rdram, MipsContext* ctx); // take a node for a key
void func_800125A8(uint8_t* rdram, MipsContext* ctx); // start a segment
void func_80060C20(uint8_t* rdram, MipsContext* ctx); // free a node and the nodes after it
void func_80012824(uint8_t* rdram, MipsContext* ctx); // age and move every chain
void func_80012C00(uint8_t* rdram, MipsContext* ctx); // draw every chain
void func_80012C48(uint8_t* rdram, MipsContext* ctx); // draw one chain
void func_80024794(uint8_t* rdram, MipsContext* ctx); // triangles of consecutive quads
// Game-state change and game reset.
void func_8001811C(uint8_t* rdram, MipsContext* ctx); // screen state 14: the two-phase change
void func_80018260(uint8_t* rdram, MipsContext* ctx); // load game state 38 directly
void func_8001801C(uint8_t* rdram, MipsContext* ctx); // game reset
void func_8006D450(uint8_t* rdram, MipsContext* ctx); // clear the object-list heads
void func_8006C0C0(uint8_t* rdram, MipsContext* ctx); // tables, player words, heap, level objects
void func_8006C228(uint8_t* rdram, MipsContext* ctx); // players, placement walks, progress fill
void func_8006C320(uint8_t* rdram, MipsContext* ctx); // placement walk once more
void func_80026F48(uint8_t* rdram, MipsContext* ctx); // placed items
void func_8005D5D8(uint8_t* rdram, MipsContext* ctx); // region ambient table of the game state
void func_8001808C(uint8_t* rdram, MipsContext* ctx); // next demonstration
void func_80057860(uint8_t* rdram, MipsContext* ctx); // per-player records
void func_80062850(uint8_t* rdram, MipsContext* ctx); // random seed
void func_80013FB0(uint8_t* rdram, MipsContext* ctx); // screen state 16: on to 14
void func_80013FC8(uint8_t* rdram, MipsContext* ctx); // empty
// State-sound channels and region ambience.
void func_80011110(uint8_t* rdram, MipsContext* ctx); // reset the channels
void func_80011144(uint8_t* rdram, MipsContext* ctx); // start channel A
void func_8001117C(uint8_t* rdram, MipsContext* ctx); // silence channel A
void func_8005E628(uint8_t* rdram, MipsContext* ctx); // volume of a voice
void func_800111A0(uint8_t* rdram, MipsContext* ctx); // state-sound fade
void func_8005E3AC(uint8_t* rdram, MipsContext* ctx); // clear the heard bytes of the regions
void func_8005E3F8(uint8_t* rdram, MipsContext* ctx); // region ambience of the current view
void func_8001A0A0(uint8_t* rdram, MipsContext* ctx); // region walk
void func_8005DFB8(uint8_t* rdram, MipsContext* ctx); // start or refresh a region's ambient sounds
// Model viewer.
void func_8001ACB4(uint8_t* rdram, MipsContext* ctx); // one frame of the viewer
void func_8001A220(uint8_t* rdram, MipsContext* ctx); // camera and lights
void func_8001A40C(uint8_t* rdram, MipsContext* ctx); // model of the current list entry
void func_8001A524(uint8_t* rdram, MipsContext* ctx); // select the viewed object and its model
void func_8001A7D8(uint8_t* rdram, MipsContext* ctx); // drawing matrix of an object
}

namespace game::play {

std::span<const FunctionEntry> functions();
void register_functions();

// ---- Game and screen state -------------------------------------------------------------

inline constexpr uint32_t kGameState = 0x8009AD58;     // word
inline constexpr uint32_t kNextGameState = 0x8009AD5C; // word
inline constexpr uint32_t kScreenState = 0x800A3450;   // byte
inline constexpr uint32_t kChangePhase = 0x8008B234;   // word: 0 or 1
inline constexpr uint32_t kSavedScreen = 0x801D3180;   // byte
inline constexpr uint32_t kLeftPlay = 0x800A365D;      // byte: a change towards a state outside 31..37

// Bytes that suspend parts of a frame.
inline constexpr uint32_t kHold = 0x800A3464;       // 1: the world update does nothing
inline constexpr uint32_t kNotice = 0x801D21A4;     // a notice text is shown
inline constexpr uint32_t kDialog = 0x800A1890;     // a dialog is open
inline constexpr uint32_t kTransition = 0x8012BFC4; // a screen transition runs

// ---- World update ------------------------------------------------------------------------

inline constexpr uint32_t kPlayers = 0x800A346C;        // word: 1 or 2
inline constexpr uint32_t kPlayerIndex = 0x800A3468;    // word
inline constexpr uint32_t kSoundCountdown = 0x801D2AE8; // halfword
inline constexpr uint32_t kStepCountdown = 0x800A54E8;  // word
inline constexpr uint32_t kEyeObject0 = 0x801D3118;     // word: eye object of view 0
inline constexpr uint32_t kStreamShape = 0x800A325C;    // word: the eye's shape, for streaming
inline constexpr uint32_t kObjectShape = 0x14;          // word of an object: its shape
inline constexpr uint32_t kRegionRecords = 0x8012AC64;  // word: 68-byte regions
inline constexpr uint32_t kRegionSize = 68;
inline constexpr uint32_t kRegionLoaded = 3;         // byte of a region: its data are in memory
inline constexpr uint32_t kRegionFirstItem = 12;     // u16 of a region: first placed item
inline constexpr uint32_t kRegionItemCount = 14;     // u16 of a region: placed items
inline constexpr uint32_t kRegionCount = 0x801CD3FC; // word
inline constexpr uint32_t kRoomRecords = 0x8012E360; // word: 64-byte rooms, one per region
inline constexpr uint32_t kRoomSize = 64;
inline constexpr uint32_t kRoomGroup = 47; // byte of a room: its region group

// Words the object step clears.
inline constexpr uint32_t kStepClear1 = 0x800A5BCC, kStepClear2 = 0x80208840;
inline constexpr uint32_t kStepClear3 = 0x800A3694, kStepClear4 = 0x800A3454;

// ---- Effect chains -----------------------------------------------------------------------

inline constexpr uint32_t kChainSlots = 0x801D21C0; // 32 slots: head word, key word
inline constexpr uint32_t kChainSlotCount = 32;
inline constexpr uint32_t kNodePool = 0x801D0770; // 128 nodes of 52 bytes
inline constexpr uint32_t kNodeCount = 128;
inline constexpr uint32_t kNodeSize = 52;
inline constexpr uint32_t kFreeNodes = 0x801D5D2C; // word: head of the free list
namespace node {
inline constexpr uint32_t kNext = 0x00;   // word: the older node
inline constexpr uint32_t kA = 0x04;      // three floats
inline constexpr uint32_t kB = 0x10;      // three floats
inline constexpr uint32_t kStep = 0x1C;   // three floats: (A - B) / (2 x lifetime)
inline constexpr uint32_t kKey = 0x28;    // word
inline constexpr uint32_t kBits = 0x2C;   // word: slot in bits 26-31, drawable bit 24
inline constexpr uint32_t kType = 0x2D;   // byte (bits 16-23 of kBits)
inline constexpr uint32_t kPhase1 = 0x2E; // s16
inline constexpr uint32_t kPhase2 = 0x30; // s16
inline constexpr uint32_t kLife = 0x32;   // s16: frames left, -1 in the pool
inline constexpr uint32_t kSlotShift = 26;
inline constexpr uint32_t kDrawable = 0x01000000;
} // namespace node
inline constexpr uint32_t kEffectTypes = 0x800A0FE0;  // 8-byte records: life, motion, -, -, R, G, B
inline constexpr uint32_t kPhaseScale = 0x800A80F0;   // double
inline constexpr uint32_t kPhaseDivisor = 0x800A80F8; // double
inline constexpr uint32_t kFrameCounter = 0x801CD0C0; // word
inline constexpr uint32_t kRenderMarker = 0x801C8AB8; // word: 4 while the chain state is set
inline constexpr uint32_t kChainRenderState = 4;

// ---- State change and reset --------------------------------------------------------------

inline constexpr uint32_t kDemoMode = 0x800A1A70;   // word: 1 while a demonstration plays
inline constexpr uint32_t kNextDemo = 0x8008B244;   // word: 0 or 1
inline constexpr uint32_t kDemoStates = 0x8008B23C; // two words of game data
inline constexpr uint32_t kDemoInput = 0x80207E70;  // 2400 bytes
inline constexpr uint32_t kDemoInputSize = 2400;
inline constexpr uint32_t kDemoRom = 0x01E7D850;
inline constexpr uint32_t kRunningDemo = 0x801D535F;                       // byte
inline constexpr uint32_t kPreviousState = 0x800A343C;                     // word: game state of the last reset
inline constexpr uint32_t kWalkByte = 0x800A3437, kWalkLimit = 0x800A3438; // bytes
inline constexpr uint32_t kChosenPlayers = 0x801D5361;                     // byte
inline constexpr uint32_t kPlayersByte = 0x8009B890;
inline constexpr uint32_t kFillProgress = 0x8009B895;  // byte
inline constexpr uint32_t kProgressHalf = 0x801D2A82;  // halfword
inline constexpr uint32_t kTablesDue = 0x800A3436;     // byte: nonzero until the tables are built
inline constexpr uint32_t kSineTable = 0x801D3340;     // 4096 halfwords
inline constexpr uint32_t kObjectLists = 0x801D5CE0;   // 16 words
inline constexpr uint32_t kAmbientTable = 0x8009E298;  // word
inline constexpr uint32_t kPlayerRecords = 0x801D2A80; // 44 bytes each
inline constexpr uint32_t kPlayerRecordSize = 44;
inline constexpr uint32_t kRandomWord = 0x801D5CA8;
inline constexpr uint32_t kItemTypes = 0x80132224, kItemTypeCount = 0x8012E41C;   // words
inline constexpr uint32_t kPlacements = 0x80132528, kPlacementCount = 0x801C8B1C; // words

// ---- State sounds and region ambience ----------------------------------------------------

inline constexpr uint32_t kVoices = 0x801D2460; // 16 voices of the sound player
inline constexpr uint32_t kVoiceSize = 32;
namespace voice {
inline constexpr uint32_t kVolume = 3;      // byte
inline constexpr uint32_t kPosition = 0x10; // three words
} // namespace voice
inline constexpr uint32_t kVoiceA = 0x80087090, kVoiceB = 0x80087094;               // words, -1 none
inline constexpr uint32_t kVolumeA = 0x80132308, kVolumeB = 0x8013230A;             // halfwords
inline constexpr uint32_t kChannelMode = 0x801D06B8;                                // byte: 0 idle, 1 A, 2 B
inline constexpr uint32_t kStateSounds = 0x80087038;                                // halfword per game state
inline constexpr uint32_t kEyeFloor = 0x80087140;                                   // byte
inline constexpr uint32_t kFrameCount = 0x800A3444;                                 // word
inline constexpr uint32_t kPlayerShapeWord = 0x800A3458;                            // word: the current player's shape
inline constexpr uint32_t kShapeRegion = 0x4E;                                      // s16 of a shape
inline constexpr uint32_t kRegionHeard = 1;                                         // byte of a region
inline constexpr uint32_t kRegionSoundBits = 2;                                     // byte of a region
inline constexpr uint32_t kRegionFirstConnection = 16, kRegionConnectionCount = 18; // u16 of a region
inline constexpr uint32_t kConnectionRecords = 0x80133A50;                          // word: 72-byte connections
inline constexpr uint32_t kConnectionSize = 72;
namespace connection {
inline constexpr uint32_t kOtherRegion = 2; // u16
inline constexpr uint32_t kOpen = 4;        // byte
inline constexpr uint32_t kCorners = 8;     // four points of three words, whole units
} // namespace connection
inline constexpr uint32_t kAmbientSlots = 0x801D2B28; // eight slots of 8 bytes
inline constexpr uint32_t kAmbientSlotCount = 8;
namespace ambient {
inline constexpr uint32_t kRegion = 0, kFloor = 1, kBits = 2, kFrame = 3, kVoice = 4, kState = 5; // bytes
inline constexpr uint32_t kSound = 6;                                                             // u16
} // namespace ambient
inline constexpr uint32_t kSoundTable = 0x8009E29C; // halfword per sound id

// ---- Model viewer --------------------------------------------------------------------------

inline constexpr uint32_t kViewerSetUp = 0x80090CEC;                  // byte
inline constexpr uint32_t kViewerDistance = 0x80090CF0;               // float
inline constexpr uint32_t kViewerIndex = 0x80090CF4;                  // word
inline constexpr uint32_t kViewerRepeat = 0x80090CF8;                 // word
inline constexpr uint32_t kViewerList = 0x80090CFC;                   // word: 0, 1 or 2
inline constexpr uint32_t kViewerStepped = 0x80090D00;                // word
inline constexpr uint32_t kViewerLists = 0x80090CE0;                  // three words: 8-byte entries, word +0 a model
inline constexpr uint32_t kViewerSource = 0x801D3068;                 // word: the object the reset steps made
inline constexpr uint32_t kViewedObject = 0x801329B4;                 // word
inline constexpr uint32_t kViewerText = 0x801C3BA0;                   // text buffer
inline constexpr uint32_t kStartLatch = 0x801D319C;                   // byte
inline constexpr uint32_t kHeldButtons = 0x80131560;                  // halfword, port 0
inline constexpr uint32_t kPressedButtons = 0x801CFCF0;               // halfword, port 0
inline constexpr uint32_t kStickX = 0x8012AAD2, kStickY = 0x8013201C; // s16

} // namespace game::play
