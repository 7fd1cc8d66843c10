// The UI started on nerith's null render device, for tests that drive it without a GPU: the
// device, a command list and a framebuffer of a chosen size, and a frame drawn into them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <nerith_null/null_device.h>

#include "vantorui/start/testing/keys.h"
#include "vantorui/ui_start.h"

namespace vantorui::start_testing {

struct NullUi {
    nerith_null::NullInterface render_interface;
    nerith_null::NullDevice device;
    std::unique_ptr<nerith::RenderCommandQueue> queue;
    std::unique_ptr<nerith::RenderCommandList> list;
    std::unique_ptr<nerith_null::NullFramebuffer> framebuffer;

    // Creates the list and a `width` x `height` framebuffer, registers the primary font and
    // calls init_ui. The hooks the UI reads at its start must be set before.
    void start_null_ui(uint32_t width = 1280, uint32_t height = 720,
                       const std::string& font_path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                       const std::string& font_family = "DejaVu Sans") {
        render_interface.capabilities.shaderFormat = nerith::RenderShaderFormat::SPIRV;
        queue = device.createCommandQueue(nerith::RenderCommandListType::DIRECT);
        list = queue->createCommandList();
        nerith::RenderFramebufferDesc desc;
        framebuffer = std::make_unique<nerith_null::NullFramebuffer>(std::make_shared<nerith_null::NullLog>(), desc);
        framebuffer->width = width;
        framebuffer->height = height;
        register_primary_font(font_path, font_family);
        init_ui(&render_interface, &device);
    }

    void frame() {
        list->begin();
        draw_ui(list.get(), framebuffer.get());
        list->end();
    }

    // A key pressed on the shown UI through the UI's event queue, then a frame.
    void press_key(SDL_Scancode scancode, SDL_Keycode keycode) {
        queue_key(scancode, keycode);
        frame();
    }
};

} // namespace vantorui::start_testing
