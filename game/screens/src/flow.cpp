// The scene start, the play entries and the entries of the front-end screens.
#include "calls.h"

using namespace game;
using namespace game::screens;

namespace {

// The display option indexes a byte table of display modes; only option 2 marks the display as
// wide.
void set_display_from_option(uint8_t* rdram) {
    const uint32_t option = MEM_BU(kDisplayOption);
    MEM_WU(kDisplayMode) = MEM_BU(kDisplayModes + option);
    MEM_BU(kWideDisplay) = option == 2 ? 1 : 0;
}

// a0 is the scene and a1 the flow byte, truncated to 8 bits. The handler is only requested as the
// next mode, so the scene is started later by code reading kRequestedScene.
void start_scene(uint8_t* rdram, MipsContext* ctx, uint32_t handler) {
    MEM_WU(kRequestedScene) = reg32(ctx, 4);
    MEM_BU(kFlow) = static_cast<uint8_t>(reg32(ctx, 5));
    call(rdram, ctx, kRequestMode, {handler});
}

} // namespace

extern "C" void func_80056CEC(uint8_t* rdram, MipsContext* ctx) {
    start_scene(rdram, ctx, kSceneStart);
}

// Requests func_80056CA0, which in turn calls kSceneStart (func_80056D1C), so both entries reach
// the same scene start.
extern "C" void func_80056CBC(uint8_t* rdram, MipsContext* ctx) {
    start_scene(rdram, ctx, kSceneHandler);
}

extern "C" void func_80056CA0(uint8_t* rdram, MipsContext* ctx) {
    call(rdram, ctx, kSceneStart);
}

extern "C" void func_80056D1C(uint8_t* rdram, MipsContext* ctx) {
    // The scene is recorded in kEnteredScene before its kind is checked, so it is kept on both
    // paths.
    const uint32_t scene = MEM_WU(kRequestedScene);
    MEM_WU(kEnteredScene) = scene;
    const int32_t kind = MEM_B(kSceneKinds + scene);
    MEM_W(kSceneKind) = kind;
    // A kind of -1 in the signed byte table means no screen for this scene, and the flow advances
    // instead. Any other kind enters screen state 20 with the world held.
    if (kind == -1) {
        call(rdram, ctx, kFlowStep);
        return;
    }
    MEM_BU(kScreenState) = 20;
    MEM_BU(kWorldHeld) = 1;
}

extern "C" void func_80057978(uint8_t* rdram, MipsContext* ctx) {
    // enter_screen puts sub-state 14 under screen state 22. The phase is reset so the screen
    // starts from its first step; ports 0 and 1 are set to 0 and the box is reset.
    enter_screen(rdram, 14);
    MEM_WU(kScreenPhase) = 0;
    MEM_WU(kPakScanRequest) = 1;
    set_display_from_option(rdram);
    call(rdram, ctx, kSetPort, {0, 0});
    call(rdram, ctx, kSetPort, {1, 0});
    call(rdram, ctx, kResetBox);
}

extern "C" void func_80057A18(uint8_t* rdram, MipsContext* ctx) {
    // Nothing is shown when the option byte is zero. The delay of 5 is set only when kBoxSet is
    // zero.
    if (MEM_BU(kStartupBoxOption) == 0) return;
    MEM_BU(kStartupBox) = 1;
    if (MEM_BU(kBoxSet) == 0) MEM_BU(kDialogDelay) = 5;
    // Adding 28 skips 7 words, so the box starts at the eighth string of the set's table. It shows
    // 4 strings at top 96 over 4 lines.
    const uint32_t strings = MEM_WU(kStringTables + 4 * MEM_BU(kTextSet)) + 28;
    call(rdram, ctx, kLayoutBox, {strings, 4, 96, 4});
}

extern "C" void func_80057A88(uint8_t* rdram, MipsContext* ctx) {
    // A new game clears both the continued flag and the next game state; func_80057AB8 keeps the
    // next game state.
    MEM_WU(kContinued) = 0;
    MEM_WU(kNextGameState) = 0;
    call(rdram, ctx, kPlayEntry);
    call(rdram, ctx, 0x80057A18);
}

extern "C" void func_80057AB8(uint8_t* rdram, MipsContext* ctx) {
    MEM_WU(kContinued) = 1;
    call(rdram, ctx, kPlayEntry);
    call(rdram, ctx, 0x80057A18);
}

extern "C" void func_80057AE4(uint8_t* rdram, MipsContext* ctx) {
    MEM_WU(kContinued) = 1;
    MEM_WU(kPakScanRequest) = 1;
    // With kLargeMemory set, it goes through screen state 32 with sub-state 11, after the display
    // is set from the option. Otherwise it enters state 11 directly.
    if (MEM_BU(kLargeMemory) != 0) {
        set_display_from_option(rdram);
        MEM_BU(kSubState) = 11;
        MEM_BU(kScreenState) = 32;
    } else {
        MEM_BU(kScreenState) = 11;
    }
    call(rdram, ctx, kFadeIn);
}

extern "C" void func_80057B88(uint8_t* rdram, MipsContext* ctx) {
    MEM_WU(kFollowFrames) = 1;
    MEM_WU(kDemoWord) = 0;
    MEM_BU(kPlayerCount) = 1;
    MEM_BU(kChoice1) = 0;
    // The old demo flag is read before the flag is set to 1 and is kept in kDemoPrevious.
    const uint32_t previous = MEM_BU(kDemoFlag);
    MEM_BU(kDemoFlag) = 1;
    MEM_WU(kDemoPrevious) = previous;
    call(rdram, ctx, kPlayEntry);
}

extern "C" void func_8006D12C(uint8_t* rdram, MipsContext*) {
    // Drawing is switched off so the draw routine skips frames until the update sets it.
    MEM_WU(kDisplayMode) = 2;
    enter_screen(rdram, 24);
    MEM_BU(kWideDisplay) = 0;
    MEM_BU(kDrawing) = 0;
    MEM_WU(kScreenPhase) = 0;
}

extern "C" void func_8006D16C(uint8_t* rdram, MipsContext* ctx) {
    MEM_WU(kDisplayMode) = 2;
    enter_screen(rdram, 31);
    MEM_BU(kWideDisplay) = 0;
    MEM_BU(kDrawing) = 0;
    MEM_WU(kScreenPhase) = 0;
    call(rdram, ctx, kReleaseVoices);
    // Unlike the main menu entry, this one releases the voices and waits for the loader.
    call(rdram, ctx, kWaitLoader);
}

extern "C" void func_80059318(uint8_t* rdram, MipsContext*) {
    MEM_WU(kDisplayMode) = 2;
    enter_screen(rdram, 8);
    MEM_BU(kWideDisplay) = 0;
}

extern "C" void func_8005A994(uint8_t* rdram, MipsContext* ctx) {
    enter_screen(rdram, 29);
    MEM_WU(kDisplayMode) = 0;
    MEM_BU(kWideDisplay) = 0;
    MEM_HU(kScrollOffset) = 296;
    MEM_HU(kScrollLine) = 0;
    call(rdram, ctx, kFadeIn);
    MEM_BU(kDrawing) = 0;
    MEM_HU(kScrollLeave) = 0;
    call(rdram, ctx, kReleaseVoices);
    call(rdram, ctx, 0x800575FC);
}

extern "C" void func_8005A340(uint8_t* rdram, MipsContext* ctx) {
    enter_screen(rdram, 28);
    MEM_WU(kDisplayMode) = 0;
    MEM_BU(kWideDisplay) = 0;
    call(rdram, ctx, kFadeIn);
    // 255 marks no music voice, so the next func_800575FC call starts the music.
    MEM_BU(kMusicVoice) = 255;
    MEM_HU(kLogoTimer) = 0;
    MEM_BU(kDrawing) = 0;
    // Without kLargeMemory the logo steps are skipped and the notice (step 3) shows at once, with
    // the timer at 0.
    MEM_BU(kLogoStep) = MEM_BU(kLargeMemory) != 0 ? 0 : 3;
}

extern "C" void func_8005A6C0(uint8_t* rdram, MipsContext* ctx) {
    enter_screen(rdram, 30);
    MEM_WU(kDisplayMode) = 0;
    MEM_BU(kWideDisplay) = 0;
    call(rdram, ctx, kFadeIn);
    MEM_BU(kDrawing) = 0;
    MEM_BU(kLeaving) = 0;
    MEM_BU(kTextSetChoice) = 0;
}

// Forgets the buttons that opened the pause dialog.
extern "C" void func_80003F94(uint8_t* rdram, MipsContext* ctx) {
    call(rdram, ctx, kClearButtons);
}
