// The library's memory-block and string routines over game memory.
#include <game/lib/functions.h>

using namespace game;
using namespace mips_reg;

namespace {

// Forward copy: bytes up to a word boundary, then 32-byte blocks, 16-byte blocks and
// words, then the remaining bytes (words only when both sides share their alignment).
void copy_forward(uint8_t* rdram, uint32_t src, uint32_t dst, uint32_t count) {
    // Word moves need src and dst to agree mod 4, so aligning src also aligns dst. Below 16 bytes
    // only the byte loop runs. Example: src 0x1001, dst 0x2005 and count 40 give 3 bytes, one
    // 32-byte block, one word and 1 byte.
    if (count >= 16 && ((src ^ dst) & 3) == 0) {
        while ((src & 3) != 0) {
            MEM_BU(dst++) = MEM_BU(src++);
            count--;
        }
        while (count >= 32) {
            uint32_t w[8];
            for (int i = 0; i < 8; i++) w[i] = MEM_WU(src + 4 * i);
            for (int i = 0; i < 8; i++) MEM_WU(dst + 4 * i) = w[i];
            src += 32, dst += 32, count -= 32;
        }
        while (count >= 4) {
            MEM_WU(dst) = MEM_WU(src);
            src += 4, dst += 4, count -= 4;
        }
    }
    while (count-- != 0) {
        MEM_BU(dst++) = MEM_BU(src++);
    }
}

// The same from the ends of both areas down.
void copy_backward(uint8_t* rdram, uint32_t src, uint32_t dst, uint32_t count) {
    // Alignment and blocks work down from the ends. Each block is read fully before it is written.
    uint32_t s = src + count, d = dst + count; // one past the last byte
    if (count >= 16 && ((s ^ d) & 3) == 0) {
        while ((s & 3) != 0) {
            MEM_BU(--d) = MEM_BU(--s);
            count--;
        }
        while (count >= 32) {
            s -= 32, d -= 32, count -= 32;
            uint32_t w[8];
            for (int i = 0; i < 8; i++) w[i] = MEM_WU(s + 4 * i);
            for (int i = 7; i >= 0; i--) MEM_WU(d + 4 * i) = w[i];
        }
        while (count >= 4) {
            s -= 4, d -= 4, count -= 4;
            MEM_WU(d) = MEM_WU(s);
        }
    }
    while (count-- != 0) {
        MEM_BU(--d) = MEM_BU(--s);
    }
}

} // namespace

// Compares count bytes at a0 and a1. It returns 1 at the first difference and 0 if there is none,
// so there is no ordering as in func_80043160. count is signed, so zero or a negative count
// returns 0.
extern "C" void func_8003FA40(uint8_t* rdram, MipsContext* ctx) {
    uint32_t a = reg32(ctx, a0), b = reg32(ctx, a1);
    int32_t count = reg32s(ctx, a2);
    uint32_t result = 0;
    if (count >= 16) {
        while ((a & 3) != 0 && count > 0) {
            if (MEM_BU(a++) != MEM_BU(b++)) return set_reg32(ctx, v0, 1);
            count--;
        }
        // Once a is aligned, b may still not be. A misaligned b is read byte by byte into a word
        // with its first byte in the top bits.
        const bool b_aligned = (b & 3) == 0;
        while (count >= 4) {
            const uint32_t wb = b_aligned ? MEM_WU(b)
                                          : (uint32_t(MEM_BU(b)) << 24) | (uint32_t(MEM_BU(b + 1)) << 16) |
                                                (uint32_t(MEM_BU(b + 2)) << 8) | MEM_BU(b + 3);
            if (MEM_WU(a) != wb) return set_reg32(ctx, v0, 1);
            a += 4, b += 4, count -= 4;
        }
    }
    for (; count > 0; count--) {
        if (MEM_BU(a++) != MEM_BU(b++)) {
            result = 1;
            break;
        }
    }
    set_reg32(ctx, v0, result);
}

// Copies count bytes from a0 to a1 and returns the destination in v0. The source comes first here,
// the reverse of func_80035FBC.
extern "C" void func_8003FB50(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t src = reg32(ctx, a0), dst = reg32(ctx, a1), count = reg32(ctx, a2);
    set_reg32(ctx, v0, dst);
    if (count == 0 || src == dst) {
        return;
    }
    // Unsigned wrap lets one compare cover both cases. A destination below the source wraps to a
    // huge value and copies forward. Example: src 0x100, dst 0x104 and count 8 give 4 < 8, so the
    // copy goes backward and source bytes at 0x104 are read before they are overwritten.
    if (dst - src < count) { // destination inside [source, source + count)
        copy_backward(rdram, src, dst, count);
    } else {
        copy_forward(rdram, src, dst, count);
    }
}

// Zeroes count bytes from a0. The count is signed, so zero or a negative count does nothing. With
// at least 12 bytes, at most 3 alignment bytes still leave 9 or more, so the count stays positive.
extern "C" void func_8003FE70(uint8_t* rdram, MipsContext* ctx) {
    uint32_t addr = reg32(ctx, a0);
    int32_t count = reg32s(ctx, a1);
    if (count >= 12) {
        while ((addr & 3) != 0) {
            MEM_BU(addr++) = 0;
            count--;
        }
        while (count >= 32) {
            for (int i = 0; i < 8; i++) MEM_WU(addr + 4 * i) = 0;
            addr += 32, count -= 32;
        }
        while (count >= 4) {
            MEM_WU(addr) = 0;
            addr += 4, count -= 4;
        }
    }
    for (; count > 0; count--) {
        MEM_BU(addr++) = 0;
    }
}

// Returns the address of the first byte equal to a1's low byte, or 0 once the terminator is
// reached. The match is tested first, so searching for 0 returns the terminator's address.
extern "C" void func_80035F60(uint8_t* rdram, MipsContext* ctx) {
    uint32_t p = reg32(ctx, a0);
    const uint8_t wanted = static_cast<uint8_t>(reg32(ctx, a1));
    for (;; p++) {
        const uint8_t c = MEM_BU(p);
        if (c == wanted) return set_reg32(ctx, v0, p);
        if (c == 0) return set_reg32(ctx, v0, 0);
    }
}

// Counts the bytes before the first zero byte. An empty string gives 0.
extern "C" void func_80035F98(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t start = reg32(ctx, a0);
    uint32_t p = start;
    while (MEM_BU(p) != 0) p++;
    set_reg32(ctx, v0, p - start);
}

// Byte-by-byte forward copy with the destination in a0 and the source in a1. It returns the
// destination.
extern "C" void func_80035FBC(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t dst = reg32(ctx, a0);
    const uint32_t src = reg32(ctx, a1);
    const uint32_t count = reg32(ctx, a2);
    for (uint32_t i = 0; i < count; i++) {
        MEM_BU(dst + i) = MEM_BU(src + i);
    }
    set_reg32(ctx, v0, dst);
}

// The same copy, but it returns the end of the copied bytes. Example: destination 0x1000 and
// length 5 return 0x1005.
extern "C" void func_80036048(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t pos = reg32(ctx, a0);
    const uint32_t length = reg32(ctx, a2);
    func_80035FBC(rdram, ctx);
    set_reg32(ctx, v0, pos + length);
}
