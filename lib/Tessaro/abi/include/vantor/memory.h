#pragma once
// Addressing of the N64 memory image.
//
// N64 address A lies at rdram + (int32)A + 0x80000000, so rdram itself is N64 0x80000000
// and the whole 4 GiB reservation covers every 32-bit address. The image holds native
// 32-bit words: the halfword at A is at A ^ 2 and the byte at A at A ^ 3; a doubleword
// is two words, the high one first.
#include <bit>
#include <cstdint>

namespace vantor {

inline constexpr uint64_t kMemoryImageSize = uint64_t(1) << 32;     // the reservation
inline constexpr uint64_t kMemoryImageOpenSize = uint64_t(1) << 29; // readable and writable
inline constexpr uint32_t kGameRamSize = 0x00800000;                // the game's 8 MiB

// (int32)A + 0x80000000 always lies in [0, 2^32) and equals A ^ 0x80000000, so one
// 32-bit XOR (which also folds in the halfword and byte swizzles) gives the offset.
inline uint8_t* host_address(uint8_t* rdram, uint32_t addr) {
    return rdram + static_cast<uint64_t>(addr ^ 0x80000000u);
}
inline const uint8_t* host_address(const uint8_t* rdram, uint32_t addr) {
    return rdram + static_cast<uint64_t>(addr ^ 0x80000000u);
}

inline int32_t& mem_w(uint8_t* rdram, uint32_t addr) {
    return *reinterpret_cast<int32_t*>(host_address(rdram, addr));
}
inline uint32_t& mem_wu(uint8_t* rdram, uint32_t addr) {
    return *reinterpret_cast<uint32_t*>(host_address(rdram, addr));
}
inline int16_t& mem_h(uint8_t* rdram, uint32_t addr) {
    return *reinterpret_cast<int16_t*>(host_address(rdram, addr ^ 2));
}
inline uint16_t& mem_hu(uint8_t* rdram, uint32_t addr) {
    return *reinterpret_cast<uint16_t*>(host_address(rdram, addr ^ 2));
}
inline int8_t& mem_b(uint8_t* rdram, uint32_t addr) {
    return *reinterpret_cast<int8_t*>(host_address(rdram, addr ^ 3));
}
inline uint8_t& mem_bu(uint8_t* rdram, uint32_t addr) {
    return *host_address(rdram, addr ^ 3);
}
inline float& mem_f32(uint8_t* rdram, uint32_t addr) {
    return *reinterpret_cast<float*>(host_address(rdram, addr));
}

// Doublewords are two words with the high one first, so they are not plain host values.
inline uint64_t mem_read_d(uint8_t* rdram, uint32_t addr) {
    return (uint64_t(mem_wu(rdram, addr)) << 32) | mem_wu(rdram, addr + 4);
}
inline void mem_write_d(uint8_t* rdram, uint32_t addr, uint64_t value) {
    mem_wu(rdram, addr) = static_cast<uint32_t>(value >> 32);
    mem_wu(rdram, addr + 4) = static_cast<uint32_t>(value);
}
inline double mem_read_f64(uint8_t* rdram, uint32_t addr) {
    return std::bit_cast<double>(mem_read_d(rdram, addr));
}
inline void mem_write_f64(uint8_t* rdram, uint32_t addr, double value) {
    mem_write_d(rdram, addr, std::bit_cast<uint64_t>(value));
}

// Copies between host bytes (in N64 order) and game memory, byte by byte.
inline void copy_to_game(uint8_t* rdram, uint32_t addr, const uint8_t* src, uint32_t size) {
    for (uint32_t i = 0; i < size; i++) {
        mem_bu(rdram, addr + i) = src[i];
    }
}
inline void copy_from_game(uint8_t* dst, uint8_t* rdram, uint32_t addr, uint32_t size) {
    for (uint32_t i = 0; i < size; i++) {
        dst[i] = mem_bu(rdram, addr + i);
    }
}

// Reserves the 4 GiB image with its first 512 MiB readable and writable.
// Returns the image base (rdram), or null when the system refuses.
uint8_t* reserve_memory_image();
void release_memory_image(uint8_t* rdram);

} // namespace vantor

// Shorthands for translated code, where `rdram` is in scope. Each is an lvalue.
#define MEM_W(addr) (::vantor::mem_w(rdram, static_cast<uint32_t>(addr)))
#define MEM_WU(addr) (::vantor::mem_wu(rdram, static_cast<uint32_t>(addr)))
#define MEM_H(addr) (::vantor::mem_h(rdram, static_cast<uint32_t>(addr)))
#define MEM_HU(addr) (::vantor::mem_hu(rdram, static_cast<uint32_t>(addr)))
#define MEM_B(addr) (::vantor::mem_b(rdram, static_cast<uint32_t>(addr)))
#define MEM_BU(addr) (::vantor::mem_bu(rdram, static_cast<uint32_t>(addr)))
#define MEM_F32(addr) (::vantor::mem_f32(rdram, static_cast<uint32_t>(addr)))
// Doublewords: read with MEM_D, write with MEM_D_WRITE.
#define MEM_D(addr) (::vantor::mem_read_d(rdram, static_cast<uint32_t>(addr)))
#define MEM_D_WRITE(addr, value) (::vantor::mem_write_d(rdram, static_cast<uint32_t>(addr), (value)))
