/*
 * Builds the test Vulkan interface and device and sends each validation message through a
 * capture-less callback into a mutex-guarded list. All instances share that list, and
 * takeValidationMessages empties it.
 */
#include "vulkan_device.h"

#include <nerith/rhi.h>

namespace kova_test {

namespace {

std::mutex messagesMutex;
std::vector<std::string> messages;

} // namespace

VulkanDevice::VulkanDevice(bool validation) {
    nerith::VulkanInterfaceOptions options;
    options.validation = validation;
    options.validationMessage = [](const char* message) {
        std::lock_guard<std::mutex> lock(messagesMutex);
        messages.emplace_back(message);
    };
    renderInterface = nerith::CreateVulkanInterface(options);
    if (renderInterface) {
        device = renderInterface->createDevice();
    }
}

VulkanDevice::~VulkanDevice() {
    // The device goes before the interface that created it.
    device.reset();
    renderInterface.reset();
}

std::vector<std::string> VulkanDevice::takeValidationMessages() {
    std::lock_guard<std::mutex> lock(messagesMutex);
    std::vector<std::string> result;
    // The swap empties the shared list, so each message is returned once.
    result.swap(messages);
    return result;
}

} // namespace kova_test
