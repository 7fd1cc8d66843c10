/*
 * Writes the constants and tables read by the library routines straight into game memory, each at
 * a fixed address. Text goes in byte by byte through put_text, and doubles go through
 * mem_write_f64.
 */
#include <test_support/library_data.h>

#include <vantor/memory.h>

#include <bit>
#include <cmath>
#include <cstring>

namespace test_support::library {

namespace {

// The trailing 0 is written only when terminate is set. The digit tables and "nan"/"inf" are
// written without it.
void put_text(uint8_t* rdram, uint32_t addr, const char* text, bool terminate) {
    const size_t length = std::strlen(text);
    for (size_t i = 0; i < length; i++) {
        vantor::mem_bu(rdram, addr + static_cast<uint32_t>(i)) = static_cast<uint8_t>(text[i]);
    }
    if (terminate) {
        vantor::mem_bu(rdram, addr + static_cast<uint32_t>(length)) = 0;
    }
}

} // namespace

void put_library_data(uint8_t* rdram) {
    const double two60 = std::ldexp(1.0, 60);
    // The CORDIC table has 52 eight-byte entries, where entry i is atan(2^-i) x 2^60 rounded to an
    // integer. For example, entry 0 is pi/4 x 2^60, about 9.06e17.
    for (uint32_t i = 0; i < 52; i++) {
        // atan(2^-i) in 2^-60 units; long double keeps the low bits of the small angles.
        const long double angle = std::atan(std::ldexp(1.0L, -static_cast<int>(i))) * std::ldexp(1.0L, 60);
        vantor::mem_write_d(rdram, kCordicTable + 8 * i, static_cast<uint64_t>(std::llroundl(angle)));
    }
    vantor::mem_write_f64(rdram, kCordicDivisor, two60);
    vantor::mem_write_f64(rdram, kAtanSmall, kAtanSmallValue);
    vantor::mem_write_f64(rdram, kAtanLarge, 1.0);
    vantor::mem_write_f64(rdram, kAtanScaleLarge, two60);
    vantor::mem_write_f64(rdram, kAtanScaleSmall, two60);
    put_text(rdram, kZeroDigit, "0", true);
    vantor::mem_f32(rdram, kDegreesToRadians) = 0.017453292f;
    vantor::mem_write_f64(rdram, kLookScale, -1.0);
    vantor::mem_write_f64(rdram, kSideScale, 1.0);

    put_text(rdram, 0x800AA860, " +-#0", true);
    const uint32_t bits[5] = {0x01, 0x02, 0x04, 0x08, 0x10};
    for (uint32_t i = 0; i < 5; i++) {
        vantor::mem_wu(rdram, 0x800AA868 + 4 * i) = bits[i];
    }
    put_text(rdram, 0x800AA880, "hlL", true);
    for (uint32_t i = 0; i < 32; i++) {
        vantor::mem_bu(rdram, 0x80092810 + i) = ' ';
        vantor::mem_bu(rdram, 0x80092834 + i) = '0';
    }
    put_text(rdram, 0x800929C0, "0123456789abcdef", false);
    put_text(rdram, 0x800929D4, "0123456789ABCDEF", false);
    double factor = 10.0;
    // Nine factors: 10, 1e2, 1e4, 1e8, and so on up to 1e256, each one the square of the one
    // before.
    for (uint32_t k = 0; k < 9; k++) {
        vantor::mem_write_f64(rdram, 0x800AA9E0 + 8 * k, factor);
        factor *= factor;
    }
    vantor::mem_write_f64(rdram, 0x800AAA30, 1.0);
    vantor::mem_write_f64(rdram, 0x800AAA38, 1e8);
    // Each word goes into its own 4-byte slot with no terminator, so the fourth byte of each slot
    // is left as it was.
    put_text(rdram, 0x800AAA28, "nan", false);
    put_text(rdram, 0x800AAA2C, "inf", false);
}

} // namespace test_support::library
