// GPU vertex processing of a 3,000-vertex workload: the CPU cost of `prepare` plus
// `recordCommandList` on the recording null back end, and the GPU time of the RSP process
// program on the machine's Vulkan driver, measured with timestamps.
#include <benchmark/benchmark.h>

#include <nerith_null/null_device.h>

#include <memory>
#include <vector>

#include "kova/render_worker.h"
#include "kova/rsp_processor.h"
#include "kova/shader_library.h"

namespace {

// Three thousand vertices fill a grid 50 wide and 60 rows high.
constexpr uint32_t VertexCount = 3000;

// Lit, fogged vertices with two directional lights and the ambient one.
void fillWorkload(Kova::Workload& workload) {
    workload.reset();
    Kova::DrawData& d = workload.drawData;
    // The first two lights have directions and colours, and the third has a zero direction. Every
    // vertex reads all three, starting at light index 0.
    d.rspLights.push_back({{40, 60, 70}, {0.75f, 0.5f, 0.25f}, {0.75f, 0.5f, 0.25f}, 0, 0, 0});
    d.rspLights.push_back({{-80, 20, 50}, {0.2f, 0.4f, 0.6f}, {0.2f, 0.4f, 0.6f}, 0, 0, 0});
    d.rspLights.push_back({{0, 0, 0}, {0.1f, 0.1f, 0.1f}, {0.1f, 0.1f, 0.1f}, 0, 0, 0});
    d.rspFog.push_back({1275.0f, -1020.0f});
    // View-projection 0 and world transform 0 already exist after reset. World transform 0 only
    // gets the translation (0, 0, -30).
    d.viewProjTransforms[0] = {{1.5f, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, -1, -1}, {0, 0, -2, 0}};
    d.worldTransforms[0][3] = Kova::float4(0, 0, -30, 1);
    for (uint32_t i = 0; i < VertexCount; i++) {
        // Vertex i sits at (i mod 50 - 25, i / 50 - 30, i mod 7), so vertex 1234 is at (9, -6, 2).
        // Its velocities are zero.
        d.posFloats.insert(d.posFloats.end(), {float(i % 50) - 25.0f, float(i / 50) - 30.0f, float(i % 7)});
        d.velFloats.insert(d.velFloats.end(), {0.0f, 0.0f, 0.0f});
        d.tcFloats.insert(d.tcFloats.end(), {float(i % 32), float(i % 16)});
        d.tcVelFloats.insert(d.tcVelFloats.end(), {0.0f, 0.0f});
        // Red and green wrap modulo 256: vertex 40 has red 24 (280 - 256) and green 8 (520 - 512).
        d.colBytes.insert(d.colBytes.end(), {uint8_t(i * 7), uint8_t(i * 13), 100, 255});
        d.viewProjIndices.push_back(0);
        d.worldIndices.push_back(0);
        d.fogIndices.push_back(1);
        d.lightIndices.push_back(0);
        d.lightCounts.push_back(3);
        d.lookAtIndices.push_back(0);
    }
}

// Uploads the draw data and both transform arrays, then creates the output buffers and marks the
// draw data uploaded. With record false, no barriers or copies are recorded and only the wait
// runs.
void upload(Kova::Workload& workload, Kova::RenderWorker& worker, Kova::BufferUploader& uploader, bool record) {
    workload.updateDrawRanges();
    std::vector<Kova::BufferUpload> uploads = workload.drawDataUploads(false);
    const Kova::DrawData& d = workload.drawData;
    // The transforms go into their draw-buffer slots as storage buffers with a 64-byte stride, one
    // float4x4 of 16 floats each.
    uploads.push_back({d.worldTransforms.data(),
                       0,
                       d.worldTransforms.size(),
                       64,
                       nerith::RenderBufferFlag::STORAGE,
                       {},
                       &workload.drawBuffers[Kova::DrawBufferSlot::WorldTransforms]});
    uploads.push_back({d.viewProjTransforms.data(),
                       0,
                       d.viewProjTransforms.size(),
                       64,
                       nerith::RenderBufferFlag::STORAGE,
                       {},
                       &workload.drawBuffers[Kova::DrawBufferSlot::ViewProjTransforms]});
    uploader.submit(&worker, uploads);
    if (record) {
        Kova::RenderWorkerScope scope(&worker);
        uploader.recordBarriersBeforeCopy(&worker);
        uploader.recordCopies(&worker);
        uploader.recordBarriersAfterCopy(&worker);
        uploader.waitForUploads();
    } else {
        uploader.waitForUploads();
    }
    workload.ensureOutputBuffers(&worker);
    workload.markDrawDataUploaded();
}

void BM_PrepareAndRecordNull(benchmark::State& state) {
    nerith_null::NullInterface renderInterface;
    nerith_null::NullDevice device;
    Kova::ShaderLibrary library(false, false);
    library.setup(&renderInterface, &device);
    Kova::RenderWorker worker(&device, "Bench Worker", nerith::RenderCommandListType::DIRECT);
    Kova::BufferUploader uploader(&device);
    auto workload = std::make_unique<Kova::Workload>();
    fillWorkload(*workload);
    upload(*workload, worker, uploader, false);
    workload->drawData.modifyPosUints = {2, 0x00100010u};
    Kova::RSPProcessor processor(&device);
    nerith::RenderCommandList* list = worker.commandList.get();
    // Each pass clears the vertex outputs, prepares with weights 0 and 1, and records the process
    // work between begin and end on the worker's list.
    for (auto _ : state) {
        list->begin();
        workload->resetVertexOutputs();
        processor.prepare(Kova::RSPPrepareParams::of(*workload, 0.0f, 1.0f));
        processor.recordCommandList(&worker, &library, workload->outputBuffers);
        list->end();
        // Keeps the prepared vertex count live so that prepare is not optimised away.
        benchmark::DoNotOptimize(processor.processCB.vertexCount);
    }
}
BENCHMARK(BM_PrepareAndRecordNull)->Unit(benchmark::kMicrosecond);

void BM_ProcessGpuTimestamps(benchmark::State& state) {
    auto renderInterface = nerith::CreateVulkanInterface();
    auto device = renderInterface ? renderInterface->createDevice() : nullptr;
    if (device == nullptr) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    {
        Kova::ShaderLibrary library(false, false);
        library.setup(renderInterface.get(), device.get());
        Kova::RenderWorker worker(device.get(), "Bench Worker", nerith::RenderCommandListType::DIRECT);
        Kova::BufferUploader uploader(device.get());
        auto workload = std::make_unique<Kova::Workload>();
        fillWorkload(*workload);
        upload(*workload, worker, uploader, true);
        Kova::RSPProcessor processor(device.get());
        // The pool has two timestamp slots: 0 before the recorded process work and 1 after it.
        auto queries = device->createQueryPool(2);
        for (auto _ : state) {
            workload->resetVertexOutputs();
            processor.prepare(Kova::RSPPrepareParams::of(*workload, 0.0f, 1.0f));
            {
                Kova::RenderWorkerScope scope(&worker);
                // The pool is reset inside each recording, before both timestamps are written.
                worker.commandList->resetQueryPool(queries.get(), 0, 2);
                worker.commandList->writeTimestamp(queries.get(), 0);
                processor.recordCommandList(&worker, &library, workload->outputBuffers);
                worker.commandList->writeTimestamp(queries.get(), 1);
            }
            // Results are read once the scope has closed. ns[1] - ns[0] is in nanoseconds and is
            // scaled by 1e-9 to the seconds that SetIterationTime takes.
            queries->queryResults();
            const uint64_t* ns = queries->getResults();
            state.SetIterationTime(double(ns[1] - ns[0]) * 1e-9);
        }
    }
}
// Manual time makes the GPU interval, not wall time, the reported time.
BENCHMARK(BM_ProcessGpuTimestamps)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
