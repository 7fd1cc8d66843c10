#pragma once
// Addresses of the float math library's constants in the game's data (doubles, high
// word first, unless marked float).
#include <cstdint>

namespace game::math {

inline constexpr uint32_t kSinPoly = 0x800AA548; // P1 to P4, 8 bytes apart
inline constexpr uint32_t kSinInvPi = 0x800AA568;
inline constexpr uint32_t kSinPi1 = 0x800AA570;
inline constexpr uint32_t kSinPi2 = 0x800AA578;
inline constexpr uint32_t kSinLarge = 0x800AA580; // float
inline constexpr uint32_t kSinHalfAdd = 0x800AA588;
inline constexpr uint32_t kSinHalfSub = 0x800AA590;
inline constexpr uint32_t kCosPoly = 0x800AA478; // C1 to C4, 8 bytes apart
inline constexpr uint32_t kCosInvPi = 0x800AA498;
inline constexpr uint32_t kCosPi1 = 0x800AA4A0;
inline constexpr uint32_t kCosPi2 = 0x800AA4A8;
inline constexpr uint32_t kCosLarge = 0x800AA4B0; // float
inline constexpr uint32_t kCosHalf = 0x800AA4B8;
inline constexpr uint32_t kCosHalfSub = 0x800AA4C0;
inline constexpr uint32_t kTrigNan = 0x800AA850;          // float
inline constexpr uint32_t kRotationDegToRad = 0x800912D0; // float
inline constexpr uint32_t kPerspectiveDegToRad = 0x800AA520;
inline constexpr uint32_t kPerspectiveThreshold = 0x800AA528;
inline constexpr uint32_t kPerspectiveNumerator = 0x800AA530;
inline constexpr uint32_t kTwoPow31 = 0x800AA538;
inline constexpr uint32_t kLookAtForward = 0x800AA4E0;
inline constexpr uint32_t kLookAtSide = 0x800AA4E8;

// Where the fixed-to-float conversion leaves its result as well.
inline constexpr uint32_t kLastFixedToFloat = 0x801C3B98; // float

} // namespace game::math
