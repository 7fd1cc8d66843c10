/*
 * Tests the emulated controller pak, which is stored in the save data from offset 0x8000 as
 * 32-byte blocks, block n at 0x8000 + 32n. read_pak_block and write_pak_block are called as game
 * functions with a port, a block number and a game buffer. On the first access in a run, a pak
 * whose block 1 is all zero is formatted in the save data; a pak with any non-zero byte there is
 * left alone. The tests check the bytes the format produces, that they reach the save file, the
 * per-run check and its reset on a new save file, round trips, clipping of block numbers and
 * rejection of other ports.
 */
#include "save_fixture.h"

#include <vantor/memory.h>

namespace {

using save_test::SaveTest;

// Game buffer that blocks are read into and written from.
constexpr uint32_t kBuffer = 0x80400010;

// The identification block of a blank pak, byte for byte.
const std::vector<uint8_t> kIdBlock = {
    0xFF, 0xFF, 0xFF, 0xFF, 0x05, 0x1A, 0x5F, 0x13, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x01, 0x01, 0x00, 0x65, 0x28, 0x9A, 0xCA,
};

class PakTest : public SaveTest {
protected:
    void SetUp() override {
        SaveTest::SetUp();
        // Every pak test needs the save system started before the pak is touched.
        start(5);
    }

    uint64_t read_block(uint32_t port, uint32_t block, uint32_t buffer = kBuffer) {
        return call(read_pak_block, {0, port, block, buffer}).v0;
    }
    std::vector<uint8_t> buffer_bytes(uint32_t buffer = kBuffer) {
        std::vector<uint8_t> out(32);
        vantor::copy_from_game(out.data(), rdram, buffer, 32);
        return out;
    }
    void fill_buffer(uint8_t value, uint32_t buffer = kBuffer) {
        for (uint32_t i = 0; i < 32; i++) vantor::mem_bu(rdram, buffer + i) = value;
    }
};

TEST_F(PakTest, FirstReadFormatsABlankPak) {
    fill_buffer(0xEE);
    EXPECT_EQ(read_block(0, 2), 0u);
    // Block 2 covers pak bytes 0x40–0x5F, which are zero after formatting; the 0xEE fill proves
    // the read wrote all 32 bytes.
    EXPECT_EQ(buffer_bytes(), std::vector<uint8_t>(32, 0)); // pak bytes 0x40-0x5F

    EXPECT_EQ(read_block(0, 1), 0u);
    EXPECT_EQ(buffer_bytes(), kIdBlock);
    // Formatting puts the identification block at blocks 1, 3, 4 and 6 and leaves blocks 0 and 5
    // zero.
    for (uint32_t copy : {0x20u, 0x60u, 0x80u, 0xC0u}) {
        EXPECT_EQ(save_bytes(0x8000 + copy, 32), kIdBlock) << copy;
    }
    EXPECT_EQ(save_bytes(0x8000, 32), std::vector<uint8_t>(32, 0));
    EXPECT_EQ(save_bytes(0x80A0, 32), std::vector<uint8_t>(32, 0));
    // Both copies of the page table start with these ten bytes, and entries 5 to 127 each hold
    // 0x00, 0x03.
    for (uint32_t table : {0x100u, 0x200u}) {
        const std::vector<uint8_t> pages = save_bytes(0x8000 + table, 256);
        EXPECT_EQ(std::vector<uint8_t>(pages.begin(), pages.begin() + 10),
                  (std::vector<uint8_t>{0x00, 0x71, 0, 0, 0, 0, 0, 0, 0, 0}));
        for (uint32_t entry = 5; entry < 128; entry++) {
            ASSERT_EQ(pages[2 * entry], 0x00);
            ASSERT_EQ(pages[2 * entry + 1], 0x03);
        }
    }
    EXPECT_EQ(save_bytes(0x8300, 0x200), std::vector<uint8_t>(0x200, 0));

    // The format went through the save data: the file gets it.
    vantor::join_save_thread();
    const std::vector<uint8_t> file = save_test::read_bytes(game_file());
    ASSERT_EQ(file.size(), 0x20000u);
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 0x8020, file.begin() + 0x8040), kIdBlock);
}

TEST_F(PakTest, BlankIdBlockIsFormattedOverOtherData) {
    const std::vector<uint8_t> junk(0x600, 0x5A);
    // Fills the first 0x600 bytes of the pak with junk but zeroes block 1, so the pak counts as
    // blank.
    vantor::write_save_bytes(junk.data(), 0x8000, 0x600);
    const std::vector<uint8_t> zeros(32, 0);
    vantor::write_save_bytes(zeros.data(), 0x8020, 32);

    read_block(0, 0);
    EXPECT_EQ(save_bytes(0x8020, 32), kIdBlock);
    EXPECT_EQ(save_bytes(0x8000, 32), std::vector<uint8_t>(32, 0));
    EXPECT_EQ(save_bytes(0x84E0, 32), std::vector<uint8_t>(32, 0));
    // Formatting rewrites only the first 0x500 bytes; 0x84E0 is the last block inside that range,
    // and 0x8500 onward keeps the junk.
    EXPECT_EQ(save_bytes(0x8500, 0x100), std::vector<uint8_t>(0x100, 0x5A)); // past the first 1,280 bytes
}

TEST_F(PakTest, FormattedPakIsLeftAloneAndCheckedOnlyOnce) {
    std::vector<uint8_t> id = kIdBlock;
    id[8] = 0x42; // any non-zero byte in block 1 means formatted
    vantor::write_save_bytes(id.data(), 0x8020, 32);
    read_block(0, 5);
    EXPECT_EQ(save_bytes(0x8020, 32), id);
    // The page table area was not written, which proves no format happened.
    EXPECT_EQ(save_bytes(0x8100, 2), (std::vector<uint8_t>{0, 0}));

    // Blanked later in the same run: no second check.
    const std::vector<uint8_t> zeros(32, 0);
    // The check already ran in this run, so a block 1 blanked now is read back as zeros and not
    // reformatted.
    vantor::write_save_bytes(zeros.data(), 0x8020, 32);
    read_block(0, 1);
    EXPECT_EQ(buffer_bytes(), zeros);
}

TEST_F(PakTest, NewSaveFileIsFormattedAgain) {
    read_block(0, 0);
    ASSERT_EQ(save_bytes(0x8020, 32), kIdBlock);
    // Switching the save file resets the check: the new file's block 1 is blank, and the next read
    // formats it.
    ASSERT_TRUE(vantor::change_save_file("my_mod", "fresh"));
    EXPECT_EQ(save_bytes(0x8020, 32), std::vector<uint8_t>(32, 0));
    read_block(0, 1);
    EXPECT_EQ(buffer_bytes(), kIdBlock);
}

TEST_F(PakTest, BlocksWriteAndReadBack) {
    read_block(0, 0); // format first
    for (uint32_t i = 0; i < 32; i++) vantor::mem_bu(rdram, kBuffer + i) = static_cast<uint8_t>(i * 3);
    const std::vector<uint8_t> block = buffer_bytes();
    // Only the low 16 bits of the block argument count, so 0x10000 + 1023 addresses block 1023,
    // the last block (1024 × 32 = 0x8000 bytes).
    EXPECT_EQ(call(write_pak_block, {0, 0, 0x10000 + 1023, kBuffer}).v0, 0u); // low 16 bits: block 1023
    EXPECT_EQ(save_bytes(0x8000 + 1023 * 32, 32), block);
    fill_buffer(0);
    read_block(0, 1023);
    EXPECT_EQ(buffer_bytes(), block);
}

TEST_F(PakTest, OutOfRangeBlocksAndOtherPorts) {
    read_block(0, 0);
    const std::vector<uint8_t> before = save_bytes(0x8000, 0x8000);
    const std::vector<uint8_t> tail = save_bytes(0x10000, 64);

    fill_buffer(0xEE);
    // Block 1024 is past the pak: the read reports success and returns zeros.
    EXPECT_EQ(read_block(0, 1024), 0u);
    EXPECT_EQ(buffer_bytes(), std::vector<uint8_t>(32, 0));
    fill_buffer(0xEE);
    // Writes past the pak report success but change nothing, and the save data after the pak keeps
    // its bytes.
    EXPECT_EQ(call(write_pak_block, {0, 0, 1024, kBuffer}).v0, 0u);
    EXPECT_EQ(call(write_pak_block, {0, 0, 0xFFFF, kBuffer}).v0, 0u);
    EXPECT_EQ(save_bytes(0x10000, 64), tail);

    for (uint32_t port : {1u, 2u, 3u, 7u}) {
        SCOPED_TRACE(port);
        fill_buffer(0xEE);
        // Any port other than 0 reports status 1 and leaves the buffer untouched; writes return 1
        // as well.
        EXPECT_EQ(read_block(port, 1), 1u);
        EXPECT_EQ(buffer_bytes(), std::vector<uint8_t>(32, 0xEE));
        EXPECT_EQ(call(write_pak_block, {0, port, 1, kBuffer}).v0, 1u);
    }
    EXPECT_EQ(save_bytes(0x8000, 0x8000), before);
}

TEST(PakPorts, PresenceAndStatus) {
    struct Case {
        uint32_t port;
        int present;
        uint64_t status;
    };
    // Only port 0 has a controller with a pak; ports 1–3, out-of-range ports and the all-ones
    // value report status 1.
    const Case cases[] = {{0, 1, 0}, {1, 0, 1}, {2, 0, 1}, {3, 0, 1}, {4, 0, 1}, {7, 0, 1}, {0xFFFFFFFF, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        EXPECT_EQ(is_controller_port_present(c.port), c.present);
        MipsContext ctx = test_support::make_context();
        // The port goes into a1 sign-extended, as 32-bit values sit in the 64-bit registers.
        ctx.r[mips_reg::a1] = sign_extend_32(c.port);
        pak_status_prologue_noop();
        pak_port_status(nullptr, &ctx);
        pak_status_epilogue_noop();
        EXPECT_EQ(ctx.r[mips_reg::v0], c.status);
    }
}

} // namespace
