/*
 * Turns the draw data gathered for a frame into GPU compute work. RSPProcessor writes screen
 * positions, texture coordinates and colours, then applies position modifications. RSPWorld writes
 * world-space positions, normals and velocities. Each prepare binds the draw-data and output
 * buffers to the pass's descriptor set, claims the range of new vertices in the outputs and fills
 * the push-constant block. recordCommandList then records barriers and a dispatch sized by that
 * block, so prepare must run first. Repeated prepares append after earlier writes, because output
 * offsets only grow.
 */
#include <initializer_list>

#include <kova/render_worker.h>
#include <kova/rsp_processor.h>
#include <kova/shader_library.h>

namespace Kova {

namespace {

// Binds the GPU buffer of a draw-data list through its typed view `view` (none while the
// list has no views yet). A list without a GPU buffer is left unbound.
void bindDrawList(nerith::RenderDescriptorSet* set, uint32_t index, const BufferPair& pair, size_t view = 0) {
    if (pair.gpuBuffer == nullptr) {
        return;
    }
    // A view index past the list's views binds the buffer with no typed view rather than failing.
    const nerith::RenderBufferFormattedView* formatted = view < pair.views.size() ? pair.views[view].get() : nullptr;
    set->setBuffer(index, pair.gpuBuffer.get(), 0, nullptr, formatted);
}

void bindStructuredBuffer(nerith::RenderDescriptorSet* set, uint32_t index, const nerith::RenderBuffer* buffer,
                          uint32_t stride) {
    if (buffer == nullptr) {
        return;
    }
    // The view starts at element 0 with each element `stride` bytes, so the shader indexes whole
    // records, such as 64-byte matrices.
    const nerith::RenderBufferStructuredView view = {stride, 0};
    set->setBuffer(index, buffer, 0, &view, nullptr);
}

// The vertices of the draw data past the output's write offset (in `bytesPerVertex`), and
// the offsets of `outputs` advanced past them.
void claimNewVertices(const RSPPrepareParams& params, const uint32_t (&outputs)[3], const uint32_t (&bytes)[3],
                      RSPProcessCB& cb) {
    OutputBuffers& out = *params.outputBuffers;
    const uint32_t total = params.drawData->vertexCount();
    // The start comes from the first output only. For example, 1600 bytes written at 16 bytes each
    // gives start 100. With 250 vertices in the draw data the count is 150, which advances the
    // three outputs by 2400, 1200 and 2400 bytes for sizes 16, 8 and 16.
    const uint32_t start = uint32_t(out[outputs[0]].written / bytes[0]);
    cb.vertexStart = start;
    // Offsets left past the vertex count (never reset) give no vertices rather than wrap.
    cb.vertexCount = total > start ? total - start : 0;
    cb.prevFrameWeight = params.prevFrameWeight;
    cb.curFrameWeight = params.curFrameWeight;
    // All three offsets move by the same vertex count, so their element indices stay aligned.
    for (uint32_t k = 0; k < 3; k++) {
        out[outputs[k]].written += uint64_t(cb.vertexCount) * bytes[k];
    }
}

void recordOutputBarriers(RenderWorker* worker, nerith::RenderBarrierStages stages,
                          nerith::RenderBufferAccessBits access, OutputBuffers& outputs,
                          std::initializer_list<uint32_t> slots) {
    // Holds at most three barriers. Further slots, and outputs without a buffer, are left out.
    nerith::RenderBufferBarrier barriers[3];
    uint32_t count = 0;
    for (uint32_t slot : slots) {
        if (outputs[slot].buffer != nullptr && count < 3) {
            barriers[count++] = {outputs[slot].buffer.get(), access};
        }
    }
    worker->commandList->barriers(stages, barriers, count, nullptr, 0);
}

void recordRSPPass(RenderWorker* worker, const PipelineRecord& record, nerith::RenderDescriptorSet* set,
                   const void* constants, uint32_t size, uint32_t items) {
    nerith::RenderCommandList* list = worker->commandList.get();
    list->setPipeline(record.pipeline.get());
    list->setComputePipelineLayout(record.pipelineLayout.get());
    // The whole push-constant block is sent from offset 0 on each pass.
    list->setComputePushConstants(0, constants, 0, size);
    list->setComputeDescriptorSet(set, 0);
    // rspGroupCount turns the item count into the number of one-dimensional workgroups.
    list->dispatch(rspGroupCount(items), 1, 1);
}

} // namespace

RSPProcessor::RSPProcessor(nerith::RenderDevice* device)
    : processSet(std::make_unique<RSPProcessDescriptorSet>(device)),
      modifySet(std::make_unique<RSPModifyDescriptorSet>(device)) {}

RSPProcessor::~RSPProcessor() {
    modifySet.reset();
    processSet.reset();
}

void RSPProcessor::prepare(const RSPPrepareParams& params) {
    using namespace DrawBufferSlot;
    // These byte sizes per vertex match the strides bound for dstPos, dstTc and dstCol below.
    claimNewVertices(params, {OutputBufferSlot::ScreenPositions, OutputBufferSlot::TexCoords, OutputBufferSlot::Colors},
                     {16, 8, 16}, processCB);

    const DrawBuffers& draw = *params.drawBuffers;
    const OutputBuffers& out = *params.outputBuffers;
    const RSPProcessDescriptorSet& p = *processSet;
    nerith::RenderDescriptorSet* set = p.descriptorSet.get();
    bindDrawList(set, p.srcPos, draw[Positions]);
    bindDrawList(set, p.srcVel, draw[Velocities]);
    bindDrawList(set, p.srcTc, draw[TexCoords]);
    bindDrawList(set, p.srcTcVel, draw[TexCoordVelocities]);
    // ColorsOrNormals carries two typed views over one buffer: view 0 feeds colours and view 1
    // feeds normals.
    bindDrawList(set, p.srcCol, draw[ColorsOrNormals], 0);
    bindDrawList(set, p.srcNorm, draw[ColorsOrNormals], 1);
    bindDrawList(set, p.srcViewProjIndices, draw[ViewProjIndices]);
    bindDrawList(set, p.srcWorldIndices, draw[WorldIndices]);
    bindDrawList(set, p.srcFogIndices, draw[FogIndices]);
    bindDrawList(set, p.srcLightIndices, draw[LightIndices]);
    bindDrawList(set, p.srcLightCounts, draw[LightCounts]);
    bindDrawList(set, p.srcLookAtIndices, draw[LookAtIndices]);
    bindStructuredBuffer(set, p.rspViewportVector, draw[Viewports].gpuBuffer.get(), sizeof(RSPViewport));
    bindStructuredBuffer(set, p.rspFogVector, draw[Fog].gpuBuffer.get(), sizeof(RSPFog));
    bindStructuredBuffer(set, p.rspLightVector, draw[Lights].gpuBuffer.get(), sizeof(RSPLight));
    bindStructuredBuffer(set, p.rspLookAtVector, draw[LookAt].gpuBuffer.get(), sizeof(RSPLookAt));
    bindStructuredBuffer(set, p.viewProjTransforms, draw[ViewProjTransforms].gpuBuffer.get(), 64);
    bindStructuredBuffer(set, p.worldTransforms, draw[WorldTransforms].gpuBuffer.get(), 64);
    bindStructuredBuffer(set, p.dstPos, out[OutputBufferSlot::ScreenPositions].buffer.get(), 16);
    bindStructuredBuffer(set, p.dstTc, out[OutputBufferSlot::TexCoords].buffer.get(), 8);
    bindStructuredBuffer(set, p.dstCol, out[OutputBufferSlot::Colors].buffer.get(), 16);

    // Two uints make one modification, so 10 uints give 5. An odd trailing uint is dropped by the
    // division.
    modifyCB.modifyCount = uint32_t(params.drawData->modifyPosUints.size() / 2);
    const RSPModifyDescriptorSet& m = *modifySet;
    bindDrawList(m.descriptorSet.get(), m.srcModifyPos, draw[ModifyPositions]);
    // The modify pass writes into the same screen-position buffer that the process pass fills.
    bindStructuredBuffer(m.descriptorSet.get(), m.screenPos, out[OutputBufferSlot::ScreenPositions].buffer.get(), 16);
}

void RSPProcessor::recordCommandList(RenderWorker* worker, const ShaderLibrary* library, OutputBuffers& outputBuffers) {
    using namespace OutputBufferSlot;
    // A frame with no new vertices records nothing for this pass, but the modify pass below may
    // still run.
    if (processCB.vertexCount != 0) {
        // Outputs are made writable by compute before the dispatch and readable by graphics after
        // it, so draws see the finished data.
        recordOutputBarriers(worker, nerith::RenderBarrierStage::COMPUTE, nerith::RenderBufferAccess::WRITE,
                             outputBuffers, {ScreenPositions, TexCoords, Colors});
        recordRSPPass(worker, library->rspProcess, processSet->descriptorSet.get(), &processCB, sizeof(processCB),
                      processCB.vertexCount);
        recordOutputBarriers(worker, nerith::RenderBarrierStage::GRAPHICS, nerith::RenderBufferAccess::READ,
                             outputBuffers, {ScreenPositions, TexCoords, Colors});
    }
    // This pass runs after the process pass, so modifications land on positions already written.
    // Its own barriers order it after the earlier graphics-read transition.
    if (modifyCB.modifyCount != 0) {
        recordOutputBarriers(worker, nerith::RenderBarrierStage::COMPUTE, nerith::RenderBufferAccess::WRITE,
                             outputBuffers, {ScreenPositions});
        recordRSPPass(worker, library->rspModify, modifySet->descriptorSet.get(), &modifyCB, sizeof(modifyCB),
                      modifyCB.modifyCount);
        recordOutputBarriers(worker, nerith::RenderBarrierStage::GRAPHICS, nerith::RenderBufferAccess::READ,
                             outputBuffers, {ScreenPositions});
    }
}

RSPWorld::RSPWorld(nerith::RenderDevice* device) : worldSet(std::make_unique<RSPWorldDescriptorSet>(device)) {}

RSPWorld::~RSPWorld() {
    worldSet.reset();
}

void RSPWorld::prepare(const RSPPrepareParams& params) {
    using namespace DrawBufferSlot;
    // All three world outputs use 16 bytes per vertex, and the claim is counted from
    // WorldPositions.
    claimNewVertices(
        params, {OutputBufferSlot::WorldPositions, OutputBufferSlot::WorldNormals, OutputBufferSlot::WorldVelocities},
        {16, 16, 16}, worldCB);

    const DrawBuffers& draw = *params.drawBuffers;
    const OutputBuffers& out = *params.outputBuffers;
    const RSPWorldDescriptorSet& w = *worldSet;
    nerith::RenderDescriptorSet* set = w.descriptorSet.get();
    bindDrawList(set, w.srcPos, draw[Positions]);
    bindDrawList(set, w.srcVel, draw[Velocities]);
    bindDrawList(set, w.srcNorm, draw[ColorsOrNormals], 1);
    bindDrawList(set, w.srcIndices, draw[WorldIndices]);
    bindStructuredBuffer(set, w.worldMats, draw[WorldTransforms].gpuBuffer.get(), 64);
    // The inverse-transpose and previous-frame world matrices are bound with the same 64-byte
    // stride as the current world matrices.
    bindStructuredBuffer(set, w.invTWorldMats, draw[InvTWorldTransforms].gpuBuffer.get(), 64);
    bindStructuredBuffer(set, w.prevWorldMats, draw[PrevWorldTransforms].gpuBuffer.get(), 64);
    bindStructuredBuffer(set, w.dstPos, out[OutputBufferSlot::WorldPositions].buffer.get(), 16);
    bindStructuredBuffer(set, w.dstNorm, out[OutputBufferSlot::WorldNormals].buffer.get(), 16);
    bindStructuredBuffer(set, w.dstVel, out[OutputBufferSlot::WorldVelocities].buffer.get(), 16);
}

void RSPWorld::recordCommandList(RenderWorker* worker, const ShaderLibrary* library, OutputBuffers& outputBuffers) {
    using namespace OutputBufferSlot;
    if (worldCB.vertexCount == 0) {
        return;
    }
    recordOutputBarriers(worker, nerith::RenderBarrierStage::COMPUTE, nerith::RenderBufferAccess::WRITE, outputBuffers,
                         {WorldPositions, WorldNormals, WorldVelocities});
    recordRSPPass(worker, library->rspWorld, worldSet->descriptorSet.get(), &worldCB, sizeof(worldCB),
                  worldCB.vertexCount);
    // Unlike the process pass, these outputs end readable by compute rather than by graphics.
    recordOutputBarriers(worker, nerith::RenderBarrierStage::COMPUTE, nerith::RenderBufferAccess::READ, outputBuffers,
                         {WorldPositions, WorldNormals, WorldVelocities});
}

} // namespace Kova
