#include <gtest/gtest.h>

#include <vector>

#include <xxhash.h>

#include <kova/present_queue.h>
#include <kova/screen_update.h>

namespace screen_update_test {

using Kova::VI;

// A 16-bit 320x240 image at 0x100000 (output size 320x240).
VI makeVI(uint32_t origin = 0x100000 + 640, uint32_t type = 2) {
    VI vi;
    vi.status = type;
    vi.origin = origin;
    vi.width = 320;
    vi.hVideo = (108u << 16) | (108u + 640);
    vi.vVideo = (37u << 16) | (37u + 2 * 238);
    vi.xScale = 0x200;
    vi.yScale = 0x400;
    return vi;
}

struct ScreenUpdateFixture : ::testing::Test {
    std::vector<uint8_t> rdram = std::vector<uint8_t>(0x200000, 0x11);
    Kova::PresentQueue queue;
    Kova::ScreenUpdate screen;
    Kova::ScreenUpdate::Inputs inputs;

    void SetUp() override {
        inputs.rdram = rdram.data();
        inputs.rdramSize = uint32_t(rdram.size());
        inputs.presentQueue = &queue;
        inputs.workloadId = 7;
    }

    // The present published last (the queue is not running, so each one is taken at once).
    const Kova::Present& last() { return queue.presents[queue.lastPresentIndex()]; }
};

TEST_F(ScreenUpdateFixture, PresentsOnlyWhenTheVIOrTheImageChanged) {
    const VI vi = makeVI();
    ASSERT_EQ(vi.fbAddress(), 0x100000u);
    ASSERT_EQ(vi.outputSize(), (VI::Size{320, 240}));

    EXPECT_TRUE(screen.update(inputs, vi, false));
    EXPECT_EQ(last().presentId, 1u);
    EXPECT_EQ(last().workloadId, 7u);
    EXPECT_FALSE(last().vi.differs(vi));
    ASSERT_EQ(last().rdramCopy.size(), 320u * 240u * 2u);
    EXPECT_EQ(last().rdramCopy[0], 0x11);
    EXPECT_EQ(screen.viHistory.current().width, 320u);

    // Same registers, same memory: nothing new to show.
    EXPECT_FALSE(screen.update(inputs, vi, false));
    EXPECT_FALSE(screen.update(inputs, vi, false));
    EXPECT_EQ(screen.screenUpdatesSinceChange, 2u);
    EXPECT_EQ(queue.getPresentedId(), 1u);

    // The game wrote into the shown image: presented, and the interval is recorded.
    rdram[0x100000 + 320 * 240 * 2 - 1] = 0x22;
    EXPECT_TRUE(screen.update(inputs, vi, false));
    EXPECT_EQ(last().presentId, 2u);
    EXPECT_EQ(screen.screenUpdatesSinceChange, 0u);
    EXPECT_EQ(screen.viHistory.intervals[screen.viHistory.intervalCursor], 3u);

    // A write past the shown bytes changes nothing on screen.
    rdram[0x100000 + 320 * 240 * 2] = 0x33;
    EXPECT_FALSE(screen.update(inputs, vi, false));

    // The VI moves to another buffer.
    EXPECT_TRUE(screen.update(inputs, makeVI(0x140000 + 640), false));
    EXPECT_EQ(last().presentId, 3u);
    EXPECT_EQ(queue.getPresentedId(), 3u);
}

TEST_F(ScreenUpdateFixture, ForcedUpdateAlwaysPresents) {
    const VI vi = makeVI();
    EXPECT_TRUE(screen.update(inputs, vi, false));
    EXPECT_TRUE(screen.update(inputs, vi, true));
    EXPECT_TRUE(screen.update(inputs, vi, true));
    EXPECT_EQ(last().presentId, 3u);
    // A forced update does not touch the registers of the last unforced one.
    EXPECT_FALSE(screen.update(inputs, vi, false));
}

TEST_F(ScreenUpdateFixture, PresentEarlyOnlyTracksTheVI) {
    inputs.presentEarly = true;
    const VI vi = makeVI();
    EXPECT_FALSE(screen.update(inputs, vi, false));
    EXPECT_EQ(queue.getPresentedId(), 0u);
    EXPECT_EQ(screen.lastScreenHash, 0u);
    EXPECT_TRUE(queue.currentPresent().rdramCopy.empty());
    EXPECT_FALSE(screen.lastVI.differs(vi));
    EXPECT_EQ(screen.viHistory.current().vi.origin, vi.origin);
    EXPECT_EQ(screen.viHistory.intervals[screen.viHistory.intervalCursor], 1u);

    // Forced by the submission of a drawn frame.
    EXPECT_TRUE(screen.update(inputs, vi, true));
    EXPECT_EQ(last().presentId, 1u);

    // The RDRAM debug switch presents from memory even in this mode.
    inputs.presentFromRAM = true;
    EXPECT_TRUE(screen.update(inputs, makeVI(0x140000 + 640), false));
    EXPECT_FALSE(last().rdramCopy.empty());
}

TEST_F(ScreenUpdateFixture, SmallPixelSizesAndBlankOutputAreNotCopied) {
    // Type 1 (reserved) is visible with a pixel size below 16 bits.
    const VI reserved = makeVI(0x100000, 1);
    ASSERT_TRUE(reserved.isVisible());
    ASSERT_LT(reserved.fbSiz(), 2);
    EXPECT_TRUE(screen.update(inputs, reserved, false));
    EXPECT_TRUE(last().rdramCopy.empty());
    EXPECT_EQ(screen.lastScreenHash, 0u);

    // Blank: not checked or copied, but a change of registers still presents.
    const VI blank = makeVI(0x100000, 0);
    EXPECT_TRUE(screen.update(inputs, blank, false));
    EXPECT_TRUE(last().rdramCopy.empty());
    EXPECT_FALSE(screen.update(inputs, blank, false));
    EXPECT_EQ(screen.screenUpdatesSinceChange, 0u);
}

TEST_F(ScreenUpdateFixture, CopyStopsAtTheEndOfMemory) {
    // An image that starts 1000 bytes before the end of memory.
    const uint32_t start = uint32_t(rdram.size()) - 1000;
    VI vi = makeVI(start + 640);
    ASSERT_EQ(vi.fbAddress(), start);
    EXPECT_TRUE(screen.update(inputs, vi, false));
    EXPECT_EQ(last().rdramCopy.size(), 1000u);
    // An address past the end copies nothing.
    vi = makeVI(uint32_t(rdram.size()) + 0x1000 + 640);
    EXPECT_TRUE(screen.update(inputs, vi, false));
    EXPECT_TRUE(last().rdramCopy.empty());
}

} // namespace screen_update_test
