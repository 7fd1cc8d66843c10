/*
 * Declares three X-macro lists of Vulkan entry points, expands them into extern function pointers,
 * and declares the two calls that fill them. The lists are the one place an entry point is named.
 * vulkan_loader.cpp expands the same lists to define each pointer as null. vulkanLoadLibrary then
 * fills the global list through a null instance, and vulkanLoadInstance fills the instance and
 * device lists once an instance exists. The required order is a successful vulkanLoadLibrary, then
 * vkCreateInstance, then vulkanLoadInstance, because vulkanLoadInstance calls through
 * vkGetInstanceProcAddr without testing it.
 */
#pragma once
// Our own Vulkan entry-point loader. The Vulkan library is opened at run time and every
// entry point the back end uses is fetched into a function pointer of the same name in
// namespace nerith, so back-end code calls vkCreateBuffer(...) as usual without linking
// the loader library. Global entry points come from vkGetInstanceProcAddr(null); all the
// others, device-level ones included, are fetched through the instance.
#ifndef VK_NO_PROTOTYPES
#define VK_NO_PROTOTYPES
#endif
#include <vulkan/vulkan.h>

namespace nerith {

// Global entry points, fetched in vulkanLoadLibrary by passing a null instance to
// vkGetInstanceProcAddr, since no instance exists yet at that point. vulkanLoadLibrary reports
// success exactly when vkCreateInstance came back non-null, so the other three may still be null
// afterwards and need a test before use; vkEnumerateInstanceVersion in particular is absent from
// Vulkan 1.0 implementations. Each successful vulkanLoadLibrary call fetches all four again from
// the library it just made current, overwriting any pointers from an earlier library.
#define NERITH_VK_GLOBAL_FUNCTIONS(X)                                                                                  \
    X(vkCreateInstance)                                                                                                \
    X(vkEnumerateInstanceExtensionProperties)                                                                          \
    X(vkEnumerateInstanceLayerProperties)                                                                              \
    X(vkEnumerateInstanceVersion)

// Instance-level entry points, fetched by vulkanLoadInstance with the created instance. Entries
// that belong to instance extensions, such as the debug-utils messenger calls and the surface
// queries, are fetched whether or not that extension was enabled on the instance, so their
// pointers can be null and need a null test before a call. vkGetDeviceProcAddr is only stored
// here; the device list below is not fetched through it.
#define NERITH_VK_INSTANCE_FUNCTIONS(X)                                                                                \
    X(vkDestroyInstance)                                                                                               \
    X(vkEnumeratePhysicalDevices)                                                                                      \
    X(vkGetPhysicalDeviceProperties)                                                                                   \
    X(vkGetPhysicalDeviceProperties2)                                                                                  \
    X(vkGetPhysicalDeviceFeatures2)                                                                                    \
    X(vkGetPhysicalDeviceMemoryProperties)                                                                             \
    X(vkGetPhysicalDeviceQueueFamilyProperties)                                                                        \
    X(vkGetPhysicalDeviceFormatProperties)                                                                             \
    X(vkEnumerateDeviceExtensionProperties)                                                                            \
    X(vkCreateDevice)                                                                                                  \
    X(vkGetDeviceProcAddr)                                                                                             \
    X(vkCreateDebugUtilsMessengerEXT)                                                                                  \
    X(vkDestroyDebugUtilsMessengerEXT)                                                                                 \
    X(vkDestroySurfaceKHR)                                                                                             \
    X(vkGetPhysicalDeviceSurfaceSupportKHR)                                                                            \
    X(vkGetPhysicalDeviceSurfaceCapabilitiesKHR)                                                                       \
    X(vkGetPhysicalDeviceSurfaceFormatsKHR)                                                                            \
    X(vkGetPhysicalDeviceSurfacePresentModesKHR)

// Device-level entry points, also fetched through the instance rather than through
// vkGetDeviceProcAddr. As a result, one set of pointers serves every VkDevice created from that
// instance, with the loader dispatching on the device handle at each call. Each vulkanLoadInstance
// call overwrites all of them, so with a second instance the pointers follow the last one loaded.
// Extension commands near the end, such as the swap-chain, present-wait, refresh-cycle,
// acceleration-structure and ray-tracing calls, stay null where unsupported. To add an entry
// point, add one X(name) line to the matching list; its definition, declaration and load step all
// come from the list.
#define NERITH_VK_DEVICE_FUNCTIONS(X)                                                                                  \
    X(vkDestroyDevice)                                                                                                 \
    X(vkGetDeviceQueue)                                                                                                \
    X(vkDeviceWaitIdle)                                                                                                \
    X(vkQueueSubmit)                                                                                                   \
    X(vkQueueWaitIdle)                                                                                                 \
    X(vkCreateFence)                                                                                                   \
    X(vkDestroyFence)                                                                                                  \
    X(vkWaitForFences)                                                                                                 \
    X(vkResetFences)                                                                                                   \
    X(vkGetFenceStatus)                                                                                                \
    X(vkCreateSemaphore)                                                                                               \
    X(vkDestroySemaphore)                                                                                              \
    X(vkAllocateMemory)                                                                                                \
    X(vkFreeMemory)                                                                                                    \
    X(vkMapMemory)                                                                                                     \
    X(vkUnmapMemory)                                                                                                   \
    X(vkCreateBuffer)                                                                                                  \
    X(vkDestroyBuffer)                                                                                                 \
    X(vkGetBufferMemoryRequirements)                                                                                   \
    X(vkBindBufferMemory)                                                                                              \
    X(vkGetBufferDeviceAddress)                                                                                        \
    X(vkCreateBufferView)                                                                                              \
    X(vkDestroyBufferView)                                                                                             \
    X(vkCreateImage)                                                                                                   \
    X(vkDestroyImage)                                                                                                  \
    X(vkGetImageMemoryRequirements)                                                                                    \
    X(vkBindImageMemory)                                                                                               \
    X(vkCreateImageView)                                                                                               \
    X(vkDestroyImageView)                                                                                              \
    X(vkCreateSampler)                                                                                                 \
    X(vkDestroySampler)                                                                                                \
    X(vkCreateShaderModule)                                                                                            \
    X(vkDestroyShaderModule)                                                                                           \
    X(vkCreateDescriptorSetLayout)                                                                                     \
    X(vkDestroyDescriptorSetLayout)                                                                                    \
    X(vkCreateDescriptorPool)                                                                                          \
    X(vkDestroyDescriptorPool)                                                                                         \
    X(vkAllocateDescriptorSets)                                                                                        \
    X(vkUpdateDescriptorSets)                                                                                          \
    X(vkCreatePipelineLayout)                                                                                          \
    X(vkDestroyPipelineLayout)                                                                                         \
    X(vkCreateComputePipelines)                                                                                        \
    X(vkCreateGraphicsPipelines)                                                                                       \
    X(vkDestroyPipeline)                                                                                               \
    X(vkCreateRenderPass)                                                                                              \
    X(vkDestroyRenderPass)                                                                                             \
    X(vkCreateFramebuffer)                                                                                             \
    X(vkDestroyFramebuffer)                                                                                            \
    X(vkCreateCommandPool)                                                                                             \
    X(vkDestroyCommandPool)                                                                                            \
    X(vkAllocateCommandBuffers)                                                                                        \
    X(vkFreeCommandBuffers)                                                                                            \
    X(vkResetCommandBuffer)                                                                                            \
    X(vkBeginCommandBuffer)                                                                                            \
    X(vkEndCommandBuffer)                                                                                              \
    X(vkCmdPipelineBarrier)                                                                                            \
    X(vkCmdDispatch)                                                                                                   \
    X(vkCmdDraw)                                                                                                       \
    X(vkCmdDrawIndexed)                                                                                                \
    X(vkCmdBindPipeline)                                                                                               \
    X(vkCmdPushConstants)                                                                                              \
    X(vkCmdBindDescriptorSets)                                                                                         \
    X(vkCmdBindIndexBuffer)                                                                                            \
    X(vkCmdBindVertexBuffers)                                                                                          \
    X(vkCmdSetViewport)                                                                                                \
    X(vkCmdSetScissor)                                                                                                 \
    X(vkCmdSetDepthBias)                                                                                               \
    X(vkCmdBeginRenderPass)                                                                                            \
    X(vkCmdEndRenderPass)                                                                                              \
    X(vkCmdClearAttachments)                                                                                           \
    X(vkCmdCopyBuffer)                                                                                                 \
    X(vkCmdCopyBufferToImage)                                                                                          \
    X(vkCmdCopyImageToBuffer)                                                                                          \
    X(vkCmdCopyImage)                                                                                                  \
    X(vkCmdResolveImage)                                                                                               \
    X(vkCmdResetQueryPool)                                                                                             \
    X(vkCmdWriteTimestamp)                                                                                             \
    X(vkCreateQueryPool)                                                                                               \
    X(vkDestroyQueryPool)                                                                                              \
    X(vkGetQueryPoolResults)                                                                                           \
    X(vkCreateSwapchainKHR)                                                                                            \
    X(vkDestroySwapchainKHR)                                                                                           \
    X(vkGetSwapchainImagesKHR)                                                                                         \
    X(vkAcquireNextImageKHR)                                                                                           \
    X(vkQueuePresentKHR)                                                                                               \
    X(vkWaitForPresentKHR)                                                                                             \
    X(vkGetRefreshCycleDurationGOOGLE)                                                                                 \
    X(vkCreateAccelerationStructureKHR)                                                                                \
    X(vkDestroyAccelerationStructureKHR)                                                                               \
    X(vkGetAccelerationStructureBuildSizesKHR)                                                                         \
    X(vkCmdBuildAccelerationStructuresKHR)                                                                             \
    X(vkCreateRayTracingPipelinesKHR)                                                                                  \
    X(vkGetRayTracingShaderGroupHandlesKHR)                                                                            \
    X(vkCmdTraceRaysKHR)

// Expands each list entry into an extern declaration of a pointer named exactly like the Vulkan
// command and typed with the header's PFN_ typedef. With VK_NO_PROTOTYPES set, vulkan.h declares
// no functions under these names, so an unqualified call inside namespace nerith reaches the
// pointer, while code outside the namespace must qualify it. vulkan_loader.cpp defines each one as
// nullptr, so every pointer reads null until its loader call has run.
#define NERITH_VK_DECLARE(name) extern PFN_##name name;
// The separate vkGetInstanceProcAddr declared after these lists is not part of any list. It comes
// from dlsym on the opened library, not from a Vulkan query. vulkanLoadLibrary sets it on its
// first success and replaces it whenever a different library is opened, and every other pointer is
// fetched through it.
NERITH_VK_GLOBAL_FUNCTIONS(NERITH_VK_DECLARE)
NERITH_VK_INSTANCE_FUNCTIONS(NERITH_VK_DECLARE)
NERITH_VK_DEVICE_FUNCTIONS(NERITH_VK_DECLARE)
#undef NERITH_VK_DECLARE
extern PFN_vkGetInstanceProcAddr vkGetInstanceProcAddr;

// Opens the Vulkan library (once per process; later calls reuse it) and fetches
// vkGetInstanceProcAddr and the global entry points. VK_ERROR_INITIALIZATION_FAILED
// when the library or its vkGetInstanceProcAddr cannot be found.
VkResult vulkanLoadLibrary(const char* libraryName);

// Fetches every instance- and device-level entry point through `instance`. Entry points
// the implementation does not offer stay null.
void vulkanLoadInstance(VkInstance instance);

} // namespace nerith
