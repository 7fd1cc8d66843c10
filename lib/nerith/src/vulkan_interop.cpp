/*
 * Lets code outside the back end reach the raw Vulkan objects behind the abstract render device,
 * swap chain and command list, and create or destroy render passes and descriptor pools on a
 * device. Each function first dynamic_casts its argument to the Vulkan type. A null or non-Vulkan
 * object makes the function return false or VK_NULL_HANDLE, or do nothing, and any output struct
 * is left unchanged.
 */
#include "nerith/vulkan_interop.h"

#include "vulkan.h"

namespace nerith {

bool vulkanDeviceHandles(const RenderDevice* device, VulkanDeviceHandles& handles) {
    const auto* vulkanDevice = dynamic_cast<const VulkanDevice*>(device);
    if (vulkanDevice == nullptr) {
        return false;
    }
    handles.instance = vulkanDevice->renderInterface->instance;
    handles.physicalDevice = vulkanDevice->physicalDevice;
    handles.device = vulkanDevice->vk;
    return true;
}

bool vulkanSwapChainHandles(const RenderSwapChain* swapChain, VulkanSwapChainHandles& handles) {
    const auto* vulkanSwapChain = dynamic_cast<const VulkanSwapChain*>(swapChain);
    if (vulkanSwapChain == nullptr) {
        return false;
    }
    const VulkanCommandQueue* queue = vulkanSwapChain->commandQueue;
    handles.queueFamily = queue->familyIndex;
    handles.queue = queue->queue->queue;
    // Only the format member of the picked surface format is copied; its color space is not.
    handles.format = vulkanSwapChain->pickedSurfaceFormat.format;
    return true;
}

VkCommandBuffer vulkanCommandBuffer(const RenderCommandList* commandList) {
    const auto* vulkanList = dynamic_cast<const VulkanCommandList*>(commandList);
    return vulkanList != nullptr ? vulkanList->vk : VK_NULL_HANDLE;
}

void vulkanOpenRenderPass(RenderCommandList* commandList) {
    if (auto* vulkanList = dynamic_cast<VulkanCommandList*>(commandList)) {
        vulkanList->checkActiveRenderPass();
    }
}

// Returns null instead of calling through the loaded pointer when no Vulkan library has been
// loaded yet.
PFN_vkVoidFunction vulkanGetInstanceProcAddr(VkInstance instance, const char* name) {
    return vkGetInstanceProcAddr != nullptr ? vkGetInstanceProcAddr(instance, name) : nullptr;
}

VkRenderPass vulkanCreateRenderPass(RenderDevice* device, const VkFormat* colorFormats, uint32_t colorFormatCount,
                                    VkFormat depthFormat, VkSampleCountFlagBits sampleCount) {
    auto* vulkanDevice = dynamic_cast<VulkanDevice*>(device);
    if (vulkanDevice == nullptr) {
        return VK_NULL_HANDLE;
    }
    return VulkanDevice::createRenderPass(vulkanDevice, colorFormats, colorFormatCount, depthFormat, sampleCount);
}

// Null handles are ignored. The pass is destroyed with this device's own VkDevice, so it must have
// been made on that device.
void vulkanDestroyRenderPass(RenderDevice* device, VkRenderPass renderPass) {
    auto* vulkanDevice = dynamic_cast<VulkanDevice*>(device);
    if (vulkanDevice != nullptr && renderPass != VK_NULL_HANDLE) {
        vkDestroyRenderPass(vulkanDevice->vk, renderPass, nullptr);
    }
}

VkDescriptorPool vulkanCreateDescriptorPool(RenderDevice* device, VkDescriptorType type, uint32_t count) {
    auto* vulkanDevice = dynamic_cast<VulkanDevice*>(device);
    if (vulkanDevice == nullptr) {
        return VK_NULL_HANDLE;
    }
    // The pool holds count descriptors of one type only.
    return VulkanDevice::createDescriptorPool(vulkanDevice, {{type, count}}, false);
}

void vulkanDestroyDescriptorPool(RenderDevice* device, VkDescriptorPool pool) {
    auto* vulkanDevice = dynamic_cast<VulkanDevice*>(device);
    if (vulkanDevice != nullptr && pool != VK_NULL_HANDLE) {
        vkDestroyDescriptorPool(vulkanDevice->vk, pool, nullptr);
    }
}

} // namespace nerith
