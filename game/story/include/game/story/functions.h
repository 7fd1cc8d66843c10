#pragma once
// The opening pictures, the title start values and small entries around them.
#include <span>

#include <game/kit.h>

extern "C" {
void func_80006CF0(uint8_t* rdram, MipsContext* ctx); // draw routine of the opening pictures
void func_80059348(uint8_t* rdram, MipsContext* ctx); // title start values
void func_80003F70(uint8_t* rdram, MipsContext* ctx); // returns at once
void func_80003F78(uint8_t* rdram, MipsContext* ctx); // ends a port's rumble pattern
void func_800044E0(uint8_t* rdram, MipsContext* ctx); // loads a scene (screen state 20)
void func_80005850(uint8_t* rdram, MipsContext* ctx); // loads the five part blocks
void func_80006BA4(uint8_t* rdram, MipsContext* ctx); // advances a scene (screen state 21)
void func_800058F0(uint8_t* rdram, MipsContext* ctx); // script interpreter
void func_8000661C(uint8_t* rdram, MipsContext* ctx); // camera move step
void func_8000687C(uint8_t* rdram, MipsContext* ctx); // character animation step
void func_800066B4(uint8_t* rdram, MipsContext* ctx); // applies one animation frame
void func_800068FC(uint8_t* rdram, MipsContext* ctx); // actor move step
void func_80006B14(uint8_t* rdram, MipsContext* ctx); // fade step
void func_80006B70(uint8_t* rdram, MipsContext* ctx); // caption typing step
void func_80005504(uint8_t* rdram, MipsContext* ctx); // caption wrap
void func_8000580C(uint8_t* rdram, MipsContext* ctx); // character by animation id
void func_8006C3F0(uint8_t* rdram, MipsContext* ctx); // creates an actor object
void func_80018220(uint8_t* rdram, MipsContext* ctx); // loads the level of the next game state
void func_8000477C(uint8_t* rdram, MipsContext* ctx); // ends a scene
void func_80056D80(uint8_t* rdram, MipsContext* ctx); // next step of the story flow
void func_80035570(uint8_t* rdram, MipsContext* ctx); // rotation, scale and translation matrix
void func_80004BDC(uint8_t* rdram, MipsContext* ctx); // poses a scene character
void func_80004A28(uint8_t* rdram, MipsContext* ctx); // transforms a character's vertices
void func_80004F00(uint8_t* rdram, MipsContext* ctx); // writes a character's polygons
void func_8000541C(uint8_t* rdram, MipsContext* ctx); // caption box and text
void func_800069DC(uint8_t* rdram, MipsContext* ctx); // fade overlay
void func_800055B0(uint8_t* rdram, MipsContext* ctx); // draw routine of a scene (screen state 21)
void func_800047A8(uint8_t* rdram, MipsContext* ctx); // scene projection and look-at
void func_80004948(uint8_t* rdram, MipsContext* ctx); // scene camera, view and level
void func_800052F0(uint8_t* rdram, MipsContext* ctx); // draws the loaded characters
void func_80004A04(uint8_t* rdram, MipsContext* ctx); // objects of a scene
}

namespace game::story {

inline constexpr uint32_t kOpeningPhase = 0x8008261C;  // signed word, -3..3
inline constexpr uint32_t kFirstAlpha = 0x80082614;    // word
inline constexpr uint32_t kSecondAlpha = 0x80082618;   // word
inline constexpr uint32_t kOpeningTimer = 0x80082610;  // word, drawn frames
inline constexpr uint32_t kPortButtons = 0x80131560;   // halfword per port
inline constexpr uint32_t kFadeDirection = 0x8012BFC4; // byte
inline constexpr uint32_t kFadeLevel = 0x80087200;     // halfword
inline constexpr uint32_t kFirstPicture = 30;
inline constexpr uint32_t kSecondPicture = 28;
inline constexpr uint16_t kStartButton = 0x1000;

std::span<const FunctionEntry> functions();
void register_functions();

} // namespace game::story
