// The library's double-precision routines: the CORDIC arctangent, conversions between
// doubles and 64-bit integers, the math error report, the exponent split and the layout
// of floating conversions for the formatted-print engine, and the square root.
#include <game/lib/functions.h>

#include <bit>
#include <cmath>

using namespace game;
using namespace mips_reg;

namespace {

// The math error report sets this to 33 or 34.
constexpr uint32_t kMathErrorWord = 0x8012BFC0;
// Holds 52 eight-byte angle entries, read as integers and summed in fixed point.
constexpr uint32_t kCordicTable = 0x800929F0;
constexpr uint32_t kCordicDivisor = 0x800AAA50;
constexpr uint32_t kAtanSmall = 0x800AAA58;
constexpr uint32_t kAtanLarge = 0x800AAA60;
constexpr uint32_t kAtanScaleLarge = 0x800AAA68;
constexpr uint32_t kAtanScaleSmall = 0x800AAA70;
constexpr uint32_t kZeroDigit = 0x800AAA40;
constexpr uint32_t kSquareRootName = 0x800AAAB0;
constexpr uint32_t kArcTangent2Name = 0x800AAA78;
constexpr uint32_t kHalfPiBelow = 0x800AAA80, kHalfPiAbove = 0x800AAA88, kPiOnAxis = 0x800AAA90;
constexpr uint32_t kPiBelow = 0x800AAA98, kPiAbove = 0x800AAAA0;
constexpr uint32_t kSquareRootSeedOdd = 0x800AAAB8, kSquareRootSeedEven = 0x800AAAC0;

double read_f64(uint8_t* rdram, uint32_t addr) {
    return std::bit_cast<double>(MEM_D(addr));
}

// Truncating conversion: a magnitude of 2^53 or more loses its low bits without rounding.
double int64_to_double(uint64_t value) {
    if (value == 0) {
        return 0.0;
    }
    const bool negative = (value >> 63) != 0;
    // As unsigned, the negation of the smallest 64-bit value is 2^63, which converts correctly.
    uint64_t magnitude = negative ? 0 - value : value;
    int shift = 0;
    // Keeping at most 53 significant bits makes the conversion exact, and dropped bits are
    // truncated: 2^53 + 1 has lead 53, shifts by 1 to 2^52, and comes back as 2^53.
    const int lead = 63 - std::countl_zero(magnitude);
    if (lead > 52) {
        shift = lead - 52;
        magnitude >>= shift;
    }
    const double result = std::ldexp(static_cast<double>(magnitude), shift);
    return negative ? -result : result;
}

uint64_t double_to_int64(double value) {
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    const int exponent = static_cast<int>((bits >> 52) & 0x7FF);
    // Magnitudes below 1 give 0, since the conversion truncates toward zero.
    if (exponent < 1023) {
        return 0;
    }
    // 2^63 and above, infinities and NaNs all give the bit pattern 0x8000000000000000.
    if (exponent >= 1087) {
        return uint64_t(0x80000000) << 32;
    }
    const uint64_t mantissa = (bits & ((uint64_t(1) << 52) - 1)) | (uint64_t(1) << 52);
    // The mantissa carries 52 fraction bits, hence 1075: 5.0 has exponent 1025 and mantissa 5 x
    // 2^50, which shifts right by 50 to give 5.
    const int shift = exponent - 1075;
    const uint64_t magnitude = shift >= 0 ? mantissa << shift : mantissa >> -shift;
    return (bits >> 63) != 0 ? 0 - magnitude : magnitude;
}

void copy_bytes(uint8_t* rdram, MipsContext* ctx, uint32_t dst, uint32_t src, uint32_t count) {
    set_reg32(ctx, a0, dst);
    set_reg32(ctx, a1, src);
    set_reg32(ctx, a2, count);
    // func_80035FBC copies count bytes forward.
    func_80035FBC(rdram, ctx);
}

} // namespace

extern "C" void func_800437D0(uint8_t*, MipsContext* ctx) {
    // The 64-bit argument is the a0/a1 register pair.
    ctx->f[0].d = int64_to_double(reg_pair(ctx, a0));
}

extern "C" void func_800436B0(uint8_t*, MipsContext* ctx) {
    set_reg_pair(ctx, v0, double_to_int64(ctx->f[12].d));
}

extern "C" void func_800438D0(uint8_t*, MipsContext* ctx) {
    // The hook always answers 0, and the report ignores that answer.
    set_reg32(ctx, v0, 0);
}

extern "C" void func_80043270(uint8_t* rdram, MipsContext* ctx) {
    const int32_t kind = reg32s(ctx, a0);
    const uint32_t name = reg32(ctx, a1);
    const uint64_t first = reg_pair(ctx, a2);
    StackFrame frame(ctx, 0x40);
    const uint32_t in = frame.caller_sp();
    // The record holds the kind, the name, the a2/a3 double, and the two doubles the caller stored
    // at +0x10 and +0x18 of its outgoing area.
    const uint32_t record = frame.base() + 0x18;
    MEM_W(record) = kind;
    MEM_W(record + 4) = name;
    MEM_D_WRITE(record + 8, first);
    MEM_D_WRITE(record + 0x10, MEM_D(in + 0x10));
    MEM_D_WRITE(record + 0x18, MEM_D(in + 0x18));
    set_reg32(ctx, a0, record);
    func_800438D0(rdram, ctx);
    // Kinds 3 and 4 give 34 and every other kind gives 33; the number is both stored and returned
    // in v0.
    const int32_t number = (kind == 3 || kind == 4) ? 34 : 33;
    MEM_W(kMathErrorWord) = number;
    set_reg32(ctx, v0, static_cast<uint32_t>(number));
    // The caller's second stacked double becomes the result; the square root and arctangent
    // reports pass 0.0.
    ctx->f[0].d = read_f64(rdram, record + 0x18);
}

extern "C" void func_80042B00(uint8_t* rdram, MipsContext* ctx) {
    uint64_t x = reg_pair(ctx, a0);
    uint64_t y = reg_pair(ctx, a2);
    // The output address is the fifth argument, in the caller's stack area.
    const uint32_t out = MEM_WU(sp_of(ctx) + 0x10);
    uint64_t z = 0;
    // Each of the 52 steps rotates (x, y) by the table angle toward y = 0 using arithmetic shifts,
    // adding the angle to z when y was non-negative and subtracting it otherwise.
    for (int i = 0; i < 52; i++) {
        const uint64_t xs = static_cast<uint64_t>(static_cast<int64_t>(x) >> i);
        const uint64_t ys = static_cast<uint64_t>(static_cast<int64_t>(y) >> i);
        const uint64_t angle = MEM_D(kCordicTable + 8 * i);
        if (static_cast<int64_t>(y) < 0) {
            x = x - ys;
            y = y + xs;
            z = z - angle;
        } else {
            x = x + ys;
            y = y - xs;
            z = z + angle;
        }
    }
    set_reg_pair(ctx, a0, z);
    func_800437D0(rdram, ctx);
    // The integer angle sum is turned into a double and divided by a game-data divisor.
    const double angle = ctx->f[0].d / read_f64(rdram, kCordicDivisor);
    MEM_D_WRITE(out, std::bit_cast<uint64_t>(angle));
}

extern "C" void func_80042CB8(uint8_t* rdram, MipsContext* ctx) {
    const double x = ctx->f[12].d;
    const double a = std::fabs(x);
    // Values not above the small threshold come back unchanged with their sign, so -0.0 stays
    // -0.0; a NaN also fails the comparison and comes back.
    if (!(a > read_f64(rdram, kAtanSmall))) {
        ctx->f[0].d = a;
        if (std::signbit(x)) {
            ctx->f[0].d = -a;
        }
        return;
    }
    const double large = read_f64(rdram, kAtanLarge);
    uint64_t cx, cy;
    // Arguments at or above the large threshold use the vector (large / |x| scaled, 2^60); smaller
    // ones use (2^60, |x| scaled).
    if (a >= large) {
        cx = double_to_int64((large / a) * read_f64(rdram, kAtanScaleLarge));
        cy = uint64_t(0x10000000) << 32;
    } else {
        cx = uint64_t(0x10000000) << 32;
        cy = double_to_int64(a * read_f64(rdram, kAtanScaleSmall));
    }
    StackFrame frame(ctx, 0x28);
    const uint32_t result = frame.base() + 0x20;
    set_reg_pair(ctx, a0, cx);
    set_reg_pair(ctx, a2, cy);
    MEM_W(frame.base() + 0x10) = result;
    func_80042B00(rdram, ctx);
    const double angle = read_f64(rdram, result);
    // The sign of x is applied after the angle of the magnitude is found.
    ctx->f[0].d = std::signbit(x) ? -angle : angle;
}

extern "C" void func_800421C0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t out = reg32(ctx, a0);
    const uint32_t value = reg32(ctx, a1);
    // The first halfword of the big-endian double holds the sign, the 11 exponent bits and the top
    // four mantissa bits.
    const uint32_t h = MEM_HU(value);
    const uint32_t exponent = (h >> 4) & 0x7FF;
    // Zero and subnormal inputs both report exponent 0 and return 0.
    if (exponent == 0) {
        MEM_H(out) = 0;
        set_reg32(ctx, v0, 0);
    } else if (exponent == 0x7FF) {
        MEM_H(out) = 0;
        const bool nan = (h & 0xF) != 0 || MEM_HU(value + 2) != 0 || MEM_HU(value + 4) != 0 || MEM_HU(value + 6) != 0;
        // Writes 0 as the exponent and returns 1 for an infinity or 2 for a NaN.
        set_reg32(ctx, v0, nan ? 2 : 1);
    } else {
        // A finite value gets exponent field 0x3FF in place, keeping its sign and mantissa, and
        // out receives the exponent minus 1022: 8.0 becomes 1.0 with out 4, and v0 is -1.
        MEM_H(value) = static_cast<int16_t>((h & 0x800F) | 0x3FF0);
        MEM_H(out) = static_cast<int16_t>(static_cast<int32_t>(exponent) - 1022);
        set_reg32(ctx, v0, 0xFFFFFFFFu);
    }
}

extern "C" void func_80042258(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t rec = reg32(ctx, a0);
    int32_t kind = static_cast<int32_t>(reg32(ctx, a1) & 0xFF);
    uint32_t digits = reg32(ctx, a2);
    int32_t n = sext16(reg32(ctx, a3));
    // x is the decimal exponent of the first digit, sign-extended from the low halfword of the
    // fifth argument.
    int32_t x = sext16(MEM_WU(sp_of(ctx) + 0x10));
    const uint32_t flags = MEM_WU(rec + 0x30);
    const bool alternate = (flags & 0x08) != 0;
    int32_t precision = MEM_W(rec + 0x24);
    const uint32_t buffer = MEM_WU(rec + 0x08);
    uint32_t pos = buffer;

    auto put = [&](char c) { MEM_B(pos++) = static_cast<int8_t>(c); };
    auto put_digits = [&](uint32_t src, int32_t count) {
        if (count > 0) {
            copy_bytes(rdram, ctx, pos, src, static_cast<uint32_t>(count));
            pos += static_cast<uint32_t>(count);
        }
    };
    // Record word +0x14 receives the number of characters written to the buffer so far.
    auto first_part_done = [&]() { MEM_W(rec + 0x14) = static_cast<int32_t>(pos - buffer); };

    // An empty digit string becomes one digit read from kZeroDigit.
    if (n <= 0) {
        n = 1;
        digits = kZeroDigit;
    }
    const bool g = kind == 'g' || kind == 'G';
    // Fixed notation is used for 'f', and for 'g' when -4 <= x < precision; x then becomes the
    // count of digits before the point.
    if (kind == 'f' || (g && x >= -4 && x < precision)) {
        x = x + 1;
        if (g) {
            // Without the alternate flag, 'g' drops places beyond the available digits, then
            // counts precision from the first digit.
            if (!alternate && n < precision) {
                precision = n;
            }
            precision = precision - x;
            if (precision < 0) {
                precision = 0;
            }
        }
        // For a value below 1, "0" and a point are written, +0x18 gets the zeros after the point
        // and +0x20 the zeros after the digits. Example: 'f' with precision 4, digit "5" and x -2
        // makes x -1, +0x18 1, copies one digit and sets +0x20 to 2, laying out 0.0050.
        if (x <= 0) {
            put('0');
            if (precision > 0 || alternate) {
                put('.');
            }
            first_part_done();
            if (precision < -x) {
                x = -precision;
            }
            MEM_W(rec + 0x18) = -x;
            precision = precision + x;
            n = std::min(n, precision);
            put_digits(digits, n);
            MEM_W(rec + 0x1C) = n;
            MEM_W(rec + 0x20) = precision - n;
        } else if (n < x) {
            put_digits(digits, n);
            first_part_done();
            MEM_W(rec + 0x18) = x - n;
            if (precision > 0 || alternate) {
                put('.');
                MEM_W(rec + 0x1C) = 1;
            }
            MEM_W(rec + 0x20) = precision;
        } else {
            // Example: 'f' with precision 2, digits "12345" and x 1 makes x 2, writes "12" and the
            // point, then two more digits, giving 12.34 with no zeros in +0x18.
            put_digits(digits, x);
            if (precision > 0 || alternate) {
                put('.');
            }
            const int32_t more = std::min(n - x, precision);
            put_digits(digits + static_cast<uint32_t>(x), more);
            first_part_done();
            MEM_W(rec + 0x18) = precision - more;
        }
    } else {
        // In exponent form, 'g' keeps at most n significant digits and switches to 'e' or 'E'.
        if (g) {
            precision = std::min(precision, n) - 1;
            if (precision < 0) {
                precision = 0;
            }
            kind = kind == 'g' ? 'e' : 'E';
        }
        put_digits(digits, 1);
        if (precision > 0 || alternate) {
            put('.');
        }
        if (precision > 0) {
            const int32_t more = std::min(n - 1, precision);
            put_digits(digits + 1, more);
            MEM_W(rec + 0x18) = precision - more;
        }
        first_part_done();
        const uint32_t second = pos;
        put(static_cast<char>(kind));
        if (x >= 0) {
            put('+');
        } else {
            put('-');
            x = -x;
        }
        // The exponent has at least two digits and at most four: x -5 gives e-05.
        if (x >= 1000) {
            put(static_cast<char>('0' + x / 1000 % 10));
        }
        if (x >= 100) {
            put(static_cast<char>('0' + x / 100 % 10));
        }
        put(static_cast<char>('0' + x / 10 % 10));
        put(static_cast<char>('0' + x % 10));
        MEM_W(rec + 0x1C) = static_cast<int32_t>(pos - second);
    }

    // With flag 0x10 set and 0x04 clear, +0x10 receives whatever width is left after the counts in
    // +0x0C to +0x20; nothing is written when those fill the width.
    if ((flags & 0x14) == 0x10) {
        const int32_t sum =
            MEM_W(rec + 0x0C) + MEM_W(rec + 0x14) + MEM_W(rec + 0x18) + MEM_W(rec + 0x1C) + MEM_W(rec + 0x20);
        const int32_t width = MEM_W(rec + 0x28);
        if (sum < width) {
            MEM_W(rec + 0x10) = width - sum;
        }
    }
}

extern "C" void func_80042F40(uint8_t* rdram, MipsContext* ctx) {
    const double x = ctx->f[12].d;
    if (x < 0.0) {
        // A negative input is reported as kind 1 with 0.0 as the stored result, which
        // func_80043270 returns in f0.
        StackFrame frame(ctx, 0x28);
        set_reg32(ctx, a0, 1);
        set_reg32(ctx, a1, kSquareRootName);
        set_reg_pair(ctx, a2, std::bit_cast<uint64_t>(x));
        MEM_D_WRITE(frame.base() + 0x10, std::bit_cast<uint64_t>(x));
        MEM_D_WRITE(frame.base() + 0x18, std::bit_cast<uint64_t>(0.0));
        func_80043270(rdram, ctx);
        return;
    }
    const uint64_t bits = std::bit_cast<uint64_t>(x);
    const int32_t biased = static_cast<int32_t>((bits >> 52) & 0x7FF);
    // Zero and subnormal inputs give 0.0.
    if (biased == 0) {
        ctx->f[0].d = 0.0;
        return;
    }
    if (biased == 0x7FF) { // infinity and NaN are their own roots
        ctx->f[0].d = x;
        return;
    }
    // a = m x 2^e with m in [1, 2); an odd e moves one factor 2 into m.
    const int32_t e = biased - 1023;
    double m = std::bit_cast<double>((bits & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull);
    double root;
    if (e & 1) {
        m = m * 2.0;
        // The seed is m times a game-data constant, and two Newton steps then refine it.
        root = m * read_f64(rdram, kSquareRootSeedOdd);
    } else {
        root = m * read_f64(rdram, kSquareRootSeedEven);
    }
    for (int step = 0; step < 2; step++) root = (m / root + root) / 2.0;
    // e >> 1 rounds down, which pairs with doubling m for an odd e: 8.0 has e 3, m becomes 2 and
    // the root is about 1.414, scaled by 2 to about 2.83; 0.5 has e -1, m 2 and shift -1, giving
    // about 0.707.
    ctx->f[0].d = std::ldexp(root, e >> 1);
}

extern "C" void func_80042DD0(uint8_t* rdram, MipsContext* ctx) {
    const double y = ctx->f[12].d, x = ctx->f[14].d;
    // Both arguments being zero is reported as kind 1, and the result is 0.0.
    if (y == 0.0 && x == 0.0) {
        StackFrame frame(ctx, 0x28);
        set_reg32(ctx, a0, 1);
        set_reg32(ctx, a1, kArcTangent2Name);
        set_reg_pair(ctx, a2, std::bit_cast<uint64_t>(y));
        MEM_D_WRITE(frame.base() + 0x10, std::bit_cast<uint64_t>(x));
        MEM_D_WRITE(frame.base() + 0x18, std::bit_cast<uint64_t>(0.0));
        func_80043270(rdram, ctx);
        ctx->f[0].d = 0.0;
        return;
    }
    if (x == 0.0) {
        // On the y axis, the result is one of two game-data constants chosen by the sign of y.
        ctx->f[0].d = read_f64(rdram, y > 0.0 ? kHalfPiAbove : kHalfPiBelow);
        return;
    }
    ctx->f[12].d = y / x;
    func_80042CB8(rdram, ctx);
    const double r = ctx->f[0].d;
    // For x > 0 the arctangent of y / x stands; for x < 0 a constant is added when y > 0,
    // subtracted when y < 0, and kPiOnAxis is returned when y is zero.
    if (x > 0.0) {
        ctx->f[0].d = r;
    } else if (y > 0.0) {
        ctx->f[0].d = r + read_f64(rdram, kPiAbove);
    } else if (y < 0.0) {
        ctx->f[0].d = r - read_f64(rdram, kPiBelow);
    } else {
        ctx->f[0].d = read_f64(rdram, kPiOnAxis);
    }
}
