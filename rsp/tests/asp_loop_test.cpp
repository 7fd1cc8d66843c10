// The command loop: chunked fetch, dispatch through the command table, segments, exits.
#include "asp_fixture.h"

#include <gmock/gmock.h>

namespace rsp_test {
namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
namespace layout = rsp::asp::layout;

uint32_t segment(uint32_t n) {
    return rsp::dmem_read_u32(layout::kSegments + 4 * n);
}

TEST_F(AspTest, ChunkBoundaries) {
    // Noops with a marker command at the last place of the first chunk (39) and as the
    // last command; a command just past the list's end must never run.
    for (uint32_t n : {1u, 39u, 40u, 41u, 79u, 80u, 81u, 120u}) {
        SCOPED_TRACE(n);
        std::memset(rsp::dmem, 0, sizeof(rsp::dmem));
        std::vector<Command> list(n, noop());
        if (n > 40) list[39] = set_segment(5, 0x555);
        list[n - 1] = set_segment(3, 0x300000 + n);
        list.push_back(set_segment(4, 0xBAD));
        ASSERT_TRUE(run(list, 8 * int64_t(n)));
        EXPECT_EQ(segment(3), 0x300000 + n);
        EXPECT_EQ(segment(5), n > 40 ? 0x555u : 0u);
        EXPECT_EQ(segment(4), 0u);
    }
}

TEST_F(AspTest, SecondChunkIsFetchedFreshly) {
    // 328 bytes: a chunk of 320 and a chunk of 8 that lands at the start of the buffer.
    std::vector<Command> list(41, noop());
    list[0] = set_segment(1, 0x111);
    list[40] = set_segment(2, 0x222);
    ASSERT_TRUE(run(list));
    EXPECT_EQ(segment(1), 0x111u);
    EXPECT_EQ(segment(2), 0x222u);
    EXPECT_EQ(dw(0x380), list[40].w0);
    EXPECT_EQ(dw(0x388), list[1].w0); // the rest of the buffer keeps the first chunk
}

TEST_F(AspTest, SizeZeroRunsTheCommandLeftInTheBuffer) {
    const Command stale = set_segment(6, 0x666);
    data_w(0x380, stale.w0);
    data_w(0x384, stale.w1);
    vantor::mem_wu(rdram, kListAddr) = set_segment(7, 0x777).w0;
    ASSERT_TRUE(run({}, 0));
    EXPECT_EQ(segment(6), 0x666u);
    EXPECT_EQ(segment(7), 0u);
}

TEST_F(AspTest, ListEndsAtTheEndOfPhysicalMemory) {
    // 256 bytes before the end of the 16 MiB: 32 commands, the last a marker. Whatever
    // the size says, nothing is read past the end (where the transfer would wrap to
    // physical 0) and `dmem` outside the command buffer keeps the microcode data.
    constexpr uint32_t kNearEnd = 0x80FFFF00;
    vantor::mem_wu(rdram, 0x80000000) = set_segment(4, 0xBAD).w0;
    vantor::mem_wu(rdram, 0x80000004) = set_segment(4, 0xBAD).w1;
    for (const uint32_t size : {0xFFFFFFF8u, 0x80000000u, 0x108u}) {
        SCOPED_TRACE(size);
        std::memset(rsp::dmem, 0, sizeof(rsp::dmem));
        std::vector<Command> list(32, noop());
        list[31] = set_segment(3, 0x333);
        ASSERT_TRUE(run_at(kNearEnd, list, size));
        EXPECT_EQ(segment(3), 0x333u);
        EXPECT_EQ(segment(4), 0u);
        for (uint32_t n = 0; n < 16; n++) EXPECT_EQ(dh(layout::kCommandTable + 2 * n), rsp::asp::kCommandTable[n]);
    }
}

TEST_F(AspTest, SizeNotAMultipleOfEightRunsAPartialCommand) {
    // 12 bytes: the second command's w0 comes from the list, its w1 is whatever the
    // command buffer held after the transferred bytes.
    data_w(0x38C, 0x00000888);
    vantor::mem_wu(rdram, kListAddr + 12) = 0x00000BAD;
    ASSERT_TRUE(run({set_segment(1, 0x111), {set_segment(0, 0).w0, 0}}, 12));
    EXPECT_EQ(segment(1), 0x111u);
    EXPECT_EQ(segment(0), 0x888u);
}

TEST_F(AspTest, CommandNumberTopBitIsIgnored) {
    Command c = set_segment(2, 0x2000);
    c.w0 |= 0x80000000u;
    ASSERT_TRUE(run({c}));
    EXPECT_EQ(segment(2), 0x2000u);
}

TEST_F(AspTest, TableEntriesCompareOnTheirLow12Bits) {
    // Command 0x20 reads the table at 0x050; 0x9118 and 0x0118 both name Noop's entry.
    data_h(layout::kCommandTable + 2 * 0x20, 0x9118);
    data_h(layout::kCommandTable + 2 * 0x21, 0x02D0); // SetSegment
    ASSERT_TRUE(run({{0x20000000, 0}, {0x21000000, (9u << 24) | 0x999}}));
    EXPECT_EQ(segment(9), 0x999u);
}

TEST_F(AspTest, UnknownCommandEndsTheTaskWithDump) {
    data_h(layout::kCommandTable + 2 * 0x7F, 0x1000);
    ::testing::internal::CaptureStderr();
    const bool ok = run({set_segment(1, 0x10), {0x7F000000, 0x12345678}, set_segment(2, 0x20)});
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(ok);
    EXPECT_EQ(segment(1), 0x10u); // commands before keep their effect
    EXPECT_EQ(segment(2), 0u);    // commands after never run
    EXPECT_THAT(err, ContainsRegex("Unhandled jump target 0x1000 in microcode aspMain, coming from "
                                   "\\[rsp/src/aspMain\\.cpp:[0-9]+\\]\n"));
    EXPECT_THAT(err, HasSubstr("Register dump: r0  = 00000000 r1  = "));
    EXPECT_THAT(err, HasSubstr("\n               r8  = "));
    EXPECT_THAT(err, HasSubstr("\n               r24 = 7F000000 r25 = 12345678 "));
    EXPECT_THAT(err, HasSubstr("RSP ucode 2 exited unexpectedly. exit_reason: 3\n"));
}

TEST_F(AspTest, ContinuationPointsAreValidTargets) {
    // A table entry naming the fetch point or the end of LoadBuffer's transfer continues
    // with the next command instead of failing.
    data_h(layout::kCommandTable + 2 * 0x30, rsp::asp::entry::kFetch);
    data_h(layout::kCommandTable + 2 * 0x31, rsp::asp::entry::kAfterLoadBuffer);
    ASSERT_TRUE(run({{0x30000000, 0}, {0x31000000, 0}, set_segment(3, 0x33)}));
    EXPECT_EQ(segment(3), 0x33u);
}

TEST_F(AspTest, SegmentedAddresses) {
    // Segment 2 plus the offset; segment 0 is reset to 0 at every task's start.
    for (uint32_t k = 0; k < 16; k++) {
        vantor::mem_bu(rdram, 0x80123400 + k) = static_cast<uint8_t>(0xA0 + k);
        vantor::mem_bu(rdram, 0x80003400 + k) = static_cast<uint8_t>(0x50 + k);
    }
    data_w(layout::kSegments, 0x120000); // what the microcode data holds there is replaced
    ASSERT_TRUE(run({set_segment(2, 0x120000), set_buffers(0x000, 0x000, 4),
                     cmd(AudioCommand::LoadBuffer, 0, (2u << 24) | 0x3400), set_segment(0, 0x120000)}));
    EXPECT_EQ(dw(0x5C0), 0xA0A1A2A3u);
    EXPECT_EQ(segment(0), 0x120000u);
    ASSERT_TRUE(run({set_buffers(0x000, 0x000, 4), cmd(AudioCommand::LoadBuffer, 0, 0x003400)}));
    EXPECT_EQ(segment(0), 0u);
    EXPECT_EQ(dw(0x5C0), 0x50515253u);
}

TEST_F(AspTest, SegmentNumbersAboveFifteenReachBeyondTheTable) {
    // Segment 16 is the word at 0x360 (the input and output buffer fields).
    ASSERT_TRUE(run({set_segment(16, 0x00ABCDEF)}));
    EXPECT_EQ(dh(rsp::asp::param::kIn), 0x00ABu);
    EXPECT_EQ(dh(rsp::asp::param::kOut), 0xCDEFu);
}

TEST_F(AspTest, BufferOffsetsWrapAtTheEndOfDmem) {
    // Offset 0xA40 names 0x1000, which is 0x000.
    for (uint32_t k = 0; k < 8; k++) vantor::mem_bu(rdram, 0x80010000 + k) = static_cast<uint8_t>(0x10 + k);
    ASSERT_TRUE(run({set_buffers(0xA40, 0, 8), cmd(AudioCommand::LoadBuffer, 0, 0x010000)}));
    EXPECT_EQ(dh(rsp::asp::param::kIn), 0x1000u);
    EXPECT_EQ(dw(0x000), 0x10111213u);
    EXPECT_EQ(dw(0x004), 0x14151617u);
}

} // namespace
} // namespace rsp_test
