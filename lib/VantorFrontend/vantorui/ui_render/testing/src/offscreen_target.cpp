/*
 * Renders into an offscreen Vulkan colour target and reads the pixels back for GPU tests. create
 * builds the device, one direct queue with its list and fence, the target, its framebuffer and a
 * tightly packed readback buffer. draw_and_read then records a frame around a caller's draw
 * callback and waits for it.
 */
#include "vantorui/ui_render/testing/offscreen_target.h"

#include <cstring>

namespace vantorui::gpu_testing {

bool OffscreenTarget::create(uint32_t width, uint32_t height, nerith::VulkanInterfaceOptions options) {
    // Extensions requested by the caller are dropped, so a software driver can still create the
    // device.
    options.requiredDeviceExtensions.clear();
    render_interface = nerith::CreateVulkanInterface(options);
    // device is assigned inside the condition, so a failed interface never reaches createDevice.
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
    width_ = width;
    height_ = height;
    nerith::RenderBufferDesc readback_desc;
    // Four bytes per pixel with no row padding.
    readback_desc.size = uint64_t(width) * 4 * height;
    readback_desc.heapType = nerith::RenderHeapType::READBACK;
    readback_ = device->createBuffer(readback_desc);
    return true;
}

std::vector<uint32_t> OffscreenTarget::draw_and_read(
    const std::function<void(nerith::RenderCommandList*, nerith::RenderFramebuffer*)>& draw) {
    list->begin();
    const nerith::RenderTextureBarrier to_write = {target.get(), nerith::RenderTextureLayout::COLOR_WRITE};
    list->barriers(nerith::RenderBarrierStage::GRAPHICS, nullptr, 0, &to_write, 1);
    list->setFramebuffer(framebuffer.get());
    // Opaque black, so pixels the callback leaves untouched read back as alpha 255.
    list->clearColor(0, nerith::RenderColor(0, 0, 0, 1));
    // The callback may bind its own framebuffer, as the render interface's composite does.
    draw(list.get(), framebuffer.get());
    const nerith::RenderTextureBarrier to_copy = {target.get(), nerith::RenderTextureLayout::COPY_SOURCE};
    list->barriers(nerith::RenderBarrierStage::COPY, nullptr, 0, &to_copy, 1);
    using Location = nerith::RenderTextureCopyLocation;
    // Row length width_ in pixels matches the unpadded readback buffer.
    list->copyTextureRegion(
        Location::PlacedFootprint(readback_.get(), nerith::RenderFormat::B8G8R8A8_UNORM, width_, height_, 1, width_),
        Location::Subresource(target.get(), 0));
    list->end();
    const nerith::RenderCommandList* lists[] = {list.get()};
    queue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, fence.get());
    // The readback memory is read only after the fence confirms the copy finished.
    queue->waitForCommandFence(fence.get());
    std::vector<uint32_t> pixels(size_t(width_) * height_);
    std::memcpy(pixels.data(), readback_->map(), pixels.size() * 4);
    readback_->unmap();
    return pixels;
}

} // namespace vantorui::gpu_testing
