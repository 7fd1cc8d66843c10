// Unpacking of EDL blocks: a 12-byte header and packed data in one of four methods.
//
// Every method stays inside its block and its destination whatever the packed data
// says: a block whose data would read past its end, write past the destination's
// unpacked size, copy from before the output's start or use codes the tables lack
// ends with kDamaged in the state record instead of touching other memory.
#include <game/engine/edl.h>
#include <game/engine/functions.h>

#include <array>
#include <cstring>

using namespace game;
using namespace game::edl;
using namespace mips_reg;

namespace {

// Assembles a big-endian word byte by byte, so it works at any alignment; the header's size words
// are read this way.
uint32_t read_be32(uint8_t* rdram, uint32_t addr) {
    return (uint32_t(MEM_BU(addr)) << 24) | (uint32_t(MEM_BU(addr + 1)) << 16) | (uint32_t(MEM_BU(addr + 2)) << 8) |
           MEM_BU(addr + 3);
}

// Reverses the four bytes; e.g. 0x00000100 becomes 0x00010000.
uint32_t byteswap32(uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

// A range [start, start + size) that does not wrap around the 32-bit address space.
bool range_fits(uint32_t start, uint32_t size) {
    // The sum is done in 64 bits, so a range ending exactly at the top of the address space passes
    // and any carry past it fails; a size of 0 always fits.
    return uint64_t(start) + size <= 0x100000000ull;
}

// Copies `count` bytes with the result of a copy through a temporary buffer, whole
// host words where both sides share their alignment.
void move_bytes(uint8_t* rdram, uint32_t dst, uint32_t src, uint32_t count) {
    if (count == 0 || dst == src) {
        return;
    }
    // The word path needs both sides to share their low two bits, so that after the head both are
    // aligned. Example: src 0x1001, dst 0x2001, count 10 gives head 3, words 4, tail 3.
    if (((dst ^ src) & 3) == 0 && count >= 8) {
        // Bytes until src is word-aligned: 3 when src & 3 is 1, 0 when it is already aligned.
        uint32_t head = (4 - (src & 3)) & 3;
        const uint32_t words = (count - head) & ~3u;
        const uint32_t tail = count - head - words;
        // Moving down, the front goes first so each overlapping byte is read before it is
        // overwritten; moving up, the tail goes first for the same reason.
        if (dst < src) {
            for (uint32_t i = 0; i < head; i++) MEM_BU(dst + i) = MEM_BU(src + i);
            std::memmove(vantor::host_address(rdram, dst + head), vantor::host_address(rdram, src + head), words);
            for (uint32_t i = count - tail; i < count; i++) MEM_BU(dst + i) = MEM_BU(src + i);
        } else {
            for (uint32_t i = count; i-- > count - tail;) MEM_BU(dst + i) = MEM_BU(src + i);
            std::memmove(vantor::host_address(rdram, dst + head), vantor::host_address(rdram, src + head), words);
            for (uint32_t i = head; i-- > 0;) MEM_BU(dst + i) = MEM_BU(src + i);
        }
        return;
    }
    // The byte path keeps the same direction rule as the word path.
    if (dst < src) {
        for (uint32_t i = 0; i < count; i++) MEM_BU(dst + i) = MEM_BU(src + i);
    } else {
        for (uint32_t i = count; i-- > 0;) MEM_BU(dst + i) = MEM_BU(src + i);
    }
}

// ---- Methods 1 and 2 ---------------------------------------------------------------

// Reads the packed data as 32-bit big-endian words, bits from bit 0 up, one word ahead.
// Bits past the end read as 0 and mark the stream as overrun once consumed.
class BitReader {
public:
    // total_ is the block's size in bits and is compared against the bits consumed. The first
    // refill lets peek work before anything is consumed.
    BitReader(uint8_t* rdram, uint32_t start, uint32_t size)
        : rdram_(rdram), pos_(start), end_(start + size), total_(uint64_t(size) * 8) {
        refill();
    }

    // The next n bits (n <= 32) without consuming them.
    uint32_t peek(int n) const { return static_cast<uint32_t>(bits_ & ((uint64_t(1) << n) - 1)); }

    // After any consume more than 32 bits stay buffered, so a following peek of up to 32 bits
    // always has data.
    void consume(int n) {
        bits_ >>= n;
        count_ -= n;
        consumed_ += static_cast<uint64_t>(n);
        if (count_ <= 32) {
            refill();
        }
    }

    uint32_t read(int n) {
        const uint32_t value = peek(n);
        consume(n);
        return value;
    }

    // Peeking the zeros past the end is harmless; only consuming them counts. Reading exactly to
    // the last bit is not an overrun.
    bool overrun() const { return consumed_ > total_; }

private:
    // New words go above the bits already held: 0 to 32 held bits become 32 to 64, which fits the
    // 64-bit buffer.
    void refill() {
        while (count_ <= 32) {
            bits_ |= uint64_t(next_word()) << count_;
            count_ += 32;
        }
    }

    // Four or more bytes left gives a whole word, read directly when aligned. A partial last word
    // is padded with zero bytes in its low positions. Past the end, 0 is returned and pos_ stops
    // advancing, so it never wraps.
    uint32_t next_word() {
        uint8_t* rdram = rdram_;
        uint32_t word = 0;
        if (pos_ < end_ && end_ - pos_ >= 4) {
            word = (pos_ & 3) == 0 ? MEM_WU(pos_) : read_be32(rdram, pos_);
        } else if (pos_ < end_) {
            for (uint32_t i = 0; i < 4; i++) {
                word = (word << 8) | (pos_ + i < end_ ? MEM_BU(pos_ + i) : 0);
            }
        }
        if (pos_ < end_) {
            pos_ += 4;
        }
        return word;
    }

    uint8_t* rdram_;
    uint32_t pos_;
    uint32_t end_;
    uint64_t total_;
    uint64_t bits_ = 0;
    int count_ = 0;
    uint64_t consumed_ = 0;
};

// A lookup table: a primary part indexed by `width` bits and a sub-table area of 512
// entries. Entry: bits 0-3 code length (1-15) and bits 7-15 symbol, or bits 0-3 = 0,
// bits 4-6 sub-table index bits, bits 7-15 sub-table offset.
struct LookupTable {
    // Number of low bits that index the primary part: 10 for literals and lengths, 8 for
    // distances, both within the 1024 primary entries.
    int width;
    std::array<uint16_t, 1024> primary{};
    std::array<uint16_t, 512> sub{};
};

constexpr uint32_t kSubEntries = 512;

// Reverses the low `length` bits, because the reader delivers bits from bit 0 up while canonical
// codes are built from the top bit. Example: 0b110 of length 3 becomes 0b011.
uint32_t reverse_bits(uint32_t code, int length) {
    uint32_t out = 0;
    for (int i = 0; i < length; i++) {
        out = (out << 1) | ((code >> i) & 1);
    }
    return out;
}

class HuffmanDecoder {
public:
    HuffmanDecoder(uint8_t* rdram, BitReader& reader) : rdram_(rdram), in_(reader) {
        literal_.width = 10;
        distance_.width = 8;
    }

    // Sections repeat until the last-section bit is 1. A 0 flag starts a stored section of a
    // 15-bit count of raw bytes. A 1 flag starts a section with two new tables and coded symbols
    // up to symbol 256. Tables and the current length persist between sections.
    int32_t run(uint32_t dst, uint32_t size) {
        dst_ = dst;
        size_ = size;
        out_ = 0;
        for (;;) {
            if (in_.read(1) == 0) {
                const uint32_t count = in_.read(15);
                for (uint32_t i = 0; i < count; i++) {
                    const uint32_t byte = in_.read(8);
                    // Checked after each byte, so a count running past the data or the destination
                    // stops before the write.
                    if (in_.overrun() || out_ >= size_) return kDamaged;
                    put(byte);
                }
            } else {
                int32_t result = read_table(literal_);
                if (result == kOk) result = read_table(distance_);
                if (result != kOk) return result;
                result = decode_symbols();
                if (result != kOk) return result;
            }
            const uint32_t last = in_.read(1);
            if (in_.overrun()) return kDamaged;
            if (last == 1) return kOk;
        }
    }

private:
    // Callers check that out_ is below size_ first.
    void put(uint32_t byte) {
        uint8_t* rdram = rdram_;
        MEM_BU(dst_ + out_) = static_cast<uint8_t>(byte);
        out_++;
    }

    // The symbol count comes first in 9 bits. A count of 0 leaves the table from the previous
    // section in place.
    int32_t read_table(LookupTable& table) {
        uint8_t* rdram = rdram_;
        const uint32_t n = in_.read(9);
        if (n == 0) {
            return in_.overrun() ? kDamaged : kOk;
        }
        if (n > kMaxTableSymbols) {
            return kDamaged;
        }
        std::array<uint8_t, kMaxTableSymbols> lengths{};
        std::array<uint32_t, 16> per_length{};
        for (uint32_t i = 0; i < n; i++) {
            // A 1 bit loads a new 4-bit length; a 0 bit repeats the last one, which carries over
            // between tables through the member. Length 0 gives the symbol no code.
            if (in_.read(1) == 1) {
                current_length_ = static_cast<int>(in_.read(4));
            }
            lengths[i] = static_cast<uint8_t>(current_length_);
            per_length[current_length_]++;
            MEM_WU(kScratchLengths + 4 * i) = lengths[i];
        }
        if (in_.overrun()) {
            return kDamaged;
        }

        // Symbols with a code, by length and then by number, and their canonical codes.
        std::array<uint16_t, kMaxTableSymbols> symbols{};
        std::array<uint16_t, kMaxTableSymbols> codes{};
        uint32_t coded = 0;
        // Canonical order: by code length, then by symbol number.
        for (int len = 1; len <= 15; len++) {
            if (per_length[len] == 0) continue;
            for (uint32_t s = 0; s < n; s++) {
                if (lengths[s] == len) symbols[coded++] = static_cast<uint16_t>(s);
            }
        }
        uint32_t code = 0;
        for (uint32_t i = 0; i < coded; i++) {
            const int len = lengths[symbols[i]];
            if (i > 0) {
                // Each code is the previous one plus 1, shifted by the growth in length. Lengths
                // 1, 2, 2 give codes 0, 10 and 11.
                code = (code + 1) << (len - lengths[symbols[i - 1]]);
            }
            codes[i] = static_cast<uint16_t>(reverse_bits(code, len));
            MEM_WU(kScratchLengths + 4 * i) = static_cast<uint32_t>(len);
            MEM_WU(kScratchSymbols + 4 * i) = symbols[i];
            MEM_WU(kScratchCodes + 4 * i) = codes[i];
        }
        // A 0 length ends the list in the scratch area.
        MEM_WU(kScratchLengths + 4 * coded) = 0;

        const int w = table.width;
        const uint32_t slots = 1u << w;
        table.primary.fill(0);
        table.sub.fill(0);
        std::array<uint8_t, 1024> longest{};
        for (uint32_t i = 0; i < coded; i++) {
            const int len = lengths[symbols[i]];
            const uint16_t entry = static_cast<uint16_t>((symbols[i] << 7) | len);
            // A short code fills every primary slot whose low len bits match it, at a stride of 1
            // << len. Width 8, length 3, code 5 fills slots 5, 13, 21 and so on.
            if (len < w) {
                for (uint32_t index = codes[i]; index < slots; index += 1u << len) {
                    table.primary[index] = entry;
                }
            } else {
                // Codes of width length or more only record the longest length per slot here;
                // their entries go into the sub area below.
                uint8_t& l = longest[codes[i] & (slots - 1)];
                if (len > l) l = static_cast<uint8_t>(len);
            }
        }
        uint32_t offset = 0;
        // Each such slot becomes a pointer: low 4 bits 0, bits 4-6 the sub-table's index bits,
        // bits 7-15 its offset. The sub-table holds 1 << (longest - width) entries.
        for (uint32_t slot = 0; slot < slots; slot++) {
            if (longest[slot] == 0) continue;
            const uint32_t index_bits = longest[slot] - w;
            table.primary[slot] = static_cast<uint16_t>(((offset & 0x1FF) << 7) | (index_bits << 4));
            offset += 1u << index_bits;
        }
        // A total of 512 or more sub entries is refused before anything is written into the sub
        // area.
        if (offset >= kSubEntries) {
            return kTableSpaceExceeded;
        }
        for (uint32_t i = 0; i < coded; i++) {
            const int len = lengths[symbols[i]];
            if (len < w) continue;
            const uint16_t pointer = table.primary[codes[i] & (slots - 1)];
            const uint32_t base = pointer >> 7;
            const uint32_t size = 1u << ((pointer >> 4) & 7);
            const uint16_t entry = static_cast<uint16_t>((symbols[i] << 7) | len);
            // Codes shorter than the slot's longest repeat across its sub-table. Width 8 with
            // longest 10 gives 4 entries; a 9-bit code whose bit above the width is b fills b and
            // b + 2.
            for (uint32_t index = uint32_t(codes[i]) >> w; index < size; index += 1u << (len - w)) {
                table.sub[base + index] = entry;
            }
        }
        return kOk;
    }

    // The next symbol of a table, or -1 for a code the table does not have.
    int32_t decode(const LookupTable& table) {
        // 15 bits covers the longest code. Only the matched code's length is consumed.
        const uint32_t bits = in_.peek(15);
        uint32_t entry = table.primary[bits & ((1u << table.width) - 1)];
        if ((entry & 15) == 0) {
            const uint32_t index_bits = (entry >> 4) & 7;
            entry = table.sub[(entry >> 7) + ((bits >> table.width) & ((1u << index_bits) - 1))];
            if ((entry & 15) == 0) {
                return -1;
            }
        }
        in_.consume(static_cast<int>(entry & 15));
        return static_cast<int32_t>(entry >> 7);
    }

    // Symbols below 256 are bytes and 256 ends the section. Symbols from 257 select a length of
    // base + extra bits + 3, followed by a distance symbol whose base + extra bits + 1 is the
    // copy's back-step.
    int32_t decode_symbols() {
        uint8_t* rdram = rdram_;
        for (;;) {
            const int32_t symbol = decode(literal_);
            if (symbol < 0 || in_.overrun()) {
                return kDamaged;
            }
            if (symbol < 256) {
                if (out_ >= size_) return kDamaged;
                put(static_cast<uint32_t>(symbol));
                continue;
            }
            if (symbol == 256) {
                return kOk;
            }
            const uint32_t ls = static_cast<uint32_t>(symbol) - 257;
            if (ls >= kLengthSymbols) return kDamaged;
            // The length and distance tables come from game memory, so their extra-bit counts are
            // limited before the reader is asked for that many bits.
            const uint32_t length_extra = MEM_BU(kLengthExtra + ls);
            if (length_extra > 24) return kDamaged;
            const uint32_t length = MEM_BU(kLengthBase + ls) + in_.read(static_cast<int>(length_extra)) + 3;
            const int32_t ds = decode(distance_);
            if (ds < 0 || static_cast<uint32_t>(ds) >= kDistanceSymbols) return kDamaged;
            const uint32_t distance_extra = MEM_BU(kDistanceExtra + static_cast<uint32_t>(ds));
            if (distance_extra > 24) return kDamaged;
            const uint32_t back = uint32_t(MEM_HU(kDistanceBase + 2 * static_cast<uint32_t>(ds))) +
                                  in_.read(static_cast<int>(distance_extra)) + 1;
            // Since out_ never exceeds size_, size_ - out_ cannot underflow. back > out_ would
            // read before the output's start.
            if (in_.overrun() || back > out_ || length > size_ - out_) return kDamaged;
            // Byte by byte: a copy may overlap its own output and repeat a pattern.
            for (uint32_t i = 0; i < length; i++) {
                // Back-step 2 and length 5 after "ab" write "ababa".
                MEM_BU(dst_ + out_) = MEM_BU(dst_ + out_ - back);
                out_++;
            }
        }
    }

    uint8_t* rdram_;
    BitReader& in_;
    LookupTable literal_;
    LookupTable distance_;
    // Starts at 0 and keeps the last length read, across symbols and across tables.
    int current_length_ = 0;
    uint32_t dst_ = 0;
    uint32_t size_ = 0;
    uint32_t out_ = 0;
};

// ---- Method 3 ----------------------------------------------------------------------

int32_t unpack_bytewise(uint8_t* rdram, uint32_t src, uint32_t dst, uint32_t out_size, uint32_t room, uint32_t packed) {
    // Both extents are checked before any byte is read or written. out_size may not exceed the
    // room.
    if (packed < kHeaderSize || !range_fits(src, packed) || out_size > room || !range_fits(dst, out_size)) {
        return kDamaged;
    }
    uint32_t in = src + kHeaderSize;
    const uint32_t in_end = src + packed;
    uint32_t out = 0;
    while (out != out_size) {
        if (in >= in_end) return kDamaged;
        // Flag bits are read from bit 7 down: a 0 bit copies one literal byte, a 1 bit reads a
        // length byte and a back-step byte, each stored minus 1.
        const uint32_t flags = MEM_BU(in++);
        for (int bit = 7; bit >= 0; bit--) {
            if (((flags >> bit) & 1) == 0) {
                if (in >= in_end) return kDamaged;
                MEM_BU(dst + out) = MEM_BU(in++);
                out++;
            } else {
                if (in_end - in < 2) return kDamaged;
                // Lengths and back-steps therefore run from 1 to 256.
                const uint32_t length = uint32_t(MEM_BU(in)) + 1;
                const uint32_t back = uint32_t(MEM_BU(in + 1)) + 1;
                in += 2;
                if (back > out || length > out_size - out) return kDamaged;
                for (uint32_t i = 0; i < length; i++) {
                    MEM_BU(dst + out) = MEM_BU(dst + out - back);
                    out++;
                }
            }
            // Output stops as soon as it is full, even partway through a flag byte; the remaining
            // flag bits are never looked at.
            if (out == out_size) break;
        }
    }
    return kOk;
}

void set_result(uint8_t* rdram, uint32_t state, int32_t result) {
    MEM_W(state + kResult) = result;
}

} // namespace

extern "C" void func_80013B54(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t state = reg32(ctx, a0);
    const uint32_t word = reg32(ctx, a1);
    // The word is swapped only when the block's order bit differs from the machine order. With the
    // machine order at 1, a block with bit 7 clear has header bytes 00 00 01 00 read as
    // 0x00010000.
    set_reg32(ctx, v0, MEM_WU(state + kBlockOrder) != MEM_WU(state + kMachineOrder) ? byteswap32(word) : word);
}

extern "C" void func_80013A9C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t state = reg32(ctx, a0);
    const uint32_t src = MEM_WU(state + kSource);
    // A block whose first three bytes differ from the signature gets kNotEdl before any other
    // field is looked at.
    if (MEM_BU(src) != 0x45 || MEM_BU(src + 1) != 0x44 || MEM_BU(src + 2) != 0x4C) {
        set_result(rdram, state, kNotEdl);
        return;
    }
    const uint32_t kind = MEM_BU(src + 3);
    // Byte 3 is split into the order bit and a 7-bit method, and both are stored even when the
    // method is then refused.
    MEM_WU(state + kBlockOrder) = kind >> 7;
    MEM_WU(state + kMethod) = kind & 0x7F;
    if ((kind & 0x7F) > 3) {
        set_result(rdram, state, kBadMethod);
        return;
    }
    // The result is set to kOk before the sizes are read, and the methods only overwrite it on
    // failure. a0 is set again before each call because a0 and a1 carry the arguments and v0
    // carries the converted word.
    set_result(rdram, state, kOk);
    set_reg32(ctx, a0, state);
    set_reg32(ctx, a1, read_be32(rdram, src + 4));
    func_80013B54(rdram, ctx);
    MEM_WU(state + kPackedSize) = reg32(ctx, v0);
    set_reg32(ctx, a0, state);
    set_reg32(ctx, a1, read_be32(rdram, src + 8));
    func_80013B54(rdram, ctx);
    MEM_WU(state + kUnpackedSize) = reg32(ctx, v0);
}

extern "C" void func_80013A38(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t state = reg32(ctx, a0);
    func_80013A9C(rdram, ctx);
    // A failed parse leaves its result in the record and unpacks nothing.
    if (MEM_W(state + kResult) != kOk) {
        return;
    }
    switch (MEM_WU(state + kMethod)) {
    // Method 3 gets the raw block and destination in registers and reads its own header. Only a
    // negative v0 is stored, since the parse has already stored kOk.
    case 3:
        set_reg32(ctx, a0, MEM_WU(state + kSource));
        set_reg32(ctx, a1, MEM_WU(state + kDestination));
        func_8003AA74(rdram, ctx);
        if (reg32s(ctx, v0) < 0) {
            set_result(rdram, state, reg32s(ctx, v0));
        }
        break;
    case 1:
    case 2:
        set_reg32(ctx, a0, state);
        func_80012F10(rdram, ctx);
        break;
    case 0:
        set_reg32(ctx, a0, state);
        func_800139A8(rdram, ctx);
        break;
    // Unreachable after a successful parse, which refuses methods above 3.
    default: break;
    }
}

extern "C" void func_800139A8(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t state = reg32(ctx, a0);
    const uint32_t dst = MEM_WU(state + kDestination);
    const uint32_t src = MEM_WU(state + kSource);
    const uint32_t packed = MEM_WU(state + kPackedSize);
    const uint32_t size = MEM_WU(state + kUnpackedSize);
    // A stored block must hold at least the unpacked size after its 12-byte header.
    if (packed < kHeaderSize || !range_fits(src, packed) || size > packed - kHeaderSize || !range_fits(dst, size)) {
        set_result(rdram, state, kDamaged);
        return;
    }
    // Backward when the destination lies inside the stored bytes, forward otherwise:
    // either way the result of a copy through a temporary buffer.
    move_bytes(rdram, dst, src + kHeaderSize, size);
}

extern "C" void func_8003AA74(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t src = reg32(ctx, a0);
    const uint32_t dst = reg32(ctx, a1);
    // The output end comes from the unpacked size as a big-endian word whatever the
    // byte-order bit says; the room and the block's extent follow the bit.
    const bool big_endian = (MEM_BU(src + 3) & 0x80) != 0;
    const uint32_t packed_word = read_be32(rdram, src + 4);
    const uint32_t size_word = read_be32(rdram, src + 8);
    // If bit 7 is clear and the size bytes are 00 00 01 00, the output end is 0x100 and the room
    // is 0x00010000, so the room check passes.
    const uint32_t packed = big_endian ? packed_word : byteswap32(packed_word);
    const uint32_t room = big_endian ? size_word : byteswap32(size_word);
    set_reg32(ctx, v0, static_cast<uint32_t>(unpack_bytewise(rdram, src, dst, size_word, room, packed)));
}

extern "C" void func_80012F10(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t state = reg32(ctx, a0);
    const uint32_t dst = MEM_WU(state + kDestination);
    const uint32_t src = MEM_WU(state + kSource);
    const uint32_t packed = MEM_WU(state + kPackedSize);
    const uint32_t size = MEM_WU(state + kUnpackedSize);
    if (packed < kHeaderSize || !range_fits(src, packed) || !range_fits(dst, size)) {
        set_result(rdram, state, kDamaged);
        return;
    }
    const uint32_t data_size = packed - kHeaderSize;
    uint32_t data = src + kHeaderSize;
    // When the packed data ends inside the destination, move it to the destination's
    // end first and read it there (through a temporary buffer, so the move never
    // repeats bytes over itself).
    const uint32_t last = src + packed + 11;
    // size != 0 keeps dst + size - 1 from wrapping when the destination is empty.
    if (size != 0 && last >= dst && last <= dst + size - 1) {
        if (packed > size) {
            set_result(rdram, state, kDamaged);
            return;
        }
        // packed is at most size, so the moved data starts at or after dst. With size 0x1000 and
        // packed 0x400 it lands at dst + 0xC00 and ends 12 bytes before the destination's end.
        const uint32_t moved = dst + size - packed;
        move_bytes(rdram, moved, data, data_size);
        data = moved;
    }
    BitReader reader(rdram, data, data_size);
    HuffmanDecoder decoder(rdram, reader);
    // Only a failure is written; success leaves the kOk from the parse.
    const int32_t result = decoder.run(dst, size);
    if (result != kOk) {
        set_result(rdram, state, result);
    }
}

extern "C" void func_80013B94(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t block = reg32(ctx, a0);
    StackFrame frame(ctx, 0x38);
    // The 32-byte record sits at +0x18 and ends exactly at the frame's 0x38. Only the source and
    // the machine order are set, because parsing reads nothing else.
    const uint32_t state = frame.base() + 0x18;
    MEM_WU(state + kSource) = block;
    MEM_WU(state + kMachineOrder) = 1;
    set_reg32(ctx, a0, state);
    func_80013A9C(rdram, ctx);
    // A block that fails to parse and a block whose unpacked size really is 0 both return 0.
    set_reg32(ctx, v0, MEM_W(state + kResult) == kOk ? MEM_WU(state + kUnpackedSize) : 0);
}

extern "C" void func_80013BCC(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t block = reg32(ctx, a0), destination = reg32(ctx, a1);
    StackFrame frame(ctx, 0x38);
    const uint32_t state = frame.base() + 0x18;
    // Same record as func_80013B94 plus the destination, so the whole parse-and-unpack runs. The
    // caller sees the record's result.
    MEM_WU(state + kDestination) = destination;
    MEM_WU(state + kSource) = block;
    MEM_WU(state + kMachineOrder) = 1;
    set_reg32(ctx, a0, state);
    func_80013A38(rdram, ctx);
    set_reg32(ctx, v0, MEM_WU(state + kResult));
}
