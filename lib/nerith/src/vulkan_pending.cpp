// Creators of the objects that later layers of the back end provide.
#include "nerith/vulkan.h"

namespace nerith {

std::unique_ptr<RenderDescriptorSet> VulkanDevice::createDescriptorSet(const RenderDescriptorSetDesc &) { return nullptr; }
std::unique_ptr<RenderShader> VulkanDevice::createShader(const void *, uint64_t, const char *, RenderShaderFormat) { return nullptr; }
std::unique_ptr<RenderSampler> VulkanDevice::createSampler(const RenderSamplerDesc &) { return nullptr; }
std::unique_ptr<RenderPipeline> VulkanDevice::createComputePipeline(const RenderComputePipelineDesc &) { return nullptr; }
std::unique_ptr<RenderPipeline> VulkanDevice::createGraphicsPipeline(const RenderGraphicsPipelineDesc &) { return nullptr; }
std::unique_ptr<RenderPipeline> VulkanDevice::createRaytracingPipeline(const RenderRaytracingPipelineDesc &, const RenderPipeline *) { return nullptr; }
std::unique_ptr<RenderBuffer> VulkanDevice::createBuffer(const RenderBufferDesc &) { return nullptr; }
std::unique_ptr<RenderTexture> VulkanDevice::createTexture(const RenderTextureDesc &) { return nullptr; }
std::unique_ptr<RenderAccelerationStructure> VulkanDevice::createAccelerationStructure(const RenderAccelerationStructureDesc &) { return nullptr; }
std::unique_ptr<RenderPool> VulkanDevice::createPool(const RenderPoolDesc &) { return nullptr; }
std::unique_ptr<RenderPipelineLayout> VulkanDevice::createPipelineLayout(const RenderPipelineLayoutDesc &) { return nullptr; }
std::unique_ptr<RenderFramebuffer> VulkanDevice::createFramebuffer(const RenderFramebufferDesc &) { return nullptr; }
std::unique_ptr<RenderQueryPool> VulkanDevice::createQueryPool(uint32_t) { return nullptr; }
void VulkanDevice::setBottomLevelASBuildInfo(RenderBottomLevelASBuildInfo &, const RenderBottomLevelASMesh *, uint32_t, bool, bool) {}
void VulkanDevice::setTopLevelASBuildInfo(RenderTopLevelASBuildInfo &, const RenderTopLevelASInstance *, uint32_t, bool, bool) {}
void VulkanDevice::setShaderBindingTableInfo(RenderShaderBindingTableInfo &, const RenderShaderBindingGroups &, const RenderPipeline *, RenderDescriptorSet **, uint32_t) {}
std::unique_ptr<RenderCommandList> VulkanCommandQueue::createCommandList() { return nullptr; }
std::unique_ptr<RenderSwapChain> VulkanCommandQueue::createSwapChain(const RenderSwapChainDesc &) { return nullptr; }
VkCommandBuffer vulkanCommandBufferOf(const RenderCommandList *) { return VK_NULL_HANDLE; }

} // namespace nerith
