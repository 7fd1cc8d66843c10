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
    nerith::RenderTextureDesc desc;
    desc.dimension = nerith::RenderTextureDimension::TEXTURE_2D;
    desc.width = width;
    desc.height = height;
    desc.depth = 1;
    desc.mipLevels = 1;
    desc.arraySize = 1;
    desc.format = nerith::RenderFormat::B8G8R8A8_UNORM;
    desc.flags = nerith::RenderTextureFlag::RENDER_TARGET;
    target = device->createTexture(desc);
    const nerith::RenderTexture* attachments[] = {target.get()};
    nerith::RenderFramebufferDesc framebuffer_desc;
    framebuffer_desc.colorAttachments = attachments;
    framebuffer_desc.colorAttachmentsCount = 1;
    framebuffer = device->createFramebuffer(framebuffer_desc);
    return true;
}

} // namespace vantorui::gpu_testing
