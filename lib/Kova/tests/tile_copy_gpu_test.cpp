// Tile copies on the machine's Vulkan driver: rows of a framebuffer's (scaled) render target
// copied into a tile copy by a recorded operation list, and the copy read as 8-bit
// colour-indexed texels through a palette.
#include "kova/framebuffer_manager.h"
#include "kova/render_target.h"
#include "kova/render_target_manager.h"
#include "kova/render_worker.h"
#include "kova/scratch_texture.h"
#include "kova/shader_library.h"
#include "kova/texture.h"
#include "kova/texture_services.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "vulkan_device.h"

namespace tile_copy_gpu_test {

// RDRAM address of the framebuffer and its render target. The tile region in the test is computed
// from it.
constexpr uint32_t Image = 0x00300000;
constexpr uint32_t W = 320;
constexpr uint32_t H = 240;
// RGBA16 colours of the pattern. Through expand16, Red becomes channels 255, 0, 0, 255.
constexpr uint16_t Red = 0xF801;
constexpr uint16_t Green = 0x07C1;
// The only TLUT hash that PaletteCache answers to.
constexpr uint64_t PaletteHash = 0x5151;

// Takes the pending validation messages and adds a nonfatal failure for each one. Messages already
// taken are not reported again later.
void expectNoValidationMessages() {
    for (const std::string& message : kova_test::VulkanDevice::takeValidationMessages()) {
        ADD_FAILURE() << message;
    }
}

// The two-colour pattern of the framebuffer: 8 x 8 blocks.
uint16_t pattern(uint32_t x, uint32_t y) {
    // Colour alternates by block parity: (0, 0) is Red, (8, 0) is Green, (8, 8) is Red again.
    return ((x / 8 + y / 8) & 1) != 0 ? Green : Red;
}

// Widens each 5-bit channel to 8 bits by repeating its top bits: 31 gives 255 and 16 gives 132.
// The channels go into bytes 0 to 2, and alpha is 255 or 0 from the low bit.
uint32_t expand16(uint16_t v) {
    const auto widen = [](uint32_t c) { return (c << 3) | (c >> 2); };
    return widen((v >> 11) & 31) | (widen((v >> 6) & 31) << 8) | (widen((v >> 1) & 31) << 16) |
           ((v & 1) != 0 ? 0xFF000000u : 0u);
}

// Palette entry i as the game would load it: RGBA16.
uint16_t paletteEntry(uint32_t i) {
    // The low bit is always 1, so every entry is opaque. Entry 0 has red 0, green 7 and blue 31,
    // which is 0x01FF.
    return uint16_t(((i * 5) & 31) << 11 | ((i * 3 + 7) & 31) << 6 | ((31 - (i & 31)) << 1) | 1);
}

// A texture cache that holds one palette: the raw TMEM bytes of a loaded RGBA16 palette.
class PaletteCache : public Kova::TextureServices {
public:
    // Uploads, waits, locks and lists do nothing here. Only the palette lookup below does
    // anything.
    void queueGPUUploadTMEM(uint64_t, uint64_t, const uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t,
                            const Kova::LoadTile&, bool) override {}
    void waitForUploads() override {}
    bool useTexture(uint64_t, uint64_t, uint32_t&, Kova::float2&, Kova::float3&, bool&, bool&, bool&) override {
        return false;
    }
    // Writes slot 1 for any hash, but reports success only for PaletteHash.
    bool useTextureIndex(uint64_t hash, uint64_t, uint32_t& index) override {
        index = 1;
        return hash == PaletteHash;
    }
    // Slot 1 is the palette; every other slot is empty.
    Kova::Texture* getTexture(uint32_t index) override { return index == 1 ? &palette : nullptr; }
    bool evict(uint64_t, std::vector<uint64_t>&) override { return false; }
    void incrementLock() override {}
    void decrementLock() override {}
    bool hasReplacement(uint64_t) override { return false; }
    void copyTextureLists(Kova::TextureListCopy&) override {}

    // Only its tmemTexture is set, by uploadPalette.
    Kova::Texture palette;
};

// Parameterised by the resolution scale of the render target. INSTANTIATE below runs it at 1 and
// 2.
class TileCopyGPU : public testing::TestWithParam<float> {
protected:
    // The managers, pool and cache are built as members, so TearDown can reset them even when this
    // skips.
    void SetUp() override {
        if (vulkan.device == nullptr) {
            GTEST_SKIP() << "no Vulkan device";
        }
        device = vulkan.device.get();
        library = std::make_unique<Kova::ShaderLibrary>(false, false);
        library->setup(vulkan.renderInterface.get(), device);
        library->setupMultisampling(vulkan.renderInterface.get(), device, nerith::RenderMultisampling());
        worker =
            std::make_unique<Kova::RenderWorker>(device, "Framebuffer Graphics", nerith::RenderCommandListType::DIRECT);
    }

    // Releases every object that holds device resources, the manager before the targets it records
    // into. The device in `vulkan` is a member declared first, so it outlives all of them.
    void TearDown() override {
        manager.reset();
        targets.reset();
        cache.reset();
        pool.reset();
        worker.reset();
        library.reset();
    }

    // A tracked framebuffer whose colour target (at the scale) holds the pattern; the RDRAM
    // it came from is gone afterwards.
    Kova::Framebuffer& drawnFramebuffer(float scale) {
        // A 16-bit framebuffer, marked as used, whose dither counts go into the tile keys computed
        // from it.
        Kova::Framebuffer& fb = manager->get(Image, 2, W, H);
        fb.lastUse = 1;
        const uint32_t counts[4] = {0, 0, 0, 1};
        fb.addDitherCounts(counts);
        // Two bytes per pixel of 16-bit RDRAM.
        std::vector<uint8_t> host(W * H * 2);
        for (uint32_t y = 0; y < H; y++) {
            for (uint32_t x = 0; x < W; x++) {
                const uint16_t v = pattern(x, y);
                // XOR with 2 swaps the two 16-bit halves of each 32-bit word. Pixel 0 goes to
                // bytes 2 and 3, and pixel 1 goes to bytes 0 and 1.
                std::memcpy(host.data() + ((2 * (y * W + x)) ^ 2), &v, 2);
            }
        }
        Kova::RenderTarget* target = targets->get(Kova::RenderTargetKey(Image, W, 2, 1));
        // The target is scaled, for example 640 x 480 at scale 2, while the rows uploaded below
        // stay W x H.
        target->resize(worker.get(), uint32_t(W * scale), uint32_t(H * scale));
        target->resolutionScale[0] = target->resolutionScale[1] = scale;
        Kova::RenderWorkerScope scope(worker.get());
        // Uploads the H rows into a scratch texture, then copies them into the target at its
        // scale, all within one worker scope.
        Kova::ScratchTexture* scratch =
            fb.uploadRAMRows(worker.get(), *pool, 1, 0, host.data(), uint32_t(host.size()), H, library.get());
        target->copyFromScratchTexture(worker.get(), scratch, W, H, 0, library.get());
        return fb;
    }

    // The texture's texels as RGBA8 words, width x height from its top left.
    std::vector<uint32_t> read(nerith::RenderTexture* texture, uint32_t width, uint32_t height) {
        // Four bytes per RGBA8 texel, with the size computed in 64 bits.
        auto buffer = device->createBuffer({uint64_t(width) * height * 4, nerith::RenderHeapType::READBACK, 0, false});
        {
            Kova::RenderWorkerScope scope(worker.get());
            nerith::RenderCommandList* list = worker->commandList.get();
            // The copy below is recorded with no framebuffer bound.
            list->setFramebuffer(nullptr);
            const nerith::RenderTextureBarrier barrier{texture, nerith::RenderTextureLayout::COPY_SOURCE};
            list->barriers(nerith::RenderBarrierStage::COPY, nullptr, 0, &barrier, 1);
            // The box limits the copy to the top-left width x height. A tile copy's texture may be
            // allocated larger than its used size.
            const nerith::RenderBox box{0, 0, 0, int32_t(width), int32_t(height), 1};
            list->copyTextureRegion(nerith::RenderTextureCopyLocation::PlacedFootprint(
                                        buffer.get(), nerith::RenderFormat::R8G8B8A8_UNORM, width, height, 1, width),
                                    nerith::RenderTextureCopyLocation::Subresource(texture), 0, 0, 0, &box);
        }
        std::vector<uint32_t> words(size_t(width) * height);
        std::memcpy(words.data(), buffer->map(), words.size() * 4);
        buffer->unmap();
        return words;
    }

    void uploadPalette() {
        // The palette goes in the upper half of TMEM from byte 2048, one entry every 8 bytes, high
        // byte first. Entry 1 is at bytes 2056 and 2057.
        std::vector<uint8_t> tmem(4096, 0);
        for (uint32_t i = 0; i < 256; i++) {
            tmem[2048 + i * 8] = uint8_t(paletteEntry(i) >> 8);
            tmem[2048 + i * 8 + 1] = uint8_t(paletteEntry(i) & 0xFF);
        }
        cache->palette.tmemTexture =
            device->createTexture(nerith::RenderTextureDesc::Texture2D(4096, 1, nerith::RenderFormat::R8_UINT, 0));
        auto upload = device->createBuffer({4096, nerith::RenderHeapType::UPLOAD, 0, false});
        std::memcpy(upload->map(), tmem.data(), 4096);
        upload->unmap();
        Kova::RenderWorkerScope scope(worker.get());
        nerith::RenderCommandList* list = worker->commandList.get();
        const nerith::RenderTextureBarrier toCopy{cache->palette.tmemTexture.get(),
                                                  nerith::RenderTextureLayout::COPY_DEST};
        // Moves the texture to COPY_DEST for the upload, then leaves it readable by shaders at the
        // compute stage, where the reinterpretation reads the palette.
        list->barriers(nerith::RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
        list->copyTextureRegion(nerith::RenderTextureCopyLocation::Subresource(cache->palette.tmemTexture.get()),
                                nerith::RenderTextureCopyLocation::PlacedFootprint(
                                    upload.get(), nerith::RenderFormat::R8_UINT, 4096, 1, 1, 4096));
        const nerith::RenderTextureBarrier toRead{cache->palette.tmemTexture.get(),
                                                  nerith::RenderTextureLayout::SHADER_READ};
        list->barriers(nerith::RenderBarrierStage::COMPUTE, nullptr, 0, &toRead, 1);
    }

    // Created first, so it is destroyed after every other member.
    kova_test::VulkanDevice vulkan{true};
    nerith::RenderDevice* device = nullptr;
    std::unique_ptr<Kova::ShaderLibrary> library;
    std::unique_ptr<Kova::RenderWorker> worker;
    std::unique_ptr<Kova::ScratchTexturePool> pool = std::make_unique<Kova::ScratchTexturePool>();
    std::unique_ptr<Kova::RenderTargetManager> targets = std::make_unique<Kova::RenderTargetManager>();
    std::unique_ptr<Kova::FramebufferManager> manager = std::make_unique<Kova::FramebufferManager>();
    std::unique_ptr<PaletteCache> cache = std::make_unique<PaletteCache>();
};

// Rows 16 to 24, columns 64 to 96 of the framebuffer copied from its target at the scale;
// read as CI8 through the palette, each 16-bit pixel becomes two palette colours.
TEST_P(TileCopyGPU, ACopyHoldsTheTargetsRowsAndReadsThroughAPalette) {
    const float scale = GetParam();
    Kova::Framebuffer& fb = drawnFramebuffer(scale);
    Kova::TileCopyKey key;
    // Row 16 plus 128 bytes is pixel 64, and row 23 plus 192 bytes is pixel 96. With a line width
    // of 32 and 8 rows, this gives the 32 x 8 rectangle at (64, 16).
    ASSERT_TRUE(manager->computeTileRegion(fb, Image + 16 * W * 2 + 128, Image + 23 * W * 2 + 192, 32, 8, key));
    const uint64_t copyId = manager->allocateTileCopy(32, 8);
    Kova::ReinterpretParams reading;
    reading.sourceId = copyId;
    // The 16-bit RGBA copy is read as 8-bit CI, so its destination is 64 wide: two texels for each
    // 16-bit pixel.
    reading.sourceSiz = 2;
    reading.sourceFmt = 0;
    reading.destinationId = manager->allocateTileCopy(64, 8);
    reading.destinationSiz = 1;
    reading.destinationFmt = 2;
    reading.tlutHash = PaletteHash;
    reading.paletteFormat = 0x8000;
    const std::vector<Kova::FramebufferOperation> operations = {
        Kova::FramebufferManager::makeTileCopyOperation(copyId, key),
        Kova::FramebufferManager::makeReinterpretOperation(reading)};
    // The palette must be in PaletteCache before recording, which looks up tlutHash through the
    // cache.
    uploadPalette();
    const float scales[2] = {scale, scale};
    {
        Kova::RenderWorkerScope scope(worker.get());
        manager->prepareAndRecordOperations(worker.get(), *pool, nullptr, library.get(), cache.get(), operations,
                                            *targets, scales, 0, 1);
    }
    expectNoValidationMessages();

    const Kova::TileCopy& copy = manager->tileCopies[copyId];
    // The copy has the target's scale: 32 x 8 at scale 1, 64 x 16 at scale 2.
    const uint32_t cw = uint32_t(32 * scale), ch = uint32_t(8 * scale);
    ASSERT_EQ(copy.width, cw);
    ASSERT_EQ(copy.height, ch);
    const std::vector<uint32_t> copied = read(copy.texture.get(), cw, ch);
    for (uint32_t y = 0; y < ch; y++) {
        for (uint32_t x = 0; x < cw; x++) {
            // Each copied texel maps back to a framebuffer pixel through the scale. At scale 2, x
            // = 3 is column 64 + 1 = 65.
            const uint16_t v = pattern(64 + uint32_t(float(x) / scale), 16 + uint32_t(float(y) / scale));
            ASSERT_EQ(copied[y * cw + x], expand16(v)) << x << "," << y;
        }
    }

    const Kova::TileCopy& indexed = manager->tileCopies[reading.destinationId];
    ASSERT_EQ(indexed.width, cw * 2);
    const std::vector<uint32_t> colors = read(indexed.texture.get(), cw * 2, ch);
    for (uint32_t y = 0; y < ch; y++) {
        for (uint32_t x = 0; x < cw * 2; x++) {
            const uint16_t v = pattern(64 + uint32_t(float(x / 2) / scale), 16 + uint32_t(float(y) / scale));
            // Even texels take the pixel's high byte and odd ones its low byte. Red gives palette
            // indices 0xF8 and 0x01.
            const uint32_t index = (x & 1) != 0 ? (v & 0xFF) : (v >> 8);
            ASSERT_EQ(colors[y * cw * 2 + x], expand16(paletteEntry(index))) << x << "," << y;
        }
    }
    // Reading back must also have raised no validation messages.
    expectNoValidationMessages();
}

INSTANTIATE_TEST_SUITE_P(Scales, TileCopyGPU, testing::Values(1.0f, 2.0f));

} // namespace tile_copy_gpu_test
