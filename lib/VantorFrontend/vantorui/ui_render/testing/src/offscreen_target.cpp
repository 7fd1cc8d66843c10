#include "vantorui/ui_render/testing/offscreen_target.h"

namespace vantorui::gpu_testing {

bool OffscreenTarget::create(uint32_t width, uint32_t height, nerith::VulkanInterfaceOptions options) {
    options.requiredDeviceExtensions.clear();
    render_interface = nerith::CreateVulkanInterface(options);
    if (render_interface == nullptr || (device = render_interface->createDevice()) == nullptr) {
        return false;
    }
    queue = device->createCommandQueue(nerith::RenderCommandListType::DIRECT);
    list = queue->createCommandList();
    fence = device->createCommandFence();
    target = device->createTexture(nerith::RenderTextureDesc::Texture2D(
        width, height, nerith::RenderFormat::B8G8R8A8_UNORM, nerith::RenderTextureFlag::RENDER_TARGET));
    const nerith::RenderTexture* attachments[] = {target.get()};
    nerith::RenderFramebufferDesc framebuffer_desc;
    framebuffer_desc.colorAttachments = attachments;
    framebuffer_desc.colorAttachmentsCount = 1;
    framebuffer = device->createFramebuffer(framebuffer_desc);
    return true;
}

} // namespace vantorui::gpu_testing
