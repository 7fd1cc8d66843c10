#pragma once
// Field offsets of the audio library's records in game memory. Widths and signedness are
// given with each field; records are reached only through the memory accessors.
#include <cstdint>

namespace game::audio {

// The word that holds the live synthesizer.
inline constexpr uint32_t kSynthesizerWord = 0x800912B0;

// Audio heap (16 bytes): a bump allocator with 16-byte granularity.
namespace heap {
inline constexpr uint32_t kBase = 0x00;    // word, 16-byte aligned
inline constexpr uint32_t kCurrent = 0x04; // word: next free byte
inline constexpr uint32_t kLength = 0x08;  // word: as given
inline constexpr uint32_t kUnused = 0x0C;  // word: cleared
} // namespace heap

// Sound-player configuration (12 bytes).
namespace spcfg {
inline constexpr uint32_t kSounds = 0x00; // signed word: maximum sounds
inline constexpr uint32_t kEvents = 0x04; // signed word: maximum events
inline constexpr uint32_t kHeap = 0x08;   // word
} // namespace spcfg

// Link (8 bytes) of every doubly linked list: next, previous.
namespace link {
inline constexpr uint32_t kNext = 0x00; // word
inline constexpr uint32_t kPrev = 0x04; // word
} // namespace link

// Synthesizer (76 bytes).
namespace syn {
inline constexpr uint32_t kPlayers = 0x00;     // word: first player node
inline constexpr uint32_t kFreeList = 0x04;    // link anchor
inline constexpr uint32_t kAllocList = 0x0C;   // link anchor
inline constexpr uint32_t kRetiredList = 0x14; // link anchor
inline constexpr uint32_t kParamTime = 0x1C;   // signed word
inline constexpr uint32_t kCurTime = 0x20;     // signed word
inline constexpr uint32_t kDmaSetup = 0x24;    // word: function address
inline constexpr uint32_t kHeap = 0x28;        // word
inline constexpr uint32_t kUpdatePool = 0x2C;  // word
inline constexpr uint32_t kMainBus = 0x30;     // word
inline constexpr uint32_t kAuxBuses = 0x34;    // word: array of 76-byte aux buses
inline constexpr uint32_t kOutput = 0x38;      // word: the save filter
inline constexpr uint32_t kVoiceCount = 0x3C;  // signed word
inline constexpr uint32_t kAuxCount = 0x40;    // signed word
inline constexpr uint32_t kOutputRate = 0x44;  // signed word
inline constexpr uint32_t kMaxChunk = 0x48;    // signed word
inline constexpr uint32_t kSize = 76;
} // namespace syn

// Synthesizer configuration.
namespace cfg {
inline constexpr uint32_t kVoices = 0x04;      // signed word
inline constexpr uint32_t kUpdates = 0x08;     // signed word
inline constexpr uint32_t kDmaSetup = 0x10;    // word
inline constexpr uint32_t kHeap = 0x14;        // word
inline constexpr uint32_t kOutputRate = 0x18;  // signed word
inline constexpr uint32_t kEffectType = 0x1C;  // byte
inline constexpr uint32_t kEffectTable = 0x20; // word
} // namespace cfg

// Player node (first 20 bytes of every player).
namespace node {
inline constexpr uint32_t kNext = 0x00;    // word
inline constexpr uint32_t kClient = 0x04;  // word
inline constexpr uint32_t kHandler = 0x08; // word
inline constexpr uint32_t kTime = 0x10;    // signed word
} // namespace node

// Voice record (28 bytes).
namespace voice {
inline constexpr uint32_t kPhysical = 0x08;  // word
inline constexpr uint32_t kWaveTable = 0x0C; // word
inline constexpr uint32_t kClient = 0x10;    // word
inline constexpr uint32_t kState = 0x14;     // signed halfword
inline constexpr uint32_t kPriority = 0x16;  // signed halfword
inline constexpr uint32_t kFxBus = 0x18;     // signed halfword
inline constexpr uint32_t kUnity = 0x1A;     // signed halfword
inline constexpr uint32_t kSize = 28;
} // namespace voice

// Voice configuration.
namespace vcfg {
inline constexpr uint32_t kPriority = 0x00; // signed halfword
inline constexpr uint32_t kFxBus = 0x02;    // signed halfword
inline constexpr uint32_t kUnity = 0x04;    // byte
} // namespace vcfg

// Physical voice (220 bytes).
namespace pvoice {
inline constexpr uint32_t kOwner = 0x08;       // word
inline constexpr uint32_t kChannel = 0x0C;     // word: the envelope mixer
inline constexpr uint32_t kLoader = 0x10;      // 72 bytes
inline constexpr uint32_t kResampler = 0x58;   // 52 bytes
inline constexpr uint32_t kMixer = 0x8C;       // 76 bytes
inline constexpr uint32_t kStealOffset = 0xD8; // signed word
inline constexpr uint32_t kSize = 220;
} // namespace pvoice

// Parameter-update record (28 bytes).
namespace update {
inline constexpr uint32_t kNext = 0x00;   // word
inline constexpr uint32_t kTime = 0x04;   // signed word
inline constexpr uint32_t kType = 0x08;   // signed halfword
inline constexpr uint32_t kUnity = 0x0A;  // signed halfword (types 13, 14)
inline constexpr uint32_t kData = 0x0C;   // word
inline constexpr uint32_t kData2 = 0x10;  // word: ramp length (type 11)
inline constexpr uint32_t kVolume = 0x10; // signed halfword (type 13)
inline constexpr uint32_t kPan = 0x12;    // byte (type 13)
inline constexpr uint32_t kFxMix = 0x13;  // byte (type 13)
inline constexpr uint32_t kLength = 0x14; // word (type 13)
inline constexpr uint32_t kWave = 0x18;   // word (type 13)
inline constexpr uint32_t kSize = 28;
} // namespace update

// Filter header (20 bytes).
namespace filter {
inline constexpr uint32_t kSource = 0x00;   // word
inline constexpr uint32_t kPull = 0x04;     // word: function address
inline constexpr uint32_t kSetParam = 0x08; // word: function address
inline constexpr uint32_t kIn = 0x0C;       // signed halfword
inline constexpr uint32_t kOut = 0x0E;      // signed halfword
inline constexpr uint32_t kType = 0x10;     // signed word
} // namespace filter

// Parameter ids of set-parameter calls and update types.
namespace param {
inline constexpr int32_t kFreeVoice = 0;
inline constexpr int32_t kSetSource = 1;
inline constexpr int32_t kAddSource = 2;
inline constexpr int32_t kAddUpdate = 3;
inline constexpr int32_t kReset = 4;
inline constexpr int32_t kSetWaveTable = 5;
inline constexpr int32_t kSetOutput = 6;
inline constexpr int32_t kSetPitch = 7;
inline constexpr int32_t kSetUnity = 8;
inline constexpr int32_t kStart = 9;
inline constexpr int32_t kVolume = 11;
inline constexpr int32_t kPan = 12;
inline constexpr int32_t kStartWithParams = 13;
inline constexpr int32_t kStartVoice = 14;
inline constexpr int32_t kStopVoice = 15;
inline constexpr int32_t kFxAmount = 16;
} // namespace param

// Wave loader (72 bytes).
namespace loader {
inline constexpr uint32_t kDecState = 0x14;  // word
inline constexpr uint32_t kLoopState = 0x18; // word
inline constexpr uint32_t kLoopStart = 0x1C; // word
inline constexpr uint32_t kLoopEnd = 0x20;   // word
inline constexpr uint32_t kLoopCount = 0x24; // signed word
inline constexpr uint32_t kWaveTable = 0x28; // word
inline constexpr uint32_t kBookSize = 0x2C;  // signed word
inline constexpr uint32_t kDma = 0x30;       // word: function address
inline constexpr uint32_t kDmaState = 0x34;  // word
inline constexpr uint32_t kSample = 0x38;    // signed word
inline constexpr uint32_t kLastFrame = 0x3C; // signed word
inline constexpr uint32_t kFirst = 0x40;     // signed word
inline constexpr uint32_t kFetch = 0x44;     // word
} // namespace loader

// Resampler (52 bytes).
namespace resampler {
inline constexpr uint32_t kState = 0x14;   // word
inline constexpr uint32_t kRatio = 0x18;   // float
inline constexpr uint32_t kUnity = 0x1C;   // signed word
inline constexpr uint32_t kDelta = 0x20;   // float
inline constexpr uint32_t kFirst = 0x24;   // signed word
inline constexpr uint32_t kUnused1 = 0x28; // word
inline constexpr uint32_t kUnused2 = 0x2C; // word
inline constexpr uint32_t kMotion = 0x30;  // signed word
inline constexpr uint32_t kSize = 52;
} // namespace resampler

// Bus (aux 76 bytes with its effect at +0x20, main 32 bytes).
namespace bus {
inline constexpr uint32_t kCount = 0x14;    // signed word
inline constexpr uint32_t kCapacity = 0x18; // signed word
inline constexpr uint32_t kSources = 0x1C;  // word
inline constexpr uint32_t kEffect = 0x20;   // 44 bytes (aux bus)
inline constexpr uint32_t kAuxSize = 76;
inline constexpr uint32_t kMainSize = 32;
} // namespace bus

// Save (output) filter (28 bytes).
namespace save {
inline constexpr uint32_t kOutput = 0x14; // word
inline constexpr uint32_t kFlag = 0x18;   // signed word
inline constexpr uint32_t kSize = 28;
} // namespace save

// Envelope mixer (76 bytes).
namespace mixer {
inline constexpr uint32_t kState = 0x14;       // word
inline constexpr uint32_t kPan = 0x18;         // signed halfword
inline constexpr uint32_t kVolume = 0x1A;      // signed halfword
inline constexpr uint32_t kLeft = 0x1C;        // signed halfword
inline constexpr uint32_t kRight = 0x1E;       // signed halfword
inline constexpr uint32_t kDry = 0x20;         // signed halfword
inline constexpr uint32_t kWet = 0x22;         // signed halfword
inline constexpr uint32_t kLeftFrac = 0x24;    // halfword
inline constexpr uint32_t kLeftRate = 0x26;    // signed halfword
inline constexpr uint32_t kLeftTarget = 0x28;  // signed halfword
inline constexpr uint32_t kRightFrac = 0x2A;   // halfword
inline constexpr uint32_t kRightRate = 0x2C;   // signed halfword
inline constexpr uint32_t kRightTarget = 0x2E; // signed halfword
inline constexpr uint32_t kPosition = 0x30;    // signed word
inline constexpr uint32_t kLength = 0x34;      // signed word
inline constexpr uint32_t kFirst = 0x38;       // signed word
inline constexpr uint32_t kHead = 0x3C;        // word
inline constexpr uint32_t kTail = 0x40;        // word
inline constexpr uint32_t kUnused = 0x44;      // word
inline constexpr uint32_t kMotion = 0x48;      // signed word
} // namespace mixer

// The equal-power table (128 signed halfwords) in the game's data.
inline constexpr uint32_t kEqualPowerTable = 0x800926F0;

// Effect (44 bytes, at aux bus +0x20).
namespace effect {
inline constexpr uint32_t kLine = 0x14;     // word: delay line start
inline constexpr uint32_t kWrite = 0x18;    // word: write position
inline constexpr uint32_t kLength = 0x1C;   // word: samples
inline constexpr uint32_t kSections = 0x20; // word
inline constexpr uint32_t kCount = 0x24;    // byte
inline constexpr uint32_t kHandler = 0x28;  // word
} // namespace effect

// Delay section (40 bytes).
namespace section {
inline constexpr uint32_t kInTap = 0x00;     // word
inline constexpr uint32_t kOutTap = 0x04;    // word
inline constexpr uint32_t kFfGain = 0x08;    // signed halfword
inline constexpr uint32_t kFbGain = 0x0A;    // signed halfword
inline constexpr uint32_t kOutGain = 0x0C;   // signed halfword
inline constexpr uint32_t kStep = 0x10;      // float
inline constexpr uint32_t kPhase = 0x14;     // float
inline constexpr uint32_t kOffset = 0x18;    // signed word
inline constexpr uint32_t kDepth = 0x1C;     // float
inline constexpr uint32_t kLowPass = 0x20;   // word
inline constexpr uint32_t kResampler = 0x24; // word
inline constexpr uint32_t kSize = 40;
} // namespace section

// Low-pass filter (48 bytes).
namespace lowpass {
inline constexpr uint32_t kCutoff = 0x00; // signed halfword
inline constexpr uint32_t kGain = 0x02;   // signed halfword
inline constexpr uint32_t kCoefs = 0x08;  // 16 signed halfwords
inline constexpr uint32_t kState = 0x28;  // word
inline constexpr uint32_t kFirst = 0x2C;  // signed word
inline constexpr uint32_t kSize = 48;
} // namespace lowpass

// Event queue (20 bytes) and event item (28 bytes).
namespace evq {
inline constexpr uint32_t kFree = 0x00;      // link anchor
inline constexpr uint32_t kPosted = 0x08;    // link anchor
inline constexpr uint32_t kCount = 0x10;     // signed word
inline constexpr uint32_t kItemDelay = 0x08; // signed word
inline constexpr uint32_t kItemEvent = 0x0C; // 16 bytes
inline constexpr uint32_t kItemSize = 28;
inline constexpr int32_t kNever = 0x7FFFFFFF;
} // namespace evq

// Bank records.
namespace bank {
inline constexpr uint32_t kInstCount = 0x00;   // signed halfword
inline constexpr uint32_t kFlag = 0x02;        // byte
inline constexpr uint32_t kRate = 0x04;        // signed word
inline constexpr uint32_t kPercussion = 0x08;  // word
inline constexpr uint32_t kInstruments = 0x0C; // words
} // namespace bank
namespace inst {
inline constexpr uint32_t kFlag = 0x03;       // byte
inline constexpr uint32_t kSoundCount = 0x0E; // signed halfword
inline constexpr uint32_t kSounds = 0x10;     // words
} // namespace inst
namespace sound {
inline constexpr uint32_t kEnvelope = 0x00;  // word
inline constexpr uint32_t kKeyMap = 0x04;    // word
inline constexpr uint32_t kWaveTable = 0x08; // word
inline constexpr uint32_t kPan = 0x0C;       // byte
inline constexpr uint32_t kVolume = 0x0D;    // byte
inline constexpr uint32_t kFlag = 0x0E;      // byte
} // namespace sound
namespace envelope {
inline constexpr uint32_t kAttackTime = 0x00;  // signed word
inline constexpr uint32_t kDecayTime = 0x04;   // signed word
inline constexpr uint32_t kReleaseTime = 0x08; // signed word
inline constexpr uint32_t kAttackLevel = 0x0C; // byte
inline constexpr uint32_t kDecayLevel = 0x0D;  // byte
} // namespace envelope
namespace wave {
inline constexpr uint32_t kData = 0x00;   // word
inline constexpr uint32_t kLength = 0x04; // signed word
inline constexpr uint32_t kType = 0x08;   // byte: 0 ADPCM, 1 raw
inline constexpr uint32_t kFlag = 0x09;   // byte
inline constexpr uint32_t kLoop = 0x0C;   // word
inline constexpr uint32_t kBook = 0x10;   // word
inline constexpr uint8_t kAdpcm = 0;
inline constexpr uint8_t kRaw = 1;
} // namespace wave
namespace loop {
inline constexpr uint32_t kStart = 0x00; // word
inline constexpr uint32_t kEnd = 0x04;   // word
inline constexpr uint32_t kCount = 0x08; // signed word
inline constexpr uint32_t kState = 0x0C; // 32 bytes (ADPCM)
} // namespace loop
namespace book {
inline constexpr uint32_t kOrder = 0x00;      // signed word
inline constexpr uint32_t kPredictors = 0x04; // signed word
inline constexpr uint32_t kCoefs = 0x08;
} // namespace book

// Sound player (record, sound state, event).
namespace player {
inline constexpr uint32_t kQueue = 0x14;      // event queue
inline constexpr uint32_t kEvent = 0x28;      // 16 bytes
inline constexpr uint32_t kSynth = 0x38;      // word
inline constexpr uint32_t kTarget = 0x3C;     // signed word
inline constexpr uint32_t kStates = 0x40;     // word
inline constexpr uint32_t kStateCount = 0x44; // signed word
inline constexpr uint32_t kPeriod = 0x48;     // signed word
inline constexpr uint32_t kNextDelay = 0x4C;  // signed word
inline constexpr uint32_t kTime = 0x50;       // signed word
} // namespace player
namespace sstate {
inline constexpr uint32_t kSound = 0x1C;    // word
inline constexpr uint32_t kPriority = 0x20; // signed halfword
inline constexpr uint32_t kPitch = 0x24;    // float
inline constexpr uint32_t kState = 0x28;    // signed word
inline constexpr uint32_t kVolume = 0x2C;   // signed halfword
inline constexpr uint32_t kPan = 0x2E;      // byte
inline constexpr uint32_t kFxMix = 0x2F;    // byte
inline constexpr uint32_t kSize = 48;
} // namespace sstate
namespace event {
inline constexpr uint32_t kType = 0x00;  // signed halfword
inline constexpr uint32_t kState = 0x04; // word: sound state
inline constexpr uint32_t kData = 0x08;  // byte, signed halfword or float by type
inline constexpr uint32_t kSize = 16;
} // namespace event

// DMEM buffers of the chain.
namespace dmem {
inline constexpr uint32_t kResampleIn = 0x140;
inline constexpr uint32_t kMainLeft = 0x440;
inline constexpr uint32_t kMainRight = 0x580;
inline constexpr uint32_t kAuxLeft = 0x6C0;
inline constexpr uint32_t kAuxRight = 0x800;
} // namespace dmem

} // namespace game::audio
