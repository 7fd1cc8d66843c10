// The change of game state in two frames (sound off and the screen handed to state 22,
// then the level of the next state loaded and play resumed), the direct load of state 38,
// and the game reset with its pieces: object lists, the sine table, placements, placed items,
// the effect pool, the ambient table, demonstrations and the per-player records.
#include <game/play/functions.h>

#include <algorithm>

using namespace game;
using namespace game::play;
using namespace mips_reg;

namespace {

// Neighbours, through the function table.
constexpr uint32_t kReleaseVoices = 0x8005DE70;
constexpr uint32_t kWaitVoices = 0x80002E78;
constexpr uint32_t kWaitFrames = 0x80001A0C;
constexpr uint32_t kResetCounters = 0x80001B9C;
constexpr uint32_t kLoadLevel = 0x80017D48;
constexpr uint32_t kClearParticles = 0x80000FFC;
constexpr uint32_t kArcTangentTable = 0x80060FC8;
constexpr uint32_t kSine = 0x80035CF0;
constexpr uint32_t kGameHeap = 0x8006BE00;
constexpr uint32_t kEmptyStep = 0x8006E4E0;
constexpr uint32_t kLevelObjects = 0x8007BE70;
constexpr uint32_t kScrollDefaults = 0x8006D7EC;
constexpr uint32_t kPlacementWalk = 0x8007C944;
constexpr uint32_t kSetProgressBit = 0x8005EFA4;
constexpr uint32_t kPlayerFocus = 0x80061608;
constexpr uint32_t kPanels = 0x80006F90;
constexpr uint32_t kViewRecords = 0x8000FF40;
constexpr uint32_t kStartTransition = 0x800154F0;
constexpr uint32_t kDistance = 0x8000C220;
constexpr uint32_t kRegionOfPoint = 0x800153E4;
constexpr uint32_t kClearAmbientSlots = 0x8005E5D0;
constexpr uint32_t kRomRead = 0x80002264;
constexpr uint32_t kFill = 0x80009848;
constexpr uint32_t kSeedRandom = 0x8005D45C;

// kScreenPlay is written when play resumes. kScreenChange is written by func_80013FB0 and by the
// viewer's Start button. kScreenBlank covers the frame between the two change phases.
constexpr uint8_t kScreenPlay = 11, kScreenChange = 14, kScreenBlank = 22;
// func_80018260 loads this state directly, without going through the two-phase change.
constexpr uint32_t kDirectState = 38;

// The words the reset clears: player objects of ports 0 and 1, the eyes of views 0 and 1,
// and three further object words.
constexpr uint32_t kClearedObjectWords[] = {0x801D2190, 0x801D3090, 0x801D3118, 0x801D22C4,
                                            0x801D21A8, 0x801D3194, 0x801D3058};
// After the heap calls in func_8006C0C0, the word at kHeapHandleWord is set to kHeapHandle.
constexpr uint32_t kHeapHandleWord = 0x801D2C6C, kHeapHandle = 0x800A3430;

// Every one of a0 to a3 is written, so arguments the caller leaves out reach the callee as zero
// rather than as leftover register values.
void call_args(uint8_t* rdram, MipsContext* ctx, uint32_t f, uint32_t x0, uint32_t x1 = 0, uint32_t x2 = 0,
               uint32_t x3 = 0) {
    set_reg32(ctx, a0, x0);
    set_reg32(ctx, a1, x1);
    set_reg32(ctx, a2, x2);
    set_reg32(ctx, a3, x3);
    call_function(rdram, ctx, f);
}

// These are the same level load and reset sequence that phase 1 of func_8001811C runs, though
// without setting kHold.
void load_and_reset(uint8_t* rdram, MipsContext* ctx, uint32_t state) {
    set_reg32(ctx, a0, state);
    call_function(rdram, ctx, kLoadLevel);
    call_function(rdram, ctx, 0x8001801C);
}

// There are 4096 steps to a full circle. Step i is i * 360 / 4096 degrees, divided by 57.29578 to
// turn it into radians. The sine is scaled by 16384, so i = 1024 stores 16384. The largest
// product, 360 * 4095, fits in 32 bits.
void build_sine_table(uint8_t* rdram, MipsContext* ctx) {
    for (uint32_t i = 0; i < 4096; i++) {
        const float angle = static_cast<float>(static_cast<int32_t>(360 * i)) / 4096.0f / 57.29578f;
        set_freg(ctx, 12, angle);
        call_function(rdram, ctx, kSine);
        MEM_H(kSineTable + 2 * i) = static_cast<int16_t>(trunc_w(freg(ctx, 0) * 16384.0f));
    }
}

// The point and a zero origin are written into this function's own stack frame and passed by
// address. The result comes back in f0, and the frame is released on return.
float distance_from_origin(uint8_t* rdram, MipsContext* ctx, float x, float y, float z) {
    StackFrame frame(ctx, 0x30);
    const uint32_t corner = frame.base() + 0x18, origin = frame.base() + 0x24;
    MEM_F32(corner) = x;
    MEM_F32(corner + 4) = y;
    MEM_F32(corner + 8) = z;
    for (uint32_t k = 0; k < 3; k++) MEM_F32(origin + 4 * k) = 0.0f;
    set_reg32(ctx, a0, corner);
    set_reg32(ctx, a1, origin);
    call_function(rdram, ctx, kDistance);
    return freg(ctx, 0);
}

// This swaps two 8-byte placement records, one word at a time.
void exchange(uint8_t* rdram, uint32_t p, uint32_t q) {
    for (uint32_t i = 0; i < 8; i += 4) {
        const uint32_t t = MEM_WU(p + i);
        MEM_WU(p + i) = MEM_WU(q + i);
        MEM_WU(q + i) = t;
    }
}

} // namespace

// The phase word steps 0 → 1 → 0 across two calls. Any other value does nothing.
extern "C" void func_8001811C(uint8_t* rdram, MipsContext* ctx) {
    switch (MEM_W(kChangePhase)) {
    case 0: {
        const int32_t next = MEM_W(kNextGameState);
        // kLeftPlay is set only for next states outside 31 to 37. Within that range it is left as
        // it is.
        if (next < 31 || next > 37) {
            MEM_BU(kLeftPlay) = 1;
        }
        call_function(rdram, ctx, kReleaseVoices);
        call_function(rdram, ctx, kWaitVoices); // returns once the word at 0x800827E0 is not 1
        // The screen state is saved before it is blanked.
        MEM_BU(kSavedScreen) = MEM_BU(kScreenState);
        MEM_BU(kScreenState) = kScreenBlank;
        MEM_W(kChangePhase) = 1;
        break;
    }
    case 1:
        // In demo mode, func_8001808C overwrites kNextGameState. It has to run before the copy
        // below, so the demo's state is the one loaded.
        if (MEM_W(kDemoMode) == 1) {
            call_function(rdram, ctx, 0x80057860);
            call_function(rdram, ctx, 0x80062850);
            call_function(rdram, ctx, 0x8001808C);
        }
        // The new state is loaded before the reset sequence, and kHold is set between the two
        // steps.
        MEM_WU(kGameState) = MEM_WU(kNextGameState);
        set_reg32(ctx, a0, MEM_WU(kGameState));
        call_function(rdram, ctx, kLoadLevel);
        MEM_BU(kScreenState) = kScreenPlay;
        MEM_BU(kHold) = 1;
        call_function(rdram, ctx, 0x8001801C);
        MEM_W(kChangePhase) = 0;
        call_function(rdram, ctx, kWaitFrames);
        call_function(rdram, ctx, kResetCounters);
        break;
    default: break;
    }
}

// Both state words are set to 38 so the reset pieces that read kNextGameState build the same state
// that was loaded.
extern "C" void func_80018260(uint8_t* rdram, MipsContext* ctx) {
    call_function(rdram, ctx, kWaitFrames);
    MEM_WU(kNextGameState) = kDirectState;
    MEM_WU(kGameState) = kDirectState;
    load_and_reset(rdram, ctx, kDirectState);
}

// The order is fixed. Object setup for the next state runs before the placement walks, placements
// are sorted before the ambient table and slots are reset, and the transition starts last.
extern "C" void func_8001801C(uint8_t* rdram, MipsContext* ctx) {
    for (uint32_t f : {kClearParticles, 0x8006D450u, 0x8006C0C0u, 0x8006C228u, 0x8006C320u, 0x80026F48u, 0x80060AE0u,
                       kPanels, kViewRecords, 0x8005D5D8u, kStartTransition}) {
        call_function(rdram, ctx, f);
    }
}

// This clears all 16 object list heads.
extern "C" void func_8006D450(uint8_t* rdram, MipsContext*) {
    for (uint32_t i = 0; i < 16; i++) {
        MEM_WU(kObjectLists + 4 * i) = 0;
    }
}

extern "C" void func_8006C0C0(uint8_t* rdram, MipsContext* ctx) {
    // The angle tables are built only while kTablesDue is set; the flag is then cleared, so later
    // resets skip them.
    if (MEM_BU(kTablesDue) != 0) {
        call_function(rdram, ctx, kArcTangentTable);
        build_sine_table(rdram, ctx);
        MEM_BU(kTablesDue) = 0;
    }
    for (uint32_t word : kClearedObjectWords) {
        MEM_WU(word) = 0;
    }
    call_function(rdram, ctx, kGameHeap);
    call_function(rdram, ctx, kEmptyStep);
    MEM_WU(kHeapHandleWord) = kHeapHandle;
    // Level objects are built for kNextGameState. The level itself was loaded for kGameState.
    set_reg32(ctx, a0, MEM_WU(kNextGameState));
    call_function(rdram, ctx, kLevelObjects);
    call_function(rdram, ctx, kScrollDefaults);
}

extern "C" void func_8006C228(uint8_t* rdram, MipsContext* ctx) {
    // The chosen player count is copied into both the word and the byte.
    MEM_W(kPlayers) = MEM_BU(kChosenPlayers);
    MEM_BU(kPlayersByte) = MEM_BU(kChosenPlayers);
    // The walk byte and its limit are zeroed when the state differs from the one recorded by the
    // previous call.
    if (MEM_W(kPreviousState) != MEM_W(kNextGameState)) {
        MEM_BU(kWalkByte) = 0;
        MEM_BU(kWalkLimit) = 0;
    }
    // A walk byte above its limit, compared as signed bytes, goes back to 0.
    if (MEM_B(kWalkLimit) < MEM_B(kWalkByte)) {
        MEM_BU(kWalkByte) = 0;
    }
    // Both walks pass the walk byte sign-extended as the fourth argument. The second and third
    // arguments differ between the two walks.
    call_args(rdram, ctx, kPlacementWalk, 1, 0, 1, static_cast<uint32_t>(sext8(MEM_BU(kWalkByte))));
    call_args(rdram, ctx, kPlacementWalk, 1, 1, 0, static_cast<uint32_t>(sext8(MEM_BU(kWalkByte))));
    // With kFillProgress at 1, progress bits 0 to 71 are all set and the progress halfword is set
    // to 100.
    if (MEM_BU(kFillProgress) == 1) {
        MEM_HU(kProgressHalf) = 100;
        for (uint32_t bit = 0; bit < 72; bit++) {
            set_reg32(ctx, a0, bit);
            call_function(rdram, ctx, kSetProgressBit);
        }
    }
    call_function(rdram, ctx, kPlayerFocus);
    // The state is recorded last, so that the comparison at the next reset sees this one.
    MEM_WU(kPreviousState) = MEM_WU(kNextGameState);
}

extern "C" void func_8006C320(uint8_t* rdram, MipsContext* ctx) {
    call_args(rdram, ctx, kPlacementWalk, 1, 0, 0, 0);
}

// With no placements, the function returns before it touches the item types as well.
extern "C" void func_80026F48(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t placements = MEM_WU(kPlacementCount);
    if (placements == 0) {
        return;
    }
    const uint32_t types = MEM_WU(kItemTypes);
    for (uint32_t i = 0; i < MEM_WU(kItemTypeCount); i++) {
        // Item type records are 14 bytes. Halfwords 4 and 6 have their sign flipped in place, then
        // halfword 12 is set to the largest distance from the origin among the four (x, y) corners
        // at depth z. For example, 3, 4, 0 gives 5.
        const uint32_t t = types + 14 * i;
        MEM_H(t + 4) = static_cast<int16_t>(-MEM_H(t + 4));
        MEM_H(t + 6) = static_cast<int16_t>(-MEM_H(t + 6));
        const float z = static_cast<float>(MEM_H(t + 8));
        float radius = 0.0f;
        for (uint32_t xo : {0u, 2u}) {
            for (uint32_t yo : {4u, 6u}) {
                const float d = distance_from_origin(rdram, ctx, static_cast<float>(MEM_H(t + xo)),
                                                     static_cast<float>(MEM_H(t + yo)), z);
                radius = std::max(radius, d);
            }
        }
        MEM_HU(t + 12) = static_cast<uint16_t>(trunc_wu(radius));
    }
    const uint32_t array = MEM_WU(kPlacements);
    for (uint32_t i = 0; i < placements; i++) {
        const uint32_t p = array + 8 * i;
        // A placement's halfwords 0, 4 and 2 go in f12, f14 and a2 (as float bits). The region
        // found for that point is kept in byte 7.
        set_freg(ctx, 12, static_cast<float>(MEM_H(p)));
        set_freg(ctx, 14, static_cast<float>(MEM_H(p + 4)));
        set_reg32(ctx, a2, float_to_bits(static_cast<float>(MEM_H(p + 2))));
        call_function(rdram, ctx, kRegionOfPoint);
        MEM_BU(p + 7) = static_cast<uint8_t>(reg32(ctx, v0));
    }
    // This is a bubble sort on the region byte. Passes repeat until one makes no exchange. For
    // example, regions 3, 1, 2 become 1, 2, 3 after the first pass, and the second pass confirms.
    if (placements > 1) {
        for (bool exchanged = true; exchanged;) {
            exchanged = false;
            for (uint32_t i = 0; i + 1 < placements; i++) {
                const uint32_t p = array + 8 * i;
                if (MEM_BU(p + 8 + 7) < MEM_BU(p + 7)) {
                    exchange(rdram, p, p + 8);
                    exchanged = true;
                }
            }
        }
    }
    // Every region's item fields are zeroed first, so a region with no placements keeps first 0
    // and count 0.
    const uint32_t regions = MEM_WU(kRegionRecords);
    for (uint32_t r = 0; r < MEM_WU(kRegionCount); r++) {
        MEM_HU(regions + kRegionSize * r + kRegionFirstItem) = 0;
        MEM_HU(regions + kRegionSize * r + kRegionItemCount) = 0;
    }
    int32_t last = -1;
    // Because the placements are sorted, each region forms one run. For example, sorted regions 1,
    // 1, 4 give region 1 first 0, count 2 and region 4 first 2, count 1.
    for (uint32_t i = 0; i < placements; i++) {
        const uint32_t region = MEM_BU(array + 8 * i + 7);
        const uint32_t record = regions + kRegionSize * region;
        if (static_cast<int32_t>(region) != last) {
            MEM_HU(record + kRegionFirstItem) = static_cast<uint16_t>(i);
            MEM_HU(record + kRegionItemCount) = 1;
            last = static_cast<int32_t>(region);
        } else {
            MEM_HU(record + kRegionItemCount) = static_cast<uint16_t>(MEM_HU(record + kRegionItemCount) + 1);
        }
    }
}

extern "C" void func_8005D5D8(uint8_t* rdram, MipsContext* ctx) {
    uint32_t table = 0;
    // The table is chosen by the current state, not the next one. States not listed here get 0,
    // and func_8005DFB8 then stops at the first bit of 2 or higher.
    switch (MEM_W(kGameState)) {
    case 0: table = 0x8009E1F8; break;
    case 3: table = 0x8009E230; break;
    case 7: table = 0x8009E200; break;
    case 8: table = 0x8009E208; break;
    case 11: table = 0x8009E210; break;
    case 12: table = 0x8009E218; break;
    case 13: table = 0x8009E220; break;
    case 15: table = 0x8009E280; break;
    case 16: table = 0x8009E238; break;
    case 17: table = 0x8009E240; break;
    case 19: table = 0x8009E248; break;
    case 20: table = 0x8009E250; break;
    case 21: table = 0x8009E258; break;
    case 22: table = 0x8009E288; break;
    case 24: table = 0x8009E268; break;
    case 25: table = 0x8009E270; break;
    case 29: table = 0x8009E278; break;
    case 30: table = 0x8009E290; break;
    case 32: table = 0x8009E228; break;
    case 34: table = 0x8009E260; break;
    default: break;
    }
    MEM_WU(kAmbientTable) = table;
    call_function(rdram, ctx, kClearAmbientSlots);
}

extern "C" void func_8001808C(uint8_t* rdram, MipsContext* ctx) {
    // The demo's input block is read from ROM at kDemoRom + i * kDemoInputSize. The index
    // alternates between 0 and 1.
    const uint32_t i = MEM_WU(kNextDemo);
    MEM_WU(kNextGameState) = MEM_WU(kDemoStates + 4 * i);
    call_args(rdram, ctx, kRomRead, kDemoInput, kDemoRom + kDemoInputSize * i, kDemoInputSize);
    MEM_BU(kRunningDemo) = static_cast<uint8_t>(i & 1);
    MEM_WU(kNextDemo) = i + 1 == 2 ? 0 : i + 1;
}

extern "C" void func_80057860(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t players = MEM_BU(kChosenPlayers);
    for (uint32_t i = 0; i < players; i++) {
        const uint32_t record = kPlayerRecords + kPlayerRecordSize * i;
        // Each record holds two sets of values, at offsets 0x00 to 0x06 and 0x16 to 0x1C. Energy
        // is 50 with one player and 100 otherwise.
        const uint16_t energy = players == 1 ? 50 : 100;
        MEM_HU(record + 0x00) = 10;
        MEM_HU(record + 0x16) = 10;
        MEM_HU(record + 0x06) = 3;
        MEM_HU(record + 0x1C) = 3;
        MEM_HU(record + 0x04) = energy;
        MEM_HU(record + 0x1A) = energy;
    }
    for (uint32_t half :
         {0x801D2A8Cu, 0x801D2A90u, 0x801D2A92u, 0x801D2A94u, 0x801D2AA2u, 0x801D2AA6u, 0x801D2AA8u, 0x801D2AAAu}) {
        MEM_HU(half) = 0;
    }
    for (uint32_t i = 0; i < 256; i++) {
        MEM_BU(0x80207D40 + i) = 0;
    }
    // This passes the pointer stored at 0x8009EA48, with 0 and 4, to kFill.
    call_args(rdram, ctx, kFill, MEM_WU(0x8009EA48), 0, 4);
}

extern "C" void func_80062850(uint8_t* rdram, MipsContext* ctx) {
    // The word is zeroed before kSeedRandom runs.
    MEM_WU(kRandomWord) = 0;
    call_function(rdram, ctx, kSeedRandom);
}

extern "C" void func_80013FB0(uint8_t* rdram, MipsContext* ctx) {
    MEM_BU(kScreenState) = kScreenChange;
    // The new screen state is also returned in v0.
    set_reg32(ctx, v0, kScreenChange);
}

extern "C" void func_80013FC8(uint8_t*, MipsContext*) {}
