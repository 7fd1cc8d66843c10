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
    void add(const char* message);
    std::vector<std::string> take();
};

// Descriptions with every field a test does not care about set to a usable value (the
// records themselves default to zero).
nerith::RenderSamplerDesc samplerDesc();
// Triangle list, no culling, depth and stencil off with ALWAYS/KEEP, colour written unblended.
nerith::RenderGraphicsPipelineDesc pipelineDesc();

ValidationLog& validationLog();
nerith::VulkanInterfaceOptions validatedOptions();

class VulkanTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    static std::unique_ptr<nerith::RenderInterface> renderInterface;
    static std::unique_ptr<nerith::RenderDevice> device;
    nerith::VulkanDevice* vulkanDevice() { return static_cast<nerith::VulkanDevice*>(device.get()); }
};

} // namespace nerith_test
