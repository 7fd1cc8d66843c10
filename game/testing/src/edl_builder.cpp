/*
 * Builds EDL-packed test data. It writes the standard length and distance code tables into a
 * synthetic ROM or into game memory, wraps a payload in an EDL block header, and offers three
 * packers: a stored copy, a bytewise flag-and-match scheme and a Huffman bit stream. The Huffman
 * packer reads the same tables that put_code_tables writes, turns fixed code lengths into codes
 * with canonical_codes, emits bits through BitWriter and finds earlier repeats with MatchFinder.
 * The bytewise packer uses MatchFinder alone.
 */
#include <test_support/edl_builder.h>

#include <vantor/memory.h>

#include <algorithm>
#include <stdexcept>

namespace test_support::edl {

// The tables are built once, on the first call, and shared after that. length_base has 29 entries
// and distance_base has 30, which is why pack_huffman starts its slot searches at indices 28 and
// 29.
const CodeTables& standard_tables() {
    static const CodeTables tables = [] {
        CodeTables t;
        t.length_base = {0,  1,  2,  3,  4,  5,  6,  7,  8,   10,  12,  14,  16,  20, 24,
                         28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 255};
        t.length_extra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
        t.distance_base = {0,   1,   2,   3,   4,   6,    8,    12,   16,   24,   32,   48,   64,    96,    128,
                           192, 256, 384, 512, 768, 1024, 1536, 2048, 3072, 4096, 6144, 8192, 12288, 16384, 24576};
        t.distance_extra = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                            6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
        return t;
    }();
    return tables;
}

void put_code_tables(SyntheticRom& rom) {
    const CodeTables& t = standard_tables();
    rom.put_at_address(kLengthBase, t.length_base);
    rom.put_at_address(kLengthExtra, t.length_extra);
    // Distance bases run up to 24576, so each one is written as two bytes, high byte first, at
    // kDistanceBase + 2d.
    for (size_t d = 0; d < t.distance_base.size(); d++) {
        const uint8_t b[2] = {uint8_t(t.distance_base[d] >> 8), uint8_t(t.distance_base[d])};
        rom.put_at_address(kDistanceBase + 2 * static_cast<uint32_t>(d), b);
    }
    rom.put_at_address(kDistanceExtra, t.distance_extra);
}

void put_code_tables(uint8_t* rdram) {
    SyntheticRom rom;
    put_code_tables(rom);
    const uint32_t first = SyntheticRom::rom_offset_of(kLengthBase);
    // The copied span runs from kLengthBase to 30 bytes past kDistanceExtra. So it covers all four
    // tables only if kDistanceExtra is the highest of the addresses and its 30-entry table ends
    // the span.
    rom.copy_to_memory(rdram, first, kLengthBase, kDistanceExtra + 30 - kLengthBase);
}

// The header is 12 bytes. It holds "EDL", then a method byte whose bit 7 marks big-endian, then
// two words in that byte order: the whole block size (12 + payload) and the unpacked size. For
// example, method 3, big-endian, with a 100-byte payload gives the byte 0x83 and a size word of
// 112.
std::vector<uint8_t> make_block(int method, bool big_endian, uint32_t unpacked_size, std::span<const uint8_t> payload) {
    std::vector<uint8_t> out = {'E', 'D', 'L', static_cast<uint8_t>((method & 0x7F) | (big_endian ? 0x80 : 0))};
    auto put = [&](uint32_t v) {
        if (big_endian) {
            out.insert(out.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
        } else {
            out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
        }
    };
    put(static_cast<uint32_t>(12 + payload.size()));
    put(unpacked_size);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// Bits fill each 32-bit word from its least significant bit upward, taking the value's low bit
// first. A new zero word is started whenever count_ reaches a multiple of 32.
void BitWriter::bits(uint32_t value, int n) {
    for (int i = 0; i < n; i++) {
        if (count_ % 32 == 0) {
            words_.push_back(0);
        }
        if ((value >> i) & 1) {
            words_.back() |= 1u << (count_ % 32);
        }
        count_++;
    }
}

// Codes go out most significant bit first, one bit at a time. The first bit of the code therefore
// lands at the lowest free bit position.
void BitWriter::code(uint32_t code, int length) {
    for (int i = length - 1; i >= 0; i--) {
        bits((code >> i) & 1, 1);
    }
}

// The table format is a 9-bit symbol count, then one entry per symbol. The entry is a 0 bit if the
// length equals the previous one; otherwise it is a 1 bit and the length in 4 bits, so lengths
// must fit in 4 bits. current_length carries across calls, so the first length of a second table
// is compared with the last length of the first.
void BitWriter::table(std::span<const uint8_t> lengths) {
    if (lengths.empty() || lengths.size() > 511) {
        throw std::invalid_argument("a table holds 1 to 511 symbols");
    }
    bits(static_cast<uint32_t>(lengths.size()), 9);
    for (uint8_t len : lengths) {
        if (len == current_length) {
            bits(0, 1);
        } else {
            bits(1, 1);
            bits(len, 4);
            current_length = len;
        }
    }
}

// Each word is emitted high byte first, and a partly filled last word keeps zero bits above
// count_.
std::vector<uint8_t> BitWriter::bytes() const {
    std::vector<uint8_t> out;
    for (uint32_t w : words_) {
        out.insert(out.end(), {uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w)});
    }
    return out;
}

// Canonical assignment works by length, then by symbol index: each code is the previous code plus
// one, shifted left by the growth in length. Symbols of length 0 keep code 0 and are never
// written. For example, lengths {2,1,3,3} give symbol 1 code 0, symbol 0 code 10, and symbols 2
// and 3 codes 110 and 111.
std::vector<uint32_t> canonical_codes(std::span<const uint8_t> lengths) {
    std::vector<uint32_t> codes(lengths.size(), 0);
    uint32_t code = 0;
    int prev_len = 0;
    bool first = true;
    for (int len = 1; len <= 15; len++) {
        for (size_t s = 0; s < lengths.size(); s++) {
            if (lengths[s] != len) continue;
            if (first) {
                code = 0;
                first = false;
            } else {
                code = (code + 1) << (len - prev_len);
            }
            prev_len = len;
            codes[s] = code;
        }
    }
    return codes;
}

// The stored method's payload is the data unchanged.
std::vector<uint8_t> pack_stored(std::span<const uint8_t> data) {
    return {data.begin(), data.end()};
}

namespace {

// Longest earlier match of at most `max_len` bytes within `window` bytes back.
struct Match {
    uint32_t length = 0;
    uint32_t distance = 0;
};

// Hash chains over 3-byte prefixes. head_ holds the latest inserted position for each of 32768
// hashes, and prev_ links a position to the previous one with the same hash, with -1 ending a
// chain. Positions must be inserted in increasing order for a chain to run from nearest to
// farthest.
class MatchFinder {
public:
    explicit MatchFinder(std::span<const uint8_t> data) : data_(data), head_(1 << 15, -1), prev_(data.size(), -1) {}

    Match find(size_t pos, uint32_t window, uint32_t max_len) const {
        Match best;
        // With fewer than three bytes left there is no hash, so there is no match.
        if (pos + 3 > data_.size()) return best;
        int64_t cand = head_[hash(pos)];
        // At most 32 candidates are checked, nearest first. A candidate beyond the window means
        // every later one is farther, so the search stops there. Candidates that merely share a
        // hash compare short and never displace a longer match.
        for (int tries = 0; cand >= 0 && tries < 32; tries++, cand = prev_[cand]) {
            if (pos - cand > window) break;
            uint32_t len = 0;
            while (len < max_len && pos + len < data_.size() && data_[cand + len] == data_[pos + len]) len++;
            if (len > best.length) {
                best.length = len;
                best.distance = static_cast<uint32_t>(pos - cand);
            }
        }
        return best;
    }
    void insert(size_t pos) {
        // The last two positions are never inserted, matching find's refusal at those positions.
        if (pos + 3 > data_.size()) return;
        const uint32_t h = hash(pos);
        prev_[pos] = head_[h];
        head_[h] = static_cast<int64_t>(pos);
    }

private:
    uint32_t hash(size_t pos) const { return ((data_[pos] << 10) ^ (data_[pos + 1] << 5) ^ data_[pos + 2]) & 0x7FFF; }
    std::span<const uint8_t> data_;
    std::vector<int64_t> head_;
    std::vector<int64_t> prev_;
};

} // namespace

// Items come in groups of up to eight, led by a flag byte whose bit 7 belongs to the first item. A
// set bit marks a match of two bytes (length - 1, distance - 1), and a clear bit marks a literal.
// The window and length limits of 256 keep both fields within a byte. For example, "abcabcabc"
// packs as 0x10, 'a', 'b', 'c', 5, 2: three literals, then a length-6 match at distance 3. Empty
// input gives empty output.
std::vector<uint8_t> pack_bytewise(std::span<const uint8_t> data) {
    std::vector<uint8_t> out;
    MatchFinder finder(data);
    size_t pos = 0;
    while (pos < data.size()) {
        const size_t flag_at = out.size();
        out.push_back(0);
        for (int bit = 7; bit >= 0 && pos < data.size(); bit--) {
            const Match m = finder.find(pos, 256, 256);
            if (m.length >= 3) {
                out[flag_at] |= uint8_t(1u << bit);
                out.push_back(static_cast<uint8_t>(m.length - 1));
                out.push_back(static_cast<uint8_t>(m.distance - 1));
                for (uint32_t i = 0; i < m.length; i++) finder.insert(pos + i);
                pos += m.length;
            } else {
                out.push_back(data[pos]);
                finder.insert(pos);
                pos++;
            }
        }
    }
    return out;
}

// The stream is a 1 bit for a Huffman block, then the two length tables, then the symbols:
// literals 0-255 as they are, and matches as length symbol 257-285 plus extra bits, then distance
// code plus extra bits. It ends with symbol 256 and a final 1 bit. The code lengths are fixed, not
// taken from the data.
std::vector<uint8_t> pack_huffman(std::span<const uint8_t> data) {
    // 226 symbols of 8 bits and 60 of 9 bits form a complete code over 0 to 285.
    std::vector<uint8_t> lit_len(286, 8);
    std::fill(lit_len.begin() + 226, lit_len.end(), 9);
    std::vector<uint8_t> dist_len(30, 5);
    const auto lit_codes = canonical_codes(lit_len);
    const auto dist_codes = canonical_codes(dist_len);
    const CodeTables& t = standard_tables();

    BitWriter w;
    w.bits(1, 1); // a Huffman block
    w.table(lit_len);
    w.table(dist_len);
    auto symbol = [&](uint32_t s) { w.code(lit_codes[s], lit_len[s]); };

    MatchFinder finder(data);
    size_t pos = 0;
    while (pos < data.size()) {
        const Match m = finder.find(pos, 32768, 258);
        if (m.length >= 3) {
            // The code picks the highest slot whose base + 3 does not exceed the length. For
            // length 20, slot 12 (base 16) qualifies because slot 13 would need 23. That gives
            // symbol 269 with 2 extra bits holding 20 - 3 - 16 = 1.
            int ls = 28;
            while (uint32_t(t.length_base[ls]) + 3 > m.length) ls--;
            symbol(257 + ls);
            w.bits(m.length - 3 - t.length_base[ls], t.length_extra[ls]);
            // Distance slots work the same way with base + 1. Distance 7 takes slot 5 (base 6),
            // since slot 6 needs 9, and 1 extra bit holding 7 - 1 - 6 = 0.
            int ds = 29;
            while (uint32_t(t.distance_base[ds]) + 1 > m.distance) ds--;
            w.code(dist_codes[ds], dist_len[ds]);
            w.bits(m.distance - 1 - t.distance_base[ds], t.distance_extra[ds]);
            for (uint32_t i = 0; i < m.length; i++) finder.insert(pos + i);
            pos += m.length;
        } else {
            symbol(data[pos]);
            finder.insert(pos);
            pos++;
        }
    }
    symbol(256);
    w.bits(1, 1); // the last block
    return w.bytes();
}

} // namespace test_support::edl
