#pragma once
// The story scene record and its parts, as the scene player and drawing read them.
#include <cstdint>

namespace game::story {

inline constexpr uint32_t kSceneIndex = 0x800825E8;   // word
inline constexpr uint32_t kLoadPhase = 0x800825E4;    // word
inline constexpr uint32_t kSceneBase = 0x800825E0;    // word: cartridge base of the scene data
inline constexpr uint32_t kSceneSources = 0x80082580; // 4 x 24-byte source records
inline constexpr uint32_t kSoundIds = 0x800825EC;     // halfword per sound command parameter
inline constexpr uint32_t kTextVariants = 0x800825FC; // halfword per caption command parameter
inline constexpr uint32_t kTextVariant = 0x800A3440;  // signed byte
inline constexpr uint32_t kSceneRecordWord = 0x80130CB4;

// Heap handles (tag 200).
inline constexpr uint32_t kSceneTag = 200;
inline constexpr uint32_t kRecordHandle = 0x801D06E4;
inline constexpr uint32_t kScriptHandle = 0x801D06D8;
inline constexpr uint32_t kPartTableHandle = 0x801D06DC;
inline constexpr uint32_t kAnimTableHandle = 0x801D06E0;
inline constexpr uint32_t kPartBlockHandles = 0x801CD0C8; // 5 words
inline constexpr uint32_t kPartBlockShift = 0x801D0630;   // 5 words: data address - cartridge address

// Source record (24 bytes).
inline constexpr uint32_t kSrcScript = 0x00;
inline constexpr uint32_t kSrcParts = 0x04;
inline constexpr uint32_t kSrcAnims = 0x08;
inline constexpr uint32_t kSrcPartsSize = 0x10;
inline constexpr uint32_t kSrcAnimsSize = 0x14;

// Scene record.
inline constexpr uint32_t kSceneRecordSize = 12912;
inline constexpr uint32_t kActive = 0x0000;     // byte
inline constexpr uint32_t kLevelShown = 0x0001; // byte
inline constexpr uint32_t kSkipping = 0x0002;   // byte
inline constexpr uint32_t kCaption = 0x0003;    // 419 bytes
inline constexpr uint32_t kCaptionMax = 418;
inline constexpr uint32_t kWait = 0x01A8;         // halfword
inline constexpr uint32_t kFadeSteps = 0x01AA;    // signed halfword
inline constexpr uint32_t kCaptionTime = 0x01AC;  // halfword
inline constexpr uint32_t kFieldOfView = 0x01B0;  // float
inline constexpr uint32_t kFade = 0x01B4;         // float
inline constexpr uint32_t kFadeStep = 0x01B8;     // float
inline constexpr uint32_t kEyeSteps = 0x01BC;     // s32
inline constexpr uint32_t kTargetSteps = 0x01C0;  // s32
inline constexpr uint32_t kShown = 0x01C4;        // s32
inline constexpr uint32_t kBreaksPassed = 0x01C8; // s32
inline constexpr uint32_t kBreaks = 0x01CC;       // s32
inline constexpr uint32_t kAccumulator = 0x01D0;  // s32
inline constexpr uint32_t kEye = 0x01D4;          // 3 floats
inline constexpr uint32_t kTarget = 0x01E0;       // 3 floats
inline constexpr uint32_t kEyeStep = 0x01EC;      // 3 floats
inline constexpr uint32_t kTargetStep = 0x01F8;   // 3 floats
inline constexpr uint32_t kCharacters = 0x10C4;   // 4 x 552
inline constexpr uint32_t kCharacterSize = 552;
inline constexpr uint32_t kActors = 0x1964; // 40 x 32
inline constexpr uint32_t kActorSize = 32;
inline constexpr uint32_t kActorCount = 40;
inline constexpr uint32_t kScript = 0x3264;    // word
inline constexpr uint32_t kPartTable = 0x3268; // word
inline constexpr uint32_t kAnimTable = 0x326C; // word

// Character (552 bytes).
inline constexpr uint32_t kChParts = 0x00; // 5 words
inline constexpr uint32_t kChAnimHandle = 0x14;
inline constexpr uint32_t kChX = 0x18;         // s16 x, y, z
inline constexpr uint32_t kChVertices = 0x1E;  // u16
inline constexpr uint32_t kChPolygons = 0x20;  // u16
inline constexpr uint32_t kChNodes = 0x22;     // u16
inline constexpr uint32_t kChFrame = 0x26;     // u16
inline constexpr uint32_t kChLastFrame = 0x28; // u16
inline constexpr uint32_t kChLoaded = 0x2A;    // byte
inline constexpr uint32_t kChAnimId = 0x2C;    // u16
inline constexpr uint32_t kChSwapFrom = 0x2E;  // byte
inline constexpr uint32_t kChSwapTo = 0x2F;    // byte
inline constexpr uint32_t kChRotation = 0x30;  // 3 floats
inline constexpr uint32_t kChRoot = 0x3C;      // 3 s32
inline constexpr uint32_t kChAngles = 0x48;    // 80 x 3 u16
inline constexpr uint32_t kMaxVertices = 629;
inline constexpr uint32_t kMaxNodes = 80;

// Actor (32 bytes).
inline constexpr uint32_t kAcObject = 0x00;
inline constexpr uint32_t kAcPosition = 0x04; // 3 floats
inline constexpr uint32_t kAcStep = 0x10;     // 3 floats
inline constexpr uint32_t kAcSteps = 0x1C;    // s32

inline constexpr float kUnitsPerDegree = 182.04445f;

} // namespace game::story
