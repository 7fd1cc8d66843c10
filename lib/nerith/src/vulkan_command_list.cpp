/*
 * Records Vulkan commands for the renderer's abstract command-list interface and also builds the
 * framebuffers and timestamp query pools those commands use. A VulkanCommandList owns one command
 * pool and one primary buffer; begin() resets and opens it, and end() closes it. Render passes
 * start lazily: setFramebuffer only stores the target, and the first draw or clear begins the
 * pass. Barriers and copies end any open pass first. Barriers also update the stages and layout
 * tracked on each buffer and texture, and later barriers and copies read them back. Query pools
 * turn raw timestamp ticks into nanoseconds using the device's timestamp period.
 */
#include "vulkan.h"

#include <algorithm>
#include <cstdio>

namespace nerith {

namespace {

// Every graphics stage a barrier may have to wait on or block. The geometry stage is added only
// when the device reports geometry shader support, because naming an unsupported stage in a
// barrier is invalid.
VkPipelineStageFlags graphicsStages(bool geometryShader) {
    VkPipelineStageFlags stages =
        VK_PIPELINE_STAGE_DRAW_INDIRECT_BIT | VK_PIPELINE_STAGE_VERTEX_INPUT_BIT | VK_PIPELINE_STAGE_VERTEX_SHADER_BIT |
        VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT |
        VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    if (geometryShader) stages |= VK_PIPELINE_STAGE_GEOMETRY_SHADER_BIT;
    return stages;
}

// Compute work, plus the ray tracing and acceleration-structure build stages when ray tracing is
// enabled, since those also run under the compute barrier category.
VkPipelineStageFlags computeStages(bool raytracing) {
    VkPipelineStageFlags stages = VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;
    if (raytracing) {
        stages |= VK_PIPELINE_STAGE_RAY_TRACING_SHADER_BIT_KHR | VK_PIPELINE_STAGE_ACCELERATION_STRUCTURE_BUILD_BIT_KHR;
    }
    return stages;
}

// Depth targets get the depth aspect, and D32_FLOAT_S8_UINT also gets stencil, so barriers and
// copies cover every plane of the image. Every other texture is treated as color.
VkImageAspectFlags aspectOf(const VulkanTexture* texture) {
    if (texture->desc.flags & RenderTextureFlag::DEPTH_TARGET) {
        VkImageAspectFlags aspect = VK_IMAGE_ASPECT_DEPTH_BIT;
        if (texture->desc.format == RenderFormat::D32_FLOAT_S8_UINT) aspect |= VK_IMAGE_ASPECT_STENCIL_BIT;
        return aspect;
    }
    return VK_IMAGE_ASPECT_COLOR_BIT;
}

// Any format whose enum value lies in 54 through 74 inclusive counts as block-compressed here.
// Copies use this to adjust buffer row length and image height.
bool isBlockCompressed(RenderFormat format) {
    return (uint32_t(format) >= 54) && (uint32_t(format) <= 74);
}

// Push constants for graphics may target any of these stages. The pipeline layout range's own
// flags are ANDed with this mask, so only stages the range declares are pushed.
constexpr VkShaderStageFlags GraphicsPushStages =
    VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_TESSELLATION_CONTROL_BIT |
    VK_SHADER_STAGE_TESSELLATION_EVALUATION_BIT | VK_SHADER_STAGE_GEOMETRY_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;
// The ray tracing shader stages, masked against a push-constant range's flags in the same way as
// the graphics stages.
constexpr VkShaderStageFlags RaytracingPushStages =
    VK_SHADER_STAGE_RAYGEN_BIT_KHR | VK_SHADER_STAGE_ANY_HIT_BIT_KHR | VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR |
    VK_SHADER_STAGE_MISS_BIT_KHR | VK_SHADER_STAGE_INTERSECTION_BIT_KHR | VK_SHADER_STAGE_CALLABLE_BIT_KHR;

} // namespace

// Maps the stages a resource was last used in onto the stages the barrier must wait for. COPY
// includes host so that host writes to mapped memory are also covered.
VkPipelineStageFlags barrierSourceStages(RenderBarrierStages stages, bool geometryShader, bool raytracing) {
    VkPipelineStageFlags flags = 0;
    if (stages & RenderBarrierStage::GRAPHICS) flags |= graphicsStages(geometryShader);
    if (stages & RenderBarrierStage::COMPUTE) flags |= computeStages(raytracing);
    if (stages & RenderBarrierStage::COPY) flags |= VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_HOST_BIT;
    return flags;
}

// The destination mask always contains BOTTOM_OF_PIPE, so it is never zero even when no category
// is set. For example, stages=COMPUTE with ray tracing off gives COMPUTE_SHADER | BOTTOM_OF_PIPE.
VkPipelineStageFlags barrierDestinationStages(RenderBarrierStages stages, bool geometryShader, bool raytracing) {
    VkPipelineStageFlags flags = 0;
    if (stages & RenderBarrierStage::GRAPHICS) flags |= graphicsStages(geometryShader);
    if (stages & RenderBarrierStage::COMPUTE) flags |= computeStages(raytracing);
    if (stages & RenderBarrierStage::COPY) {
        flags |= VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT | VK_PIPELINE_STAGE_HOST_BIT;
    } else {
        flags |= VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT;
    }
    return flags;
}

// Exposes the raw command buffer. The argument must really be a VulkanCommandList, because the
// static_cast is not checked.
VkCommandBuffer vulkanCommandBufferOf(const RenderCommandList* commandList) {
    return static_cast<const VulkanCommandList*>(commandList)->vk;
}

std::unique_ptr<RenderCommandList> VulkanCommandQueue::createCommandList() {
    return std::make_unique<VulkanCommandList>(this);
}

// Each list gets its own pool. The RESET_COMMAND_BUFFER flag is required by Vulkan so that begin()
// may reset this single buffer with vkResetCommandBuffer. On either failure the handle is set to
// null, and the destructor skips any null handle.
VulkanCommandList::VulkanCommandList(VulkanCommandQueue* owner) : device(owner->device), queue(owner) {
    VkCommandPoolCreateInfo poolInfo = {};
    poolInfo.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    poolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    poolInfo.queueFamilyIndex = queue->familyIndex;
    VkResult res = vkCreateCommandPool(device->vk, &poolInfo, nullptr, &commandPool);
    if (res != VK_SUCCESS) {
        vulkanReportFailure("vkCreateCommandPool", res);
        commandPool = VK_NULL_HANDLE;
        return;
    }
    VkCommandBufferAllocateInfo allocateInfo = {};
    allocateInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    allocateInfo.commandPool = commandPool;
    allocateInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocateInfo.commandBufferCount = 1;
    res = vkAllocateCommandBuffers(device->vk, &allocateInfo, &vk);
    if (res != VK_SUCCESS) {
        vulkanReportFailure("vkAllocateCommandBuffers", res);
        vk = VK_NULL_HANDLE;
    }
}

// The buffer is freed back to its pool before the pool is destroyed. Destroying the pool alone
// would also free it, but this order keeps the pairing explicit.
VulkanCommandList::~VulkanCommandList() {
    if (vk != VK_NULL_HANDLE) {
        vkFreeCommandBuffers(device->vk, commandPool, 1, &vk);
    }
    if (commandPool != VK_NULL_HANDLE) {
        vkDestroyCommandPool(device->vk, commandPool, nullptr);
    }
}

// Resetting first lets the same list be re-recorded frame after frame. ONE_TIME_SUBMIT tells the
// driver that each recording is submitted only once before the next reset.
void VulkanCommandList::begin() {
    vkResetCommandBuffer(vk, 0);
    VkCommandBufferBeginInfo beginInfo = {};
    beginInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    beginInfo.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    VkResult res = vkBeginCommandBuffer(vk, &beginInfo);
    if (res != VK_SUCCESS) {
        vulkanReportFailure("vkBeginCommandBuffer", res);
    }
}

// A render pass opened lazily by a draw or clear must be closed before vkEndCommandBuffer, or
// ending the buffer is invalid. After a successful end, the framebuffer and the three layouts are
// cleared, so the next recording must set them again.
void VulkanCommandList::end() {
    endActiveRenderPass();
    VkResult res = vkEndCommandBuffer(vk);
    if (res != VK_SUCCESS) {
        vulkanReportFailure("vkEndCommandBuffer", res);
        return;
    }
    targetFramebuffer = nullptr;
    activeComputePipelineLayout = nullptr;
    activeGraphicsPipelineLayout = nullptr;
    activeRaytracingPipelineLayout = nullptr;
}

// Opens the target framebuffer's render pass only when none is open and a framebuffer has been
// set. The render area is the whole framebuffer. Because every attachment uses LOAD and STORE,
// ending and reopening the pass around barriers or copies keeps earlier contents.
void VulkanCommandList::checkActiveRenderPass() {
    if ((activeRenderPass != VK_NULL_HANDLE) || (targetFramebuffer == nullptr)) {
        return;
    }
    VkRenderPassBeginInfo beginInfo = {};
    beginInfo.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    beginInfo.renderPass = targetFramebuffer->renderPass;
    beginInfo.framebuffer = targetFramebuffer->vk;
    beginInfo.renderArea = {{0, 0}, {targetFramebuffer->width, targetFramebuffer->height}};
    vkCmdBeginRenderPass(vk, &beginInfo, VK_SUBPASS_CONTENTS_INLINE);
    activeRenderPass = targetFramebuffer->renderPass;
}

// Safe to call repeatedly: it does nothing when no pass is open. Barriers, copies, setFramebuffer
// and end call it because those commands may not be recorded inside this render pass.
void VulkanCommandList::endActiveRenderPass() {
    if (activeRenderPass != VK_NULL_HANDLE) {
        vkCmdEndRenderPass(vk);
        activeRenderPass = VK_NULL_HANDLE;
    }
}

// Emits one vkCmdPipelineBarrier for all given buffers and textures. The source stages are the
// union of where each resource was last used, read from its tracked barrierStages, and the
// destination is the new stages. Access masks are full read/write, so this orders all memory
// traffic rather than particular accesses.
void VulkanCommandList::barriers(RenderBarrierStages stages, const RenderBufferBarrier* bufferBarriers,
                                 uint32_t bufferBarriersCount, const RenderTextureBarrier* textureBarriers,
                                 uint32_t textureBarriersCount) {
    // An empty call records nothing and leaves any open render pass running.
    if ((bufferBarriersCount == 0) && (textureBarriersCount == 0)) {
        return;
    }
    endActiveRenderPass();
    // Thread-local scratch vectors keep their capacity between calls, which avoids a heap
    // allocation per barrier. They are cleared before use because they still hold the previous
    // call's entries.
    thread_local std::vector<VkBufferMemoryBarrier> bufferBarrierInfos;
    thread_local std::vector<VkImageMemoryBarrier> imageBarrierInfos;
    bufferBarrierInfos.clear();
    imageBarrierInfos.clear();
    const bool geometryShader = device->capabilities.geometryShader;
    const bool raytracing = device->capabilities.raytracing;
    // Starting from TOP_OF_PIPE keeps the source mask valid (non-zero) even if every resource's
    // tracked stages are empty, as for a resource never barriered before.
    VkPipelineStageFlags sourceStages = VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT;
    for (uint32_t i = 0; i < bufferBarriersCount; i++) {
        auto* buffer = static_cast<VulkanBuffer*>(bufferBarriers[i].buffer);
        sourceStages |= barrierSourceStages(buffer->barrierStages, geometryShader, raytracing);
        VkBufferMemoryBarrier barrier = {};
        barrier.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER;
        barrier.srcAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
        barrier.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
        barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.buffer = buffer->vk;
        barrier.offset = 0;
        // The barrier always covers the whole buffer, from offset 0 to the buffer's full size.
        barrier.size = buffer->desc.size;
        bufferBarrierInfos.push_back(barrier);
        // Records the new stages on the resource, so the next barrier on it waits for exactly
        // these stages.
        buffer->barrierStages = stages;
    }
    for (uint32_t i = 0; i < textureBarriersCount; i++) {
        auto* texture = static_cast<VulkanTexture*>(textureBarriers[i].texture);
        sourceStages |= barrierSourceStages(texture->barrierStages, geometryShader, raytracing);
        VkImageMemoryBarrier barrier = {};
        barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
        barrier.srcAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
        barrier.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
        barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.oldLayout = toImageLayout(texture->textureLayout);
        barrier.newLayout = toImageLayout(textureBarriers[i].layout);
        barrier.image = texture->vk;
        // The range covers every mip level and array layer of the texture, starting at 0.
        barrier.subresourceRange = {aspectOf(texture), 0, texture->desc.mipLevels, 0, texture->desc.arraySize & 0xFFFF};
        imageBarrierInfos.push_back(barrier);
        texture->textureLayout = textureBarriers[i].layout;
        texture->barrierStages = stages;
    }
    const VkPipelineStageFlags destinationStages = barrierDestinationStages(stages, geometryShader, raytracing);
    vkCmdPipelineBarrier(vk, sourceStages, destinationStages, 0, 0, nullptr, uint32_t(bufferBarrierInfos.size()),
                         bufferBarrierInfos.data(), uint32_t(imageBarrierInfos.size()), imageBarrierInfos.data());
}

void VulkanCommandList::dispatch(uint32_t threadGroupCountX, uint32_t threadGroupCountY, uint32_t threadGroupCountZ) {
    vkCmdDispatch(vk, threadGroupCountX, threadGroupCountY, threadGroupCountZ);
}

void VulkanCommandList::traceRays(uint32_t width, uint32_t height, uint32_t depth,
                                  RenderBufferReference shaderBindingTable,
                                  const RenderShaderBindingGroupsInfo& groupsInfo) {
    // The shader binding table is addressed by device address: the buffer's base address plus the
    // reference offset.
    const auto* table = static_cast<const VulkanBuffer*>(shaderBindingTable.ref);
    const VkDeviceAddress base = table->getDeviceAddress() + shaderBindingTable.offset;
    // Builds one region of the shader binding table. For example, with base 4096, group offset
    // 256, stride 64 and startIndex 2, the address is 4096+256+128=4480. A group whose size is 0
    // gets address 0, meaning it is absent. Vulkan requires the ray-generation region's size to
    // equal its stride, so that one uses stride as its size.
    auto region = [base](const RenderShaderBindingGroupInfo& group, bool rayGen) {
        VkStridedDeviceAddressRegionKHR result = {};
        result.deviceAddress = (group.size != 0) ? base + group.offset + uint64_t(group.stride) * group.startIndex : 0;
        result.stride = group.stride;
        result.size = rayGen ? group.stride : group.size;
        return result;
    };
    const VkStridedDeviceAddressRegionKHR rayGen = region(groupsInfo.rayGen, true);
    const VkStridedDeviceAddressRegionKHR miss = region(groupsInfo.miss, false);
    const VkStridedDeviceAddressRegionKHR hitGroup = region(groupsInfo.hitGroup, false);
    const VkStridedDeviceAddressRegionKHR callable = region(groupsInfo.callable, false);
    vkCmdTraceRaysKHR(vk, &rayGen, &miss, &hitGroup, &callable, width, height, depth);
}

void VulkanCommandList::drawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount,
                                      uint32_t startVertexLocation, uint32_t startInstanceLocation) {
    // Draws must run inside a render pass, so this opens the target framebuffer's pass if none is
    // open yet. That requires setFramebuffer to have been called earlier in the recording.
    checkActiveRenderPass();
    vkCmdDraw(vk, vertexCountPerInstance, instanceCount, startVertexLocation, startInstanceLocation);
}

void VulkanCommandList::drawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount,
                                             uint32_t startIndexLocation, int32_t baseVertexLocation,
                                             uint32_t startInstanceLocation) {
    checkActiveRenderPass();
    vkCmdDrawIndexed(vk, indexCountPerInstance, instanceCount, startIndexLocation, baseVertexLocation,
                     startInstanceLocation);
}

// Binds at the bind point matching the pipeline's type. Any other type falls to the default branch
// and binds nothing.
void VulkanCommandList::setPipeline(const RenderPipeline* pipeline) {
    const auto* vulkanPipeline = static_cast<const VulkanPipeline*>(pipeline);
    switch (vulkanPipeline->type) {
    case VulkanPipeline::Type::Compute:
        vkCmdBindPipeline(vk, VK_PIPELINE_BIND_POINT_COMPUTE, vulkanPipeline->vk);
        break;
    case VulkanPipeline::Type::Graphics:
        vkCmdBindPipeline(vk, VK_PIPELINE_BIND_POINT_GRAPHICS, vulkanPipeline->vk);
        break;
    case VulkanPipeline::Type::Raytracing:
        vkCmdBindPipeline(vk, VK_PIPELINE_BIND_POINT_RAY_TRACING_KHR, vulkanPipeline->vk);
        break;
    default: break;
    }
}

// Pushes into one range of the layout. The offset is relative to the range's start, and size 0
// means the whole range. For example, a range at offset 16 with size 32, called with offset 8 and
// size 4, writes 4 bytes at byte 24. Called with offset 0 and size 0, it writes 32 bytes at 16.
void VulkanCommandList::pushConstants(const VulkanPipelineLayout* layout, VkShaderStageFlags stageMask,
                                      uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) {
    const VkPushConstantRange& range = layout->pushConstantRanges[rangeIndex];
    vkCmdPushConstants(vk, layout->vk, range.stageFlags & stageMask, range.offset + offset,
                       (size == 0) ? range.size : size, data);
}

// Binds exactly one set at setIndex with no dynamic offsets. The layout must be compatible with
// the bound pipeline.
void VulkanCommandList::bindDescriptorSet(VkPipelineBindPoint bindPoint, const VulkanPipelineLayout* layout,
                                          RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    VkDescriptorSet set = static_cast<VulkanDescriptorSet*>(descriptorSet)->vk;
    vkCmdBindDescriptorSets(vk, bindPoint, layout->vk, setIndex, 1, &set, 0, nullptr);
}

// Only records the layout. Later calls to setComputePushConstants and setComputeDescriptorSet use
// it, so it must be set before them in each recording, and end() clears it.
void VulkanCommandList::setComputePipelineLayout(const RenderPipelineLayout* pipelineLayout) {
    activeComputePipelineLayout = static_cast<const VulkanPipelineLayout*>(pipelineLayout);
}

void VulkanCommandList::setComputePushConstants(uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) {
    pushConstants(activeComputePipelineLayout, VK_SHADER_STAGE_COMPUTE_BIT, rangeIndex, data, offset, size);
}

void VulkanCommandList::setComputeDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    bindDescriptorSet(VK_PIPELINE_BIND_POINT_COMPUTE, activeComputePipelineLayout, descriptorSet, setIndex);
}

// Recorded for setGraphicsPushConstants and setGraphicsDescriptorSet, which dereference it. It
// must be set before either is called.
void VulkanCommandList::setGraphicsPipelineLayout(const RenderPipelineLayout* pipelineLayout) {
    activeGraphicsPipelineLayout = static_cast<const VulkanPipelineLayout*>(pipelineLayout);
}

void VulkanCommandList::setGraphicsPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset,
                                                 uint32_t size) {
    pushConstants(activeGraphicsPipelineLayout, GraphicsPushStages, rangeIndex, data, offset, size);
}

void VulkanCommandList::setGraphicsDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    bindDescriptorSet(VK_PIPELINE_BIND_POINT_GRAPHICS, activeGraphicsPipelineLayout, descriptorSet, setIndex);
}

// Root descriptors have no counterpart in this backend, so the call records nothing.
void VulkanCommandList::setGraphicsRootDescriptor(RenderBufferReference, uint32_t) {}

// Recorded for the ray tracing push-constant and descriptor-set calls. Like the other two layouts,
// it is cleared by end().
void VulkanCommandList::setRaytracingPipelineLayout(const RenderPipelineLayout* pipelineLayout) {
    activeRaytracingPipelineLayout = static_cast<const VulkanPipelineLayout*>(pipelineLayout);
}

void VulkanCommandList::setRaytracingPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset,
                                                   uint32_t size) {
    pushConstants(activeRaytracingPipelineLayout, RaytracingPushStages, rangeIndex, data, offset, size);
}

void VulkanCommandList::setRaytracingDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    bindDescriptorSet(VK_PIPELINE_BIND_POINT_RAY_TRACING_KHR, activeRaytracingPipelineLayout, descriptorSet, setIndex);
}

// A null view returns without binding anything, so the previously bound index buffer stays in
// effect.
void VulkanCommandList::setIndexBuffer(const RenderIndexBufferView* view) {
    if (view == nullptr) {
        return;
    }
    const auto* buffer = static_cast<const VulkanBuffer*>(view->buffer.ref);
    VkIndexType indexType;
    // Only 32-, 16- and 8-bit unsigned index formats are mapped. The 8-bit type comes from a
    // Vulkan extension and needs the device to enable it.
    switch (view->format) {
    case RenderFormat::R32_UINT: indexType = VK_INDEX_TYPE_UINT32; break;
    case RenderFormat::R16_UINT: indexType = VK_INDEX_TYPE_UINT16; break;
    case RenderFormat::R8_UINT: indexType = VK_INDEX_TYPE_UINT8_EXT; break;
    default: indexType = VK_INDEX_TYPE_MAX_ENUM; break;
    }
    vkCmdBindIndexBuffer(vk, (buffer != nullptr) ? buffer->vk : VK_NULL_HANDLE, view->buffer.offset, indexType);
}

// Binds viewCount consecutive slots starting at startSlot. The input-slot descriptions are not
// used here, because strides belong to the pipeline in Vulkan.
void VulkanCommandList::setVertexBuffers(uint32_t startSlot, const RenderVertexBufferView* views, uint32_t viewCount,
                                         const RenderInputSlot*) {
    if ((views == nullptr) || (viewCount == 0)) {
        return;
    }
    thread_local std::vector<VkBuffer> buffers;
    thread_local std::vector<VkDeviceSize> offsets;
    buffers.clear();
    offsets.clear();
    for (uint32_t i = 0; i < viewCount; i++) {
        const auto* buffer = static_cast<const VulkanBuffer*>(views[i].buffer.ref);
        VkBuffer handle = VK_NULL_HANDLE;
        // An empty view binds a null handle when the device allows null descriptors. Otherwise it
        // binds the device's placeholder null buffer if one exists, so the slot still holds a
        // valid buffer.
        if (buffer != nullptr) {
            handle = buffer->vk;
        } else if (!device->nullDescriptorSupported && device->nullBuffer) {
            handle = static_cast<const VulkanBuffer*>(device->nullBuffer.get())->vk;
        }
        buffers.push_back(handle);
        offsets.push_back(views[i].buffer.offset);
    }
    vkCmdBindVertexBuffers(vk, startSlot, viewCount, buffers.data(), offsets.data());
}

// The static_assert guards the field-by-field copy. Both structs must hold the same six floats, so
// the size check catches a layout change in RenderViewport.
void VulkanCommandList::setViewports(const RenderViewport* viewports, uint32_t count) {
    static_assert(sizeof(RenderViewport) == sizeof(VkViewport));
    // One viewport, the usual case, is set from a stack value without touching the scratch vector.
    if (count < 2) {
        VkViewport viewport = {viewports[0].x,      viewports[0].y,        viewports[0].width,
                               viewports[0].height, viewports[0].minDepth, viewports[0].maxDepth};
        vkCmdSetViewport(vk, 0, 1, &viewport);
        return;
    }
    thread_local std::vector<VkViewport> infos;
    infos.clear();
    for (uint32_t i = 0; i < count; i++) {
        infos.push_back({viewports[i].x, viewports[i].y, viewports[i].width, viewports[i].height, viewports[i].minDepth,
                         viewports[i].maxDepth});
    }
    vkCmdSetViewport(vk, 0, count, infos.data());
}

// Converts edge rectangles to offset plus extent. For example, left 10, right 110, top 0, bottom
// 50 gives offset (10,0) and extent 100x50.
void VulkanCommandList::setScissors(const RenderRect* scissorRects, uint32_t count) {
    auto toRect = [](const RenderRect& rect) {
        return VkRect2D{{rect.left, rect.top}, {uint32_t(rect.right - rect.left), uint32_t(rect.bottom - rect.top)}};
    };
    if (count < 2) {
        const VkRect2D rect = toRect(scissorRects[0]);
        vkCmdSetScissor(vk, 0, 1, &rect);
        return;
    }
    thread_local std::vector<VkRect2D> infos;
    infos.clear();
    for (uint32_t i = 0; i < count; i++) {
        infos.push_back(toRect(scissorRects[i]));
    }
    vkCmdSetScissor(vk, 0, count, infos.data());
}

// Ending the open pass here means the next draw or clear begins the new framebuffer's pass,
// through checkActiveRenderPass. Passing null leaves no target, so no pass will begin.
void VulkanCommandList::setFramebuffer(const RenderFramebuffer* framebuffer) {
    endActiveRenderPass();
    targetFramebuffer = static_cast<const VulkanFramebuffer*>(framebuffer);
}

void VulkanCommandList::setDepthBias(float depthBias, float depthBiasClamp, float slopeScaledDepthBias) {
    vkCmdSetDepthBias(vk, depthBias, depthBiasClamp, slopeScaledDepthBias);
}

// The rectangles of a clear: the given ones, or the whole target framebuffer when none are given.
const std::vector<VkClearRect>& VulkanCommandList::clearRectsFor(const RenderRect* clearRects,
                                                                 uint32_t clearRectsCount) const {
    // Returns a reference to thread-local storage. Callers must use it before the next call on the
    // same thread, which clearColor and clearDepth do by passing it straight to
    // vkCmdClearAttachments. Each rect covers layer 0 only.
    thread_local std::vector<VkClearRect> rects;
    rects.clear();
    for (uint32_t i = 0; i < clearRectsCount; i++) {
        const RenderRect& r = clearRects[i];
        rects.push_back({{{r.left, r.top}, {uint32_t(r.right - r.left), uint32_t(r.bottom - r.top)}}, 0, 1});
    }
    if (clearRectsCount == 0) {
        rects.push_back({{{0, 0}, {targetFramebuffer->getWidth(), targetFramebuffer->getHeight()}}, 0, 1});
    }
    return rects;
}

void VulkanCommandList::clearColor(uint32_t attachmentIndex, RenderColor colorValue, const RenderRect* clearRects,
                                   uint32_t clearRectsCount) {
    // vkCmdClearAttachments works only inside a render pass, so the target's pass is opened first.
    // attachmentIndex selects among the framebuffer's color attachments.
    checkActiveRenderPass();
    const std::vector<VkClearRect>& rects = clearRectsFor(clearRects, clearRectsCount);
    VkClearAttachment attachment = {};
    attachment.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
    attachment.colorAttachment = attachmentIndex;
    attachment.clearValue.color.float32[0] = colorValue.r;
    attachment.clearValue.color.float32[1] = colorValue.g;
    attachment.clearValue.color.float32[2] = colorValue.b;
    attachment.clearValue.color.float32[3] = colorValue.a;
    vkCmdClearAttachments(vk, 1, &attachment, uint32_t(rects.size()), rects.data());
}

// Depth and stencil are chosen independently. For example, clearDepth=true with clearStencil=false
// touches only the depth aspect, and the stencil value is then ignored.
void VulkanCommandList::clearDepth(bool clearDepth, bool clearStencil, float depthValue, uint32_t stencilValue,
                                   const RenderRect* clearRects, uint32_t clearRectsCount) {
    checkActiveRenderPass();
    const std::vector<VkClearRect>& rects = clearRectsFor(clearRects, clearRectsCount);
    VkClearAttachment attachment = {};
    if (clearDepth) attachment.aspectMask |= VK_IMAGE_ASPECT_DEPTH_BIT;
    if (clearStencil) attachment.aspectMask |= VK_IMAGE_ASPECT_STENCIL_BIT;
    attachment.clearValue.depthStencil = {depthValue, stencilValue};
    vkCmdClearAttachments(vk, 1, &attachment, uint32_t(rects.size()), rects.data());
}

void VulkanCommandList::copyBufferRegion(RenderBufferReference dstBuffer, RenderBufferReference srcBuffer,
                                         uint64_t size) {
    // Copies one region of size bytes from the source's offset to the destination's offset.
    // Transfer commands may not be recorded inside a render pass, hence the end first.
    endActiveRenderPass();
    const VkBufferCopy region = {srcBuffer.offset, dstBuffer.offset, size};
    vkCmdCopyBuffer(vk, static_cast<const VulkanBuffer*>(srcBuffer.ref)->vk,
                    static_cast<const VulkanBuffer*>(dstBuffer.ref)->vk, 1, &region);
}

// Handles three cases: buffer footprint to texture, texture to buffer footprint, and texture to
// texture. Each case uses the layouts tracked on the textures, so earlier barriers must have moved
// them to layouts valid for transfers.
void VulkanCommandList::copyTextureRegion(const RenderTextureCopyLocation& dstLocation,
                                          const RenderTextureCopyLocation& srcLocation, uint32_t dstX, uint32_t dstY,
                                          uint32_t dstZ, const RenderBox* srcBox) {
    endActiveRenderPass();
    const auto* dstTexture = static_cast<const VulkanTexture*>(dstLocation.texture);
    if ((dstLocation.type == RenderTextureCopyType::SUBRESOURCE) &&
        (srcLocation.type == RenderTextureCopyType::PLACED_FOOTPRINT)) {
        const auto* srcBuffer = static_cast<const VulkanBuffer*>(srcLocation.buffer);
        const bool compressed = isBlockCompressed(dstTexture->desc.format);
        // The footprint's rowWidth and height describe how the texel rows are laid out in the
        // buffer. For block-compressed formats both pass through alignUp with 4 to match whole
        // blocks.
        VkBufferImageCopy region = {};
        region.bufferOffset = srcLocation.placedFootprint.offset;
        region.bufferRowLength = srcLocation.placedFootprint.rowWidth;
        region.bufferImageHeight = srcLocation.placedFootprint.height;
        if (compressed) {
            region.bufferRowLength = uint32_t(alignUp(region.bufferRowLength, 4));
            region.bufferImageHeight = uint32_t(alignUp(region.bufferImageHeight, 4));
        }
        // subresource.index is used as the mip level and arrayIndex as the base layer. One layer
        // is copied.
        region.imageSubresource = {aspectOf(dstTexture), dstLocation.subresource.index,
                                   dstLocation.subresource.arrayIndex, 1};
        // The destination offset is taken from dstX, dstY and dstZ, and the extent is the full
        // footprint.
        region.imageOffset = {int32_t(dstX), int32_t(dstY), int32_t(dstZ)};
        region.imageExtent = {srcLocation.placedFootprint.width, srcLocation.placedFootprint.height,
                              srcLocation.placedFootprint.depth};
        vkCmdCopyBufferToImage(vk, srcBuffer->vk, dstTexture->vk, toImageLayout(dstTexture->textureLayout), 1, &region);
        return;
    }
    if ((dstLocation.type == RenderTextureCopyType::PLACED_FOOTPRINT) &&
        (srcLocation.type == RenderTextureCopyType::SUBRESOURCE)) {
        // Texture into a buffer: the buffer holds the footprint, the box (or the whole
        // footprint) chooses the texels.
        const auto* srcTexture = static_cast<const VulkanTexture*>(srcLocation.texture);
        const auto* dstBuffer = static_cast<const VulkanBuffer*>(dstLocation.buffer);
        const bool compressed = isBlockCompressed(srcTexture->desc.format);
        VkBufferImageCopy region = {};
        region.bufferOffset = dstLocation.placedFootprint.offset;
        region.bufferRowLength = dstLocation.placedFootprint.rowWidth;
        region.bufferImageHeight = dstLocation.placedFootprint.height;
        if (compressed) {
            region.bufferRowLength = uint32_t(alignUp(region.bufferRowLength, 4));
            region.bufferImageHeight = uint32_t(alignUp(region.bufferImageHeight, 4));
        }
        region.imageSubresource = {aspectOf(srcTexture), srcLocation.subresource.index,
                                   srcLocation.subresource.arrayIndex, 1};
        // With a box, its edges give offset and extent. For example, left 4, right 20 gives x 4
        // and width 16. Without a box, the copy starts at the texel origin and spans the
        // footprint's size.
        if (srcBox != nullptr) {
            region.imageOffset = {srcBox->left, srcBox->top, srcBox->front};
            region.imageExtent = {uint32_t(srcBox->right - srcBox->left), uint32_t(srcBox->bottom - srcBox->top),
                                  uint32_t(srcBox->back - srcBox->front)};
        } else {
            region.imageExtent = {dstLocation.placedFootprint.width, dstLocation.placedFootprint.height,
                                  dstLocation.placedFootprint.depth};
        }
        vkCmdCopyImageToBuffer(vk, srcTexture->vk, toImageLayout(srcTexture->textureLayout), dstBuffer->vk, 1, &region);
        return;
    }
    // Reached for any other pair of copy types, which are treated as texture to texture.
    const auto* srcTexture = static_cast<const VulkanTexture*>(srcLocation.texture);
    VkImageCopy region = {};
    region.srcSubresource = {aspectOf(srcTexture), srcLocation.subresource.index, srcLocation.subresource.arrayIndex,
                             1};
    region.dstSubresource = {aspectOf(dstTexture), dstLocation.subresource.index, dstLocation.subresource.arrayIndex,
                             1};
    region.dstOffset = {int32_t(dstX), int32_t(dstY), int32_t(dstZ)};
    if (srcBox != nullptr) {
        region.srcOffset = {srcBox->left, srcBox->top, srcBox->front};
        region.extent = {uint32_t(srcBox->right - srcBox->left), uint32_t(srcBox->bottom - srcBox->top),
                         uint32_t(srcBox->back - srcBox->front)};
    } else {
        // Without a box, the extent is the source's mip-0 size, whatever level subresource.index
        // selects.
        region.extent = {srcTexture->desc.width, srcTexture->desc.height, srcTexture->desc.depth};
    }
    vkCmdCopyImage(vk, srcTexture->vk, toImageLayout(srcTexture->textureLayout), dstTexture->vk,
                   toImageLayout(dstTexture->textureLayout), 1, &region);
}

// Copies the destination's full size from offset 0 of each buffer. The source must be at least
// that large.
void VulkanCommandList::copyBuffer(const RenderBuffer* dstBuffer, const RenderBuffer* srcBuffer) {
    endActiveRenderPass();
    const auto* dst = static_cast<const VulkanBuffer*>(dstBuffer);
    const VkBufferCopy region = {0, 0, dst->desc.size};
    vkCmdCopyBuffer(vk, static_cast<const VulkanBuffer*>(srcBuffer)->vk, dst->vk, 1, &region);
}

// Builds one region per mip level of the destination, using array layer 0 of both textures. Each
// level's extent halves and is clamped to 1. For example, width 100 gives 100, 50, 25, 12, 6, 3,
// 1, 1 for levels 0 to 7.
void VulkanCommandList::copyTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) {
    endActiveRenderPass();
    const auto* dst = static_cast<const VulkanTexture*>(dstTexture);
    const auto* src = static_cast<const VulkanTexture*>(srcTexture);
    thread_local std::vector<VkImageCopy> regions;
    regions.clear();
    for (uint32_t level = 0; level < dst->desc.mipLevels; level++) {
        VkImageCopy region = {};
        region.srcSubresource = {aspectOf(src), level, 0, 1};
        region.dstSubresource = {aspectOf(dst), level, 0, 1};
        region.extent = {std::max(dst->desc.width >> level, 1u), std::max(dst->desc.height >> level, 1u),
                         std::max(dst->desc.depth >> level, 1u)};
        regions.push_back(region);
    }
    vkCmdCopyImage(vk, src->vk, toImageLayout(src->textureLayout), dst->vk, toImageLayout(dst->textureLayout),
                   uint32_t(regions.size()), regions.data());
}

// Resolves the whole texture to offset (0,0) with the average mode.
void VulkanCommandList::resolveTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) {
    resolveTextureRegion(dstTexture, 0, 0, srcTexture, nullptr, RenderResolveMode::AVERAGE);
}

// Builds one resolve region per destination mip level, using layer 0. The resolve-mode argument is
// not read. The depth extent always comes from the destination's depth.
void VulkanCommandList::resolveTextureRegion(const RenderTexture* dstTexture, uint32_t dstX, uint32_t dstY,
                                             const RenderTexture* srcTexture, const RenderRect* srcRect,
                                             RenderResolveMode) {
    const auto* dst = static_cast<const VulkanTexture*>(dstTexture);
    const auto* src = static_cast<const VulkanTexture*>(srcTexture);
    thread_local std::vector<VkImageResolve> regions;
    regions.clear();
    for (uint32_t level = 0; level < dst->desc.mipLevels; level++) {
        VkImageResolve region = {};
        region.srcSubresource = {aspectOf(src), level, 0, 1};
        region.dstSubresource = {aspectOf(dst), level, 0, 1};
        region.dstOffset = {int32_t(dstX), int32_t(dstY), 0};
        if (srcRect != nullptr) {
            region.srcOffset = {srcRect->left, srcRect->top, 0};
            region.extent = {uint32_t(srcRect->right - srcRect->left), uint32_t(srcRect->bottom - srcRect->top),
                             dst->desc.depth};
        } else {
            region.extent = {dst->desc.width, dst->desc.height, dst->desc.depth};
        }
        regions.push_back(region);
    }
    vkCmdResolveImage(vk, src->vk, toImageLayout(src->textureLayout), dst->vk, toImageLayout(dst->textureLayout),
                      uint32_t(regions.size()), regions.data());
}

// Builds a bottom-level structure from scratch, not as an update. buildData is reinterpreted as
// meshCount VkAccelerationStructureGeometryKHR records, so it must already hold that exact layout.
// A single range with primitiveCount is passed even when meshCount is larger.
void VulkanCommandList::buildBottomLevelAS(const RenderAccelerationStructure* dstAccelerationStructure,
                                           RenderBufferReference scratchBuffer,
                                           const RenderBottomLevelASBuildInfo& buildInfo) {
    VkAccelerationStructureBuildGeometryInfoKHR geometryInfo = {};
    geometryInfo.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR;
    geometryInfo.type = VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR;
    geometryInfo.mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR;
    if (buildInfo.preferFastBuild) geometryInfo.flags |= VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_BUILD_BIT_KHR;
    if (buildInfo.preferFastTrace) geometryInfo.flags |= VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_TRACE_BIT_KHR;
    geometryInfo.dstAccelerationStructure =
        static_cast<const VulkanAccelerationStructure*>(dstAccelerationStructure)->vk;
    geometryInfo.geometryCount = buildInfo.meshCount;
    geometryInfo.pGeometries = reinterpret_cast<const VkAccelerationStructureGeometryKHR*>(buildInfo.buildData.data());
    // The scratch memory is given by device address: the buffer base plus the reference offset.
    geometryInfo.scratchData.deviceAddress =
        static_cast<const VulkanBuffer*>(scratchBuffer.ref)->getDeviceAddress() + scratchBuffer.offset;
    VkAccelerationStructureBuildRangeInfoKHR range = {};
    range.primitiveCount = buildInfo.primitiveCount;
    const VkAccelerationStructureBuildRangeInfoKHR* ranges = &range;
    vkCmdBuildAccelerationStructuresKHR(vk, 1, &geometryInfo, &ranges);
}

// The instances buffer is read as a packed array of instance records (arrayOfPointers is false),
// starting at its reference offset. instanceCount gives how many records the build consumes.
void VulkanCommandList::buildTopLevelAS(const RenderAccelerationStructure* dstAccelerationStructure,
                                        RenderBufferReference scratchBuffer, RenderBufferReference instancesBuffer,
                                        const RenderTopLevelASBuildInfo& buildInfo) {
    VkAccelerationStructureGeometryKHR geometry = {};
    geometry.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR;
    geometry.geometryType = VK_GEOMETRY_TYPE_INSTANCES_KHR;
    geometry.geometry.instances.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_INSTANCES_DATA_KHR;
    geometry.geometry.instances.arrayOfPointers = VK_FALSE;
    geometry.geometry.instances.data.deviceAddress =
        static_cast<const VulkanBuffer*>(instancesBuffer.ref)->getDeviceAddress() + instancesBuffer.offset;
    VkAccelerationStructureBuildGeometryInfoKHR geometryInfo = {};
    geometryInfo.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR;
    geometryInfo.type = VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR;
    geometryInfo.mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR;
    geometryInfo.dstAccelerationStructure =
        static_cast<const VulkanAccelerationStructure*>(dstAccelerationStructure)->vk;
    geometryInfo.geometryCount = 1;
    geometryInfo.pGeometries = &geometry;
    geometryInfo.scratchData.deviceAddress =
        static_cast<const VulkanBuffer*>(scratchBuffer.ref)->getDeviceAddress() + scratchBuffer.offset;
    VkAccelerationStructureBuildRangeInfoKHR range = {};
    range.primitiveCount = buildInfo.instanceCount;
    const VkAccelerationStructureBuildRangeInfoKHR* ranges = &range;
    vkCmdBuildAccelerationStructuresKHR(vk, 1, &geometryInfo, &ranges);
}

// Discarding has no Vulkan counterpart here, so the call records nothing.
void VulkanCommandList::discardTexture(const RenderTexture*) {}

// Queries must be reset before timestamps are written to them again. This records the reset of
// queryCount entries starting at queryFirstIndex.
void VulkanCommandList::resetQueryPool(const RenderQueryPool* queryPool, uint32_t queryFirstIndex,
                                       uint32_t queryCount) {
    vkCmdResetQueryPool(vk, static_cast<const VulkanQueryPool*>(queryPool)->vk, queryFirstIndex, queryCount);
}

// BOTTOM_OF_PIPE writes the timestamp once all earlier commands have finished.
void VulkanCommandList::writeTimestamp(const RenderQueryPool* queryPool, uint32_t queryIndex) {
    vkCmdWriteTimestamp(vk, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, static_cast<const VulkanQueryPool*>(queryPool)->vk,
                        queryIndex);
}

// Framebuffer

VulkanFramebuffer::VulkanFramebuffer(VulkanDevice* owner, const RenderFramebufferDesc& desc)
    : device(owner), depthAttachmentReadOnly(desc.depthAttachmentReadOnly) {
    // Scratch lists for the render pass and framebuffer creation. They are thread-local to keep
    // capacity between framebuffers, and are cleared because they keep the previous framebuffer's
    // entries.
    thread_local std::vector<VkAttachmentDescription> attachments;
    thread_local std::vector<VkAttachmentReference> colorReferences;
    thread_local std::vector<VkImageView> imageViews;
    attachments.clear();
    colorReferences.clear();
    imageViews.clear();
    // An attachment's image view must cover exactly one mip level: the given view's first level,
    // else level 0. Views of more levels (a texture's default view over its mips, a caller's view
    // of a mip range) and depth-stencil attachments (both aspects) get a view made here.
    auto needsOwnView = [](const VulkanTexture* texture, const VulkanTextureView* view) {
        const uint32_t levels =
            (view != nullptr) ? computeTextureViewRange(texture->desc, view->desc).levelCount : texture->desc.mipLevels;
        return levels > 1;
    };
    auto makeView = [](const VulkanTexture* texture, const VulkanTextureView* view, RenderFormat format,
                       VkImageAspectFlags aspect) {
        RenderTextureViewDesc viewDesc;
        if (view != nullptr) {
            viewDesc = view->desc;
        } else {
            viewDesc.format = format;
            viewDesc.dimension = RenderTextureViewDimension(uint32_t(texture->desc.dimension));
        }
        viewDesc.mipLevels = 1;
        return std::make_unique<VulkanTextureView>(const_cast<VulkanTexture*>(texture), viewDesc, aspect);
    };
    // Size of the attachment's mip level, clamped to 1. For example, width 1024 viewed at mipSlice
    // 3 gives 128. A slice of 32 or more returns 1, which avoids an undefined shift of a 32-bit
    // value.
    auto levelSize = [](uint32_t size, const VulkanTextureView* view) {
        const uint32_t mip = (view != nullptr) ? view->desc.mipSlice : 0;
        return (mip < 32) ? std::max(size >> mip, 1u) : 1u;
    };
    for (uint32_t i = 0; i < desc.colorAttachmentsCount; i++) {
        const auto* texture = static_cast<const VulkanTexture*>(desc.colorAttachments[i]);
        const VulkanTextureView* view = nullptr;
        if ((desc.colorAttachmentViews != nullptr) && (desc.colorAttachmentViews[i] != nullptr)) {
            view = static_cast<const VulkanTextureView*>(desc.colorAttachmentViews[i]);
        }
        // The default is the caller's view or the texture's own view. When that covers more than
        // one level, a single-level view is made and owned by this framebuffer.
        VkImageView imageView = (view != nullptr) ? view->vk : texture->imageView;
        if (needsOwnView(texture, view)) {
            colorAttachmentViews.push_back(makeView(texture, view, texture->desc.format, VK_IMAGE_ASPECT_COLOR_BIT));
            imageView = colorAttachmentViews.back()->vk;
        }
        VkAttachmentDescription attachment = {};
        attachment.format = toVkFormat((view != nullptr) ? view->desc.format : texture->desc.format);
        attachment.samples = VkSampleCountFlagBits(texture->desc.multisampling.sampleCount);
        // LOAD/STORE keeps the contents across the many times the pass is begun and ended. Initial
        // and final layouts are both COLOR_ATTACHMENT_OPTIMAL, so the pass itself never changes
        // the layout tracked on the texture.
        attachment.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
        attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
        attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
        attachment.initialLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        attachment.finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        attachments.push_back(attachment);
        // Color reference i points at attachment i, because the color attachments are appended
        // first and in order.
        colorReferences.push_back({i, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL});
        imageViews.push_back(imageView);
        colorAttachments.push_back(texture);
        // The framebuffer size comes from the first color attachment at its viewed mip level.
        if (i == 0) {
            width = levelSize(texture->desc.width, view);
            height = levelSize(texture->desc.height, view);
        }
    }

    VkAttachmentReference depthReference = {};
    // A depth view takes precedence: its texture becomes the depth attachment, and any separately
    // given depth texture is ignored.
    const VulkanTextureView* depthView = static_cast<const VulkanTextureView*>(desc.depthAttachmentView);
    depthAttachment =
        (depthView != nullptr) ? depthView->texture : static_cast<const VulkanTexture*>(desc.depthAttachment);
    if (depthAttachment != nullptr) {
        const RenderFormat format = (depthView != nullptr) ? depthView->desc.format : depthAttachment->desc.format;
        VkImageView imageView = (depthView != nullptr) ? depthView->vk : depthAttachment->imageView;
        // Texture views carry only the depth aspect (what sampling needs); the attachment of a
        // format with a stencil part needs both.
        const bool stencil = (format == RenderFormat::D32_FLOAT_S8_UINT);
        if (stencil || needsOwnView(depthAttachment, depthView)) {
            const VkImageAspectFlags aspect =
                VK_IMAGE_ASPECT_DEPTH_BIT |
                (stencil ? VkImageAspectFlags(VK_IMAGE_ASPECT_STENCIL_BIT) : VkImageAspectFlags(0));
            depthStencilView = makeView(depthAttachment, depthView, format, aspect);
            imageView = depthStencilView->vk;
        }
        const bool readOnly = desc.depthAttachmentReadOnly;
        // A read-only depth attachment uses the NONE load/store ops when the device supports them,
        // so the pass neither loads nor stores depth. Otherwise it falls back to LOAD/STORE.
        const bool noneOps = readOnly && device->loadStoreOpNoneSupported;
        const VkImageLayout layout = readOnly ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL
                                              : VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
        VkAttachmentDescription attachment = {};
        attachment.format = toVkFormat(format);
        attachment.samples = VkSampleCountFlagBits(depthAttachment->desc.multisampling.sampleCount);
        attachment.loadOp = noneOps ? VK_ATTACHMENT_LOAD_OP_NONE_EXT : VK_ATTACHMENT_LOAD_OP_LOAD;
        attachment.storeOp = noneOps ? VK_ATTACHMENT_STORE_OP_NONE : VK_ATTACHMENT_STORE_OP_STORE;
        // Stencil uses the same ops as depth so that a combined depth-stencil format keeps both
        // planes.
        attachment.stencilLoadOp = attachment.loadOp;
        attachment.stencilStoreOp = attachment.storeOp;
        attachment.initialLayout = layout;
        attachment.finalLayout = layout;
        // The depth reference index is the count of attachments before it, which equals the number
        // of color attachments. For example, with two color targets, depth is attachment 2.
        depthReference = {uint32_t(attachments.size()), layout};
        attachments.push_back(attachment);
        imageViews.push_back(imageView);
        // Without color attachments, the framebuffer takes its size from the depth attachment's
        // viewed level.
        if (desc.colorAttachmentsCount == 0) {
            width = levelSize(depthAttachment->desc.width, depthView);
            height = levelSize(depthAttachment->desc.height, depthView);
        }
    }

    // A single graphics subpass with every color attachment and the optional depth attachment, and
    // no subpass dependencies.
    VkSubpassDescription subpass = {};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = uint32_t(colorReferences.size());
    subpass.pColorAttachments = colorReferences.data();
    subpass.pDepthStencilAttachment = (depthAttachment != nullptr) ? &depthReference : nullptr;
    VkRenderPassCreateInfo passInfo = {};
    passInfo.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    passInfo.attachmentCount = uint32_t(attachments.size());
    passInfo.pAttachments = attachments.data();
    passInfo.subpassCount = 1;
    passInfo.pSubpasses = &subpass;
    // If render pass creation fails, the constructor returns with both handles null. The
    // destructor skips them, but such a framebuffer cannot be bound for drawing.
    VkResult res = vkCreateRenderPass(device->vk, &passInfo, nullptr, &renderPass);
    if (res != VK_SUCCESS) {
        vulkanReportFailure("vkCreateRenderPass", res);
        renderPass = VK_NULL_HANDLE;
        return;
    }
    VkFramebufferCreateInfo framebufferInfo = {};
    framebufferInfo.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
    framebufferInfo.renderPass = renderPass;
    framebufferInfo.attachmentCount = uint32_t(imageViews.size());
    framebufferInfo.pAttachments = imageViews.data();
    framebufferInfo.width = width;
    framebufferInfo.height = height;
    framebufferInfo.layers = 1;
    res = vkCreateFramebuffer(device->vk, &framebufferInfo, nullptr, &vk);
    if (res != VK_SUCCESS) {
        vulkanReportFailure("vkCreateFramebuffer", res);
        vk = VK_NULL_HANDLE;
    }
}

// The framebuffer is destroyed before the render pass and before the owned image views it refers
// to.
VulkanFramebuffer::~VulkanFramebuffer() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroyFramebuffer(device->vk, vk, nullptr);
    }
    if (renderPass != VK_NULL_HANDLE) {
        vkDestroyRenderPass(device->vk, renderPass, nullptr);
    }
    depthStencilView.reset();
    colorAttachmentViews.clear();
}

uint32_t VulkanFramebuffer::getWidth() const {
    return width;
}

uint32_t VulkanFramebuffer::getHeight() const {
    return height;
}

std::unique_ptr<RenderFramebuffer> VulkanDevice::createFramebuffer(const RenderFramebufferDesc& desc) {
    return std::make_unique<VulkanFramebuffer>(this, desc);
}

// Query pool

uint64_t timestampTicksToNanoseconds(uint64_t ticks, float timestampPeriod) {
    // Fixed-point conversion with 16 fractional bits. The period in nanoseconds per tick is scaled
    // by 65536 and truncated. The 128-bit product avoids overflow for large tick counts, and the
    // shift removes the scale again. For example, a period of 0.5 gives multiplier 32768, and 3
    // ticks give 98304>>16 = 1 nanosecond (1.5 truncated).
    const uint64_t multiplier = uint64_t(double(timestampPeriod) * 65536.0);
    const unsigned __int128 product = (unsigned __int128)ticks * multiplier;
    return uint64_t(product >> 16);
}

// Every query is a timestamp. results is sized only after the pool exists, so a failed creation
// leaves it empty and queryResults then returns at once.
VulkanQueryPool::VulkanQueryPool(VulkanDevice* owner, uint32_t queryCount) : device(owner) {
    VkQueryPoolCreateInfo createInfo = {};
    createInfo.sType = VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO;
    createInfo.queryType = VK_QUERY_TYPE_TIMESTAMP;
    createInfo.queryCount = queryCount;
    VkResult res = vkCreateQueryPool(device->vk, &createInfo, nullptr, &vk);
    if (res != VK_SUCCESS) {
        vulkanReportFailure("vkCreateQueryPool", res);
        vk = VK_NULL_HANDLE;
        return;
    }
    results.assign(queryCount, 0);
}

VulkanQueryPool::~VulkanQueryPool() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroyQueryPool(device->vk, vk, nullptr);
    }
}

// Reads every query from index 0 as 64-bit values. No wait flag is passed, so if any query is not
// yet available Vulkan returns VK_NOT_READY. That is reported as a failure, and the last good
// results are kept.
void VulkanQueryPool::queryResults() {
    if (results.empty()) {
        return;
    }
    // Read into scratch so that a failed read leaves the previous results untouched.
    thread_local std::vector<uint64_t> ticks;
    ticks.assign(results.size(), 0);
    VkResult res = vkGetQueryPoolResults(device->vk, vk, 0, uint32_t(ticks.size()), ticks.size() * sizeof(uint64_t),
                                         ticks.data(), sizeof(uint64_t), VK_QUERY_RESULT_64_BIT);
    if (res != VK_SUCCESS) {
        vulkanReportFailure("vkGetQueryPoolResults", res);
        return;
    }
    // The device's timestampPeriod gives nanoseconds per tick and is used to convert each raw
    // value.
    const float period = device->physicalDeviceProperties.limits.timestampPeriod;
    for (size_t i = 0; i < results.size(); i++) {
        results[i] = timestampTicksToNanoseconds(ticks[i], period);
    }
}

// Returns converted nanosecond values, one per query. The vector is sized only in the constructor,
// so the pointer stays valid for the pool's lifetime.
const uint64_t* VulkanQueryPool::getResults() const {
    return results.data();
}

uint32_t VulkanQueryPool::getCount() const {
    return uint32_t(results.size());
}

std::unique_ptr<RenderQueryPool> VulkanDevice::createQueryPool(uint32_t queryCount) {
    return std::make_unique<VulkanQueryPool>(this, queryCount);
}

} // namespace nerith
