#pragma once
// A texture cache on the machine's Vulkan driver with its own direct and copy workers, a
// worker that reads textures back, and the check that the driver reported nothing.
#include "kova/render_worker.h"
#include "kova/shader_library.h"
#include "kova/texture_cache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "vulkan_device.h"

namespace kova_test {

class TextureCacheGpuFixture : public ::testing::Test {
protected:
    // Opens the device and a cache of `threads` upload threads; skips the test without a device.
    void setUpCache(uint32_t threads) {
        vulkan = std::make_unique<VulkanDevice>(true);
        if (vulkan->device == nullptr) {
            GTEST_SKIP() << "no Vulkan device";
        }
        nerith::RenderDevice* device = vulkan->device.get();
        library = std::make_unique<Kova::ShaderLibrary>(false, false);
        library->setup(vulkan->renderInterface.get(), device);
        direct = std::make_unique<Kova::RenderWorker>(device, "Texture Direct", nerith::RenderCommandListType::DIRECT);
        copy = std::make_unique<Kova::RenderWorker>(device, "Texture Copy", nerith::RenderCommandListType::COPY);
        reader = std::make_unique<Kova::RenderWorker>(device, "Test Reader", nerith::RenderCommandListType::DIRECT);
        cache = std::make_unique<Kova::TextureCache>(direct.get(), copy.get(), threads, library.get());
    }

    void TearDown() override {
        cache.reset();
        reader.reset();
        copy.reset();
        direct.reset();
        library.reset();
        if (vulkan != nullptr) {
            EXPECT_EQ(VulkanDevice::takeValidationMessages(), std::vector<std::string>());
        }
        vulkan.reset();
    }

    // The first `size` bytes of mip 0: texels, or 4 x 4 blocks for block formats, rows of
    // `width` packed.
    std::vector<uint8_t> readBack(nerith::RenderTexture* source, nerith::RenderFormat format, uint32_t width,
                                  uint32_t height, uint64_t size) {
        auto buffer = vulkan->device->createBuffer({size, nerith::RenderHeapType::READBACK, 0, false});
        {
            Kova::RenderWorkerScope scope(reader.get());
            nerith::RenderTextureBarrier toCopy = {source, nerith::RenderTextureLayout::COPY_SOURCE};
            reader->commandList->barriers(nerith::RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
            reader->commandList->copyTextureRegion(
                nerith::RenderTextureCopyLocation::PlacedFootprint(buffer.get(), format, width, height, 1, width),
                nerith::RenderTextureCopyLocation::Subresource(source));
        }
        std::vector<uint8_t> bytes(size);
        std::memcpy(bytes.data(), buffer->map(), size);
        buffer->unmap();
        return bytes;
    }

    std::unique_ptr<VulkanDevice> vulkan;
    std::unique_ptr<Kova::ShaderLibrary> library;
    std::unique_ptr<Kova::RenderWorker> direct;
    std::unique_ptr<Kova::RenderWorker> copy;
    std::unique_ptr<Kova::RenderWorker> reader;
    std::unique_ptr<Kova::TextureCache> cache;
};

} // namespace kova_test
