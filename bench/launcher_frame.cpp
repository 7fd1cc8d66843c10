// One UI frame of the launcher (engine update, geometry and command recording) on the
// Vulkan driver (lavapipe in CI), with the default entries shown.
#include <benchmark/benchmark.h>

#include "vantorui/launcher.h"
#include "vantorui/program_config.h"
#include "vantorui/ui_render/testing/offscreen_target.h"
#include "vantorui/ui_start.h"

namespace {

constexpr uint32_t W = 1920;
constexpr uint32_t H = 1080;

void BM_LauncherFrame(benchmark::State& state) {
    vantorui::gpu_testing::OffscreenTarget gpu;
    if (!gpu.create(W, H)) {
        state.SkipWithError("no Vulkan device");
        return;
    }

    vantorui::programconfig::set_program_name("Tamsel");
    vantorui::register_primary_font("ChiaroNormal.otf", "chiaro");
    vantorui::init_ui(gpu.render_interface.get(), gpu.device.get());
    for (auto _ : state) {
        gpu.list->begin();
        gpu.list->setFramebuffer(gpu.framebuffer.get());
        vantorui::draw_ui(gpu.list.get(), gpu.framebuffer.get());
        gpu.list->end();
    }
    if (!vantorui::is_context_shown(vantorui::get_launcher_context_id())) {
        state.SkipWithError("the launcher was not shown");
    }
    vantorui::deinit_ui();
}
BENCHMARK(BM_LauncherFrame)->Unit(benchmark::kMicrosecond);

} // namespace
