#pragma once
// The game's data read by the N64 library routines: CORDIC angle table, arctangent
// constants, the print engine's flag and qualifier sets, padding runs, digit tables and
// decimal scale factors, and the matrix routines' constants, at their addresses.
#include <cstdint>

namespace test_support::library {

inline constexpr uint32_t kMathErrorWord = 0x8012BFC0;
inline constexpr uint32_t kCordicTable = 0x800929F0;
inline constexpr uint32_t kCordicDivisor = 0x800AAA50;
inline constexpr uint32_t kAtanSmall = 0x800AAA58;
inline constexpr uint32_t kAtanLarge = 0x800AAA60;
inline constexpr uint32_t kAtanScaleLarge = 0x800AAA68;
inline constexpr uint32_t kAtanScaleSmall = 0x800AAA70;
inline constexpr uint32_t kZeroDigit = 0x800AAA40;
inline constexpr uint32_t kDegreesToRadians = 0x800912E0; // float
inline constexpr uint32_t kLookScale = 0x800AA4F0;        // double, -1.0
inline constexpr uint32_t kSideScale = 0x800AA4F8;        // double, 1.0

// Arguments at or below this come back from the arctangent unchanged.
inline constexpr double kAtanSmallValue = 1e-9;

// Everything above, plus the engine's tables: flags " +-#0" (bits 1, 2, 4, 8, 0x10),
// qualifiers "hlL", 32 spaces, 32 zeros, "0123456789abcdef" and "0123456789ABCDEF",
// the factors 10^(2^k), the divisor start 1, the factor 10^8, "nan" and "inf"; pi / 180
// and the look-at scales -1 and 1.
void put_library_data(uint8_t* rdram);

} // namespace test_support::library
