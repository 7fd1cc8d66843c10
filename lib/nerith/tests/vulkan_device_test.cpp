/*
 * Tests creation and behaviour of the Vulkan interface and device: a library that cannot load, a
 * missing device extension, device naming and capabilities, fence and semaphore submission across
 * queues, sharing of hardware queues among virtual ones, and whether the validation layer is
 * active. Most tests run on the VulkanTest fixture's device and downcast to VulkanDevice,
 * VulkanCommandQueue or VulkanCommandFence to inspect backend state. SubmitRecorder swaps the
 * loaded vkQueueSubmit pointer to capture the wait stages of each submission.
 */
#include "vulkan_fixture.h"

#include <algorithm>

using namespace nerith;
using nerith_test::VulkanTest;

TEST(VulkanInterfaceCreation, LibraryThatCannotBeLoadedGivesNoInterface) {
    VulkanInterfaceOptions options;
    options.libraryName = "libvulkan-that-does-not-exist.so.1";
    testing::internal::CaptureStderr();
    EXPECT_EQ(CreateVulkanInterface(options), nullptr);
    // The whole stderr output is compared, so this test fails if the message text changes.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "volkInitialize failed with error code 0xFFFFFFFD.\n");
}

TEST(VulkanInterfaceCreation, MissingDeviceExtensionGivesMessagesAndNoDevice) {
    VulkanInterfaceOptions options = nerith_test::validatedOptions();
    options.requiredDeviceExtensions = {"VK_KHR_swapchain", "VK_KHR_not_an_extension"};
    auto renderInterface = CreateVulkanInterface(options);
    ASSERT_NE(renderInterface, nullptr);
    testing::internal::CaptureStderr();
    // An empty name asks for any device; with an extension that cannot exist, creation must fail
    // and report what is missing.
    EXPECT_EQ(renderInterface->createDevice(""), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Missing required extension: VK_KHR_not_an_extension.\n"
                                                      "Unable to create device. Required extensions are missing.\n");
    renderInterface.reset();
    // Taken after the interface is destroyed, so messages from teardown count too; the failed
    // device creation must leave the log empty.
    EXPECT_TRUE(nerith_test::validationLog().take().empty());
}

TEST_F(VulkanTest, InterfaceListsTheDeviceAndSpeaksSpirv) {
    EXPECT_EQ(renderInterface->getCapabilities().shaderFormat, RenderShaderFormat::SPIRV);
    const auto& names = renderInterface->getDeviceNames();
    ASSERT_FALSE(names.empty());
    // The fixture's device must be one of the names the interface reports.
    EXPECT_NE(std::find(names.begin(), names.end(), device->getDescription().name), names.end());
}

TEST_F(VulkanTest, DeviceByExactNameAndItsCapabilities) {
    const std::string name = renderInterface->getDeviceNames().front();
    // Creates a second device by the exact first name, next to the fixture's device.
    auto named = renderInterface->createDevice(name);
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->getDescription().name, name);
    const RenderDeviceCapabilities& caps = named->getCapabilities();
    EXPECT_TRUE(caps.optionsQueried);
    EXPECT_TRUE(caps.triangleFan);
    EXPECT_TRUE(caps.dynamicDepthBias);
    EXPECT_TRUE(caps.baseFeatures);
    EXPECT_FALSE(caps.raytracingStateUpdate);
    EXPECT_FALSE(caps.programmableSamplePositions);
    EXPECT_GT(caps.maxTextureSize, 0u);
    // preferHDR must agree with this comparison of dedicated video memory against the fixed
    // threshold.
    EXPECT_EQ(caps.preferHDR, named->getDescription().dedicatedVideoMemory > 0x20000000ull);
    auto* vulkanNamed = static_cast<VulkanDevice*>(named.get());
    // Depth formats report the limit for depth sample counts and colour formats the limit for
    // colour sample counts.
    EXPECT_EQ(named->getSampleCountsSupported(RenderFormat::D16_UNORM),
              vulkanNamed->physicalDeviceProperties.limits.framebufferDepthSampleCounts);
    EXPECT_EQ(named->getSampleCountsSupported(RenderFormat::R8G8B8A8_UNORM),
              vulkanNamed->physicalDeviceProperties.limits.framebufferColorSampleCounts);
    // Every used family got its hardware queues (at most four each).
    for (uint32_t family : vulkanNamed->sharingFamilies) {
        EXPECT_GE(vulkanNamed->queues[family].size(), 1u);
        EXPECT_LE(vulkanNamed->queues[family].size(), 4u);
    }
}

TEST_F(VulkanTest, EmptySubmissionSignalsTheFenceAndTheWaitResetsIt) {
    auto queue = device->createCommandQueue(RenderCommandListType::DIRECT);
    auto fence = device->createCommandFence();
    auto* vulkanFence = static_cast<VulkanCommandFence*>(fence.get());
    ASSERT_NE(vulkanFence->vk, VK_NULL_HANDLE);
    // A new fence starts unsignalled.
    EXPECT_EQ(vkGetFenceStatus(vulkanDevice()->vk, vulkanFence->vk), VK_NOT_READY);

    queue->executeCommandLists(nullptr, 0, nullptr, 0, nullptr, 0, fence.get());
    queue->waitForCommandFence(fence.get());
    // After waitForCommandFence the fence is unsignalled again, even though an empty submission
    // did signal it.
    EXPECT_EQ(vkGetFenceStatus(vulkanDevice()->vk, vulkanFence->vk), VK_NOT_READY);

    // Without a new submission the fence never signals: a bounded wait times out.
    EXPECT_EQ(vkWaitForFences(vulkanDevice()->vk, 1, &vulkanFence->vk, VK_TRUE, 20'000'000ull), VK_TIMEOUT);

    // The protocol repeats.
    queue->executeCommandLists(nullptr, 0, nullptr, 0, nullptr, 0, fence.get());
    // A second submit-and-wait on the same fence works because the previous wait reset it.
    queue->waitForCommandFence(fence.get());
    EXPECT_EQ(vkGetFenceStatus(vulkanDevice()->vk, vulkanFence->vk), VK_NOT_READY);
}

// The direct queue fills a device buffer and signals; the copy queue waits for that signal
// before copying the buffer out, so the read-back holds what the first submission wrote.
TEST_F(VulkanTest, SemaphoresChainSubmissionsOnTwoQueues) {
    constexpr uint32_t kWords = 256;
    // The fourth field is left false here; the buffers carry no usage flags beyond the defaults.
    auto upload = device->createBuffer({kWords * 4, RenderHeapType::UPLOAD, 0, false});
    auto middle = device->createBuffer({kWords * 4, RenderHeapType::DEFAULT, 0, false});
    auto readback = device->createBuffer({kWords * 4, RenderHeapType::READBACK, 0, false});
    uint32_t* words = static_cast<uint32_t*>(upload->map());
    // Each word carries its index in the low bits, so a misplaced or missing word shows up in the
    // check.
    for (uint32_t i = 0; i < kWords; i++) words[i] = 0xC0DE0000u + i;
    upload->unmap();

    auto direct = device->createCommandQueue(RenderCommandListType::DIRECT);
    auto copy = device->createCommandQueue(RenderCommandListType::COPY);
    auto first = direct->createCommandList();
    first->begin();
    first->copyBuffer(middle.get(), upload.get());
    first->end();
    auto second = copy->createCommandList();
    second->begin();
    second->copyBuffer(readback.get(), middle.get());
    second->end();

    auto semaphore = device->createCommandSemaphore();
    auto fence = device->createCommandFence();
    RenderCommandSemaphore* semaphores[] = {semaphore.get()};
    const RenderCommandList* firstLists[] = {first.get()};
    const RenderCommandList* secondLists[] = {second.get()};
    // No fence on the first submission; the semaphore is the only link to the second.
    direct->executeCommandLists(firstLists, 1, nullptr, 0, semaphores, 1, nullptr);
    // The copy queue waits on the semaphore, so its fence signals only after both copies have run,
    // and this single wait covers both.
    copy->executeCommandLists(secondLists, 1, semaphores, 1, nullptr, 0, fence.get());
    copy->waitForCommandFence(fence.get());
    const uint32_t* result = static_cast<const uint32_t*>(readback->map());
    for (uint32_t i = 0; i < kWords; i++) {
        ASSERT_EQ(result[i], 0xC0DE0000u + i) << i;
    }
    readback->unmap();
}

namespace {
// Records the wait stages of every submission, by wrapping the loaded entry point.
struct SubmitRecorder {
    // Static so the hook can append to it; it gets one entry per waited semaphore across all
    // submissions.
    static inline std::vector<VkPipelineStageFlags> waitStages;
    static inline PFN_vkQueueSubmit original = nullptr;
    static VKAPI_ATTR VkResult VKAPI_CALL recording(VkQueue queue, uint32_t count, const VkSubmitInfo* submits,
                                                    VkFence fence) {
        for (uint32_t i = 0; i < count; i++) {
            // Each VkSubmitInfo has waitSemaphoreCount stage masks, one per semaphore it waits on.
            waitStages.insert(waitStages.end(), submits[i].pWaitDstStageMask,
                              submits[i].pWaitDstStageMask + submits[i].waitSemaphoreCount);
        }
        return original(queue, count, submits, fence);
    }
    // Clears what an earlier recorder left, then installs the hook; it must exist before the
    // submissions it should see.
    SubmitRecorder() {
        waitStages.clear();
        original = nerith::vkQueueSubmit;
        nerith::vkQueueSubmit = recording;
    }
    // Restores the saved pointer so later tests submit directly.
    ~SubmitRecorder() { nerith::vkQueueSubmit = original; }
};
} // namespace

TEST_F(VulkanTest, SemaphoreWaitsCoverComputeAndCopyWork) {
    auto compute = device->createCommandQueue(RenderCommandListType::COMPUTE);
    auto copy = device->createCommandQueue(RenderCommandListType::COPY);
    auto first = device->createCommandSemaphore();
    auto second = device->createCommandSemaphore();
    auto fence = device->createCommandFence();
    RenderCommandSemaphore* both[] = {first.get(), second.get()};
    SubmitRecorder recorder;
    // This submission only signals, so it adds no wait stages.
    copy->executeCommandLists(nullptr, 0, nullptr, 0, both, 2, nullptr);
    compute->executeCommandLists(nullptr, 0, both, 2, nullptr, 0, fence.get());
    compute->waitForCommandFence(fence.get());
    // Only the compute submission waits, on two semaphores, giving exactly two entries.
    ASSERT_EQ(SubmitRecorder::waitStages.size(), 2u);
    for (VkPipelineStageFlags stages : SubmitRecorder::waitStages) {
        EXPECT_EQ(stages, VkPipelineStageFlags(VK_PIPELINE_STAGE_ALL_COMMANDS_BIT));
    }
}

TEST_F(VulkanTest, VirtualQueuesShareTheHardwareQueues) {
    VulkanDevice* vulkan = vulkanDevice();
    const uint32_t family = vulkan->queueFamilies.direct;
    const size_t hardwareCount = vulkan->queues[family].size();
    std::vector<std::unique_ptr<RenderCommandQueue>> queues;
    // One queue more than the family has hardware queues. For example, with 2 hardware queues the
    // third virtual queue lands on hardware queue 0.
    for (size_t i = 0; i < hardwareCount + 1; i++) {
        queues.push_back(device->createCommandQueue(RenderCommandListType::DIRECT));
    }
    auto* last = static_cast<VulkanCommandQueue*>(queues.back().get());
    EXPECT_EQ(last->queueIndex, 0u);
    EXPECT_EQ(vulkan->queues[family][0].virtualQueues.size(), 2u);
    // Destroying the queues removes each one from its hardware queue's list, leaving every list
    // empty.
    queues.clear();
    for (const VulkanQueue& queue : vulkan->queues[family]) {
        EXPECT_TRUE(queue.virtualQueues.empty());
    }
}

TEST_F(VulkanTest, ValidationLayerReportsMisuse) {
    // The fixture's guarantee rests on the layer being active: a zero-sized buffer is invalid.
    VkBufferCreateInfo createInfo = {};
    createInfo.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    createInfo.size = 0;
    createInfo.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    VkBuffer buffer = VK_NULL_HANDLE;
    // The Vulkan specification requires a buffer size greater than zero, so the validation layer
    // should report this call.
    vkCreateBuffer(vulkanDevice()->vk, &createInfo, nullptr, &buffer);
    if (buffer != VK_NULL_HANDLE) {
        vkDestroyBuffer(vulkanDevice()->vk, buffer, nullptr);
    }
    // A non-empty log shows that the layer is active and that messages reach the log the fixture
    // checks.
    EXPECT_FALSE(nerith_test::validationLog().take().empty());
}
