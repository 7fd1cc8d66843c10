#pragma once
// The constants of the game's float math library (sine and cosine polynomials, range
// reduction, special results, angle factors, projection and look-at constants) with
// plausible values, at their addresses in the game's data.
#include <cstdint>

#include <test_support/synthetic_rom.h>

namespace test_support::math {

inline constexpr uint32_t kSinP1 = 0x800AA548; // P1 to P4 at +0, +8, +16, +24
inline constexpr uint32_t kSinInvPi = 0x800AA568;
inline constexpr uint32_t kSinPi1 = 0x800AA570;
inline constexpr uint32_t kSinPi2 = 0x800AA578;
inline constexpr uint32_t kSinLarge = 0x800AA580; // float
inline constexpr uint32_t kSinHalfAdd = 0x800AA588;
inline constexpr uint32_t kSinHalfSub = 0x800AA590;
inline constexpr uint32_t kCosC1 = 0x800AA478; // C1 to C4 at +0, +8, +16, +24
inline constexpr uint32_t kCosInvPi = 0x800AA498;
inline constexpr uint32_t kCosPi1 = 0x800AA4A0;
inline constexpr uint32_t kCosPi2 = 0x800AA4A8;
inline constexpr uint32_t kCosLarge = 0x800AA4B0; // float
inline constexpr uint32_t kCosHalf = 0x800AA4B8;
inline constexpr uint32_t kCosHalfSub = 0x800AA4C0;
inline constexpr uint32_t kNanResult = 0x800AA850;        // float
inline constexpr uint32_t kRotationDegToRad = 0x800912D0; // float
inline constexpr uint32_t kPerspectiveDegToRad = 0x800AA520;
inline constexpr uint32_t kPerspectiveThreshold = 0x800AA528;
inline constexpr uint32_t kPerspectiveNumerator = 0x800AA530;
inline constexpr uint32_t kTwoPow31 = 0x800AA538;
inline constexpr uint32_t kLookAtForward = 0x800AA4E0;
inline constexpr uint32_t kLookAtSide = 0x800AA4E8;

// Values that tests compare against.
inline constexpr uint32_t kNanResultBits = 0x7F810000;
inline constexpr float kLargeSine = 0.0f;
inline constexpr float kLargeCosine = 0.0f;

void put_math_constants(SyntheticRom& rom);
// Builds them into a fresh synthetic ROM and copies them into game memory.
void put_math_constants(uint8_t* rdram);

} // namespace test_support::math
