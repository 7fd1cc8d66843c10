#pragma once

// A Vulkan device on the machine's driver (lavapipe here) for the renderer's GPU tests
// and benchmarks, optionally with the validation layer, whose messages are collected.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nerith/rhi.h>

namespace kova_test {

struct VulkanDevice {
    std::unique_ptr<nerith::RenderInterface> renderInterface;
    std::unique_ptr<nerith::RenderDevice> device;

    // Creates both; leaves them null when Vulkan is not available.
    explicit VulkanDevice(bool validation);
    ~VulkanDevice();

    // The validation messages that arrived since the last call.
    static std::vector<std::string> takeValidationMessages();
};

} // namespace kova_test
