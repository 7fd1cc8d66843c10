#pragma once
// What the renderer context exchanges with the UI and the configuration pages: the UI's
// render hooks, and the values the graphics options page reads back.
#include <cstdint>

namespace nerith {
class RenderInterface;
class RenderDevice;
class RenderCommandList;
class RenderFramebuffer;
} // namespace nerith

namespace vantorui {

// The UI drawn over the game: set up with the render interface and device, drawn each
// frame, released before the device goes. Each may be null.
struct UiRenderHooks {
    void (*init)(nerith::RenderInterface* renderInterface, nerith::RenderDevice* device) = nullptr;
    void (*draw)(nerith::RenderCommandList* commandList, nerith::RenderFramebuffer* framebuffer) = nullptr;
    void (*deinit)() = nullptr;
};

void set_ui_render_hooks(const UiRenderHooks& hooks);
UiRenderHooks get_ui_render_hooks();

namespace config {

// Where the two reports below go on to (the graphics tab, once it exists); the reports
// that arrived before are handed over at once.
struct GraphicsTabReceivers {
    void (*msaa_available)(bool available) = nullptr;
    void (*refresh_rate)(uint32_t rate) = nullptr;
};
void set_graphics_tab_receivers(const GraphicsTabReceivers& receivers);

// Whether the device can change its multisampling level without a restart.
void set_msaa_available(bool available);
bool get_msaa_available();
// The display's refresh rate as the renderer last detected it.
void set_detected_refresh_rate(uint32_t rate);
uint32_t get_detected_refresh_rate();

} // namespace config

} // namespace vantorui
