#pragma once
// The constants of the game's float math library (sine and cosine polynomials, range
// reduction, special results, angle factors, projection and look-at constants) with
// plausible values, put at their addresses in the game's data (game/boot/math_constants.h).
#include <cstdint>

#include <test_support/synthetic_rom.h>

namespace test_support::math {

// Values that tests compare against.
inline constexpr uint32_t kNanResultBits = 0x7F810000;
inline constexpr float kLargeSine = 0.0f;
inline constexpr float kLargeCosine = 0.0f;

void put_math_constants(SyntheticRom& rom);
// Builds them into a fresh synthetic ROM and copies them into game memory.
void put_math_constants(uint8_t* rdram);

} // namespace test_support::math
