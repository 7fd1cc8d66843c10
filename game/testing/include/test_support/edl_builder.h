#pragma once
// Builders of EDL packed blocks for tests: the 12-byte header, the bit stream of the
// Huffman methods (tables, codes, stored blocks), simple packers for every method,
// and the length and distance tables that the game's data carries.
#include <cstdint>
#include <span>
#include <vector>

#include <test_support/synthetic_rom.h>

namespace test_support::edl {

// Addresses of the length and distance tables in the game's data.
inline constexpr uint32_t kLengthBase = 0x800870A0;
inline constexpr uint32_t kLengthExtra = 0x800870C0;
inline constexpr uint32_t kDistanceBase = 0x800870E0;
inline constexpr uint32_t kDistanceExtra = 0x8008711C;

// Plausible tables: lengths 3 to 258 over 29 symbols (257 to 285), distances 1 to
// 32768 over 30 symbols. Length value = base + extra + 3, distance = base + extra + 1.
struct CodeTables {
    std::vector<uint8_t> length_base, length_extra;
    std::vector<uint16_t> distance_base;
    std::vector<uint8_t> distance_extra;
};
const CodeTables& standard_tables();
void put_code_tables(SyntheticRom& rom);
void put_code_tables(uint8_t* rdram);

// A complete block: "EDL", byte 3 = method | (big_endian << 7), the two size words in
// the chosen byte order, then the payload. The packed size counts header and payload.
std::vector<uint8_t> make_block(int method, bool big_endian, uint32_t unpacked_size, std::span<const uint8_t> payload);

// The bit stream of methods 1 and 2: 32-bit words, each stored big-endian, filled from
// bit 0 upward.
class BitWriter {
public:
    // Writes the low n bits of value, bit 0 first.
    void bits(uint32_t value, int n);
    // Writes a Huffman code of `length` bits, most significant bit first.
    void code(uint32_t code, int length);
    // Writes a table: the symbol count (9 bits) and each symbol's code length, as a
    // change flag plus 4 bits whenever it differs from the running current length.
    void table(std::span<const uint8_t> lengths);
    // Writes a table count of 0 (the previous table stays).
    void reuse_table() { bits(0, 9); }
    // The running code length, as the decoder tracks it across tables.
    int current_length = 0;

    std::vector<uint8_t> bytes() const;
    uint64_t bit_count() const { return count_; }

private:
    std::vector<uint32_t> words_;
    uint64_t count_ = 0;
};

// Canonical codes of a set of code lengths (0 = no code), not reversed.
std::vector<uint32_t> canonical_codes(std::span<const uint8_t> lengths);

// Packers producing the payload of a block (without header).
std::vector<uint8_t> pack_stored(std::span<const uint8_t> data);   // method 0
std::vector<uint8_t> pack_bytewise(std::span<const uint8_t> data); // method 3
// Methods 1 and 2: one Huffman block of fixed code lengths (literals and lengths of
// 8 and 9 bits, distances of 5 bits) with matches found greedily. Uses standard_tables().
std::vector<uint8_t> pack_huffman(std::span<const uint8_t> data);

} // namespace test_support::edl
