// Buffer and parameter commands.
#include "asp_fixture.h"

namespace rsp_test {
namespace {

namespace param = rsp::asp::param;
constexpr uint32_t kSrc = 0x80400000;
constexpr uint32_t kDst = 0x80500000;

class AspBuffers : public AspTest {
protected:
    void SetUp() override {
        AspTest::SetUp();
        // Source byte k holds k + 1, modulo 256.
        for (uint32_t k = 0; k < 0x400; k++) vantor::mem_bu(rdram, kSrc + k) = static_cast<uint8_t>(k + 1);
        // The sample area starts as a recognisable pattern (0xC0 + offset).
        for (uint32_t k = 0; k < 0x200; k += 2) data_h(0x5C0 + k, static_cast<uint16_t>(0xC0C0 + k));
    }
    // Expected byte of the initial halfword pattern, high byte first. For example, 0x5C3 lies in
    // halfword 0xC0C2 and reads 0xC2.
    uint8_t pattern(uint32_t dmem_addr) const {
        const uint32_t k = dmem_addr - 0x5C0;
        const uint16_t h = static_cast<uint16_t>(0xC0C0 + (k & ~1u));
        return static_cast<uint8_t>((k & 1) ? h : h >> 8);
    }
};

TEST_F(AspBuffers, LoadAndSaveMoveExactlyCountBytes) {
    for (uint32_t count : {0u, 1u, 2u, 7u, 9u, 0x100u}) {
        SCOPED_TRACE(count);
        for (uint32_t k = 0; k < 0x120; k++) vantor::mem_bu(rdram, kDst + k) = 0xEE;
        // An odd source address transfers from the 8-byte-aligned address below it.
        ASSERT_TRUE(run({set_segment(1, kSrc & 0xFFFFFF), set_buffers(0x020, 0x020, count),
                         cmd(AudioCommand::LoadBuffer, 0, (1u << 24) | 0x3),
                         cmd(AudioCommand::SaveBuffer, 0, (kDst & 0xFFFFFF) | 0x5)}));
        for (uint32_t k = 0; k < count; k++) {
            ASSERT_EQ(db(0x5E0 + k), uint8_t(k + 1)) << k;
            ASSERT_EQ(gb(kDst + k), uint8_t(k + 1)) << k;
        }
        // The byte after count is untouched on both sides, so exactly count bytes move.
        EXPECT_EQ(db(0x5E0 + count), pattern(0x5E0 + count));
        EXPECT_EQ(gb(kDst + count), 0xEE);
    }
}

TEST_F(AspBuffers, ClearBufferRoundsUpToWholeLines) {
    struct Case {
        uint32_t offset;
        uint32_t n;
        uint32_t cleared;
    };
    for (const Case& c : {Case{0x000, 0, 0}, Case{0x000, 1, 16}, Case{0x000, 16, 16}, Case{0x000, 17, 32},
                          Case{0x003, 1, 16}, Case{0x005, 33, 48}}) {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset << " n " << c.n);
        ASSERT_TRUE(run({cmd(AudioCommand::ClearBuffer, c.offset, c.n)}));
        const uint32_t start = 0x5C0 + c.offset;
        if (start > 0x5C0) {
            EXPECT_EQ(db(start - 1), pattern(start - 1));
        }
        for (uint32_t k = 0; k < c.cleared; k++) ASSERT_EQ(db(start + k), 0) << k;
        EXPECT_EQ(db(start + c.cleared), pattern(start + c.cleared));
    }
}

TEST_F(AspBuffers, ClearBufferWrapsAtTheEndOfDmem) {
    data_h(0x008, 0x1234);
    ASSERT_TRUE(run({cmd(AudioCommand::ClearBuffer, 0xA38, 16)})); // 0xFF8-0x007
    EXPECT_EQ(dw(0xFF8), 0u);
    EXPECT_EQ(dw(0x004), 0u);
    // The wrapped clear stops after 0x007, so the halfword at 0x008 survives.
    EXPECT_EQ(dh(0x008), 0x1234u);
}

TEST_F(AspBuffers, DmemMoveCopiesLineByLine) {
    // Towards higher addresses with overlap: every group repeats the first one.
    ASSERT_TRUE(run({cmd(AudioCommand::DmemMove, 0x000, (0x010u << 16) | 32)}));
    for (uint32_t k = 0; k < 16; k++) {
        EXPECT_EQ(db(0x5D0 + k), pattern(0x5C0 + k)) << k;
        EXPECT_EQ(db(0x5E0 + k), pattern(0x5C0 + k)) << k;
    }
    // Only the 32 bytes from 0x5D0 change.
    EXPECT_EQ(db(0x5F0), pattern(0x5F0));
}

TEST_F(AspBuffers, DmemMoveTowardsLowerAddressesIsAPlainCopy) {
    ASSERT_TRUE(run({cmd(AudioCommand::DmemMove, 0x010, (0x000u << 16) | 32)}));
    for (uint32_t k = 0; k < 32; k++) EXPECT_EQ(db(0x5C0 + k), pattern(0x5D0 + k)) << k;
    EXPECT_EQ(db(0x5E0), pattern(0x5E0));
}

TEST_F(AspBuffers, DmemMoveCounts) {
    for (uint32_t n : {0u, 1u, 17u}) {
        SCOPED_TRACE(n);
        // Offset 0x003 is 0x5C3 and offset 0x103 is 0x6C3; the count rounds up to whole 16-byte
        // lines, so 17 moves 32.
        ASSERT_TRUE(run({cmd(AudioCommand::DmemMove, 0x003, (0x103u << 16) | n)}));
        const uint32_t moved = 16 * ((n + 15) / 16);
        for (uint32_t k = 0; k < moved; k++) ASSERT_EQ(db(0x6C3 + k), pattern(0x5C3 + k)) << k;
        EXPECT_EQ(db(0x6C3 + moved), pattern(0x6C3 + moved));
    }
}

TEST_F(AspBuffers, SetBuffersMainAndAuxiliaryAreSeparate) {
    // The aux flag writes the dry-right and both wet fields instead of input, output and count.
    ASSERT_TRUE(run({set_buffers(0x010, 0x020, 0x170), set_buffers(0x030, 0x040, 0x050, rsp::asp::flag::kAux)}));
    EXPECT_EQ(dh(param::kIn), 0x5D0u);
    EXPECT_EQ(dh(param::kOut), 0x5E0u);
    EXPECT_EQ(dh(param::kCount), 0x170u); // no base added
    EXPECT_EQ(dh(param::kDryRight), 0x5F0u);
    EXPECT_EQ(dh(param::kWetLeft), 0x600u);
    EXPECT_EQ(dh(param::kWetRight), 0x610u);
    ASSERT_TRUE(run({set_buffers(0x030, 0x040, 0x050, rsp::asp::flag::kAux), set_buffers(0x100, 0x200, 0x10)}));
    EXPECT_EQ(dh(param::kDryRight), 0x5F0u) << "the main buffers leave the auxiliary ones alone";
    EXPECT_EQ(dh(param::kIn), 0x6C0u);
}

TEST_F(AspBuffers, SetVolumeFlagGroups) {
    struct Case {
        uint32_t flags;
        std::vector<std::pair<uint32_t, uint16_t>> fields; // field, expected
    };
    const Case cases[] = {
        {0x08 | 0x04 | 0x02, {{param::kDryGain, 0x1111}, {param::kWetGain, 0xCCDD}, {param::kVolLeft, 0}}},
        {0x04 | 0x02, {{param::kVolLeft, 0x1111}, {param::kVolRight, 0}, {param::kTargetLeft, 0}}},
        {0x04, {{param::kVolRight, 0x1111}, {param::kVolLeft, 0}}},
        {0x02,
         {{param::kTargetLeft, 0x1111},
          {param::kRateLeftHigh, 0xAABB},
          {param::kRateLeftLow, 0xCCDD},
          {param::kTargetRight, 0}}},
        {0x00,
         {{param::kTargetRight, 0x1111},
          {param::kRateRight, 0xAABB},
          {param::kRateRight + 2, 0xCCDD},
          {param::kTargetLeft, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        // The parameters start as the microcode data leaves them: zero here.
        ASSERT_TRUE(run({cmd(AudioCommand::SetVolume, c.flags, 0x1111, 0xAABBCCDD)}));
        for (const auto& [field, value] : c.fields) EXPECT_EQ(dh(field), value) << std::hex << field;
    }
}

TEST_F(AspBuffers, LoopAddressSharesTheLeftRampFields) {
    ASSERT_TRUE(run({set_segment(3, 0x123450), cmd(AudioCommand::SetLoop, 0, (3u << 24) | 0x8)}));
    EXPECT_EQ(dw(param::kLoopAddr), 0x123458u);
    ASSERT_TRUE(
        run({cmd(AudioCommand::SetLoop, 0, (3u << 24) | 0x8), cmd(AudioCommand::SetVolume, 0x02, 0x7777, 0x00009999)}));
    // SetVolume with flag 0x02 writes the left target (0x7777) and the high half of the left rate
    // (0x0000) over the two halves of the loop address.
    EXPECT_EQ(dw(param::kLoopAddr), 0x77770000u);
}

TEST_F(AspBuffers, LoadAdpcmTableLength) {
    for (uint32_t n : {0u, 1u, 0x20u, 0x110u}) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(run({cmd(AudioCommand::LoadAdpcmTable, n, kSrc & 0xFFFFFF)}));
        // The table starts at 0x4C0 in `dmem`.
        for (uint32_t k = 0; k < n; k++) ASSERT_EQ(db(0x4C0 + k), uint8_t(k + 1)) << k;
        // 0x110 bytes run past the table into the sample buffers.
        EXPECT_EQ(db(0x4C0 + n), n + 0x4C0 >= 0x5C0 ? pattern(0x4C0 + n) : 0);
    }
}

} // namespace
} // namespace rsp_test
