// Textures uploaded on the machine's Vulkan driver (lavapipe in CI) read back equal to the
// image data they came from.
#include "kova/texture_cache.h"
#include "test_images.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// The validation callback below appends to this list while holding the mutex; each test takes the
// same lock at its end and expects the list to be empty.
std::mutex messagesMutex;
std::vector<std::string> messages;

// Creates a READBACK-heap buffer of size bytes: the texture copies write into it, and the test
// maps it on the CPU once the fence has been waited on.
std::unique_ptr<nerith::RenderBuffer> readbackBuffer(nerith::RenderDevice* device, uint64_t size) {
    nerith::RenderBufferDesc desc;
    desc.size = size;
    desc.heapType = nerith::RenderHeapType::READBACK;
    return device->createBuffer(desc);
}

// A validating Vulkan device with a direct queue, a command list and a fence.
class TextureGpu : public ::testing::Test {
protected:
    void SetUp() override {
        nerith::VulkanInterfaceOptions options;
        options.validation = true;
        // With the list emptied, no device extension is required of the driver when the device is
        // created.
        options.requiredDeviceExtensions.clear();
        options.validationMessage = [](const char* message) {
            std::lock_guard<std::mutex> lock(messagesMutex);
            messages.emplace_back(message);
        };
        renderInterface = nerith::CreateVulkanInterface(options);
        // A failed ASSERT in SetUp ends the test before its body runs, so the test bodies can use
        // every member without null checks.
        ASSERT_NE(renderInterface, nullptr);
        device = renderInterface->createDevice();
        ASSERT_NE(device, nullptr);
        queue = device->createCommandQueue(nerith::RenderCommandListType::DIRECT);
        list = queue->createCommandList();
        fence = device->createCommandFence();
    }

    std::unique_ptr<nerith::RenderInterface> renderInterface;
    std::unique_ptr<nerith::RenderDevice> device;
    std::unique_ptr<nerith::RenderCommandQueue> queue;
    std::unique_ptr<nerith::RenderCommandList> list;
    std::unique_ptr<nerith::RenderCommandFence> fence;
};

TEST_F(TextureGpu, RgbaAndBc1UploadsReadBackEqualToTheirSource) {
    // A 5 x 3 RGBA8 image is 60 bytes; i * 5 + 3 wraps modulo 256, so neighbouring bytes differ.
    std::vector<uint8_t> pixels(5 * 3 * 4);
    for (size_t i = 0; i < pixels.size(); i++) {
        pixels[i] = uint8_t(i * 5 + 3);
    }
    // Eight by eight texels with two mip levels. The checks below read level 0 at byte 128 (2 x 2
    // blocks, 32 bytes) and level 1 at byte 160 (8 bytes).
    const std::vector<uint8_t> dds = kova_test::makeBC1DDS(8, 8, 2);

    // These upload buffers must outlive the queue's work, because the recorded copies read from
    // them; they are released only after the fence wait.
    std::unique_ptr<nerith::RenderBuffer> pngUpload;
    std::unique_ptr<nerith::RenderBuffer> ddsUpload;
    // Three rows at a pitch of 256 bytes, which is 64 RGBA8 texels.
    auto rgbaReadback = readbackBuffer(device.get(), 256 * 3);
    // Level 0's two block rows take 512 bytes; level 1's single block row follows at offset 512.
    auto bc1Readback = readbackBuffer(device.get(), 512 + 256);
    // Both loads record their upload copies into this open list, ahead of the barriers and
    // readback copies.
    list->begin();
    auto png = Kova::TextureCache::loadTextureFromBytes(device.get(), list.get(), kova_test::encodePNG(5, 3, pixels),
                                                        pngUpload);
    auto bc1 = Kova::TextureCache::loadTextureFromBytes(device.get(), list.get(), dds, ddsUpload);
    ASSERT_NE(png, nullptr);
    ASSERT_NE(bc1, nullptr);
    const nerith::RenderTextureBarrier toSource[] = {
        {png->texture.get(), nerith::RenderTextureLayout::COPY_SOURCE},
        {bc1->texture.get(), nerith::RenderTextureLayout::COPY_SOURCE},
    };
    // Both textures must be in COPY_SOURCE layout before the copies below read them.
    list->barriers(nerith::RenderBarrierStage::COPY, nullptr, 0, toSource, 2);
    using Location = nerith::RenderTextureCopyLocation;
    list->copyTextureRegion(
        Location::PlacedFootprint(rgbaReadback.get(), nerith::RenderFormat::R8G8B8A8_UNORM, 5, 3, 1, 64),
        Location::Subresource(png->texture.get(), 0));
    // BC1 rows of 256 bytes hold 32 blocks, 128 texels.
    list->copyTextureRegion(Location::PlacedFootprint(bc1Readback.get(), nerith::RenderFormat::BC1_UNORM, 8, 8, 1, 128),
                            Location::Subresource(bc1->texture.get(), 0));
    // Level 1 is 4 x 4 texels, one block, placed at byte 512 after level 0.
    list->copyTextureRegion(
        Location::PlacedFootprint(bc1Readback.get(), nerith::RenderFormat::BC1_UNORM, 4, 4, 1, 128, 512),
        Location::Subresource(bc1->texture.get(), 1));
    list->end();
    const nerith::RenderCommandList* lists[] = {list.get()};
    queue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, fence.get());
    // Blocks until the fence passed to executeCommandLists is signaled, so the readback buffers
    // hold the copies before they are mapped.
    queue->waitForCommandFence(fence.get());

    const auto* rgba = static_cast<const uint8_t*>(rgbaReadback->map());
    for (uint32_t row = 0; row < 3; row++) {
        // Each source row is 5 * 4 = 20 contiguous bytes, while readback rows lie 256 bytes apart.
        EXPECT_EQ(std::memcmp(rgba + row * 256, pixels.data() + row * 20, 20), 0) << "row " << row;
    }
    rgbaReadback->unmap();
    // Mip 0: 2 x 2 blocks of 8 bytes; mip 1: one block.
    const auto* blocks = static_cast<const uint8_t*>(bc1Readback->map());
    // Level 0 block row 0 holds two 8-byte blocks; block row 1 comes 16 bytes later in the file
    // but 256 bytes later in the readback.
    EXPECT_EQ(std::memcmp(blocks, dds.data() + 128, 16), 0);
    EXPECT_EQ(std::memcmp(blocks + 256, dds.data() + 144, 16), 0);
    EXPECT_EQ(std::memcmp(blocks + 512, dds.data() + 160, 8), 0);
    bc1Readback->unmap();

    // Everything is destroyed here, while the device still exists, so any validation message about
    // it reaches messages before the check.
    list.reset();
    queue.reset();
    png.reset();
    bc1.reset();
    pngUpload.reset();
    ddsUpload.reset();
    std::lock_guard<std::mutex> lock(messagesMutex);
    // The streamed front() is evaluated only when the expectation fails, so it never reads an
    // empty list.
    EXPECT_TRUE(messages.empty()) << messages.front();
}

// Twelve-byte texels (R32G32B32_FLOAT) lie 768 bytes a row apart in the upload buffer: the
// copy reads them there, and the texture holds the file's texels.
TEST_F(TextureGpu, TwelveByteTexelsReadBackEqualToTheirSource) {
    // The image is 4 x 4 texels of three floats each: 48 floats, 192 bytes.
    std::vector<float> texels(4 * 4 * 3);
    for (size_t i = 0; i < texels.size(); i++) {
        texels[i] = float(i) * 0.5f + 1.0f;
    }
    std::vector<uint8_t> data(texels.size() * 4);
    std::memcpy(data.data(), texels.data(), data.size());
    const std::vector<uint8_t> dds = kova_test::makeDX10DDS(4, 4, 6, data);

    std::unique_ptr<nerith::RenderBuffer> upload;
    // Four rows at a pitch of 768 bytes.
    auto readback = readbackBuffer(device.get(), 4 * 768);
    list->begin();
    auto texture = Kova::TextureCache::loadTextureFromBytes(device.get(), list.get(), dds, upload);
    ASSERT_NE(texture, nullptr);
    const nerith::RenderTextureBarrier toSource = {texture->texture.get(), nerith::RenderTextureLayout::COPY_SOURCE};
    list->barriers(nerith::RenderBarrierStage::COPY, nullptr, 0, &toSource, 1);
    using Location = nerith::RenderTextureCopyLocation;
    // A width of 64 texels at 12 bytes each gives the 768-byte pitch.
    list->copyTextureRegion(
        Location::PlacedFootprint(readback.get(), nerith::RenderFormat::R32G32B32_FLOAT, 4, 4, 1, 64),
        Location::Subresource(texture->texture.get(), 0));
    list->end();
    const nerith::RenderCommandList* lists[] = {list.get()};
    queue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, fence.get());
    queue->waitForCommandFence(fence.get());

    const auto* rows = static_cast<const uint8_t*>(readback->map());
    for (uint32_t row = 0; row < 4; row++) {
        // Each source row is 4 * 12 = 48 bytes.
        EXPECT_EQ(std::memcmp(rows + row * 768, data.data() + row * 48, 48), 0) << "row " << row;
    }
    readback->unmap();

    list.reset();
    queue.reset();
    texture.reset();
    upload.reset();
    std::lock_guard<std::mutex> lock(messagesMutex);
    EXPECT_TRUE(messages.empty()) << messages.front();
}

} // namespace
