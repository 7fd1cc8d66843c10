#pragma once
// The runtime's only view of the renderer, and the graphics settings it forwards.
//
// The renderer implements RendererContext; the runtime creates it through the shell's
// RendererCallbacks::create_render_context and uses and destroys it only on the Gfx
// Thread.
#include <cstdint>
#include <memory>
#include <string>

#include <halvane/os_task.h>

namespace Halvane {

// The game window: the native handle and the id of the thread that owns it. A null
// window with thread id 0xFFFFFFFF means that there is no window yet.
struct WindowHandle {
    void* window = nullptr;
    uint32_t thread_id = 0xFFFFFFFF;
};

} // namespace Halvane

namespace Halvane::renderer {

enum class GraphicsApi : int32_t { Auto = 0, D3D12 = 1, Vulkan = 2, Metal = 3 };

enum class SetupResult : int32_t {
    Success = 0,
    DynamicLibrariesNotFound = 1,
    InvalidGraphicsAPI = 2,
    GraphicsAPIFailure = 3,
    GraphicsDeviceNotFound = 4,
};

// The graphics options as the configuration pages set them; the runtime copies all
// eleven fields as they are and the renderer interprets them.
class GraphicsConfig {
public:
    virtual ~GraphicsConfig() = default;

    int32_t developer_mode = 0;
    int32_t res_option = 0;
    int32_t wm_option = 0;
    int32_t hr_option = 0;
    int32_t api_option = 0;
    int32_t ar_option = 0;
    int32_t msaa_option = 0;
    int32_t rr_option = 0;
    int32_t hpfb_option = 0;
    int32_t rr_manual_value = 0;
    int32_t ds_option = 0;

    friend bool operator==(const GraphicsConfig& a, const GraphicsConfig& b) {
        return a.developer_mode == b.developer_mode && a.res_option == b.res_option && a.wm_option == b.wm_option &&
               a.hr_option == b.hr_option && a.api_option == b.api_option && a.ar_option == b.ar_option &&
               a.msaa_option == b.msaa_option && a.rr_option == b.rr_option && a.hpfb_option == b.hpfb_option &&
               a.rr_manual_value == b.rr_manual_value && a.ds_option == b.ds_option;
    }
};

// The renderer as the runtime drives it. Virtual operations in this slot order.
class RendererContext {
public:
    // Releases the renderer; called once, on the Gfx Thread, when it ends.
    virtual ~RendererContext() = default;
    // True when the renderer came up.
    virtual bool is_valid() = 0;
    // Why it did not come up; read only when is_valid() is false.
    virtual SetupResult setup_result() = 0;
    // The API actually chosen; read once after creation, used in failure messages.
    virtual GraphicsApi chosen_api() = 0;
    // True when any field differs and the new settings were applied.
    virtual bool update_config(const GraphicsConfig& old_config, const GraphicsConfig& new_config) = 0;
    // Not called by the runtime.
    virtual void select_present_mode() = 0;
    // Returns once the graphics task's display list has been interpreted and submitted.
    virtual void send_display_list(const OSTask& task) = 0;
    // Draws a placeholder frame into the 320-pixel-wide 16-bit framebuffer at that address.
    virtual void send_dummy_workload(uint32_t framebuffer) = 0;
    // Presents according to the VI register block (Halvane::get_vi_regs()).
    virtual void update_screen() = 0;
    // Ends the renderer; called once before the destructor at shutdown.
    virtual void shutdown() = 0;
    // Offered by the renderer; not used by the runtime.
    virtual uint32_t display_refresh_rate() = 0;
    virtual float resolution_scale() = 0;
};

struct RendererCallbacks {
    // Mandatory: builds the renderer's context on the Gfx Thread.
    std::unique_ptr<RendererContext> (*create_render_context)(uint8_t* rdram, WindowHandle window,
                                                              bool developer_mode) = nullptr;
    // Optional: names a graphics API.
    std::string (*get_graphics_api_name)(GraphicsApi api) = nullptr;
};

void set_renderer_callbacks(const RendererCallbacks& callbacks);
// Calls the registered factory; ends the program when none was registered.
std::unique_ptr<RendererContext> create_render_context(uint8_t* rdram, WindowHandle window, bool developer_mode);
// The registered name callback's answer, else "Auto", "D3D12", "Vulkan", "Metal" or
// "[Unknown graphics API]".
std::string get_graphics_api_name(GraphicsApi api);

// The current configuration, all zero at start. Setting it queues an update for the
// Gfx Thread, which re-reads the current configuration when it gets there, so several
// changes in a row are applied as one.
void set_graphics_config(const GraphicsConfig& config);
GraphicsConfig get_graphics_config();

} // namespace Halvane::renderer
