// The controller around text on the screen: the message box (advance, wait, close, yes/no
// questions, and the level that starts after a level message), and the pause button, the
// notice, the text box's animation and the cursor of an open dialog.
#include <game/draw/functions.h>

using namespace game;
using namespace game::draw;
using namespace mips_reg;

namespace {

constexpr uint32_t kEmitterSound = 0x8005DC84, kRecordPickup = 0x8005F2A4, kStartLevel = 0x80056CEC;
constexpr uint32_t kButtonSequences = 0x8005B70C, kEase = 0x8005C654, kCloseDialog = 0x8005BA70;
constexpr uint32_t kOpenDialog = 0x8005BC54, kDialogButtons = 0x8005B9C4, kPauseToggle = 0x8005C960;
constexpr uint32_t kSound = 0x8005DAA4;
constexpr uint32_t kTransitionByte = 0x8012BFC4;
constexpr uint32_t kNoticeDismissed = 0x801C3CA4;
// Player 0's object is always passed to the level sound, while player 1's object is passed only
// when its word is nonzero.
constexpr uint32_t kPlayerObjects[2] = {0x801D2190, 0x801D3090};

constexpr uint32_t kLevelSound = 0x201;
constexpr int32_t kLevelDelay = 81;
// Pending values 48 to 55 start level `pending - 48`, so 51 starts level 3. Value 56 starts level
// 9 and plays no level sound. Every level is started in mode 2.
constexpr uint32_t kLevelMessageBase = 48, kLastLevelMessage = 56, kLastLevel = 9, kLevelMode = 2;
// The closing box's lower-right corner (both words) goes to the centre line.
constexpr uint32_t kBoxCentreY = 128 * 256;
constexpr uint32_t kCursorSound = 2, kChooseSound = 3, kBackSound = 13;

// Reads the first word of the player's 24-byte record, so player 1's word is at kPressed + 24.
uint32_t pressed(uint8_t* rdram, uint32_t player) {
    return MEM_WU(kPressed + kPressedSize * player);
}

bool two_players(uint8_t* rdram) {
    return MEM_W(kPlayerCount) == 2;
}

void sound(uint8_t* rdram, MipsContext* ctx, uint32_t id) {
    call_with_args(rdram, ctx, kSound, {id});
}

// The next entry of the dialog in one direction, wrapping at both ends. Entry 1 of the main
// dialog is passed over until the button sequences are open.
void move_cursor(uint8_t* rdram, MipsContext* ctx, int32_t step) {
    const uint32_t menu = MEM_WU(kDialogWord);
    const int32_t count = MEM_BU(menu + dialog::kCount);
    // Moves one step and wraps. With 5 entries, -1 from entry 0 gives 4, and +1 from entry 4 gives
    // 5, which becomes 0.
    auto once = [&] {
        int32_t at = MEM_H(kCursor) + step;
        if (at < 0) at = count - 1;
        if (at >= count) at = 0;
        MEM_H(kCursor) = static_cast<int16_t>(at);
    };
    // The cursor sound plays once per move, even when entry 1 is skipped.
    sound(rdram, ctx, kCursorSound);
    once();
    // Moving down from 0 lands on 1 and then 2. Moving up from 2 lands on 1 and then 0.
    if (MEM_BU(kSequenceMode) == 0 && menu == kMainDialog && MEM_H(kCursor) == 1) once();
}

void pause_toggle(uint8_t* rdram, MipsContext* ctx) {
    call_function(rdram, ctx, kPauseToggle);
}

} // namespace

extern "C" void func_8005FBEC(uint8_t* rdram, MipsContext* ctx) {
    // Nothing here runs while a notice is shown, so neither the message box nor a pending level
    // advances.
    if (MEM_BU(kNoticeByte) != 0) return;
    if (MEM_BU(kMessageOpen) != 0) {
        if (MEM_BU(kDialogByte) != 0) return;
        // The level delay only counts frames with no message open, because the count is cleared on
        // every frame a message is open.
        MEM_W(kPendingFrames) = 0;
        const int32_t state = MEM_W(kMessageState);
        // A sets the answer to 1 and B sets it to 0. B is tested last, so pressing both gives 0.
        // Clearing the countdown lets this frame reach the close in the switch below.
        if (state == 3) {
            const uint32_t buttons = pressed(rdram, 0);
            if (buttons & kButtonA) {
                MEM_W(kAnswer) = 1;
                MEM_W(kMessageCountdown) = 0;
            }
            if (buttons & kButtonB) {
                MEM_W(kAnswer) = 0;
                MEM_W(kMessageCountdown) = 0;
            }
        }
        if (MEM_W(kMessageCountdown) != 0) {
            // A question waits for its answer with the countdown as it is.
            if (state != 3) MEM_W(kMessageCountdown) = MEM_W(kMessageCountdown) - 1;
            return;
        }
        switch (state) {
        // A countdown of 1 is used up by the next frame, so a character appears every second
        // frame. State 1 changes nothing here.
        case 0:
            MEM_W(kMessageShown) = MEM_W(kMessageShown) + 1;
            MEM_W(kMessageCountdown) = 1;
            break;
        case 2:
        case 3: MEM_B(kMessageOpen) = 0; break;
        default: break;
        }
        return;
    }

    const uint32_t pending = MEM_WU(kPendingLevel);
    if (pending == 0) return;
    // The level sound plays only on the first counted frame, while the count is still 0.
    if (MEM_W(kPendingFrames) == 0 && pending != kLastLevelMessage) {
        call_with_args(rdram, ctx, kEmitterSound, {kLevelSound, MEM_WU(kPlayerObjects[0])});
        if (MEM_WU(kPlayerObjects[1]) != 0)
            call_with_args(rdram, ctx, kEmitterSound, {kLevelSound, MEM_WU(kPlayerObjects[1])});
    }
    MEM_W(kPendingFrames) = MEM_W(kPendingFrames) + 1;
    // The level starts after 81 counted frames. Clearing the pending word makes this happen once.
    if (MEM_W(kPendingFrames) == kLevelDelay) {
        call_with_args(rdram, ctx, kRecordPickup, {0xFFFFFFFF});
        const uint32_t level = pending == kLastLevelMessage ? kLastLevel : pending - kLevelMessageBase;
        call_with_args(rdram, ctx, kStartLevel, {level, kLevelMode});
        MEM_WU(kPendingLevel) = 0;
    }
}

extern "C" void func_8005C9E0(uint8_t* rdram, MipsContext* ctx) {
    // While the delay is nonzero it counts down by one per frame, and no other input is read.
    if (MEM_BU(kInputDelay) != 0) {
        MEM_BU(kInputDelay) = static_cast<uint8_t>(MEM_BU(kInputDelay) - 1);
        return;
    }

    if (MEM_BU(kMenuBoxShown) != 0) {
        bool moved = false;
        // Each of the four corner words eases toward its target. If any corner moved this frame,
        // input waits until the box settles.
        for (uint32_t i = 0; i < 4; i++) {
            const uint32_t corner = kMenuBoxCorners + 4 * i;
            const uint32_t eased =
                call_with_args(rdram, ctx, kEase, {MEM_WU(corner), MEM_WU(kMenuBoxTargets + 4 * i), 1});
            moved |= eased != MEM_WU(corner);
            MEM_WU(corner) = eased;
        }
        if (moved) return;
        // A settled box is hidden only when no dialog or notice is using it.
        if (MEM_BU(kDialogByte) == 0 && MEM_BU(kNoticeByte) == 0) MEM_B(kMenuBoxShown) = 0;
    }

    if (MEM_BU(kNoticeByte) != 0) {
        // In a two-player game either player's pause dismisses the notice. The function returns
        // either way, so a notice takes all input.
        if ((pressed(rdram, 0) & kPauseBit) || (two_players(rdram) && (pressed(rdram, 1) & kPauseBit))) {
            MEM_W(kNoticeDismissed) = 1;
            MEM_B(kNoticeByte) = 0;
            call_with_args(rdram, ctx, kCloseDialog, {kBoxCentreY});
        }
        return;
    }

    if (MEM_BU(kDialogByte) != 0 && MEM_BU(kTransitionByte) == 0) {
        if (MEM_BU(kSequenceMode) != 0) call_function(rdram, ctx, kButtonSequences);
        call_function(rdram, ctx, kDialogButtons);
        // Only the low 16 bits of the routine's v0 are used as the button mask.
        const uint32_t buttons = reg32(ctx, v0) & 0xFFFF;
        if (buttons & kButtonUp) move_cursor(rdram, ctx, -1);
        if (buttons & kButtonDown) move_cursor(rdram, ctx, 1);
        const uint32_t menu = MEM_WU(kDialogWord);
        if (buttons & kButtonA) {
            sound(rdram, ctx, kChooseSound);
            // The cursor indexes the dialog's table of routine addresses, and the chosen routine
            // is called. The return skips the pause handling for this frame.
            const uint32_t entry = MEM_WU(MEM_WU(menu + dialog::kEntries) + 4 * static_cast<uint32_t>(MEM_H(kCursor)));
            call_function(rdram, ctx, entry);
            return;
        }
        if (buttons & kButtonB) {
            const uint32_t parent = MEM_WU(menu + dialog::kParent);
            // A top-level dialog, whose parent is 0, ignores B and plays no sound.
            if (parent != 0) {
                sound(rdram, ctx, kBackSound);
                call_with_args(rdram, ctx, kOpenDialog, {parent});
            }
        }
    }

    if (MEM_WU(kDialogWord) == kQuietDialog) return;
    // In a one-player game, pausing always makes player 0 the dialog player.
    if (!two_players(rdram)) {
        if (pressed(rdram, 0) & kPauseBit) {
            MEM_B(kDialogPlayer) = 0;
            pause_toggle(rdram, ctx);
        }
    } else if (MEM_BU(kDialogByte) != 0) {
        // While a dialog is open in a two-player game, only the player who opened it can pause.
        if (pressed(rdram, MEM_BU(kDialogPlayer)) & kPauseBit) pause_toggle(rdram, ctx);
    } else {
        if (pressed(rdram, 0) & kPauseBit) {
            MEM_B(kDialogPlayer) = 0;
            pause_toggle(rdram, ctx);
        }
        // When both players press pause in the same frame, the toggle runs twice and player 1
        // becomes the dialog player.
        if (pressed(rdram, 1) & kPauseBit) {
            MEM_B(kDialogPlayer) = 1;
            pause_toggle(rdram, ctx);
        }
    }
}
