/*
 * Wraps an Xlib window in a Vulkan surface and a swapchain whose images are handed out as
 * non-owning textures. The constructor creates the surface, checks that the queue family can
 * present to it, and picks an alpha mode, image count, present-mode support and surface format. If
 * any of these steps fails it returns early and the chain stays unusable. resize builds or
 * rebuilds the swapchain at the window's current size, and needsResize tells the caller when that
 * is due. A frame runs acquireTexture, rendering, present, and optionally wait, which throttles on
 * present IDs.
 */
#include "vulkan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <X11/Xlib.h>
#include <vulkan/vulkan_xlib.h>

namespace nerith {

// Examples with limits 2..8: a request of 3 gives 3 and a request of 10 gives 8. A request of 1
// gives 2, because the minimum is applied after the cap.
uint32_t chooseSwapChainImageCount(uint32_t requested, uint32_t minImageCount, uint32_t maxImageCount) {
    // A maximum of 0 means the surface sets no limit, so the request is granted (never
    // below the minimum).
    uint32_t count = requested;
    if ((maxImageCount != 0) && (count > maxImageCount)) {
        count = maxImageCount;
    }
    return std::max(count, minImageCount);
}

// The chain keeps this queue to reach the device, the family index and the queue's swapChains set.
std::unique_ptr<RenderSwapChain> VulkanCommandQueue::createSwapChain(const RenderSwapChainDesc& desc) {
    return std::make_unique<VulkanSwapChain>(this, desc);
}

VulkanSwapChain::VulkanSwapChain(VulkanCommandQueue* queue, const RenderSwapChainDesc& swapChainDesc)
    : desc(swapChainDesc), commandQueue(queue) {
    VulkanDevice* device = commandQueue->device;
    VkInstance instance = device->renderInterface->instance;
    // The Xlib entry point is looked up at run time. When it is absent, this is reported as
    // extension-not-present through the same failure path as a failed create.
    auto createXlibSurface =
        reinterpret_cast<PFN_vkCreateXlibSurfaceKHR>(vkGetInstanceProcAddr(instance, "vkCreateXlibSurfaceKHR"));
    VkXlibSurfaceCreateInfoKHR surfaceInfo = {};
    surfaceInfo.sType = VK_STRUCTURE_TYPE_XLIB_SURFACE_CREATE_INFO_KHR;
    surfaceInfo.dpy = static_cast<Display*>(desc.window.display);
    surfaceInfo.window = Window(desc.window.window);
    VkResult res = (createXlibSurface != nullptr) ? createXlibSurface(instance, &surfaceInfo, nullptr, &surface)
                                                  : VK_ERROR_EXTENSION_NOT_PRESENT;
    if (res != VK_SUCCESS) {
        vulkanReportFailure("vkCreateXlibSurfaceKHR", res);
        // Nulling the handle makes the destructor skip vkDestroySurfaceKHR and makes resize refuse
        // to build a chain.
        surface = VK_NULL_HANDLE;
        return;
    }

    VkBool32 presentSupported = VK_FALSE;
    res = vkGetPhysicalDeviceSurfaceSupportKHR(device->physicalDevice, commandQueue->familyIndex, surface,
                                               &presentSupported);
    if (res != VK_SUCCESS) {
        vulkanReportFailure("vkGetPhysicalDeviceSurfaceSupportKHR", res);
        // This early return, like the later ones, skips both setVsyncEnabled and the insertion
        // into the queue's swapChains.
        return;
    }
    if (!presentSupported) {
        fprintf(stderr, "Command queue does not support present.\n");
        return;
    }

    VkSurfaceCapabilitiesKHR surfaceCapabilities = {};
    vkGetPhysicalDeviceSurfaceCapabilitiesKHR(device->physicalDevice, surface, &surfaceCapabilities);
    // Opaque is preferred over inherit; no other composite-alpha mode is accepted.
    if (surfaceCapabilities.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR) {
        pickedAlphaFlag = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    } else if (surfaceCapabilities.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR) {
        pickedAlphaFlag = VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR;
    } else {
        fprintf(stderr, "No known supported alpha compositing mode\n");
        return;
    }
    // The clamped count is written back into desc, so resize passes it as minImageCount.
    desc.textureCount = chooseSwapChainImageCount(desc.textureCount, surfaceCapabilities.minImageCount,
                                                  surfaceCapabilities.maxImageCount);

    // The usual two-call enumeration: the first call gets the count, the second fills the vector.
    // Only immediate and mailbox support are recorded, since FIFO is always available in Vulkan.
    uint32_t presentModeCount = 0;
    vkGetPhysicalDeviceSurfacePresentModesKHR(device->physicalDevice, surface, &presentModeCount, nullptr);
    std::vector<VkPresentModeKHR> presentModes(presentModeCount);
    vkGetPhysicalDeviceSurfacePresentModesKHR(device->physicalDevice, surface, &presentModeCount, presentModes.data());
    for (VkPresentModeKHR mode : presentModes) {
        immediatePresentModeSupported |= (mode == VK_PRESENT_MODE_IMMEDIATE_KHR);
        mailboxPresentModeSupported |= (mode == VK_PRESENT_MODE_MAILBOX_KHR);
    }

    uint32_t formatCount = 0;
    vkGetPhysicalDeviceSurfaceFormatsKHR(device->physicalDevice, surface, &formatCount, nullptr);
    std::vector<VkSurfaceFormatKHR> formats(formatCount);
    vkGetPhysicalDeviceSurfaceFormatsKHR(device->physicalDevice, surface, &formatCount, formats.data());
    // Only an exact VkFormat match is accepted; the color space comes from the first entry with
    // that format.
    const VkFormat wanted = toVkFormat(desc.format);
    bool found = false;
    for (const VkSurfaceFormatKHR& format : formats) {
        if (format.format == wanted) {
            pickedSurfaceFormat = format;
            found = true;
            break;
        }
    }
    if (!found) {
        fprintf(stderr, "No compatible surface formats were found.\n");
        return;
    }
    // Must follow the present-mode scan, because setVsyncEnabled reads
    // immediatePresentModeSupported. Passing true selects FIFO.
    setVsyncEnabled(true);
    commandQueue->swapChains.insert(this);
}

// The swapchain is released before the surface it was created from is destroyed.
VulkanSwapChain::~VulkanSwapChain() {
    releaseSwapChain();
    if (surface != VK_NULL_HANDLE) {
        vkDestroySurfaceKHR(commandQueue->device->renderInterface->instance, surface, nullptr);
    }
    commandQueue->swapChains.erase(this);
}

// Image views go first; the textures do not own their images, which are freed with the swapchain
// afterwards.
void VulkanSwapChain::releaseSwapChain() {
    for (auto& texture : textures) {
        texture->releaseImageView();
    }
    textures.clear();
    if (vk != VK_NULL_HANDLE) {
        vkDestroySwapchainKHR(commandQueue->device->vk, vk, nullptr);
        vk = VK_NULL_HANDLE;
    }
}

// Yields 0x0 when there is no display or window, or when XGetWindowAttributes fails. Negative
// sizes are raised to 0.
void VulkanSwapChain::getWindowSize(uint32_t& windowWidth, uint32_t& windowHeight) const {
    windowWidth = 0;
    windowHeight = 0;
    if ((desc.window.display == nullptr) || (desc.window.window == 0)) {
        return;
    }
    XWindowAttributes attributes = {};
    if (XGetWindowAttributes(static_cast<Display*>(desc.window.display), Window(desc.window.window), &attributes)) {
        windowWidth = uint32_t(std::max(attributes.width, 0));
        windowHeight = uint32_t(std::max(attributes.height, 0));
    }
}

bool VulkanSwapChain::resize() {
    uint32_t windowWidth, windowHeight;
    getWindowSize(windowWidth, windowHeight);
    // A zero-sized window, or a constructor that stopped early, leaves the existing chain
    // untouched and reports failure.
    if ((windowWidth == 0) || (windowHeight == 0) || (surface == VK_NULL_HANDLE) ||
        (pickedSurfaceFormat.format == VK_FORMAT_UNDEFINED)) {
        return false;
    }
    VulkanDevice* device = commandQueue->device;
    // Views are released before the swapchain is replaced, since they refer to its images.
    for (auto& texture : textures) {
        texture->releaseImageView();
    }

    VkSurfaceCapabilitiesKHR surfaceCapabilities = {};
    vkGetPhysicalDeviceSurfaceCapabilitiesKHR(device->physicalDevice, surface, &surfaceCapabilities);
    // Example: a window 1920 wide on a surface whose maxImageExtent.width is 1600 yields an image
    // width of 1600.
    windowWidth =
        std::clamp(windowWidth, surfaceCapabilities.minImageExtent.width, surfaceCapabilities.maxImageExtent.width);
    windowHeight =
        std::clamp(windowHeight, surfaceCapabilities.minImageExtent.height, surfaceCapabilities.maxImageExtent.height);

    VkSwapchainCreateInfoKHR createInfo = {};
    createInfo.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
    createInfo.surface = surface;
    createInfo.minImageCount = desc.textureCount;
    createInfo.imageFormat = pickedSurfaceFormat.format;
    createInfo.imageColorSpace = pickedSurfaceFormat.colorSpace;
    createInfo.imageExtent = {windowWidth, windowHeight};
    createInfo.imageArrayLayers = 1;
    createInfo.imageUsage =
        VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    device->fillSharing(createInfo.imageSharingMode, createInfo.queueFamilyIndexCount, createInfo.pQueueFamilyIndices);
    createInfo.preTransform = VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR;
    createInfo.compositeAlpha = pickedAlphaFlag;
    createInfo.presentMode = requiredPresentMode;
    createInfo.clipped = VK_TRUE;
    // The current chain is passed as oldSwapchain and then destroyed below, whether or not
    // creation succeeded.
    createInfo.oldSwapchain = vk;
    VkSwapchainKHR created = VK_NULL_HANDLE;
    VkResult res = vkCreateSwapchainKHR(device->vk, &createInfo, nullptr, &created);
    // The old chain is retired either way: on failure nothing of it stays in use, so the
    // caller sees an empty chain and may try again.
    if (vk != VK_NULL_HANDLE) {
        vkDestroySwapchainKHR(device->vk, vk, nullptr);
        vk = VK_NULL_HANDLE;
    }
    textures.clear();
    // Zeroed so that isEmpty reports true until the new images are wrapped.
    width = 0;
    height = 0;
    if (res != VK_SUCCESS) {
        vulkanReportFailure("vkCreateSwapchainKHR", res);
        return false;
    }
    vk = created;
    // Recording the mode actually built lets needsResize notice a later vsync change.
    createdPresentMode = requiredPresentMode;

    uint32_t imageCount = 0;
    vkGetSwapchainImagesKHR(device->vk, vk, &imageCount, nullptr);
    // The driver may return more images than the minimum requested. For example, if 3 are asked
    // for and 4 are returned, textureCount becomes 4. Fewer images is treated as failure and drops
    // the new chain.
    if (imageCount < desc.textureCount) {
        releaseSwapChain();
        fprintf(stderr, "Image count differs from the texture count.\n");
        return false;
    }
    desc.textureCount = imageCount;
    std::vector<VkImage> images(imageCount);
    res = vkGetSwapchainImagesKHR(device->vk, vk, &imageCount, images.data());
    if (res != VK_SUCCESS) {
        vulkanReportFailure("vkGetSwapchainImagesKHR", res);
        releaseSwapChain();
        return false;
    }
    width = windowWidth;
    height = windowHeight;
    for (uint32_t i = 0; i < imageCount; i++) {
        // Each texture wraps a swapchain image with ownership false. desc.format keeps the
        // renderer's format, while imageFormat holds the Vulkan one used for the view.
        auto texture = std::make_unique<VulkanTexture>();
        texture->device = device;
        texture->vk = images[i];
        texture->ownership = false;
        texture->desc.dimension = RenderTextureDimension::TEXTURE_2D;
        texture->desc.width = width;
        texture->desc.height = height;
        texture->desc.depth = 1;
        texture->desc.mipLevels = 1;
        texture->desc.arraySize = 1;
        texture->desc.format = desc.format;
        texture->desc.flags = RenderTextureFlag::RENDER_TARGET;
        texture->imageFormat = pickedSurfaceFormat.format;
        texture->fillSubresourceRange();
        texture->createImageView(pickedSurfaceFormat.format);
        textures.push_back(std::move(texture));
    }
    return true;
}

// True when no chain exists, when the window size differs from the last built size, or when the
// requested present mode changed since the chain was created.
bool VulkanSwapChain::needsResize() const {
    uint32_t windowWidth, windowHeight;
    getWindowSize(windowWidth, windowHeight);
    if ((vk == VK_NULL_HANDLE) || (windowWidth != width) || (windowHeight != height)) {
        return true;
    }
    return requiredPresentMode != createdPresentMode;
}

// Falls back to FIFO when immediate mode is unsupported; mailbox is recorded but never requested.
// The choice takes effect only at the next resize.
void VulkanSwapChain::setVsyncEnabled(bool vsyncEnabled) {
    requiredPresentMode =
        (vsyncEnabled || !immediatePresentModeSupported) ? VK_PRESENT_MODE_FIFO_KHR : VK_PRESENT_MODE_IMMEDIATE_KHR;
}

// Reads the mode of the chain actually created, not the pending request.
bool VulkanSwapChain::isVsyncEnabled() const {
    return (createdPresentMode == VK_PRESENT_MODE_FIFO_KHR) || (createdPresentMode == VK_PRESENT_MODE_MAILBOX_KHR);
}

uint32_t VulkanSwapChain::getWidth() const {
    return width;
}

uint32_t VulkanSwapChain::getHeight() const {
    return height;
}

RenderTexture* VulkanSwapChain::getTexture(uint32_t textureIndex) {
    // An out-of-range index returns nullptr rather than failing.
    return (textureIndex < textures.size()) ? textures[textureIndex].get() : nullptr;
}

uint32_t VulkanSwapChain::getTextureCount() const {
    // Before a successful resize this is the clamped request; afterwards it is the real image
    // count.
    return desc.textureCount;
}

bool VulkanSwapChain::acquireTexture(RenderCommandSemaphore* signalSemaphore, uint32_t* textureIndex) {
    if (vk == VK_NULL_HANDLE) {
        return false;
    }
    VkSemaphore semaphore = static_cast<VulkanCommandSemaphore*>(signalSemaphore)->vk;
    // Waits with no timeout and signals the given semaphore when the image is ready. A suboptimal
    // result still counts as success; other errors such as out-of-date return false.
    VkResult res =
        vkAcquireNextImageKHR(commandQueue->device->vk, vk, UINT64_MAX, semaphore, VK_NULL_HANDLE, textureIndex);
    return (res == VK_SUCCESS) || (res == VK_SUBOPTIMAL_KHR);
}

RenderWindow VulkanSwapChain::getWindow() const {
    return desc.window;
}

bool VulkanSwapChain::isEmpty() const {
    return (vk == VK_NULL_HANDLE) || (width == 0) || (height == 0);
}

uint32_t VulkanSwapChain::getRefreshRate() const {
    if ((vk == VK_NULL_HANDLE) || (vkGetRefreshCycleDurationGOOGLE == nullptr)) {
        return 0;
    }
    VkRefreshCycleDurationGOOGLE duration = {};
    VkResult res = vkGetRefreshCycleDurationGOOGLE(commandQueue->device->vk, vk, &duration);
    if (res != VK_SUCCESS) {
        vulkanReportFailure("vkGetRefreshCycleDurationGOOGLE", res);
        return 0;
    }
    if (duration.refreshDuration == 0) {
        return 0;
    }
    // refreshDuration is in nanoseconds. For example, 16,666,667 ns gives 1e9 / 16666667, which
    // rounds to 60 Hz.
    return uint32_t(std::lround(1e9 / double(duration.refreshDuration)));
}

bool VulkanSwapChain::present(uint32_t textureIndex, RenderCommandSemaphore** waitSemaphores,
                              uint32_t waitSemaphoreCount) {
    if (vk == VK_NULL_HANDLE) {
        return false;
    }
    // The thread_local vector is reused across calls so presenting does not allocate each frame;
    // clearing it drops the previous call's handles.
    thread_local std::vector<VkSemaphore> semaphores;
    semaphores.clear();
    for (uint32_t i = 0; i < waitSemaphoreCount; i++) {
        semaphores.push_back(static_cast<VulkanCommandSemaphore*>(waitSemaphores[i])->vk);
    }
    VkPresentInfoKHR presentInfo = {};
    presentInfo.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
    presentInfo.waitSemaphoreCount = uint32_t(semaphores.size());
    presentInfo.pWaitSemaphores = semaphores.data();
    presentInfo.swapchainCount = 1;
    presentInfo.pSwapchains = &vk;
    presentInfo.pImageIndices = &textureIndex;
    VkPresentIdKHR presentId = {};
    if (desc.enablePresentWait) {
        // IDs on this chain start at 1 and rise by one per present; wait relies on this sequence.
        currentPresentId++;
        presentId.sType = VK_STRUCTURE_TYPE_PRESENT_ID_KHR;
        presentId.swapchainCount = 1;
        presentId.pPresentIds = &currentPresentId;
        presentInfo.pNext = &presentId;
    }
    VkResult res;
    {
        // The queue's mutex serializes this present with other submissions on the same VkQueue,
        // which Vulkan requires to be externally synchronized.
        std::lock_guard<std::mutex> lock(*commandQueue->queue->mutex);
        res = vkQueuePresentKHR(commandQueue->queue->queue, &presentInfo);
    }
    return (res == VK_SUCCESS) || (res == VK_SUBOPTIMAL_KHR);
}

void VulkanSwapChain::wait() {
    // Only chains made for present waiting on a device that offers it wait; others return.
    if (!desc.enablePresentWait || (desc.maxFrameLatency == 0) || (vk == VK_NULL_HANDLE) ||
        (vkWaitForPresentKHR == nullptr) || !commandQueue->device->capabilities.presentWait) {
        return;
    }
    // With maxFrameLatency 2 and currentPresentId 5, this waits for present 4, leaving at most one
    // present pending. The 100 ms timeout result is ignored, so a timeout simply lets the frame
    // proceed.
    if (currentPresentId >= desc.maxFrameLatency) {
        vkWaitForPresentKHR(commandQueue->device->vk, vk, currentPresentId - (desc.maxFrameLatency - 1),
                            100'000'000ull);
    }
}

} // namespace nerith
