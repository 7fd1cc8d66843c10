/*
 * Runs one workload's draw-data upload on a Vulkan device with validation on, then reads several
 * of the uploaded GPU buffers back. The test fills every DrawData array and uploads the arrays
 * through a BufferUploader, with barriers and copies recorded on a RenderWorker. It then copies
 * each checked buffer into a readback buffer and compares it byte for byte with its source array.
 * Any validation message fails the test, including messages raised while the objects are torn
 * down.
 */
#include "kova/workload.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

#include "vulkan_device.h"

namespace {

// A workload whose every uploaded array holds data goes through its upload table on the
// Vulkan driver with validation on; the GPU copies read back equal to the arrays.
TEST(WorkloadGpu, UploadTableReadsBackEqualToTheDrawData) {
    kova_test::VulkanDevice vulkan(true);
    // The constructor leaves the device null when Vulkan is missing, so the test stops here in
    // that case.
    ASSERT_NE(vulkan.device, nullptr);
    nerith::RenderDevice* device = vulkan.device.get();
    {
        Kova::RenderWorker worker(device, "Workload Test", nerith::RenderCommandListType::DIRECT);
        Kova::BufferUploader uploader(device);
        Kova::Workload workload;
        workload.reset();
        Kova::DrawData& d = workload.drawData;
        const uint32_t vertices = 100;
        d.posFloats.resize(vertices * 3);
        // Distinct values (0.25, 1.25, ...), together with counting colour bytes and world
        // indices, make a shifted or truncated copy fail the comparison.
        std::iota(d.posFloats.begin(), d.posFloats.end(), 0.25f);
        d.velFloats.assign(vertices * 3, 1.0f);
        d.tcFloats.assign(vertices * 2, 2.0f);
        d.tcVelFloats.assign(vertices * 2, 0.0f);
        d.colBytes.resize(vertices * 4);
        std::iota(d.colBytes.begin(), d.colBytes.end(), uint8_t(3));
        d.viewProjIndices.assign(vertices, 1);
        d.worldIndices.resize(vertices);
        std::iota(d.worldIndices.begin(), d.worldIndices.end(), uint16_t(7));
        d.fogIndices.assign(vertices, 0);
        d.lightIndices.assign(vertices, 0);
        d.lightCounts.assign(vertices, 2);
        d.lookAtIndices.assign(vertices, 0);
        d.faceIndices.resize(99);
        std::iota(d.faceIndices.begin(), d.faceIndices.end(), 0u);
        d.modifyPosUints = {2, 0x00280014};
        d.rdpParams.resize(3);
        d.shaderDescriptions.resize(3);
        d.rdpTiles.resize(2);
        d.rspFog.push_back({256.0f, 0.0f});
        d.rspLights.push_back({{0, 127, 0}, {1, 0, 0}, {1, 0, 0}, 0, 0, 0});
        d.rspLookAt.push_back({{1, 0, 0}, {0, 1, 0}});
        d.triPosRaw.assign(12, 1.0f);
        d.triTcRaw.assign(8, 0.5f);
        d.triColorRaw.assign(16, 1.0f);
        workload.vertexTestZIndexCount = 6;
        // Called once all arrays are filled and before the upload.
        workload.updateDrawRanges();

        {
            workload.uploadDrawData(&worker, &uploader);
            Kova::RenderWorkerScope scope(&worker);
            // The uploader's copies sit between its two sets of barriers in one recorded scope,
            // and the wait for the uploads comes after that scope.
            uploader.recordBarriersBeforeCopy(&worker);
            uploader.recordCopies(&worker);
            uploader.recordBarriersAfterCopy(&worker);
            uploader.waitForUploads();
        }
        workload.ensureOutputBuffers(&worker);
        workload.markDrawDataUploaded();
        for (const Kova::OutputBuffer& output : workload.outputBuffers) {
            EXPECT_NE(output.buffer, nullptr);
        }

        const auto readBack = [&](const Kova::BufferPair& pair, const void* source, uint64_t size) {
            ASSERT_NE(pair.gpuBuffer, nullptr);
            // The readback buffer takes the pair's whole capacity, but only size bytes are copied
            // and compared.
            auto readback = device->createBuffer({pair.capacity, nerith::RenderHeapType::READBACK, 0, false});
            {
                Kova::RenderWorkerScope scope(&worker);
                // Makes the GPU buffer readable by the copy stage before the copy reads from it.
                nerith::RenderBufferBarrier barrier = {pair.gpuBuffer.get(), nerith::RenderBufferAccess::READ};
                worker.commandList->barriers(nerith::RenderBarrierStage::COPY, &barrier, 1, nullptr, 0);
                worker.commandList->copyBufferRegion({readback.get(), 0}, {pair.gpuBuffer.get(), 0}, size);
            }
            const nerith::RenderRange range = {0, size};
            // The buffer is mapped only after the scope around the copy has closed.
            void* mapped = readback->map(0, &range);
            ASSERT_NE(mapped, nullptr);
            EXPECT_EQ(std::memcmp(mapped, source, size), 0);
            readback->unmap(0, nullptr);
        };
        // Sizes are in bytes: 300 floats are 1200 bytes, and 100 16-bit world indices are 200
        // bytes.
        readBack(workload.drawBuffers[0], d.posFloats.data(), d.posFloats.size() * 4);
        readBack(workload.drawBuffers[4], d.colBytes.data(), d.colBytes.size());
        readBack(workload.drawBuffers[6], d.worldIndices.data(), d.worldIndices.size() * 2);
        readBack(workload.drawBuffers[11], d.faceIndices.data(), d.faceIndices.size() * 4);
        readBack(workload.drawBuffers[19], d.rspViewports.data(), d.rspViewports.size() * sizeof(Kova::RSPViewport));
        readBack(workload.drawBuffers[21], d.rspLights.data(), d.rspLights.size() * sizeof(Kova::RSPLight));
        readBack(workload.drawBuffers[29], d.triColorRaw.data(), d.triColorRaw.size() * 4);
        EXPECT_EQ(workload.drawBuffers[4].views.size(), 2u);
    }
    // Each message becomes a test failure.
    for (const std::string& message : kova_test::VulkanDevice::takeValidationMessages()) {
        ADD_FAILURE() << "validation: " << message;
    }
}

} // namespace
