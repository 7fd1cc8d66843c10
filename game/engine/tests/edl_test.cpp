/*
 * Tests the game's EDL block unpacker through its translated entry points, running each call
 * against a game-memory image. Each block is built with the test-support builder: a 12-byte header
 * whose first three bytes spell the signature, then a payload in one of four methods. Method 0 is
 * stored bytes, method 3 uses byte-wise flags with literals and copies, and methods 1 and 2 are
 * bit streams of stored and table-coded blocks. The EdlTest fixture writes the destination, source
 * and machine order into a state record at kState, calls func_80013A38 with it, and reads the
 * result word back, while canary bytes around the destination catch stray writes. Later tests feed
 * damaged, random and mutated blocks and accept only the listed result codes.
 */
#include <game/engine/edl.h>
#include <game/engine/functions.h>

#include <test_support/edl_builder.h>
#include <test_support/game_memory.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace edl_test {

namespace {

using namespace game::edl;
using test_support::GameMemoryTest;
using test_support::reset_memory_image;
namespace builder = test_support::edl;
using Bytes = std::vector<uint8_t>;

// Copies the characters as raw bytes, with no terminating zero, so a string's length is the byte
// count.
Bytes text_bytes(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Code lengths of a table and their canonical codes, for writing symbols by hand.
struct HandTable {
    // Every symbol starts at length 0, so only symbols given a length through set take part in the
    // table.
    explicit HandTable(size_t symbols) : lengths(symbols, 0) {}
    HandTable& set(size_t symbol, uint8_t length) {
        lengths[symbol] = length;
        return *this;
    }
    // The codes are computed here from the lengths set so far, so write_definition must run before
    // emit; emit on a fresh table would index an empty codes vector.
    void write_definition(builder::BitWriter& w) {
        codes = builder::canonical_codes(lengths);
        w.table(lengths);
    }
    // Writes the symbol's canonical code using exactly as many bits as its assigned length.
    void emit(builder::BitWriter& w, size_t symbol) const { w.code(codes[symbol], lengths[symbol]); }
    std::vector<uint8_t> lengths;
    std::vector<uint32_t> codes;
};

class EdlTest : public GameMemoryTest {
protected:
    // State record, packed block and destination sit 1 MiB apart, far enough that a 50000-byte
    // output cannot reach the block unless a test places them closer on purpose.
    static constexpr uint32_t kState = 0x80100000;
    static constexpr uint32_t kSrc = 0x80200000;
    static constexpr uint32_t kDst = 0x80400000;
    static constexpr uint8_t kCanary = 0xA5;

    // The unpacker needs the builder's code tables in game memory; tests that call
    // reset_memory_image put them back themselves before unpacking.
    void SetUp() override {
        GameMemoryTest::SetUp();
        builder::put_code_tables(rdram);
    }

    // Places the block, fences the destination's room with canaries, unpacks, and
    // checks that nothing outside the room changed. Returns the result word.
    int32_t unpack(const Bytes& block, uint32_t room, uint32_t src = kSrc, uint32_t dst = kDst) {
        vantor::copy_to_game(rdram, src, block.data(), static_cast<uint32_t>(block.size()));
        fence(dst, room);
        // Machine order is always 1 here; with block order 1 as well, size words are read
        // unchanged, as the byte-order test shows.
        MEM_WU(kState + kDestination) = dst;
        MEM_WU(kState + kSource) = src;
        MEM_WU(kState + kMachineOrder) = 1;
        // Seeds the result word with 0x55 so the value returned must have been written by the call
        // rather than left over.
        MEM_W(kState + kResult) = 0x55;
        call(func_80013A38, {kState});
        expect_fence(dst, room);
        return MEM_W(kState + kResult);
    }
    void fence(uint32_t dst, uint32_t room) {
        // Marks 64 bytes below dst and 64 bytes from dst + room upward; with room 3 the upper
        // canaries cover dst + 3 through dst + 66.
        for (uint32_t i = 1; i <= 64; i++) {
            MEM_BU(dst - i) = kCanary;
            MEM_BU(dst + room + i - 1) = kCanary;
        }
    }
    void expect_fence(uint32_t dst, uint32_t room) {
        for (uint32_t i = 1; i <= 64; i++) {
            ASSERT_EQ(MEM_BU(dst - i), kCanary) << "written before the destination";
            ASSERT_EQ(MEM_BU(dst + room + i - 1), kCanary) << "written past the destination's room";
        }
    }
    // Reads `size` bytes back from the destination, which defaults to kDst, for comparison with
    // the expected output.
    Bytes output(uint32_t size, uint32_t dst = kDst) {
        Bytes out(size);
        vantor::copy_from_game(out.data(), rdram, dst, size);
        return out;
    }
    // Wraps the writer's bits in a header with method 1 by default; the unpacked size given is the
    // room the tests fence.
    Bytes huffman_block(const builder::BitWriter& w, uint32_t size, bool big_endian = true, int method = 1) {
        return builder::make_block(method, big_endian, size, w.bytes());
    }
};

// ---- Header, dispatch, size query ----------------------------------------------------

TEST_F(EdlTest, HeaderErrorsAndTheSizeQuery) {
    Bytes block = builder::make_block(0, true, 3, text_bytes("abc"));
    EXPECT_EQ(call(func_80013B94, {kSrc}).v0_32(), 0u); // nothing there yet
    vantor::copy_to_game(rdram, kSrc, block.data(), uint32_t(block.size()));
    // The size query reads the unpacked size, 3, from a valid header without unpacking anything.
    EXPECT_EQ(call(func_80013B94, {kSrc}).v0_32(), 3u);

    Bytes not_edl = block;
    // Byte 2 is the third signature byte, so the block is no longer recognised and the destination
    // stays zero.
    not_edl[2] = 'X';
    EXPECT_EQ(unpack(not_edl, 3), kNotEdl);
    EXPECT_EQ(output(3), Bytes(3, 0));
    Bytes bad_method = block;
    // Byte 3 holds the method in its low bits: 0x84 asks for method 4, which the unpacker records
    // in kMethod before rejecting it.
    bad_method[3] = 0x84;
    EXPECT_EQ(unpack(bad_method, 3), kBadMethod);
    EXPECT_EQ(MEM_WU(kState + kMethod), 4u);
    EXPECT_EQ(output(3), Bytes(3, 0));
    vantor::copy_to_game(rdram, kSrc, bad_method.data(), uint32_t(bad_method.size()));
    // The size query also returns 0 for a header with an unknown method, not only for a missing
    // signature.
    EXPECT_EQ(call(func_80013B94, {kSrc}).v0_32(), 0u);
}

TEST_F(EdlTest, UnpackCallWithItsStateOnTheStack) {
    const Bytes data = text_bytes("model data, model data, model data");
    const Bytes block = builder::make_block(3, true, uint32_t(data.size()), builder::pack_bytewise(data));
    vantor::copy_to_game(rdram, kSrc, block.data(), uint32_t(block.size()));
    // func_80013BCC keeps its state record on the stack, so the stack pointer must return to this
    // value after the call.
    const uint32_t sp = static_cast<uint32_t>(ctx.r[29]);
    EXPECT_EQ(call(func_80013BCC, {kSrc, kDst}).v0_s32(), kOk);
    EXPECT_EQ(output(uint32_t(data.size())), data);
    EXPECT_EQ(static_cast<uint32_t>(ctx.r[29]), sp);
    MEM_BU(kSrc) = 'X';
    // Breaking the first signature byte makes this entry return kNotEdl as its own result.
    EXPECT_EQ(call(func_80013BCC, {kSrc, kDst}).v0_s32(), kNotEdl);
}

TEST_F(EdlTest, SizeWordsFollowTheBlocksByteOrder) {
    MEM_WU(kState + kMachineOrder) = 1;
    MEM_WU(kState + kBlockOrder) = 1;
    // func_80013B54 returns the word as given when block and machine orders agree and byte-swaps
    // it when they differ, so 0x11223344 becomes 0x44332211.
    EXPECT_EQ(call(func_80013B54, {kState, 0x11223344}).v0_32(), 0x11223344u);
    MEM_WU(kState + kBlockOrder) = 0;
    EXPECT_EQ(call(func_80013B54, {kState, 0x11223344}).v0_32(), 0x44332211u);

    const Bytes data = text_bytes("little and big endian sizes unpack alike");
    for (int method : {0, 1, 2}) {
        for (bool big_endian : {true, false}) {
            // Methods 1 and 2 accept the same packer output; only method 0 needs the stored form.
            const Bytes payload = method == 0 ? builder::pack_stored(data) : builder::pack_huffman(data);
            // Each combination starts from a fresh memory image, so the code tables must be placed
            // again.
            reset_memory_image();
            builder::put_code_tables(rdram);
            ASSERT_EQ(
                unpack(builder::make_block(method, big_endian, uint32_t(data.size()), payload), uint32_t(data.size())),
                kOk);
            EXPECT_EQ(output(uint32_t(data.size())), data) << method << " " << big_endian;
            EXPECT_EQ(MEM_WU(kState + kUnpackedSize), data.size());
            // The recorded packed size counts the 12 header bytes as well as the payload.
            EXPECT_EQ(MEM_WU(kState + kPackedSize), 12 + payload.size());
            EXPECT_EQ(MEM_WU(kState + kBlockOrder), big_endian ? 1u : 0u);
        }
    }
}

// ---- Method 0 ----------------------------------------------------------------------

TEST_F(EdlTest, StoredBlocksCopyForwardAndBackwardOverTheirOwnData) {
    Bytes data(300);
    // The value i * 5 + 1 truncated to a byte repeats only every 256 bytes, so a byte copied to
    // the wrong offset shows up.
    for (size_t i = 0; i < data.size(); i++) data[i] = uint8_t(i * 5 + 1);
    const Bytes block = builder::make_block(0, true, uint32_t(data.size()), data);
    // Destinations apart, overlapping from above (backward), from below (forward), unaligned.
    for (uint32_t dst : {kDst, kSrc + 12 + 5, kSrc + 12 + 64, kSrc - 40, kSrc + 1}) {
        // Overlapping destinations overwrite the block, so memory is reset and the block copied
        // again for each one.
        reset_memory_image();
        vantor::copy_to_game(rdram, kSrc, block.data(), uint32_t(block.size()));
        MEM_WU(kState + kDestination) = dst;
        MEM_WU(kState + kSource) = kSrc;
        MEM_WU(kState + kMachineOrder) = 1;
        // No fence is set here, because several destinations overlap the block itself.
        call(func_80013A38, {kState});
        EXPECT_EQ(MEM_W(kState + kResult), kOk);
        EXPECT_EQ(output(uint32_t(data.size()), dst), data) << std::hex << dst;
    }
}

// ---- Method 3 ----------------------------------------------------------------------

TEST_F(EdlTest, BytewiseLiteralsAndOverlappingCopies) {
    // Flags 0b00100100: 'a', 'b', copy (c=4 -> 5 bytes, d=1 -> 2 back), 'c', 'd',
    // copy (c=2 -> 3 bytes, d=0 -> 1 back), 'e', 'f'.
    const Bytes payload = {0x24, 'a', 'b', 4, 1, 'c', 'd', 2, 0, 'e', 'f'};
    // Flag bits are read from the highest down, a set bit marking a copy of c + 1 bytes from d + 1
    // back. The first copy reads bytes it is still writing, so "ab" grows to "abababa", and the
    // second repeats 'd' three times.
    const std::string expected = "abababacddddef";
    ASSERT_EQ(unpack(builder::make_block(3, true, uint32_t(expected.size()), payload), uint32_t(expected.size())), kOk);
    EXPECT_EQ(output(uint32_t(expected.size())), text_bytes(expected));
}

TEST_F(EdlTest, BytewiseStopsMidFlagByteAtTheOutputEnd) {
    // Three literals of a flag byte whose other bits would ask for more input.
    const Bytes payload = {0x00, 'x', 'y', 'z'};
    // Flags 0x00 ask for eight literals, but the unpacker stops after the third, once the 3-byte
    // output is full, without reading past the payload.
    ASSERT_EQ(unpack(builder::make_block(3, true, 3, payload), 3), kOk);
    EXPECT_EQ(output(3), text_bytes("xyz"));
    // The same with a copy as the last item: stops right after it.
    const Bytes copy_last = {0x40, 'q', 255, 0};
    // 0x40 gives one literal, then a copy of 255 + 1 = 256 bytes from 1 back, filling exactly 257
    // bytes.
    ASSERT_EQ(unpack(builder::make_block(3, true, 257, copy_last), 257), kOk);
    EXPECT_EQ(output(257), Bytes(257, 'q'));
    // An empty block writes nothing.
    ASSERT_EQ(unpack(builder::make_block(3, true, 0, Bytes{}), 0), kOk);
}

TEST_F(EdlTest, BytewisePackerRoundTrip) {
    std::mt19937 rng(3);
    Bytes data(20000);
    // Alternating 350-byte stretches of four letters and of random bytes give the packer both runs
    // to match and data it cannot shrink; seed 3 makes every run identical.
    for (size_t i = 0; i < data.size(); i++) data[i] = (i % 700 < 350) ? uint8_t(rng() % 4 + 'a') : uint8_t(rng());
    ASSERT_EQ(unpack(builder::make_block(3, true, uint32_t(data.size()), builder::pack_bytewise(data)),
                     uint32_t(data.size())),
              kOk);
    EXPECT_EQ(output(uint32_t(data.size())), data);
}

// ---- Methods 1 and 2 ---------------------------------------------------------------

TEST_F(EdlTest, StoredBitBlocksIncludingAnEmptyOne) {
    // Each block starts with a bit choosing stored (0) or coded (1) and ends with a bit set only
    // on the last block; stored blocks give a 15-bit length and then 8 bits per byte.
    builder::BitWriter w;
    w.bits(0, 1);  // stored
    w.bits(0, 15); // of nothing
    w.bits(0, 1);  // not the last block
    // Second stored block: three bytes, then the set bit that ends the stream.
    w.bits(0, 1);
    w.bits(3, 15);
    for (char c : std::string("abc")) w.bits(uint8_t(c), 8);
    w.bits(1, 1);
    ASSERT_EQ(unpack(huffman_block(w, 3), 3), kOk);
    EXPECT_EQ(output(3), text_bytes("abc"));
}

TEST_F(EdlTest, HuffmanLiteralsShortestMatchesAndRepeatsOfTheLastByte) {
    HandTable lit(259), dist(2);
    // Symbol 256 ends a block; these five lengths fill the code space exactly (three 2-bit and two
    // 3-bit codes).
    lit.set('a', 2).set('b', 2).set(256, 2).set(257, 3).set(258, 3); // 257: length 3, 258: length 4
    // Distance symbol 0 means 1 back and symbol 1 means 2 back.
    dist.set(0, 1).set(1, 1);                                        // distance 1 and 2
    builder::BitWriter w;
    w.bits(1, 1);
    lit.write_definition(w);
    dist.write_definition(w);
    lit.emit(w, 'a');
    lit.emit(w, 'b');
    lit.emit(w, 257); // 3 bytes from 2 back: a b a
    dist.emit(w, 1);
    lit.emit(w, 258); // 4 bytes from 1 back: a a a a
    dist.emit(w, 0);
    lit.emit(w, 'b');
    lit.emit(w, 256);
    w.bits(1, 1);
    // Trace: "ab", then 3 bytes from 2 back give "ababa", then 4 bytes from 1 back give
    // "ababaaaaa", then 'b'.
    const std::string expected = "ababaaaaab";
    // Method 2 unpacks this stream the same way method 1 would.
    ASSERT_EQ(unpack(huffman_block(w, uint32_t(expected.size()), true, 2), uint32_t(expected.size())), kOk);
    EXPECT_EQ(output(uint32_t(expected.size())), text_bytes(expected));
}

TEST_F(EdlTest, LaterBlocksReuseTablesAndTheCodeLengthCarriesOver) {
    HandTable lit(258), dist(1);
    lit.set('x', 1).set(256, 2).set(257, 2);
    // A single 3-bit distance code leaves most of the distance code space unused.
    dist.set(0, 3);
    builder::BitWriter w;
    w.bits(1, 1);
    lit.write_definition(w);
    dist.write_definition(w); // leaves the current length at 3
    lit.emit(w, 'x');
    lit.emit(w, 256);
    w.bits(0, 1);
    // Block 2 reuses both tables.
    w.bits(1, 1);
    // The two reuse marks keep the literal table and then the distance table from block 1, so the
    // same codes decode in block 2.
    w.reuse_table();
    w.reuse_table();
    lit.emit(w, 'x');
    lit.emit(w, 257);
    // Copy of 3 bytes from 1 back turns the second block's 'x' into "xxxx", giving five 'x' so
    // far.
    dist.emit(w, 0);
    lit.emit(w, 256);
    w.bits(0, 1);
    // Block 3 defines a literal table whose first length (3) is not restated.
    ASSERT_EQ(w.current_length, 3);
    HandTable lit3(258);
    lit3.set(0, 3).set('y', 3).set(256, 3).set(257, 3);
    w.bits(1, 1);
    lit3.write_definition(w);
    w.reuse_table();
    lit3.emit(w, 'y');
    lit3.emit(w, 0);
    lit3.emit(w, 256);
    w.bits(1, 1);
    const Bytes expected = {'x', 'x', 'x', 'x', 'x', 'y', 0};
    ASSERT_EQ(unpack(huffman_block(w, uint32_t(expected.size())), uint32_t(expected.size())), kOk);
    EXPECT_EQ(output(uint32_t(expected.size())), expected);
}

TEST_F(EdlTest, LongCodesGoThroughSubTables) {
    // Codes of 1, 2, 3, 10 (exactly the primary width), 12 and 15 bits.
    HandTable lit(258), dist(1);
    lit.set('A', 1).set(256, 2).set('B', 3).set('C', 10).set('D', 12).set('E', 15);
    dist.set(0, 9); // longer than the distance table's 8-bit primary width
    builder::BitWriter w;
    w.bits(1, 1);
    lit.write_definition(w);
    dist.write_definition(w);
    // The sequence visits every length forward and back, mixing primary-table hits with sub-table
    // lookups; no match is emitted, so the 9-bit distance code is built but never read.
    for (char c : std::string("ABCDEEDCBA")) lit.emit(w, uint8_t(c));
    lit.emit(w, 256);
    w.bits(1, 1);
    ASSERT_EQ(unpack(huffman_block(w, 10), 10), kOk);
    EXPECT_EQ(output(10), text_bytes("ABCDEEDCBA"));
}

TEST_F(EdlTest, SubTableSpaceOf512EntriesOrMoreFails) {
    // Distance codes of lengths 1-7 and 9-15, one each, put the first 15-bit code at the
    // end of primary slot 254; further 15-bit codes fill 128-entry sub-tables of slot
    // 255, then (wrapping) 0 and 1. `extra` more 15-bit codes span 1 + ceil((extra-1)/128) slots.
    auto run = [&](size_t extra) {
        std::vector<uint8_t> lengths = {1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15};
        // Extra 15-bit codes are appended after the fixed lengths, each one more entry in the
        // sub-table space.
        lengths.resize(lengths.size() + extra, 15);
        HandTable lit(257);
        lit.set('z', 1).set(256, 1);
        builder::BitWriter w;
        w.bits(1, 1);
        lit.write_definition(w);
        w.table(lengths);
        lit.emit(w, 'z');
        lit.emit(w, 256);
        w.bits(1, 1);
        // Each run resets memory and replaces the code tables, so a failed run cannot affect the
        // next.
        reset_memory_image();
        builder::put_code_tables(rdram);
        return unpack(huffman_block(w, 1), 1);
    };
    EXPECT_EQ(run(1 + 128 + 1), kOk);                       // 3 slots: 384 entries
    EXPECT_EQ(run(1 + 128 + 128 + 1), kTableSpaceExceeded); // 4 slots: 512 entries
    // The failing table is rejected before the 'z' literal is decoded, so the destination byte
    // stays 0.
    EXPECT_EQ(output(1), Bytes{0});
}

TEST_F(EdlTest, HuffmanPackerRoundTrip) {
    std::mt19937 rng(5);
    Bytes data(50000);
    const std::string words[] = {"region ", "model ", "vertex ", "texture ", "the ", "of "};
    size_t i = 0;
    while (i < data.size()) {
        // Six words in random order, with a random byte after about one word in eight, give long
        // repeats for matches.
        const std::string& w = words[rng() % 6];
        for (char c : w) {
            if (i < data.size()) data[i++] = uint8_t(c);
        }
        if (rng() % 8 == 0 && i < data.size()) data[i++] = uint8_t(rng());
    }
    const Bytes payload = builder::pack_huffman(data);
    // The packed payload must be under half the input, which shows the packer is finding matches
    // and not only storing.
    EXPECT_LT(payload.size(), data.size() / 2);
    ASSERT_EQ(unpack(builder::make_block(1, true, uint32_t(data.size()), payload), uint32_t(data.size())), kOk);
    EXPECT_EQ(output(uint32_t(data.size())), data);
}

TEST_F(EdlTest, InPlaceUnpackingMovesThePackedDataToTheEndWithoutRepeatingIt) {
    // Incompressible bytes first, then a run: the output never catches up with the
    // packed data once it sits at the destination's end.
    std::mt19937 rng(9);
    Bytes data(2048, 0);
    // The first 1536 bytes are random and the last 512 stay zero.
    for (size_t i = 0; i < 1536; i++) data[i] = uint8_t(rng());
    const Bytes block = builder::make_block(1, true, uint32_t(data.size()), builder::pack_huffman(data));
    const uint32_t dst = kSrc - 100;
    // dst = kSrc - 100, so the output spans kSrc - 100 to kSrc + 1948 and covers the whole block.
    ASSERT_LT(kSrc + block.size() + 11, dst + data.size()); // ends inside the destination
    // Moved to end at dst + 2048, the packed data starts above its current payload start at kSrc +
    // 12, so the move copies upward over overlapping bytes.
    ASSERT_LT(kSrc + 12, dst + data.size() - block.size()); // and moves upward over itself
    ASSERT_EQ(unpack(block, uint32_t(data.size()), kSrc, dst), kOk);
    EXPECT_EQ(output(uint32_t(data.size()), dst), data);
}

// ---- Damaged data --------------------------------------------------------------------

TEST_F(EdlTest, DamagedBlocksFailWithoutWritingOutsideTheirRoom) {
    HandTable lit(259), dist(31);
    lit.set('a', 2).set(256, 2).set(257, 2).set(258, 2);
    // Distance symbol 30 gets a code so the writer can emit it in the out-of-range case.
    dist.set(0, 1).set(30, 1);
    // Starts a coded block with both tables written and then lets each case add its symbols.
    auto huffman = [&](auto&& body) {
        builder::BitWriter w;
        w.bits(1, 1);
        lit.write_definition(w);
        dist.write_definition(w);
        body(w);
        return w;
    };
    struct Case {
        const char* what;
        Bytes block;
        uint32_t room;
    };
    const Case cases[] = {
        {"stored size beyond the packed data", builder::make_block(0, true, 10, text_bytes("abc")), 10},
        {"method 3 copy before the output start", builder::make_block(3, true, 4, Bytes{0x40, 'a', 0, 1}), 4},
        {"method 3 copy past the output end", builder::make_block(3, true, 4, Bytes{0x40, 'a', 5, 0}), 4},
        {"method 3 input ends early", builder::make_block(3, true, 4, Bytes{0x00, 'a', 'b'}), 4},
        {"method 3 little-endian size read as a big one",
         builder::make_block(3, false, 4, Bytes{0x00, 'a', 'b', 'c', 'd'}), 4},
        {"literal past the unpacked size",
         huffman_block(huffman([&](builder::BitWriter& w) {
                           // Five literals into a 4-byte output.
                           for (int i = 0; i < 5; i++) lit.emit(w, 'a');
                           lit.emit(w, 256);
                           w.bits(1, 1);
                       }),
                       4),
         4},
        {"match past the unpacked size",
         huffman_block(huffman([&](builder::BitWriter& w) {
                           lit.emit(w, 'a');
                           lit.emit(w, 258); // 4 bytes
                           dist.emit(w, 0);
                           lit.emit(w, 256);
                           w.bits(1, 1);
                       }),
                       4),
         4},
        {"match from before the output start",
         huffman_block(huffman([&](builder::BitWriter& w) {
                           // A 3-byte copy as the very first item reaches 1 back from an empty
                           // output.
                           lit.emit(w, 257);
                           dist.emit(w, 0);
                           lit.emit(w, 256);
                           w.bits(1, 1);
                       }),
                       4),
         4},
        {"distance symbol beyond the distance tables",
         huffman_block(huffman([&](builder::BitWriter& w) {
                           lit.emit(w, 'a');
                           lit.emit(w, 257);
                           dist.emit(w, 30);
                           lit.emit(w, 256);
                           w.bits(1, 1);
                       }),
                       8),
         8},
        {"stream without its final block",
         huffman_block(huffman([&](builder::BitWriter& w) {
                           lit.emit(w, 'a');
                           lit.emit(w, 256);
                           // The block ends with a clear last-block bit and nothing follows.
                           w.bits(0, 1);
                       }),
                       8),
         8},
        {"first block reuses a table never defined",
         [&] {
             builder::BitWriter w;
             w.bits(1, 1);
             // Both reuse marks come before any table is defined; 32 zero bits follow as filler.
             w.reuse_table();
             w.reuse_table();
             w.bits(0, 32);
             return huffman_block(w, 8);
         }(),
         8},
        {"table of more than 286 symbols",
         [&] {
             builder::BitWriter w;
             w.bits(1, 1);
             // 300 lengths of 9 are more than the 286 symbols a table may hold.
             w.table(std::vector<uint8_t>(300, 9));
             return huffman_block(w, 8);
         }(),
         8},
        {"packed size below the header", Bytes{'E', 'D', 'L', 0x81, 0, 0, 0, 4, 0, 0, 0, 8}, 8},
    };
    for (const Case& c : cases) {
        reset_memory_image();
        builder::put_code_tables(rdram);
        // Every case must give kDamaged and leave the fence untouched.
        EXPECT_EQ(unpack(c.block, c.room), kDamaged) << c.what;
    }
}

// Random and mutated streams against a destination or a block that ends at the last
// byte of readable game memory: any access past them faults the test process.
TEST_F(EdlTest, RandomAndMutatedStreamsNeverLeaveTheirBlockOrRoom) {
    constexpr uint32_t kEnd = 0xA0000000;
    std::mt19937 rng(1234);
    Bytes sample(4000);
    // A repeating 15-character phrase with about one byte in sixteen raised by 1 gives
    // compressible data with some variety.
    for (size_t i = 0; i < sample.size(); i++) sample[i] = uint8_t("edl block data "[i % 15] + (rng() % 16 == 0));
    const Bytes valid[] = {builder::pack_huffman(sample), builder::pack_bytewise(sample)};
    int failures = 0, successes = 0;
    for (int iteration = 0; iteration < 3000; iteration++) {
        const int method = iteration % 4;
        Bytes payload;
        // Every third iteration, and every method 0 one, gets up to 599 random bytes; the others
        // mutate a valid payload with 1 to 8 bit flips and cut up to 15 bytes off its end.
        if (iteration % 3 == 0 || method == 0) {
            payload.resize(rng() % 600);
            for (auto& b : payload) b = uint8_t(rng());
        } else {
            payload = valid[method == 3 ? 1 : 0];
            const int flips = 1 + int(rng() % 8);
            for (int f = 0; f < flips; f++) payload[rng() % payload.size()] ^= uint8_t(1u << (rng() % 8));
            payload.resize(payload.size() - rng() % 16);
        }
        // Method 0 declares exactly its payload size; other methods get a random size up to 4999,
        // which often disagrees with the data.
        const uint32_t room = method == 0 ? uint32_t(payload.size()) : uint32_t(rng() % 5000);
        const Bytes block = builder::make_block(method, true, room, payload);
        // Bit 2 of the iteration alternates between placing the block and placing the
        // destination's room so it ends at kEnd.
        const bool block_at_end = (iteration & 4) != 0;
        const uint32_t src = block_at_end ? kEnd - uint32_t(block.size()) : 0x9F000000;
        const uint32_t dst = block_at_end ? 0x9E000000 : kEnd - room;
        vantor::copy_to_game(rdram, src, block.data(), uint32_t(block.size()));
        MEM_WU(kState + kDestination) = dst;
        MEM_WU(kState + kSource) = src;
        MEM_WU(kState + kMachineOrder) = 1;
        MEM_W(kState + kResult) = 0;
        // Only the byte below the destination is fenced, since the room may end at kEnd with
        // nothing readable beyond it.
        MEM_BU(dst - 1) = kCanary;
        call(func_80013A38, {kState});
        ASSERT_EQ(MEM_BU(dst - 1), kCanary) << iteration;
        const int32_t result = MEM_W(kState + kResult);
        // Any other result code fails the test.
        ASSERT_TRUE(result == kOk || result == kDamaged || result == kTableSpaceExceeded) << result;
        (result == kOk ? successes : failures)++;
    }
    // Both outcomes must occur over 100 times, so the mix exercises both the success and the
    // rejection paths.
    EXPECT_GT(failures, 100);
    EXPECT_GT(successes, 100);
}

} // namespace

} // namespace edl_test
