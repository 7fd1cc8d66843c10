#include "kova/inspector.h"

#include <cstdio>
#include <string>

#include <imgui.h>
#include <backends/imgui_impl_sdl.h>
#include <backends/imgui_impl_vulkan.h>

#include <nerith/rhi.h>
#include <nerith/vulkan_interop.h>

#include <SDL.h>

namespace Kova {

namespace {

// The settings file name: ImGui's IO keeps a pointer to its characters, so it outlives
// every inspector.
std::string& settingsFileName() {
    static std::string name;
    return name;
}

void reportVulkanResult(VkResult result) {
    if (result != VK_SUCCESS) {
        std::fprintf(stderr, "ImGui Vulkan Backend failed with error code 0x%X.\n", unsigned(result));
    }
}

PFN_vkVoidFunction loadVulkanFunction(const char* name, void* instance) {
    return nerith::vulkanGetInstanceProcAddr(static_cast<VkInstance>(instance), name);
}

constexpr int32_t vulkanAPI = 1;

} // namespace

GizmoContext& gizmoContext() {
    static GizmoContext context;
    return context;
}

struct Inspector::VulkanObjects {
    nerith::RenderDevice* device = nullptr;
    VkRenderPass renderPass = VK_NULL_HANDLE;
    VkDescriptorPool descriptorPool = VK_NULL_HANDLE;
};

void Inspector::VulkanObjectsDeleter::operator()(VulkanObjects* objects) const {
    nerith::vulkanDestroyRenderPass(objects->device, objects->renderPass);
    nerith::vulkanDestroyDescriptorPool(objects->device, objects->descriptorPool);
    delete objects;
}

const char* Inspector::unavailableReason(nerith::RenderDevice* device, nerith::RenderSwapChain* swapChain,
                                         int32_t graphicsAPI) {
    if (device == nullptr) {
        return "the renderer has no graphics device";
    }
    if (swapChain == nullptr) {
        return "the renderer has no swap chain to draw the tools into";
    }
    nerith::VulkanDeviceHandles deviceHandles;
    nerith::VulkanSwapChainHandles swapChainHandles;
    if (graphicsAPI != vulkanAPI || !nerith::vulkanDeviceHandles(device, deviceHandles) ||
        !nerith::vulkanSwapChainHandles(swapChain, swapChainHandles)) {
        return "the tools draw only with Vulkan on this platform";
    }
    return nullptr;
}

Inspector::Inspector(nerith::RenderDevice* device, nerith::RenderSwapChain* swapChain, int32_t graphicsAPI,
                     SDL_Window* sdlWindow)
    : device(device), swapChain(swapChain), graphicsAPI(graphicsAPI), sdlWindow(sdlWindow) {
    IMGUI_CHECKVERSION();
    imguiContext = ImGui::CreateContext();
    ImGui::SetCurrentContext(imguiContext);
    ImGui::StyleColorsDark();
    ImGuiIO& io = ImGui::GetIO();
    // Without a data folder there is no settings file: ImGui would write one into the
    // working folder.
    io.IniFilename = settingsFileName().empty() ? nullptr : settingsFileName().c_str();

    if (sdlWindow != nullptr) {
        ImGui_ImplSDL2_InitForVulkan(sdlWindow);
    }

    nerith::VulkanDeviceHandles deviceHandles;
    nerith::VulkanSwapChainHandles swapChainHandles;
    nerith::vulkanDeviceHandles(device, deviceHandles);
    nerith::vulkanSwapChainHandles(swapChain, swapChainHandles);
    ImGui_ImplVulkan_LoadFunctions(&loadVulkanFunction, deviceHandles.instance);

    vulkanObjects.reset(new VulkanObjects{device, VK_NULL_HANDLE, VK_NULL_HANDLE});
    vulkanObjects->renderPass =
        nerith::vulkanCreateRenderPass(device, &swapChainHandles.format, 1, VK_FORMAT_UNDEFINED, VK_SAMPLE_COUNT_1_BIT);
    vulkanObjects->descriptorPool =
        nerith::vulkanCreateDescriptorPool(device, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1);

    ImGui_ImplVulkan_InitInfo info = {};
    info.Instance = deviceHandles.instance;
    info.PhysicalDevice = deviceHandles.physicalDevice;
    info.Device = deviceHandles.device;
    info.QueueFamily = swapChainHandles.queueFamily;
    info.Queue = swapChainHandles.queue;
    info.DescriptorPool = vulkanObjects->descriptorPool;
    info.MinImageCount = 2;
    info.ImageCount = 2;
    info.MSAASamples = VK_SAMPLE_COUNT_1_BIT;
    info.CheckVkResultFn = &reportVulkanResult;
    ImGui_ImplVulkan_Init(&info, vulkanObjects->renderPass);
    uploadFonts();
}

// This version of the Vulkan back end uploads the font texture through a command buffer
// outside any render pass, while draw runs inside the open one: it is done here, once,
// on a list of its own.
void Inspector::uploadFonts() {
    std::unique_ptr<nerith::RenderCommandQueue> queue =
        device->createCommandQueue(nerith::RenderCommandListType::DIRECT);
    std::unique_ptr<nerith::RenderCommandList> list = queue->createCommandList();
    std::unique_ptr<nerith::RenderCommandFence> fence = device->createCommandFence();
    list->begin();
    ImGui_ImplVulkan_CreateFontsTexture(nerith::vulkanCommandBuffer(list.get()));
    list->end();
    const nerith::RenderCommandList* lists[] = {list.get()};
    queue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, fence.get());
    queue->waitForCommandFence(fence.get());
    ImGui_ImplVulkan_DestroyFontUploadObjects();
}

Inspector::~Inspector() {
    ImGui::SetCurrentContext(imguiContext);
    ImGui_ImplVulkan_Shutdown();
    vulkanObjects.reset();
    if (sdlWindow != nullptr) {
        ImGui_ImplSDL2_Shutdown();
    }
    ImGui::DestroyContext(imguiContext);
}

void Inspector::setIniFilename(const std::filesystem::path& path) {
    const std::u8string name = path.u8string();
    settingsFileName().assign(name.begin(), name.end());
    ImGui::SetCurrentContext(imguiContext);
    ImGui::GetIO().IniFilename = settingsFileName().c_str();
}

void Inspector::startFrame() {
    mutex.lock();
    ImGui::SetCurrentContext(imguiContext);
    if (sdlWindow != nullptr) {
        ImGui_ImplSDL2_NewFrame();
    }
    ImGui_ImplVulkan_NewFrame();
    ImGui::NewFrame();
    gizmoContext().beginFrame();
}

void Inspector::endFrame() {
    ImGui::Render();
    gizmoContext().endFrame();
    mutex.unlock();
}

void Inspector::draw(nerith::RenderCommandList* commandList) {
    std::lock_guard<std::mutex> lock(mutex);
    ImGui::SetCurrentContext(imguiContext);
    ImDrawData* drawData = ImGui::GetDrawData();
    if (drawData == nullptr) {
        return;
    }
    nerith::vulkanOpenRenderPass(commandList);
    ImGui_ImplVulkan_RenderDrawData(drawData, nerith::vulkanCommandBuffer(commandList));
}

bool Inspector::handleEvent(const SDL_Event* event) {
    ImGui::SetCurrentContext(imguiContext);
    const bool processed = ImGui_ImplSDL2_ProcessEvent(event);
    const ImGuiIO& io = ImGui::GetIO();
    switch (event->type) {
    // This version of the SDL back end reads the pointer and its buttons at each new frame
    // rather than from these events: they go to the tools whenever the tools hold the mouse.
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL: return io.WantCaptureMouse;
    case SDL_KEYDOWN:
    case SDL_KEYUP: return processed && io.WantCaptureKeyboard;
    default:
        // Text editing and text input reach the tools but are never consumed.
        return false;
    }
}

} // namespace Kova
