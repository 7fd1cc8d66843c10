// What the platform offers the application: the libraries loaded beside the program and the
// render interfaces the automatic choice takes, those it has whose shaders were built.
// Compiled for Windows too (scripts/build-windows-objects.sh).
#include <kova/application.h>

#include <vector>

#include <nerith/rhi.h>

#include <kova/shader_programs.h>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace Kova {

namespace {

#if defined(_WIN32)
// Wine's ntdll exports its version; Windows' does not. Looked up once.
bool runsUnderWine() {
    static const bool wine = [] {
        HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
    }();
    return wine;
}
#endif

} // namespace

// Automatic takes the first interface the platform offers; when none is offered it still names
// Vulkan.
UserConfiguration::GraphicsAPI UserConfiguration::resolveGraphicsAPI(GraphicsAPI graphicsAPI) {
    if (graphicsAPI != GraphicsAPI::Automatic) {
        return graphicsAPI;
    }
    const std::vector<GraphicsAPI> offered = Application::Platform::platformInterfaces();
    return offered.empty() ? GraphicsAPI::Vulkan : offered.front();
}

// No libraries are loaded beside the program on any platform.
std::vector<DynamicLibrary> Application::Platform::platformLibraries() {
    return {};
}

std::vector<UserConfiguration::GraphicsAPI> Application::Platform::platformInterfaces() {
    using API = UserConfiguration::GraphicsAPI;
#if defined(_WIN32)
    // The order is the preference: Windows prefers D3D12, while under Wine Vulkan comes first.
    const std::vector<API> candidates =
        runsUnderWine() ? std::vector<API>{API::Vulkan, API::D3D12} : std::vector<API>{API::D3D12, API::Vulkan};
#else
    const std::vector<API> candidates = {API::Vulkan};
#endif
    // Drops candidates whose shaders were not built and keeps the order of the rest.
    return interfacesWithShaders(candidates);
}

std::vector<UserConfiguration::GraphicsAPI>
Application::Platform::interfacesWithShaders(const std::vector<UserConfiguration::GraphicsAPI>& candidates,
                                             bool (*shadersBuilt)(nerith::RenderShaderFormat)) {
    std::vector<UserConfiguration::GraphicsAPI> offered;
    for (UserConfiguration::GraphicsAPI api : candidates) {
        bool built = false;
        // Only D3D12 with DXIL and Vulkan with SPIR-V can be offered; any other API is left out.
        switch (api) {
        case UserConfiguration::GraphicsAPI::D3D12: built = shadersBuilt(nerith::RenderShaderFormat::DXIL); break;
        case UserConfiguration::GraphicsAPI::Vulkan: built = shadersBuilt(nerith::RenderShaderFormat::SPIRV); break;
        default: break;
        }
        if (built) {
            offered.push_back(api);
        }
    }
    return offered;
}

std::unique_ptr<nerith::RenderInterface>
Application::Platform::createPlatformInterface(UserConfiguration::GraphicsAPI api) {
    // D3D12 exists only in Windows builds; every other API gives nullptr, which the caller must
    // handle.
    switch (api) {
    case UserConfiguration::GraphicsAPI::Vulkan: return nerith::CreateVulkanInterface();
#if defined(_WIN32)
    case UserConfiguration::GraphicsAPI::D3D12: return nerith::CreateD3D12Interface();
#endif
    default: return nullptr;
    }
}

} // namespace Kova
