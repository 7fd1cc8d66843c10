/*
 * Table-driven tests fix how a Vulkan physical device is chosen, and likewise its queue families,
 * the families that share resources and the required-extension check. They also cover how virtual
 * queues are spread over hardware queues. Each table row feeds one function and states the index
 * it must return, so a changed ranking rule shows up as a named failing row. The queue-binding
 * test instead runs bindVirtualQueue and unbindVirtualQueue in sequence over one shared vector, so
 * its later expectations depend on the loads that earlier calls left behind.
 */
#include "vulkan.h"

#include <gtest/gtest.h>

using namespace nerith;

namespace {
// Short aliases for the device types keep each table row on one line.
constexpr VkPhysicalDeviceType OTHER = VK_PHYSICAL_DEVICE_TYPE_OTHER;
constexpr VkPhysicalDeviceType INTEGRATED = VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU;
constexpr VkPhysicalDeviceType DISCRETE = VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU;
constexpr VkPhysicalDeviceType VIRTUAL = VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU;
constexpr VkPhysicalDeviceType CPU = VK_PHYSICAL_DEVICE_TYPE_CPU;
} // namespace

TEST(VulkanDeviceChoice, TableOfDeviceLists) {
    struct Case {
        const char* what;
        std::vector<VulkanDeviceCandidate> devices;
        std::string preferred;
        int expected;
    };
    // The rows spell out the ranking. An exact, whole-string name match beats any type, and
    // discrete beats integrated. Virtual beats CPU, and ties keep the earliest index. OTHER is
    // reachable only by name, and a type outside the known values (9) is skipped even when its
    // name matches. The value -1 means no device was chosen.
    const Case cases[] = {
        {"discrete beats integrated", {{"igpu", INTEGRATED}, {"dgpu", DISCRETE}}, "", 1},
        {"exact name wins", {{"igpu", INTEGRATED}, {"dgpu", DISCRETE}}, "igpu", 0},
        {"name after the best still wins", {{"dgpu", DISCRETE}, {"cpu", CPU}}, "cpu", 1},
        {"first of two discrete", {{"a", DISCRETE}, {"b", DISCRETE}}, "", 0},
        {"unknown name falls back", {{"cpu", CPU}, {"vgpu", VIRTUAL}}, "nothing", 1},
        {"name is exact, not a prefix", {{"dgpu 1", DISCRETE}, {"dgpu", INTEGRATED}}, "dgpu 1", 0},
        {"other only by name", {{"odd", OTHER}}, "", -1},
        {"other by name", {{"cpu", CPU}, {"odd", OTHER}}, "odd", 1},
        {"unknown types skipped", {{"future", VkPhysicalDeviceType(9)}}, "future", -1},
        {"cpu alone", {{"llvmpipe", CPU}}, "", 0},
        {"no devices", {}, "", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(chooseVulkanDevice(c.devices, c.preferred), c.expected) << c.what;
    }
}

TEST(VulkanDeviceChoice, QueueFamiliesTable) {
    constexpr VkQueueFlags G = VK_QUEUE_GRAPHICS_BIT, C = VK_QUEUE_COMPUTE_BIT, T = VK_QUEUE_TRANSFER_BIT,
                           S = VK_QUEUE_SPARSE_BINDING_BIT;
    struct Case {
        const char* what;
        std::vector<VkQueueFamilyProperties> families;
        uint32_t direct, compute, copy;
    };
    // Timestamp bits and image granularity are fixed so that only the flags and queue count differ
    // between rows.
    auto family = [](VkQueueFlags flags, uint32_t count) {
        return VkQueueFamilyProperties{flags, count, 64, {1, 1, 1}};
    };
    // In the second row copy goes to family 2 (transfer only, 1 queue) rather than family 1 (2
    // queues), so fewer capability bits outrank queue count. In the fourth row both C|T families
    // tie on bits, and copy takes family 1 for its 4 queues even though compute already uses it.
    // In the fifth row, equal families send compute to the unused family 1. When no family offers
    // compute or transfer, that choice falls back to 0.
    const Case cases[] = {
        {"one family for everything", {family(G | C | T, 1)}, 0, 0, 0},
        {"graphics, async compute, transfer", {family(G | C | T, 16), family(C | T, 2), family(T, 1)}, 0, 1, 2},
        {"most specialised wins", {family(G | C | T | S, 1), family(C | T, 8), family(T | S, 2)}, 0, 1, 2},
        {"more queues at equal bits", {family(C | T, 1), family(C | T, 4), family(G | C | T, 1)}, 2, 1, 1},
        {"unused family preferred at equal bits", {family(G | C | T, 2), family(G | C | T, 2)}, 0, 1, 0},
        {"no transfer family gives 0", {family(G, 1)}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        VulkanQueueFamilyChoice choice = chooseVulkanQueueFamilies(c.families);
        EXPECT_EQ(choice.direct, c.direct) << c.what;
        EXPECT_EQ(choice.compute, c.compute) << c.what;
        EXPECT_EQ(choice.copy, c.copy) << c.what;
    }
}

TEST(VulkanDeviceChoice, SharingFollowsTheFamiliesInUse) {
    // One family: resources stay exclusive.
    EXPECT_EQ(vulkanSharingFamilies({0, 0, 0}), (std::vector<uint32_t>{0}));
    // Three families (a device list with dedicated compute and copy families): every
    // resource is shared concurrently by all of them.
    auto families = chooseVulkanQueueFamilies(
        {VkQueueFamilyProperties{
             VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT, 1, 64, {1, 1, 1}},
         VkQueueFamilyProperties{VK_QUEUE_TRANSFER_BIT, 1, 64, {1, 1, 1}},
         VkQueueFamilyProperties{VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT, 1, 64, {1, 1, 1}}});
    // Here direct is 0, compute resolves to the C|T family 2 and copy to the transfer-only family
    // 1, yet the list comes back in ascending order.
    EXPECT_EQ(vulkanSharingFamilies(families), (std::vector<uint32_t>{0, 1, 2}));
    // Each distinct family appears once, sorted, so the choice {2, 0, 2} yields {0, 2}.
    EXPECT_EQ(vulkanSharingFamilies({2, 0, 2}), (std::vector<uint32_t>{0, 2}));
}

TEST(VulkanDeviceChoice, MissingExtensionsArePrintedEachThenTheFailureLine) {
    testing::internal::CaptureStderr();
    // Missing names are printed in the order of the required list, then the caller's failure text
    // verbatim, and the result is false. When everything is present nothing is written and the
    // result is true.
    EXPECT_FALSE(checkRequiredExtensions({"VK_KHR_swapchain", "VK_KHR_surface", "VK_EXT_x"}, {"VK_KHR_surface"},
                                         "Unable to create device. Required extensions are missing.\n"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Missing required extension: VK_KHR_swapchain.\n"
                                                      "Missing required extension: VK_EXT_x.\n"
                                                      "Unable to create device. Required extensions are missing.\n");
    testing::internal::CaptureStderr();
    EXPECT_TRUE(checkRequiredExtensions({"VK_KHR_surface"}, {"VK_KHR_surface", "VK_KHR_swapchain"}, "failed\n"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(VulkanQueueBinding, MoreVirtualQueuesThanHardwareQueuesAndReuse) {
    std::vector<VulkanQueue> hardware(4);
    // Builds distinct non-null pointer values from n; no queue objects exist behind them.
    auto q = [](uintptr_t n) { return reinterpret_cast<VulkanCommandQueue*>(n * 16); };
    for (uintptr_t i = 0; i < 4; i++) {
        // Each bind takes the least-loaded queue, lowest index first, so the first four land on 0,
        // 1, 2 and 3.
        EXPECT_EQ(bindVirtualQueue(hardware, q(i + 1)), i);
    }
    for (const VulkanQueue& queue : hardware) {
        // A hardware queue holds a mutex once a virtual queue has been bound to it.
        EXPECT_NE(queue.mutex, nullptr);
    }
    // The fifth shares the first hardware queue.
    EXPECT_EQ(bindVirtualQueue(hardware, q(5)), 0u);
    EXPECT_EQ(hardware[0].virtualQueues.size(), 2u);
    // The raw pointer is kept so the later check can show that unbinding leaves the mutex in
    // place.
    std::mutex* thirdMutex = hardware[2].mutex.get();
    // After the third goes away, the next binds to its free slot and keeps its mutex.
    unbindVirtualQueue(hardware, 2, q(3));
    EXPECT_EQ(hardware[2].virtualQueues.size(), 0u);
    // Queue 2 is now the only one with no virtual queues, so it wins over lower indices.
    EXPECT_EQ(bindVirtualQueue(hardware, q(6)), 2u);
    EXPECT_EQ(hardware[2].mutex.get(), thirdMutex);
    // With every load equal again the lowest index is taken.
    EXPECT_EQ(bindVirtualQueue(hardware, q(7)), 1u);
}
