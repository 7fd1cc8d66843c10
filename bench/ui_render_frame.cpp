// Recording one UI frame through the UI render interface on the machine's Vulkan driver
// (lavapipe in CI): a typical page of 300 draw batches (boxes and runs of text over a few
// textures, some clipped), from frame begin to frame end. Aim: under 1 ms of CPU time.
#include <benchmark/benchmark.h>

#include <vector>

#include "vantorui/ui_render/rml_render_interface.h"
#include "vantorui/ui_render/testing/offscreen_target.h"

namespace {

constexpr int W = 1280;
constexpr int H = 720;

struct Setup : vantorui::gpu_testing::OffscreenTarget {
    vantorui::RmlRenderInterface_Kova ui;
    std::vector<Rml::TextureHandle> textures;

    bool create() {
        if (!OffscreenTarget::create(W, H)) {
            return false;
        }
        ui.create(render_interface.get(), device.get(), 1);
        std::vector<uint8_t> pixels(256 * 256 * 4, 0xFF);
        for (int i = 0; i < 3; i++) {
            Rml::TextureHandle handle = 0;
            ui.get_impl()->GenerateTexture(handle, pixels.data(), {256, 256});
            textures.push_back(handle);
        }
        return true;
    }
};

void BM_UiFrameOf300Batches(benchmark::State& state) {
    Setup setup;
    if (!setup.create()) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    // 200 boxes of one quad and 100 text runs of 40 glyphs.
    std::vector<Rml::Vertex> box(4), text(160);
    std::vector<int> box_indices = {0, 1, 2, 0, 2, 3}, text_indices;
    for (int g = 0; g < 40; g++) {
        for (int i : {0, 1, 2, 0, 2, 3}) {
            text_indices.push_back(g * 4 + i);
        }
    }
    auto* ui = setup.ui.get_impl();
    for (auto _ : state) {
        setup.list->begin();
        setup.list->setFramebuffer(setup.framebuffer.get());
        setup.ui.begin_frame(setup.list.get(), W, H);
        for (int batch = 0; batch < 300; batch++) {
            ui->EnableScissorRegion(batch % 10 == 0);
            ui->SetScissorRegion(10, 10, 600, 400);
            Rml::Vector2f translation(float(batch % 40) * 30.0f, float(batch / 40) * 80.0f);
            if (batch % 3 == 2) {
                ui->RenderGeometry(text.data(), 160, text_indices.data(), int(text_indices.size()),
                                   setup.textures[size_t(batch) % 3], translation);
            } else {
                ui->RenderGeometry(box.data(), 4, box_indices.data(), 6, 0, translation);
            }
        }
        setup.ui.end_frame(setup.list.get(), setup.framebuffer.get());
        setup.list->end();
    }
    state.SetItemsProcessed(state.iterations() * 300);
}
BENCHMARK(BM_UiFrameOf300Batches)->Unit(benchmark::kMicrosecond);

} // namespace
