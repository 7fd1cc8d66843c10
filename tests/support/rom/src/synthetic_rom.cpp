/*
 * Keeps a growable big-endian cartridge image and writes into it either at raw ROM offsets or at
 * N64 addresses, which rom_offset_of maps through the boot segment before the same put_u32,
 * put_u16 and put_bytes path stores them. Every write ends in put_bytes, whose ensure call grows
 * the vector with zeros, so tests may write past the starting size. Readers get the image as it
 * is, its XXH3 hash, or copies in the two other byte orders. copy_to_memory moves a range into
 * game memory through vantor::copy_to_game.
 */
#include <test_support/synthetic_rom.h>

#include <vantor/memory.h>

#include <xxhash.h>

#include <bit>
#include <stdexcept>

namespace test_support {

SyntheticRom::SyntheticRom(uint32_t size) : bytes_(size, 0) {}

void SyntheticRom::ensure(uint64_t end) {
    // The cap is 0x10000000 bytes; end is 64-bit, so an offset plus a length from put_bytes cannot
    // wrap before this check.
    if (end > 0x10000000) {
        throw std::out_of_range("synthetic ROM larger than 256 MiB");
    }
    if (end > bytes_.size()) {
        bytes_.resize(end, 0);
    }
}

SyntheticRom& SyntheticRom::put_bytes(uint32_t rom_offset, std::span<const uint8_t> bytes) {
    ensure(uint64_t(rom_offset) + bytes.size());
    // ensure has already made bytes_ at least rom_offset plus the length long, so this copy stays
    // inside the vector.
    std::copy(bytes.begin(), bytes.end(), bytes_.begin() + rom_offset);
    return *this;
}

SyntheticRom& SyntheticRom::put_u8(uint32_t rom_offset, uint8_t value) {
    return put_bytes(rom_offset, std::span<const uint8_t>(&value, 1));
}

SyntheticRom& SyntheticRom::put_u16(uint32_t rom_offset, uint16_t value) {
    // The most significant byte comes first: 0x1240 is stored as 0x12, 0x40.
    const uint8_t b[2] = {uint8_t(value >> 8), uint8_t(value)};
    return put_bytes(rom_offset, b);
}

SyntheticRom& SyntheticRom::put_u32(uint32_t rom_offset, uint32_t value) {
    const uint8_t b[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
    return put_bytes(rom_offset, b);
}

uint32_t SyntheticRom::rom_offset_of(uint32_t n64_addr) {
    if (n64_addr < kBootRam) {
        throw std::out_of_range("address below the boot segment");
    }
    // For example 0x80000410 maps to 0x1010; addresses above the boot segment are not capped here,
    // only by the size limit in ensure.
    return n64_addr - kBootRam + kBootRom;
}

SyntheticRom& SyntheticRom::put_at_address(uint32_t n64_addr, std::span<const uint8_t> bytes) {
    return put_bytes(rom_offset_of(n64_addr), bytes);
}

SyntheticRom& SyntheticRom::put_u32_at_address(uint32_t n64_addr, uint32_t value) {
    return put_u32(rom_offset_of(n64_addr), value);
}

SyntheticRom& SyntheticRom::put_u16_at_address(uint32_t n64_addr, uint16_t value) {
    return put_u16(rom_offset_of(n64_addr), value);
}

SyntheticRom& SyntheticRom::put_f32_at_address(uint32_t n64_addr, float value) {
    return put_u32(rom_offset_of(n64_addr), std::bit_cast<uint32_t>(value));
}

SyntheticRom& SyntheticRom::put_f64_at_address(uint32_t n64_addr, double value) {
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    put_u32(rom_offset_of(n64_addr), static_cast<uint32_t>(bits >> 32));
    // The low word goes four bytes after the high one, so the double reads as two consecutive
    // big-endian words.
    return put_u32(rom_offset_of(n64_addr) + 4, static_cast<uint32_t>(bits));
}

SyntheticRom& SyntheticRom::set_internal_name(const std::string& name) {
    std::vector<uint8_t> field(kHeaderNameLength, ' ');
    // Names longer than 20 bytes are cut off; shorter ones keep the space padding in the rest of
    // the field.
    for (size_t i = 0; i < name.size() && i < kHeaderNameLength; i++) {
        field[i] = static_cast<uint8_t>(name[i]);
    }
    return put_bytes(kHeaderNameOffset, field);
}

uint64_t SyntheticRom::hash() const {
    return XXH3_64bits(bytes_.data(), bytes_.size());
}

std::vector<uint8_t> SyntheticRom::byteswapped_v64() const {
    std::vector<uint8_t> out(bytes_);
    // An odd trailing byte has no partner and stays where it is.
    for (size_t i = 0; i + 1 < out.size(); i += 2) {
        std::swap(out[i], out[i + 1]);
    }
    return out;
}

std::vector<uint8_t> SyntheticRom::little_endian_n64() const {
    std::vector<uint8_t> out(bytes_);
    // Reverses each full 4-byte group; a tail of one to three bytes is left unchanged.
    for (size_t i = 0; i + 3 < out.size(); i += 4) {
        std::swap(out[i], out[i + 3]);
        std::swap(out[i + 1], out[i + 2]);
    }
    return out;
}

void SyntheticRom::copy_to_memory(uint8_t* rdram, uint32_t rom_offset, uint32_t n64_addr, uint32_t size) const {
    // Widened to 64 bits so that a large offset plus size cannot wrap past the check.
    if (uint64_t(rom_offset) + size > bytes_.size()) {
        throw std::out_of_range("copy past the end of the synthetic ROM");
    }
    vantor::copy_to_game(rdram, n64_addr, bytes_.data() + rom_offset, size);
}

void SyntheticRom::copy_boot_to_memory(uint8_t* rdram, uint32_t n64_addr, uint32_t size) const {
    copy_to_memory(rdram, rom_offset_of(n64_addr), n64_addr, size);
}

} // namespace test_support
