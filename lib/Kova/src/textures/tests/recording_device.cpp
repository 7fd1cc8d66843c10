#include "recording_device.h"

namespace kova_test {

std::unique_ptr<nerith::RenderTexture> RecordingDevice::createTexture(const nerith::RenderTextureDesc& desc) {
    auto texture = std::make_unique<RecordedTexture>(desc);
    textures.push_back(texture.get());
    return texture;
}

std::unique_ptr<nerith::RenderBuffer> RecordingDevice::createBuffer(const nerith::RenderBufferDesc& desc) {
    auto buffer = std::make_unique<RecordedBuffer>(desc);
    buffers.push_back(buffer.get());
    return buffer;
}

// Texture code creates nothing else; these give null so that a stray call shows up.
std::unique_ptr<nerith::RenderDescriptorSet>
RecordingDevice::createDescriptorSet(const nerith::RenderDescriptorSetDesc&) {
    return nullptr;
}
std::unique_ptr<nerith::RenderShader> RecordingDevice::createShader(const void*, uint64_t, const char*,
                                                                    nerith::RenderShaderFormat) {
    return nullptr;
}
std::unique_ptr<nerith::RenderSampler> RecordingDevice::createSampler(const nerith::RenderSamplerDesc&) {
    return nullptr;
}
std::unique_ptr<nerith::RenderPipeline>
RecordingDevice::createComputePipeline(const nerith::RenderComputePipelineDesc&) {
    return nullptr;
}
std::unique_ptr<nerith::RenderPipeline>
RecordingDevice::createGraphicsPipeline(const nerith::RenderGraphicsPipelineDesc&) {
    return nullptr;
}
std::unique_ptr<nerith::RenderPipeline>
RecordingDevice::createRaytracingPipeline(const nerith::RenderRaytracingPipelineDesc&, const nerith::RenderPipeline*) {
    return nullptr;
}
std::unique_ptr<nerith::RenderCommandQueue> RecordingDevice::createCommandQueue(nerith::RenderCommandListType) {
    return nullptr;
}
std::unique_ptr<nerith::RenderAccelerationStructure>
RecordingDevice::createAccelerationStructure(const nerith::RenderAccelerationStructureDesc&) {
    return nullptr;
}
std::unique_ptr<nerith::RenderPool> RecordingDevice::createPool(const nerith::RenderPoolDesc&) {
    return nullptr;
}
std::unique_ptr<nerith::RenderPipelineLayout>
RecordingDevice::createPipelineLayout(const nerith::RenderPipelineLayoutDesc&) {
    return nullptr;
}
std::unique_ptr<nerith::RenderCommandFence> RecordingDevice::createCommandFence() {
    return nullptr;
}
std::unique_ptr<nerith::RenderCommandSemaphore> RecordingDevice::createCommandSemaphore() {
    return nullptr;
}
std::unique_ptr<nerith::RenderFramebuffer> RecordingDevice::createFramebuffer(const nerith::RenderFramebufferDesc&) {
    return nullptr;
}
std::unique_ptr<nerith::RenderQueryPool> RecordingDevice::createQueryPool(uint32_t) {
    return nullptr;
}

} // namespace kova_test
