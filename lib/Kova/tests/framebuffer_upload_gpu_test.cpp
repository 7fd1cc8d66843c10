// Framebuffer bytes between RDRAM and render targets on the machine's Vulkan driver: the
// screen update's write of the game's changes into a displayed framebuffer's target, the
// check that forgets a framebuffer the game rewrote, the present's decode of an untracked
// framebuffer's RDRAM copy, and readbacks of whole colour and depth targets that give back
// the words they were uploaded from.
#include "kova/framebuffer_manager.h"
#include "kova/present_queue.h"
#include "kova/queue_shared_state.h"
#include "kova/render_target.h"
#include "kova/render_worker.h"
#include "kova/scratch_texture.h"
#include "kova/shader_library.h"
#include "kova/state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "rsp_fixture.h"
#include "vulkan_device.h"

namespace framebuffer_upload_gpu_test {

constexpr uint32_t Color = 0x00300000;
constexpr uint32_t W = 320;
constexpr uint32_t H = 240;

// Turns every validation message the Vulkan device has collected into its own test failure, so a
// test that draws without errors still fails on a single message.
void expectNoValidationMessages() {
    for (const std::string& message : kova_test::VulkanDevice::takeValidationMessages()) {
        ADD_FAILURE() << message;
    }
}

// The 8-bit channels an RGBA16 word decodes to.
uint32_t expand16(uint16_t v) {
    // Widens a 5-bit channel to 8 bits by copying its top bits into the new low bits: 31 gives
    // 248|7 = 255 and 16 gives 128|4 = 132, so full scale stays full scale.
    const auto widen = [](uint32_t c) { return (c << 3) | (c >> 2); };
    // Red sits in bits 15–11, green in 10–6 and blue in 5–1; bit 0 alone decides whether alpha is
    // 0xFF or 0.
    const uint32_t r = widen((v >> 11) & 31), g = widen((v >> 6) & 31), b = widen((v >> 1) & 31);
    return r | (g << 8) | (b << 16) | ((v & 1) != 0 ? 0xFF000000u : 0u);
}

class FramebufferUploadGPU : public kova_test::RSPTest {
protected:
    // Tests are skipped rather than failed when the machine has no Vulkan device, and device then
    // stays null.
    void SetUp() override {
        RSPTest::SetUp();
        if (vulkan.device == nullptr) {
            GTEST_SKIP() << "no Vulkan device";
        }
        device = vulkan.device.get();
    }

    void TearDown() override {
        // The state is released first because setUpLibrary gives its context raw pointers to the
        // worker and the library.
        state.reset();
        pool.reset();
        worker.reset();
        library.reset();
        RSPTest::TearDown();
    }

    void setUpLibrary(uint32_t samples) {
        // The sample count is stored before the library's multisampling setup and the render
        // target manager read it, so both use the same count.
        multisampling.sampleCount = samples;
        library = std::make_unique<Kova::ShaderLibrary>(false, false);
        library->setup(vulkan.renderInterface.get(), device);
        library->setupMultisampling(vulkan.renderInterface.get(), device, multisampling);
        worker =
            std::make_unique<Kova::RenderWorker>(device, "Framebuffer Graphics", nerith::RenderCommandListType::DIRECT);
        pool = std::make_unique<Kova::ScratchTexturePool>();
        state->context.framebufferWorker = worker.get();
        state->context.shaderLibrary = library.get();
        state->renderTargetManager.setMultisampling(multisampling);
    }

    uint16_t pixel(uint32_t address, uint32_t x, uint32_t y) const {
        uint16_t v;
        // The XOR with 2 swaps the two halfwords of each 4-byte word: with Color a multiple of 4,
        // pixel (0,0) sits at bytes Color+2..3 and pixel (1,0) at Color..Color+1.
        std::memcpy(&v, rdram + ((address + 2 * (y * W + x)) ^ 2), 2);
        return v;
    }
    void setPixel(uint32_t address, uint32_t x, uint32_t y, uint16_t v) {
        std::memcpy(rdram + ((address + 2 * (y * W + x)) ^ 2), &v, 2);
    }
    void fill(uint32_t address, uint32_t seed, uint16_t mask = 0xFFFF) {
        // A fixed seed gives the same pixels on every run; the mask clears the bits the caller
        // wants kept at zero.
        std::mt19937 random(seed);
        for (uint32_t y = 0; y < H; y++) {
            for (uint32_t x = 0; x < W; x++) {
                setPixel(address, x, y, uint16_t(random() & mask));
            }
        }
    }

    // The target's single-sample texture as RGBA8 words.
    std::vector<uint32_t> readTarget(Kova::RenderTarget* target) {
        // The buffer holds W*H RGBA8 words, 320*240*4 = 307200 bytes, in rows of exactly W pixels.
        auto readback = device->createBuffer({uint64_t(W) * H * 4, nerith::RenderHeapType::READBACK, 0, false});
        {
            Kova::RenderWorkerScope scope(worker.get());
            nerith::RenderCommandList* list = worker->commandList.get();
            // Multisampled targets are resolved first, so the copy always reads the single-sample
            // texture.
            target->resolveTarget(worker.get(), library.get());
            list->setFramebuffer(nullptr);
            const nerith::RenderTextureBarrier toCopy = {target->getResolvedTexture(),
                                                         nerith::RenderTextureLayout::COPY_SOURCE};
            list->barriers(nerith::RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
            list->copyTextureRegion(
                nerith::RenderTextureCopyLocation::PlacedFootprint(readback.get(), target->format, W, H, 1, W),
                nerith::RenderTextureCopyLocation::Subresource(target->getResolvedTexture()));
        }
        // The copy is only recorded inside the worker scope, and the buffer is mapped only after
        // that scope has closed.
        std::vector<uint32_t> words(size_t(W) * H);
        std::memcpy(words.data(), readback->map(), words.size() * 4);
        readback->unmap();
        return words;
    }

    void clear(Kova::RenderTarget* target) {
        Kova::RenderWorkerScope scope(worker.get());
        target->clearColorTarget(worker.get());
    }

    static Kova::VI showing(uint32_t address) {
        Kova::VI vi;
        vi.status = 2;
        // The origin is set one row of W 16-bit pixels, 640 bytes, past the framebuffer's start
        // address.
        vi.origin = address + W * 2;
        vi.width = W;
        vi.hVideo = (108u << 16) | (108u + 640);
        vi.vVideo = (37u << 16) | (37u + 2 * 238);
        vi.xScale = 0x200;
        vi.yScale = 0x400;
        return vi;
    }

    kova_test::VulkanDevice vulkan{true};
    nerith::RenderDevice* device = nullptr;
    nerith::RenderMultisampling multisampling;
    std::unique_ptr<Kova::ShaderLibrary> library;
    std::unique_ptr<Kova::RenderWorker> worker;
    std::unique_ptr<Kova::ScratchTexturePool> pool;
};

// The VI shows a tracked framebuffer that the game rewrote: the screen update's check
// uploads it and records its write into the target. The first upload brings every pixel;
// the second compares with it, counts the 100 rewritten pixels and draws only those.
TEST_F(FramebufferUploadGPU, TheScreenUpdateWritesTheGamesChangesIntoTheTarget) {
    setUpLibrary(1);
    fill(Color, 1);
    Kova::Framebuffer& fb = state->framebufferManager.get(Color, 2, W, H);
    fb.hashedBytes = W * H * 2;
    fb.lastUse = 1;
    state->framebufferManager.storeRAMHashes(rdram);
    Kova::RenderTarget* target = state->renderTargetManager.get(Kova::RenderTargetKey(Color, W, 2, 1));
    target->resize(worker.get(), W, H);
    clear(target);

    // The largest index, 63, writes pixel (315,189), so every write stays inside the 320×240
    // frame.
    for (uint32_t i = 0; i < 64; i++) {
        setPixel(Color, i * 5, i * 3, uint16_t(0xF83F - i));
    }
    std::mutex mutex;
    std::vector<Kova::FramebufferOperation> operations;
    ASSERT_TRUE(state->checkDisplayedFramebuffer(showing(Color), *pool, mutex, operations));
    ASSERT_EQ(operations.size(), 1u);
    EXPECT_EQ(operations[0].type, uint32_t(Kova::FramebufferOperation::WriteChanges));
    std::vector<uint32_t> pixels = readTarget(target);
    for (uint32_t y = 0; y < H; y++) {
        for (uint32_t x = 0; x < W; x++) {
            ASSERT_EQ(pixels[y * W + x], expand16(pixel(Color, x, y))) << x << "," << y;
        }
    }

    std::vector<bool> rewritten(size_t(W) * H, false);
    for (uint32_t i = 0; i < 100; i++) {
        // Because 37 is coprime to 320, the 100 x values are all distinct, so no pixel is toggled
        // twice and back to its old value.
        const uint32_t x = (i * 37) % W, y = (i * 11) % H;
        // XOR with 0x8421 flips the top bit of red, green and blue and the alpha bit, so every
        // chosen pixel really changes.
        setPixel(Color, x, y, uint16_t(pixel(Color, x, y) ^ 0x8421));
        rewritten[y * W + x] = true;
    }
    // Clearing the target before the second check means any pixel the check does not draw reads
    // back as the cleared value.
    clear(target);
    const int32_t changedBefore = fb.changedBytes;
    operations.clear();
    ASSERT_TRUE(state->checkDisplayedFramebuffer(showing(Color), *pool, mutex, operations));
    EXPECT_EQ(fb.changedBytes - changedBefore, 200); // 100 pixels of 2 bytes
    pixels = readTarget(target);
    for (uint32_t y = 0; y < H; y++) {
        for (uint32_t x = 0; x < W; x++) {
            // Pixels outside the 100 rewritten ones must still hold the clear, read back as opaque
            // black, which proves only the changes were drawn.
            const uint32_t expected = rewritten[y * W + x] ? expand16(pixel(Color, x, y)) : 0xFF000000u;
            ASSERT_EQ(pixels[y * W + x], expected) << x << "," << y;
        }
    }
    expectNoValidationMessages();
}

TEST_F(FramebufferUploadGPU, TheArmedCheckForgetsAFramebufferFirstSeenChanged) {
    setUpLibrary(1);
    fill(Color, 2);
    Kova::Framebuffer& fb = state->framebufferManager.get(Color, 2, W, H);
    fb.hashedBytes = W * H * 2;
    state->framebufferManager.storeRAMHashes(rdram);
    // Flipping only the alpha bit of one pixel is enough to make the hash check see the
    // framebuffer as changed.
    setPixel(Color, 3, 4, uint16_t(pixel(Color, 3, 4) ^ 1));
    // The check is armed by hand before it runs.
    state->framebufferCheckPending = true;
    state->checkFramebufferChanges();
    EXPECT_EQ(state->framebufferManager.find(Color), nullptr);
    EXPECT_EQ(state->framebufferDiscards, std::vector<uint32_t>{Color});
    expectNoValidationMessages();
}

// A framebuffer no workload drew is shown from the screen update's copy of its RDRAM: the
// present thread decodes the copy into a target of the output size.
TEST_F(FramebufferUploadGPU, ThePresentDecodesTheRDRAMCopyOfAnUntrackedFramebuffer) {
    setUpLibrary(1);
    fill(Color, 3);
    Kova::QueueSharedState shared;
    Kova::PresentQueue presents;
    presents.setup.sharedQueueState = &shared;
    presents.setup.worker = worker.get();
    presents.setup.shaderLibrary = library.get();
    Kova::Present present;
    present.vi = showing(Color);
    // The copy covers exactly the W*H*2 = 153600 bytes of the framebuffer, while the RDRAM itself
    // is left as it was, so it can serve as the expected image.
    present.rdramCopy.assign(rdram + Color, rdram + Color + W * H * 2);
    uint32_t count = 0;
    // The lock is built without being taken and is handed to chooseFrameTarget unlocked.
    std::unique_lock<std::mutex> lock(shared.targetsMutex, std::defer_lock);
    Kova::RenderTarget* target = presents.chooseFrameTarget(present, count, lock);
    ASSERT_NE(target, nullptr);
    const std::vector<uint32_t> pixels = readTarget(target);
    for (uint32_t y = 0; y < H; y++) {
        for (uint32_t x = 0; x < W; x++) {
            ASSERT_EQ(pixels[y * W + x], expand16(pixel(Color, x, y))) << x << "," << y;
        }
    }
    expectNoValidationMessages();
}

struct ReadbackCase {
    uint32_t samples;
    bool depth;
};

class FramebufferReadbackGPU : public FramebufferUploadGPU, public testing::WithParamInterface<ReadbackCase> {};

// RDRAM words uploaded into a target and read back whole (dither pattern 3 for colour) are
// the words they were.
TEST_P(FramebufferReadbackGPU, AWholeTargetReadBackGivesTheRDRAMWords) {
    const ReadbackCase c = GetParam();
    setUpLibrary(c.samples);
    // Depth words carry no delta-z bits: those a depth value does not keep.
    fill(Color, 3, c.depth ? 0xFFFC : 0xFFFF);
    // The original bytes are kept for the final comparison, since RDRAM is zeroed before the
    // readback is copied back.
    const std::vector<uint8_t> words(rdram + Color, rdram + Color + W * H * 2);
    const uint8_t fmt = c.depth ? 5 : 0;
    const uint32_t usage = c.depth ? Kova::RenderTarget::UsageDepth : Kova::RenderTarget::UsageColor;
    Kova::Framebuffer& fb = state->framebufferManager.get(Color, 2, W, H);
    fb.fmt = fmt;
    // Index 3 holds the largest count.
    const uint32_t counts[4] = {0, 1, 2, 9};
    fb.addDitherCounts(counts);
    Kova::RenderTarget* target = state->renderTargetManager.get(Kova::RenderTargetKey(Color, W, 2, usage));
    target->resize(worker.get(), W, H);
    {
        Kova::RenderWorkerScope scope(worker.get());
        Kova::ScratchTexture* scratch =
            fb.uploadRAMRows(worker.get(), *pool, usage, fmt, rdram + Color, W * H * 2, H, library.get());
        ASSERT_NE(scratch, nullptr);
        target->copyFromScratchTexture(worker.get(), scratch, W, H, 0, library.get());
        // Upload, copy into the target and readback are all recorded in one worker scope, so the
        // readback sees the uploaded data.
        fb.readback(worker.get(), target, W, 0, H, fmt, 0, library.get());
    }
    // Zeroing the framebuffer first means the comparison can only pass if copyReadbackToRAM wrote
    // every byte itself.
    std::memset(rdram + Color, 0, W * H * 2);
    // The limit passed is the number of readable RDRAM bytes from Color onwards.
    fb.copyReadbackToRAM(rdram + Color, Kova::ReadableRDRAMBytes - Color, W, 0, H);
    // The comparison walks the 153600 bytes as 38400 raw 4-byte words, in RDRAM's own layout, with
    // no halfword swap.
    for (uint32_t i = 0; i < W * H * 2; i += 4) {
        uint32_t got, expected;
        std::memcpy(&got, rdram + Color + i, 4);
        std::memcpy(&expected, words.data() + i, 4);
        ASSERT_EQ(got, expected) << "byte " << i;
    }
    expectNoValidationMessages();
}

// Colour and depth targets are each tried with 1 and 4 samples.
INSTANTIATE_TEST_SUITE_P(Targets, FramebufferReadbackGPU,
                         testing::Values(ReadbackCase{1, false}, ReadbackCase{1, true}, ReadbackCase{4, false},
                                         ReadbackCase{4, true}));

} // namespace framebuffer_upload_gpu_test
