#pragma once
// Game functions and game words of the sound effects on voices, the progress bits,
// pickups and messages, the geometry routines, the easing and seeding routines, and the
// mode switch, text box and button sequences.
#include <cstdint>

#include <game/kit.h>

extern "C" {
// Sound effects on voices.
void func_8005D7B4(uint8_t* rdram, MipsContext* ctx); // v0 = first free voice or -1
void func_8005D540(uint8_t* rdram, MipsContext* ctx); // music ducking for some sounds
void func_8005D7F0(uint8_t* rdram, MipsContext* ctx); // effect for an emitter
void func_8005DCA0(uint8_t* rdram, MipsContext* ctx); // same, volume masked
void func_8005DC14(uint8_t* rdram, MipsContext* ctx); // random effect of a range, by chance
void func_8005DD34(uint8_t* rdram, MipsContext* ctx); // stop an emitter's voices
void func_8005E5F4(uint8_t* rdram, MipsContext* ctx); // voice playing a sound?
void func_8005E63C(uint8_t* rdram, MipsContext* ctx); // lower a voice's volume
void func_8005E67C(uint8_t* rdram, MipsContext* ctx); // raise a voice's volume
void func_8005E6B4(uint8_t* rdram, MipsContext* ctx); // pause flag of all voices
void func_8005E5D0(uint8_t* rdram, MipsContext* ctx); // free the sequence records
// Progress bits, levels, pickups and messages.
void func_8005F1E8(uint8_t* rdram, MipsContext* ctx); // set a bit
void func_8005F21C(uint8_t* rdram, MipsContext* ctx); // test a bit
void func_8005EFA4(uint8_t* rdram, MipsContext* ctx); // set an event bit
void func_8005EFD4(uint8_t* rdram, MipsContext* ctx); // test an event bit
void func_8005F040(uint8_t* rdram, MipsContext* ctx); // set a collection bit
void func_8005F064(uint8_t* rdram, MipsContext* ctx); // test a collection bit
void func_8005EED0(uint8_t* rdram, MipsContext* ctx); // test a hint bit
void func_8005EEF4(uint8_t* rdram, MipsContext* ctx); // count of pickup bits
void func_8005EF4C(uint8_t* rdram, MipsContext* ctx); // count of collection bits
void func_8005E9B4(uint8_t* rdram, MipsContext* ctx); // set all pickup bits
void func_8005E95C(uint8_t* rdram, MipsContext* ctx); // set collection and completion bits
void func_8005F1BC(uint8_t* rdram, MipsContext* ctx); // level index of a game state
void func_8005F198(uint8_t* rdram, MipsContext* ctx); // level index of the current game state
void func_8005F0DC(uint8_t* rdram, MipsContext* ctx); // level open?
void func_8005F0AC(uint8_t* rdram, MipsContext* ctx); // entry open?
void func_8005F24C(uint8_t* rdram, MipsContext* ctx); // level pickup counters at set-up
void func_8005F4AC(uint8_t* rdram, MipsContext* ctx); // pickup circle
void func_8005F994(uint8_t* rdram, MipsContext* ctx); // message table of the text set
void func_8005FA10(uint8_t* rdram, MipsContext* ctx); // word wrap of the current message
void func_8005ECE8(uint8_t* rdram, MipsContext* ctx); // open message a0 + 57
void func_8005EA94(uint8_t* rdram, MipsContext* ctx); // open message 210
void func_8005EE48(uint8_t* rdram, MipsContext* ctx); // hint message
void func_8005ECC4(uint8_t* rdram, MipsContext* ctx); // per-frame step
void func_8005EAB0(uint8_t* rdram, MipsContext* ctx); // greeting sequence step
// Geometry.
void func_80060080(uint8_t* rdram, MipsContext* ctx); // approximate 3D length
void func_80060128(uint8_t* rdram, MipsContext* ctx); // approximate 2D length
void func_8006018C(uint8_t* rdram, MipsContext* ctx); // largest coordinate difference
void func_800601E8(uint8_t* rdram, MipsContext* ctx); // same
void func_8006043C(uint8_t* rdram, MipsContext* ctx); // length in whole units
void func_800604BC(uint8_t* rdram, MipsContext* ctx); // horizontal length in whole units
void func_80060668(uint8_t* rdram, MipsContext* ctx); // horizontal distance in whole units
void func_80060A20(uint8_t* rdram, MipsContext* ctx); // distance to the nearer player
void func_80060A50(uint8_t* rdram, MipsContext* ctx); // angle from a1 to a0
void func_80060A88(uint8_t* rdram, MipsContext* ctx); // heading minus direction angle
void func_8005D180(uint8_t* rdram, MipsContext* ctx); // normalise to 1024
void func_80060FC8(uint8_t* rdram, MipsContext* ctx); // arctangent table
// Easing, seeds and small routines.
void func_8005C654(uint8_t* rdram, MipsContext* ctx); // easing step
void func_8005D45C(uint8_t* rdram, MipsContext* ctx); // seed both generators
void func_8005CE78(uint8_t* rdram, MipsContext* ctx); // kind-9 type template
void func_80060B6C(uint8_t* rdram, MipsContext* ctx); // take chain nodes for a key
void func_80061608(uint8_t* rdram, MipsContext* ctx); // copy of the first player's position
void func_8005E950(uint8_t* rdram, MipsContext* ctx); // clear the next state
void func_8005E9F8(uint8_t* rdram, MipsContext* ctx); // mode switch to func_8005EA18
void func_8005EA18(uint8_t* rdram, MipsContext* ctx); // mode handler: next state by game state
void func_800629D0(uint8_t* rdram, MipsContext* ctx); // mode handler: start values
void func_8005CE70(uint8_t* rdram, MipsContext* ctx); // nothing
void func_800612E0(uint8_t* rdram, MipsContext* ctx); // nothing
// Mode switch, text box, button sequences.
void func_8005B9E4(uint8_t* rdram, MipsContext* ctx); // request a mode switch
void func_8005BA2C(uint8_t* rdram, MipsContext* ctx); // perform a pending mode switch
void func_8005B970(uint8_t* rdram, MipsContext* ctx); // pressed buttons, both controllers
void func_8005B9C4(uint8_t* rdram, MipsContext* ctx); // pressed buttons of the menu controller
void func_8005BAAC(uint8_t* rdram, MipsContext* ctx); // text box layout
void func_8005BBF0(uint8_t* rdram, MipsContext* ctx); // text box reset
void func_8005B70C(uint8_t* rdram, MipsContext* ctx); // button sequences step
void func_8005B670(uint8_t* rdram, MipsContext* ctx); // pause-menu byte
}

namespace game::routines {

// Voices: 16 records of 32 bytes (the sound player owns the other bytes).
inline constexpr uint32_t kVoices = 0x801D2460;
inline constexpr uint32_t kVoiceCount = 16;
inline constexpr uint32_t kVoiceSize = 32;
namespace voice {
inline constexpr uint32_t kStarted = 0x00;  // byte: 0 until the player starts the sample
inline constexpr uint32_t kHeld = 0x01;     // byte
inline constexpr uint32_t kState = 0x02;    // byte: 0 free, 1 emitter effect, 2/4 others, 3 release
inline constexpr uint32_t kVolume = 0x03;   // byte
inline constexpr uint32_t kRelease = 0x04;  // byte: release step with state 3
inline constexpr uint32_t kPaused = 0x06;   // byte
inline constexpr uint32_t kProgress = 0x0A; // halfword
inline constexpr uint32_t kSound = 0x0C;    // halfword
inline constexpr uint32_t kPosition = 0x10; // three words
inline constexpr uint32_t kEmitter = 0x1C;  // word
} // namespace voice
inline constexpr uint32_t kEffectTable = 0x8009E29C;     // unsigned halfword per sound
inline constexpr uint32_t kDucking = 0x801D2AE8;         // halfword
inline constexpr uint32_t kSequenceRecords = 0x801D2B2C; // 8 records of 8 bytes, byte +1 in use

// Progress record (address in the word 0x8009EA48) and its bit arrays.
inline constexpr uint32_t kProgressWord = 0x8009EA48;
inline constexpr uint32_t kPickupBits = 0x04;
inline constexpr uint32_t kCompletionBits = 0x0C;
inline constexpr uint32_t kEventBits = 0x14;
inline constexpr uint32_t kCollectionBits = 0x20;
inline constexpr uint32_t kHintBits = 0x2C;
inline constexpr uint32_t kLevelList = 0x800A5978;    // words: game state per level index
inline constexpr uint32_t kLevelListEnd = 0x800A5BD4; // the sound table, right after the level list (151 words)
inline constexpr uint32_t kLevelTable = 0x8009EAE0;   // 16-byte entries
inline constexpr uint32_t kOpenAll = 0x8009B895;      // byte
inline constexpr uint32_t kPickupSet = 0x8009EA4C;
inline constexpr uint32_t kPickupsTaken = 0x8009EA50;
inline constexpr uint32_t kLevelDone = 0x8009EA54;
inline constexpr uint32_t kPickupShown = 0x801D2A8E; // halfword
inline constexpr uint32_t kPlayerRecordWord = 0x801D21A8;
inline constexpr uint32_t kCircleCentre = 0x8009EF24; // three words
inline constexpr uint32_t kCircleCalls = 0x8009EF30;
inline constexpr uint32_t kCircleKind86 = 0x8009EF34;
inline constexpr uint32_t kTextSet = 0x800A3440; // byte
inline constexpr uint32_t kMessageTableWord = 0x800A0FC8;
inline constexpr uint32_t kMessageOpen = 0x800A0FCC; // byte
inline constexpr uint32_t kCurrentMessage = 0x801D3094;
inline constexpr uint32_t kBreakCount = 0x801D21B4;
inline constexpr uint32_t kMessageByte = 0x80090D55;
inline constexpr uint32_t kGreetingState = 0x8009EAD4;
inline constexpr uint32_t kGreetingCountdown = 0x8009EAD8;
inline constexpr uint32_t kGreetingTable = 0x8009EA58; // 4-byte entries by game state - 7
inline constexpr uint32_t kOrbitRequest = 0x800A365D;  // byte

// Geometry.
inline constexpr uint32_t kAtanTable = 0x801D2670;   // 513 halfwords
inline constexpr uint32_t kAtanRadians = 0x800A1080; // 513 floats

// Small routines.
inline constexpr uint32_t kSeedA0 = 0x8009E170, kSeedA1 = 0x8009E174;
inline constexpr uint32_t kSeedB0 = 0x8009E178, kSeedB1 = 0x8009E17C;
inline constexpr uint32_t kKind9Templates = 0x8009DC10; // 16-byte entries by type
inline constexpr uint32_t kFreeNodes = 0x801D5D2C;
inline constexpr uint32_t kFocusPoint = 0x801D30D8; // three words
inline constexpr uint32_t kFocusObject = 0x801D30F0;
inline constexpr uint32_t kNextState = 0x8009AD5C;
inline constexpr uint32_t kScreenState = 0x800A3450;  // byte
inline constexpr uint32_t kWorldStopped = 0x800A3464; // byte
inline constexpr uint32_t kAudioBusy = 0x800827E0;

// Mode switch, text box, buttons.
inline constexpr uint32_t kModeHandler = 0x80208844;
inline constexpr uint32_t kModePending = 0x801D2AF0; // byte
inline constexpr uint32_t kFadeByte = 0x8012BFC4;
inline constexpr uint32_t kPressed1 = 0x801CFCF0, kPressed2 = 0x801CFCF2; // halfwords
inline constexpr uint32_t kPlayerCountByte = 0x801D5361;
inline constexpr uint32_t kMenuController = 0x801D5434;
inline constexpr uint32_t kSecondPadMerge = 0x801335C1;
inline constexpr uint32_t kBoxDrawn = 0x80090D2C;  // left, top, right, bottom words
inline constexpr uint32_t kBoxTarget = 0x80090D3C; // left, top, right, bottom words
inline constexpr uint32_t kBoxSet = 0x80090D28;    // byte
inline constexpr uint32_t kPauseByte = 0x800A1890;
inline constexpr uint32_t kSequences = 0x8009D45C; // 9 entries of 12 bytes
inline constexpr uint32_t kPauseMenu = 0x801D2C74; // byte
inline constexpr uint32_t kPlayerCountWord = 0x800A346C;
inline constexpr uint32_t kPlayer2 = 0x801D3090;
inline constexpr uint32_t kCheatByte = 0x801D5358;

} // namespace game::routines
