// One UI frame of the launcher (engine update, geometry and command recording) on the
// Vulkan driver (lavapipe in CI), with the default entries shown.
#include <benchmark/benchmark.h>

#include <memory>

#include <nerith/rhi.h>

#include "vantorui/launcher.h"
#include "vantorui/program_config.h"
#include "vantorui/ui_start.h"

namespace {

constexpr uint32_t W = 1920;
constexpr uint32_t H = 1080;

void BM_LauncherFrame(benchmark::State& state) {
    nerith::VulkanInterfaceOptions options;
    options.requiredDeviceExtensions.clear();
    std::unique_ptr<nerith::RenderInterface> render_interface = nerith::CreateVulkanInterface(options);
    std::unique_ptr<nerith::RenderDevice> device;
    if (render_interface == nullptr || (device = render_interface->createDevice()) == nullptr) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    auto queue = device->createCommandQueue(nerith::RenderCommandListType::DIRECT);
    auto list = queue->createCommandList();
    nerith::RenderTextureDesc desc;
    desc.dimension = nerith::RenderTextureDimension::TEXTURE_2D;
    desc.width = W;
    desc.height = H;
    desc.depth = 1;
    desc.mipLevels = 1;
    desc.arraySize = 1;
    desc.format = nerith::RenderFormat::B8G8R8A8_UNORM;
    desc.flags = nerith::RenderTextureFlag::RENDER_TARGET;
    auto target = device->createTexture(desc);
    const nerith::RenderTexture* attachments[] = {target.get()};
    nerith::RenderFramebufferDesc framebuffer_desc;
    framebuffer_desc.colorAttachments = attachments;
    framebuffer_desc.colorAttachmentsCount = 1;
    auto framebuffer = device->createFramebuffer(framebuffer_desc);

    vantorui::programconfig::set_program_name("Tamsel");
    vantorui::register_primary_font("ChiaroNormal.otf", "chiaro");
    vantorui::init_ui(render_interface.get(), device.get());
    for (auto _ : state) {
        list->begin();
        list->setFramebuffer(framebuffer.get());
        vantorui::draw_ui(list.get(), framebuffer.get());
        list->end();
    }
    if (!vantorui::is_context_shown(vantorui::get_launcher_context_id())) {
        state.SkipWithError("the launcher was not shown");
    }
    vantorui::deinit_ui();
}
BENCHMARK(BM_LauncherFrame)->Unit(benchmark::kMicrosecond);

} // namespace
