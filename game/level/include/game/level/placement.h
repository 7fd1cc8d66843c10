#pragma once
// Placement data of a level: the placement resource, the packed placement record, its
// fixed form (placement parameters), the 24-byte entries of the placement table, the
// fields placed objects carry, and the game words of set-up, the table walk, triggers,
// level events and restarts.
#include <cstdint>

namespace game::place {

// ---- Placement resource (loaded whole; its address in kResource) ------------------------
inline constexpr uint32_t kRecordsWord = 0x00;      // word: offset, then address, of record 0
inline constexpr uint32_t kTypesWord = 0x04;        // word: offset, then address, of the type table
inline constexpr uint32_t kBlockWord = 0x08;        // word: offset, then address, of a further block
inline constexpr uint32_t kCountWord = 0x10;        // word: N, the number of records
inline constexpr uint32_t kTypeRecordSize = 14;     // type record: halfword +0 = class number
inline constexpr uint32_t kClassTable = 0x800A59F4; // two bytes per class: kind, type

// ---- Record flags (first halfword of a packed record) -----------------------------------
namespace bit {
inline constexpr uint16_t kPosition = 0x0001;
inline constexpr uint16_t kOptions = 0x0002;
inline constexpr uint16_t kLink0 = 0x0004, kLink1 = 0x0008, kLink2 = 0x0010, kLink3 = 0x0020;
inline constexpr uint16_t kParamA = 0x0040, kParamB = 0x0080, kParamC = 0x0100, kParamD = 0x0200;
inline constexpr uint16_t kAngles = 0x0400;
inline constexpr uint16_t kCounter = 0x0800, kRespawn = 0x1000, kDormancy = 0x2000, kRespawnDormancy = 0x4000;
inline constexpr uint16_t kModel = 0x8000;
} // namespace bit

// ---- Placement parameters (44 bytes; signed halfwords) ----------------------------------
namespace params {
inline constexpr uint32_t kFlags = 0x00;
inline constexpr uint32_t kX = 0x02, kZ = 0x04, kY = 0x06; // whole units; z vertical
inline constexpr uint32_t kTypeIndex = 0x08;
inline constexpr uint32_t kOptions = 0x0A;
inline constexpr uint32_t kLink0 = 0x0C, kLink1 = 0x0E, kLink2 = 0x10, kLink3 = 0x12; // -1 none
inline constexpr uint32_t kParamA = 0x14;                                             // start point; trigger condition
inline constexpr uint32_t kParamB = 0x16;          // trigger radius (sign: one-off marks); progress number
inline constexpr uint32_t kParamC = 0x18;          // effect code; progress bit; low byte = activation mode passed on
inline constexpr uint32_t kParamD = 0x1A;          // effect argument; activation value passed on
inline constexpr uint32_t kCounter = 0x1C;         // activation counter
inline constexpr uint32_t kRespawn = 0x1E;         // respawn count / link firing count
inline constexpr uint32_t kDormancy = 0x20;        // dormancy countdown, frames
inline constexpr uint32_t kRespawnDormancy = 0x22; // countdown of a respawn; delay passed on; exit start point
inline constexpr uint32_t kR0 = 0x24, kR1 = 0x26, kR2 = 0x28; // rotation angles
inline constexpr uint32_t kModel = 0x2A;                      // model of placed debris; -1 none
inline constexpr uint32_t kSize = 44;
// In an object's own copy (object +0x24) only:
inline constexpr uint32_t kTriggerState = 0x2C; // byte: 0 armed, 1 P1, 2 P2, 3 both, 4 other
inline constexpr uint32_t kNearestPoint = 0x2E; // halfword: nearest four-point list entry
inline constexpr uint32_t kPairedPoint = 0x30;  // halfword: its paired entry
} // namespace params

// Option bits (params +0x0A).
namespace option {
inline constexpr uint16_t kMarkerChild = 0x0001;
inline constexpr uint16_t kFlags2_8000 = 0x0002;
inline constexpr uint16_t kFireAtCreation = 0x0008;
inline constexpr uint16_t kFireOnDeletion = 0x0010;
inline constexpr uint16_t kForgetFirer = 0x0020;
inline constexpr uint16_t kOnDemand = 0x0040;
inline constexpr uint16_t kGroupRoot = 0x0100;
inline constexpr uint16_t kRelative = 0x0200;
inline constexpr uint16_t kArrange = 0x0400;
inline constexpr uint16_t kFlags4000000 = 0x0800;
inline constexpr uint16_t kFlags2_200000 = 0x4000;
inline constexpr uint16_t kListMask = 0x8000;
} // namespace option

// ---- Placement entry (24 bytes) -----------------------------------------------------------
namespace entry {
inline constexpr uint32_t kRecord = 0x00;     // word: record address
inline constexpr uint32_t kObject = 0x04;     // word: created object, 0 none
inline constexpr uint32_t kSavedValue = 0x08; // word: activation value given at creation
inline constexpr uint32_t kSavedMode = 0x0C;  // word: activation mode given at creation (low byte)
inline constexpr uint32_t kState = 0x10;      // halfword: state:: bits
inline constexpr uint32_t kDistance = 0x12;   // halfword: spawn distance, whole units
inline constexpr uint32_t kRegion = 0x14;     // byte
inline constexpr uint32_t kSize = 24;
} // namespace entry
namespace state {
inline constexpr uint16_t kCreated = 0x0001;
inline constexpr uint16_t kBlocked = 0x0002;
inline constexpr uint16_t kFixed = 0x0004;
} // namespace state

// ---- Fields of placed objects (object record offsets) ------------------------------------
inline constexpr uint32_t kActValue = 0xD0;     // word: activation value
inline constexpr uint32_t kPendingValue = 0xD4; // word
inline constexpr uint32_t kEntryIndex = 0xDC;   // signed halfword; -1 none
inline constexpr uint32_t kDelay = 0xDE;        // signed halfword: activation delay, frames
inline constexpr uint32_t kFarCountdown = 0xE0; // halfword: frames to the first far check
inline constexpr uint32_t kActMode = 0xE2;      // byte
inline constexpr uint32_t kPendingMode = 0xE3;  // byte
inline constexpr uint32_t kFarCounter = 0xE4;   // byte

// ---- Game words ------------------------------------------------------------------------
inline constexpr uint32_t kResource = 0x801D31BC; // word: loaded placement resource
inline constexpr uint32_t kTable = 0x801D21B0;    // word: entry 0
inline constexpr uint32_t kSlice = 0x800A5BC4;    // word: slice counter 0..29
inline constexpr uint32_t kPlayerYOffset = 0x800A5BC8;
inline constexpr uint32_t kRestartMode = 0x800A5970;
inline constexpr uint32_t kHighestStart = 0x800A3438; // signed byte
inline constexpr uint32_t kStartPoint = 0x800A3437;   // signed byte: restart start point
inline constexpr uint32_t kPlayerCount = 0x800A346C;  // word
inline constexpr uint32_t kSwapKinds = 0x801D535F;    // byte
inline constexpr uint32_t kGroupX = 0x801D3080, kGroupY = 0x801D3084, kGroupZ = 0x801D3088;
inline constexpr uint32_t kPendingX = 0x801D3184, kPendingY = 0x801D3188, kPendingZ = 0x801D318C;
inline constexpr uint32_t kExitRemoved = 0x800A5BC2; // byte
inline constexpr uint32_t kNextStartPoint = 0x800A595C;
inline constexpr uint32_t kReturnState = 0x800A5960;
inline constexpr uint32_t kPickupsCounted = 0x8009EA50;
inline constexpr uint32_t kTensMarks = 0x801D5CB0; // nine words
inline constexpr uint32_t kWord800A5974 = 0x800A5974;
inline constexpr uint32_t kWord8009EA44 = 0x8009EA44;
inline constexpr uint32_t kWord801D5364 = 0x801D5364, kWord801D5368 = 0x801D5368;
inline constexpr uint32_t kMessageOpen = 0x800A0FCC; // byte
inline constexpr uint32_t kGreeting = 0x8009EAD4;    // word
// First player's status record (44 bytes): halfwords +0x00..+0x14 and copies +0x16..+0x2A.
inline constexpr uint32_t kStatus = 0x801D2A80;
inline constexpr uint32_t kStatusLives = 0x801D2A86; // signed halfword (+0x06)
inline constexpr uint32_t kCollected = 0x801D2A82;   // signed halfword: collected count
inline constexpr uint32_t kShownCount = 0x801D2A8E, kShownCopy = 0x801D2AA4;
inline constexpr uint32_t kFourPoints = 0x80133A50;     // word: 72-byte four-point entries
inline constexpr uint32_t kFourPointCount = 0x8013156C; // word
inline constexpr uint32_t kActiveRegions = 0x801C8AC0;  // byte per region, > 0 active

// Triggers and level events.
inline constexpr uint32_t kTriggersOff = 0x800A25CC;   // byte
inline constexpr uint32_t kBothPlayers = 0x800A5964;   // word
inline constexpr uint32_t kLastQualified = 0x801D2660; // word
inline constexpr uint32_t kLevelList = 0x800A5978;     // word per level index: game state
inline constexpr uint32_t kGateSounds = 0x800A5940;    // word per sound class
inline constexpr uint32_t kSoundClasses = 0x80094690;  // byte per next game state
inline constexpr uint32_t kEffectSounds = 0x800A5BD4;  // word per entry
inline constexpr uint32_t kRestartX = 0x801D2198, kRestartY = 0x801D219C, kRestartZ = 0x801D21A0;
inline constexpr uint32_t kSwitch14 = 0x800A5968, kSwitch15 = 0x800A596C;
inline constexpr uint32_t kValue23 = 0x800A5BD0;
inline constexpr uint32_t kNotFirstPlayer = 0x801D2184;
inline constexpr uint32_t kFollowedPlayer = 0x80208840;
inline constexpr uint32_t kViewFlagWord = 0x800A3694, kViewFlag = 0x800A5BCC;
inline constexpr uint32_t kAnchorX = 0x801D305C, kAnchorY = 0x801D3060, kAnchorZ = 0x801D3064;
inline constexpr uint32_t kAnchorAngle = 0x801D5CD4;
inline constexpr uint32_t kZoneP1 = 0x801D31D0, kZoneP2 = 0x801D3244, kZoneOther = 0x801D32B8;

// Exits and restarts.
inline constexpr uint32_t kScreenState = 0x800A3450; // byte
inline constexpr uint32_t kScreenFlag = 0x800A3464;  // byte
inline constexpr uint32_t kPlayerCountByte = 0x801D5361;

// Neighbours reached through the function table.
inline constexpr uint32_t kFireLinks = 0x8007DA54;            // a0 placed object
inline constexpr uint32_t kArrangeLinked = 0x80062564;        // a0 object
inline constexpr uint32_t kNearerPlayerDistance = 0x800461CC; // a0 shape; v0 whole units
inline constexpr uint32_t kWalkWholeTable = 0x8007FFFC;
inline constexpr uint32_t kLoadResource = 0x800217A0; // a0 number; v0 address
inline constexpr uint32_t kDisplayBits = 0x80015228;  // a0 record, a1 set, a2 clear
inline constexpr uint32_t kStartScene = 0x80056CEC;   // a0 scene, a1 flow byte
inline constexpr uint32_t kPauseToggle = 0x8005C564;  // a0 = 1
inline constexpr uint32_t kApplyColour = 0x8006BCB8;  // a0 object
inline constexpr uint32_t kRequestMode = 0x8005B9E4;  // a0 handler
inline constexpr uint32_t kPositionedSound = 0x8005D978;
inline constexpr uint32_t kShowPanel = 0x8000709C;
inline constexpr uint32_t kViewUpdate = 0x8001006C;
inline constexpr uint32_t kFadeIn = 0x800154F0;
inline constexpr uint32_t kFourPointLookup = 0x80019928;
inline constexpr uint32_t kCopyBytes = 0x800097C8; // a0 dest, a1 source, a2 length
inline constexpr uint32_t kDistance3D = 0x80060528;
inline constexpr uint32_t kEmitterSound = 0x8005DC84;  // a0 sound, a1 emitter object
inline constexpr uint32_t kOpenMessage = 0x8005FAD8;   // a0 message number
inline constexpr uint32_t kOneOffMessage = 0x8005ECE8; // a0: message a0 + 57 unless one is open

} // namespace game::place
