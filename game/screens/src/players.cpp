// The player selection screen (state 27).
#include "calls.h"

using namespace game;
using namespace game::screens;

namespace {

// Runs the screen where one player picks a side and a second player can join. func_80059C50 resets
// the display flags, starts with one player and places each marker at its choice times 128. On the
// first update func_80059FD4 only does setup and returns. After that it reads the pads while
// kLeaving is 0, counts down after a confirm, or waits for the fade after a back press, then sets
// kDrawing. func_80059CE4 draws nothing until kDrawing is set; it then moves each marker toward
// its choice times 128 and draws the marker models and the text. choose keeps the two choices
// opposite, so kChoice1 and kChoice2 always hold 0 and 1 in some order.
void choose(uint8_t* rdram, MipsContext* ctx, uint32_t player, uint32_t other, uint8_t choice) {
    // Sound 12 plays only when the side actually changes, so pressing toward the side already held
    // is silent.
    if (MEM_BU(player) != choice) call(rdram, ctx, kPlaySound, {12});
    MEM_BU(player) = choice;
    // The other player gets the opposite side: a choice of 0 gives them 1, and 1 gives them 0.
    MEM_BU(other) = choice ^ 1;
}

void draw_markers(uint8_t* rdram, MipsContext* ctx, uint32_t marker, uint32_t second_model, int32_t bob, int32_t spin) {
    // A settled marker holds 0 or 128, so subtracting 64 gives -64 or +64; scaled by 1024, a
    // marker at 128 gives x = 65536.
    const int32_t x = (MEM_W(marker) - 64) * 1024;
    draw_model(rdram, ctx, x, (bob + 32) * 1024, static_cast<uint32_t>(spin), 29);
    draw_model(rdram, ctx, x, (bob + 64) * 1024, 0, second_model);
}

} // namespace

extern "C" void func_80059C50(uint8_t* rdram, MipsContext* ctx) {
    call(rdram, ctx, 0x80058C98);
    call(rdram, ctx, 0x80058D18);
    enter_screen(rdram, 27);
    MEM_WU(kDisplayMode) = 0;
    MEM_BU(kWideDisplay) = 0;
    MEM_WU(kScreenPhase) = 0;
    call(rdram, ctx, 0x80057D78);
    // Clearing kDrawing keeps func_80059CE4 from drawing until the update has passed its setup
    // frame.
    MEM_BU(kDrawing) = 0;
    // Play starts with one player; a second joins when controller 2 presses A or Start.
    MEM_BU(kPlayerCount) = 1;
    // Each marker starts on its current choice, so it does not slide when the screen opens.
    MEM_WU(kMarker1) = MEM_BU(kChoice1) * 128u;
    MEM_WU(kMarker2) = MEM_BU(kChoice2) * 128u;
}

extern "C" void func_80059FD4(uint8_t* rdram, MipsContext* ctx) {
    if (MEM_WU(kScreenPhase) == 0) {
        call(rdram, ctx, kEnterFrontEnd);
        call(rdram, ctx, kFadeIn);
        MEM_BU(kLeaving) = 0;
        MEM_WU(kDepth) = 0;
        call(rdram, ctx, 0x800589C0, {kPlayersMenu, static_cast<uint32_t>(-1)});
        MEM_W(kCamera) = 0;
        MEM_W(kCamera + 4) = -50;
        MEM_W(kCamera + 8) = 0;
        MEM_W(kCamera + 12) = 0;
        MEM_W(kCamera + 16) = 100;
        MEM_W(kCamera + 20) = 0;
        MEM_WU(kScreenPhase) = 1;
        return;
    }
    // kLeaving is 0 while choosing, 1 while counting down after a confirm and 255 while backing
    // out; any other value goes straight to the redraw.
    const uint8_t leaving = MEM_BU(kLeaving);
    if (leaving == 1) {
        // The guard stops a zero countdown from wrapping to 255. From the 30 set on confirm, the
        // 30th update after the confirm reaches 0 and leaves.
        if (MEM_BU(kStartCountdown) != 0) MEM_BU(kStartCountdown) -= 1;
        if (MEM_BU(kStartCountdown) == 0) {
            call(rdram, ctx, kResetPlayers);
            call(rdram, ctx, 0x80056CEC, {0, 2});
            return;
        }
    } else if (leaving == 255) {
        // Backing out reaches the main menu only once kFadeByte has fallen to 0.
        if (MEM_BU(kFadeByte) == 0) {
            call(rdram, ctx, kMainMenuEntry);
            return;
        }
    } else if (leaving == 0) {
        // Player 1's presses are in the first halfword. Left is tested before right, so if both
        // are pressed in the same frame, right wins.
        const uint32_t pad1 = MEM_HU(kPressed);
        if ((pad1 & kButtonLeft) != 0) choose(rdram, ctx, kChoice1, kChoice2, 0);
        if ((pad1 & kButtonRight) != 0) choose(rdram, ctx, kChoice1, kChoice2, 1);
        const uint32_t buttons = call(rdram, ctx, kMenuButtons);
        if ((buttons & (kButtonA | kButtonStart)) != 0) {
            // With two players, sounds 328 and 329 both play, and then one more plays for player
            // 1's side (329 for choice 1).
            if (MEM_BU(kPlayerCount) == 2) {
                call(rdram, ctx, kPlaySound, {328});
                call(rdram, ctx, kPlaySound, {329});
            }
            call(rdram, ctx, kPlaySound, {MEM_BU(kChoice1) != 0 ? 329u : 328u});
            MEM_BU(kLeaving) = 1;
            MEM_BU(kStartCountdown) = 30;
        }
        // If A and B are both pressed in one frame, this branch runs second and leaves kLeaving at
        // 255.
        if ((buttons & kButtonB) != 0) {
            call(rdram, ctx, kPlaySound, {13});
            call(rdram, ctx, kFadeOut);
            MEM_BU(kLeaving) = 255;
        }
        if (MEM_BU(kController2) != 0) {
            const uint32_t pad2 = MEM_HU(kPressed + 2);
            if (MEM_BU(kPlayerCount) == 2) {
                if ((pad2 & kButtonLeft) != 0) choose(rdram, ctx, kChoice2, kChoice1, 0);
                if ((pad2 & kButtonRight) != 0) choose(rdram, ctx, kChoice2, kChoice1, 1);
            } else if ((pad2 & (kButtonA | kButtonStart)) != 0) {
                call(rdram, ctx, kPlaySound, {3});
                MEM_BU(kPlayerCount) = 2;
                return;
            }
        }
    }
    call(rdram, ctx, 0x80058E54);
    MEM_BU(kDrawing) = 1;
}

extern "C" void func_80059CE4(uint8_t* rdram, MipsContext* ctx) {
    // Nothing is drawn until the update has run past its setup phase.
    if (MEM_BU(kDrawing) == 0) return;
    call(rdram, ctx, kView3D);
    call(rdram, ctx, kFrontEndState);
    call(rdram, ctx, kPicture, {0, 0, 32});
    call(rdram, ctx, kScreenView);
    call(rdram, ctx, 0x800587DC);
    // Each frame, the marker is replaced by what 0x80057CE0 returns for the current value, the
    // target (choice times 128) and 2.
    MEM_WU(kMarker1) = call(rdram, ctx, 0x80057CE0, {MEM_WU(kMarker1), MEM_BU(kChoice1) * 128u, 2});
    MEM_WU(kMarker2) = call(rdram, ctx, 0x80057CE0, {MEM_WU(kMarker2), MEM_BU(kChoice2) * 128u, 2});
    const uint32_t frame = MEM_WU(kFrameCounter);
    // The angle steps by 256 per frame over 16 frames, so bob repeats every 16 frames; spin steps
    // by 128 over 32 frames and shifts by one bit less, so it swings twice as wide.
    const int32_t bob = (sine(rdram, (frame % 16) * 256) * 3) >> 13;
    const int32_t spin = (sine(rdram, (frame % 32) * 128) * 3) >> 12;
    const bool two = MEM_BU(kPlayerCount) == 2;
    // After a confirm, the markers are hidden on frames where bit 1 is clear, so they flash every
    // 2 frames.
    if (!(MEM_BU(kLeaving) == 1 && (frame & 0x2) == 0)) {
        call(rdram, ctx, kEnvColour, {255, 255, 255, 255});
        draw_markers(rdram, ctx, kMarker1, 30, bob, spin);
        if (two) draw_markers(rdram, ctx, kMarker2, 31, bob, spin);
    }
    call(rdram, ctx, kFrontEndState);
    // The string table is picked by the text set; entries are words at offsets 0, 4, 8 and so on.
    const uint32_t strings = MEM_WU(kStringTables + 4 * MEM_BU(kTextSet));
    // Bit 0x1000 in x makes the line end at x 288 instead of starting there.
    call(rdram, ctx, kText, {0x1000 + 288, 208, MEM_WU(strings)});
    call(rdram, ctx, kText, {20, 208, MEM_WU(strings + 4)});
    // With one player, only the label for the chosen side is shown; with two players, both labels
    // are.
    if (two || MEM_BU(kChoice1) == 0) call(rdram, ctx, kText, {82, 104, MEM_WU(strings + 8)});
    if (two || MEM_BU(kChoice1) != 0) call(rdram, ctx, kText, {170, 104, MEM_WU(strings + 12)});
    // The join hint appears only when there is one player and controller 2 is present, and it
    // blinks on for 7 of every 16 frames.
    if (!two && MEM_BU(kController2) != 0 && frame % 16 < 7) {
        call(rdram, ctx, kText, {16, 184, MEM_WU(strings + 20)});
        call(rdram, ctx, kText, {16, 192, MEM_WU(strings + 24)});
    }
}
