/*
 * Holds the process-wide UI render hooks, the graphics tab's receivers, and the last MSAA
 * availability and refresh rate reported. Each setter stores its value and forwards it to the
 * registered receiver under one mutex. Registering receivers replays values already reported, so
 * reports and registration may come in either order. The getters read the atomics without taking a
 * lock.
 */
#include <vantorui/renderer/ui_hooks.h>

#include <atomic>
#include <mutex>

namespace vantorui {

namespace {

std::mutex g_hooks_mutex;
UiRenderHooks g_hooks;
std::atomic<bool> g_msaa_available{false};
std::atomic<uint32_t> g_detected_refresh_rate{0};
// Guards the receivers and orders a report against their registration.
std::mutex g_receivers_mutex;
config::GraphicsTabReceivers g_receivers;
// Lets a replay tell a reported false apart from no report at all.
bool g_msaa_reported = false;

} // namespace

void set_ui_render_hooks(const UiRenderHooks& hooks) {
    std::lock_guard<std::mutex> lock(g_hooks_mutex);
    // Readers copy the whole set under the same lock, so they never see a half-written set.
    g_hooks = hooks;
}

UiRenderHooks get_ui_render_hooks() {
    std::lock_guard<std::mutex> lock(g_hooks_mutex);
    return g_hooks;
}

namespace config {

void set_graphics_tab_receivers(const GraphicsTabReceivers& receivers) {
    std::lock_guard<std::mutex> lock(g_receivers_mutex);
    g_receivers = receivers;
    if (g_msaa_reported && g_receivers.msaa_available != nullptr) {
        g_receivers.msaa_available(g_msaa_available.load());
    }
    // A rate of zero counts as not detected, so it is neither replayed nor forwarded.
    if (uint32_t rate = g_detected_refresh_rate.load(); rate != 0 && g_receivers.refresh_rate != nullptr) {
        g_receivers.refresh_rate(rate);
    }
}

void set_msaa_available(bool available) {
    std::lock_guard<std::mutex> lock(g_receivers_mutex);
    g_msaa_available.store(available);
    g_msaa_reported = true;
    if (g_receivers.msaa_available != nullptr) {
        g_receivers.msaa_available(available);
    }
}

bool get_msaa_available() {
    return g_msaa_available.load();
}

void set_detected_refresh_rate(uint32_t rate) {
    std::lock_guard<std::mutex> lock(g_receivers_mutex);
    g_detected_refresh_rate.store(rate);
    if (rate != 0 && g_receivers.refresh_rate != nullptr) {
        g_receivers.refresh_rate(rate);
    }
}

uint32_t get_detected_refresh_rate() {
    return g_detected_refresh_rate.load();
}

} // namespace config

} // namespace vantorui
