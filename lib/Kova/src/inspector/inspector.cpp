/*
 * Runs a Dear ImGui context on top of a nerith render device. It draws into the device's swap
 * chain with the Vulkan renderer back end or, on Windows, the Direct3D 12 one, and takes input
 * from SDL events or from Win32 messages. unavailableReason tells beforehand whether a device,
 * swap chain and API can be used, and the constructor then sets up the context, the platform back
 * end and the renderer back end. Each frame, startFrame locks the mutex and opens an ImGui frame,
 * and endFrame renders it and unlocks. draw takes the same mutex to record the draw data into a
 * command list, so startFrame and endFrame must run as a pair on one thread. ImGui's current
 * context is global, so each entry point selects this inspector's context first, and the settings
 * file name is one string shared by every inspector.
 */
#include "kova/inspector.h"

#include <cstdio>
#include <string>

#include <imgui.h>
#include <backends/imgui_impl_sdl.h>
#include <backends/imgui_impl_vulkan.h>

#include <nerith/rhi.h>
#include <nerith/vulkan_interop.h>

#include <SDL.h>

#ifdef _WIN32
#include <backends/imgui_impl_dx12.h>
#include <backends/imgui_impl_win32.h>
#include <nerith/d3d12_interop.h>

// The back end's message handler, which its header leaves to the program to declare.
extern IMGUI_IMPL_API LRESULT ImGui_ImplWin32_WndProcHandler(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
#endif

namespace Kova {

namespace {

// The settings file name: ImGui's IO keeps a pointer to its characters, so it outlives
// every inspector.
std::string& settingsFileName() {
    // A function-local static, built on first use and destroyed only at program exit. Its
    // characters therefore outlive the contexts that point at them, as long as it is not
    // reassigned.
    static std::string name;
    return name;
}

// Given to the Vulkan back end as CheckVkResultFn. A failing result is only printed to stderr, and
// drawing carries on.
void reportVulkanResult(VkResult result) {
    if (result != VK_SUCCESS) {
        std::fprintf(stderr, "ImGui Vulkan Backend failed with error code 0x%X.\n", unsigned(result));
    }
}

// The loader handed to ImGui_ImplVulkan_LoadFunctions. Its user pointer is the VkInstance passed
// in the constructor, and names are resolved through nerith's instance lookup.
PFN_vkVoidFunction loadVulkanFunction(const char* name, void* instance) {
    return nerith::vulkanGetInstanceProcAddr(static_cast<VkInstance>(instance), name);
}

// The graphicsAPI value that selects Vulkan. unavailableReason refuses any value that is neither
// this nor, on Windows, direct3D12API.
constexpr int32_t vulkanAPI = 1;

#ifdef _WIN32
// The graphicsAPI value that selects Direct3D 12. The constructor, startFrame, draw and the
// destructor all branch on it.
constexpr int32_t direct3D12API = 0;

// The swap chain records its window as an integer, which is widened through uintptr_t before it is
// cast back to an HWND.
HWND windowHandle(const nerith::RenderSwapChain* swapChain) {
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(swapChain->getWindow().window));
}
#endif

} // namespace

// Gizmo state for the whole process, shared by every inspector. startFrame and endFrame bracket
// its frame while the mutex is held.
GizmoContext& gizmoContext() {
    static GizmoContext context;
    return context;
}

// The Vulkan objects the inspector creates and must destroy itself: the render pass ImGui records
// into and the pool for the font descriptor. The device is kept so the deleter can reach it.
struct Inspector::VulkanObjects {
    nerith::RenderDevice* device = nullptr;
    VkRenderPass renderPass = VK_NULL_HANDLE;
    VkDescriptorPool descriptorPool = VK_NULL_HANDLE;
};

// Runs when vulkanObjects is reset. The destructor does that only after ImGui_ImplVulkan_Shutdown,
// so the back end has stopped using the pass and the pool by then.
void Inspector::VulkanObjectsDeleter::operator()(VulkanObjects* objects) const {
    nerith::vulkanDestroyRenderPass(objects->device, objects->renderPass);
    nerith::vulkanDestroyDescriptorPool(objects->device, objects->descriptorPool);
    delete objects;
}

// Returns null when an inspector can be built, otherwise a message. A missing device is checked
// first, then a missing swap chain, then the API's native handles. For example, graphicsAPI 1 with
// a Direct3D 12 device fails the Vulkan handle query and returns the back-end message.
const char* Inspector::unavailableReason(nerith::RenderDevice* device, nerith::RenderSwapChain* swapChain,
                                         int32_t graphicsAPI) {
    if (device == nullptr) {
        return "the renderer has no graphics device";
    }
    if (swapChain == nullptr) {
        return "the renderer has no swap chain to draw the tools into";
    }
#ifdef _WIN32
    // Direct3D 12 needs both the device handles and a known swap chain format, because
    // initDirect3D12 passes that format to ImGui_ImplDX12_Init.
    if (graphicsAPI == direct3D12API) {
        nerith::D3D12DeviceHandles handles;
        if (!nerith::d3d12DeviceHandles(device, handles) ||
            nerith::d3d12SwapChainFormat(swapChain) == DXGI_FORMAT_UNKNOWN) {
            return "the device or swap chain is not of the Direct3D 12 back end";
        }
        return nullptr;
    }
#endif
    nerith::VulkanDeviceHandles deviceHandles;
    nerith::VulkanSwapChainHandles swapChainHandles;
    // Any other graphicsAPI value also lands here and is refused, even when the handles would be
    // valid.
    if (graphicsAPI != vulkanAPI || !nerith::vulkanDeviceHandles(device, deviceHandles) ||
        !nerith::vulkanSwapChainHandles(swapChain, swapChainHandles)) {
#ifdef _WIN32
        return "the device or swap chain is not of the Vulkan back end";
#else
        return "the tools draw only with Vulkan on this platform";
#endif
    }
    return nullptr;
}

// Precondition: unavailableReason returned null for the same arguments. The Vulkan path below
// ignores the results of its handle queries.
Inspector::Inspector(nerith::RenderDevice* device, nerith::RenderSwapChain* swapChain, int32_t graphicsAPI,
                     SDL_Window* sdlWindow)
    : device(device), swapChain(swapChain), graphicsAPI(graphicsAPI), sdlWindow(sdlWindow) {
    IMGUI_CHECKVERSION();
    // One context per inspector. Every method switches to it before calling ImGui.
    imguiContext = ImGui::CreateContext();
    ImGui::SetCurrentContext(imguiContext);
    ImGui::StyleColorsDark();
    ImGuiIO& io = ImGui::GetIO();
    // Without a data folder there is no settings file: ImGui would write one into the
    // working folder.
    io.IniFilename = settingsFileName().empty() ? nullptr : settingsFileName().c_str();

#ifdef _WIN32
    // Without an SDL window, input comes from the swap chain's window through handleWindowMessage.
    if (sdlWindow == nullptr) {
        ImGui_ImplWin32_Init(windowHandle(swapChain));
    } else if (graphicsAPI == direct3D12API) {
        ImGui_ImplSDL2_InitForD3D(sdlWindow);
    } else {
        ImGui_ImplSDL2_InitForVulkan(sdlWindow);
    }
    // Direct3D 12 needs none of the Vulkan setup below, so the constructor stops here.
    if (graphicsAPI == direct3D12API) {
        initDirect3D12();
        return;
    }
#else
    // With no SDL window there is no platform back end at all on this path. startFrame and the
    // destructor skip it the same way.
    if (sdlWindow != nullptr) {
        ImGui_ImplSDL2_InitForVulkan(sdlWindow);
    }
#endif

    nerith::VulkanDeviceHandles deviceHandles;
    nerith::VulkanSwapChainHandles swapChainHandles;
    nerith::vulkanDeviceHandles(device, deviceHandles);
    nerith::vulkanSwapChainHandles(swapChain, swapChainHandles);
    // Comes before ImGui_ImplVulkan_Init, so the back end has its Vulkan entry points when it
    // starts creating objects.
    ImGui_ImplVulkan_LoadFunctions(&loadVulkanFunction, deviceHandles.instance);

    // Both handles start null and are filled in just after, so the deleter always gets whatever
    // was created.
    vulkanObjects.reset(new VulkanObjects{device, VK_NULL_HANDLE, VK_NULL_HANDLE});
    // One colour attachment in the swap chain's format, no depth attachment (VK_FORMAT_UNDEFINED)
    // and one sample, matching MSAASamples below.
    vulkanObjects->renderPass =
        nerith::vulkanCreateRenderPass(device, &swapChainHandles.format, 1, VK_FORMAT_UNDEFINED, VK_SAMPLE_COUNT_1_BIT);
    // Sized for a single combined image sampler, the kind of descriptor the font texture uses.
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
    // The pipeline is built for this render pass, the pass draw records into after
    // vulkanOpenRenderPass.
    ImGui_ImplVulkan_Init(&info, vulkanObjects->renderPass);
    // Runs last because it needs the back end initialised.
    uploadFonts();
}

// This version of the Vulkan back end uploads the font texture through a command buffer
// outside any render pass, while draw runs inside the open one: it is done here, once,
// on a list of its own.
void Inspector::uploadFonts() {
    // A queue, list and fence that exist only for this upload and are released when the function
    // returns.
    std::unique_ptr<nerith::RenderCommandQueue> queue =
        device->createCommandQueue(nerith::RenderCommandListType::DIRECT);
    std::unique_ptr<nerith::RenderCommandList> list = queue->createCommandList();
    std::unique_ptr<nerith::RenderCommandFence> fence = device->createCommandFence();
    list->begin();
    ImGui_ImplVulkan_CreateFontsTexture(nerith::vulkanCommandBuffer(list.get()));
    list->end();
    const nerith::RenderCommandList* lists[] = {list.get()};
    queue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, fence.get());
    // Blocks until the GPU has copied the font, so the staging objects can be freed next.
    queue->waitForCommandFence(fence.get());
    // Frees the back end's staging buffer, which is only valid to do after the fence wait above.
    ImGui_ImplVulkan_DestroyFontUploadObjects();
}

#ifdef _WIN32
// The font texture's descriptor lives in the device's own view heap: a set of one texture
// descriptor reserves it. The back end uploads the font itself at its first new frame.
void Inspector::initDirect3D12() {
    const nerith::RenderDescriptorRange range = {nerith::RenderDescriptorRangeType::TEXTURE, 1, 0, nullptr};
    fontDescriptorSet = device->createDescriptorSet({&range, 1});
    nerith::D3D12DeviceHandles handles;
    nerith::d3d12DeviceHandles(device, handles);
    D3D12_CPU_DESCRIPTOR_HANDLE cpuHandle = {};
    D3D12_GPU_DESCRIPTOR_HANDLE gpuHandle = {};
    // Gets the CPU and GPU handles of the set's descriptor 0, where the back end writes the font
    // texture's view.
    nerith::d3d12DescriptorHandles(fontDescriptorSet.get(), 0, cpuHandle, gpuHandle);
    // 2 is the number of frames in flight the back end keeps buffers for, the same count as the
    // Vulkan image counts.
    ImGui_ImplDX12_Init(handles.device, 2, nerith::d3d12SwapChainFormat(swapChain), handles.viewHeap, cpuHandle,
                        gpuHandle);
}

// The Win32 input path, used when there is no SDL window. It returns true when ImGui's handler
// reports the message handled.
bool Inspector::handleWindowMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    ImGui::SetCurrentContext(imguiContext);
    return ImGui_ImplWin32_WndProcHandler(windowHandle(swapChain), message, wParam, lParam) != 0;
}
#endif

// Tears down in the reverse order of setup: the renderer back end, then the platform back end,
// then the context. The font descriptor set is released only after ImGui_ImplDX12_Shutdown has
// run.
Inspector::~Inspector() {
    ImGui::SetCurrentContext(imguiContext);
#ifdef _WIN32
    if (graphicsAPI == direct3D12API) {
        ImGui_ImplDX12_Shutdown();
    } else {
        ImGui_ImplVulkan_Shutdown();
        vulkanObjects.reset();
    }
    if (sdlWindow == nullptr) {
        ImGui_ImplWin32_Shutdown();
    } else {
        ImGui_ImplSDL2_Shutdown();
    }
#else
    ImGui_ImplVulkan_Shutdown();
    vulkanObjects.reset();
    if (sdlWindow != nullptr) {
        ImGui_ImplSDL2_Shutdown();
    }
#endif
    ImGui::DestroyContext(imguiContext);
    fontDescriptorSet.reset();
}

// Stores the path's UTF-8 bytes in the shared string. assign may reallocate it, so IniFilename is
// set again afterwards, but only for this inspector's context.
void Inspector::setIniFilename(const std::filesystem::path& path) {
    const std::u8string name = path.u8string();
    settingsFileName().assign(name.begin(), name.end());
    ImGui::SetCurrentContext(imguiContext);
    ImGui::GetIO().IniFilename = settingsFileName().c_str();
}

void Inspector::startFrame() {
    // Held until endFrame, so draw on another thread waits while a frame is being built. A
    // startFrame without its endFrame leaves draw blocked.
    mutex.lock();
    ImGui::SetCurrentContext(imguiContext);
#ifdef _WIN32
    if (sdlWindow == nullptr) {
        ImGui_ImplWin32_NewFrame();
    } else {
        ImGui_ImplSDL2_NewFrame();
    }
    if (graphicsAPI == direct3D12API) {
        ImGui_ImplDX12_NewFrame();
    } else {
        ImGui_ImplVulkan_NewFrame();
    }
#else
    if (sdlWindow != nullptr) {
        ImGui_ImplSDL2_NewFrame();
    }
    ImGui_ImplVulkan_NewFrame();
#endif
    // Comes after the platform and renderer NewFrame calls, which prepare input and device state
    // for it.
    ImGui::NewFrame();
    gizmoContext().beginFrame();
}

// Does not select the context itself; it relies on the one startFrame set while holding the lock.
// ImGui::Render finalises the draw data that draw reads.
void Inspector::endFrame() {
    ImGui::Render();
    gizmoContext().endFrame();
    mutex.unlock();
}

void Inspector::draw(nerith::RenderCommandList* commandList) {
    std::lock_guard<std::mutex> lock(mutex);
    ImGui::SetCurrentContext(imguiContext);
    // Null until a first endFrame has rendered, in which case nothing is recorded.
    ImDrawData* drawData = ImGui::GetDrawData();
    if (drawData == nullptr) {
        return;
    }
#ifdef _WIN32
    if (graphicsAPI == direct3D12API) {
        ImGui_ImplDX12_RenderDrawData(drawData, nerith::d3d12GraphicsCommandList(commandList));
        return;
    }
#endif
    // The Vulkan draw is recorded inside the command list's open render pass.
    nerith::vulkanOpenRenderPass(commandList);
    ImGui_ImplVulkan_RenderDrawData(drawData, nerith::vulkanCommandBuffer(commandList));
}

// Returns whether the tools consumed the event. For example, a key press while a tools text field
// has focus gives processed and WantCaptureKeyboard, so it returns true. A mouse move over a tools
// window returns WantCaptureMouse whatever processed says. The capture flags come from the most
// recent frame.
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
