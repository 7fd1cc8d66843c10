#pragma once
// The game's audio manager, its sound voices and second random generator: functions and
// the addresses and record offsets they share.
#include <cstdint>
#include <span>

#include <game/kit.h>

extern "C" {
// Audio manager.
void func_800086FC(uint8_t* rdram, MipsContext* ctx); // start-up
void func_80008B64(uint8_t* rdram, MipsContext* ctx); // audio thread entry
void func_80008CA4(uint8_t* rdram, MipsContext* ctx); // one audio frame
void func_80008E7C(uint8_t* rdram, MipsContext* ctx); // task done
void func_800090A4(uint8_t* rdram, MipsContext* ctx); // sample-buffer recycling
void func_80009064(uint8_t* rdram, MipsContext* ctx); // DMA-new routine
void func_80008EBC(uint8_t* rdram, MipsContext* ctx); // DMA callback
void func_800086A8(uint8_t* rdram, MipsContext* ctx); // sound player, bank and id table
void func_800084C8(uint8_t* rdram, MipsContext* ctx); // sound player and bank
void func_80008360(uint8_t* rdram, MipsContext* ctx); // id table
void func_80008330(uint8_t* rdram, MipsContext* ctx); // instances of a sound
void func_800086CC(uint8_t* rdram, MipsContext* ctx); // voice steps of a frame

// Sound voices.
void func_8005DAA4(uint8_t* rdram, MipsContext* ctx); // start without position
void func_8005D978(uint8_t* rdram, MipsContext* ctx); // start at a point
void func_8005DE70(uint8_t* rdram, MipsContext* ctx); // release all
void func_8000922C(uint8_t* rdram, MipsContext* ctx); // free instance
void func_8005E6D8(uint8_t* rdram, MipsContext* ctx); // step 1: position, attenuation, pan, fades
void func_80009298(uint8_t* rdram, MipsContext* ctx); // step 2: stops and releases
void func_800094DC(uint8_t* rdram, MipsContext* ctx); // step 3: starts and parameters
void func_80009478(uint8_t* rdram, MipsContext* ctx); // a voice's volume
void func_8005DCF8(uint8_t* rdram, MipsContext* ctx); // release without instance

// Random numbers and object data blocks.
void func_8005D3B0(uint8_t* rdram, MipsContext* ctx); // next random number
void func_8005D3E8(uint8_t* rdram, MipsContext* ctx); // random number below n
void func_8006E634(uint8_t* rdram, MipsContext* ctx); // allocate wanted data blocks
}

namespace game::audio {

// Sound voices (32 bytes, 16 of them).
inline constexpr uint32_t kVoices = 0x801D2460;
inline constexpr uint32_t kVoiceCount = 16;
namespace svoice {
inline constexpr uint32_t kPhase = 0x00;    // byte: 0 not started, 1 play posted, 2 seen playing
inline constexpr uint32_t kClass = 0x01;    // byte: class above 8000
inline constexpr uint32_t kState = 0x02;    // byte: 0 free, 1 emitter, 2 fixed, 3 releasing, 4 no position
inline constexpr uint32_t kVolume = 0x03;   // byte
inline constexpr uint32_t kFade = 0x04;     // byte: fade step while releasing
inline constexpr uint32_t kPan = 0x05;      // byte
inline constexpr uint32_t kMute = 0x06;     // byte
inline constexpr uint32_t kInstance = 0x07; // byte
inline constexpr uint32_t kAtten = 0x08;    // byte: 255 none
inline constexpr uint32_t kWait = 0x09;     // byte: frames left to see the play
inline constexpr uint32_t kRate = 0x0A;     // halfword
inline constexpr uint32_t kSound = 0x0C;    // halfword
inline constexpr uint32_t kPos = 0x10;      // three signed words
inline constexpr uint32_t kEmitter = 0x1C;  // word
inline constexpr uint32_t kSize = 32;
} // namespace svoice

// Sound tables.
inline constexpr uint32_t kSoundInfo = 0x8009E29C;    // halfword per sound: instances x 10000 + class
inline constexpr uint32_t kSoundRate = 0x80082800;    // halfword per sound
inline constexpr uint32_t kInstanceMask = 0x80130CB8; // byte per sound
inline constexpr uint32_t kFirstIndex = 0x801CFE10;   // halfword per sound
inline constexpr uint32_t kIdTable = 0x801315C0;      // halfword per (sound, instance)
inline constexpr uint32_t kPlayerWord = 0x800827D0;   // the library's sound player
inline constexpr uint32_t kVoicesBusy = 0x800827E0;   // byte
inline constexpr uint32_t kSoundTable = 0x8012E420;   // word per sound number
inline constexpr uint32_t kInstrumentWord = 0x8012AAE0;
inline constexpr uint32_t kBankWord = 0x800827D4;

// Emitter counters and the records that name voices.
inline constexpr uint32_t kEmitterVoices = 0xE7;      // byte
inline constexpr uint32_t kEmitterClassVoices = 0xE8; // byte
inline constexpr uint32_t kVoiceUsers = 0x801D2B28;   // eight records of 8 bytes: +4 voice, +5 in use

// Listening data.
inline constexpr uint32_t kListen1 = 0x8012F360;
inline constexpr uint32_t kListen2 = 0x80133A70;
inline constexpr uint32_t kPlayer1Object = 0x801D3118;
inline constexpr uint32_t kPlayer2Object = 0x801D22C4;
inline constexpr uint32_t kPlayerCount = 0x800A346C;
inline constexpr uint32_t kView1Word = 0x801D21A8;
inline constexpr uint32_t kView2Word = 0x801D3194;
inline constexpr uint32_t kViewHeading = 0x88; // float, degrees

// Sound settings.
inline constexpr uint32_t kLevelLow = 0x801D5350;  // byte: sounds below 936
inline constexpr uint32_t kLevelHigh = 0x801D5351; // byte: sounds 936 and above
inline constexpr uint32_t kMono = 0x801D5352;      // byte

// Random seeds.
inline constexpr uint32_t kSeedA = 0x8009E178;
inline constexpr uint32_t kSeedB = 0x8009E17C;

// Neighbours of other areas.
inline constexpr uint32_t kFreeVoice = 0x8005D7B4;
inline constexpr uint32_t kSoundHook = 0x8005D540;
inline constexpr uint32_t kDistance = 0x80060528;
inline constexpr uint32_t kDirection = 0x80061028;
inline constexpr uint32_t kAllocBlock = 0x8006E6E0;

// Where the audio start-up stops for good (a sound bank it cannot index): the runtime's
// idle loop unless a test sets its own, which must not return (it throws).
using IdleStopFn = void (*)(uint8_t* rdram);
void set_idle_stop(IdleStopFn fn);

} // namespace game::audio
