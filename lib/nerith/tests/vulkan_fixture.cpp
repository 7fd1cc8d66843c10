#include "vulkan_fixture.h"

namespace nerith_test {

void ValidationLog::add(const char *message) {
    std::lock_guard<std::mutex> lock(mutex);
    messages.emplace_back(message);
}

std::vector<std::string> ValidationLog::take() {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::string> result;
    result.swap(messages);
    return result;
}

ValidationLog &validationLog() {
    static ValidationLog log;
    return log;
}

nerith::VulkanInterfaceOptions validatedOptions() {
    nerith::VulkanInterfaceOptions options;
    options.validation = true;
    options.validationMessage = [](const char *message) { validationLog().add(message); };
    return options;
}

std::unique_ptr<nerith::RenderInterface> VulkanTest::renderInterface;
std::unique_ptr<nerith::RenderDevice> VulkanTest::device;

void VulkanTest::SetUpTestSuite() {
    renderInterface = nerith::CreateVulkanInterface(validatedOptions());
    if (renderInterface) {
        device = renderInterface->createDevice();
    }
}

void VulkanTest::TearDownTestSuite() {
    device.reset();
    renderInterface.reset();
    for (const std::string &message : validationLog().take()) {
        ADD_FAILURE() << "validation: " << message;
    }
}

void VulkanTest::SetUp() {
    ASSERT_NE(renderInterface, nullptr);
    ASSERT_NE(device, nullptr);
}

void VulkanTest::TearDown() {
    for (const std::string &message : validationLog().take()) {
        ADD_FAILURE() << "validation: " << message;
    }
}

} // namespace nerith_test
