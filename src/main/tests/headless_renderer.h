#pragma once
// A renderer context that draws nothing, for test programs that run without a display
// (SDL's dummy video driver): the Gfx Thread comes up and a game can run, graphics tasks
// are accepted and dropped, screen updates present nothing.
#include <halvane/renderer_context.h>

#include <memory>

namespace shell {

class HeadlessRendererContext final : public Halvane::renderer::RendererContext {
public:
    bool is_valid() override { return true; }
    Halvane::renderer::SetupResult setup_result() override { return Halvane::renderer::SetupResult::Success; }
    Halvane::renderer::GraphicsApi chosen_api() override { return Halvane::renderer::GraphicsApi::Auto; }
    bool update_config(const Halvane::renderer::GraphicsConfig& old_config,
                       const Halvane::renderer::GraphicsConfig& new_config) override {
        return !(old_config == new_config);
    }
    void select_present_mode() override {}
    void send_display_list(const Halvane::OSTask&) override {}
    void send_dummy_workload(uint32_t) override {}
    void update_screen() override {}
    void shutdown() override {}
    uint32_t display_refresh_rate() override { return 60; }
    float resolution_scale() override { return 1.0f; }
};

std::unique_ptr<Halvane::renderer::RendererContext>
create_headless_render_context(uint8_t* rdram, Halvane::WindowHandle window, bool developer_mode);

} // namespace shell
