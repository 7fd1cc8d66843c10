#pragma once
// The renderer's developer tools host: the process's Dear ImGui context bound to the game
// window (SDL) and to the graphics device (Vulkan), the bracket of each frame of tool
// windows, and the recording of the finished tool drawing into the command list that
// presents the frame. At most one exists; the application creates and destroys it on F1
// while developer mode is on.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>

#include <kova/gizmo.h>

struct SDL_Window;
union SDL_Event;
struct ImGuiContext;

namespace nerith {
class RenderDevice;
class RenderSwapChain;
class RenderCommandList;
class RenderDescriptorSet;
} // namespace nerith

namespace Kova {

// The one gizmo context of the process; the inspector opens and closes its frames.
GizmoContext& gizmoContext();

class Inspector {
public:
    // What stops the tools from being built on this renderer; null when nothing does.
    static const char* unavailableReason(nerith::RenderDevice* device, nerith::RenderSwapChain* swapChain,
                                         int32_t graphicsAPI);

    // The device and swap chain must be of the graphics API given (1 Vulkan; 0 Direct3D 12,
    // in Windows builds only); unavailableReason tells beforehand. Without an SDL window
    // (Windows builds only) the tools take their input from the swap chain's Win32 window.
    Inspector(nerith::RenderDevice* device, nerith::RenderSwapChain* swapChain, int32_t graphicsAPI,
              SDL_Window* sdlWindow);
    ~Inspector();
    Inspector(const Inspector&) = delete;
    Inspector& operator=(const Inspector&) = delete;

    // ImGui loads and saves its window layout in that file.
    void setIniFilename(const std::filesystem::path& path);
    // Locks the inspector and opens a frame of ImGui and of the gizmo context; endFrame, on
    // the same thread, closes both and unlocks.
    void startFrame();
    void endFrame();
    // Records the last finished frame of tool drawing into the list, whose bound
    // framebuffer is the swap chain's; nothing before the first endFrame.
    void draw(nerith::RenderCommandList* commandList);
    // True when the tools consumed the event.
    bool handleEvent(const SDL_Event* event);
#ifdef _WIN32
    // A message of the swap chain's Win32 window; true when the tools handled it.
    bool handleWindowMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);
#endif

    ImGuiContext* context() const {
        return imguiContext;
    }

    struct VulkanObjects;
    struct VulkanObjectsDeleter {
        void operator()(VulkanObjects* objects) const;
    };

    nerith::RenderDevice* device = nullptr;
    nerith::RenderSwapChain* swapChain = nullptr;
    int32_t graphicsAPI = 1;
    SDL_Window* sdlWindow = nullptr;
    std::unique_ptr<VulkanObjects, VulkanObjectsDeleter> vulkanObjects;
    // Direct3D 12: the one texture descriptor of the font, in the device's view heap.
    std::unique_ptr<nerith::RenderDescriptorSet> fontDescriptorSet;
    std::mutex mutex;

private:
    void uploadFonts();
#ifdef _WIN32
    void initDirect3D12();
#endif

    ImGuiContext* imguiContext = nullptr;
};

} // namespace Kova
