#pragma once
// The signal processor's vector unit as the audio microcode uses it: 32 registers of
// eight signed 16-bit lanes, a 48-bit accumulator per lane, lane selection of the second
// operand, and the loads and stores between vector registers and data memory.
//
// Data memory is 4096 bytes in the form of game memory: native 32-bit words, so the byte
// at address A is at host offset A ^ 3. Every address is taken modulo 4096.
#include <cstdint>

namespace rsp {

inline constexpr uint32_t kDmemSize = 0x1000;
inline constexpr uint32_t kDmemMask = 0xFFF;

// Byte access to data memory in its native-word form.
inline uint8_t& dmem_byte(uint8_t* mem, uint32_t addr) { return mem[(addr & kDmemMask) ^ 3]; }
inline uint8_t dmem_byte(const uint8_t* mem, uint32_t addr) { return mem[(addr & kDmemMask) ^ 3]; }

// One vector register; lane i is the big-endian halfword at byte 2i of its 16-byte image.
struct VReg {
    int16_t e[8];
};

// Element field of a vector operation: which lanes of the second operand each lane sees.
namespace el {
inline constexpr int whole = 0;
inline constexpr int q0 = 2;  // lanes 0,0,2,2,4,4,6,6
inline constexpr int q1 = 3;  // lanes 1,1,3,3,5,5,7,7
inline constexpr int h0 = 4;  // lanes 0,0,0,0,4,4,4,4
inline constexpr int h1 = 5;
inline constexpr int h2 = 6;  // lanes 2,2,2,2,6,6,6,6
inline constexpr int h3 = 7;
constexpr int lane(int i) { return 8 + i; }  // one lane copied to all eight
} // namespace el

// The source lane that lane `i` reads under element `e` (0-15; 1 acts as whole).
int selected_lane(int e, int i);

// Parts of the accumulator readable with VSAR.
enum class AccPart { high, middle, low };

inline int16_t clamp16(int64_t v) {
    return static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
}

class VectorUnit {
public:
    VReg v[32];
    int64_t acc[8];  // each lane a signed 48-bit value, kept sign-extended
    uint8_t carry;   // carry flags of VADD/VSUB, one bit per lane

    // VMULF: acc = 2st + 0x8000; result clamp16(acc >> 16).
    void vmulf(int vd, int vs, int vt, int e) { op(vd, vs, vt, e, kMulf); }
    // VMACF: acc += 2st.
    void vmacf(int vd, int vs, int vt, int e) { op(vd, vs, vt, e, kMacf); }
    // VMUDH: acc = st << 16.
    void vmudh(int vd, int vs, int vt, int e) { op(vd, vs, vt, e, kMudh); }
    // VMADH: acc += st << 16.
    void vmadh(int vd, int vs, int vt, int e) { op(vd, vs, vt, e, kMadh); }
    // VMUDM: acc = s * u16(t).
    void vmudm(int vd, int vs, int vt, int e) { op(vd, vs, vt, e, kMudm); }
    // VMADM: acc += s * u16(t).
    void vmadm(int vd, int vs, int vt, int e) { op(vd, vs, vt, e, kMadm); }
    // VMUDN: acc = u16(s) * t; result by the low-part rule.
    void vmudn(int vd, int vs, int vt, int e) { op(vd, vs, vt, e, kMudn); }
    // VMADN: acc += u16(s) * t.
    void vmadn(int vd, int vs, int vt, int e) { op(vd, vs, vt, e, kMadn); }
    // VMUDL: acc = (u16(s) * u16(t)) >> 16; result its low part.
    void vmudl(int vd, int vs, int vt, int e) { op(vd, vs, vt, e, kMudl); }
    // VSAR: a part of the accumulator into vd.
    void vsar(int vd, AccPart part);
    // VADD / VSUB: with the carries, saturated; the low accumulator part takes the
    // wrapped value; carries are cleared.
    void vadd(int vd, int vs, int vt, int e);
    void vsub(int vd, int vs, int vt, int e);
    void vand(int vd, int vs, int vt, int e);
    void vxor(int vd, int vs, int vt, int e);

    // Accumulator parts of one lane as VSAR reads them.
    uint16_t acc_high(int i) const { return static_cast<uint16_t>(acc[i] >> 32); }
    uint16_t acc_middle(int i) const { return static_cast<uint16_t>(acc[i] >> 16); }
    uint16_t acc_low(int i) const { return static_cast<uint16_t>(acc[i]); }

    // Loads and stores (`elem` is the starting byte of the register image).
    // LQV/SQV: from the address to the end of its 16-byte line.
    void lqv(int vt, const uint8_t* mem, uint32_t addr);
    void sqv(int vt, uint8_t* mem, uint32_t addr) const;
    // LDV/SDV: 8 bytes at any address.
    void ldv(int vt, int elem, const uint8_t* mem, uint32_t addr);
    void sdv(int vt, int elem, uint8_t* mem, uint32_t addr) const;
    // LLV/SLV: 4 bytes; LSV/SSV: 2 bytes.
    void llv(int vt, int elem, const uint8_t* mem, uint32_t addr);
    void slv(int vt, int elem, uint8_t* mem, uint32_t addr) const;
    void lsv(int vt, int elem, const uint8_t* mem, uint32_t addr);
    void ssv(int vt, int elem, uint8_t* mem, uint32_t addr) const;

    // Byte j (0-15) of a register's big-endian image.
    uint8_t byte(int vt, int j) const;
    void set_byte(int vt, int j, uint8_t value);

private:
    enum Kind { kMulf, kMacf, kMudh, kMadh, kMudm, kMadm, kMudn, kMadn, kMudl };
    void op(int vd, int vs, int vt, int e, Kind kind);
};

} // namespace rsp
