/*
 * Lane selection for vector element fields, the add and subtract that use carry-in bits, and
 * byte-by-byte partial loads and stores between vector registers and data memory. Both arithmetic
 * routines copy their source registers before writing the destination, so vd may equal vs or vt.
 * They read the second operand through selected_lane. The memory routines move one byte per step
 * through dmem_byte and set_byte or byte, and pass the address unmasked.
 */
#include <rsp/vu.h>

namespace rsp {

namespace {

// Source lanes per element field (1 behaves like 0: the whole register).
constexpr uint8_t kSelect[16][8] = {
    {0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 2, 3, 4, 5, 6, 7}, {0, 0, 2, 2, 4, 4, 6, 6}, {1, 1, 3, 3, 5, 5, 7, 7},
    {0, 0, 0, 0, 4, 4, 4, 4}, {1, 1, 1, 1, 5, 5, 5, 5}, {2, 2, 2, 2, 6, 6, 6, 6}, {3, 3, 3, 3, 7, 7, 7, 7},
    {0, 0, 0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1, 1, 1}, {2, 2, 2, 2, 2, 2, 2, 2}, {3, 3, 3, 3, 3, 3, 3, 3},
    {4, 4, 4, 4, 4, 4, 4, 4}, {5, 5, 5, 5, 5, 5, 5, 5}, {6, 6, 6, 6, 6, 6, 6, 6}, {7, 7, 7, 7, 7, 7, 7, 7},
};

} // namespace

// Both indices are masked: e = 3, i = 4 gives kSelect[3][4] = 5, and e = 19 reads the same row as
// e = 3.
int selected_lane(int e, int i) {
    return kSelect[e & 15][i & 7];
}

// The add and subtract with carries set, lane by lane.
void VectorUnit::vadd_carry(int vd, int vs, int vt, int e) {
    const VReg s = v[vs];
    const VReg t = v[vt];
    for (int i = 0; i < 8; i++) {
        // The 32-bit sum holds the unclamped result. With s = 0x7FFF, t = 1 and the carry bit set
        // it is 0x8001, so the accumulator keeps 0x8001 wrapped while the lane gets clamp16 of it.
        const int32_t sum = s.e[i] + t.e[selected_lane(e, i)] + ((carry >> i) & 1);
        acc_l[i] = static_cast<int16_t>(sum);
        v[vd].e[i] = clamp16(sum);
    }
    // The carry is read by all eight lanes, so it is cleared only after the loop.
    carry = 0;
}

void VectorUnit::vsub_carry(int vd, int vs, int vt, int e) {
    const VReg s = v[vs];
    const VReg t = v[vt];
    for (int i = 0; i < 8; i++) {
        const int32_t diff = s.e[i] - t.e[selected_lane(e, i)] - ((carry >> i) & 1);
        acc_l[i] = static_cast<int16_t>(diff);
        v[vd].e[i] = clamp16(diff);
    }
    carry = 0;
}

void VectorUnit::lqv_partial(int vt, const uint8_t* mem, uint32_t addr) {
    // Covers the bytes from addr to the end of its 16-byte line: addr 0x126 gives n = 10, which
    // fills register bytes 0-9 and leaves bytes 10-15 as they were.
    const int n = 16 - static_cast<int>(addr & 15);
    for (int j = 0; j < n; j++) {
        set_byte(vt, j, dmem_byte(mem, addr + j));
    }
}

void VectorUnit::sqv_partial(int vt, uint8_t* mem, uint32_t addr) const {
    const int n = 16 - static_cast<int>(addr & 15);
    for (int j = 0; j < n; j++) {
        dmem_byte(mem, addr + j) = byte(vt, j);
    }
}

void VectorUnit::llv(int vt, int elem, const uint8_t* mem, uint32_t addr) {
    // Four bytes land at register bytes elem to elem+3 mod 16, so elem 14 fills bytes 14, 15, 0
    // and 1.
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
