// Creators of the objects that later layers of the back end provide.
#include "nerith/vulkan.h"

namespace nerith {

// Each creator here returns nullptr without reading its arguments, so any caller reaching these
// definitions gets an empty pointer and must treat it as a failed creation.
std::unique_ptr<RenderShader> VulkanDevice::createShader(const void *, uint64_t, const char *, RenderShaderFormat) { return nullptr; }
std::unique_ptr<RenderPipeline> VulkanDevice::createComputePipeline(const RenderComputePipelineDesc &) { return nullptr; }
std::unique_ptr<RenderPipeline> VulkanDevice::createGraphicsPipeline(const RenderGraphicsPipelineDesc &) { return nullptr; }
std::unique_ptr<RenderPipeline> VulkanDevice::createRaytracingPipeline(const RenderRaytracingPipelineDesc &, const RenderPipeline *) { return nullptr; }
std::unique_ptr<RenderPipelineLayout> VulkanDevice::createPipelineLayout(const RenderPipelineLayoutDesc &) { return nullptr; }
std::unique_ptr<RenderFramebuffer> VulkanDevice::createFramebuffer(const RenderFramebufferDesc &) { return nullptr; }
std::unique_ptr<RenderQueryPool> VulkanDevice::createQueryPool(uint32_t) { return nullptr; }
// Writes nothing into the table info, so the caller's tableInfo keeps whatever it held before the
// call.
void VulkanDevice::setShaderBindingTableInfo(RenderShaderBindingTableInfo &, const RenderShaderBindingGroups &, const RenderPipeline *, RenderDescriptorSet **, uint32_t) {}
std::unique_ptr<RenderCommandList> VulkanCommandQueue::createCommandList() { return nullptr; }
std::unique_ptr<RenderSwapChain> VulkanCommandQueue::createSwapChain(const RenderSwapChainDesc &) { return nullptr; }
// Returns VK_NULL_HANDLE for every command list, null included, so recording through the result is
// impossible.
VkCommandBuffer vulkanCommandBufferOf(const RenderCommandList *) { return VK_NULL_HANDLE; }

} // namespace nerith
