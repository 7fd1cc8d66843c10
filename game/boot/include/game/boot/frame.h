#pragma once
// Boot, the game's threads, the main loop's frame machinery and ROM loading: the words
// and records they keep in game memory, and the runtime entries they call.
#include <cstdint>

#include <vantor/mips_context.h>

namespace game::boot {

// ---- Boot ------------------------------------------------------------------------

inline constexpr uint32_t kZeroArea = 0x800B8620;
inline constexpr uint32_t kZeroAreaSize = 0x150230; // to 0x80208850
inline constexpr uint32_t kBootStack = 0x80130350;
inline constexpr uint32_t kFreeMemoryStart = 0x8013155C; // word
inline constexpr uint32_t kFreeMemoryValue = 0x80208880;
inline constexpr uint32_t kHas8MiB = 0x8012AAF8; // byte
inline constexpr uint32_t kPiManagerQueue = 0x800C0B48;
inline constexpr uint32_t kPiManagerBuffer = 0x800C0B60;
inline constexpr uint32_t kRomQueue = 0x80133A58;
inline constexpr uint32_t kRomQueueBuffer = 0x801D0628;
inline constexpr uint32_t kTvType = 0x80000300;      // word
inline constexpr uint32_t kTvTypeKnown = 0x801D06C4; // byte
inline constexpr uint32_t kCommandQueueWord = 0x8012AC60;
inline constexpr uint32_t kSettings = 0x801D5348; // 28 bytes
inline constexpr uint32_t kSettingsSize = 28;
inline constexpr uint32_t kRetraceTime = 0x801321B0; // doubleword: count units per retrace

// Threads: record, stack top.
inline constexpr uint32_t kIdleThread = 0x800B8630;
inline constexpr uint32_t kIdleStack = 0x800BA7E0;
inline constexpr uint32_t kMainThread = 0x800BC990;
inline constexpr uint32_t kMainStack = 0x800BEB40;
inline constexpr uint32_t kServiceThread = 0x800BA7E0;
inline constexpr uint32_t kServiceStack = 0x800BC990;
inline constexpr uint32_t kSchedulerStack = 0x800C0B40;
inline constexpr uint32_t kSchedulerRecord = 0x801CD640;
inline constexpr uint32_t kSchedulerThread = kSchedulerRecord + 0xB0;

// Game data: the VI mode table (80-byte records).
inline constexpr uint32_t kViModeTable = 0x80091370;
inline constexpr uint32_t kViModeSize = 80;

// ---- Scheduler (creation side) ---------------------------------------------------

namespace sched {
inline constexpr uint32_t kRetraceMessage = 0x000;
inline constexpr uint32_t kResetMessage = 0x020;
inline constexpr uint32_t kInterruptQueue = 0x040;
inline constexpr uint32_t kInterruptBuffer = 0x058;
inline constexpr uint32_t kCommandQueue = 0x078;
inline constexpr uint32_t kCommandBuffer = 0x090;
inline constexpr uint32_t kThread = 0x0B0;
inline constexpr uint32_t kClients = 0x260;
inline constexpr uint32_t kClientNext = 0x0;
inline constexpr uint32_t kClientQueue = 0x4;
inline constexpr uint32_t kThreadEntry = 0x80036738;
inline constexpr uint32_t kMsgRetrace = 666;
inline constexpr uint32_t kMsgSpDone = 667;
} // namespace sched

// SchedulerTask fields written by the frame end.
namespace task {
inline constexpr uint32_t kNext = 0x00;
inline constexpr uint32_t kState = 0x04;
inline constexpr uint32_t kFlags = 0x08;
inline constexpr uint32_t kFrameBuffer = 0x0C;
inline constexpr uint32_t kOsTask = 0x10; // 16 words
inline constexpr uint32_t kReplyQueue = 0x50;
inline constexpr uint32_t kReplyMessage = 0x54;
inline constexpr uint32_t kStartTime = 0x58;
inline constexpr uint32_t kTotalTime = 0x60;
inline constexpr uint32_t kSize = 0x68;
} // namespace task

// ---- Main loop and frames ----------------------------------------------------------

inline constexpr uint32_t kRetraceCounter = 0x801CD0C0;
inline constexpr uint32_t kNextStepTime = 0x801C8B24;
inline constexpr uint32_t kTurnRetrace = 0x8012AD28;
inline constexpr uint32_t kScreenState = 0x800A3450; // byte
inline constexpr uint32_t kFrameIndex = 0x801C8AB0;
inline constexpr uint32_t kFrameIndexCopy = 0x8012F36C;
inline constexpr uint32_t kPending = 0x80133A84; // two words
inline constexpr uint32_t kStepCounter = 0x800A3444;
inline constexpr uint32_t kPlayCounter = 0x800A3448;
inline constexpr uint32_t kDrawCounter = 0x800A344C;
inline constexpr uint32_t kPlayHeld1 = 0x801D21A4; // byte
inline constexpr uint32_t kPlayHeld2 = 0x800A1890; // byte
inline constexpr uint32_t kListCursor = 0x801D06C0;
inline constexpr uint32_t kBlockWord = 0x801D0760;
inline constexpr uint32_t kVertexCursor = 0x801335B8;
inline constexpr uint32_t kColourBuffers = 0x8012AC70;   // two words
inline constexpr uint32_t kHandOverRetrace = 0x800D1BA0; // two words
inline constexpr uint32_t kScreenWidth = 0x801CD8D0;
inline constexpr uint32_t kScreenHeight = 0x801321A8;
inline constexpr uint32_t kModeSetting = 0x80082340;
inline constexpr uint32_t kColourRequest = 0x8012AAD0; // byte
inline constexpr uint32_t kColour32Bit = 0x80082344;   // byte
inline constexpr uint32_t kModeInForce = 0x80082348;
inline constexpr uint32_t kViCountdown = 0x80082338; // signed halfword
inline constexpr uint32_t kViRecordWord = 0x8012C000;
inline constexpr uint32_t kScaleX = 0x80082354; // floats
inline constexpr uint32_t kScaleY = 0x80082358;
inline constexpr uint32_t kFactorY = 0x8008235C;
inline constexpr uint32_t kModeSwitched = 0x8012AADC;
inline constexpr uint32_t kTvWord = 0x801334C4;
inline constexpr uint32_t kBuffersMade = 0x801C8AA8;
inline constexpr uint32_t kFadeDirection = 0x8012BFC4; // signed byte
inline constexpr uint32_t kFadeLevel = 0x80087200;     // signed halfword
inline constexpr uint32_t kStaticListsAgain = 0x80082560;
inline constexpr uint32_t kNextScreenState = 0x801D3180; // byte
inline constexpr uint32_t kFrameWaitFlag = 0x800827E0;
inline constexpr uint32_t kDemoMode = 0x800A1A70;
inline constexpr uint32_t kPortScan = 0x801C3CA4;
inline constexpr uint32_t kFullViewport = 0x800823A0;
inline constexpr uint32_t kSplitViewports = 0x80086FC0; // three, 16 bytes apart
inline constexpr uint32_t kSplitRects = 0x80086FF0;     // three, 16 bytes: centre x, y, width, height
inline constexpr uint32_t kUpdateTable = 0x800B7FD0;    // 32 words, states 1-32
inline constexpr uint32_t kDrawTable = 0x800B7F70;      // 24 words, states 8-31
inline constexpr uint32_t kDoneMessages = 0x80082360;   // 32 bytes each

// FrameRecord n at kFrameRecords + kFrameRecordSize * n: a task, then the block.
inline constexpr uint32_t kFrameRecords = 0x80133A90;
inline constexpr uint32_t kFrameRecordSize = 0x48068;
inline constexpr uint32_t kListStart = 0x300;     // in the block
inline constexpr uint32_t kVertexStart = 0x28000; // in the block
inline constexpr uint32_t kMaxVertices = 0x2000;

// Service thread.
inline constexpr uint32_t kServiceQueue = 0x801CD8D8;
inline constexpr uint32_t kServiceBuffer = 0x801310A0;
inline constexpr uint32_t kServiceClient = 0x800C0B40;

// ---- ROM loading -------------------------------------------------------------------

inline constexpr uint32_t kEdlHeader = 0x80127E38; // 32 bytes
inline constexpr uint32_t kPackedHandle = 0x80127E30;
inline constexpr uint32_t kResourceTable = 0x800A5BF0;
inline constexpr uint32_t kResourceCount = 444;
inline constexpr uint32_t kResourceSize = 16;
inline constexpr uint32_t kResourceRom = 0x0;    // u32
inline constexpr uint32_t kResourceHandle = 0x4; // u32
inline constexpr uint32_t kRomBaseWord = 0x80090D20;
inline constexpr uint32_t kRomPiece = 0x4000;
inline constexpr uint8_t kResourceTag = 130;
inline constexpr uint8_t kPackedTag = 200;

// ---- Runtime entries, called through the function table --------------------------

inline constexpr uint32_t kCreateQueue = 0x80036080;
inline constexpr uint32_t kReceiveMessage = 0x800361F0;
inline constexpr uint32_t kSendMessage = 0x80036320;
inline constexpr uint32_t kSetEventMessage = 0x80036450;
inline constexpr uint32_t kCreateThread = 0x800370B0;
inline constexpr uint32_t kSetThreadPriority = 0x800371A0;
inline constexpr uint32_t kStartThread = 0x80037270;
inline constexpr uint32_t kGetTime = 0x80037420;
inline constexpr uint32_t kViSetEvent = 0x80037CD0;
inline constexpr uint32_t kViSetMode = 0x80037D30;
inline constexpr uint32_t kViSetSpecial = 0x80037D80;
inline constexpr uint32_t kViSetBlack = 0x80038250;
inline constexpr uint32_t kMemorySize = 0x8003AAE0;
inline constexpr uint32_t kPiStartDma = 0x800318B0;
inline constexpr uint32_t kInterruptMask = 0x8003BE30;
inline constexpr uint32_t kNoopBoot = 0x8003AB80;
inline constexpr uint32_t kNoopPiManager = 0x80031080;
inline constexpr uint32_t kNoopViManager = 0x80037990;
inline constexpr uint32_t kNoopCacheInvalidate = 0x80033630;
inline constexpr uint32_t kNoopCacheWriteBack = 0x800336E0;

// ---- Thread seams ------------------------------------------------------------------
// The waits of the main loop and the endless stop go through these, so that tests can
// drive the loop turn by turn and end it. The defaults are the runtime's yield and idle
// loop.
using YieldFn = void (*)(uint8_t* rdram);
using ParkFn = void (*)(uint8_t* rdram); // must not return
void set_thread_seams(YieldFn yield, ParkFn park);
void reset_thread_seams();

// What opens and closes each frame's display list for the runtime's display-list
// patches; unset (nothing happens) until the runtime provides them.
using FrameListHook = void (*)(uint8_t* rdram);
void set_frame_list_hooks(FrameListHook begin, FrameListHook end);

} // namespace game::boot
