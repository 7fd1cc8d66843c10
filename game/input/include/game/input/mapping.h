#pragma once
// Game memory of the per-step input mapping and of the demo table.
#include <cstdint>

namespace game::input {

inline constexpr uint32_t kButtons = 0x80131560; // halfword per port
inline constexpr uint32_t kPressed = 0x801CFCF0; // halfword per port
inline constexpr uint32_t kStickX = 0x8012AAD2;  // signed halfword per port
inline constexpr uint32_t kStickY = 0x8013201C;  // signed halfword per port

// Player input record, 24 bytes per player.
inline constexpr uint32_t kPlayerInput = 0x802087D8;
inline constexpr uint32_t kPlayerInputSize = 24;
inline constexpr uint32_t kVectorX = 0x00;    // signed halfword, -64..64
inline constexpr uint32_t kVectorY = 0x02;    // signed halfword, -64..64
inline constexpr uint32_t kLength = 0x04;     // word, 0..64
inline constexpr uint32_t kActions = 0x10;    // word
inline constexpr uint32_t kNewActions = 0x14; // word

inline constexpr uint32_t kLayout = 0x801D5362;      // byte per player (0 and 1)
inline constexpr uint32_t kActionTable = 0x800A18C0; // 18 x (mask word, action word) per layout
inline constexpr uint32_t kActionEntries = 18;
inline constexpr uint32_t kScreenStateByte = 0x800A3450;
inline constexpr uint32_t kFadeDirection = 0x8012BFC4; // byte
inline constexpr uint32_t kSineTable = 0x801D3340;     // 4096 signed halfwords
inline constexpr uint32_t kVectorAngle = 0x80061028;

// Demo table: 6-byte entries: repeat count halfword, stick x byte, stick y byte, buttons halfword.
inline constexpr uint32_t kDemoTable = 0x80207E70;
inline constexpr uint32_t kDemoPosition = 0x801D5CA8; // word
inline constexpr uint32_t kDemoEntries = 400;
inline constexpr uint32_t kDemoMode = 0x800A1A70;         // word: 1 playback, 2 recording
inline constexpr uint32_t kDemoSavedSetting = 0x801D5C18; // word
inline constexpr uint32_t kDemoSetting = 0x801D534F;      // byte
inline constexpr uint32_t kModeSwitch = 0x8005B9E4;
inline constexpr uint32_t kDemoEndHandler = 0x800629D0;

} // namespace game::input
