#include <initializer_list>

#include <kova/render_worker.h>
#include <kova/rsp_processor.h>
#include <kova/shader_library.h>

namespace Kova {

namespace {

// Binds the GPU buffer of a draw-data list through its typed view `view` (none while the
// list has no views yet). A list without a GPU buffer is left unbound.
void bindTyped(nerith::RenderDescriptorSet* set, uint32_t index, const BufferPair& pair, size_t view = 0) {
    if (pair.gpuBuffer == nullptr) {
        return;
    }
    const nerith::RenderBufferFormattedView* formatted = view < pair.views.size() ? pair.views[view].get() : nullptr;
    set->setBuffer(index, pair.gpuBuffer.get(), 0, nullptr, formatted);
}

void bindStructured(nerith::RenderDescriptorSet* set, uint32_t index, const nerith::RenderBuffer* buffer,
                    uint32_t stride) {
    if (buffer == nullptr) {
        return;
    }
    const nerith::RenderBufferStructuredView view = {stride, 0};
    set->setBuffer(index, buffer, 0, &view, nullptr);
}

// The vertices of the draw data past the output's write offset (in `bytesPerVertex`), and
// the offsets of `outputs` advanced past them.
void claimVertices(const RSPPrepareParams& params, const uint32_t (&outputs)[3], const uint32_t (&bytes)[3],
                   RSPProcessCB& cb) {
    OutputBuffers& out = *params.outputBuffers;
    const uint32_t total = params.drawData->vertexCount();
    const uint32_t start = uint32_t(out[outputs[0]].written / bytes[0]);
    cb.vertexStart = start;
    // Offsets left past the vertex count (never reset) give no vertices rather than wrap.
    cb.vertexCount = total > start ? total - start : 0;
    cb.prevFrameWeight = params.prevFrameWeight;
    cb.curFrameWeight = params.curFrameWeight;
    for (uint32_t k = 0; k < 3; k++) {
        out[outputs[k]].written += uint64_t(cb.vertexCount) * bytes[k];
    }
}

void recordBarriers(RenderWorker* worker, nerith::RenderBarrierStages stages, nerith::RenderBufferAccessBits access,
                    OutputBuffers& outputs, std::initializer_list<uint32_t> slots) {
    nerith::RenderBufferBarrier barriers[3];
    uint32_t count = 0;
    for (uint32_t slot : slots) {
        if (outputs[slot].buffer != nullptr && count < 3) {
            barriers[count++] = {outputs[slot].buffer.get(), access};
        }
    }
    worker->commandList->barriers(stages, barriers, count, nullptr, 0);
}

void recordPass(RenderWorker* worker, const PipelineRecord& record, nerith::RenderDescriptorSet* set,
                const void* constants, uint32_t size, uint32_t items) {
    nerith::RenderCommandList* list = worker->commandList.get();
    list->setPipeline(record.pipeline.get());
    list->setComputePipelineLayout(record.pipelineLayout.get());
    list->setComputePushConstants(0, constants, 0, size);
    list->setComputeDescriptorSet(set, 0);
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
    claimVertices(params, {OutputBufferSlot::ScreenPositions, OutputBufferSlot::TexCoords, OutputBufferSlot::Colors},
                  {16, 8, 16}, processCB);

    const DrawBuffers& draw = *params.drawBuffers;
    const OutputBuffers& out = *params.outputBuffers;
    const RSPProcessDescriptorSet& p = *processSet;
    nerith::RenderDescriptorSet* set = p.descriptorSet.get();
    bindTyped(set, p.srcPos, draw[Positions]);
    bindTyped(set, p.srcVel, draw[Velocities]);
    bindTyped(set, p.srcTc, draw[TexCoords]);
    bindTyped(set, p.srcTcVel, draw[TexCoordVelocities]);
    bindTyped(set, p.srcCol, draw[ColorsOrNormals], 0);
    bindTyped(set, p.srcNorm, draw[ColorsOrNormals], 1);
    bindTyped(set, p.srcViewProjIndices, draw[ViewProjIndices]);
    bindTyped(set, p.srcWorldIndices, draw[WorldIndices]);
    bindTyped(set, p.srcFogIndices, draw[FogIndices]);
    bindTyped(set, p.srcLightIndices, draw[LightIndices]);
    bindTyped(set, p.srcLightCounts, draw[LightCounts]);
    bindTyped(set, p.srcLookAtIndices, draw[LookAtIndices]);
    bindStructured(set, p.rspViewportVector, draw[Viewports].gpuBuffer.get(), sizeof(RSPViewport));
    bindStructured(set, p.rspFogVector, draw[Fog].gpuBuffer.get(), sizeof(RSPFog));
    bindStructured(set, p.rspLightVector, draw[Lights].gpuBuffer.get(), sizeof(RSPLight));
    bindStructured(set, p.rspLookAtVector, draw[LookAt].gpuBuffer.get(), sizeof(RSPLookAt));
    bindStructured(set, p.viewProjTransforms, draw[ViewProjTransforms].gpuBuffer.get(), 64);
    bindStructured(set, p.worldTransforms, draw[WorldTransforms].gpuBuffer.get(), 64);
    bindStructured(set, p.dstPos, out[OutputBufferSlot::ScreenPositions].buffer.get(), 16);
    bindStructured(set, p.dstTc, out[OutputBufferSlot::TexCoords].buffer.get(), 8);
    bindStructured(set, p.dstCol, out[OutputBufferSlot::Colors].buffer.get(), 16);

    modifyCB.modifyCount = uint32_t(params.drawData->modifyPosUints.size() / 2);
    const RSPModifyDescriptorSet& m = *modifySet;
    bindTyped(m.descriptorSet.get(), m.srcModifyPos, draw[ModifyPositions]);
    bindStructured(m.descriptorSet.get(), m.screenPos, out[OutputBufferSlot::ScreenPositions].buffer.get(), 16);
}

void RSPProcessor::recordCommandList(RenderWorker* worker, const ShaderLibrary* library,
                                     OutputBuffers& outputBuffers) {
    using namespace OutputBufferSlot;
    if (processCB.vertexCount != 0) {
        recordBarriers(worker, nerith::RenderBarrierStage::COMPUTE, nerith::RenderBufferAccess::WRITE, outputBuffers,
                       {ScreenPositions, TexCoords, Colors});
        recordPass(worker, library->rspProcess, processSet->descriptorSet.get(), &processCB, sizeof(processCB),
                   processCB.vertexCount);
        recordBarriers(worker, nerith::RenderBarrierStage::GRAPHICS, nerith::RenderBufferAccess::READ, outputBuffers,
                       {ScreenPositions, TexCoords, Colors});
    }
    if (modifyCB.modifyCount != 0) {
        recordBarriers(worker, nerith::RenderBarrierStage::COMPUTE, nerith::RenderBufferAccess::WRITE, outputBuffers,
                       {ScreenPositions});
        recordPass(worker, library->rspModify, modifySet->descriptorSet.get(), &modifyCB, sizeof(modifyCB),
                   modifyCB.modifyCount);
        recordBarriers(worker, nerith::RenderBarrierStage::GRAPHICS, nerith::RenderBufferAccess::READ, outputBuffers,
                       {ScreenPositions});
    }
}

RSPWorld::RSPWorld(nerith::RenderDevice* device) : worldSet(std::make_unique<RSPWorldDescriptorSet>(device)) {}

RSPWorld::~RSPWorld() {
    worldSet.reset();
}

void RSPWorld::prepare(const RSPPrepareParams& params) {
    using namespace DrawBufferSlot;
    claimVertices(params,
                  {OutputBufferSlot::WorldPositions, OutputBufferSlot::WorldNormals, OutputBufferSlot::WorldVelocities},
                  {16, 16, 16}, worldCB);

    const DrawBuffers& draw = *params.drawBuffers;
    const OutputBuffers& out = *params.outputBuffers;
    const RSPWorldDescriptorSet& w = *worldSet;
    nerith::RenderDescriptorSet* set = w.descriptorSet.get();
    bindTyped(set, w.srcPos, draw[Positions]);
    bindTyped(set, w.srcVel, draw[Velocities]);
    bindTyped(set, w.srcNorm, draw[ColorsOrNormals], 1);
    bindTyped(set, w.srcIndices, draw[WorldIndices]);
    bindStructured(set, w.worldMats, draw[WorldTransforms].gpuBuffer.get(), 64);
    bindStructured(set, w.invTWorldMats, draw[InvTWorldTransforms].gpuBuffer.get(), 64);
    bindStructured(set, w.prevWorldMats, draw[PrevWorldTransforms].gpuBuffer.get(), 64);
    bindStructured(set, w.dstPos, out[OutputBufferSlot::WorldPositions].buffer.get(), 16);
    bindStructured(set, w.dstNorm, out[OutputBufferSlot::WorldNormals].buffer.get(), 16);
    bindStructured(set, w.dstVel, out[OutputBufferSlot::WorldVelocities].buffer.get(), 16);
}

void RSPWorld::recordCommandList(RenderWorker* worker, const ShaderLibrary* library, OutputBuffers& outputBuffers) {
    using namespace OutputBufferSlot;
    if (worldCB.vertexCount == 0) {
        return;
    }
    recordBarriers(worker, nerith::RenderBarrierStage::COMPUTE, nerith::RenderBufferAccess::WRITE, outputBuffers,
                   {WorldPositions, WorldNormals, WorldVelocities});
    recordPass(worker, library->rspWorld, worldSet->descriptorSet.get(), &worldCB, sizeof(worldCB),
               worldCB.vertexCount);
    recordBarriers(worker, nerith::RenderBarrierStage::COMPUTE, nerith::RenderBufferAccess::READ, outputBuffers,
                   {WorldPositions, WorldNormals, WorldVelocities});
}

} // namespace Kova
