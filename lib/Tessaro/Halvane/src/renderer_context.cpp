/*
 * Holds the renderer's registered callbacks and the current graphics settings. Callbacks sit in
 * atomics, so any thread may register or read them. The settings are copied field by field under
 * one mutex, and every change queues a config-update action. Creating a render context has no
 * fallback and ends the process when its callback is missing, while API names fall back to
 * built-in labels.
 */
#include <halvane/renderer_context.h>

#include <halvane/errors.h>
#include <halvane/events.h>

#include <atomic>
#include <mutex>

namespace Halvane::renderer {

namespace {

std::atomic<decltype(RendererCallbacks::create_render_context)> g_create{nullptr};
std::atomic<decltype(RendererCallbacks::get_graphics_api_name)> g_api_name{nullptr};

std::mutex& config_mutex() {
    static std::mutex* m = new std::mutex;
    return *m;
}
GraphicsConfig g_current_config;

void copy_fields(GraphicsConfig& to, const GraphicsConfig& from) {
    to.developer_mode = from.developer_mode;
    to.res_option = from.res_option;
    to.wm_option = from.wm_option;
    to.hr_option = from.hr_option;
    to.api_option = from.api_option;
    to.ar_option = from.ar_option;
    to.msaa_option = from.msaa_option;
    to.rr_option = from.rr_option;
    to.hpfb_option = from.hpfb_option;
    to.rr_manual_value = from.rr_manual_value;
    to.ds_option = from.ds_option;
}

} // namespace

void set_renderer_callbacks(const RendererCallbacks& callbacks) {
    g_create.store(callbacks.create_render_context);
    g_api_name.store(callbacks.get_graphics_api_name);
}

std::unique_ptr<RendererContext> create_render_context(uint8_t* rdram, WindowHandle window, bool developer_mode) {
    const auto create = g_create.load();
    // Without the callback no context can be made, so the process exits with status 1.
    if (create == nullptr) {
        report_error("[Error] The mandatory render callback `create_render_context` was not registered");
        exit_with_status(__FILE__, __LINE__, __func__, 1);
    }
    return create(rdram, window, developer_mode);
}

std::string get_graphics_api_name(GraphicsApi api) {
    // A registered name callback overrides the built-in labels below; a value outside the listed
    // enumerators gets the unknown label.
    if (const auto name = g_api_name.load()) {
        return name(api);
    }
    switch (api) {
    case GraphicsApi::Auto: return "Auto";
    case GraphicsApi::D3D12: return "D3D12";
    case GraphicsApi::Vulkan: return "Vulkan";
    case GraphicsApi::Metal: return "Metal";
    }
    return "[Unknown graphics API]";
}

void set_graphics_config(const GraphicsConfig& config) {
    std::lock_guard lock(config_mutex());
    // The update action is queued only after the new values are in place.
    copy_fields(g_current_config, config);
    queue_update_config_action();
}

GraphicsConfig get_graphics_config() {
    std::lock_guard lock(config_mutex());
    GraphicsConfig copy;
    // Returns a copy, so callers never read the shared settings outside the lock.
    copy_fields(copy, g_current_config);
    return copy;
}

} // namespace Halvane::renderer
