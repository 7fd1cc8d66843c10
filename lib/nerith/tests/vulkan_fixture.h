#pragma once
// A Vulkan device on the machine's driver with the validation layer on. Every validation
// message fails the test during which it arrived.
#include "vulkan.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace nerith_test {

struct ValidationLog {
    std::mutex mutex;
    std::vector<std::string> messages;
    void add(const char *message);
    std::vector<std::string> take();
};

ValidationLog &validationLog();
nerith::VulkanInterfaceOptions validatedOptions();

class VulkanTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    static std::unique_ptr<nerith::RenderInterface> renderInterface;
    static std::unique_ptr<nerith::RenderDevice> device;
    nerith::VulkanDevice *vulkanDevice() { return static_cast<nerith::VulkanDevice *>(device.get()); }
};

} // namespace nerith_test
