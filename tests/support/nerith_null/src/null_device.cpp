/*
 * Implements the recording null back end. Each constructor builds a short detail string from its
 * description and passes it with a kind word to NullObject, which takes a number and logs the
 * creation under the shared mutex. Each command-list method turns its arguments into one line of
 * text through labelOf, reference and std::to_string, and appends it to the list's trace.
 * copyBuffer also copies bytes between the host-side buffers. executeCommandLists snapshots those
 * traces into the queue and counts fence signals. The device's factory methods either forward the
 * shared log into a new object or return null for the features this back end does not have.
 */
#include "nerith_null/null_device.h"

#include <algorithm>
#include <cstring>
#include <sstream>

namespace nerith_null {

namespace {

// Writes in lower-case hex with a "0x" prefix, e.g. 16 gives "0x10" and 0 gives "0x0".
std::string hex(uint32_t value) {
    std::ostringstream text;
    text << "0x" << std::hex << value;
    return text.str();
}

// A buffer reference as "<label>+<offset>": buffer#3 at offset 64 gives "buffer#3+64", and a null
// buffer at 0 gives "null+0".
std::string reference(const nerith::RenderBufferReference& ref) {
    return labelOf(ref.ref) + "+" + std::to_string(ref.offset);
}

} // namespace

// The parameter `log` is moved into the member, so the body must use this->log. The moved-from
// parameter is empty.
NullObject::NullObject(std::shared_ptr<NullLog> log, const char* kind, const std::string& detail)
    : log(std::move(log)), objectKind(kind), objectId(0) {
    // The id is taken and the event pushed under one lock, so the order of create events matches
    // the order of ids across threads.
    std::lock_guard<std::mutex> lock(this->log->mutex);
    objectId = this->log->nextId++;
    // label() reads objectId, so it must come after the id is assigned.
    std::string event = "create " + label();
    if (!detail.empty()) {
        event += " " + detail;
    }
    this->log->events.push_back(event);
}

// The object's own log pointer keeps the log alive here even after the device is gone.
NullObject::~NullObject() {
    std::lock_guard<std::mutex> lock(log->mutex);
    log->events.push_back("destroy " + label());
}

// E.g. kind "buffer" and id 3 give "buffer#3".
std::string NullObject::label() const {
    return std::string(objectKind) + "#" + std::to_string(objectId);
}

// The format is logged as its integer value.
NullBufferFormattedView::NullBufferFormattedView(std::shared_ptr<NullLog> log, nerith::RenderFormat format)
    : NullObject(std::move(log), "view", "format=" + std::to_string(uint32_t(format))), format(format) {}

// Gives e.g. "size=256 heap=2 flags=0x0". heapType is logged as an integer and flags as hex.
NullBuffer::NullBuffer(std::shared_ptr<NullLog> log, const nerith::RenderBufferDesc& desc)
    : NullObject(std::move(log), "buffer",
                 "size=" + std::to_string(desc.size) + " heap=" + std::to_string(uint32_t(desc.heapType)) +
                     " flags=" + hex(desc.flags)),
      desc(desc), memory(desc.size, 0) {}

// Subresource and read range are ignored. Every map returns the same pointer to the whole buffer.
void* NullBuffer::map(uint32_t, const nerith::RenderRange*) {
    mapCount++;
    return memory.data();
}

// With no written range, the whole buffer is recorded: for a 256-byte buffer, the range from 0 and
// 256.
void NullBuffer::unmap(uint32_t, const nerith::RenderRange* writtenRange) {
    writtenRanges.push_back(writtenRange != nullptr ? *writtenRange : nerith::RenderRange{0, desc.size});
}

// The view takes the buffer's log but no link to the buffer, so it can be destroyed in any order
// relative to it.
std::unique_ptr<nerith::RenderBufferFormattedView> NullBuffer::createBufferFormattedView(nerith::RenderFormat format) {
    return std::make_unique<NullBufferFormattedView>(log, format);
}

NullTextureView::NullTextureView(std::shared_ptr<NullLog> log, const nerith::RenderTextureViewDesc& desc)
    : NullObject(std::move(log), "textureView"), desc(desc) {}

// The detail is "<width>x<height> format=<n> samples=<count>", with the format as an integer.
NullTexture::NullTexture(std::shared_ptr<NullLog> log, const nerith::RenderTextureDesc& desc)
    : NullObject(std::move(log), "texture",
                 std::to_string(desc.width) + "x" + std::to_string(desc.height) +
                     " format=" + std::to_string(uint32_t(desc.format)) +
                     " samples=" + std::to_string(desc.multisampling.sampleCount)),
      desc(desc) {}

// The view gets the texture's log. Its description is copied, and nothing ties the view to this
// texture.
std::unique_ptr<nerith::RenderTextureView> NullTexture::createTextureView(const nerith::RenderTextureViewDesc& desc) {
    return std::make_unique<NullTextureView>(log, desc);
}

// A null entry point becomes an empty string in both the log and the field, because a std::string
// cannot be built from null.
NullShader::NullShader(std::shared_ptr<NullLog> log, const void* data, uint64_t size, const char* entryPoint,
                       nerith::RenderShaderFormat format)
    : NullObject(std::move(log), "shader",
                 std::string(entryPoint != nullptr ? entryPoint : "") + " size=" + std::to_string(size)),
      code(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + (data != nullptr ? size : 0)),
      entryPoint(entryPoint != nullptr ? entryPoint : ""), format(format) {}

NullSampler::NullSampler(std::shared_ptr<NullLog> log, const nerith::RenderSamplerDesc& desc)
    : NullObject(std::move(log), "sampler"), desc(desc) {}

// Copies each range of the description into owned storage, so the caller's arrays may be freed
// once creation returns.
NullDescriptorSetLayout copyDescriptorSetDesc(const nerith::RenderDescriptorSetDesc& desc) {
    NullDescriptorSetLayout layout;
    for (uint32_t i = 0; i < desc.descriptorRangesCount; i++) {
        const nerith::RenderDescriptorRange& range = desc.descriptorRanges[i];
        NullDescriptorRange copy;
        copy.type = range.type;
        copy.count = range.count;
        copy.binding = range.binding;
        // A range with immutable samplers takes `count` pointers from that array. One with none
        // keeps an empty vector.
        if (range.immutableSampler != nullptr) {
            copy.immutableSamplers.assign(range.immutableSampler, range.immutableSampler + range.count);
        }
        layout.ranges.push_back(std::move(copy));
    }
    layout.lastRangeIsBoundless = desc.lastRangeIsBoundless;
    layout.boundlessRangeSize = desc.boundlessRangeSize;
    return layout;
}

// The log line gives only the range count, e.g. "ranges=2".
NullDescriptorSet::NullDescriptorSet(std::shared_ptr<NullLog> log, const nerith::RenderDescriptorSetDesc& desc)
    : NullObject(std::move(log), "descriptorSet", "ranges=" + std::to_string(desc.descriptorRangesCount)),
      layout(copyDescriptorSetDesc(desc)) {}

// Only the buffer's label is kept. Size and views are ignored, and binding a second time replaces
// the earlier label.
void NullDescriptorSet::setBuffer(uint32_t descriptorIndex, const nerith::RenderBuffer* buffer, uint64_t,
                                  const nerith::RenderBufferStructuredView*, const nerith::RenderBufferFormattedView*) {
    bound[descriptorIndex] = labelOf(buffer);
}

// Only the texture's label is kept. The layout and view are ignored.
void NullDescriptorSet::setTexture(uint32_t descriptorIndex, const nerith::RenderTexture* texture,
                                   nerith::RenderTextureLayout, const nerith::RenderTextureView*) {
    bound[descriptorIndex] = labelOf(texture);
}

void NullDescriptorSet::setSampler(uint32_t descriptorIndex, const nerith::RenderSampler* sampler) {
    bound[descriptorIndex] = labelOf(sampler);
}

void NullDescriptorSet::setAccelerationStructure(uint32_t descriptorIndex,
                                                 const nerith::RenderAccelerationStructure* accelerationStructure) {
    // No null acceleration structure type exists, so a non-null pointer is recorded by this fixed
    // word instead of a label.
    bound[descriptorIndex] = accelerationStructure != nullptr ? "accelerationStructure" : "null";
}

// The detail gives the counts, e.g. "sets=1 pushConstants=2". Each array is copied as [pointer,
// pointer + count).
NullPipelineLayout::NullPipelineLayout(std::shared_ptr<NullLog> log, const nerith::RenderPipelineLayoutDesc& desc)
    : NullObject(std::move(log), "pipelineLayout",
                 "sets=" + std::to_string(desc.descriptorSetDescsCount) +
                     " pushConstants=" + std::to_string(desc.pushConstantRangesCount)),
      pushConstantRanges(desc.pushConstantRanges, desc.pushConstantRanges + desc.pushConstantRangesCount),
      rootDescriptors(desc.rootDescriptorDescs, desc.rootDescriptorDescs + desc.rootDescriptorDescsCount),
      allowInputLayout(desc.allowInputLayout) {
    // Each set description is deep-copied, as a descriptor set does, so the layout keeps none of
    // the caller's arrays.
    for (uint32_t i = 0; i < desc.descriptorSetDescsCount; i++) {
        descriptorSets.push_back(copyDescriptorSetDesc(desc.descriptorSetDescs[i]));
    }
}

namespace {

// Fills in entry point, format and size only for a NullShader. A null pointer, or a shader from
// another back end, keeps the defaults with label "null".
NullShaderInfo shaderInfo(const nerith::RenderShader* shader) {
    NullShaderInfo info;
    info.label = labelOf(shader);
    if (const NullShader* nullShader = dynamic_cast<const NullShader*>(shader)) {
        info.entryPoint = nullShader->entryPoint;
        info.format = nullShader->format;
        info.size = nullShader->code.size();
    }
    return info;
}

} // namespace

// Logged as e.g. "layout=pipelineLayout#4 shader=shader#5". The one compute shader is the only
// entry in `shaders`.
NullPipeline::NullPipeline(std::shared_ptr<NullLog> log, const nerith::RenderComputePipelineDesc& desc)
    : NullObject(std::move(log), "computePipeline",
                 "layout=" + labelOf(desc.pipelineLayout) + " shader=" + labelOf(desc.computeShader)),
      compute(true), pipelineLayout(desc.pipelineLayout), shaders{shaderInfo(desc.computeShader)},
      specConstants(desc.specConstants, desc.specConstants + desc.specConstantsCount) {}

// The detail names the layout, vertex shader, pixel shader, first render-target format and sample
// count. `shaders` is always three entries in vertex, geometry, pixel order, with "null" for an
// absent stage.
NullPipeline::NullPipeline(std::shared_ptr<NullLog> log, const nerith::RenderGraphicsPipelineDesc& desc)
    : NullObject(std::move(log), "graphicsPipeline",
                 "layout=" + labelOf(desc.pipelineLayout) + " vs=" + labelOf(desc.vertexShader) + " ps=" +
                     labelOf(desc.pixelShader) + " format=" + std::to_string(uint32_t(desc.renderTargetFormat[0])) +
                     " samples=" + std::to_string(desc.multisampling.sampleCount)),
      pipelineLayout(desc.pipelineLayout), shaders{shaderInfo(desc.vertexShader), shaderInfo(desc.geometryShader),
                                                   shaderInfo(desc.pixelShader)},
      specConstants(desc.specConstants, desc.specConstants + desc.specConstantsCount), graphics(desc) {
    // The copy must not keep the caller's arrays or shaders.
    graphics.vertexShader = nullptr;
    graphics.geometryShader = nullptr;
    graphics.pixelShader = nullptr;
    graphics.inputSlots = nullptr;
    graphics.inputSlotsCount = 0;
    graphics.inputElements = nullptr;
    graphics.inputElementsCount = 0;
    graphics.specConstants = nullptr;
    graphics.specConstantsCount = 0;
}

// Whatever the name, returns a default-made program.
nerith::RenderPipelineProgram NullPipeline::getProgram(const std::string&) const {
    return {};
}

NullFence::NullFence(std::shared_ptr<NullLog> log) : NullObject(std::move(log), "fence") {}

NullSemaphore::NullSemaphore(std::shared_ptr<NullLog> log) : NullObject(std::move(log), "semaphore") {}

// The detail gives the number of color attachments.
NullFramebuffer::NullFramebuffer(std::shared_ptr<NullLog> log, const nerith::RenderFramebufferDesc& desc)
    : NullObject(std::move(log), "framebuffer", "colors=" + std::to_string(desc.colorAttachmentsCount)) {
    // With no color attachments the depth attachment decides the size. If that is null or not a
    // NullTexture, the size stays 0×0.
    const nerith::RenderTexture* first =
        desc.colorAttachmentsCount > 0 ? desc.colorAttachments[0] : desc.depthAttachment;
    if (const NullTexture* texture = dynamic_cast<const NullTexture*>(first)) {
        width = texture->desc.width;
        height = texture->desc.height;
    }
}

// One zero for each query, so getCount equals the count given here.
NullQueryPool::NullQueryPool(std::shared_ptr<NullLog> log, uint32_t count)
    : NullObject(std::move(log), "queryPool"), results(count, 0) {}

NullCommandList::NullCommandList(std::shared_ptr<NullLog> log) : NullObject(std::move(log), "commandList") {}

// Clearing here makes `trace` hold only the calls since the last begin. Traces already executed
// were copied into the queue and are not affected.
void NullCommandList::begin() {
    trace.clear();
    open = true;
    beginCount++;
}

// "end" is appended even though `open` is already false, so a finished trace always ends with it.
void NullCommandList::end() {
    open = false;
    record("end");
}

// Stages and buffer access are printed as integers, and each texture layout is cast to one. Each
// barrier adds " <label>:<value>", buffers before textures.
void NullCommandList::barriers(nerith::RenderBarrierStages stages, const nerith::RenderBufferBarrier* bufferBarriers,
                               uint32_t bufferBarriersCount, const nerith::RenderTextureBarrier* textureBarriers,
                               uint32_t textureBarriersCount) {
    std::string text = "barriers " + std::to_string(stages);
    for (uint32_t i = 0; i < bufferBarriersCount; i++) {
        text += " " + labelOf(bufferBarriers[i].buffer) + ":" + std::to_string(bufferBarriers[i].access);
    }
    for (uint32_t i = 0; i < textureBarriersCount; i++) {
        text += " " + labelOf(textureBarriers[i].texture) + ":" + std::to_string(uint32_t(textureBarriers[i].layout));
    }
    record(text);
}

void NullCommandList::dispatch(uint32_t x, uint32_t y, uint32_t z) {
    record("dispatch " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z));
}

// Only the three sizes are traced. The shader binding table and groups are dropped.
void NullCommandList::traceRays(uint32_t width, uint32_t height, uint32_t depth, nerith::RenderBufferReference,
                                const nerith::RenderShaderBindingGroupsInfo&) {
    record("traceRays " + std::to_string(width) + " " + std::to_string(height) + " " + std::to_string(depth));
}

void NullCommandList::drawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount,
                                    uint32_t startVertexLocation, uint32_t startInstanceLocation) {
    record("drawInstanced " + std::to_string(vertexCountPerInstance) + " " + std::to_string(instanceCount) + " " +
           std::to_string(startVertexLocation) + " " + std::to_string(startInstanceLocation));
}

void NullCommandList::drawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount,
                                           uint32_t startIndexLocation, int32_t baseVertexLocation,
                                           uint32_t startInstanceLocation) {
    record("drawIndexedInstanced " + std::to_string(indexCountPerInstance) + " " + std::to_string(instanceCount) + " " +
           std::to_string(startIndexLocation) + " " + std::to_string(baseVertexLocation) + " " +
           std::to_string(startInstanceLocation));
}

void NullCommandList::setPipeline(const nerith::RenderPipeline* pipeline) {
    record("setPipeline " + labelOf(pipeline));
}

void NullCommandList::setComputePipelineLayout(const nerith::RenderPipelineLayout* pipelineLayout) {
    record("setComputePipelineLayout " + labelOf(pipelineLayout));
}

// The push constant bytes are not recorded, only range index, offset and size. The graphics and
// raytracing forms below do the same.
void NullCommandList::setComputePushConstants(uint32_t rangeIndex, const void*, uint32_t offset, uint32_t size) {
    record("setComputePushConstants " + std::to_string(rangeIndex) + " " + std::to_string(offset) + " " +
           std::to_string(size));
}

// The set's label and index are traced. The set's bindings are not, so a test reads them from the
// NullDescriptorSet itself.
void NullCommandList::setComputeDescriptorSet(nerith::RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    record("setComputeDescriptorSet " + labelOf(descriptorSet) + " " + std::to_string(setIndex));
}

void NullCommandList::setGraphicsPipelineLayout(const nerith::RenderPipelineLayout* pipelineLayout) {
    record("setGraphicsPipelineLayout " + labelOf(pipelineLayout));
}

void NullCommandList::setGraphicsPushConstants(uint32_t rangeIndex, const void*, uint32_t offset, uint32_t size) {
    record("setGraphicsPushConstants " + std::to_string(rangeIndex) + " " + std::to_string(offset) + " " +
           std::to_string(size));
}

void NullCommandList::setGraphicsDescriptorSet(nerith::RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    record("setGraphicsDescriptorSet " + labelOf(descriptorSet) + " " + std::to_string(setIndex));
}

void NullCommandList::setGraphicsRootDescriptor(nerith::RenderBufferReference bufferReference,
                                                uint32_t rootDescriptorIndex) {
    record("setGraphicsRootDescriptor " + reference(bufferReference) + " " + std::to_string(rootDescriptorIndex));
}

void NullCommandList::setRaytracingPipelineLayout(const nerith::RenderPipelineLayout* pipelineLayout) {
    record("setRaytracingPipelineLayout " + labelOf(pipelineLayout));
}

void NullCommandList::setRaytracingPushConstants(uint32_t rangeIndex, const void*, uint32_t offset, uint32_t size) {
    record("setRaytracingPushConstants " + std::to_string(rangeIndex) + " " + std::to_string(offset) + " " +
           std::to_string(size));
}

void NullCommandList::setRaytracingDescriptorSet(nerith::RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    record("setRaytracingDescriptorSet " + labelOf(descriptorSet) + " " + std::to_string(setIndex));
}

// A null view gives "setIndexBuffer null". Otherwise only the buffer reference is traced, not its
// format or size.
void NullCommandList::setIndexBuffer(const nerith::RenderIndexBufferView* view) {
    record("setIndexBuffer " + (view != nullptr ? reference(view->buffer) : std::string("null")));
}

// Input slots are ignored. Each view adds its buffer reference, e.g. "setVertexBuffers 0
// buffer#3+0 buffer#4+16".
void NullCommandList::setVertexBuffers(uint32_t startSlot, const nerith::RenderVertexBufferView* views,
                                       uint32_t viewCount, const nerith::RenderInputSlot*) {
    std::string text = "setVertexBuffers " + std::to_string(startSlot);
    for (uint32_t i = 0; i < viewCount; i++) {
        text += " " + reference(views[i].buffer);
    }
    record(text);
}

// std::to_string prints floats with six decimals, so a 640 by 480 viewport at the origin adds "
// 0.000000,0.000000,640.000000,480.000000".
void NullCommandList::setViewports(const nerith::RenderViewport* viewports, uint32_t count) {
    std::string text = "setViewports";
    for (uint32_t i = 0; i < count; i++) {
        text += " " + std::to_string(viewports[i].x) + "," + std::to_string(viewports[i].y) + "," +
                std::to_string(viewports[i].width) + "," + std::to_string(viewports[i].height);
    }
    record(text);
}

// Each rectangle adds " left,top,right,bottom" as integers.
void NullCommandList::setScissors(const nerith::RenderRect* scissorRects, uint32_t count) {
    std::string text = "setScissors";
    for (uint32_t i = 0; i < count; i++) {
        text += " " + std::to_string(scissorRects[i].left) + "," + std::to_string(scissorRects[i].top) + "," +
                std::to_string(scissorRects[i].right) + "," + std::to_string(scissorRects[i].bottom);
    }
    record(text);
}

void NullCommandList::setFramebuffer(const nerith::RenderFramebuffer* framebuffer) {
    record("setFramebuffer " + labelOf(framebuffer));
}

void NullCommandList::setDepthBias(float depthBias, float depthBiasClamp, float slopeScaledDepthBias) {
    record("setDepthBias " + std::to_string(depthBias) + " " + std::to_string(depthBiasClamp) + " " +
           std::to_string(slopeScaledDepthBias));
}

// Only the number of clear rectangles is traced, not the rectangles themselves. Color channels
// print with six decimals.
void NullCommandList::clearColor(uint32_t attachmentIndex, nerith::RenderColor colorValue, const nerith::RenderRect*,
                                 uint32_t clearRectsCount) {
    record("clearColor " + std::to_string(attachmentIndex) + " " + std::to_string(colorValue.r) + "," +
           std::to_string(colorValue.g) + "," + std::to_string(colorValue.b) + "," + std::to_string(colorValue.a) +
           " " + std::to_string(clearRectsCount));
}

// The flags print as 1 or 0, e.g. "clearDepth 1 0 1.000000 0 0".
void NullCommandList::clearDepth(bool clearDepth, bool clearStencil, float depthValue, uint32_t stencilValue,
                                 const nerith::RenderRect*, uint32_t clearRectsCount) {
    record("clearDepth " + std::to_string(clearDepth) + " " + std::to_string(clearStencil) + " " +
           std::to_string(depthValue) + " " + std::to_string(stencilValue) + " " + std::to_string(clearRectsCount));
}

void NullCommandList::copyBufferRegion(nerith::RenderBufferReference dstBuffer, nerith::RenderBufferReference srcBuffer,
                                       uint64_t size) {
    record("copyBufferRegion " + reference(dstBuffer) + " " + reference(srcBuffer) + " " + std::to_string(size));
}

// A location names its texture when one is set, else its buffer; with neither it shows "null". The
// source box is not traced.
void NullCommandList::copyTextureRegion(const nerith::RenderTextureCopyLocation& dstLocation,
                                        const nerith::RenderTextureCopyLocation& srcLocation, uint32_t dstX,
                                        uint32_t dstY, uint32_t dstZ, const nerith::RenderBox*) {
    const auto location = [](const nerith::RenderTextureCopyLocation& l) {
        return l.texture != nullptr ? labelOf(l.texture) : labelOf(l.buffer);
    };
    record("copyTextureRegion " + location(dstLocation) + " " + location(srcLocation) + " " + std::to_string(dstX) +
           " " + std::to_string(dstY) + " " + std::to_string(dstZ));
}

// The trace line is written first, then, for two NullBuffers, the bytes are copied.
void NullCommandList::copyBuffer(const nerith::RenderBuffer* dstBuffer, const nerith::RenderBuffer* srcBuffer) {
    record("copyBuffer " + labelOf(dstBuffer) + " " + labelOf(srcBuffer));
    const NullBuffer* dst = dynamic_cast<const NullBuffer*>(dstBuffer);
    const NullBuffer* src = dynamic_cast<const NullBuffer*>(srcBuffer);
    // Only the shorter length is copied: a 64-byte source into a 256-byte destination fills the
    // first 64 bytes and leaves the rest as it was.
    if (dst != nullptr && src != nullptr) {
        // Host memory stands in for the GPU: the copy happens at once.
        std::memcpy(const_cast<NullBuffer*>(dst)->memory.data(), src->memory.data(),
                    std::min(dst->memory.size(), src->memory.size()));
    }
}

void NullCommandList::copyTexture(const nerith::RenderTexture* dstTexture, const nerith::RenderTexture* srcTexture) {
    record("copyTexture " + labelOf(dstTexture) + " " + labelOf(srcTexture));
}

void NullCommandList::resolveTexture(const nerith::RenderTexture* dstTexture, const nerith::RenderTexture* srcTexture) {
    record("resolveTexture " + labelOf(dstTexture) + " " + labelOf(srcTexture));
}

void NullCommandList::resolveTextureRegion(const nerith::RenderTexture* dstTexture, uint32_t dstX, uint32_t dstY,
                                           const nerith::RenderTexture* srcTexture, const nerith::RenderRect*,
                                           nerith::RenderResolveMode resolveMode) {
    record("resolveTextureRegion " + labelOf(dstTexture) + " " + std::to_string(dstX) + " " + std::to_string(dstY) +
           " " + labelOf(srcTexture) + " " + std::to_string(uint32_t(resolveMode)));
}

// Acceleration structure builds trace only their names; nothing is built.
void NullCommandList::buildBottomLevelAS(const nerith::RenderAccelerationStructure*, nerith::RenderBufferReference,
                                         const nerith::RenderBottomLevelASBuildInfo&) {
    record("buildBottomLevelAS");
}

void NullCommandList::buildTopLevelAS(const nerith::RenderAccelerationStructure*, nerith::RenderBufferReference,
                                      nerith::RenderBufferReference, const nerith::RenderTopLevelASBuildInfo&) {
    record("buildTopLevelAS");
}

void NullCommandList::discardTexture(const nerith::RenderTexture* texture) {
    record("discardTexture " + labelOf(texture));
}

void NullCommandList::resetQueryPool(const nerith::RenderQueryPool* queryPool, uint32_t queryFirstIndex,
                                     uint32_t queryCount) {
    record("resetQueryPool " + labelOf(queryPool) + " " + std::to_string(queryFirstIndex) + " " +
           std::to_string(queryCount));
}

void NullCommandList::writeTimestamp(const nerith::RenderQueryPool* queryPool, uint32_t queryIndex) {
    record("writeTimestamp " + labelOf(queryPool) + " " + std::to_string(queryIndex));
}

NullCommandQueue::NullCommandQueue(std::shared_ptr<NullLog> log, nerith::RenderCommandListType type)
    : NullObject(std::move(log), "commandQueue", "type=" + std::to_string(uint32_t(type))), type(type) {}

// Each list starts with an empty trace and `open` false until begin is called.
std::unique_ptr<nerith::RenderCommandList> NullCommandQueue::createCommandList() {
    return std::make_unique<NullCommandList>(log);
}

// Always null, so code under test must cope with having no swap chain.
std::unique_ptr<nerith::RenderSwapChain> NullCommandQueue::createSwapChain(const nerith::RenderSwapChainDesc&) {
    return nullptr;
}

// Each trace is copied as it is at this call, in submission order. A list that is not a
// NullCommandList adds an empty trace, so `executed` still gets one entry for each list.
void NullCommandQueue::executeCommandLists(const nerith::RenderCommandList** commandLists, uint32_t commandListCount,
                                           nerith::RenderCommandSemaphore**, uint32_t, nerith::RenderCommandSemaphore**,
                                           uint32_t, nerith::RenderCommandFence* signalFence) {
    for (uint32_t i = 0; i < commandListCount; i++) {
        const NullCommandList* list = dynamic_cast<const NullCommandList*>(commandLists[i]);
        executed.push_back(list != nullptr ? list->trace : NullTrace{});
    }
    // The fence is signalled only after every list is stored. A null fence, or one from another
    // back end, is skipped.
    if (NullFence* fence = dynamic_cast<NullFence*>(signalFence)) {
        fence->signalCount++;
    }
}

void NullCommandQueue::waitForCommandFence(nerith::RenderCommandFence* fence) {
    if (NullFence* nullFence = dynamic_cast<NullFence*>(fence)) {
        nullFence->waitCount++;
    }
}

// The log is made before anything can be created, so the first object gets id 1.
NullDevice::NullDevice() : log(std::make_shared<NullLog>()) {
    description.name = "Null Device";
    capabilities.baseFeatures = true;
}

// Defaulted: the log stays alive for as long as any created object holds it.
NullDevice::~NullDevice() = default;

std::unique_ptr<nerith::RenderDescriptorSet>
NullDevice::createDescriptorSet(const nerith::RenderDescriptorSetDesc& desc) {
    return std::make_unique<NullDescriptorSet>(log, desc);
}

std::unique_ptr<nerith::RenderShader> NullDevice::createShader(const void* data, uint64_t size,
                                                               const char* entryPointName,
                                                               nerith::RenderShaderFormat format) {
    return std::make_unique<NullShader>(log, data, size, entryPointName, format);
}

std::unique_ptr<nerith::RenderSampler> NullDevice::createSampler(const nerith::RenderSamplerDesc& desc) {
    return std::make_unique<NullSampler>(log, desc);
}

std::unique_ptr<nerith::RenderPipeline>
NullDevice::createComputePipeline(const nerith::RenderComputePipelineDesc& desc) {
    return std::make_unique<NullPipeline>(log, desc);
}

// The hook runs before the pipeline exists and outside any lock. While a test holds this thread,
// no create event or id is taken for this pipeline, and other creations continue.
std::unique_ptr<nerith::RenderPipeline>
NullDevice::createGraphicsPipeline(const nerith::RenderGraphicsPipelineDesc& desc) {
    if (beforeGraphicsPipeline) {
        beforeGraphicsPipeline();
    }
    return std::make_unique<NullPipeline>(log, desc);
}

std::unique_ptr<nerith::RenderPipeline>
NullDevice::createRaytracingPipeline(const nerith::RenderRaytracingPipelineDesc&, const nerith::RenderPipeline*) {
    return nullptr;
}

std::unique_ptr<nerith::RenderCommandQueue> NullDevice::createCommandQueue(nerith::RenderCommandListType type) {
    return std::make_unique<NullCommandQueue>(log, type);
}

// When set, no object is made, no event is logged and no id is used up.
std::unique_ptr<nerith::RenderBuffer> NullDevice::createBuffer(const nerith::RenderBufferDesc& desc) {
    if (failBufferCreation) {
        return nullptr;
    }
    return std::make_unique<NullBuffer>(log, desc);
}

// No size or format check is done; any description succeeds.
std::unique_ptr<nerith::RenderTexture> NullDevice::createTexture(const nerith::RenderTextureDesc& desc) {
    return std::make_unique<NullTexture>(log, desc);
}

std::unique_ptr<nerith::RenderAccelerationStructure>
NullDevice::createAccelerationStructure(const nerith::RenderAccelerationStructureDesc&) {
    return nullptr;
}

std::unique_ptr<nerith::RenderPool> NullDevice::createPool(const nerith::RenderPoolDesc&) {
    return nullptr;
}

std::unique_ptr<nerith::RenderPipelineLayout>
NullDevice::createPipelineLayout(const nerith::RenderPipelineLayoutDesc& desc) {
    return std::make_unique<NullPipelineLayout>(log, desc);
}

std::unique_ptr<nerith::RenderCommandFence> NullDevice::createCommandFence() {
    return std::make_unique<NullFence>(log);
}

std::unique_ptr<nerith::RenderCommandSemaphore> NullDevice::createCommandSemaphore() {
    return std::make_unique<NullSemaphore>(log);
}

std::unique_ptr<nerith::RenderFramebuffer> NullDevice::createFramebuffer(const nerith::RenderFramebufferDesc& desc) {
    return std::make_unique<NullFramebuffer>(log, desc);
}

std::unique_ptr<nerith::RenderQueryPool> NullDevice::createQueryPool(uint32_t queryCount) {
    return std::make_unique<NullQueryPool>(log, queryCount);
}

void NullDevice::setBottomLevelASBuildInfo(nerith::RenderBottomLevelASBuildInfo&,
                                           const nerith::RenderBottomLevelASMesh*, uint32_t, bool, bool) {}

void NullDevice::setTopLevelASBuildInfo(nerith::RenderTopLevelASBuildInfo&, const nerith::RenderTopLevelASInstance*,
                                        uint32_t, bool, bool) {}

void NullDevice::setShaderBindingTableInfo(nerith::RenderShaderBindingTableInfo&,
                                           const nerith::RenderShaderBindingGroups&, const nerith::RenderPipeline*,
                                           nerith::RenderDescriptorSet**, uint32_t) {}

// A format with an entry in sampleCounts returns its mask. Any other returns defaultSampleCounts,
// which is 0x1 unless the test changed it.
uint32_t NullDevice::getSampleCountsSupported(nerith::RenderFormat format) const {
    auto it = sampleCounts.find(format);
    return it != sampleCounts.end() ? it->second : defaultSampleCounts;
}

// SPIR-V is the only capability set. The rest keep their default values.
NullInterface::NullInterface() {
    capabilities.shaderFormat = nerith::RenderShaderFormat::SPIRV;
}

// The preferred name is ignored. Each device gets its own log, so ids restart at 1 for each one.
std::unique_ptr<nerith::RenderDevice> NullInterface::createDevice(const std::string&) {
    return std::make_unique<NullDevice>();
}

} // namespace nerith_null
