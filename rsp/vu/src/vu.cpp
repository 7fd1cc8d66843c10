#include <rsp/vu.h>

namespace rsp {

namespace {

// Source lanes per element field (1 behaves like 0: the whole register).
constexpr uint8_t kSelect[16][8] = {
    {0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 2, 3, 4, 5, 6, 7},
    {0, 0, 2, 2, 4, 4, 6, 6}, {1, 1, 3, 3, 5, 5, 7, 7},
    {0, 0, 0, 0, 4, 4, 4, 4}, {1, 1, 1, 1, 5, 5, 5, 5},
    {2, 2, 2, 2, 6, 6, 6, 6}, {3, 3, 3, 3, 7, 7, 7, 7},
    {0, 0, 0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1, 1, 1},
    {2, 2, 2, 2, 2, 2, 2, 2}, {3, 3, 3, 3, 3, 3, 3, 3},
    {4, 4, 4, 4, 4, 4, 4, 4}, {5, 5, 5, 5, 5, 5, 5, 5},
    {6, 6, 6, 6, 6, 6, 6, 6}, {7, 7, 7, 7, 7, 7, 7, 7},
};

// Keeps the low 48 bits, sign-extended.
inline int64_t wrap48(int64_t x) {
    return static_cast<int64_t>(static_cast<uint64_t>(x) << 16) >> 16;
}

// Result of the signed multiplies: the accumulator's bits 16-47, saturated.
inline int16_t high_result(int64_t acc) { return clamp16(acc >> 16); }

// Result of the unsigned-by-signed multiplies: the low part while the accumulator fits
// in 32 signed bits, else 0x0000 below and 0xFFFF above.
inline int16_t low_result(int64_t acc) {
    if (acc < -(int64_t(1) << 31)) return 0;
    if (acc > (int64_t(1) << 31) - 1) return static_cast<int16_t>(0xFFFF);
    return static_cast<int16_t>(acc);
}

// Replaces the low 16 bits of an accumulator lane.
inline int64_t with_low(int64_t acc, int16_t low) {
    return wrap48((acc & ~int64_t(0xFFFF)) | static_cast<uint16_t>(low));
}

} // namespace

int selected_lane(int e, int i) { return kSelect[e & 15][i & 7]; }

void VectorUnit::op(int vd, int vs, int vt, int e, Kind kind) {
    const VReg s = v[vs];
    const VReg t = v[vt];
    const uint8_t* sel = kSelect[e & 15];
    VReg d;
    for (int i = 0; i < 8; i++) {
        const int32_t a = s.e[i];
        const int32_t b = t.e[sel[i]];
        const int32_t au = static_cast<uint16_t>(a);
        const int32_t bu = static_cast<uint16_t>(b);
        int64_t x = acc[i];
        int16_t r;
        switch (kind) {
        case kMulf:
            x = int64_t(2) * a * b + 0x8000;
            r = high_result(x);
            break;
        case kMacf:
            x = wrap48(x + int64_t(2) * a * b);
            r = high_result(x);
            break;
        case kMudh:
            x = wrap48(int64_t(a * b) * 65536);
            r = high_result(x);
            break;
        case kMadh:
            x = wrap48(x + int64_t(a * b) * 65536);
            r = high_result(x);
            break;
        case kMudm:
            x = int64_t(a) * bu;
            r = high_result(x);
            break;
        case kMadm:
            x = wrap48(x + int64_t(a) * bu);
            r = high_result(x);
            break;
        case kMudn:
            x = int64_t(au) * b;
            r = low_result(x);
            break;
        case kMadn:
            x = wrap48(x + int64_t(au) * b);
            r = low_result(x);
            break;
        case kMudl:
        default:
            x = (int64_t(au) * bu) >> 16;
            r = static_cast<int16_t>(x);
            break;
        }
        acc[i] = x;
        d.e[i] = r;
    }
    v[vd] = d;
}

void VectorUnit::vsar(int vd, AccPart part) {
    for (int i = 0; i < 8; i++) {
        uint16_t p = part == AccPart::high ? acc_high(i) : part == AccPart::middle ? acc_middle(i) : acc_low(i);
        v[vd].e[i] = static_cast<int16_t>(p);
    }
}

void VectorUnit::vadd(int vd, int vs, int vt, int e) {
    const VReg s = v[vs];
    const VReg t = v[vt];
    for (int i = 0; i < 8; i++) {
        const int32_t sum = s.e[i] + t.e[selected_lane(e, i)] + ((carry >> i) & 1);
        acc[i] = with_low(acc[i], static_cast<int16_t>(sum));
        v[vd].e[i] = clamp16(sum);
    }
    carry = 0;
}

void VectorUnit::vsub(int vd, int vs, int vt, int e) {
    const VReg s = v[vs];
    const VReg t = v[vt];
    for (int i = 0; i < 8; i++) {
        const int32_t diff = s.e[i] - t.e[selected_lane(e, i)] - ((carry >> i) & 1);
        acc[i] = with_low(acc[i], static_cast<int16_t>(diff));
        v[vd].e[i] = clamp16(diff);
    }
    carry = 0;
}

void VectorUnit::vand(int vd, int vs, int vt, int e) {
    const VReg s = v[vs];
    const VReg t = v[vt];
    for (int i = 0; i < 8; i++) {
        const int16_t r = static_cast<int16_t>(s.e[i] & t.e[selected_lane(e, i)]);
        acc[i] = with_low(acc[i], r);
        v[vd].e[i] = r;
    }
}

void VectorUnit::vxor(int vd, int vs, int vt, int e) {
    const VReg s = v[vs];
    const VReg t = v[vt];
    for (int i = 0; i < 8; i++) {
        const int16_t r = static_cast<int16_t>(s.e[i] ^ t.e[selected_lane(e, i)]);
        acc[i] = with_low(acc[i], r);
        v[vd].e[i] = r;
    }
}

uint8_t VectorUnit::byte(int vt, int j) const {
    const uint16_t lane = static_cast<uint16_t>(v[vt].e[(j >> 1) & 7]);
    return static_cast<uint8_t>((j & 1) ? lane : lane >> 8);
}

void VectorUnit::set_byte(int vt, int j, uint8_t value) {
    uint16_t lane = static_cast<uint16_t>(v[vt].e[(j >> 1) & 7]);
    lane = (j & 1) ? static_cast<uint16_t>((lane & 0xFF00) | value)
                   : static_cast<uint16_t>((lane & 0x00FF) | (value << 8));
    v[vt].e[(j >> 1) & 7] = static_cast<int16_t>(lane);
}

void VectorUnit::lqv(int vt, const uint8_t* mem, uint32_t addr) {
    addr &= kDmemMask;
    if ((addr & 15) == 0) {
        // A whole line: four native words, each two big-endian lanes.
        for (int k = 0; k < 4; k++) {
            uint32_t w;
            __builtin_memcpy(&w, mem + addr + 4 * k, 4);
            v[vt].e[2 * k] = static_cast<int16_t>(w >> 16);
            v[vt].e[2 * k + 1] = static_cast<int16_t>(w);
        }
        return;
    }
    const int n = 16 - static_cast<int>(addr & 15);
    for (int j = 0; j < n; j++) {
        set_byte(vt, j, dmem_byte(mem, addr + j));
    }
}

void VectorUnit::sqv(int vt, uint8_t* mem, uint32_t addr) const {
    addr &= kDmemMask;
    if ((addr & 15) == 0) {
        for (int k = 0; k < 4; k++) {
            const uint32_t w = (uint32_t(uint16_t(v[vt].e[2 * k])) << 16) | uint16_t(v[vt].e[2 * k + 1]);
            __builtin_memcpy(mem + addr + 4 * k, &w, 4);
        }
        return;
    }
    const int n = 16 - static_cast<int>(addr & 15);
    for (int j = 0; j < n; j++) {
        dmem_byte(mem, addr + j) = byte(vt, j);
    }
}

void VectorUnit::ldv(int vt, int elem, const uint8_t* mem, uint32_t addr) {
    for (int j = 0; j < 8; j++) set_byte(vt, (elem + j) & 15, dmem_byte(mem, addr + j));
}
void VectorUnit::sdv(int vt, int elem, uint8_t* mem, uint32_t addr) const {
    for (int j = 0; j < 8; j++) dmem_byte(mem, addr + j) = byte(vt, (elem + j) & 15);
}
void VectorUnit::llv(int vt, int elem, const uint8_t* mem, uint32_t addr) {
    for (int j = 0; j < 4; j++) set_byte(vt, (elem + j) & 15, dmem_byte(mem, addr + j));
}
void VectorUnit::slv(int vt, int elem, uint8_t* mem, uint32_t addr) const {
    for (int j = 0; j < 4; j++) dmem_byte(mem, addr + j) = byte(vt, (elem + j) & 15);
}
void VectorUnit::lsv(int vt, int elem, const uint8_t* mem, uint32_t addr) {
    for (int j = 0; j < 2; j++) set_byte(vt, (elem + j) & 15, dmem_byte(mem, addr + j));
}
void VectorUnit::ssv(int vt, int elem, uint8_t* mem, uint32_t addr) const {
    for (int j = 0; j < 2; j++) dmem_byte(mem, addr + j) = byte(vt, (elem + j) & 15);
}

} // namespace rsp
