/*
 * Tests PI transfers: the game's DMA request call and vantor's do_dma copy from the ROM image or
 * to and from SRAM save data into game memory, then post a completion message to a game message
 * queue. SetUp loads a synthetic ROM whose bytes follow a formula, which rom_byte repeats, and
 * creates two queues. Messages are only posted at first; `delivered` moves them into the queues
 * and reports how many each holds. The tests cover address masking, reads past the image, clipping
 * to game memory at 0xA0000000, unknown regions, SRAM transfers and the exit on a save-type
 * mismatch.
 */
#include "save_fixture.h"

#include <vantor/memory.h>
#include <vantor/pi.h>

#include <halvane/messages.h>
#include <test_support/synthetic_rom.h>

#include <stdexcept>

namespace {

using save_test::SaveTest;
namespace mq = Halvane::message_queue_record;

constexpr uint32_t kRomSize = 0x2000;
constexpr uint32_t kQueueA = 0x80500000;
constexpr uint32_t kQueueB = 0x80500100;

class PiTest : public SaveTest {
protected:
    void SetUp() override {
        SaveTest::SetUp();
        Halvane::discard_queued_messages();
        test_support::SyntheticRom rom(kRomSize);
        // The pattern i*7 + (i>>8) must match rom_byte; the shift gives offsets 256 apart
        // different values.
        for (uint32_t i = 0; i < kRomSize; i++) rom.put_u8(i, static_cast<uint8_t>(i * 7 + (i >> 8)));
        std::vector<uint8_t> image = rom.image();
        vantor::set_rom_image(std::move(image));
        for (uint32_t queue : {kQueueA, kQueueB}) {
            // Each queue keeps its message array 0x40 bytes past its record, with room for 16
            // messages.
            call(create_message_queue_vantor, {queue, queue + 0x40, 16});
        }
    }
    void TearDown() override {
        // Discarding here and in SetUp stops a message posted but never delivered from leaking
        // into another test.
        Halvane::discard_queued_messages();
        SaveTest::TearDown();
    }

    static uint8_t rom_byte(uint32_t offset) { return static_cast<uint8_t>(offset * 7 + (offset >> 8)); }

    // Moves posted messages into the game's queues and reports how many each holds.
    std::pair<int32_t, int32_t> delivered() {
        Halvane::deliver_queued_messages(rdram);
        return {vantor::mem_w(rdram, kQueueA + mq::valid), vantor::mem_w(rdram, kQueueB + mq::valid)};
    }
    std::vector<uint32_t> messages(uint32_t queue) {
        std::vector<uint32_t> out;
        const int32_t valid = vantor::mem_w(rdram, queue + mq::valid);
        const uint32_t array = vantor::mem_wu(rdram, queue + mq::messages);
        for (int32_t i = 0; i < valid; i++) out.push_back(vantor::mem_wu(rdram, array + 4 * i));
        return out;
    }
    void fill(uint32_t addr, uint32_t count, uint8_t value) {
        for (uint32_t i = 0; i < count; i++) vantor::mem_bu(rdram, addr + i) = value;
    }
};

TEST_F(PiTest, GameRequestsReadTheRom) {
    struct Case {
        const char* name;
        uint32_t a3;
        uint32_t ram;
        uint32_t length;
        uint32_t rom_offset;
        // For the case that runs past the end, 4 bytes come from the ROM and the other 8 are zero.
        uint32_t from_rom; // bytes that come from the image, then zeros up to length
        uint32_t queue;
    };
    const Case cases[] = {
        {"offset without the ROM bits", 0x00001000, 0x80100000, 64, 0x1000, 64, kQueueA},
        {"ROM base address", 0x10001000, 0x80100000, 64, 0x1000, 64, kQueueB},
        {"other top bits are masked", 0xF0001000, 0x80100000, 64, 0x1000, 64, kQueueA},
        {"five bytes to an unaligned address", 0xB0000123, 0x80100003, 5, 0x123, 5, kQueueB},
        {"length 0", 0x10000000, 0x80100000, 0, 0, 0, kQueueA},
        {"runs past the end of the image", 0x10000000 + kRomSize - 4, 0x80100002, 12, kRomSize - 4, 4, kQueueB},
        {"starts past the end of the image", 0x10000000 + kRomSize + 0x100, 0x80100000, 8, 0, 0, kQueueA},
    };
    int32_t posted_a = 0;
    int32_t posted_b = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 0xEE guard bytes on both sides detect a copy that writes outside [ram, ram + length).
        fill(c.ram - 4, c.length + 8, 0xEE);
        // a3 is the device address; everything above the low 28 bits is ignored, so 0x00001000,
        // 0x10001000 and 0xF0001000 all read ROM offset 0x1000.
        const auto result = call(pi_start_dma_vantor, {0x80127D30, 0, 0, c.a3, c.ram, c.length, c.queue});
        EXPECT_EQ(result.v0, 0u);
        for (uint32_t i = 0; i < c.length; i++) {
            ASSERT_EQ(vantor::mem_bu(rdram, c.ram + i), i < c.from_rom ? rom_byte(c.rom_offset + i) : 0) << i;
        }
        for (uint32_t i = 1; i <= 4; i++) {
            EXPECT_EQ(vantor::mem_bu(rdram, c.ram - i), 0xEE);
            EXPECT_EQ(vantor::mem_bu(rdram, c.ram + c.length + i - 1), 0xEE);
        }
        // Exactly one completion per request, to the request's own queue.
        (c.queue == kQueueA ? posted_a : posted_b)++;
        EXPECT_EQ(delivered(), std::make_pair(posted_a, posted_b));
    }
    // Each completion message is 0.
    EXPECT_EQ(messages(kQueueA), std::vector<uint32_t>(posted_a, 0));
    EXPECT_EQ(vantor::mem_wu(rdram, 0x80127D30), 0u); // the request block is never written
}

TEST_F(PiTest, ImageAccessAndPlainCopy) {
    ASSERT_EQ(vantor::get_rom_span().size(), kRomSize);
    EXPECT_EQ(vantor::get_rom_span()[0x456], rom_byte(0x456));

    // The start-up copy: no message.
    vantor::copy_from_rom(rdram, 0x80000401, 0x10001000, 0x20);
    for (uint32_t i = 0; i < 0x20; i++) ASSERT_EQ(vantor::mem_bu(rdram, 0x80000401 + i), rom_byte(0x1000 + i));
    // A boot copy longer than a short (patched) image is zero-filled.
    fill(0x80010000, 0x100, 0xEE);
    // Starting 0x10 bytes before the end of the ROM, 16 bytes come from the image and the other
    // 0xF0 are zero-filled.
    vantor::copy_from_rom(rdram, 0x80010000, 0x10000000 + kRomSize - 0x10, 0x100);
    EXPECT_EQ(vantor::mem_bu(rdram, 0x8001000F), rom_byte(kRomSize - 1));
    EXPECT_EQ(vantor::mem_bu(rdram, 0x80010010), 0);
    EXPECT_EQ(vantor::mem_bu(rdram, 0x800100FF), 0);
    EXPECT_EQ(delivered(), std::make_pair(0, 0));

    vantor::set_rom_image({1, 2, 3});
    EXPECT_EQ(vantor::get_rom_span().size(), 3u);
    // With a 3-byte image, offset 1 reads 2 and offset 3 lies past the end, so it reads 0.
    vantor::copy_from_rom(rdram, 0x80010000, 0x10000001, 4);
    EXPECT_EQ(vantor::mem_bu(rdram, 0x80010000), 2);
    EXPECT_EQ(vantor::mem_bu(rdram, 0x80010003), 0);
}

// Lengths and RAM addresses that run out of game memory (from the top of the open image at
// 0xA0000000) are clipped there: nothing lands outside, the in-range part arrives, the
// requester still gets its completion.
TEST_F(PiTest, TransfersAreClippedToGameMemory) {
    struct Case {
        const char* name;
        uint32_t ram;
        uint32_t length;
        uint32_t phys;
        uint32_t written; // bytes that land from ram on
        bool warns;
    };
    const Case cases[] = {
        {"length far past the ROM", 0x9FFFF000, 0x30000000, 0x10000000, 0x1000, true},
        {"length wrapping the address space", 0x9FFFFFFC, 0xFFFFFFFF, 0x10000010, 4, true},
        {"RAM address below game memory", 0x00001000, 16, 0x10000000, 0, true},
        {"RAM address above game memory", 0xA0000000, 16, 0x10000000, 0, true},
        {"ends exactly at the top", 0x9FFFFFF0, 16, 0x10000000, 16, false},
        {"SRAM read past the top", 0x9FFFFFF8, 64, 0x08000000, 8, true},
    };
    start(5);
    int32_t posted = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.written > 0) {
            fill(c.ram - 4, 4 + c.written, 0xEE);
        }
        testing::internal::CaptureStderr();
        vantor::do_dma(rdram, kQueueA, c.ram, c.phys, c.length, 0);
        const std::string warning = testing::internal::GetCapturedStderr();
        EXPECT_EQ(warning.find("[WARN] PI DMA read of") == 0, c.warns) << warning;
        const uint32_t rom_offset = c.phys - 0x10000000;
        for (uint32_t i = 0; i < c.written; i++) {
            const uint8_t expected =
                c.phys < 0x10000000 ? 0 : (rom_offset + i < kRomSize ? rom_byte(rom_offset + i) : 0);
            ASSERT_EQ(vantor::mem_bu(rdram, c.ram + i), expected) << i;
        }
        if (c.written > 0) {
            EXPECT_EQ(vantor::mem_bu(rdram, c.ram - 1), 0xEE);
        }
        // A completion is posted even when nothing could be written.
        EXPECT_EQ(delivered(), std::make_pair(++posted, 0));
    }
    // The plain start-up copy and SRAM writes are clipped the same way.
    testing::internal::CaptureStderr();
    // 1 MiB requested but only the last 4 bytes of game memory receive data, ROM bytes 0–3.
    vantor::copy_from_rom(rdram, 0x9FFFFFFC, 0x10000000, 0x100000);
    // The SRAM write reads from the same 4 bytes, so clipping to 4 bytes copies ROM bytes 0–3 into
    // save offsets 0–3.
    vantor::do_dma(rdram, kQueueA, 0x9FFFFFFC, 0x08000000, 0x100, 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("PI DMA write of 0x100 bytes"), std::string::npos);
    EXPECT_EQ(vantor::mem_bu(rdram, 0x9FFFFFFF), rom_byte(3));
    EXPECT_EQ(save_bytes(0, 4), (std::vector<uint8_t>{rom_byte(0), rom_byte(1), rom_byte(2), rom_byte(3)}));
}

TEST_F(PiTest, RawAddressesOutsideTheRom) {
    testing::internal::CaptureStderr();
    // Neither address is ROM or SRAM: each logs a warning and posts no completion.
    vantor::do_dma(rdram, kQueueA, 0x80100000, 0x04001000, 16, 0);
    vantor::do_dma(rdram, kQueueA, 0x80100000, 0x00000000, 16, 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[WARN] PI DMA read from unknown region, phys address 0x04001000\n"
              "[WARN] PI DMA write to unknown region, phys address 0x00000000\n");
    EXPECT_EQ(delivered(), std::make_pair(0, 0));
    // A write to the ROM throws, and again nothing is posted.
    EXPECT_THROW(vantor::do_dma(rdram, kQueueA, 0x80100000, 0x10000000, 16, 1), std::runtime_error);
    EXPECT_EQ(delivered(), std::make_pair(0, 0));
}

TEST_F(PiTest, SramTransfersUseTheSaveData) {
    start(5);
    for (uint32_t i = 0; i < 16; i++) vantor::mem_bu(rdram, 0x80100001 + i) = static_cast<uint8_t>(0x30 + i);
    // Writes 16 bytes from an unaligned address to save offset 0x10.
    vantor::do_dma(rdram, kQueueA, 0x80100001, 0x08000010, 16, 1);
    EXPECT_EQ(save_bytes(0x10, 4), (std::vector<uint8_t>{0x30, 0x31, 0x32, 0x33}));
    // Reads save offsets 0x12–0x15, which the write above set to 0x32–0x35.
    vantor::do_dma(rdram, kQueueB, 0x80200003, 0x08000012, 4, 0);
    EXPECT_EQ(vantor::mem_bu(rdram, 0x80200003), 0x32);
    EXPECT_EQ(vantor::mem_bu(rdram, 0x80200006), 0x35);
    EXPECT_EQ(delivered(), std::make_pair(1, 1));

    // Past the end of the save data: clipped, zero-filled, still completed.
    fill(0x80200000, 32, 0xEE);
    // Only 8 bytes remain before the 0x20000-byte save data ends: they are copied, the next 8 are
    // zero, and bytes past the length keep 0xEE.
    vantor::do_dma(rdram, kQueueA, 0x80200000, 0x08000000 + 0x20000 - 8, 16, 0);
    EXPECT_EQ(vantor::mem_bu(rdram, 0x80200008), 0);
    EXPECT_EQ(vantor::mem_bu(rdram, 0x80200010), 0xEE);
    // A write far past the save data still completes, so queue A ends with 3 messages.
    vantor::do_dma(rdram, kQueueA, 0x80100001, 0x0FFFFFF0, 16, 1);
    EXPECT_EQ(delivered(), std::make_pair(3, 1));
}

TEST_F(PiTest, SramUnderAnotherSaveTypeEndsTheProgram) {
    // After another save type is registered, any SRAM access ends the process with exit code 1;
    // EXPECT_EXIT runs it in a child process, and the message must name do_dma.
    vantor::set_registered_save_type(1);
    EXPECT_EXIT(vantor::do_dma(rdram, kQueueA, 0x80100000, 0x08000000, 16, 0), testing::ExitedWithCode(1),
                "Attempted to use SRAM saving with other save type\n.*do_dma");
    EXPECT_EXIT(vantor::do_dma(rdram, kQueueA, 0x80100000, 0x08000000, 16, 1), testing::ExitedWithCode(1),
                "Attempted to use SRAM saving with other save type");
}

} // namespace
