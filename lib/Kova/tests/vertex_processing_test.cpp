// GPU vertex processing on the recording null back end: the vertex ranges that successive
// prepares cover, the write offsets, the dispatch sizes and which passes are recorded.
#include "kova/rsp_processor.h"

#include <nerith_null/null_device.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kova/render_worker.h"
#include "kova/shader_library.h"

namespace vertex_processing_test {

class NullVertexProcessing : public ::testing::Test {
protected:
    NullVertexProcessing()
        : library(false, false), worker(&device, "Test Worker", nerith::RenderCommandListType::DIRECT),
          uploader(&device) {
        // The library is set up against the null interface and device before any test builds a
        // pipeline, and the workload starts empty.
        library.setup(&renderInterface, &device);
        workload.reset();
    }

    // Appends n vertices to the draw data, uploads it and grows the output buffers.
    void addVertices(uint32_t n) {
        // Each vertex appends three position floats, three velocity floats, two texture-coordinate
        // floats, two texture-coordinate velocity floats, four colour bytes and one zero index
        // into each index list, so every per-vertex array grows in step.
        Kova::DrawData& d = workload.drawData;
        for (uint32_t i = 0; i < n; i++) {
            d.posFloats.insert(d.posFloats.end(), {1.0f, 2.0f, 3.0f});
            d.velFloats.insert(d.velFloats.end(), {0.0f, 0.0f, 0.0f});
            d.tcFloats.insert(d.tcFloats.end(), {0.0f, 0.0f});
            d.tcVelFloats.insert(d.tcVelFloats.end(), {0.0f, 0.0f});
            d.colBytes.insert(d.colBytes.end(), {255, 255, 255, 255});
            d.viewProjIndices.push_back(0);
            d.worldIndices.push_back(0);
            d.fogIndices.push_back(0);
            d.lightIndices.push_back(0);
            d.lightCounts.push_back(0);
            d.lookAtIndices.push_back(0);
        }
        // The draw ranges are recomputed from the grown arrays before the upload, and the upload
        // is awaited before the output buffers are sized and the data marked uploaded.
        workload.updateDrawRanges();
        workload.uploadDrawData(&worker, &uploader);
        uploader.waitForUploads();
        workload.ensureOutputBuffers(&worker);
        workload.markDrawDataUploaded();
    }

    // The inner block closes the worker scope before the trace is read. The cast assumes the
    // worker's command list is the null back end's, and the trace is returned as a copy.
    template <typename Pass> nerith_null::NullTrace record(Pass& pass) {
        {
            Kova::RenderWorkerScope scope(&worker);
            pass.recordCommandList(&worker, &library, workload.outputBuffers);
        }
        // The calls of the pass, without the scope's closing "end".
        nerith_null::NullTrace trace = dynamic_cast<nerith_null::NullCommandList*>(worker.commandList.get())->trace;
        if (!trace.empty() && trace.back() == "end") {
            trace.pop_back();
        }
        return trace;
    }

    std::string label(uint32_t output) const {
        return nerith_null::labelOf(workload.outputBuffers[output].buffer.get());
    }

    // The defaults give the previous frame weight 0 and the current frame weight 1.
    Kova::RSPPrepareParams params(float prev = 0.0f, float cur = 1.0f) {
        return Kova::RSPPrepareParams::of(workload, prev, cur);
    }

    nerith_null::NullInterface renderInterface;
    // The device is declared before the worker and the uploader, so it is already constructed when
    // the initializer list passes its address to them.
    nerith_null::NullDevice device;
    Kova::ShaderLibrary library;
    Kova::RenderWorker worker;
    Kova::BufferUploader uploader;
    Kova::Workload workload;
};

// The group count is the vertex count divided by 64, rounded up: 1 and 64 vertices give one group
// and 65 give two. The pass puts stage-2 barriers on the three screen outputs, binds the process
// pipeline with 16 bytes of push constants, dispatches, then puts stage-1 barriers on the same
// outputs.
TEST_F(NullVertexProcessing, ProcessPassIsBracketedByBarriersAndDispatchesGroupsOf64) {
    using namespace Kova::OutputBufferSlot;
    for (const auto& [vertices, groups] : std::vector<std::pair<uint32_t, uint32_t>>{{1, 1}, {64, 1}, {65, 2}}) {
        SCOPED_TRACE(vertices);
        // The workload is emptied on each round so that the vertex count is exactly this round's
        // value.
        workload.reset();
        addVertices(vertices);
        Kova::RSPProcessor processor(&device);
        processor.prepare(params());
        // The list leaves off the last ":2", which the first expected line appends; the closing
        // barrier line builds its own ":1" list.
        const std::string outputs = " " + label(ScreenPositions) + ":2 " + label(TexCoords) + ":2 " + label(Colors);
        const nerith_null::NullTrace expected = {
            "barriers 2" + outputs + ":2",
            "setPipeline " + nerith_null::labelOf(library.rspProcess.pipeline.get()),
            "setComputePipelineLayout " + nerith_null::labelOf(library.rspProcess.pipelineLayout.get()),
            "setComputePushConstants 0 0 16",
            "setComputeDescriptorSet " + nerith_null::labelOf(processor.processSet->descriptorSet.get()) + " 0",
            "dispatch " + std::to_string(groups) + " 1 1",
            "barriers 1 " + label(ScreenPositions) + ":1 " + label(TexCoords) + ":1 " + label(Colors) + ":1",
        };
        EXPECT_EQ(record(processor), expected);
    }
}

TEST_F(NullVertexProcessing, SecondPrepareCoversOnlyTheNewVertices) {
    using namespace Kova::OutputBufferSlot;
    Kova::RSPProcessor processor(&device);
    addVertices(65);
    // The two frame weights pass straight into the process constants.
    processor.prepare(params(0.25f, 0.75f));
    EXPECT_EQ(processor.processCB.vertexStart, 0u);
    EXPECT_EQ(processor.processCB.vertexCount, 65u);
    EXPECT_EQ(processor.processCB.prevFrameWeight, 0.25f);
    EXPECT_EQ(processor.processCB.curFrameWeight, 0.75f);
    addVertices(10);
    processor.prepare(params());
    // The second prepare starts where the first stopped, at vertex 65, and covers only the 10
    // vertices added since.
    EXPECT_EQ(processor.processCB.vertexStart, 65u);
    EXPECT_EQ(processor.processCB.vertexCount, 10u);
    // The written offsets are bytes over all 75 vertices: 16 per vertex for screen positions and
    // colours (1200) and 8 for texture coordinates (600).
    EXPECT_EQ(workload.outputBuffers[ScreenPositions].written, 75u * 16);
    EXPECT_EQ(workload.outputBuffers[TexCoords].written, 75u * 8);
    EXPECT_EQ(workload.outputBuffers[Colors].written, 75u * 16);
    // The world outputs belong to the world pass.
    EXPECT_EQ(workload.outputBuffers[WorldPositions].written, 0u);
    // After a reset of the offsets the whole list is covered again.
    workload.resetVertexOutputs();
    // With the offsets back at zero, the prepare covers vertices 0 to 75.
    processor.prepare(params());
    EXPECT_EQ(processor.processCB.vertexStart, 0u);
    EXPECT_EQ(processor.processCB.vertexCount, 75u);
    // Offsets past the list (a workload that shrank without a reset) give no vertices.
    workload.outputBuffers[ScreenPositions].written = 100u * 16;
    // Setting only the screen-position offset to 1600 bytes, or 100 vertices at 16 bytes, past the
    // 75 present is enough to give a count of zero.
    processor.prepare(params());
    EXPECT_EQ(processor.processCB.vertexCount, 0u);
}

TEST_F(NullVertexProcessing, NoNewVerticesRecordsOnlyAPendingModifyPass) {
    using namespace Kova::OutputBufferSlot;
    Kova::RSPProcessor processor(&device);
    addVertices(3);
    processor.prepare(params());
    // A second prepare with no vertices added finds nothing new, so the record that follows is
    // empty.
    processor.prepare(params());
    EXPECT_EQ(processor.processCB.vertexCount, 0u);
    EXPECT_TRUE(record(processor).empty());

    // The list holds two pairs of words, which matches the modify count of 2 checked below.
    workload.drawData.modifyPosUints = {2 * 1, 0x00100020u, 2 * 2 + 1, 0x8000u};
    // The modify list goes through the same range update, upload and wait as the vertices before
    // the next prepare.
    workload.updateDrawRanges();
    workload.uploadDrawData(&worker, &uploader);
    uploader.waitForUploads();
    processor.prepare(params());
    EXPECT_EQ(processor.modifyCB.modifyCount, 2u);
    const std::string screen = label(ScreenPositions);
    // The modify pass touches only the screen positions, pushes 4 bytes of constants and needs a
    // single group for its two entries.
    const nerith_null::NullTrace expected = {
        "barriers 2 " + screen + ":2",
        "setPipeline " + nerith_null::labelOf(library.rspModify.pipeline.get()),
        "setComputePipelineLayout " + nerith_null::labelOf(library.rspModify.pipelineLayout.get()),
        "setComputePushConstants 0 0 4",
        "setComputeDescriptorSet " + nerith_null::labelOf(processor.modifySet->descriptorSet.get()) + " 0",
        "dispatch 1 1 1",
        "barriers 1 " + screen + ":1",
    };
    EXPECT_EQ(record(processor), expected);
    // The modify pass writes into the screen positions the process pass wrote.
    const auto* set = dynamic_cast<nerith_null::NullDescriptorSet*>(processor.modifySet->descriptorSet.get());
    EXPECT_EQ(set->bound.at(processor.modifySet->screenPos), screen);
}

TEST_F(NullVertexProcessing, WorldPassRunsOnlyForNewVerticesAndLeavesTheScreenOutputs) {
    using namespace Kova::OutputBufferSlot;
    Kova::RSPWorld world(&device);
    // Never prepared, or nothing new: nothing is recorded.
    EXPECT_TRUE(record(world).empty());
    // With 70 vertices the world pass needs two groups of 64. Each of its three outputs advances
    // by 16 bytes per vertex, or 1120 bytes, while the screen positions stay at zero.
    addVertices(70);
    world.prepare(params(0.5f, 1.0f));
    EXPECT_EQ(world.worldCB.vertexCount, 70u);
    EXPECT_EQ(world.worldCB.prevFrameWeight, 0.5f);
    EXPECT_EQ(workload.outputBuffers[WorldPositions].written, 70u * 16);
    EXPECT_EQ(workload.outputBuffers[WorldNormals].written, 70u * 16);
    EXPECT_EQ(workload.outputBuffers[WorldVelocities].written, 70u * 16);
    EXPECT_EQ(workload.outputBuffers[ScreenPositions].written, 0u);
    const std::string outputs = label(WorldPositions) + ":2 " + label(WorldNormals) + ":2 " + label(WorldVelocities);
    const nerith_null::NullTrace trace = record(world);
    // Only the barriers, the pipeline and the dispatch are checked; the entries at indices 2 to 4
    // are the layout, push-constant and descriptor-set calls.
    ASSERT_EQ(trace.size(), 7u);
    EXPECT_EQ(trace[0], "barriers 2 " + outputs + ":2");
    EXPECT_EQ(trace[1], "setPipeline " + nerith_null::labelOf(library.rspWorld.pipeline.get()));
    EXPECT_EQ(trace[5], "dispatch 2 1 1");
    // Later compute passes read the world outputs.
    EXPECT_EQ(trace[6], "barriers 2 " + label(WorldPositions) + ":1 " + label(WorldNormals) + ":1 " +
                            label(WorldVelocities) + ":1");
    // After a second prepare with no new vertices, the world pass again records nothing.
    world.prepare(params());
    EXPECT_TRUE(record(world).empty());
}

} // namespace vertex_processing_test
