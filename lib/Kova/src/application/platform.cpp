// What the platform offers the application: the libraries loaded beside the program and the
// render interfaces it has and the one the automatic choice takes. Compiled for Windows too
// (scripts/build-windows-objects.sh).
#include <kova/application.h>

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

UserConfiguration::GraphicsAPI UserConfiguration::resolveGraphicsAPI(GraphicsAPI graphicsAPI) {
    if (graphicsAPI != GraphicsAPI::Automatic) {
        return graphicsAPI;
    }
#if defined(_WIN32)
    return runsUnderWine() ? GraphicsAPI::Vulkan : GraphicsAPI::D3D12;
#else
    return GraphicsAPI::Vulkan;
#endif
}

std::vector<DynamicLibrary> Application::Platform::platformLibraries() {
    return {};
}

std::vector<UserConfiguration::GraphicsAPI> Application::Platform::platformInterfaces() {
#if defined(_WIN32)
    return {UserConfiguration::GraphicsAPI::D3D12, UserConfiguration::GraphicsAPI::Vulkan};
#else
    return {UserConfiguration::GraphicsAPI::Vulkan};
#endif
}

std::unique_ptr<nerith::RenderInterface>
Application::Platform::createPlatformInterface(UserConfiguration::GraphicsAPI api) {
    switch (api) {
    case UserConfiguration::GraphicsAPI::Vulkan: return nerith::CreateVulkanInterface();
#if defined(_WIN32)
    case UserConfiguration::GraphicsAPI::D3D12: return nerith::CreateD3D12Interface();
#endif
    default: return nullptr;
    }
}

} // namespace Kova
