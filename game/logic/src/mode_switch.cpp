// The mode switch (a handler run once at the end of a frame, after the fade-out), the
// text box behind menus and dialogs, the pressed-button readers, the nine secret button
// sequences and the pause-menu byte.
#include <game/logic/functions.h>
#include <game/logic/objects.h>
#include <game/logic/routines.h>

#include <algorithm>

using namespace game;
using namespace game::routines;
using namespace mips_reg;

namespace {

constexpr uint32_t kFadeOut = 0x8001550C;
constexpr uint32_t kStringLength = 0x80035F98; // a0 = string; v0 = length
constexpr uint32_t kPlainSound = 0x8005DAA4;   // a0 = sound
constexpr uint32_t kScrollingText = 0x8005A994;
constexpr uint32_t kToggleNarrowView = 0x80010C3C;
constexpr uint32_t kSpecialState = 0x800113DC; // v0 = 1 in game states 10, 14, 15, 22, 26, 30
// There are nine 12-byte entries at kSequences. Word +0 points to the button halfwords, ending in
// 0xFFFF; halfword +4 is how many have matched; word +8 counts frames since the last match.
constexpr uint32_t kSequenceCount = 9;
constexpr uint32_t kSequenceSize = 12;
// More than 30 frames between presses drops a sequence's progress.
constexpr uint32_t kSequenceGap = 30;
constexpr uint32_t kFrontEnd = 38;

// The first player's 44-byte record: its halfwords +0, +2, +4 and +6 are changed by the
// sequences.
constexpr uint32_t kPlayerRecord = obj::kPerPlayer;

void set_box(uint8_t* rdram, uint32_t box, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    MEM_W(box) = left;
    MEM_W(box + 4) = top;
    MEM_W(box + 8) = right;
    MEM_W(box + 12) = bottom;
}

void call_with(uint8_t* rdram, MipsContext* ctx, uint32_t addr, uint32_t arg) {
    set_reg32(ctx, a0, arg);
    call_function(rdram, ctx, addr);
}

// The effect of completed sequence `entry` in the current game state; the sound to
// request after it (the pending number is kept from earlier entries of the same call).
void sequence_effect(uint8_t* rdram, MipsContext* ctx, uint32_t entry, int32_t& sound) {
    // State 0 and state kFrontEnd have their own effects; every other state uses entries 3 to 8.
    const int32_t state = MEM_W(obj::kGameState);
    if (state == 0) {
        switch (entry) {
        case 1:
            func_8005E95C(rdram, ctx);
            sound = 327;
            break;
        case 2:
            func_8005E9B4(rdram, ctx);
            MEM_HU(kPickupShown) = 40;
            sound = 62;
            break;
        case 8: MEM_BU(kCheatByte) ^= 1; break;
        default: break;
        }
    } else if (state == static_cast<int32_t>(kFrontEnd)) {
        // Entry 0 here sets no sound, but a sound left by an earlier entry in the same call is
        // requested again.
        if (entry == 0) call_function(rdram, ctx, kScrollingText);
    } else {
        switch (entry) {
        case 3:
            // Halfword +4 becomes 100 with two players and 50 otherwise.
            MEM_HU(kPlayerRecord + 4) = MEM_BU(kPlayerCountByte) == 2 ? 100 : 50;
            sound = 6;
            break;
        case 4:
            MEM_HU(kPlayerRecord + 0) = 10;
            sound = 5;
            break;
        case 5:
            MEM_HU(kPlayerRecord + 2) = 40;
            sound = 7;
            break;
        case 6:
            call_function(rdram, ctx, kToggleNarrowView);
            sound = 3;
            break;
        case 7:
            MEM_HU(kPlayerRecord + 6) = 3;
            sound = 14;
            break;
        case 8:
            MEM_BU(kCheatByte) ^= 1;
            sound = 0;
            break;
        default: break;
        }
    }
    // -1 means no sound; entry 8 outside state 0 asks for sound 0.
    if (sound != -1) call_with(rdram, ctx, kPlainSound, static_cast<uint32_t>(sound));
}

// A player counts as settled when shape byte 0x5A is non-zero and the signed word at 0x28 is below
// 6.
bool player_settled(uint8_t* rdram, uint32_t player) {
    const uint32_t shape = MEM_WU(player + obj::kShape);
    return MEM_BU(shape + 0x5A) != 0 && MEM_W(shape + 0x28) < 6;
}

} // namespace

// Requests a switch to the handler in a0. It is ignored while one is pending; otherwise it starts
// the fade-out and stores the handler for func_8005BA2C.
extern "C" void func_8005B9E4(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t handler = reg32(ctx, a0);
    if (MEM_BU(kModePending) != 0) return;
    call_function(rdram, ctx, kFadeOut);
    MEM_WU(kModeHandler) = handler;
    MEM_BU(kModePending) = 1;
}

// Runs the pending handler once the fade byte is 0; pending is cleared first so the handler can
// request the next switch.
extern "C" void func_8005BA2C(uint8_t* rdram, MipsContext* ctx) {
    if (MEM_BU(kModePending) == 0 || MEM_BU(kFadeByte) != 0) return;
    MEM_BU(kModePending) = 0;
    call_function(rdram, ctx, MEM_WU(kModeHandler));
}

// Returns the first pad's pressed buttons, ORed with the second pad's when two players play and
// kSecondPadMerge is set.
extern "C" void func_8005B970(uint8_t* rdram, MipsContext* ctx) {
    uint32_t pressed = MEM_HU(kPressed1);
    if (MEM_BU(kPlayerCountByte) == 2 && MEM_BU(kSecondPadMerge) != 0) pressed |= MEM_HU(kPressed2);
    set_reg32(ctx, v0, pressed);
}

// Pressed halfwords lie 2 bytes apart, one per controller, and kMenuController picks which one is
// read.
extern "C" void func_8005B9C4(uint8_t* rdram, MipsContext* ctx) {
    set_reg32(ctx, v0, MEM_HU(kPressed1 + 2 * MEM_BU(kMenuController)));
}

// Sets the box target for `count` strings at `list`; boxes hold left, top, right and bottom times
// 256. Width is the longest string times 8, or times 7 when kTextSet is set, and height is 11 per
// line. Example: 10 characters at 8 gives w 80, left 120 and right 207.
extern "C" void func_8005BAAC(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t list = reg32(ctx, a0);
    const int32_t count = reg32s(ctx, a1), top = reg32s(ctx, a2), lines = reg32s(ctx, a3);
    // The drawn box starts from the point 160,128 only on the first call after func_8005BBF0.
    if (MEM_BU(kBoxSet) == 0) {
        set_box(rdram, kBoxDrawn, 160 * 256, 128 * 256, 160 * 256, 128 * 256);
        MEM_BU(kBoxSet) = 1;
    }
    int32_t longest = 0;
    for (int32_t i = 0; i < count; i++) {
        call_with(rdram, ctx, kStringLength, MEM_WU(list + 4 * static_cast<uint32_t>(i)));
        longest = std::max(longest, reg32s(ctx, v0));
    }
    const int32_t w = longest * (MEM_BU(kTextSet) == 0 ? 8 : 7);
    const int32_t half = w / 2;
    set_box(rdram, kBoxTarget, (160 - half) * 256, top * 256, (w - half + 167) * 256, (top + 11 * lines) * 256);
}

extern "C" void func_8005BBF0(uint8_t* rdram, MipsContext* ctx) {
    (void)ctx;
    // Collapses the drawn box to the point 160,128 and the target to a 20-wide line, so the next
    // func_8005BAAC starts again from the point.
    set_box(rdram, kBoxDrawn, 160 * 256, 128 * 256, 160 * 256, 128 * 256);
    set_box(rdram, kBoxTarget, 150 * 256, 128 * 256, 170 * 256, 128 * 256);
    MEM_BU(kBoxSet) = 0;
    MEM_BU(kPauseByte) = 0;
}

// For every entry on every call, progress ages and expires after 30 frames; then a pad-1 press
// either matches the next button and advances, or resets progress to 0, and a failing press is not
// retried as a first button. Example: for X, Y, 0xFFFF, X takes progress to 1 and Y within 30
// frames to 2; halfword 2 is 0xFFFF, so progress resets and the effect runs.
extern "C" void func_8005B70C(uint8_t* rdram, MipsContext* ctx) {
    int32_t sound = -1;
    for (uint32_t i = 0; i < kSequenceCount; i++) {
        const uint32_t entry = kSequences + kSequenceSize * i;
        const uint32_t buttons = MEM_HU(kPressed1);
        if (MEM_HU(entry + 4) != 0) {
            MEM_WU(entry + 8) += 1;
            if (MEM_WU(entry + 8) > kSequenceGap) MEM_HU(entry + 4) = 0;
        }
        if (MEM_HU(entry + 4) == 0) MEM_WU(entry + 8) = 0;
        if (buttons == 0) continue;
        const uint32_t sequence = MEM_WU(entry);
        if (buttons != MEM_HU(sequence + 2 * MEM_HU(entry + 4))) {
            MEM_HU(entry + 4) = 0;
            continue;
        }
        MEM_HU(entry + 4) += 1;
        MEM_WU(entry + 8) = 0;
        if (MEM_HU(sequence + 2 * MEM_HU(entry + 4)) != 0xFFFF) continue;
        MEM_HU(entry + 4) = 0;
        sequence_effect(rdram, ctx, i, sound);
    }
}

// Sets kPauseMenu to 1 in the special states, when the player count is 0 or less, or when every
// present player is settled; otherwise it stays 0.
extern "C" void func_8005B670(uint8_t* rdram, MipsContext* ctx) {
    call_function(rdram, ctx, kSpecialState);
    if (reg32(ctx, v0) != 0) {
        MEM_BU(kPauseMenu) = 1;
        return;
    }
    MEM_BU(kPauseMenu) = 0;
    if (MEM_W(kPlayerCountWord) <= 0) {
        MEM_BU(kPauseMenu) = 1;
        return;
    }
    for (const uint32_t word : {obj::kPlayer1, kPlayer2}) {
        const uint32_t player = MEM_WU(word);
        if (player == 0) continue;
        if (!player_settled(rdram, player)) return;
    }
    MEM_BU(kPauseMenu) = 1;
}
