// The frame around a microcode: tables, DMA, task loading and exit reporting.
#include <rsp/rsp.h>

#include <halvane/events.h>

#include <test_support/game_memory.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

namespace {

using ::testing::HasSubstr;

// The runtime hands this pair to the OS layer as it is.
[[maybe_unused]] const Halvane::RspCallbacks kRspCallbacks{&rsp::init_rsp, &rsp::run_rsp_task};

// After init_rsp fills the tables, a few entries of each, both ends included, must hold these
// values.
TEST(RspTables, KnownEntries) {
    rsp::init_rsp();
    EXPECT_EQ(rsp::rsp_reciprocal_table[0], 0xFFFF);
    EXPECT_EQ(rsp::rsp_reciprocal_table[1], 0xFF00);
    EXPECT_EQ(rsp::rsp_reciprocal_table[2], 0xFE01);
    EXPECT_EQ(rsp::rsp_reciprocal_table[511], 0x0040);
    EXPECT_EQ(rsp::rsp_inverse_sqrt_table[0], 0x6A09);
    EXPECT_EQ(rsp::rsp_inverse_sqrt_table[1], 0xFFFF);
    EXPECT_EQ(rsp::rsp_inverse_sqrt_table[510], 0x0040);
    EXPECT_EQ(rsp::rsp_inverse_sqrt_table[511], 0x6A64);
}

class RspDma : public test_support::GameMemoryTest {
protected:
    void SetUp() override {
        GameMemoryTest::SetUp();
        // The 0xEE marker shows which data-memory bytes a transfer left alone.
        std::memset(rsp::dmem, 0xEE, sizeof(rsp::dmem));
        // Game byte 0x80400000 + k holds k, so a moved byte's value tells which offset it came
        // from.
        for (uint32_t k = 0; k < 0x100; k++) vantor::mem_bu(rdram, 0x80400000 + k) = static_cast<uint8_t>(k);
    }
};

TEST_F(RspDma, ReadRules) {
    struct Case {
        const char* name;
        uint32_t mem;
        uint32_t dram;
        uint32_t length;
        // The length field is one less than the byte count: 0 moves one byte, 0xFFFFFFFF moves
        // none, and 10 moves 11. The game address is aligned down to 8 (0x80400015 reads from
        // 0x80400010, first byte 0x10), while the data-memory address is used as given.
        uint32_t first_dmem; // where byte 0 lands
        uint32_t moved;      // bytes expected to move
        uint8_t first_value; // game byte that lands first
    };
    const Case cases[] = {
        {"length 0 moves one byte", 0x100, 0x80400010, 0, 0x100, 1, 0x10},
        {"length -1 moves nothing", 0x100, 0x80400010, 0xFFFFFFFF, 0x100, 0, 0},
        {"game side aligned down to 8", 0x100, 0x80400015, 3, 0x100, 4, 0x10},
        {"top byte of the game address dropped", 0x100, 0xA0400008, 7, 0x100, 8, 0x08},
        {"dmem side used as given", 0x103, 0x80400000, 4, 0x103, 5, 0x00},
        {"dmem wraps past 0xFFF", 0xFFE, 0x80400020, 5, 0xFFE, 6, 0x20},
        {"length not rounded", 0x200, 0x80400000, 10, 0x200, 11, 0x00},
    };
    for (const Case& c : cases) {
        // The marker is restored for each case so that its neighbours can be checked.
        std::memset(rsp::dmem, 0xEE, sizeof(rsp::dmem));
        rsp::dma_read(rdram, c.mem, c.dram, c.length);
        for (uint32_t k = 0; k < c.moved; k++) {
            EXPECT_EQ(rsp::dmem_byte(rsp::dmem, c.first_dmem + k), uint8_t(c.first_value + k))
                << c.name << " byte " << k;
        }
        // The byte just past the end and the byte just before the start must keep the marker.
        EXPECT_EQ(rsp::dmem_byte(rsp::dmem, c.first_dmem + c.moved), 0xEE) << c.name << ": one byte too many";
        EXPECT_EQ(rsp::dmem_byte(rsp::dmem, c.first_dmem - 1), 0xEE) << c.name;
    }
}

TEST_F(RspDma, WriteMirrorsTheReadRules) {
    // Each byte holds its own address times 7, truncated to 8 bits, so a written game byte shows
    // its source address.
    for (uint32_t a = 0; a < 0x1000; a++) rsp::dmem_byte(rsp::dmem, a) = static_cast<uint8_t>(a * 7);
    rsp::dma_write(rdram, 0xFFC, 0x80500003, 8); // 9 bytes from 0xFFC wrapping, to 0x80500000
    for (uint32_t k = 0; k < 9; k++) {
        EXPECT_EQ(vantor::mem_bu(rdram, 0x80500000 + k), uint8_t(((0xFFC + k) & 0xFFF) * 7)) << k;
    }
    // Nothing past the ninth byte is written.
    EXPECT_EQ(vantor::mem_bu(rdram, 0x80500009), 0);
    // With length 0xFFFFFFFF no byte is written, so the zero stays.
    rsp::dma_write(rdram, 0x000, 0x80600000, 0xFFFFFFFF);
    EXPECT_EQ(vantor::mem_bu(rdram, 0x80600000), 0);
}

TEST_F(RspDma, PhysicalAddressesStayBelow16MiB) {
    // A transfer that runs past the 16 MiB physical space continues at its start rather
    // than leaving the readable image.
    vantor::mem_bu(rdram, 0x80FFFFFF) = 0x11;
    vantor::mem_bu(rdram, 0x80000000) = 0x22;
    // Nine bytes are read from 0x80FFFFF8 into 0x10 onwards: the eighth, from 0x80FFFFFF, lands at
    // 0x17, and the ninth wraps to physical 0 (0x80000000) and lands at 0x18.
    rsp::dma_read(rdram, 0x10, 0x80FFFFF8, 8);
    EXPECT_EQ(rsp::dmem_byte(rsp::dmem, 0x17), 0x11);
    EXPECT_EQ(rsp::dmem_byte(rsp::dmem, 0x18), 0x22);
}

// A microcode that records what it saw.
struct Seen {
    uint32_t ucode_addr;
    uint32_t first_data_word;
    uint32_t task_type;
    uint32_t task_data_ptr;
    int calls;
};
Seen g_seen;
MicrocodeExitReason g_exit = MicrocodeExitReason::Finished;

// Records the words it finds at data-memory 0, 0xFC0 and 0xFF0, then writes 0xF90 to show that its
// data memory lasts into the next task.
MicrocodeExitReason recording_ucode(uint8_t*, uint32_t ucode_addr) {
    g_seen.ucode_addr = ucode_addr;
    g_seen.first_data_word = rsp::dmem_read_u32(0);
    g_seen.task_type = rsp::dmem_read_u32(0xFC0);
    g_seen.task_data_ptr = rsp::dmem_read_u32(0xFF0);
    g_seen.calls++;
    rsp::dmem_write_u32(0xF90, 0xCAFEF00D);
    return g_exit;
}

// Gives a microcode only for task type 7; any other type gets nullptr, which the missing-microcode
// case relies on.
RspMicrocode* type7_only(const Halvane::OSTask* task) {
    return task->type == 7 ? &recording_ucode : nullptr;
}

class RspRunTask : public test_support::GameMemoryTest {
protected:
    void SetUp() override {
        GameMemoryTest::SetUp();
        g_seen = {};
        g_exit = MicrocodeExitReason::Finished;
        rsp::set_rsp_microcode_callbacks({&type7_only});
        std::memset(rsp::dmem, 0x5A, sizeof(rsp::dmem));
        // Game byte 0x80200000 + k holds k >> 2, so each aligned word is four equal bytes: the
        // word at offset 0xF7C reads 0xDFDFDFDF.
        for (uint32_t k = 0; k < 0x1000; k++) vantor::mem_bu(rdram, 0x80200000 + k) = static_cast<uint8_t>(k >> 2);
        // The record is read where the game keeps it.
        for (uint32_t i = 0; i < 16; i++) set_word(i, 0x1000 + i);
        // The 16-word record is copied to 0xFC0, so word 0 (type 7) lands at 0xFC0 and word 12
        // (offset 0x30) at 0xFF0. Word 4 (offset 0x10) is the microcode address handed to the
        // callback, and word 6 (offset 0x18) is the data address.
        set_word(0, 7);
        set_word(0x10 / 4, 0x80123450);
        set_word(0x18 / 4, 0x80200005); // low bits set: copied from 0x80200000
        set_word(0x30 / 4, 0x80300000);
        // The record is read through its host address inside the game memory image.
        task = reinterpret_cast<const Halvane::OSTask*>(vantor::host_address(rdram, kTaskAddr));
    }
    static constexpr uint32_t kTaskAddr = 0x80100000;
    void set_word(uint32_t i, uint32_t value) { vantor::mem_wu(rdram, kTaskAddr + 4 * i) = value; }
    uint32_t word(uint32_t i) const { return vantor::mem_wu(rdram, kTaskAddr + 4 * i); }
    const Halvane::OSTask* task = nullptr;
};

// Loading copies the record to 0xFC0-0xFFF and the data block to data memory from 0 through 0xF7F,
// while the checked words at 0xF80, 0xF90 and 0xFBC keep their values.
TEST_F(RspRunTask, LoadsTaskAndDataThenRunsTheMicrocode) {
    rsp::dmem_write_u32(0xF80, 0x11111111);
    rsp::dmem_write_u32(0xFBC, 0x22222222);
    EXPECT_TRUE(rsp::run_rsp_task(rdram, task));
    EXPECT_EQ(g_seen.calls, 1);
    EXPECT_EQ(g_seen.ucode_addr, 0x80123450u);
    EXPECT_EQ(g_seen.first_data_word, 0x00000000u); // bytes 0,0,0,0 of the aligned block
    EXPECT_EQ(g_seen.task_type, 7u);
    EXPECT_EQ(g_seen.task_data_ptr, 0x80300000u);
    for (uint32_t i = 0; i < 16; i++) {
        EXPECT_EQ(rsp::dmem_read_u32(0xFC0 + 4 * i), word(i)) << i;
    }
    EXPECT_EQ(rsp::dmem_read_u32(0xF7C), 0xDFDFDFDFu); // last data word copied ((0xF7C >> 2) & 0xFF)
    // Untouched by loading, and what the microcode left stays for the next task.
    EXPECT_EQ(rsp::dmem_read_u32(0xF80), 0x11111111u);
    EXPECT_EQ(rsp::dmem_read_u32(0xFBC), 0x22222222u);
    EXPECT_EQ(rsp::dmem_read_u32(0xF90), 0xCAFEF00Du);
    // A second run reloads the task and data but leaves 0xF90 and 0xF80 as the first run left
    // them.
    EXPECT_TRUE(rsp::run_rsp_task(rdram, task));
    EXPECT_EQ(rsp::dmem_read_u32(0xF90), 0xCAFEF00Du);
    EXPECT_EQ(rsp::dmem_read_u32(0xF80), 0x11111111u);
}

// Type 2 has no microcode: the run fails, the message is logged, and every byte keeps its 0x5A
// fill, so nothing is loaded before the lookup succeeds.
TEST_F(RspRunTask, MissingMicrocodeLeavesDmemAlone) {
    set_word(0, 2);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(rsp::run_rsp_task(rdram, task));
    EXPECT_THAT(::testing::internal::GetCapturedStderr(),
                HasSubstr("No registered RSP ucode for 2 (returned `nullptr`)\n"));
    EXPECT_EQ(g_seen.calls, 0);
    for (uint32_t a = 0; a < 0x1000; a++) ASSERT_EQ(rsp::dmem_byte(rsp::dmem, a), 0x5A) << a;
}

// An UnhandledJumpTarget exit makes run_rsp_task return false and log the task type and exit
// reason, even though the microcode ran once.
TEST_F(RspRunTask, UnexpectedExitIsAFailure) {
    g_exit = MicrocodeExitReason::UnhandledJumpTarget;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(rsp::run_rsp_task(rdram, task));
    EXPECT_THAT(::testing::internal::GetCapturedStderr(),
                HasSubstr("RSP ucode 7 exited unexpectedly. exit_reason: 3\n"));
    EXPECT_EQ(g_seen.calls, 1);
}

} // namespace
