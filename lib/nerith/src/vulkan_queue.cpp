/*
 * Wraps Vulkan queues, fences and semaphores behind the engine's command-queue interface. Each
 * VulkanCommandQueue picks a queue family from its command-list type and binds itself to one queue
 * of that family on the device. Each executeCommandLists call goes to that queue as one batch
 * while the queue's mutex is held. Semaphores order batches on the GPU. A fence given to a submit
 * is later waited on and reset by waitForCommandFence, so one fence can serve submit after submit.
 */
#include "vulkan.h"

#include <cassert>
#include <cstdio>

namespace nerith {

namespace {

// COMPUTE and COPY lists get their own family indices, and every other list type uses the direct
// family.
uint32_t familyForType(const VulkanDevice* device, RenderCommandListType type) {
    switch (type) {
    case RenderCommandListType::COMPUTE: return device->queueFamilies.compute;
    case RenderCommandListType::COPY: return device->queueFamilies.copy;
    default: return device->queueFamilies.direct;
    }
}

} // namespace

VulkanCommandQueue::VulkanCommandQueue(VulkanDevice* owner, RenderCommandListType queueType)
    : device(owner), type(queueType) {
    familyIndex = familyForType(device, type);
    std::vector<VulkanQueue>& familyQueues = device->queues[familyIndex];
    assert(!familyQueues.empty());
    // bindVirtualQueue returns the slot within the family that this object is bound to, and the
    // destructor hands the same family index and slot back to unbindVirtualQueue.
    queueIndex = bindVirtualQueue(familyQueues, this);
    // queue points into device->queues[familyIndex], so that vector must not be resized while this
    // object lives.
    queue = &familyQueues[queueIndex];
}

VulkanCommandQueue::~VulkanCommandQueue() {
    unbindVirtualQueue(device->queues[familyIndex], queueIndex, this);
}

void VulkanCommandQueue::executeCommandLists(const RenderCommandList** commandLists, uint32_t commandListCount,
                                             RenderCommandSemaphore** waitSemaphores, uint32_t waitSemaphoreCount,
                                             RenderCommandSemaphore** signalSemaphores, uint32_t signalSemaphoreCount,
                                             RenderCommandFence* signalFence) {
    // These vectors are thread_local, so repeated calls on one thread reuse their capacity and two
    // threads submitting at once never share them. They keep the previous call's contents, which
    // is why each is cleared first.
    thread_local std::vector<VkSemaphore> waitHandles;
    thread_local std::vector<VkPipelineStageFlags> waitStages;
    thread_local std::vector<VkSemaphore> signalHandles;
    thread_local std::vector<VkCommandBuffer> commandBuffers;
    waitHandles.clear();
    waitStages.clear();
    signalHandles.clear();
    commandBuffers.clear();
    for (uint32_t i = 0; i < waitSemaphoreCount; i++) {
        waitHandles.push_back(static_cast<VulkanCommandSemaphore*>(waitSemaphores[i])->vk);
        // The waiting batch may start with any kind of work (a copy, a dispatch or a draw),
        // so every stage waits; waiting only at colour output would let compute and
        // transfer work run ahead of the semaphore.
        waitStages.push_back(VK_PIPELINE_STAGE_ALL_COMMANDS_BIT);
    }
    for (uint32_t i = 0; i < signalSemaphoreCount; i++) {
        signalHandles.push_back(static_cast<VulkanCommandSemaphore*>(signalSemaphores[i])->vk);
    }
    for (uint32_t i = 0; i < commandListCount; i++) {
        commandBuffers.push_back(vulkanCommandBufferOf(commandLists[i]));
    }

    // Every list goes into one VkSubmitInfo, so all waits come before any of the lists and all
    // signals come after every one of them. Zero counts are allowed, and in that case the data
    // pointers may be null.
    VkSubmitInfo submitInfo = {};
    submitInfo.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submitInfo.waitSemaphoreCount = uint32_t(waitHandles.size());
    submitInfo.pWaitSemaphores = waitHandles.data();
    submitInfo.pWaitDstStageMask = waitStages.data();
    submitInfo.commandBufferCount = uint32_t(commandBuffers.size());
    submitInfo.pCommandBuffers = commandBuffers.data();
    submitInfo.signalSemaphoreCount = uint32_t(signalHandles.size());
    submitInfo.pSignalSemaphores = signalHandles.data();
    // With no fence, VK_NULL_HANDLE is passed and nothing signals the CPU for this batch.
    const VkFence fence = (signalFence != nullptr) ? static_cast<VulkanCommandFence*>(signalFence)->vk : VK_NULL_HANDLE;

    VkResult res;
    {
        // Vulkan requires submits to one VkQueue to be externally synchronized, so the queue's
        // shared mutex is held for the submit call only.
        std::lock_guard<std::mutex> lock(*queue->mutex);
        res = vkQueueSubmit(queue->queue, 1, &submitInfo, fence);
    }
    // A failure is reported but not returned, so the caller cannot tell that the lists did not
    // run.
    if (res != VK_SUCCESS) {
        vulkanReportFailure("vkQueueSubmit", res);
    }
}

void VulkanCommandQueue::waitForCommandFence(RenderCommandFence* fence) {
    VkFence handle = static_cast<VulkanCommandFence*>(fence)->vk;
    // Blocks with no timeout until the fence signals, then resets the fence so the next submit can
    // signal it again. If the wait fails, the fence is left as it is and is not reset.
    VkResult res = vkWaitForFences(device->vk, 1, &handle, VK_TRUE, UINT64_MAX);
    if (res != VK_SUCCESS) {
        vulkanReportFailure("vkWaitForFences", res);
        return;
    }
    vkResetFences(device->vk, 1, &handle);
}

VulkanCommandFence::VulkanCommandFence(VulkanDevice* owner) : device(owner) {
    VkFenceCreateInfo createInfo = {};
    createInfo.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    // The fence is created unsignaled, so waiting on it before any submit has signaled it blocks.
    VkResult res = vkCreateFence(device->vk, &createInfo, nullptr, &vk);
    if (res != VK_SUCCESS) {
        vulkanReportFailure("vkCreateFence", res);
        // A null handle marks a failed creation, so the destructor skips destroying it.
        vk = VK_NULL_HANDLE;
    }
}

VulkanCommandFence::~VulkanCommandFence() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroyFence(device->vk, vk, nullptr);
    }
}

VulkanCommandSemaphore::VulkanCommandSemaphore(VulkanDevice* owner) : device(owner) {
    VkSemaphoreCreateInfo createInfo = {};
    createInfo.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
    // No semaphore type is chained, so this is a binary semaphore that whole submits signal and
    // wait on. A failure leaves vk null, and the destructor checks for that.
    VkResult res = vkCreateSemaphore(device->vk, &createInfo, nullptr, &vk);
    if (res != VK_SUCCESS) {
        vulkanReportFailure("vkCreateSemaphore", res);
        vk = VK_NULL_HANDLE;
    }
}

VulkanCommandSemaphore::~VulkanCommandSemaphore() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroySemaphore(device->vk, vk, nullptr);
    }
}

} // namespace nerith
