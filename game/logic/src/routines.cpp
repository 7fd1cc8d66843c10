// Short routines that other code calls by address: the easing step of the box animation,
// the seeds of both random generators, the kind-9 type template, chain nodes for a key,
// the first player's position copy, and a few game-state and mode handlers.
#include <game/logic/functions.h>
#include <game/logic/objects.h>
#include <game/logic/routines.h>

using namespace game;
using namespace game::routines;
using namespace mips_reg;

namespace {

constexpr uint32_t kMakeSubRecords = 0x8006E634; // a0 = object; v0 = 1, or 0 on failure
constexpr uint32_t kTakeNode = 0x800124A8;       // a0 = key; v0 = node or 0
constexpr uint32_t kReleaseAllVoices = 0x8005DE70;
constexpr uint32_t kWaitForLoader = 0x80002E78;
constexpr uint32_t kStartValues = 0x80059348;

} // namespace

// Moves current (a0) toward target (a1) and returns the new value. A gap under 512 either way
// snaps straight to the target. A larger gap moves by the gap shifted right by a2 & 31, and the
// shift is arithmetic, so negative gaps round down. Example: from 0 toward 2048 with a2 = 2 gives
// 512, then 896; from 0 toward -1000 with a2 = 1 gives -500, then snaps to -1000.
extern "C" void func_8005C654(uint8_t* rdram, MipsContext* ctx) {
    (void)rdram;
    const int32_t current = reg32s(ctx, a0), target = reg32s(ctx, a1);
    // Subtracting as unsigned keeps the gap defined when it overflows; reading it back as signed
    // gives the wrapped difference.
    const uint32_t diff = static_cast<uint32_t>(target) - static_cast<uint32_t>(current);
    const int32_t d = static_cast<int32_t>(diff);
    if (d > -512 && d < 512) return set_reg32(ctx, v0, static_cast<uint32_t>(target));
    set_reg32(ctx, v0, static_cast<uint32_t>(current) + static_cast<uint32_t>(d >> (reg32(ctx, a2) & 31)));
}

// Writes fixed values to all four seed words, so the seed words are in the same state after every
// call.
extern "C" void func_8005D45C(uint8_t* rdram, MipsContext* ctx) {
    (void)ctx;
    MEM_W(kSeedA0) = 12341234;
    MEM_W(kSeedB0) = 12341234;
    MEM_W(kSeedA1) = 13123123;
    MEM_W(kSeedB1) = 13123123;
}

// Fills an object from a 16-byte entry picked by its type byte, so type 3 reads kKind9Templates +
// 48. Halfword 0x0A is copied before kMakeSubRecords runs and stays even if that call fails. The
// other fields are copied only on success, and v0 is 1 or 0 to match.
extern "C" void func_8005CE78(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t entry = kKind9Templates + 16u * MEM_BU(object + obj::kType);
    MEM_HU(object + 0x0A) = MEM_HU(entry + 0x0A);
    set_reg32(ctx, a0, object);
    call_function(rdram, ctx, kMakeSubRecords);
    if (reg32(ctx, v0) == 0) return set_reg32(ctx, v0, 0);
    MEM_WU(object + 0x00) = MEM_WU(entry + 0x00);
    MEM_WU(object + 0x04) = MEM_WU(entry + 0x04);
    MEM_HU(object + 0x3E) = MEM_HU(entry + 0x08);
    MEM_WU(object + 0xC4) = MEM_WU(entry + 0x0C);
    set_reg32(ctx, v0, 1);
}

// Takes up to a3 nodes for the key a0 + a1 and stamps each one with the key, byte a2, 127 at 0x32
// and bit 24 of word 0x2C. It stops at the first node kTakeNode cannot give. v0 is the last node
// stamped, or 0 when none was, which includes a3 <= 0.
extern "C" void func_80060B6C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t key = reg32(ctx, a0) + reg32(ctx, a1);
    const uint8_t value = static_cast<uint8_t>(reg32(ctx, a2));
    const int32_t count = reg32s(ctx, a3);
    uint32_t last = 0;
    for (int32_t i = 0; i < count; i++) {
        set_reg32(ctx, a0, key);
        call_function(rdram, ctx, kTakeNode);
        const uint32_t node = reg32(ctx, v0);
        if (node == 0) break;
        MEM_BU(node + 0x2D) = value;
        MEM_HU(node + 0x32) = 127;
        MEM_WU(node + 0x28) = key;
        MEM_WU(node + 0x2C) = MEM_WU(node + 0x2C) | 0x1000000u;
        last = node;
    }
    set_reg32(ctx, v0, last);
}

extern "C" void func_80061608(uint8_t* rdram, MipsContext* ctx) {
    (void)ctx;
    // With no first player nothing is written; otherwise the player's shape must be set, because
    // its first three words are copied.
    const uint32_t player = MEM_WU(obj::kPlayer1);
    if (player == 0) return;
    const uint32_t shape = MEM_WU(player + obj::kShape);
    for (uint32_t k = 0; k < 3; k++) MEM_W(kFocusPoint + 4 * k) = MEM_W(shape + 4 * k);
    MEM_WU(kFocusObject) = player;
}

extern "C" void func_8005E950(uint8_t* rdram, MipsContext* ctx) {
    (void)ctx;
    MEM_W(kNextState) = 0;
}

extern "C" void func_8005E9F8(uint8_t* rdram, MipsContext* ctx) {
    set_reg32(ctx, a0, 0x8005EA18);
    func_8005B9E4(rdram, ctx);
}

// Maps game states 1 to 6 onto next states 10, 14, 15, 22, 26 and 30, so state 3 gives 15. Any
// other state leaves kNextState as it was, while the screen and stop bytes are written every time.
extern "C" void func_8005EA18(uint8_t* rdram, MipsContext* ctx) {
    static constexpr int32_t kNext[] = {10, 14, 15, 22, 26, 30};
    const int32_t state = MEM_W(obj::kGameState);
    if (state >= 1 && state <= 6) MEM_W(kNextState) = kNext[state - 1];
    MEM_BU(kScreenState) = 16;
    MEM_BU(kWorldStopped) = 1;
    set_reg32(ctx, v0, 1);
}

extern "C" void func_800629D0(uint8_t* rdram, MipsContext* ctx) {
    call_function(rdram, ctx, kReleaseAllVoices);
    call_function(rdram, ctx, kWaitForLoader);
    call_function(rdram, ctx, kStartValues);
}

extern "C" void func_8005CE70(uint8_t* rdram, MipsContext* ctx) {
    (void)rdram;
    (void)ctx;
}

extern "C" void func_800612E0(uint8_t* rdram, MipsContext* ctx) {
    (void)rdram;
    (void)ctx;
}
