#pragma once
// Calls of the screens' code: every target goes through the function table, so that the
// routines of other areas (and of this one) can be stood in for.
#include <initializer_list>

#include <game/kit.h>
#include <game/screens/frontend.h>
#include <game/screens/functions.h>

namespace game::screens {

inline uint32_t call(uint8_t* rdram, MipsContext* ctx, uint32_t addr, std::initializer_list<uint32_t> args = {}) {
    return call_with_args(rdram, ctx, addr, args);
}

// Neighbours of other areas.
inline constexpr uint32_t kRequestMode = 0x8005B9E4; // a0 handler
inline constexpr uint32_t kFadeOut = 0x8001550C, kFadeIn = 0x800154F0;
inline constexpr uint32_t kLayoutBox = 0x8005BAAC; // a0 strings, a1 count, a2 top, a3 lines
inline constexpr uint32_t kResetBox = 0x8005BBF0;
inline constexpr uint32_t kSetPort = 0x8002D790; // a0 port, a1 value
inline constexpr uint32_t kReleaseVoices = 0x8005DE70;
inline constexpr uint32_t kWaitLoader = 0x80002E78;
inline constexpr uint32_t kPlaySound = 0x8005DAA4;   // a0 sound
inline constexpr uint32_t kPauseVoices = 0x8005E6B4; // a0 pause byte
inline constexpr uint32_t kVoicePlays = 0x8005E5F4;  // a0 voice, a1 sound
inline constexpr uint32_t kSetPauseMenu = 0x8005B670;
inline constexpr uint32_t kClearButtons = 0x8002D930;
inline constexpr uint32_t kSpecialState = 0x800113DC;
inline constexpr uint32_t kRestoreRacers = 0x800781F4; // a0 = 1
inline constexpr uint32_t kLeaveLevel = 0x8007B7F4;
inline constexpr uint32_t kEnterFrontEnd = 0x80018260;
inline constexpr uint32_t kResetPlayers = 0x80057860;
inline constexpr uint32_t kMenuButtons = 0x8005B970;
inline constexpr uint32_t kStartValues = 0x80059348;
inline constexpr uint32_t kFlowStep = 0x80056D80;
inline constexpr uint32_t kRandom = 0x8005D320; // a0 bound
inline constexpr uint32_t kSaveScreen = 0x8005B55C;
// Drawing.
inline constexpr uint32_t kView3D = 0x80003B98, kFrontEndState = 0x80003E68, kScreenView = 0x80000914;
inline constexpr uint32_t kPicture = 0x8000C480;                             // a0 x, a1 y, a2 picture
inline constexpr uint32_t kEnvColour = 0x80000D64, kPrimColour = 0x80000DD8; // a0..a3 RGBA
inline constexpr uint32_t kModelScale = 0x80000D40;                          // a0, 1024 = 1
inline constexpr uint32_t kDrawFlag = 0x80000DCC;
inline constexpr uint32_t kModel = 0x80000FB0; // a0 x, a1 y, a2, a3, sp+0x10 angle, sp+0x14 model
inline constexpr uint32_t kText = 0x8001F454;  // a0 x, a1 row, a2 text

// Game functions of this area named by address where they are passed as data.
inline constexpr uint32_t kSceneStart = 0x80056D1C, kSceneHandler = 0x80056CA0, kPlayEntry = 0x80057978;
inline constexpr uint32_t kMainMenuEntry = 0x8006D12C, kLeaveToMenu = 0x8005C1C4;

inline void draw_model(uint8_t* rdram, MipsContext* ctx, int32_t x, int32_t y, uint32_t angle, uint32_t model) {
    call_with_args(rdram, ctx, kModel, {static_cast<uint32_t>(x), static_cast<uint32_t>(y), 0, 0, angle, model});
}

// Draws a picture scaled at (x, y) pixels (func_800273E8).
inline void draw_scaled(uint8_t* rdram, MipsContext* ctx, float x, float y, float sx, float sy, uint32_t picture,
                        uint32_t option = 0) {
    StackFrame frame(ctx, 0x20);
    set_freg(ctx, 12, x);
    set_freg(ctx, 14, y);
    set_reg32(ctx, 6, float_to_bits(sx));
    set_reg32(ctx, 7, float_to_bits(sy));
    MEM_WU(frame.base() + 0x10) = picture;
    MEM_WU(frame.base() + 0x14) = 0;
    MEM_WU(frame.base() + 0x18) = option;
    call_function(rdram, ctx, 0x800273E8);
}

inline void enter_screen(uint8_t* rdram, uint32_t state) {
    MEM_BU(kSubState) = static_cast<uint8_t>(state);
    MEM_BU(kScreenState) = 22;
}

inline int32_t sine(uint8_t* rdram, uint32_t angle) {
    return MEM_H(kSine + 2 * (angle & 0xFFF));
}

} // namespace game::screens
