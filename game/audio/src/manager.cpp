// The audio manager: start-up of the audio heap, buffers, synthesizer and sound bank;
// the audio thread with one frame per retrace; the sample-data DMA cache the
// synthesizer's wave loaders read through.
#include <game/audio/functions.h>
#include <game/audio/manager.h>

#include <halvane/threads.h>

#include <atomic>

#include "audio_internal.h"

using namespace game;
using namespace game::audio;
using namespace game::audio::detail;
using namespace mips_reg;

namespace game::audio {
namespace {
// Hook run by idle_stop before the idle loop; null means none.
std::atomic<IdleStopFn> g_idle_stop{nullptr};
} // namespace

// Passing nullptr removes the hook.
void set_idle_stop(IdleStopFn fn) {
    g_idle_stop.store(fn);
}

} // namespace game::audio

namespace {

// Runtime entries.
constexpr uint32_t kPiStartDma = 0x800318B0;
constexpr uint32_t kAiGetLength = 0x80031960;
constexpr uint32_t kAiSetFrequency = 0x80031970;
constexpr uint32_t kAiSetNextBuffer = 0x80031A90;
constexpr uint32_t kCreateQueue = 0x80036080;
constexpr uint32_t kReceive = 0x800361F0;
constexpr uint32_t kSend = 0x80036320;
constexpr uint32_t kCreateThread = 0x800370B0;
constexpr uint32_t kStartThread = 0x80037270;

// Neighbours of other areas.
constexpr uint32_t kRomRead = 0x80002264;
constexpr uint32_t kSchedulerAddClient = 0x80036648;
constexpr uint32_t kSchedulerQueue = 0x80036730;

// The manager's words.
constexpr uint32_t kHeap = 0x801CD630;
constexpr uint32_t kHeapStart = 0x800D1CF0;
constexpr uint32_t kHeapLength = 0x54000;
constexpr uint32_t kDmaState = 0x80127CF0; // byte +0 initialised, +4 used head, +8 free head
constexpr uint32_t kUsedHead = kDmaState + 4;
constexpr uint32_t kFreeHead = kDmaState + 8;
constexpr uint32_t kMinFrame = 0x80127CFC;
constexpr uint32_t kFrameLength = 0x80127D00;
constexpr uint32_t kMaxFrame = 0x80127D04;
constexpr uint32_t kListCapacity = 0x80127D08;
constexpr uint32_t kDmaQueue = 0x80127D10;
constexpr uint32_t kSchedulerWord = 0x80127D28;
constexpr uint32_t kNodesWord = 0x80127D2C;
constexpr uint32_t kRequestsWord = 0x80127D30;
constexpr uint32_t kDmaSlotsWord = 0x80127D34;
constexpr uint32_t kBufferSizeWord = 0x80127D38;
constexpr uint32_t kExtraWord = 0x80127D3C;
// kLists holds two command-list pointers; kListIndex (0 or 1) picks the one filled this frame.
constexpr uint32_t kLists = 0x8012C0C8;
// Three frame pointers, picked by the frame counter modulo 3.
constexpr uint32_t kFrames = 0x8012C0D0;
constexpr uint32_t kThread = 0x8012C0E0;
constexpr uint32_t kFrameQueue = 0x8012C290;
constexpr uint32_t kFrameSlots = 0x8012C2A8;
constexpr uint32_t kReplyQueue = 0x8012C2C8;
constexpr uint32_t kReplySlots = 0x8012C2E0;
constexpr uint32_t kSynth = 0x8012C300;
// Advanced once per frame by func_800090A4; buffer nodes record it when used.
constexpr uint32_t kFrameCounter = 0x800827E8;
// Transfers started since the last recycling; func_800090A4 drains that many DMA messages.
constexpr uint32_t kTransfers = 0x800827EC;
constexpr uint32_t kListIndex = 0x800827F0;
constexpr uint32_t kThreadCreated = 0x800827F4;
constexpr uint32_t kLastDone = 0x800827FC;
constexpr uint32_t kPlayerConfig = 0x80132274;
constexpr uint32_t kBankFileWord = 0x8012E354;
constexpr uint32_t kBankSizeWord = 0x80132228;
// Working words of the address sort in func_800084C8.
constexpr uint32_t kMinPick = 0x801D0654;
constexpr uint32_t kPrevPick = 0x801321A0;

constexpr uint32_t kBankRom = 0x1249EE0;
constexpr uint32_t kBankSize = 149472;
constexpr uint32_t kSampleRom = 0x126E6C0;
constexpr int32_t kMaxSounds = 1324;
constexpr int32_t kMaskBytes = 976;

// Sample-buffer node (20 bytes).
constexpr uint32_t kNodeStart = 0x08;
constexpr uint32_t kNodeUsed = 0x0C;
constexpr uint32_t kNodeData = 0x10;
constexpr uint32_t kNodeSize = 20;
constexpr uint32_t kRequestSize = 24;
constexpr uint32_t kRequestBlocks = 64; // two per sample buffer

// Audio frame (144 bytes).
constexpr uint32_t kFrameOutput = 0x00;
constexpr uint32_t kFrameSamples = 0x04;
constexpr uint32_t kFrameTask = 0x08;
constexpr uint32_t kFrameMessage = 0x70;
constexpr uint32_t kFrameSize = 144;

uint32_t alloc(uint8_t* rdram, MipsContext* ctx, uint32_t bytes) {
    return heap_alloc(rdram, ctx, kHeap, 1, bytes);
}

// Never returns: the hook runs first when set, then the idle loop.
[[noreturn]] void idle_stop(uint8_t* rdram) {
    if (const IdleStopFn f = g_idle_stop.load()) {
        f(rdram);
    }
    vantor::run_idle_loop(rdram);
}

uint32_t v2p(uint8_t* rdram, MipsContext* ctx, uint32_t addr) {
    return physical(rdram, ctx, addr);
}

// Receives one message into a local word; v0 of the receive, the message in `message`.
int32_t receive(uint8_t* rdram, MipsContext* ctx, uint32_t queue, int32_t flags, uint32_t* message) {
    StackFrame frame(ctx, 0x20);
    const uint32_t slot = frame.base() + 0x18;
    // Cleared first so a receive that stores nothing yields 0.
    MEM_WU(slot) = 0;
    const uint32_t result = call_at(rdram, ctx, kReceive, {queue, slot, static_cast<uint32_t>(flags)});
    if (message != nullptr) *message = MEM_WU(slot);
    return static_cast<int32_t>(result);
}

// The used-list node after which a block starting at `start` belongs (0: at the head).
uint32_t insertion_point(uint8_t* rdram, uint32_t start) {
    uint32_t before = 0;
    // The used list is kept sorted by start; the result is the last node starting at or before
    // `start`, so equal starts go after the nodes already there.
    for (uint32_t n = MEM_WU(kUsedHead); n != 0 && MEM_WU(n + kNodeStart) <= start; n = MEM_WU(n + link::kNext)) {
        before = n;
    }
    return before;
}

void insert_used(uint8_t* rdram, MipsContext* ctx, uint32_t node, uint32_t before) {
    // With no predecessor the node becomes the new head, and kUsedHead, a plain word rather than a
    // node, is rewritten here.
    if (before != 0) {
        link_insert(rdram, ctx, node, before);
        return;
    }
    const uint32_t head = MEM_WU(kUsedHead);
    MEM_WU(node + link::kNext) = head;
    MEM_WU(node + link::kPrev) = 0;
    if (head != 0) MEM_WU(head + link::kPrev) = node;
    MEM_WU(kUsedHead) = node;
}

void remove_used(uint8_t* rdram, MipsContext* ctx, uint32_t node) {
    // kUsedHead moves to the successor when the node is the head.
    if (MEM_WU(kUsedHead) == node) MEM_WU(kUsedHead) = MEM_WU(node + link::kNext);
    link_remove(rdram, ctx, node);
}

// With every buffer taken, the least recently used one (the first in ROM order among
// equals) is read again for the new request, so that the loader always gets sample data.
uint32_t oldest_used(uint8_t* rdram) {
    uint32_t best = 0;
    for (uint32_t n = MEM_WU(kUsedHead); n != 0; n = MEM_WU(n + link::kNext)) {
        // Strict comparison keeps the earliest node among equal counters; an empty list gives 0.
        if (best == 0 || MEM_WU(n + kNodeUsed) < MEM_WU(best + kNodeUsed)) best = n;
    }
    return best;
}

} // namespace

extern "C" {

// Start-up: a0 = scheduler, a1 = synthesizer configuration, a2 = thread priority,
// a3 = start configuration; sp + 0x10 buffers, + 0x14 buffer size, + 0x18 frame divisor.
void func_800086FC(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t sched = reg32(ctx, a0), config = reg32(ctx, a1), priority = reg32(ctx, a2);
    const uint32_t start = reg32(ctx, a3);
    const uint32_t buffers = stack_arg(rdram, ctx, 0), buffer_size = stack_arg(rdram, ctx, 1);
    const int32_t divisor = static_cast<int32_t>(stack_arg(rdram, ctx, 2));

    // The manager heap starts at kHeapStart, aligned up to 16, and is shared by every allocation
    // below and the synthesizer configuration.
    call(rdram, ctx, func_80031EB0, {kHeap, kHeapStart, kHeapLength});
    MEM_WU(config + cfg::kHeap) = kHeap;

    // Cleared so the first call of func_80009064 sets up the buffer lists.
    MEM_BU(kDmaState) = 0;
    MEM_WU(kSchedulerWord) = sched;
    MEM_WU(kBufferSizeWord) = buffer_size;
    MEM_WU(kExtraWord) = 80;
    // The DMA-new routine the synthesizer is given is func_80009064 below.
    MEM_WU(config + cfg::kDmaSetup) = 0x80009064;

    // The rate comes from setting the output frequency to the start configuration's first word.
    const int32_t rate = static_cast<int32_t>(call_at(rdram, ctx, kAiSetFrequency, {MEM_WU(start)}));
    MEM_W(config + cfg::kOutputRate) = rate;

    // Per buffer: one 20-byte node, two 24-byte request blocks and two 4-byte DMA-queue slots.
    MEM_WU(kNodesWord) = alloc(rdram, ctx, kNodeSize * buffers);
    MEM_WU(kRequestsWord) = alloc(rdram, ctx, 2 * kRequestSize * buffers);
    MEM_WU(kDmaSlotsWord) = alloc(rdram, ctx, 8 * buffers);

    // Frame length in samples is start[1] × rate / divisor, rounded up and then up to a multiple
    // of 16: 1 × 32000 / 60 = 533.33 gives 534, then 544, so kMinFrame is 528 and kMaxFrame 640.
    const float f = static_cast<float>(MEM_WU(start + 4)) * static_cast<float>(rate) / static_cast<float>(divisor);
    int32_t n = trunc_w(f);
    // Truncation plus this step gives the ceiling for positive values.
    if (static_cast<float>(static_cast<uint32_t>(n)) < f) n += 1;
    if ((n & 15) != 0) n = (n & ~15) + 16;
    MEM_W(kFrameLength) = n;
    MEM_W(kMinFrame) = n - 16;
    // The maximum allows for kExtraWord (80) and the +16 that func_80008CA4 adds, so its rounded
    // request never exceeds it.
    MEM_W(kMaxFrame) = n + 80 + 16;

    MEM_W(config + 0x00) = 16;
    MEM_W(config + cfg::kVoices) = 16;
    MEM_W(config + cfg::kUpdates) = 128;
    MEM_WU(config + cfg::kEffectTable) = 0;
    MEM_BU(config + cfg::kEffectType) = 1;
    call(rdram, ctx, func_80031E00, {kSynth, config});

    // The nodes form one chain in array order; each pass allocates the buffer of the node before
    // the one it links, so the last buffer is allocated after the loop.
    const uint32_t nodes = MEM_WU(kNodesWord);
    MEM_WU(nodes + link::kNext) = 0;
    MEM_WU(nodes + link::kPrev) = 0;
    for (uint32_t i = 1; i < buffers; i++) {
        link_insert(rdram, ctx, nodes + kNodeSize * i, nodes + kNodeSize * (i - 1));
        MEM_WU(nodes + kNodeSize * (i - 1) + kNodeData) = alloc(rdram, ctx, buffer_size);
    }
    MEM_WU(nodes + kNodeSize * (buffers - 1) + kNodeData) = alloc(rdram, ctx, buffer_size);

    // Start word 2 is the capacity in 8-byte commands; two lists of that size are allocated.
    const uint32_t capacity = MEM_WU(start + 8);
    MEM_WU(kLists) = alloc(rdram, ctx, capacity * 8);
    MEM_WU(kLists + 4) = alloc(rdram, ctx, capacity * 8);
    MEM_WU(kListCapacity) = capacity;

    for (uint32_t k = 0; k < 3; k++) {
        const uint32_t frame = alloc(rdram, ctx, kFrameSize);
        // Type 2 and a pointer back to the frame: the audio thread reads the completed frame from
        // the message's second word.
        MEM_HU(frame + kFrameMessage) = 2;
        MEM_WU(frame + kFrameMessage + 4) = frame;
        // Output room for kMaxFrame samples of 4 bytes.
        MEM_WU(frame + kFrameOutput) = alloc(rdram, ctx, static_cast<uint32_t>(MEM_W(kMaxFrame)) * 4);
        MEM_WU(kFrames + 4 * k) = frame;
    }

    call_at(rdram, ctx, kCreateQueue, {kReplyQueue, kReplySlots, 8});
    call_at(rdram, ctx, kCreateQueue, {kFrameQueue, kFrameSlots, 8});
    // The DMA queue's 2 × buffers slots fill the 8 × buffers bytes allocated above.
    call_at(rdram, ctx, kCreateQueue, {kDmaQueue, MEM_WU(kDmaSlotsWord), 2 * buffers});

    // Runs after the synthesizer exists, since player creation takes the live synthesizer and
    // registers with it.
    call(rdram, ctx, func_800086A8, {});

    // The thread is created and started only once; its entry is func_80008B64 and its argument
    // kDmaState.
    if (MEM_WU(kThreadCreated) == 0) {
        call_at(rdram, ctx, kCreateThread, {kThread, 3, 0x80008B64, 0, kDmaState, priority});
        call_at(rdram, ctx, kStartThread, {kThread});
        MEM_WU(kThreadCreated) = 1;
    }
}

// The sound player, the bank, then the id table.
void func_800086A8(uint8_t* rdram, MipsContext* ctx) {
    call(rdram, ctx, func_800084C8, {});
    // The id tables come second because they allocate sound states from the player.
    call(rdram, ctx, func_80008360, {});
}

// Creates the sound player and loads the sound bank.
void func_800084C8(uint8_t* rdram, MipsContext* ctx) {
    MEM_W(kPlayerConfig + spcfg::kSounds) = kMaxSounds;
    MEM_W(kPlayerConfig + spcfg::kEvents) = 128;
    MEM_WU(kPlayerConfig + spcfg::kHeap) = kHeap;
    call(rdram, ctx, func_80031F40, {MEM_WU(kPlayerWord), kPlayerConfig});

    const uint32_t file = alloc(rdram, ctx, kBankSize);
    MEM_WU(kBankFileWord) = file;
    MEM_WU(kBankSizeWord) = kBankSize;
    // The bank file is read from ROM into the heap, then relocated against the sample data's ROM
    // address.
    call_at(rdram, ctx, kRomRead, {file, kBankRom, kBankSize});
    call(rdram, ctx, func_80031B70, {file, kSampleRom});

    // After relocation the first bank slot holds an absolute address.
    const uint32_t bank_at = MEM_WU(file + 4);
    MEM_WU(kBankWord) = bank_at;
    const uint32_t instrument = MEM_WU(bank_at + bank::kInstruments);
    MEM_WU(kInstrumentWord) = instrument;

    for (int32_t i = 0; i < kMaskBytes; i++) MEM_BU(kInstanceMask + static_cast<uint32_t>(i)) = 0;

    const int32_t sounds = MEM_H(instrument + inst::kSoundCount);
    // The count must stay below kMaskBytes.
    if (sounds >= kMaskBytes) idle_stop(rdram);

    // Selection by address: each pass takes the smallest address above the previous pick, so
    // addresses 300, 100, 200 fill the table as 100, 200, 300. A duplicate address appears once,
    // and each pass left without a candidate stores 0xFFFFFFFF.
    MEM_WU(kPrevPick) = 0;
    for (int32_t k = 0; k < sounds; k++) {
        MEM_WU(kMinPick) = 0xFFFFFFFFu;
        for (int32_t j = 0; j < sounds; j++) {
            const uint32_t addr = MEM_WU(instrument + inst::kSounds + 4 * static_cast<uint32_t>(j));
            if (addr > MEM_WU(kPrevPick) && addr < MEM_WU(kMinPick)) MEM_WU(kMinPick) = addr;
        }
        MEM_WU(kSoundTable + 4 * static_cast<uint32_t>(k)) = MEM_WU(kMinPick);
        MEM_WU(kPrevPick) = MEM_WU(kMinPick);
    }
}

// Builds the first-index and id tables.
void func_80008360(uint8_t* rdram, MipsContext* ctx) {
    const int32_t sounds = MEM_H(MEM_WU(kInstrumentWord) + inst::kSoundCount);
    int32_t n = 0;
    // kFirstIndex[s] is where sound s's ids begin in kIdTable: instance counts 2, 0, 1 give starts
    // 0, 2, 2 and three ids.
    for (int32_t s = 0; s < sounds; s++) {
        const uint32_t su = static_cast<uint32_t>(s);
        MEM_HU(kFirstIndex + 2 * su) = static_cast<uint16_t>(n);
        const int32_t instances = static_cast<int32_t>(call(rdram, ctx, func_80008330, {su}));
        for (int32_t i = 0; i < instances; i++) {
            const int32_t id = static_cast<int32_t>(
                call(rdram, ctx, func_80032640, {MEM_WU(kPlayerWord), MEM_WU(kSoundTable + 4 * su)}));
            MEM_H(kIdTable + 2 * static_cast<uint32_t>(n)) = static_cast<int16_t>(id);
            // A failed allocation is stored first, then stops.
            if (id == -1) idle_stop(rdram);
            n++;
            // More than kMaxSounds ids ends in call_endless_stop.
            if (n > kMaxSounds) {
                call_endless_stop(rdram, ctx, 0x80008360);
                return;
            }
        }
    }
}

// a0 = sound number. v0 = instances that may play at once.
void func_80008330(uint8_t* rdram, MipsContext* ctx) {
    const int32_t value = MEM_H(kSoundInfo + 2 * reg32(ctx, a0));
    // The value is a signed halfword, so the result is at most 3; values from −9999 to 9999 give 0
    // and no allocations.
    set_reg32(ctx, v0, static_cast<uint32_t>(value / 10000));
}

// The sound player's voice steps of one audio frame.
void func_800086CC(uint8_t* rdram, MipsContext* ctx) {
    MEM_BU(kVoicesBusy) = 0;
    call(rdram, ctx, func_8005E6D8, {});
    call(rdram, ctx, func_80009298, {});
    call(rdram, ctx, func_800094DC, {});
}

// The audio thread: one frame per retrace until a message of type 10.
void func_80008B64(uint8_t* rdram, MipsContext* ctx) {
    StackFrame frame(ctx, 0x28);
    const uint32_t client = frame.base() + 0x18;
    MEM_WU(client) = 0;
    MEM_WU(client + 4) = 0;
    // The cleared two-word client is registered with the scheduler to post to the frame queue.
    call_at(rdram, ctx, kSchedulerAddClient, {MEM_WU(kSchedulerWord), client, kFrameQueue});
    for (;;) {
        uint32_t message = 0;
        receive(rdram, ctx, kFrameQueue, 1, &message);
        // Messages point at records whose first halfword is the type: 1 builds a frame, 10 ends
        // the thread, any other is ignored.
        const int16_t type = MEM_H(message);
        if (type == 10) break;
        if (type != 1) continue;
        // The three frames rotate with the counter, which func_800090A4 advances inside each frame
        // build.
        const uint32_t f = MEM_WU(kFrames + 4 * (MEM_WU(kFrameCounter) % 3));
        // No task sent means no reply to take.
        if (call(rdram, ctx, func_80008CA4, {f, MEM_WU(kLastDone)}) == 0) continue;
        uint32_t reply = 0;
        receive(rdram, ctx, kReplyQueue, 1, &reply);
        const uint32_t done = MEM_WU(reply + 4);
        call(rdram, ctx, func_80008E7C, {done});
        // The completed frame's output is queued to the audio interface during the next frame
        // build.
        MEM_WU(kLastDone) = done;
    }
    // func_80031E2C closes whichever synthesizer is live; it reads no argument.
    call(rdram, ctx, func_80031E2C, {kSynth});
}

// One audio frame: a0 = frame to fill, a1 = frame completed last (0: none). v0 = 1 when
// a task was sent.
void func_80008CA4(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t f = reg32(ctx, a0), last = reg32(ctx, a1);
    call(rdram, ctx, func_800086CC, {});
    call(rdram, ctx, func_800090A4, {});
    const uint32_t out = v2p(rdram, ctx, MEM_WU(f + kFrameOutput));
    // The frame completed last is queued for output with its sample count × 4 bytes.
    if (last != 0) {
        call_at(rdram, ctx, kAiSetNextBuffer,
                {MEM_WU(last + kFrameOutput), static_cast<uint32_t>(MEM_H(last + kFrameSamples) * 4)});
    }
    const uint32_t queued = call_at(rdram, ctx, kAiGetLength, {}) / 4;
    // Target samples are frame length + 80 − queued + 16, rounded down to 16: 544 + 80 − 300 + 16
    // = 340 gives 336. Queuing 700 gives −60, masked to 0xFFC0, read as −64, so no task is sent.
    const uint32_t raw = (MEM_WU(kFrameLength) + MEM_WU(kExtraWord) - queued + 16) & 0xFFF0;
    MEM_HU(f + kFrameSamples) = static_cast<uint16_t>(raw);
    int16_t samples = MEM_H(f + kFrameSamples);
    // Counts from 0 up to below kMinFrame are raised to kMinFrame.
    if (samples >= 0 && samples < MEM_W(kMinFrame)) {
        samples = static_cast<int16_t>(MEM_W(kMinFrame));
        MEM_H(f + kFrameSamples) = samples;
    }
    if (samples < 0) return set_reg32(ctx, v0, 0);

    const uint32_t list = MEM_WU(kLists + 4 * MEM_WU(kListIndex));
    StackFrame frame(ctx, 0x20);
    const uint32_t length_word = frame.base() + 0x18;
    MEM_WU(length_word) = 0;
    const uint32_t end = call(rdram, ctx, func_80032B9C, {list, length_word, out, static_cast<uint32_t>(samples)});
    // An empty list, as when no player is registered, sends no task.
    if (MEM_WU(length_word) == 0) return set_reg32(ctx, v0, 0);

    const uint32_t task = f + kFrameTask;
    MEM_WU(f + 0x08) = 0;
    MEM_WU(f + 0x10) = 2;
    MEM_WU(f + 0x18) = 2;
    MEM_WU(f + 0x1C) = 0;
    MEM_WU(f + 0x20) = 0x80080030;
    MEM_WU(f + 0x24) = 208;
    MEM_WU(f + 0x28) = 0x80081490;
    MEM_WU(f + 0x2C) = 4096;
    MEM_WU(f + 0x30) = 0x800A7BD0;
    MEM_WU(f + 0x34) = 2048;
    for (uint32_t off = 0x38; off <= 0x44; off += 4) MEM_WU(f + off) = 0;
    MEM_WU(f + 0x48) = list;
    // The list size in bytes, a multiple of 8 since each command is 8 bytes.
    MEM_WU(f + 0x4C) = (end - list) & ~7u;
    MEM_WU(f + 0x50) = 0;
    MEM_WU(f + 0x54) = 0;
    // The frame's message goes to the reply queue when the task completes.
    MEM_WU(f + 0x58) = kReplyQueue;
    MEM_WU(f + 0x5C) = f + kFrameMessage;
    const uint32_t queue = call_at(rdram, ctx, kSchedulerQueue, {MEM_WU(kSchedulerWord)});
    call_at(rdram, ctx, kSend, {queue, task, 1});
    // Consecutive frames alternate between the two lists.
    MEM_WU(kListIndex) ^= 1;
    set_reg32(ctx, v0, 1);
}

// Task done: reads the queued length, nothing else.
void func_80008E7C(uint8_t* rdram, MipsContext* ctx) {
    call_at(rdram, ctx, kAiGetLength, {});
}

// Recycling: drains last frame's transfer messages, frees buffers unused for three
// frames and advances the frame counter.
void func_800090A4(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t transfers = MEM_WU(kTransfers);
    // One message per transfer started since the last pass.
    for (uint32_t i = 0; i < transfers; i++) receive(rdram, ctx, kDmaQueue, 0, nullptr);
    const uint32_t counter = MEM_WU(kFrameCounter);
    for (uint32_t n = MEM_WU(kUsedHead); n != 0;) {
        const uint32_t next = MEM_WU(n + link::kNext);
        // A node is freed when last used before the previous frame: at counter 10, use 8 frees it
        // (9 < 10), use 9 keeps it.
        if (MEM_WU(n + kNodeUsed) + 1 < counter) {
            remove_used(rdram, ctx, n);
            const uint32_t free = MEM_WU(kFreeHead);
            if (free != 0) {
                // Freed nodes go after the free head, or become the head of an empty free list.
                link_insert(rdram, ctx, n, free);
            } else {
                MEM_WU(kFreeHead) = n;
                MEM_WU(n + link::kNext) = 0;
                MEM_WU(n + link::kPrev) = 0;
            }
        }
        n = next;
    }
    MEM_WU(kTransfers) = 0;
    MEM_WU(kFrameCounter) = counter + 1;
}

// DMA-new routine: a0 = word that receives the DMA state. v0 = the DMA callback.
void func_80009064(uint8_t* rdram, MipsContext* ctx) {
    // The first call empties the used list and hands the whole node chain to the free list; later
    // calls keep both lists.
    if (MEM_BU(kDmaState) == 0) {
        MEM_WU(kUsedHead) = 0;
        MEM_BU(kDmaState) = 1;
        MEM_WU(kFreeHead) = MEM_WU(kNodesWord);
    }
    MEM_WU(reg32(ctx, a0)) = kDmaState;
    set_reg32(ctx, v0, 0x80008EBC);
}

// DMA callback: a0 = ROM address, a1 = length. v0 = physical address of the bytes.
void func_80008EBC(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t addr = reg32(ctx, a0), len = reg32(ctx, a1);
    const uint32_t size = MEM_WU(kBufferSizeWord);
    uint32_t before = 0;
    for (uint32_t n = MEM_WU(kUsedHead); n != 0; n = MEM_WU(n + link::kNext)) {
        const uint32_t start = MEM_WU(n + kNodeStart);
        if (start > addr) break;
        before = n;
        // A hit needs the node to cover [addr, addr + len]: with size 1024, a node at 0x1000
        // serves 0x1200 for 0x100 bytes, since 0x1400 ≥ 0x1300, returning its data + 0x200.
        if (start + size >= addr + len) {
            MEM_WU(n + kNodeUsed) = MEM_WU(kFrameCounter);
            set_reg32(ctx, v0, v2p(rdram, ctx, MEM_WU(n + kNodeData) + addr - start));
            return;
        }
    }

    uint32_t node = MEM_WU(kFreeHead);
    // A free node keeps `before` from the search; an evicted node may have been that predecessor,
    // so the point is found again.
    if (node != 0) {
        MEM_WU(kFreeHead) = MEM_WU(node + link::kNext);
        link_remove(rdram, ctx, node);
    } else {
        node = oldest_used(rdram);
        remove_used(rdram, ctx, node);
        before = insertion_point(rdram, addr & ~1u);
    }
    insert_used(rdram, ctx, node, before);

    // An odd address reads from the even address below it and returns a pointer one byte in.
    const uint32_t delta = addr & 1;
    const uint32_t start = addr & ~1u;
    MEM_WU(node + kNodeStart) = start;
    MEM_WU(node + kNodeUsed) = MEM_WU(kFrameCounter);

    // Every transfer of a frame has its own request block; only reused buffers can start
    // more transfers than there are blocks, and those share the last one.
    uint32_t index = MEM_WU(kTransfers);
    MEM_WU(kTransfers) = index + 1;
    // Indexes past the last block use the last one.
    if (index >= kRequestBlocks) index = kRequestBlocks - 1;
    // A whole buffer is read from `start` into the node's data; completion goes to kDmaQueue,
    // drained by func_800090A4.
    call_at(rdram, ctx, kPiStartDma,
            {MEM_WU(kRequestsWord) + kRequestSize * index, 0, 0, start, MEM_WU(node + kNodeData), size, kDmaQueue});
    set_reg32(ctx, v0, v2p(rdram, ctx, MEM_WU(node + kNodeData)) + delta);
}

} // extern "C"
