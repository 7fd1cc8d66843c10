// The library's printf-style engine: walks a format, converts each argument into a
// conversion record (prefix, zero runs, body and tail) and hands the pieces to an output
// routine named by its game address.
#include <game/lib/functions.h>

#include <bit>
#include <cmath>

using namespace game;
using namespace mips_reg;

namespace {

// Game addresses of the lookup sets and tables the formatter reads. Padding and zero runs are
// handed out from kSpaces and kZeros at most 32 bytes at a time.
constexpr uint32_t kFlagChars = 0x800AA860;
constexpr uint32_t kFlagBits = 0x800AA868;
constexpr uint32_t kQualifierChars = 0x800AA880;
constexpr uint32_t kSpaces = 0x80092810;
constexpr uint32_t kZeros = 0x80092834;
constexpr uint32_t kDigitsLower = 0x800929C0;
constexpr uint32_t kDigitsUpper = 0x800929D4;
constexpr uint32_t kScaleFactors = 0x800AA9E0;
constexpr uint32_t kDivisorStart = 0x800AAA30;
constexpr uint32_t kEightDigits = 0x800AAA38;
constexpr uint32_t kNanText = 0x800AAA28;
constexpr uint32_t kInfinityText = 0x800AAA2C;

// Conversion record fields.
constexpr uint32_t kValue = 0x00, kText = 0x08, kPrefix = 0x0C, kLeadingZeros = 0x10, kBody = 0x14, kBodyZeros = 0x18,
                   kTail = 0x1C, kTrailingZeros = 0x20, kPrecision = 0x24, kWidth = 0x28, kCount = 0x2C, kFlags = 0x30,
                   kQualifier = 0x34;
// In func_8003FF10's frame the record is followed directly by the 32-byte text buffer and then the
// argument pointer.
constexpr uint32_t kRecordSize = 0x38;

// Flag bits kept in kFlags. Which format characters set them is taken from the words at kFlagBits.
constexpr uint32_t kLeftJustify = 0x04, kAlternate = 0x08, kZeroPad = 0x10, kPlus = 0x02, kSpace = 0x01;

double read_f64(uint8_t* rdram, uint32_t addr) {
    return std::bit_cast<double>(MEM_D(addr));
}

// Takes a 4-byte argument through the argument pointer held at `slot`.
uint32_t take_word(uint8_t* rdram, uint32_t slot) {
    // Rounds the argument pointer up to 4 and moves it past the word. Example: a slot holding
    // 0x1006 reads at 0x1008 and is left at 0x100C.
    const uint32_t p = (MEM_WU(slot) + 3) & ~3u;
    MEM_W(slot) = p + 4;
    return MEM_WU(p);
}

// Takes an 8-byte argument (high word first) through the argument pointer held at `slot`.
uint64_t take_double_word(uint8_t* rdram, uint32_t slot) {
    // The same with 8-byte alignment: a slot holding 0x100C reads at 0x1010 and is left at 0x1018.
    const uint32_t p = (MEM_WU(slot) + 7) & ~7u;
    MEM_W(slot) = p + 8;
    return MEM_D(p);
}

// Index of `c` in the zero-terminated set at `set`, or -1.
int find_in_set(uint8_t* rdram, MipsContext* ctx, uint32_t set, uint8_t c) {
    // A zero byte would match the set's own terminator in func_80035F60, so it is rejected first.
    if (c == 0) {
        return -1;
    }
    set_reg32(ctx, a0, set);
    set_reg32(ctx, a1, c);
    func_80035F60(rdram, ctx);
    const uint32_t found = reg32(ctx, v0);
    return found == 0 ? -1 : static_cast<int>(found - set);
}

void copy_bytes(uint8_t* rdram, MipsContext* ctx, uint32_t dst, uint32_t src, uint32_t count) {
    set_reg32(ctx, a0, dst);
    set_reg32(ctx, a1, src);
    set_reg32(ctx, a2, count);
    func_80035FBC(rdram, ctx);
}

} // namespace

// Writes the integer digits for conversion conv. Signed conversions take the magnitude. Digits are
// built right to left in a 24-byte frame buffer, copied to kText, and their count goes in kBody. A
// value of 0 with precision 0 produces no digits. Example: 255 with 'x' gives "ff" and body 2.
extern "C" void func_80041B30(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t rec = reg32(ctx, a0);
    const uint8_t conv = static_cast<uint8_t>(reg32(ctx, a1));
    // 'u', and 'p' passed on as 'x', fall into the decimal and hex cases.
    const uint64_t base = conv == 'o' ? 8 : (conv == 'x' || conv == 'X') ? 16 : 10;
    const uint32_t table = conv == 'X' ? kDigitsUpper : kDigitsLower;
    uint64_t value = MEM_D(rec + kValue);
    if ((conv == 'd' || conv == 'i') && static_cast<int64_t>(value) < 0) {
        value = 0 - value;
    }
    const int32_t precision = MEM_W(rec + kPrecision);

    StackFrame frame(ctx, 0x38);
    const uint32_t buffer = frame.base() + 0x18; // 24 digit characters
    uint32_t start = buffer + 24;
    if (!(value == 0 && precision == 0)) {
        // The last digit comes from an unsigned division, the rest from signed ones: the
        // first quotient is below 2^61, so both agree.
        MEM_B(--start) = MEM_B(table + static_cast<uint32_t>(value % base));
        int64_t quotient = static_cast<int64_t>(value / base);
        // The start > buffer bound never cuts digits: 2^64 - 1 needs 22 octal digits at most.
        while (quotient > 0 && start > buffer) {
            const int64_t digit = quotient % static_cast<int64_t>(base);
            quotient /= static_cast<int64_t>(base);
            MEM_B(--start) = MEM_B(table + static_cast<uint32_t>(digit));
        }
    }
    const int32_t length = static_cast<int32_t>(buffer + 24 - start);
    copy_bytes(rdram, ctx, MEM_WU(rec + kText), start, static_cast<uint32_t>(length));
    MEM_W(rec + kBody) = length;
    // Precision is a minimum digit count. Example: 42 with precision 5 adds 3 leading zeros.
    if (length < precision) {
        MEM_W(rec + kLeadingZeros) = precision - length;
    }
    const uint32_t flags = MEM_WU(rec + kFlags);
    // Zero padding to the width applies only with no precision and no left-justify flag. Example:
    // width 8, a "-" prefix and 3 digits add 4 zeros.
    if (precision < 0 && (flags & (kZeroPad | kLeftJustify)) == kZeroPad) {
        const int32_t extra = MEM_W(rec + kWidth) - MEM_W(rec + kPrefix) - MEM_W(rec + kLeadingZeros) - length;
        if (extra > 0) {
            MEM_W(rec + kLeadingZeros) = MEM_W(rec + kLeadingZeros) + extra;
        }
    }
}

// Formats a double for e, E, f, g and G. The default precision is 6, and 'g' raises 0 to 1.
// func_800421C0 gets a copy of the value and an exponent slot, and its v0 picks a case. 1 and 2
// copy three bytes from kInfinityText or kNanText. 0 skips digit generation. Any other value
// produces digits for func_80042258.
extern "C" void func_80041D80(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t rec = reg32(ctx, a0);
    const uint8_t conv = static_cast<uint8_t>(reg32(ctx, a1));
    const bool g = conv == 'g' || conv == 'G';
    int32_t precision = MEM_W(rec + kPrecision);
    if (precision < 0) {
        precision = 6;
    } else if (precision == 0 && g) {
        precision = 1;
    }
    MEM_W(rec + kPrecision) = precision;

    StackFrame frame(ctx, 0x50);
    const uint32_t split = frame.base() + 0x18;    // copy of the value for the exponent split
    const uint32_t exponent = frame.base() + 0x20; // halfword
    const uint32_t buffer = frame.base() + 0x24;   // '0' then up to 24 digits
    MEM_D_WRITE(split, MEM_D(rec + kValue));
    set_reg32(ctx, a0, exponent);
    set_reg32(ctx, a1, split);
    func_800421C0(rdram, ctx);
    const int32_t kind = reg32s(ctx, v0);

    if (kind == 1 || kind == 2) {
        MEM_W(rec + kBody) = 3;
        copy_bytes(rdram, ctx, MEM_WU(rec + kText), kind == 1 ? kInfinityText : kNanText, 3);
        return;
    }

    int32_t e = 0;
    int32_t w = 0;
    uint32_t first = buffer + 1;
    if (kind != 0) {
        double x = std::fabs(read_f64(rdram, rec + kValue));
        const int32_t b = MEM_H(exponent);
        // 30103/100000 approximates log10 2, so d is the stored halfword times log10 2, minus 4.
        // Example: 100 gives 26.
        const int32_t d = (b * 30103) / 100000 - 4;
        int32_t scale = 0;
        if (d < 0) {
            // scale rounds d down to a multiple of 4, and bits equals -scale. Example: d = -6
            // gives scale -8 and bits 8, so only table entry 3 multiplies x.
            scale = 4 * static_cast<int32_t>(std::floor(d / 4.0));
            const uint32_t bits = static_cast<uint32_t>((3 - d) & ~3);
            for (int k = 0; k < 32; k++) {
                if ((bits >> k) & 1) x *= read_f64(rdram, kScaleFactors + 8 * static_cast<uint32_t>(k));
            }
        } else if (d > 0) {
            // Example: d = 26 gives scale 24, so entries 3 and 4 multiply the starting divisor.
            scale = d & ~3;
            double divisor = read_f64(rdram, kDivisorStart);
            for (int k = 0; k < 32; k++) {
                if ((static_cast<uint32_t>(scale) >> k) & 1) {
                    divisor *= read_f64(rdram, kScaleFactors + 8 * static_cast<uint32_t>(k));
                }
            }
            x /= divisor;
        }
        // Caps the digit budget at 19. At 8 digits per pass that is three passes, 24 digits, which
        // is what the buffer holds after its leading '0'.
        int32_t m = conv == 'f' ? precision + scale + 10 : precision + 6;
        if (m > 19) m = 19;
        uint32_t pos = buffer;
        MEM_B(pos++) = '0';
        const double eight = read_f64(rdram, kEightDigits);
        while (x > 0 && m > 0) {
            m -= 8;
            // Each pass writes trunc(x) as 8 zero-filled digits. All but the last pass multiply
            // the fraction by the double at kEightDigits for the next group.
            const int32_t a = trunc_w(x);
            if (m > 0) {
                x = (x - a) * eight;
            }
            int32_t rest = a;
            for (int i = 7; i >= 0; i--) {
                MEM_B(pos + static_cast<uint32_t>(i)) = static_cast<int8_t>('0' + rest % 10);
                rest /= 10;
            }
            pos += 8;
        }
        // Each skipped leading zero lowers e. Example: x = 123 with scale 0 gives "00000123", 5
        // zeros are skipped and e = 2, matching 1.23 × 10².
        e = scale + 7;
        while (first < pos && MEM_BU(first) == '0') {
            first++;
            e--;
        }
        const int32_t available = static_cast<int32_t>(pos - first);
        // w is how many significant digits to keep: integer digits plus decimals for 'f',
        // precision + 1 for e/E, and precision for g/G. It is capped by the digits available.
        w = conv == 'f' ? precision + e + 1 : (conv == 'e' || conv == 'E') ? precision + 1 : precision;
        if (w > available) w = available;
        if (w > 0) {
            // The digit after the kept ones picks r. Trailing kept digits equal to r are dropped:
            // zeros add nothing and nines carry. Example: "9996" with w = 3 has next digit '6', so
            // r = '9'. All three nines go, then '1' lands in the byte before first, w = 1 and e
            // rises by 1.
            uint8_t r = '0';
            if (w < available) {
                r = MEM_BU(first + static_cast<uint32_t>(w)) < '5' ? '0' : '9';
            }
            while (w > 0 && MEM_BU(first + static_cast<uint32_t>(w) - 1) == r) {
                w--;
            }
            if (r == '9') {
                if (w > 0) {
                    const uint32_t last = first + static_cast<uint32_t>(w) - 1;
                    MEM_B(last) = static_cast<int8_t>(MEM_BU(last) + 1);
                } else {
                    // first is always above the buffer's leading '0', so the carry byte stays
                    // inside the buffer.
                    first--;
                    MEM_B(first) = '1';
                    w = 1;
                    e++;
                }
            }
        }
    }

    set_reg32(ctx, a0, rec);
    set_reg32(ctx, a1, conv);
    set_reg32(ctx, a2, first);
    // w goes in a3 and e in the outgoing stack slot at 0x10, both sign-extended from 16 bits.
    set_reg32(ctx, a3, static_cast<uint32_t>(sext16(static_cast<uint32_t>(w))));
    MEM_W(frame.base() + 0x10) = sext16(static_cast<uint32_t>(e));
    func_80042258(rdram, ctx);
}

// Clears the prefix-through-trailing-zeros fields, then fetches the argument through slot by
// conversion and qualifier. Sign, '0' and x/X characters are written into text as the prefix. The
// record is filled for func_8003FF10 to lay out.
extern "C" void func_80040480(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t rec = reg32(ctx, a0);
    const uint32_t slot = reg32(ctx, a1);
    const uint8_t conv = static_cast<uint8_t>(reg32(ctx, a2));
    const uint32_t text = reg32(ctx, a3);
    for (uint32_t field = kPrefix; field <= kTrailingZeros; field += 4) {
        MEM_W(rec + field) = 0;
    }
    const uint32_t flags = MEM_WU(rec + kFlags);
    const uint8_t qualifier = MEM_BU(rec + kQualifier);
    int32_t prefix = 0;
    // Prefix characters start the text buffer, and digits are written right after them because
    // kText is set to text + prefix.
    auto put_prefix = [&](uint8_t c) { MEM_B(text + static_cast<uint32_t>(prefix++)) = static_cast<int8_t>(c); };
    auto put_sign = [&](bool negative) {
        if (negative) {
            put_prefix('-');
        } else if (flags & kPlus) {
            put_prefix('+');
        } else if (flags & kSpace) {
            put_prefix(' ');
        }
    };
    // Word arguments are sign-extended, so the unsigned cases mask them back.
    auto take_integer = [&]() -> uint64_t {
        if (qualifier == 'L') return take_double_word(rdram, slot);
        return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(take_word(rdram, slot))));
    };
    auto digits = [&](uint64_t value, uint8_t c) {
        MEM_D_WRITE(rec + kValue, value);
        MEM_W(rec + kPrefix) = prefix;
        MEM_W(rec + kText) = text + static_cast<uint32_t>(prefix);
        set_reg32(ctx, a0, rec);
        set_reg32(ctx, a1, c);
        func_80041B30(rdram, ctx);
    };

    switch (conv) {
    case 'c': put_prefix(static_cast<uint8_t>(take_word(rdram, slot))); break;
    case 'd':
    case 'i': {
        uint64_t value = take_integer();
        if (qualifier == 'h') {
            // Example: 0x18000 narrows to 0x8000 and prints as -32768.
            value = static_cast<uint64_t>(static_cast<int64_t>(sext16(static_cast<uint32_t>(value))));
        }
        put_sign(static_cast<int64_t>(value) < 0);
        digits(value, conv);
        return;
    }
    case 'o':
    case 'u':
    case 'x':
    case 'X': {
        uint64_t value = take_integer();
        if (qualifier == 'h') {
            value &= 0xFFFF;
        } else if (qualifier == 0) {
            // Example: -1 with no qualifier becomes 0xFFFFFFFF and prints as 4294967295 with 'u'.
            value &= 0xFFFFFFFFu;
        }
        // The '#' flag adds '0', plus 'x' or 'X' for hex, whatever the value.
        if (flags & kAlternate) {
            put_prefix('0');
            if (conv == 'x' || conv == 'X') put_prefix(conv);
        }
        digits(value, conv);
        return;
    }
    case 'e':
    case 'E':
    case 'f':
    case 'g':
    case 'G': {
        const uint64_t value = take_double_word(rdram, slot);
        // The sign comes from the raw bit pattern, so -0.0 gets '-'.
        put_sign((value >> 63) != 0);
        MEM_D_WRITE(rec + kValue, value);
        MEM_W(rec + kPrefix) = prefix;
        MEM_W(rec + kText) = text + static_cast<uint32_t>(prefix);
        set_reg32(ctx, a0, rec);
        set_reg32(ctx, a1, conv);
        func_80041D80(rdram, ctx);
        return;
    }
    case 'n': {
        const uint32_t addr = take_word(rdram, slot);
        // This is the byte count handed out so far, which func_8003FF10 keeps in kCount. With 'L'
        // it is stored as 64 bits with a zero high word.
        const int32_t count = MEM_W(rec + kCount);
        if (qualifier == 'h') {
            MEM_H(addr) = static_cast<int16_t>(count);
        } else if (qualifier == 'L') {
            MEM_W(addr) = 0;
            MEM_W(addr + 4) = count;
        } else {
            MEM_W(addr) = count;
        }
        return;
    }
    case 'p': {
        const uint32_t value = take_word(rdram, slot);
        digits(static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(value))), 'x');
        return;
    }
    case 's': {
        // kText points at the argument string itself, with no copy. The body length is clipped to
        // the precision when one is given.
        const uint32_t string = take_word(rdram, slot);
        MEM_W(rec + kText) = string;
        set_reg32(ctx, a0, string);
        func_80035F98(rdram, ctx);
        int32_t length = reg32s(ctx, v0);
        const int32_t precision = MEM_W(rec + kPrecision);
        if (precision >= 0 && length > precision) {
            length = precision;
        }
        MEM_W(rec + kBody) = length;
        return;
    }
    default: // '%' and every unknown character print themselves
        put_prefix(conv);
        break;
    }
    // Only 'c' and the default case get here. The cases that return earlier have set kPrefix
    // through digits or left it zero.
    MEM_W(rec + kPrefix) = prefix;
}

// Formats the string at a2 with arguments reached from a3, stored in the frame slot. Each piece
// goes to the routine at a0 as (state, address, length). Its v0 becomes the next state, and zero
// stops output. Returns the number of bytes handed out.
extern "C" void func_8003FF10(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t routine = reg32(ctx, a0);
    uint32_t state = reg32(ctx, a1);
    uint32_t p = reg32(ctx, a2);
    StackFrame frame(ctx, 0x80);
    const uint32_t rec = frame.base() + 0x18;
    const uint32_t text = rec + kRecordSize; // 32-byte text buffer
    const uint32_t slot = text + 32;         // the argument pointer
    MEM_W(slot) = reg32(ctx, a3);
    int32_t count = 0;
    MEM_W(rec + kCount) = 0;

    // Hands one piece to the output routine; false when it failed.
    auto output = [&](uint32_t addr, int32_t length) {
        // Pieces of zero or negative length skip the call, so they neither reach the routine nor
        // stop output.
        if (length <= 0) return true;
        set_reg32(ctx, a0, state);
        set_reg32(ctx, a1, addr);
        set_reg32(ctx, a2, static_cast<uint32_t>(length));
        call_function(rdram, ctx, routine);
        state = reg32(ctx, v0);
        // A zero state ends formatting, and the failed piece is left out of the count.
        if (state == 0) return false;
        count += length;
        MEM_W(rec + kCount) = count;
        return true;
    };
    auto run = [&](uint32_t table, int32_t length) {
        while (length > 0) {
            // Example: padding of 70 goes out as 32, 32 and 6.
            const int32_t piece = length > 32 ? 32 : length;
            if (!output(table, piece)) return false;
            length -= piece;
        }
        return true;
    };
    auto finish = [&]() { set_reg32(ctx, v0, static_cast<uint32_t>(count)); };
    auto read_number = [&]() {
        int32_t value = 0;
        for (uint8_t c = MEM_BU(p); c >= '0' && c <= '9'; c = MEM_BU(++p)) {
            // Digits keep being consumed after the value reaches 999 but no longer change it.
            // Example: "12345" gives 1234.
            if (value < 999) value = value * 10 + (c - '0');
        }
        return value;
    };

    for (;;) {
        const uint32_t start = p;
        while (MEM_BU(p) != 0 && MEM_BU(p) != '%') p++;
        // Literal text up to the next '%' or the end goes out first.
        if (!output(start, static_cast<int32_t>(p - start))) return finish();
        if (MEM_BU(p) == 0) return finish();
        p++;

        uint32_t flags = 0;
        // Each flag character's position in kFlagChars selects a word in kFlagBits. Repeated flags
        // OR in the same bits again.
        for (int index; (index = find_in_set(rdram, ctx, kFlagChars, MEM_BU(p))) >= 0; p++) {
            flags |= MEM_WU(kFlagBits + 4 * static_cast<uint32_t>(index));
        }
        int32_t width;
        if (MEM_BU(p) == '*') {
            p++;
            width = static_cast<int32_t>(take_word(rdram, slot));
            // A negative '*' width means left justification with the magnitude as width.
            if (width < 0) {
                width = -width;
                flags |= kLeftJustify;
            }
        } else {
            width = read_number();
        }
        // -1 means no precision was given. A '.' with no digits gives 0.
        int32_t precision = -1;
        if (MEM_BU(p) == '.') {
            p++;
            if (MEM_BU(p) == '*') {
                p++;
                precision = static_cast<int32_t>(take_word(rdram, slot));
            } else {
                precision = read_number();
            }
        }
        uint8_t qualifier = 0;
        if (find_in_set(rdram, ctx, kQualifierChars, MEM_BU(p)) >= 0) {
            qualifier = MEM_BU(p++);
            if (qualifier == 'l' && MEM_BU(p) == 'l') {
                qualifier = 'L';
                p++;
            }
        }
        const uint8_t conv = MEM_BU(p);
        // A format cut off inside a conversion ends here rather than reading past its end.
        if (conv == 0) return finish();
        p++;
        MEM_W(rec + kFlags) = flags;
        MEM_W(rec + kWidth) = width;
        MEM_W(rec + kPrecision) = precision;
        MEM_B(rec + kQualifier) = static_cast<int8_t>(qualifier);

        set_reg32(ctx, a0, rec);
        set_reg32(ctx, a1, slot);
        set_reg32(ctx, a2, conv);
        set_reg32(ctx, a3, text);
        func_80040480(rdram, ctx);

        const int32_t prefix = MEM_W(rec + kPrefix), leading = MEM_W(rec + kLeadingZeros);
        const int32_t body = MEM_W(rec + kBody), body_zeros = MEM_W(rec + kBodyZeros);
        const int32_t tail = MEM_W(rec + kTail), trailing = MEM_W(rec + kTrailingZeros);
        // padding is the width minus every piece. It is negative when the pieces are longer, and
        // then run outputs nothing.
        const int32_t padding = MEM_W(rec + kWidth) - (prefix + leading + body + body_zeros + tail + trailing);
        MEM_W(rec + kWidth) = padding;
        const uint32_t main_text = MEM_WU(rec + kText);
        const bool left = (MEM_WU(rec + kFlags) & kLeftJustify) != 0;
        // Output order: spaces when right-justified, prefix from text, leading zeros, body, body
        // zeros, the tail right after the body in the same text, trailing zeros, then spaces when
        // left-justified.
        if (!left && !run(kSpaces, padding)) return finish();
        if (!output(text, prefix)) return finish();
        if (!run(kZeros, leading)) return finish();
        if (!output(main_text, body)) return finish();
        if (!run(kZeros, body_zeros)) return finish();
        if (!output(main_text + static_cast<uint32_t>(body), tail)) return finish();
        if (!run(kZeros, trailing)) return finish();
        if (left && !run(kSpaces, padding)) return finish();
    }
}
