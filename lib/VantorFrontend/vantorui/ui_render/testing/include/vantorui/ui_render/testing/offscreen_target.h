// A device on the machine's Vulkan driver (lavapipe in CI) with one direct queue, command
// list and fence, and a colour target with its framebuffer: what the UI's GPU tests and
// benchmarks draw into.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <nerith/rhi.h>

namespace vantorui::gpu_testing {

struct OffscreenTarget {
    std::unique_ptr<nerith::RenderInterface> render_interface;
    std::unique_ptr<nerith::RenderDevice> device;
    std::unique_ptr<nerith::RenderCommandQueue> queue;
    std::unique_ptr<nerith::RenderCommandList> list;
    std::unique_ptr<nerith::RenderCommandFence> fence;
    std::unique_ptr<nerith::RenderTexture> target;
    std::unique_ptr<nerith::RenderFramebuffer> framebuffer;

    // Creates all of the above with a `width` x `height` B8G8R8A8 render target; no device
    // extension is required. False when there is no Vulkan interface or device.
    bool create(uint32_t width, uint32_t height, nerith::VulkanInterfaceOptions options = {});

    // Records one frame: the target cleared to opaque black, `draw` called with the list and
    // framebuffer, the target copied into a readback buffer. Waits for it and returns the
    // B8G8R8A8 pixels, row by row.
    std::vector<uint32_t> draw_and_read(
        const std::function<void(nerith::RenderCommandList*, nerith::RenderFramebuffer*)>& draw);

private:
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    std::unique_ptr<nerith::RenderBuffer> readback_;
};

} // namespace vantorui::gpu_testing
