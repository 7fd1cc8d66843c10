/*
 * Checks the memory image's layout. Each word is kept in host order, so a byte's host position is
 * its address with the low two bits flipped, and a halfword's is its address with bit 1 flipped.
 * Doublewords keep their high word at the lower address. A host offset is the N64 address minus
 * 0x80000000, wrapping at 32 bits.
 */
#include <vantor/memory.h>

#include <test_support/game_memory.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

using test_support::GameMemoryTest;

TEST_F(GameMemoryTest, ByteAndHalfwordPlacementWithinWords) {
    MEM_WU(0x80000000) = 0x11223344;
    // The byte at N64 0x80000000 is the most significant byte of the word: host byte 3.
    EXPECT_EQ(rdram[3], 0x11);
    EXPECT_EQ(MEM_BU(0x80000000), 0x11);
    EXPECT_EQ(MEM_BU(0x80000003), 0x44);
    // The halfword at 0x80000002 is the word's low half: host bytes 0 and 1.
    EXPECT_EQ(MEM_HU(0x80000002), 0x3344);
    EXPECT_EQ(MEM_HU(0x80000000), 0x1122);
    // Byte 0x80000001 is host byte 2, the word's second-highest byte, so 0x22 becomes 0xFF.
    MEM_B(0x80000001) = -1;
    EXPECT_EQ(MEM_WU(0x80000000), 0x11FF3344u);
    MEM_H(0x80000002) = -2;
    EXPECT_EQ(MEM_WU(0x80000000), 0x11FFFFFEu);
    EXPECT_EQ(MEM_W(0x80000000), 0x11FFFFFE);
}

TEST_F(GameMemoryTest, DoublewordHighWordFirst) {
    MEM_D_WRITE(0x80000010, 0x0123456789ABCDEFull);
    EXPECT_EQ(MEM_WU(0x80000010), 0x01234567u);
    EXPECT_EQ(MEM_WU(0x80000014), 0x89ABCDEFu);
    EXPECT_EQ(MEM_D(0x80000010), 0x0123456789ABCDEFull);
    uint64_t host;
    std::memcpy(&host, vantor::host_address(rdram, 0x80000010), 8);
    EXPECT_EQ(host, 0x89ABCDEF01234567ull); // a native read sees the halves swapped
    vantor::mem_write_f64(rdram, 0x80000018, 1.5);
    // 1.5 is 0x3FF8000000000000, so its high half lands at the lower address.
    EXPECT_EQ(MEM_WU(0x80000018), 0x3FF80000u);
    EXPECT_EQ(vantor::mem_read_f64(rdram, 0x80000018), 1.5);
}

TEST_F(GameMemoryTest, AddressRuleCoversTheWholeReservation) {
    EXPECT_EQ(vantor::host_address(rdram, 0x80000000), rdram);
    EXPECT_EQ(vantor::host_address(rdram, 0x9FFFFFFC), rdram + 0x1FFFFFFC);
    EXPECT_EQ(vantor::host_address(rdram, 0x00000000), rdram + 0x80000000);
    EXPECT_EQ(vantor::host_address(rdram, 0x7FFFFFFF), rdram + 0xFFFFFFFF);
    MEM_WU(0x9FFFFFFC) = 7; // the last open word
    EXPECT_EQ(MEM_WU(0x9FFFFFFC), 7u);
    // 0xA0000000 maps to offset 0x20000000, the first byte past the open part, so the read must
    // fault.
    EXPECT_DEATH(
        {
            volatile uint32_t v = MEM_WU(0xA0000000);
            (void)v;
        },
        "");
    // 0x00000000 wraps to offset 0x80000000, which is reserved but not opened.
    EXPECT_DEATH(
        {
            volatile uint32_t v = MEM_WU(0x00000000);
            (void)v;
        },
        "");
}

TEST_F(GameMemoryTest, ByteCopiesKeepN64Order) {
    const uint8_t text[] = {'a', 'b', 'c', 'd', 'e'};
    // Starting at an odd address, 'a' to 'c' fill the word's low three bytes and 'd' and 'e' fill
    // the next word's high two.
    vantor::copy_to_game(rdram, 0x80000101, text, sizeof(text));
    EXPECT_EQ(MEM_WU(0x80000100), 0x00616263u);
    EXPECT_EQ(MEM_WU(0x80000104), 0x64650000u);
    uint8_t back[5] = {};
    vantor::copy_from_game(back, rdram, 0x80000101, 5);
    EXPECT_EQ(std::memcmp(back, text, 5), 0);
}

} // namespace
