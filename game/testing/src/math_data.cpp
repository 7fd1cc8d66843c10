/*
 * Builds the float math library's constants into a synthetic ROM at their addresses, then copies
 * part of them into game memory. Sine and cosine share one polynomial, one inverse of pi, one
 * two-part pi and halves of 0.5.
 */
#include <test_support/math_data.h>

#include <bit>

#include <game/boot/math_constants.h>

namespace test_support::math {

using namespace game::math;

void put_math_constants(SyntheticRom& rom) {
    // Odd polynomial of degree 9 for the sine on [-pi/2, pi/2].
    const double poly[4] = {-0.16666654611, 8.3330251389e-3, -1.9807418456e-4, 2.6019030676e-6};
    // Pi is split into pi1, given by its bits, and the remainder pi2 = pi - pi1, so the sum of the
    // two parts reproduces the double value of pi.
    const double pi1 = std::bit_cast<double>(uint64_t(0x400921FB50000000));
    const double pi2 = 3.141592653589793 - pi1;
    for (int i = 0; i < 4; i++) {
        rom.put_f64_at_address(kSinPoly + 8 * i, poly[i]);
        rom.put_f64_at_address(kCosPoly + 8 * i, poly[i]);
    }
    rom.put_f64_at_address(kSinInvPi, 0.3183098861837907);
    rom.put_f64_at_address(kCosInvPi, 0.3183098861837907);
    rom.put_f64_at_address(kSinPi1, pi1);
    rom.put_f64_at_address(kSinPi2, pi2);
    rom.put_f64_at_address(kCosPi1, pi1);
    rom.put_f64_at_address(kCosPi2, pi2);
    rom.put_f64_at_address(kSinHalfAdd, 0.5);
    rom.put_f64_at_address(kSinHalfSub, 0.5);
    rom.put_f64_at_address(kCosHalf, 0.5);
    rom.put_f64_at_address(kCosHalfSub, 0.5);
    rom.put_f32_at_address(kSinLarge, kLargeSine);
    rom.put_f32_at_address(kCosLarge, kLargeCosine);
    rom.put_u32_at_address(kTrigNan, kNanResultBits);
    rom.put_f32_at_address(kRotationDegToRad, 0.017453292f);
    rom.put_f64_at_address(kPerspectiveDegToRad, 0.017453292519943295);
    rom.put_f64_at_address(kPerspectiveThreshold, 2.0);
    rom.put_f64_at_address(kPerspectiveNumerator, 131072.0);
    rom.put_f64_at_address(kTwoPow31, 2147483648.0);
    rom.put_f64_at_address(kLookAtForward, -1.0);
    rom.put_f64_at_address(kLookAtSide, 1.0);
}

void put_math_constants(uint8_t* rdram) {
    SyntheticRom rom;
    put_math_constants(rom);
    // Two ranges are copied: the 4-byte rotation factor, and one span from kCosPoly to the end of
    // the 4-byte kTrigNan. Any constant outside both ranges stays only in the ROM.
    rom.copy_boot_to_memory(rdram, kRotationDegToRad, 4);
    rom.copy_boot_to_memory(rdram, kCosPoly, kTrigNan + 4 - kCosPoly);
}

} // namespace test_support::math
