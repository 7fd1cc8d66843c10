// The game's entry, boot and threads: clearing the zero-initialised area, the idle
// thread, the main thread's one-time set-up, the memory fill and copy, and the creation
// of the game library's scheduler with its client list.
#include <game/boot/frame.h>
#include <game/boot/functions.h>

#include "calls.h"

using namespace game;
using namespace game::boot;
using namespace game::boot::detail;
using namespace mips_reg;

namespace {

constexpr uint32_t kIdleEntry = 0x800021CC;
constexpr uint32_t kMainEntry = 0x8000200C;
constexpr uint32_t kServiceEntry = 0x80001E18;
constexpr uint32_t kBootFunction = 0x800019B0;

// Neighbours of other subsystems.
constexpr uint32_t kSoundStop = 0x8005E5D0;
constexpr uint32_t kAudioManagerStart = 0x800086FC;
constexpr uint32_t kControllerStart = 0x8002E02C;
constexpr uint32_t kControllerSetup = 0x8002D6C0;
constexpr uint32_t kGlyphMap = 0x80057D20;
constexpr uint32_t kControllerPortOff = 0x8002D790;
constexpr uint32_t kByteFill = 0x80009828;
constexpr uint32_t kByteCopy = 0x800097A0;

// Sound voices and the audio configuration.
constexpr uint32_t kSoundVoices = 0x801D2460;
constexpr uint32_t kSoundVoiceCount = 16;
constexpr uint32_t kSoundVoiceSize = 32;
constexpr uint32_t kSoundHalf = 0x801D2AE8;
constexpr uint32_t kAudioConfig = 0x80127D64;
constexpr uint32_t kAudioHeap = 0x80127D40;

// Settings defaults.
constexpr uint32_t kTextScratch = 0x80207D40;
constexpr uint32_t kStateWordPointer = 0x8009EA48;
constexpr uint32_t kModeByte = 0x800A3440;

// The fill goes through func_80009848, which takes a word path when the address and length are
// aligned.
void fill(uint8_t* rdram, MipsContext* ctx, uint32_t dst, uint32_t value, uint32_t length) {
    set_reg32(ctx, a0, dst);
    set_reg32(ctx, a1, value);
    set_reg32(ctx, a2, length);
    func_80009848(rdram, ctx);
}

// A copy of a table record followed by its patches (offset, value).
struct ViPatch {
    uint32_t offset;
    uint32_t value;
};
// address is the destination, table_record is the record index within kViModeTable, and patches
// are words written after the copy.
struct WorkingViRecord {
    uint32_t address;
    uint32_t table_record;
    std::initializer_list<ViPatch> patches;
};

// The 64-bit time is read as the v0/v1 register pair.
uint64_t read_time(uint8_t* rdram, MipsContext* ctx) {
    call_function(rdram, ctx, kGetTime);
    return reg_pair(ctx, v0);
}

// Yields until kRetraceCounter changes, so the function returns just after a retrace.
void wait_for_retrace(uint8_t* rdram) {
    const uint32_t seen = MEM_WU(kRetraceCounter);
    do {
        yield(rdram);
    } while (MEM_WU(kRetraceCounter) == seen);
}

} // namespace

extern "C" void func_80000400(uint8_t* rdram, MipsContext* ctx) {
    uint32_t pointer = kZeroArea;
    uint32_t remaining = kZeroAreaSize;
    // Because this is a do-while loop, kZeroAreaSize must be a nonzero multiple of 8; otherwise
    // remaining wraps past zero.
    do {
        MEM_WU(pointer) = 0;
        MEM_WU(pointer + 4) = 0;
        pointer += 8;
        remaining -= 8;
    } while (remaining != 0);
    // sp points at kBootStack for the boot function and is restored both on return and on an
    // exception, so the caller always gets its own sp back.
    const uint64_t caller_sp = ctx->r[sp];
    ctx->r[sp] = sign_extend_32(kBootStack);
    try {
        call_function(rdram, ctx, kBootFunction);
    } catch (...) {
        ctx->r[sp] = caller_sp;
        throw;
    }
    ctx->r[sp] = caller_sp;
}

extern "C" void func_800019B0(uint8_t* rdram, MipsContext* ctx) {
    call_function(rdram, ctx, kNoopBoot);
    // The idle thread is created with id 1, priority 10 and argument 0.
    create_thread(rdram, ctx, kIdleThread, 1, kIdleEntry, 0, kIdleStack, 10);
    start_thread(rdram, ctx, kIdleThread);
}

extern "C" void func_800021CC(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t arg = reg32(ctx, a0);
    call_at(rdram, ctx, kNoopPiManager, {150, kPiManagerQueue, kPiManagerBuffer, 16});
    // The main thread is created with id 2 and priority 10, and it receives the idle thread's own
    // argument.
    create_thread(rdram, ctx, kMainThread, 2, kMainEntry, arg, kMainStack, 10);
    start_thread(rdram, ctx, kMainThread);
    // Once the main thread has started, the idle thread drops to priority 0 and parks, which does
    // not return.
    call_at(rdram, ctx, kSetThreadPriority, {kIdleThread, 0});
    park(rdram);
}

extern "C" void func_8000200C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t arg = reg32(ctx, a0);
    MEM_WU(kFreeMemoryStart) = kFreeMemoryValue;
    call_function(rdram, ctx, kMemorySize);
    // The flag is 1 only when the reported memory size is exactly 0x800000.
    MEM_BU(kHas8MiB) = reg32(ctx, v0) == 0x800000 ? 1 : 0;
    call_at(rdram, ctx, kCreateQueue, {kRomQueue, kRomQueueBuffer, 1});

    const uint32_t tv = MEM_WU(kTvType);
    // A tv type of 0 selects VI mode record 16, a type of 2 selects 30, and any other value
    // selects 2.
    const uint32_t vi_mode = tv == 0 ? 16 : tv == 2 ? 30 : 2;
    {
        // The frame carries the scheduler's fifth argument at 0x10 and is released when this block
        // ends.
        StackFrame frame(ctx, 0x20);
        MEM_WU(frame.base() + 0x10) = 1; // one field per retrace
        set_reg32(ctx, a0, kSchedulerRecord);
        set_reg32(ctx, a1, kSchedulerStack);
        set_reg32(ctx, a2, 40);
        set_reg32(ctx, a3, vi_mode);
        func_80036500(rdram, ctx);
    }
    set_black(rdram, ctx, 1);
    set_reg32(ctx, a0, kSchedulerRecord);
    func_80036730(rdram, ctx);
    MEM_WU(kCommandQueueWord) = reg32(ctx, v0);

    func_8005D4F0(rdram, ctx);
    func_800091A4(rdram, ctx);
    // The service thread is created with id 4 and priority 20.
    create_thread(rdram, ctx, kServiceThread, 4, kServiceEntry, arg, kServiceStack, 20);
    start_thread(rdram, ctx, kServiceThread);

    func_8006D060(rdram, ctx);
    call_function(rdram, ctx, kControllerStart);
    call_at(rdram, ctx, kControllerSetup, {0x800A7EA0, 0x801D2B68, 256});
    func_800024F8(rdram, ctx);
    // Only tv types 0–2 set kTvTypeKnown.
    if (MEM_WU(kTvType) <= 2) {
        MEM_BU(kTvTypeKnown) = 1;
    }
    // Retrace timing is measured only after the scheduler's retrace event has been set up.
    func_80002320(rdram, ctx);
    func_80001C9C(rdram, ctx);
}

extern "C" void func_8005D4F0(uint8_t* rdram, MipsContext* ctx) {
    call_function(rdram, ctx, kSoundStop);
    MEM_HU(kSoundHalf) = 0;
    // Only bytes 0 and 2 of each of the 16 voices are cleared, with the voices 32 bytes apart.
    for (uint32_t i = 0; i < kSoundVoiceCount; i++) {
        MEM_BU(kSoundVoices + kSoundVoiceSize * i) = 0;
        MEM_BU(kSoundVoices + kSoundVoiceSize * i + 2) = 0;
    }
}

extern "C" void func_800091A4(uint8_t* rdram, MipsContext* ctx) {
    MEM_WU(kAudioConfig) = 22050;
    MEM_WU(kAudioConfig + 4) = 1;
    MEM_WU(kAudioConfig + 8) = 0x800;
    StackFrame frame(ctx, 0x20);
    // These three words are the fifth to seventh arguments of kAudioManagerStart.
    MEM_WU(frame.base() + 0x10) = 32;
    MEM_WU(frame.base() + 0x14) = 1024;
    MEM_WU(frame.base() + 0x18) = 50;
    call_at(rdram, ctx, kAudioManagerStart, {kSchedulerRecord, kAudioHeap, 39, kAudioConfig});
}

extern "C" void func_8006D060(uint8_t* rdram, MipsContext* ctx) {
    call_function(rdram, ctx, kGlyphMap);
    fill(rdram, ctx, kSettings, 0, kSettingsSize);
    fill(rdram, ctx, kTextScratch, 0, 256);
    // The fill clears the 4-byte word whose address is held at kStateWordPointer.
    fill(rdram, ctx, MEM_WU(kStateWordPointer), 0, 4);
    // The defaults are written after the whole settings block has been zeroed, so any byte not
    // listed stays 0.
    MEM_BU(kSettings + 0x07) = 1;
    MEM_BU(kSettings + 0x08) = 5;
    MEM_BU(kSettings + 0x09) = 5;
    MEM_BU(kSettings + 0x0B) = 7;
    MEM_BU(kSettings + 0x0D) = 0;
    MEM_BU(kSettings + 0x17) = 0;
    MEM_BU(kSettings + 0x18) = 1;
    MEM_BU(kSettings + 0x19) = 1;
    call_at(rdram, ctx, kControllerPortOff, {0, 0});
    call_at(rdram, ctx, kControllerPortOff, {1, 0});
    MEM_WU(kBuffersMade) = 0;
    MEM_BU(kModeByte) = 0;
}

extern "C" void func_800024F8(uint8_t* rdram, MipsContext*) {
    static const WorkingViRecord kRecords[] = {
        {0x8012BF70, 2, {}},
        {0x8012AA80, 6, {}},
        {0x8012AB00, 2, {{0x08, 0x200}, {0x20, 0x333}, {0x28, 0x400}, {0x3C, 0x400}}},
        {0x801D06F0,
         3,
         {{0x04, 0x3056},
          {0x10, 0x20C},
          {0x28, 0x280},
          {0x2C, 0x800},
          {0x30, 0x2301FD},
          {0x3C, 0x500},
          {0x40, 0x800},
          {0x44, 0x2501FF}}},
        {0x8012AC78, 30, {}},
        {0x8012ACD8, 34, {}},
        {0x8012E368, 30, {{0x08, 0x200}, {0x20, 0x333}, {0x28, 0x400}, {0x3C, 0x400}}},
        {0x8012F370,
         31,
         {{0x04, 0x3056},
          {0x10, 0x20C},
          {0x28, 0x280},
          {0x2C, 0x800},
          {0x30, 0x2301FD},
          {0x3C, 0x500},
          {0x40, 0x800},
          {0x44, 0x2501FF}}},
        {0x8012E3C0, 16, {{0x30, 0x4F0248}, {0x44, 0x4F0248}}},
        {0x80131570, 20, {{0x30, 0x4F0248}, {0x44, 0x4F0248}}},
        {0x801324D8,
         16,
         {{0x08, 0x200}, {0x20, 0x333}, {0x28, 0x400}, {0x3C, 0x400}, {0x30, 0x4F0248}, {0x44, 0x4F0248}}},
        {0x801322B0,
         24,
         {{0x08, 0x280}, {0x20, 0x200}, {0x28, 0x280}, {0x3C, 0x500}, {0x30, 0x4F0248}, {0x44, 0x51024A}}},
    };
    for (const WorkingViRecord& r : kRecords) {
        const uint32_t src = kViModeTable + kViModeSize * r.table_record;
        // Each record is copied in 16-byte rows of four words, which requires kViModeSize to be a
        // multiple of 16. The patches are applied afterwards, in the order they are listed.
        for (uint32_t offset = 0; offset < kViModeSize; offset += 16) {
            for (uint32_t w = 0; w < 16; w += 4) {
                MEM_WU(r.address + offset + w) = MEM_WU(src + offset + w);
            }
        }
        for (const ViPatch& p : r.patches) {
            MEM_WU(r.address + p.offset) = p.value;
        }
    }
}

extern "C" void func_80002320(uint8_t* rdram, MipsContext* ctx) {
    wait_for_retrace(rdram);
    const uint64_t first = read_time(rdram, ctx);
    wait_for_retrace(rdram);
    const uint64_t second = read_time(rdram, ctx);
    // This is the time between two timestamps taken one retrace apart. The first wait aligns the
    // start of the measurement with a retrace.
    const uint64_t per_retrace = second - first;
    // The high word is stored at kRetraceTime and the low word at kRetraceTime + 4.
    MEM_WU(kRetraceTime) = static_cast<uint32_t>(per_retrace >> 32);
    MEM_WU(kRetraceTime + 4) = static_cast<uint32_t>(per_retrace);
}

extern "C" void func_80009848(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t dst = reg32(ctx, a0);
    const uint32_t byte = reg32(ctx, a1) & 0xFF;
    const uint32_t length = reg32(ctx, a2);
    // An aligned address and length take the word path, where the byte is repeated in every byte
    // of the word (0xAB becomes 0xABABABAB). Any other case goes to the byte routine at kByteFill.
    if ((dst & 3) == 0 && (length & 3) == 0) {
        const uint32_t word = byte * 0x01010101u;
        for (uint32_t offset = 0; offset < length; offset += 4) {
            MEM_WU(dst + offset) = word;
        }
        return;
    }
    call_at(rdram, ctx, kByteFill, {dst, byte, length});
}

extern "C" void func_800097C8(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t dst = reg32(ctx, a0);
    const uint32_t src = reg32(ctx, a1);
    const uint32_t length = reg32(ctx, a2);
    // When dst, src and length are all multiples of 4, the copy runs forward one word at a time;
    // otherwise it goes to kByteCopy.
    if (((dst | src | length) & 3) == 0) {
        for (uint32_t offset = 0; offset < length; offset += 4) {
            MEM_WU(dst + offset) = MEM_WU(src + offset);
        }
        return;
    }
    call_at(rdram, ctx, kByteCopy, {dst, src, length});
}

// ---- The game library's scheduler: creation and clients ----------------------------

extern "C" void func_80036500(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t sc = reg32(ctx, a0);
    const uint32_t stack_top = reg32(ctx, a1);
    const uint32_t priority = reg32(ctx, a2);
    const uint32_t vi_mode = reg32(ctx, a3);
    // The field count is read from the caller's sp + 0x10, where func_8000200C writes 1.
    const uint32_t fields = MEM_WU(sp_of(ctx) + 0x10);

    MEM_HU(sc + sched::kRetraceMessage) = 1;
    MEM_HU(sc + sched::kResetMessage) = 4;
    // These eight words of the scheduler record are zeroed before its queues and thread are set
    // up.
    for (const uint32_t w : {0x274u, 0x278u, 0x260u, 0x27Cu, 0x264u, 0x268u, 0x26Cu, 0x270u}) {
        MEM_WU(sc + w) = 0;
    }
    call_at(rdram, ctx, kCreateQueue, {sc + sched::kInterruptQueue, sc + sched::kInterruptBuffer, 8});
    call_at(rdram, ctx, kCreateQueue, {sc + sched::kCommandQueue, sc + sched::kCommandBuffer, 8});
    call_at(rdram, ctx, kNoopViManager, {254});
    // The low byte of vi_mode selects the record that is passed to kViSetMode.
    call_at(rdram, ctx, kViSetMode, {kViModeTable + kViModeSize * (vi_mode & 0xFF)});
    set_black(rdram, ctx, 1);
    // Events 4, 9 and 14 post the messages kMsgSpDone, kMsgSpDone + 1 and kMsgSpDone + 2 to the
    // interrupt queue.
    for (uint32_t i = 0; i < 3; i++) {
        call_at(rdram, ctx, kSetEventMessage, {4 + 5 * i, sc + sched::kInterruptQueue, sched::kMsgSpDone + i});
    }
    call_at(rdram, ctx, kViSetEvent, {sc + sched::kInterruptQueue, sched::kMsgRetrace, fields});
    // The scheduler thread is created with id 4 and receives sc as its argument, along with the
    // given stack top and priority; func_8000200C passes priority 40.
    create_thread(rdram, ctx, sc + sched::kThread, 4, sched::kThreadEntry, sc, stack_top, priority);
    start_thread(rdram, ctx, sc + sched::kThread);
}

extern "C" void func_80036730(uint8_t*, MipsContext* ctx) {
    // Returns the address of the record's command queue and reads no state.
    set_reg32(ctx, v0, reg32(ctx, a0) + sched::kCommandQueue);
}

extern "C" void func_80036648(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t sc = reg32(ctx, a0);
    const uint32_t client = reg32(ctx, a1);
    const uint32_t queue = reg32(ctx, a2);
    // Interrupts are masked while the client list changes, and the previous mask returned here is
    // restored at the end.
    call_at(rdram, ctx, kInterruptMask, {1});
    const uint32_t mask = reg32(ctx, v0);
    MEM_WU(client + sched::kClientQueue) = queue;
    // Each new client goes to the head of the list, so the most recently added client comes first.
    MEM_WU(client + sched::kClientNext) = MEM_WU(sc + sched::kClients);
    MEM_WU(sc + sched::kClients) = client;
    call_at(rdram, ctx, kInterruptMask, {mask});
}
