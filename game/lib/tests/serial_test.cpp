// Serial command blocks, the byte sum, the bus timing copy, the interrupt-mask bits and the
// raw peripheral access.
#include <game/kit.h>
#include <game/lib/functions.h>

#include <test_support/fake_function.h>
#include <test_support/game_memory.h>

#include <gtest/gtest.h>

#include <vector>

namespace serial_test {

namespace {

using namespace game;

// The shared command buffer plus two scratch areas where the tests place answer records and the
// presence byte.
constexpr uint32_t kBuffer = 0x801D0660, kRecords = 0x80300000, kPresence = 0x80300100;

class SerialTest : public test_support::GameMemoryTest {
protected:
    // Copies the first n bytes of the command buffer so a whole block can be compared at once.
    std::vector<uint8_t> buffer(uint32_t n) {
        std::vector<uint8_t> out;
        for (uint32_t k = 0; k < n; k++) {
            out.push_back(MEM_BU(kBuffer + k));
        }
        return out;
    }
    void put(uint32_t at, std::vector<uint8_t> bytes) {
        for (uint8_t b : bytes) {
            MEM_BU(at++) = b;
        }
    }
};

// For port 2, the block is two 0 bytes (one for each lower port), then 1 and 3, then the command
// byte 1, three 0xFF receive bytes and the 0xFE end mark. The 0x55 after the end mark shows that
// nothing past the block was written.
TEST_F(SerialTest, OnePortBlocks) {
    for (uint32_t k = 0; k < 64; k++) {
        MEM_BU(kBuffer + k) = 0x55;
    }
    call(func_80039A60, {2, 0x01});
    EXPECT_EQ(buffer(10), (std::vector<uint8_t>{0, 0, 1, 3, 1, 0xFF, 0xFF, 0xFF, 0xFE, 0x55}));
    EXPECT_EQ(MEM_BU(0x80133A7E), 0xFEu);
    EXPECT_EQ(MEM_WU(0x801D069C), 1u);
    // A port past the buffer's four blocks writes nothing.
    MEM_WU(0x801D069C) = 0;
    // 0xFFFFFFFF is included to check that -1 is rejected like any other port above 3, which means
    // the comparison is unsigned.
    for (const uint32_t port : {4u, 60u, 0xFFFFFFFFu}) {
        call(func_80039A60, {port, 0x01});
        EXPECT_EQ(MEM_WU(0x801D069C), 0u) << port;
    }

    // Answers: the type and status, or the error of the length byte's top bits.
    put(kBuffer, {0, 0, 1, 3, 0, 0x05, 0x00, 0x02});
    MEM_HU(kRecords) = 0x1111;
    call(func_80039AF4, {2, kRecords});
    EXPECT_EQ(MEM_HU(kRecords), 0x0005u);
    EXPECT_EQ(MEM_BU(kRecords + 2), 2u);
    EXPECT_EQ(MEM_BU(kRecords + 3), 0u);
    // A length byte of 0x83 has its top bits 0x80, which give the error 8. Elsewhere, 0x43 gives
    // 4, so the error is (length & 0xC0) >> 4.
    put(kBuffer + 3, {0x83, 0, 0x77, 0x77, 0x77});
    call(func_80039AF4, {2, kRecords});
    EXPECT_EQ(MEM_BU(kRecords + 3), 8u);
    EXPECT_EQ(MEM_HU(kRecords), 0x0005u) << "type and status kept";
    EXPECT_EQ(MEM_BU(kRecords + 2), 2u);
    MEM_BU(kRecords + 3) = 0x99;
    call(func_80039AF4, {4, kRecords});
    EXPECT_EQ(MEM_BU(kRecords + 3), 0x99u) << "a port above 3 reads nothing";
}

TEST_F(SerialTest, AllPortBlocksAndPresence) {
    for (uint32_t k = 0; k < 64; k++) {
        MEM_BU(kBuffer + k) = 0x55;
    }
    // This byte sets how many port blocks func_800419CC writes.
    MEM_BU(0x80132034) = 2;
    call(func_800419CC, {0x00});
    // Each port gets an 8-byte block: a 0xFF pad, 1, 3, the command byte 0, and four 0xFF receive
    // bytes. After two ports the 0xFE end mark falls at offset 16.
    EXPECT_EQ(buffer(18), (std::vector<uint8_t>{0xFF, 1, 3, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 3, 0, 0xFF, 0xFF, 0xFF,
                                                0xFF, 0xFE, 0x55}));
    EXPECT_EQ(MEM_BU(0x80133A7E), 0u);
    // Port 0 answers, port 1 reports an error (0x43: bit 6 gives 4).
    put(kBuffer, {0xFF, 1, 3, 0, 0x05, 0x00, 0x01, 0xFF, 0xFF, 1, 0x43, 0, 0x05, 0x00, 0x01, 0xFF});
    call(func_80041A70, {kPresence, kRecords});
    // Only bit 0 is set, because port 1's answer carries an error. Records are 4 bytes apart, so
    // port 1's error byte is at kRecords + 7.
    EXPECT_EQ(MEM_BU(kPresence), 0x1u);
    EXPECT_EQ(MEM_HU(kRecords), 5u);
    EXPECT_EQ(MEM_BU(kRecords + 2), 1u);
    EXPECT_EQ(MEM_BU(kRecords + 4 + 3), 4u);
    // Counts above four are taken as four: nothing lands on the control word or past it.
    MEM_BU(0x80132034) = 200;
    MEM_WU(0x801D06A0) = 0x12345678;
    call(func_800419CC, {0x00});
    // With the count taken as four, the blocks fill bytes 0 to 31 and the end mark lands at offset
    // 32.
    EXPECT_EQ(MEM_BU(kBuffer + 32), 0xFEu);
    EXPECT_EQ(MEM_WU(0x801D069C), 1u);
    EXPECT_EQ(MEM_WU(0x801D06A0), 0x12345678u);
    call(func_80041A70, {kPresence, kRecords});
    EXPECT_EQ(MEM_WU(kRecords + 16), 0u) << "no fifth record";
}

TEST_F(SerialTest, ByteSums) {
    put(0x80300000, {0xFF, 0xFF, 0x01, 0x02});
    struct Case {
        int32_t count;
        uint32_t sum;
    };
    // A count of zero or a negative count sums nothing. Four bytes give 0xFF + 0xFF + 1 + 2 =
    // 0x201.
    for (const Case c : {Case{0, 0}, Case{-3, 0}, Case{1, 0xFF}, Case{4, 0x201}}) {
        EXPECT_EQ(call(func_80039BF0, {0x80300000, static_cast<uint32_t>(c.count)}).v0_32(), c.sum) << c.count;
    }
    for (uint32_t k = 0; k < 258; k++) {
        MEM_BU(0x80310000 + k) = 0xFF;
    }
    // 258 × 255 = 65790 wraps to 254. 257 × 255 = 65535 is the largest sum that does not wrap.
    EXPECT_EQ(call(func_80039BF0, {0x80310000, 258}).v0_32(), (258u * 255) % 65536) << "wraps at 65536";
    EXPECT_EQ(call(func_80039BF0, {0x80310000, 257}).v0_32(), (257u * 255) % 65536);
}

TEST_F(SerialTest, BusTimingReadsZeroRegisters) {
    MEM_BU(0x8013231D) = 9;
    MEM_BU(0x8012C050) = 9;
    // The routine returns 7, copies 7 into two bytes and clears two others, whatever those bytes
    // held before.
    EXPECT_EQ(call(func_8003ADA8).v0_32(), 7u);
    EXPECT_EQ(MEM_BU(0x8013231C), 7u);
    EXPECT_EQ(MEM_BU(0x8012C04C), 7u);
    EXPECT_EQ(MEM_BU(0x8013231D), 0u);
    EXPECT_EQ(MEM_BU(0x8012C050), 0u);
}

TEST_F(SerialTest, InterruptMaskBits) {
    int sections = 0;
    // The fakes count entries and exits, so sections returns to 0 only if every disable has a
    // matching restore.
    test_support::FakeFunction disable(0x8003BDA0, [&](uint8_t*, MipsContext*) { sections++; });
    test_support::FakeFunction restore(0x8003BE10, [&](uint8_t*, MipsContext*) { sections--; });
    MEM_WU(0x80092520) = 0x10;
    // Setting bits 0x3 on 0x10 gives 0x13.
    call(func_8003BED0, {0x3});
    EXPECT_EQ(MEM_WU(0x80092520), 0x13u);
    MEM_WU(0x80092520) = 0xFFFFFFFF;
    call(func_8003BF10, {0xFFFFFFFF});
    // Clearing every bit still leaves 0x401, so those two bits are kept whatever mask is given.
    EXPECT_EQ(MEM_WU(0x80092520), 0x401u);
    EXPECT_EQ(sections, 0);
    EXPECT_EQ(disable.calls(), 2);
}

TEST_F(SerialTest, RawAccessKeepsTheHandleBookkeeping) {
    const uint32_t cur = 0x80300000, h = 0x80300040, out = 0x80300080;
    // The word for domain 1 sits 4 bytes into the table at 0x80091280 and points at the current
    // record.
    MEM_WU(0x80091280 + 4) = cur; // domain 1
    put(cur + 4, {2, 10, 11, 12, 13, 1});
    put(h + 4, {3, 20, 21, 22, 23, 1});
    MEM_WU(out) = 0xDEADBEEF;
    EXPECT_EQ(call(func_8003C050, {h, 0x100, out}).v0_32(), 0u);
    EXPECT_EQ(MEM_WU(out), 0u) << "the device lies outside the image";
    // Bytes 4 to 8 of the handle are copied into the current record.
    for (uint32_t f = 4; f <= 8; f++) {
        EXPECT_EQ(MEM_BU(cur + f), MEM_BU(h + f)) << f;
    }
    // The same device type: nothing is copied.
    MEM_BU(h + 5) = 99;
    // The handle's byte 4 now equals the current one after the copy above, so this call copies
    // nothing and byte 5 keeps its 20.
    EXPECT_EQ(call(func_8003C1C0, {h, 0x100, 5}).v0_32(), 0u);
    EXPECT_EQ(MEM_BU(cur + 5), 20u);
}

} // namespace

} // namespace serial_test
