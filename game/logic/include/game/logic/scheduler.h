#pragma once
// The game's task scheduler: its record, the task records that game threads send it, the
// event messages it waits for, and the runtime entries it calls.
#include <cstdint>

namespace game::sched {

// Scheduler record (one, at kRecord).
inline constexpr uint32_t kRecord = 0x801CD640;
inline constexpr uint32_t kRetraceMessage = 0x000; // 32-byte message, type halfword 1
inline constexpr uint32_t kResetMessage = 0x020;   // 32-byte message, type halfword 4
inline constexpr uint32_t kInterruptQueue = 0x040; // capacity 8, array at +0x058
inline constexpr uint32_t kInterruptArray = 0x058;
inline constexpr uint32_t kCommandQueue = 0x078; // capacity 8, array at +0x090; task addresses
inline constexpr uint32_t kCommandArray = 0x090;
inline constexpr uint32_t kThread = 0x0B0;
inline constexpr uint32_t kClients = 0x260; // first client record
inline constexpr uint32_t kAudioHead = 0x264;
inline constexpr uint32_t kGfxHead = 0x268;
inline constexpr uint32_t kAudioTail = 0x26C;
inline constexpr uint32_t kGfxTail = 0x270;
inline constexpr uint32_t kOnRsp = 0x274;        // task on the RSP, 0 = free
inline constexpr uint32_t kOnRdp = 0x278;        // task on the RDP, 0 = free
inline constexpr uint32_t kRetraces = 0x27C;     // signed word
inline constexpr uint32_t kAudioPending = 0x280; // signed word

inline constexpr uint16_t kRetraceType = 1;
inline constexpr uint16_t kResetType = 4;

// Task record (owned by its sender).
inline constexpr uint32_t kNext = 0x00;
inline constexpr uint32_t kState = 0x04;
inline constexpr uint32_t kTaskFlags = 0x08;
inline constexpr uint32_t kFramebuffer = 0x0C;
inline constexpr uint32_t kOsTask = 0x10;   // 64-byte RSP task record
inline constexpr uint32_t kTaskType = 0x10; // word of the RSP task: 1 graphics, 2 audio
inline constexpr uint32_t kOutputBuffer = 0x38;
inline constexpr uint32_t kOutputSize = 0x3C; // address of the 64-bit output size
inline constexpr uint32_t kReplyQueue = 0x50;
inline constexpr uint32_t kReplyMessage = 0x54;

inline constexpr uint32_t kGraphicsTask = 1;
inline constexpr uint32_t kAudioTask = 2;

// Task state bits.
inline constexpr uint32_t kNeedsRdp = 0x1;
inline constexpr uint32_t kNeedsRsp = 0x2;
inline constexpr uint32_t kYieldRequested = 0x10;
inline constexpr uint32_t kYielded = 0x20;

// Task flag bits: pass kind in bits 0-2; bit 4 may go ahead of audio; 0x60 last task of a
// frame (show its framebuffer).
inline constexpr uint32_t kPassKindMask = 0x7;
inline constexpr uint32_t kAheadOfAudio = 0x10;
inline constexpr uint32_t kFrameEnd = 0x60;

// Client record.
inline constexpr uint32_t kClientNext = 0x00;
inline constexpr uint32_t kClientQueue = 0x04;

// Interrupt queue messages.
inline constexpr uint32_t kMsgRetrace = 666;
inline constexpr uint32_t kMsgSpDone = 667;
inline constexpr uint32_t kMsgDpDone = 668;
inline constexpr uint32_t kMsgReset = 669;

// Other words.
inline constexpr uint32_t kBlanked = 0x8009130C;       // signed word: screen still blanked
inline constexpr uint32_t kRdpAlone = 0x80091304;      // set to 1 ...
inline constexpr uint32_t kRdpAloneClear = 0x80091308; // ... and 0 when a task gets the RDP alone
inline constexpr uint32_t kTimerHead = 0x80091340;     // word: head record of the timer list
inline constexpr uint32_t kTimerElapsed = 0x80132090;  // doubleword
inline constexpr uint32_t kTimerBase = 0x8012AC6C;
inline constexpr uint32_t kTimerRetraces = 0x8012E414;

// Runtime entries, called through the function table at their addresses.
inline constexpr uint32_t kReceiveMessage = 0x800361F0;
inline constexpr uint32_t kSendMessage = 0x80036320;
inline constexpr uint32_t kSetInterruptMask = 0x8003BE30;
inline constexpr uint32_t kStartSpTask = 0x80040C4C;
inline constexpr uint32_t kYieldRequest = 0x80040C80;
inline constexpr uint32_t kYieldCheck = 0x80040CA0;
inline constexpr uint32_t kCacheWriteBack = 0x800336E0;
inline constexpr uint32_t kTaskLoad = 0x80040A40;
inline constexpr uint32_t kRdpBuffer = 0x80040940;
inline constexpr uint32_t kCurrentFramebuffer = 0x80037910;
inline constexpr uint32_t kNextFramebuffer = 0x80037950;
inline constexpr uint32_t kSetBlack = 0x80038250;
inline constexpr uint32_t kSwapBuffer = 0x80037EF0;

// The game's entry address.
inline constexpr uint32_t kGameEntry = 0x80000400;

} // namespace game::sched

namespace game {
// The game's entry address, read once by the registered game entry.
uint32_t get_game_entrypoint();
} // namespace game
