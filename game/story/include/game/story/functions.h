#pragma once
// The opening pictures, the title start values and small entries around them.
#include <span>

#include <game/kit.h>

extern "C" {
void func_80006CF0(uint8_t* rdram, MipsContext* ctx); // draw routine of the opening pictures
void func_80059348(uint8_t* rdram, MipsContext* ctx); // title start values
void func_80003F70(uint8_t* rdram, MipsContext* ctx); // returns at once
void func_80003F78(uint8_t* rdram, MipsContext* ctx); // ends a port's rumble pattern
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
