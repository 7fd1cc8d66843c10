#include <gtest/gtest.h>

#include <vector>

#include <xxhash.h>

#include <kova/present_queue.h>
#include <kova/state.h>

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

void noInterrupts() {}

struct ScreenUpdateFixture : ::testing::Test {
    std::vector<uint8_t> rdram = std::vector<uint8_t>(0x200000, 0x11);
    uint32_t interrupts = 0;
    Kova::PresentQueue queue;
    Kova::EnhancementConfiguration enhancement;
    Kova::State screen{rdram.data(), &interrupts, noInterrupts};

    void SetUp() override {
        screen.rdramSize = uint32_t(rdram.size());
        Kova::StateContext context;
        context.presentQueue = &queue;
        context.enhancementConfig = &enhancement;
        screen.setup(context);
        screen.workloadId = 7;
        enhancement.presentationMode = Kova::EnhancementConfiguration::PresentationMode::Console;
    }

    // The present published last (the queue is not running, so each one is taken at once).
    const Kova::Present& last() { return queue.presents[queue.lastPresentIndex()]; }
};

TEST_F(ScreenUpdateFixture, PresentsOnlyWhenTheVIOrTheImageChanged) {
    const VI vi = makeVI();
    ASSERT_EQ(vi.fbAddress(), 0x100000u);
    ASSERT_EQ(vi.outputSize(), (VI::Size{320, 240}));

    EXPECT_TRUE(screen.updateScreen(vi, false));
    EXPECT_EQ(last().presentId, 1u);
    EXPECT_EQ(last().workloadId, 7u);
    EXPECT_FALSE(last().vi.differs(vi));
    ASSERT_EQ(last().rdramCopy.size(), 320u * 240u * 2u);
    EXPECT_EQ(last().rdramCopy[0], 0x11);
    EXPECT_EQ(screen.viHistory.current().width, 320u);

    // Same registers, same memory: nothing new to show.
    EXPECT_FALSE(screen.updateScreen(vi, false));
    EXPECT_FALSE(screen.updateScreen(vi, false));
    EXPECT_EQ(screen.screenUpdatesSinceChange, 2u);
    EXPECT_EQ(queue.getPresentedId(), 1u);

    // The game wrote into the shown image: presented, and the interval is recorded.
    rdram[0x100000 + 320 * 240 * 2 - 1] = 0x22;
    EXPECT_TRUE(screen.updateScreen(vi, false));
    EXPECT_EQ(last().presentId, 2u);
    EXPECT_EQ(screen.screenUpdatesSinceChange, 0u);
    EXPECT_EQ(screen.viHistory.intervals[screen.viHistory.intervalCursor], 3u);

    // A write past the shown bytes changes nothing on screen.
    rdram[0x100000 + 320 * 240 * 2] = 0x33;
    EXPECT_FALSE(screen.updateScreen(vi, false));

    // The VI moves to another buffer.
    EXPECT_TRUE(screen.updateScreen(makeVI(0x140000 + 640), false));
    EXPECT_EQ(last().presentId, 3u);
    EXPECT_EQ(queue.getPresentedId(), 3u);
}

TEST_F(ScreenUpdateFixture, ForcedUpdateAlwaysPresents) {
    const VI vi = makeVI();
    EXPECT_TRUE(screen.updateScreen(vi, false));
    EXPECT_TRUE(screen.updateScreen(vi, true));
    EXPECT_TRUE(screen.updateScreen(vi, true));
    EXPECT_EQ(last().presentId, 3u);
    // A forced update does not touch the registers of the last unforced one.
    EXPECT_FALSE(screen.updateScreen(vi, false));
}

TEST_F(ScreenUpdateFixture, PresentEarlyOnlyTracksTheVI) {
    enhancement.presentationMode = Kova::EnhancementConfiguration::PresentationMode::PresentEarly;
    const VI vi = makeVI();
    EXPECT_FALSE(screen.updateScreen(vi, false));
    EXPECT_EQ(queue.getPresentedId(), 0u);
    EXPECT_EQ(screen.lastScreenHash, 0u);
    EXPECT_TRUE(queue.currentPresent().rdramCopy.empty());
    EXPECT_FALSE(screen.lastVI.differs(vi));
    EXPECT_EQ(screen.viHistory.current().vi.origin, vi.origin);
    EXPECT_EQ(screen.viHistory.intervals[screen.viHistory.intervalCursor], 1u);

    // Forced by the submission of a drawn frame.
    EXPECT_TRUE(screen.updateScreen(vi, true));
    EXPECT_EQ(last().presentId, 1u);

    // The RDRAM debug switch presents from memory even in this mode.
    queue.presentFromRAM = true;
    EXPECT_TRUE(screen.updateScreen(makeVI(0x140000 + 640), false));
    EXPECT_FALSE(last().rdramCopy.empty());
}

TEST_F(ScreenUpdateFixture, SmallPixelSizesAndBlankOutputAreNotCopied) {
    // Type 1 (reserved) is visible with a pixel size below 16 bits.
    const VI reserved = makeVI(0x100000, 1);
    ASSERT_TRUE(reserved.isVisible());
    ASSERT_LT(reserved.fbSiz(), 2);
    EXPECT_TRUE(screen.updateScreen(reserved, false));
    EXPECT_TRUE(last().rdramCopy.empty());
    EXPECT_EQ(screen.lastScreenHash, 0u);

    // Blank: not checked or copied, but a change of registers still presents.
    const VI blank = makeVI(0x100000, 0);
    EXPECT_TRUE(screen.updateScreen(blank, false));
    EXPECT_TRUE(last().rdramCopy.empty());
    EXPECT_FALSE(screen.updateScreen(blank, false));
    EXPECT_EQ(screen.screenUpdatesSinceChange, 0u);
}

TEST_F(ScreenUpdateFixture, CopyStopsAtTheEndOfMemory) {
    // An image that starts 1000 bytes before the end of memory.
    const uint32_t start = uint32_t(rdram.size()) - 1000;
    VI vi = makeVI(start + 640);
    ASSERT_EQ(vi.fbAddress(), start);
    EXPECT_TRUE(screen.updateScreen(vi, false));
    EXPECT_EQ(last().rdramCopy.size(), 1000u);
    // An address past the end copies nothing.
    vi = makeVI(uint32_t(rdram.size()) + 0x1000 + 640);
    EXPECT_TRUE(screen.updateScreen(vi, false));
    EXPECT_TRUE(last().rdramCopy.empty());
}

// The flush's early present: of the drawn framebuffers, last first, the one that one of
// the last three VI register sets showed is presented with those registers.
TEST_F(ScreenUpdateFixture, EarlyPresentShowsTheDrawnFramebufferTheVIShowed) {
    enhancement.presentationMode = Kova::EnhancementConfiguration::PresentationMode::PresentEarly;
    const VI shown = makeVI(0x100000 + 640);
    EXPECT_FALSE(screen.updateScreen(shown, false));
    EXPECT_FALSE(screen.updateScreen(makeVI(0x140000 + 640), false));

    Kova::Workload workload;
    workload.reset();
    workload.addFramebufferPair(0x100000, 0, 2, 320, 0);
    workload.framebufferPairs[0].drawCallCount = 2;
    workload.addFramebufferPair(0x180000, 0, 2, 320, 0);
    workload.framebufferPairs[1].drawCallCount = 2;
    screen.workloadId = 9;
    screen.presentEarly(workload);
    EXPECT_EQ(queue.getPresentedId(), 1u);
    EXPECT_EQ(last().vi.origin, shown.origin);
    EXPECT_EQ(last().workloadId, 9u);

    // A width the VI did not show, or the RDRAM switch, presents nothing early.
    workload.framebufferPairs[0].colorImageWidth = 640;
    screen.presentEarly(workload);
    EXPECT_EQ(queue.getPresentedId(), 1u);
    workload.framebufferPairs[0].colorImageWidth = 320;
    queue.presentFromRAM = true;
    screen.presentEarly(workload);
    EXPECT_EQ(queue.getPresentedId(), 1u);
}

// While the debugger holds the game the last workload and present are processed again,
// marked paused, with new ids, and nothing new is published.
TEST_F(ScreenUpdateFixture, PausedUpdateResendsTheLastWorkloadAndPresent) {
    const VI vi = makeVI();
    EXPECT_TRUE(screen.updateScreen(vi, false));
    Kova::WorkloadQueue& workloads = *screen.workloadQueue;
    screen.fullSync();
    const uint32_t lastWorkload = workloads.lastWorkloadIndex();
    screen.debugger.paused = true;
    screen.debugger.viewFramebufferIndex = 0;
    screen.debugger.viewedFramebufferAddress = 0x180000;
    screen.debugger.interpolationWeight = 0.25f;
    const uint64_t workloadId = screen.workloadId;
    EXPECT_FALSE(screen.updateScreen(vi, false));
    const Kova::Workload& resent = workloads.workloads[lastWorkload];
    EXPECT_EQ(resent.paused, 1);
    EXPECT_EQ(resent.workloadId, workloadId + 1);
    EXPECT_EQ(resent.presentId, 1u);
    EXPECT_FLOAT_EQ(resent.interpolationWeight, 0.25f);
    EXPECT_EQ(workloads.readCursor, lastWorkload);
    const Kova::Present& present = last();
    EXPECT_TRUE(present.paused);
    EXPECT_EQ(present.presentId, 2u);
    EXPECT_EQ(present.workloadId, workloadId + 1);
    EXPECT_TRUE(present.viewSelected);
    EXPECT_EQ(present.viewAddress, 0x180000u);
    EXPECT_EQ(queue.readCursor, queue.lastPresentIndex());
    // A forced update while paused still publishes.
    EXPECT_TRUE(screen.updateScreen(vi, true));
}

} // namespace screen_update_test
