// The buffer uploader's throughput for 1 MB of draw data on the machine's Vulkan driver:
// submit, the copy on the upload thread, the recorded barriers and copies, execution.
#include <benchmark/benchmark.h>

#include <numeric>
#include <vector>

#include "kova/render_worker.h"

namespace {

void BM_UploadDrawData(benchmark::State& state) {
    auto renderInterface = nerith::CreateVulkanInterface();
    auto device = renderInterface ? renderInterface->createDevice() : nullptr;
    // The benchmark is skipped when no Vulkan interface or no device can be created.
    if (device == nullptr) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    Kova::RenderWorker worker(device.get(), "Bench Worker", nerith::RenderCommandListType::DIRECT);
    Kova::BufferUploader uploader(device.get());

    // Draw data as the workload holds it: positions, colours, texture coordinates and
    // indices, 1 MB in all.
    constexpr size_t vertexCount = 1024 * 1024 / 40;
    // vertexCount is 26214 (1048576 / 40, rounded down). Positions hold four floats per vertex,
    // texture coordinates two, and colours and indices one 32-bit value each.
    std::vector<float> positions(vertexCount * 4), texcoords(vertexCount * 2);
    std::vector<uint32_t> colors(vertexCount), indices(vertexCount);
    // Positions and indices count up from 0, while colours and texture coordinates stay zero.
    std::iota(positions.begin(), positions.end(), 0.0f);
    std::iota(indices.begin(), indices.end(), 0u);
    Kova::BufferPair positionPair, texcoordPair, colorPair, indexPair;
    // Each upload gives its source, offset 0, element count, element size, a formatted-buffer flag
    // with the element format, and the pair it fills.
    const std::vector<Kova::BufferUpload> uploads = {
        {positions.data(),
         0,
         positions.size(),
         sizeof(float),
         nerith::RenderBufferFlag::FORMATTED,
         {nerith::RenderFormat::R32_FLOAT},
         &positionPair},
        {texcoords.data(),
         0,
         texcoords.size(),
         sizeof(float),
         nerith::RenderBufferFlag::FORMATTED,
         {nerith::RenderFormat::R32_FLOAT},
         &texcoordPair},
        {colors.data(),
         0,
         colors.size(),
         sizeof(uint32_t),
         nerith::RenderBufferFlag::FORMATTED,
         {nerith::RenderFormat::R32_UINT},
         &colorPair},
        {indices.data(),
         0,
         indices.size(),
         sizeof(uint32_t),
         nerith::RenderBufferFlag::FORMATTED,
         {nerith::RenderFormat::R32_UINT},
         &indexPair},
    };
    // Every element is 4 bytes wide, so the byte count is the total element count times 4.
    const uint64_t bytes = (positions.size() + texcoords.size() + colors.size() + indices.size()) * 4;
    for (auto _ : state) {
        // Each pass submits, then records barriers before the copies, the copies, and barriers
        // after them, in that order. It then waits for the uploads before the next submit reuses
        // the same four pairs.
        uploader.submit(&worker, uploads);
        Kova::RenderWorkerScope scope(&worker);
        uploader.recordBarriersBeforeCopy(&worker);
        uploader.recordCopies(&worker);
        uploader.recordBarriersAfterCopy(&worker);
        uploader.waitForUploads();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * bytes));
}
// Real time is reported because the copy runs on the upload thread and the GPU as well as on this
// thread.
BENCHMARK(BM_UploadDrawData)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
