// The framebuffer renderer's texture side on the null device: the growth of the texture
// set, binding by texture version, the GPU records of cache tiles, and the dummy targets.
#include <kova/framebuffer_renderer.h>
#include <kova/rdp.h>
#include <kova/shader_library.h>

#include <kova/testing/fake_texture_cache.h>
#include <nerith_null/null_device.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace framebuffer_renderer_test {

class FramebufferRendererTest : public testing::Test {
protected:
    void SetUp() override {
        library.setup(&renderInterface, &device);
        renderer = std::make_unique<Kova::FramebufferRenderer>(&device, &library);
    }

    void handOver(uint64_t firstHash, uint32_t count) {
        for (uint64_t hash = firstHash; hash < firstHash + count; hash++) {
            cache.queueGPUUploadTMEM(hash, 0, nullptr, 0, 8, 4, 0, Kova::LoadTile(), false);
        }
    }
    void update() {
        renderer->copyTextureLists(&cache);
        renderer->uploadBuffers(&worker, drawBuffers);
        renderer->waitForUploads();
    }
    std::string boundSlot(uint32_t slot) const {
        const auto* set = dynamic_cast<const nerith_null::NullDescriptorSet*>(
            renderer->textureSet->descriptorSet.get());
        const auto found = set->bound.find(renderer->textureSet->gTextures + slot);
        return found != set->bound.end() ? found->second : std::string();
    }

    nerith_null::NullInterface renderInterface;
    nerith_null::NullDevice device;
    Kova::ShaderLibrary library{false, false};
    Kova::RenderWorker worker{&device, "Workload Graphics", nerith::RenderCommandListType::DIRECT};
    kova_testing::FakeTextureCache cache{&device, &library};
    std::array<Kova::BufferPair, Kova::Workload::DrawBufferCount> drawBuffers;
    std::unique_ptr<Kova::FramebufferRenderer> renderer;
};

TEST_F(FramebufferRendererTest, TextureSetGrowsByHalfAgainOfWhatItNeeds) {
    EXPECT_EQ(Kova::FramebufferRenderer::textureSetCapacity(0, 10), 16u);
    EXPECT_EQ(Kova::FramebufferRenderer::textureSetCapacity(16, 11), 16u);
    EXPECT_EQ(Kova::FramebufferRenderer::textureSetCapacity(16, 16), 25u);

    handOver(1, 10);
    update();
    ASSERT_NE(renderer->textureSet, nullptr);
    EXPECT_EQ(renderer->textureSet->unboundedSize, 16u);
    const Kova::TextureDescriptorSet* first = renderer->textureSet.get();
    for (uint32_t slot = 0; slot < 10; slot++) {
        EXPECT_EQ(boundSlot(slot), nerith_null::labelOf(cache.getTexture(slot)->tmemTexture.get())) << slot;
    }
    EXPECT_TRUE(boundSlot(10).empty());

    // An eleventh texture: same set, its slot bound.
    handOver(11, 1);
    update();
    EXPECT_EQ(renderer->textureSet.get(), first);
    EXPECT_EQ(boundSlot(10), nerith_null::labelOf(cache.getTexture(10)->tmemTexture.get()));

    // Sixteen: a set of 25 with every texture bound again.
    handOver(12, 5);
    update();
    EXPECT_EQ(renderer->textureSet->unboundedSize, 25u);
    for (uint32_t slot = 0; slot < 16; slot++) {
        EXPECT_FALSE(boundSlot(slot).empty()) << slot;
    }
    // The frame set points at the frame constants and the render indices.
    const auto* frame = dynamic_cast<const nerith_null::NullDescriptorSet*>(renderer->frameSet->descriptorSet.get());
    EXPECT_EQ(frame->bound.at(renderer->frameSet->FrParams), nerith_null::labelOf(
                                                                  renderer->frameParamsBuffer.gpuBuffer.get()));
}

TEST_F(FramebufferRendererTest, CacheTilesTakeTheirSlotScaleAndFlags) {
    handOver(1, 2);
    Kova::DrawCallTile tiles[4];
    for (Kova::DrawCallTile& tile : tiles) {
        tile.valid = 1;
    }
    tiles[0].textureHash = 2;
    tiles[1].textureHash = 1;
    tiles[1].exceedsTMEM = 1;
    tiles[2].textureHash = 99; // not cached
    tiles[3].fromFramebuffer = 1;
    std::vector<Kova::GPUTileRecord> records(4);
    Kova::GPUTile kept;
    kept.textureIndex = 7;
    kept.flags = 0x47;
    for (Kova::GPUTileRecord& record : records) {
        std::memcpy(&record, &kept, sizeof(kept));
    }
    renderer->resolveTileTextures(tiles, 4, records, &cache, 3);
    const auto gpu = [&](uint32_t i) {
        Kova::GPUTile tile;
        std::memcpy(static_cast<void*>(&tile), &records[i], sizeof(tile));
        return tile;
    };
    EXPECT_EQ(gpu(0).textureIndex, 1u);
    EXPECT_EQ(gpu(0).textureDimensions.x, 8.0f);
    EXPECT_EQ(gpu(0).textureDimensions.y, 4.0f);
    EXPECT_EQ(gpu(0).tcScale.x, 1.0f);
    EXPECT_EQ(gpu(0).texelMask[0], 0xFFFFFFFFu);
    // The low six flag bits are the tile's, the others are kept.
    EXPECT_EQ(gpu(0).flags, 0x40u);
    EXPECT_EQ(gpu(1).textureIndex, 0u);
    EXPECT_EQ(gpu(1).flags, 0x40u | Kova::GPUTileFlag::DecodeTMEM);
    EXPECT_EQ(gpu(2).textureIndex, 0u);
    EXPECT_EQ(gpu(3).textureIndex, 7u);
    EXPECT_EQ(gpu(3).flags, 0x47u);
}

TEST_F(FramebufferRendererTest, DummyTargetsFollowTheMultisampling) {
    nerith::RenderMultisampling four;
    four.sampleCount = 4;
    renderer->resetFramebuffers(&worker, true, 0.5f, four);
    ASSERT_NE(renderer->colorDummy, nullptr);
    ASSERT_NE(renderer->depthDummy, nullptr);
    EXPECT_TRUE(renderer->colorDummyNeedsBarrier);
    EXPECT_EQ(renderer->frameParams.viewUbershaders, 1u);
    EXPECT_FLOAT_EQ(renderer->frameParams.ditherNoiseStrength, 0.5f);
    const std::string color = nerith_null::labelOf(renderer->colorDummy.get());
    const auto& events = device.events();
    const auto created = std::find_if(events.begin(), events.end(), [&](const std::string& event) {
        return event.rfind("create " + color, 0) == 0;
    });
    ASSERT_NE(created, events.end());
    EXPECT_NE(created->find("samples=4"), std::string::npos) << *created;

    // Kept while the multisampling stays; released and made again after a change.
    renderer->resetFramebuffers(&worker, false, 1.0f, four);
    EXPECT_EQ(nerith_null::labelOf(renderer->colorDummy.get()), color);
    renderer->releaseDummyTargets();
    EXPECT_EQ(renderer->colorDummy, nullptr);
    renderer->resetFramebuffers(&worker, false, 1.0f, nerith::RenderMultisampling());
    EXPECT_NE(nerith_null::labelOf(renderer->colorDummy.get()), color);
}

} // namespace framebuffer_renderer_test
