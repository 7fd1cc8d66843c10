// Leaving a level by an exit, returning to the remembered game state, restarting at the
// start point after a defeat, and the small routines of this range.
#include "level.h"

using namespace game;
using namespace game::place;
using namespace mips_reg;

namespace {

// Sets the screen state to 16 and raises the screen flag. Both routines below use this as their
// shared step into a state change.
void enter_state_change(uint8_t* rdram) {
    MEM_BU(kScreenState) = 16;
    MEM_BU(kScreenFlag) = 1;
}

} // namespace

// Requests a mode through kRequestMode. Its only argument is 0x8007B814, the number that
// func_8007B814 is named by.
extern "C" void func_8007B7F4(uint8_t* rdram, MipsContext* ctx) {
    call_at(rdram, ctx, kRequestMode, {0x8007B814});
}

extern "C" void func_8007B814(uint8_t* rdram, MipsContext*) {
    // A remembered state equal to the running one is dropped to 0, so the return never re-enters
    // the state already running. For example, remembered 3 while in state 3 gives next state 0.
    if (MEM_W(kReturnState) == MEM_W(obj::kGameState)) {
        MEM_W(kReturnState) = 0;
    }
    enter_state_change(rdram);
    // The next state is taken after the state change is entered, from the remembered value as it
    // may have just been cleared.
    MEM_W(obj::kNextGameState) = MEM_W(kReturnState);
}

extern "C" void func_8007E04C(uint8_t* rdram, MipsContext*) {
    // The comparison is signed, so only states up to 6 are remembered. A larger current state
    // leaves the earlier remembered one in place.
    if (MEM_W(obj::kGameState) <= 6) {
        MEM_W(kReturnState) = MEM_W(obj::kGameState);
    }
    enter_state_change(rdram);
}

extern "C" void func_8007FE80(uint8_t* rdram, MipsContext* ctx) {
    // The lives halfword is signed, so zero or negative lives start scene 11 with 2. Otherwise a
    // mode request leads on to func_8007FEC0.
    if (MEM_H(kStatusLives) <= 0) {
        call_at(rdram, ctx, kStartScene, {11, 2});
    } else {
        call_at(rdram, ctx, kRequestMode, {0x8007FEC0});
    }
}

extern "C" void func_8007FEC0(uint8_t* rdram, MipsContext* ctx) {
    // kRestartMode is 1 only around the two func_8007C944 calls and is back to 0 before the
    // players are reset.
    MEM_W(kRestartMode) = 1;
    const uint32_t start = static_cast<uint32_t>(MEM_B(kStartPoint));
    call_args(rdram, ctx, func_8007C944, {1, 0, 1, start});
    call_args(rdram, ctx, func_8007C944, {1, 1, 0, start});
    MEM_W(kRestartMode) = 0;
    // Is 100 when the player-count byte is 2 and 50 otherwise. Each present player gets this value
    // in the same two status halfwords.
    const uint16_t value = MEM_BU(kPlayerCountByte) == 2 ? 100 : 50;
    for (const uint32_t word : {obj::kPlayer1, obj::kPlayer2}) {
        const uint32_t player = MEM_WU(word);
        if (player == 0) {
            continue;
        }
        // Types of 5 and above become 5, and types below 5 become 0.
        MEM_BU(player + obj::kType) = MEM_BU(player + obj::kType) >= 5 ? 5 : 0;
        // The selector names the player (0 or 1) before the call at 0x80046954 is made for that
        // player.
        MEM_BU(obj::kPlayerSelector) = word == obj::kPlayer1 ? 0 : 1;
        call_at(rdram, ctx, 0x80046954, {player});
        MEM_HU(kStatus + 0x00) = 10;
        MEM_HU(kStatus + 0x16) = 10;
        MEM_HU(kStatus + 0x04) = value;
        MEM_HU(kStatus + 0x1A) = value;
    }
    call_function(rdram, ctx, kWalkWholeTable);
    call_function(rdram, ctx, kFadeIn);
}

extern "C" void func_8007B7D8(uint8_t* rdram, MipsContext* ctx) {
    call_at(rdram, ctx, kPauseToggle, {1});
}

// These three return at once and touch neither memory nor registers.
extern "C" void func_8007B74C(uint8_t*, MipsContext*) {}
extern "C" void func_8007B85C(uint8_t*, MipsContext*) {}
extern "C" void func_8007B864(uint8_t*, MipsContext*) {}
