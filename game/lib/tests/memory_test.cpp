/*
 * Checks the game's copy, compare, clear and string routines on a 256-byte area of game memory
 * filled with a known pattern. The pattern starts 64 bytes before kArea, so a write outside the
 * intended range changes bytes that the expected host copy leaves alone. Each case builds its
 * expected bytes on the host and compares the whole 256-byte area after the call.
 */
#include <game/lib/functions.h>

#include <test_support/game_memory.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using test_support::GameMemoryTest;

class MemoryRoutinesTest : public GameMemoryTest {
protected:
    static constexpr uint32_t kArea = 0x80100000;

    // Fills kArea - 64 .. kArea + 192 with a pattern and returns it as a host copy.
    std::vector<uint8_t> fill_pattern() {
        std::vector<uint8_t> bytes(256);
        // i * 7 + 3 makes neighbouring bytes differ, so a byte copied from the wrong offset is
        // detected.
        for (size_t i = 0; i < bytes.size(); i++) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
        vantor::copy_to_game(rdram, kArea - 64, bytes.data(), 256);
        return bytes;
    }
    std::vector<uint8_t> read_back() {
        std::vector<uint8_t> bytes(256);
        vantor::copy_from_game(bytes.data(), rdram, kArea - 64, 256);
        return bytes;
    }
};

TEST_F(MemoryRoutinesTest, OverlapSafeCopyMatchesACopyThroughATemporary) {
    struct Case {
        int32_t src, dst;
        uint32_t count;
    };
    // Offsets from kArea: overlaps both ways, shared and differing alignment, counts
    // around the 16-byte threshold and past the 32-byte blocks.
    const Case cases[] = {
        {0, 8, 40},   {8, 0, 40},   {1, 5, 100},  {5, 1, 100}, {0, 3, 64}, {3, 0, 64},  {2, 2, 10},
        {0, 100, 15}, {0, 100, 16}, {1, 101, 77}, {0, 1, 1},   {7, 0, 0},  {0, 64, 64}, {64, 0, 64},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> expected = fill_pattern();
        // The expected result is copied through a temporary, which gives the right bytes for any
        // overlap; offsets count from the pattern's start, 64 bytes before kArea.
        const std::vector<uint8_t> temp(expected.begin() + 64 + c.src, expected.begin() + 64 + c.src + c.count);
        std::copy(temp.begin(), temp.end(), expected.begin() + 64 + c.dst);
        // Arguments are source, destination and count, and the destination is returned.
        const auto r = call(func_8003FB50, {kArea + c.src, kArea + c.dst, c.count});
        EXPECT_EQ(r.v0_32(), kArea + c.dst);
        EXPECT_EQ(read_back(), expected) << c.src << " -> " << c.dst << " x " << c.count;
    }
}

TEST_F(MemoryRoutinesTest, ForwardCopyHasNoOverlapHandling) {
    std::vector<uint8_t> expected = fill_pattern();
    // Copying one byte upward, byte by byte from the front, spreads the first byte over all 13
    // positions.
    for (int i = 0; i < 12; i++) expected[64 + 1 + i] = expected[64 + i];
    // Destination first, then source and count; the destination is returned.
    const auto r = call(func_80035FBC, {kArea + 1, kArea, 12});
    EXPECT_EQ(r.v0_32(), kArea + 1);
    EXPECT_EQ(read_back(), expected); // the first byte repeats through the area
    // A zero count returns the destination and changes nothing.
    EXPECT_EQ(call(func_80035FBC, {kArea, kArea + 50, 0}).v0_32(), kArea);
    EXPECT_EQ(read_back(), expected);
}

TEST_F(MemoryRoutinesTest, CompareTellsEqualOrNotAtEveryAlignment) {
    for (uint32_t a_off : {0u, 1u, 2u}) {
        for (uint32_t b_off : {0u, 3u}) {
            for (uint32_t count : {0u, 1u, 15u, 16u, 32u, 45u}) {
                const uint32_t a = kArea + a_off, b = kArea + 0x80 + b_off;
                for (uint32_t i = 0; i < count; i++) {
                    MEM_BU(a + i) = static_cast<uint8_t>(i * 13);
                    MEM_BU(b + i) = static_cast<uint8_t>(i * 13);
                }
                EXPECT_EQ(call(func_8003FA40, {a, b, count}).v0_32(), 0u) << a_off << " " << b_off << " " << count;
                if (count == 0) continue;
                // A single flipped bit at the first, middle and last byte must each be found, and
                // the byte is restored after each check.
                for (uint32_t at : {0u, count / 2, count - 1}) {
                    MEM_BU(b + at) ^= 0x40;
                    EXPECT_EQ(call(func_8003FA40, {a, b, count}).v0_32(), 1u) << "difference at " << at;
                    MEM_BU(b + at) ^= 0x40;
                }
            }
        }
    }
    MEM_BU(kArea) = 1;
    // Count 0xFFFFFFFF is taken as negative and compares nothing, so the routine reports the areas
    // equal although their first bytes differ.
    EXPECT_EQ(call(func_8003FA40, {kArea, kArea + 0x80, 0xFFFFFFFFu}).v0_32(), 0u); // negative count
}

TEST_F(MemoryRoutinesTest, ClearTouchesExactlyTheCountedBytes) {
    for (uint32_t off : {0u, 1u, 3u}) {
        for (int32_t count : {0, 1, 11, 12, 13, 40, 77, -5}) {
            std::vector<uint8_t> expected = fill_pattern();
            // A negative count leaves every byte as it was.
            for (int32_t i = 0; i < count; i++) expected[64 + off + i] = 0;
            call(func_8003FE70, {kArea + off, uint32_t(count)});
            EXPECT_EQ(read_back(), expected) << off << " " << count;
        }
    }
}

TEST_F(MemoryRoutinesTest, StringSearchLengthAndFormatterOutput) {
    const std::string text = "HP %d/%d";
    vantor::copy_to_game(rdram, kArea + 1, reinterpret_cast<const uint8_t*>(text.c_str()), uint32_t(text.size() + 1));
    struct Case {
        uint32_t byte;
        uint32_t result;
    };
    // The routine returns the address of the first match, or 0 if there is none. Searching for 0
    // finds the terminator at kArea + 9, and 0x125 matches '%' because only the low byte is
    // compared.
    const Case cases[] = {{'%', kArea + 4}, {'d', kArea + 5}, {'/', kArea + 6},
                          {'X', 0},         {0, kArea + 9},   {0x125, kArea + 4}};
    for (const Case& c : cases) {
        EXPECT_EQ(call(func_80035F60, {kArea + 1, c.byte}).v0_32(), c.result) << c.byte;
    }
    EXPECT_EQ(call(func_80035F98, {kArea + 1}).v0_32(), text.size());
    // The length from the terminator itself is zero.
    EXPECT_EQ(call(func_80035F98, {kArea + 9}).v0_32(), 0u);

    const uint32_t out = kArea + 0x41;
    // Copies the first 5 bytes of the text and returns the address just past them.
    EXPECT_EQ(call(func_80036048, {out, kArea + 1, 5}).v0_32(), out + 5);
    std::string copied(5, '\0');
    vantor::copy_from_game(reinterpret_cast<uint8_t*>(copied.data()), rdram, out, 5);
    EXPECT_EQ(copied, "HP %d");
}

} // namespace
