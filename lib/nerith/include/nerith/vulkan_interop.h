#pragma once
// The Vulkan objects behind the render hardware interface, for code that records with
// Vulkan itself (the renderer's developer inspector). Every function answers false, null
// or VK_NULL_HANDLE for objects of another back end. Nothing here links the Vulkan loader
// library: entry points come from nerith's own loader through vulkanGetInstanceProcAddr.
#ifndef VK_NO_PROTOTYPES
#define VK_NO_PROTOTYPES
#endif
#include <vulkan/vulkan_core.h>

#include <cstdint>

namespace nerith {

class RenderDevice;
class RenderSwapChain;
class RenderCommandList;

struct VulkanDeviceHandles {
    VkInstance instance = VK_NULL_HANDLE;
    VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
};

// The queue a swap chain presents on and the format of its images.
struct VulkanSwapChainHandles {
    uint32_t queueFamily = 0;
    VkQueue queue = VK_NULL_HANDLE;
    VkFormat format = VK_FORMAT_UNDEFINED;
};

bool vulkanDeviceHandles(const RenderDevice* device, VulkanDeviceHandles& handles);
bool vulkanSwapChainHandles(const RenderSwapChain* swapChain, VulkanSwapChainHandles& handles);
VkCommandBuffer vulkanCommandBuffer(const RenderCommandList* commandList);
// Begins the render pass of the list's bound framebuffer unless one is open already, so
// that commands recorded with Vulkan itself land inside it.
void vulkanOpenRenderPass(RenderCommandList* commandList);

// The entry point of that name, fetched through the loader nerith opened.
PFN_vkVoidFunction vulkanGetInstanceProcAddr(VkInstance instance, const char* name);

// A render pass with one subpass over colour attachments of the given formats (loaded and
// stored in COLOR_ATTACHMENT_OPTIMAL) and an optional depth attachment
// (VK_FORMAT_UNDEFINED for none). The caller destroys it with vulkanDestroyRenderPass.
VkRenderPass vulkanCreateRenderPass(RenderDevice* device, const VkFormat* colorFormats, uint32_t colorFormatCount,
                                    VkFormat depthFormat, VkSampleCountFlagBits sampleCount);
void vulkanDestroyRenderPass(RenderDevice* device, VkRenderPass renderPass);
// A descriptor pool for one set holding `count` descriptors of the type.
VkDescriptorPool vulkanCreateDescriptorPool(RenderDevice* device, VkDescriptorType type, uint32_t count);
void vulkanDestroyDescriptorPool(RenderDevice* device, VkDescriptorPool pool);

} // namespace nerith
