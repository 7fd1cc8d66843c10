#pragma once
// Builds cartridge images for tests: bytes at ROM offsets, bytes at N64 addresses of
// the boot copy, and the image's hash. The image is in big-endian (z64) order.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace test_support {

class SyntheticRom {
public:
    // The boot segment: ROM 0x1000 onward is copied to N64 0x80000400 onward.
    static constexpr uint32_t kBootRom = 0x1000;
    static constexpr uint32_t kBootRam = 0x80000400;
    static constexpr uint32_t kHeaderNameOffset = 0x20;
    static constexpr uint32_t kHeaderNameLength = 20;

    explicit SyntheticRom(uint32_t size = 0x101000);

    SyntheticRom& put_bytes(uint32_t rom_offset, std::span<const uint8_t> bytes);
    SyntheticRom& put_u8(uint32_t rom_offset, uint8_t value);
    SyntheticRom& put_u16(uint32_t rom_offset, uint16_t value);
    SyntheticRom& put_u32(uint32_t rom_offset, uint32_t value);
    // Bytes that the boot copy places at an N64 address.
    SyntheticRom& put_at_address(uint32_t n64_addr, std::span<const uint8_t> bytes);
    SyntheticRom& put_u32_at_address(uint32_t n64_addr, uint32_t value);
    SyntheticRom& put_u16_at_address(uint32_t n64_addr, uint16_t value);
    SyntheticRom& put_f32_at_address(uint32_t n64_addr, float value);
    // A double as the game stores it: two words, the high one first.
    SyntheticRom& put_f64_at_address(uint32_t n64_addr, double value);
    // The internal name of the header, padded with spaces.
    SyntheticRom& set_internal_name(const std::string& name);

    static uint32_t rom_offset_of(uint32_t n64_addr);

    const std::vector<uint8_t>& image() const { return bytes_; }
    uint32_t size() const { return static_cast<uint32_t>(bytes_.size()); }
    // XXH3-64 of the whole big-endian image.
    uint64_t hash() const;
    // The image in the byte orders a player's file may have.
    std::vector<uint8_t> byteswapped_v64() const;   // 16-bit swapped
    std::vector<uint8_t> little_endian_n64() const; // 32-bit swapped

    // Copies [rom_offset, rom_offset + size) into game memory at n64_addr, as a DMA would.
    void copy_to_memory(uint8_t* rdram, uint32_t rom_offset, uint32_t n64_addr, uint32_t size) const;
    // Copies [n64_addr, n64_addr + size) of the boot segment into game memory, as the boot copy would.
    void copy_boot_to_memory(uint8_t* rdram, uint32_t n64_addr, uint32_t size) const;

private:
    void ensure(uint64_t end);
    std::vector<uint8_t> bytes_;
};

} // namespace test_support
