/*
 * Checks the buffer uploader against a Vulkan device shared by the whole suite. SetUpTestSuite
 * makes the device once, each test fails at once if it is missing, and both TearDown and
 * TearDownTestSuite turn every collected validation message into a failure. The test passes arrays
 * to BufferUploader::submit, then inside one worker scope records barriers before the copy, the
 * copies, and barriers after it, in that order, and waits for the uploads. Each GPU buffer is then
 * copied into a READBACK buffer whose mapped bytes are compared with the source.
 */
#include "kova/render_worker.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

#include "vulkan_device.h"

namespace {

class RenderWorkerGpu : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vulkan = new kova_test::VulkanDevice(true); }
    static void TearDownTestSuite() {
        delete vulkan;
        vulkan = nullptr;
        for (const std::string& message : kova_test::VulkanDevice::takeValidationMessages()) {
            ADD_FAILURE() << "validation: " << message;
        }
    }
    void SetUp() override { ASSERT_NE(vulkan->device, nullptr); }
    void TearDown() override {
        for (const std::string& message : kova_test::VulkanDevice::takeValidationMessages()) {
            ADD_FAILURE() << "validation: " << message;
        }
    }
    static kova_test::VulkanDevice* vulkan;
};

// Shared across the suite; null until SetUpTestSuite and again after TearDownTestSuite.
kova_test::VulkanDevice* RenderWorkerGpu::vulkan = nullptr;

// Two arrays are uploaded, the second in two batches so that only its tail is copied
// the second time; a READBACK copy of each GPU buffer then equals its source.
TEST_F(RenderWorkerGpu, UploadedBuffersReadBackEqualToTheirSource) {
    nerith::RenderDevice* device = vulkan->device.get();
    Kova::RenderWorker worker(device, "Test Worker", nerith::RenderCommandListType::DIRECT);
    Kova::BufferUploader uploader(device);

    std::vector<float> positions(3000);
    // positions holds 0.5, 1.5 up to 2999.5 and indices 9 up to 785, so a missing or shifted
    // element shows in the compare.
    std::iota(positions.begin(), positions.end(), 0.5f);
    std::vector<uint16_t> indices(777);
    std::iota(indices.begin(), indices.end(), uint16_t(9));
    Kova::BufferPair positionPair, indexPair;

    const auto batch = [&](uint64_t indexStart) {
        // indexStart is the first index element sent; positions always start at 0. Each entry
        // gives the data, start, count, element size, flags, format and the pair that receives the
        // GPU buffer.
        uploader.submit(&worker, {{positions.data(),
                                   0,
                                   positions.size(),
                                   sizeof(float),
                                   nerith::RenderBufferFlag::STORAGE | nerith::RenderBufferFlag::FORMATTED,
                                   {nerith::RenderFormat::R32_FLOAT},
                                   &positionPair},
                                  {indices.data(),
                                   indexStart,
                                   indices.size(),
                                   sizeof(uint16_t),
                                   nerith::RenderBufferFlag::FORMATTED,
                                   {nerith::RenderFormat::R16_UINT},
                                   &indexPair}});
        Kova::RenderWorkerScope scope(&worker);
        uploader.recordBarriersBeforeCopy(&worker);
        uploader.recordCopies(&worker);
        uploader.recordBarriersAfterCopy(&worker);
        uploader.waitForUploads();
    };
    batch(0);
    for (uint16_t& index : indices) {
        index = uint16_t(index * 3);
    }
    // Only [700, 777) changes on the GPU; the start stays below the new values there.
    batch(700);
    // After batch(700) the GPU holds the original values in [0, 700) and tripled ones in [700,
    // 777) (index 700 is 709 x 3 = 2127), so the first 700 are put back on the CPU side to match.
    for (size_t i = 0; i < 700; i++) {
        indices[i] = uint16_t(i + 9);
    }

    const auto readBack = [&](Kova::BufferPair& pair, uint64_t size) {
        // Sized to the pair's capacity, which can exceed the compared bytes; only size bytes are
        // copied and read.
        auto readback = device->createBuffer({pair.capacity, nerith::RenderHeapType::READBACK, 0, false});
        {
            Kova::RenderWorkerScope scope(&worker);
            nerith::RenderBufferBarrier barrier = {pair.gpuBuffer.get(), nerith::RenderBufferAccess::READ};
            // The GPU buffer is moved to READ at the COPY stage before it is the copy's source.
            worker.commandList->barriers(nerith::RenderBarrierStage::COPY, &barrier, 1, nullptr, 0);
            worker.commandList->copyBufferRegion({readback.get(), 0}, {pair.gpuBuffer.get(), 0}, size);
        }
        std::vector<uint8_t> bytes(size);
        const nerith::RenderRange range = {0, size};
        // The inner braces closed the worker scope before this map; if map fails the expectation
        // fails and bytes stay zero, so the compare fails too.
        void* mapped = readback->map(0, &range);
        EXPECT_NE(mapped, nullptr);
        if (mapped != nullptr) {
            std::memcpy(bytes.data(), mapped, size);
            readback->unmap(0, nullptr);
        }
        return bytes;
    };

    // 12000 bytes for the positions, 1554 for the indices.
    const std::vector<uint8_t> positionBytes = readBack(positionPair, positions.size() * sizeof(float));
    EXPECT_EQ(std::memcmp(positionBytes.data(), positions.data(), positionBytes.size()), 0);
    const std::vector<uint8_t> indexBytes = readBack(indexPair, indices.size() * sizeof(uint16_t));
    EXPECT_EQ(std::memcmp(indexBytes.data(), indices.data(), indexBytes.size()), 0);
}

} // namespace
