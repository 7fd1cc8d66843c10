// Opening and closing dialogs, the pause toggle and the actions of dialog entries.
#include "calls.h"

using namespace game;
using namespace game::screens;

namespace {

// Writes the same value to ports 0 and 1, so both always change together: 0 when a pause ends, 1
// when it opens.
void set_ports(uint8_t* rdram, MipsContext* ctx, uint32_t value) {
    call(rdram, ctx, kSetPort, {0, value});
    call(rdram, ctx, kSetPort, {1, value});
}

void open_dialog(uint8_t* rdram, MipsContext* ctx, uint32_t definition) {
    call(rdram, ctx, 0x8005BC54, {definition});
}

void close_dialog(uint8_t* rdram, MipsContext* ctx) {
    call(rdram, ctx, 0x8005BA70);
}

// The dialog is closed before the scene is asked for, and the flow argument is always 1, which
// func_80056CEC stores as the flow byte.
void start_scene_closed(uint8_t* rdram, MipsContext* ctx, uint32_t scene) {
    close_dialog(rdram, ctx);
    call(rdram, ctx, 0x80056CEC, {scene, 1});
}

// player_word holds a pointer to a player object. A null pointer means no player and never blocks;
// otherwise only the kNoPause bit of the word at offset 4 decides.
bool blocks_pause(uint8_t* rdram, uint32_t player_word) {
    const uint32_t object = MEM_WU(player_word);
    return object != 0 && (MEM_WU(object + 4) & kNoPause) != 0;
}

} // namespace

// a0 is the definition. At game state 0 the pause dialog is swapped for the start-pause one. The
// counts of both pause dialogs are rewritten on every opening from kLongPause (4 and 3 when set, 3
// and 2 otherwise) before the chosen count is read, so a change of that byte shows on the next
// opening.
extern "C" void func_8005BC54(uint8_t* rdram, MipsContext* ctx) {
    uint32_t definition = reg32(ctx, 4);
    if (MEM_W(kGameState) == 0 && definition == kPauseDialog) definition = kStartPauseDialog;
    MEM_WU(kDialogWord) = definition;
    MEM_BU(kPauseByte) = 1;
    MEM_HU(kDialogCursor) = 0;
    MEM_BU(kDialogDelay) = 2;
    const bool longer = MEM_BU(kLongPause) != 0;
    MEM_BU(kPauseDialog + dialog::kCount) = longer ? 4 : 3;
    MEM_BU(kStartPauseDialog + dialog::kCount) = longer ? 3 : 2;
    const uint32_t n = MEM_BU(definition + dialog::kCount);
    // The strings word is picked by the text set, one word per set. The box then gets n+1 strings
    // at top 84 over n+2 lines; for example, a count of 3 gives 4 strings and 5 lines.
    const uint32_t strings = MEM_WU(definition + dialog::kStrings + 4 * MEM_BU(kTextSet));
    call(rdram, ctx, kLayoutBox, {strings, n + 1, 84, n + 2});
}

// The targets are in 1/256 pixel units, so 160*256 = 40960 and 128*256 = 32768. Clearing the pause
// byte and dialog word lets the next opening start fresh.
extern "C" void func_8005BA70(uint8_t* rdram, MipsContext*) {
    // The box shrinks away to the point (160, 128).
    MEM_WU(kMenuBoxTargets) = 160 * 256;
    MEM_WU(kMenuBoxTargets + 4) = 128 * 256;
    MEM_WU(kMenuBoxTargets + 8) = 160 * 256;
    MEM_WU(kMenuBoxTargets + 12) = 128 * 256;
    MEM_BU(kPauseByte) = 0;
    MEM_WU(kDialogWord) = 0;
}

// Ends the pause silently: ports to 0, a pak scan requested, voices unpaused, dialog closed. It
// matches the open-pause branch of func_8005C564 without the sound.
extern "C" void func_8005BD20(uint8_t* rdram, MipsContext* ctx) {
    set_ports(rdram, ctx, 0);
    MEM_WU(kPakScanRequest) = 1;
    call(rdram, ctx, kPauseVoices, {0});
    close_dialog(rdram, ctx);
}

// Toggles on kPauseByte. When a dialog is up it undoes the pause and closes it. Otherwise it
// pauses with ports at 1 and sound 1, then opens the second pause dialog for which 1, the pause
// dialog for which 0, and no dialog for any other value.
extern "C" void func_8005C564(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t which = reg32(ctx, 4);
    if (MEM_BU(kPauseByte) != 0) {
        set_ports(rdram, ctx, 0);
        MEM_WU(kPakScanRequest) = 1;
        call(rdram, ctx, kPauseVoices, {0});
        call(rdram, ctx, kPlaySound, {1});
        close_dialog(rdram, ctx);
        return;
    }
    set_ports(rdram, ctx, 1);
    call(rdram, ctx, kPauseVoices, {1});
    call(rdram, ctx, kPlaySound, {1});
    call(rdram, ctx, kSetPauseMenu);
    if (which == 1) {
        // Only the low byte of the controller word is kept; it is recorded both as the pak port
        // and as the dialog's player.
        const uint8_t controller = static_cast<uint8_t>(MEM_WU(kMenuController));
        MEM_BU(kPakPort) = controller;
        MEM_BU(kDialogPlayer) = controller;
        open_dialog(rdram, ctx, kSecondPauseDialog);
    } else if (which == 0) {
        open_dialog(rdram, ctx, kPauseDialog);
    }
}

extern "C" void func_8005C960(uint8_t* rdram, MipsContext* ctx) {
    // The pause is refused while a fade is under way or while a present player's object carries
    // kNoPause. Player 2 is checked only in a two-player game.
    if (MEM_HU(kFadeLevel) != 0) return;
    // An absent player does not block the pause.
    if (blocks_pause(rdram, kPlayer1)) return;
    if (MEM_BU(kPlayerCount) == 2 && blocks_pause(rdram, kPlayer2)) return;
    // Buttons are cleared before the pause opens, so the press that asked for it is not read again
    // by the dialog.
    call(rdram, ctx, 0x80003F94);
    call(rdram, ctx, 0x8005C564, {0});
}

extern "C" void func_8005BD68(uint8_t* rdram, MipsContext* ctx) {
    // a0 is stored as the next game state before the play entry is requested; the pause is then
    // ended through func_8005BD20.
    MEM_WU(kNextGameState) = reg32(ctx, 4);
    call(rdram, ctx, kRequestMode, {kPlayEntry});
    call(rdram, ctx, 0x8005BD20);
}

// The actions that go to game state k, 0x1C bytes apart from 0x8005BD9C.
#define SCREENS_GAME_STATE_ACTION(hex, k)                                                                              \
    static_assert(0x##hex##u == 0x8005BD9Cu + 0x1Cu * (k));                                                            \
    extern "C" void func_##hex(uint8_t* rdram, MipsContext* ctx) {                                                     \
        call(rdram, ctx, 0x8005BD68, {k});                                                                             \
    }
// Each pair in SCREENS_GAME_STATE_ACTIONS gives one action. The static_assert stops the build if
// an address is not 0x8005BD9C + 0x1C*k; for example, k = 2 must be 0x8005BDD4.
SCREENS_GAME_STATE_ACTIONS(SCREENS_GAME_STATE_ACTION)
#undef SCREENS_GAME_STATE_ACTION

// Actions that open another dialog.
#define SCREENS_OPEN_ACTION(hex, definition)                                                                           \
    extern "C" void func_##hex(uint8_t* rdram, MipsContext* ctx) {                                                     \
        open_dialog(rdram, ctx, definition);                                                                           \
    }
SCREENS_OPEN_ACTION(8005C2A4, 0x8009DB9C)
SCREENS_OPEN_ACTION(8005C2C4, 0x8009D988)
SCREENS_OPEN_ACTION(8005C2E4, 0x8009D9C4)
SCREENS_OPEN_ACTION(8005C304, 0x8009DA00)
SCREENS_OPEN_ACTION(8005C324, 0x8009DA3C)
SCREENS_OPEN_ACTION(8005C344, 0x8009DA78)
SCREENS_OPEN_ACTION(8005C364, 0x8009DAB4)
SCREENS_OPEN_ACTION(8005C424, 0x8009DAF8)
SCREENS_OPEN_ACTION(8005C4A0, 0x8009DB2C)
SCREENS_OPEN_ACTION(8005C4C0, 0x8009D920)
SCREENS_OPEN_ACTION(8005C4E0, 0x8009D94C)
SCREENS_OPEN_ACTION(8005C500, 0x8009DB5C)
#undef SCREENS_OPEN_ACTION

extern "C" void func_8005C384(uint8_t* rdram, MipsContext* ctx) {
    // These four actions differ only in the scene they start: 0, 1, 10 and 11.
    start_scene_closed(rdram, ctx, 0);
}
extern "C" void func_8005C3AC(uint8_t* rdram, MipsContext* ctx) {
    start_scene_closed(rdram, ctx, 1);
}
extern "C" void func_8005C3D4(uint8_t* rdram, MipsContext* ctx) {
    start_scene_closed(rdram, ctx, 10);
}
extern "C" void func_8005C3FC(uint8_t* rdram, MipsContext* ctx) {
    start_scene_closed(rdram, ctx, 11);
}

extern "C" void func_8005C1C4(uint8_t* rdram, MipsContext* ctx) {
    // When the special-state call returns non-zero the racers are restored first. Voices are then
    // released before the main menu entry sets its screen.
    if (call(rdram, ctx, kSpecialState) != 0) call(rdram, ctx, kRestoreRacers, {1});
    close_dialog(rdram, ctx);
    call(rdram, ctx, kReleaseVoices);
    call(rdram, ctx, kMainMenuEntry);
}

extern "C" void func_8005C20C(uint8_t* rdram, MipsContext* ctx) {
    if (call(rdram, ctx, kSpecialState) != 0) call(rdram, ctx, kRestoreRacers, {1});
    // In a level (non-zero game state) it leaves at once, with ports at 0 and the dialog closed.
    // At game state 0 it only requests func_8005C1C4 as the next mode, which closes the dialog
    // there.
    if (MEM_W(kGameState) != 0) {
        set_ports(rdram, ctx, 0);
        call(rdram, ctx, kLeaveLevel);
        close_dialog(rdram, ctx);
    } else {
        call(rdram, ctx, kRequestMode, {kLeaveToMenu});
    }
}

extern "C" void func_8005C284(uint8_t* rdram, MipsContext* ctx) {
    // Takes the same leaving path as func_8005C20C at game state 0, but without the special-state
    // check.
    call(rdram, ctx, kRequestMode, {kLeaveToMenu});
}

extern "C" void func_8005C520(uint8_t* rdram, MipsContext* ctx) {
    call(rdram, ctx, kRequestMode, {kSaveScreen});
}

extern "C" void func_8005C444(uint8_t* rdram, MipsContext* ctx) {
    // Switches to screen state 15 with the world held, clears kHeldOptions and marks options open.
    // The ports go back to 0.
    close_dialog(rdram, ctx);
    MEM_BU(kScreenState) = 15;
    MEM_BU(kWorldHeld) = 1;
    MEM_BU(kHeldOptions) = 0;
    MEM_BU(kOptionsOpen) = 1;
    set_ports(rdram, ctx, 0);
}

extern "C" void func_8005C540(uint8_t* rdram, MipsContext* ctx) {
    // After the pause ends, func_80057A18 shows the startup box only if its option byte is set.
    call(rdram, ctx, 0x8005BD20);
    call(rdram, ctx, 0x80057A18);
}
