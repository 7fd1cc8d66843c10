#include <vantorui/renderer/ui_hooks.h>

#include <atomic>
#include <mutex>

namespace vantorui {

namespace {

std::mutex g_hooks_mutex;
UiRenderHooks g_hooks;
std::atomic<bool> g_msaa_available{false};
std::atomic<uint32_t> g_detected_refresh_rate{0};

} // namespace

void set_ui_render_hooks(const UiRenderHooks& hooks) {
    std::lock_guard<std::mutex> lock(g_hooks_mutex);
    g_hooks = hooks;
}

UiRenderHooks get_ui_render_hooks() {
    std::lock_guard<std::mutex> lock(g_hooks_mutex);
    return g_hooks;
}

namespace config {

void set_msaa_available(bool available) {
    g_msaa_available.store(available);
}

bool get_msaa_available() {
    return g_msaa_available.load();
}

void set_detected_refresh_rate(uint32_t rate) {
    g_detected_refresh_rate.store(rate);
}

uint32_t get_detected_refresh_rate() {
    return g_detected_refresh_rate.load();
}

} // namespace config

} // namespace vantorui
