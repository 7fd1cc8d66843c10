// What the platform offers the application: the libraries loaded beside the program and the
// render interfaces it has.
#include <kova/application.h>

namespace Kova {

std::vector<DynamicLibrary> Application::Platform::platformLibraries() {
    return {};
}

std::vector<UserConfiguration::GraphicsAPI> Application::Platform::platformInterfaces() {
    return {UserConfiguration::GraphicsAPI::Vulkan};
}

std::unique_ptr<nerith::RenderInterface>
Application::Platform::createPlatformInterface(UserConfiguration::GraphicsAPI api) {
    if (api == UserConfiguration::GraphicsAPI::Vulkan) {
        return nerith::CreateVulkanInterface();
    }
    return nullptr;
}

} // namespace Kova
