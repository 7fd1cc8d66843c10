#include <kova/framebuffer_renderer.h>

#include <kova/rdp.h>
#include <kova/render_target.h>
#include <kova/shader_library.h>
#include <kova/texture.h>

#include <cstring>

namespace Kova {

namespace framebuffer_renderer_detail {

std::unique_ptr<nerith::RenderTexture> dummyTexture(nerith::RenderDevice* device, nerith::RenderFormat format,
                                                    nerith::RenderTextureFlags flags,
                                                    const nerith::RenderMultisampling& multisampling,
                                                    const char* name) {
    nerith::RenderTextureDesc desc = nerith::RenderTextureDesc::Texture2D(4, 4, format, flags);
    desc.multisampling = multisampling;
    desc.committed = true;
    std::unique_ptr<nerith::RenderTexture> texture = device->createTexture(desc);
    if (texture != nullptr) {
        texture->setName(name);
    }
    return texture;
}

std::unique_ptr<nerith::RenderTextureView> wholeView(nerith::RenderTexture* texture, nerith::RenderFormat format) {
    if (texture == nullptr) {
        return nullptr;
    }
    nerith::RenderTextureViewDesc desc;
    desc.format = format;
    desc.dimension = nerith::RenderTextureViewDimension::TEXTURE_2D;
    return texture->createTextureView(desc);
}

} // namespace framebuffer_renderer_detail

FramebufferRenderer::FramebufferRenderer(nerith::RenderDevice* device, const ShaderLibrary* library)
    : device(device), shaderLibrary(library), uploader(std::make_unique<BufferUploader>(device)),
      frameSet(std::make_unique<FramebufferRendererDescriptorSet>(library, device->getCapabilities().raytracing,
                                                                  device)) {}

FramebufferRenderer::~FramebufferRenderer() = default;

uint32_t FramebufferRenderer::textureSetCapacity(uint32_t current, uint32_t textureCount) {
    if (current >= textureCount + 1) {
        return current;
    }
    return (textureCount * 3 + 3) / 2;
}

void FramebufferRenderer::copyTextureLists(TextureServices* cache) {
    cache->copyTextureLists(textureLists);
    textureCount = textureLists.slotCount;
}

void FramebufferRenderer::resetFramebuffers(RenderWorker*, bool viewUbershaders, float ditherNoiseStrength,
                                            const nerith::RenderMultisampling& multisampling) {
    using namespace framebuffer_renderer_detail;
    renderIndices.clear();
    frameParams.viewUbershaders = viewUbershaders ? 1 : 0;
    frameParams.ditherNoiseStrength = ditherNoiseStrength;
    pairCount = 0;
    if (colorDummy == nullptr) {
        const nerith::RenderFormat format = RenderTarget::colorTargetFormat(shaderLibrary->usesHDR);
        colorDummy = dummyTexture(device, format, nerith::RenderTextureFlag::RENDER_TARGET, multisampling,
                                  "Framebuffer Renderer Color Dummy");
        colorDummyView = wholeView(colorDummy.get(), format);
        colorDummyNeedsBarrier = true;
    }
    if (depthDummy == nullptr) {
        const nerith::RenderFormat format = RenderTarget::depthTargetFormat();
        depthDummy = dummyTexture(device, format, nerith::RenderTextureFlag::DEPTH_TARGET, multisampling,
                                  "Framebuffer Renderer Depth Dummy");
        depthDummyView = wholeView(depthDummy.get(), format);
        depthDummyNeedsBarrier = true;
    }
}

void FramebufferRenderer::releaseDummyTargets() {
    colorDummyView.reset();
    colorDummy.reset();
    depthDummyView.reset();
    depthDummy.reset();
}

void FramebufferRenderer::resolveTileTextures(const DrawCallTile* tiles, uint32_t tileCount,
                                              std::vector<GPUTileRecord>& gpuTiles, TextureServices* cache,
                                              uint64_t submissionFrame) {
    for (uint32_t i = 0; i < tileCount && i < gpuTiles.size(); i++) {
        const DrawCallTile& tile = tiles[i];
        // Framebuffer tiles read tile copies of the framebuffers; a tile whose copy is
        // missing keeps its record.
        if (tile.valid == 0 || tile.fromFramebuffer != 0) {
            continue;
        }
        GPUTile gpu;
        std::memcpy(static_cast<void*>(&gpu), &gpuTiles[i], sizeof(gpu));
        uint32_t index = 0;
        float2 scale(1.0f, 1.0f);
        float3 dimensions;
        bool hasReplacement = false, hasMipmaps = false, halfTexelShift = false;
        cache->useTexture(tile.textureHash, submissionFrame, index, scale, dimensions, hasReplacement, hasMipmaps,
                          halfTexelShift);
        gpu.tcScale = scale;
        gpu.ulScale = scale;
        gpu.texelShift[0] = gpu.texelShift[1] = 0;
        gpu.texelMask[0] = gpu.texelMask[1] = 0xFFFFFFFFu;
        gpu.textureIndex = index;
        gpu.textureDimensions = dimensions;
        uint32_t flags = gpu.flags & ~0x3Fu;
        flags |= hasReplacement ? GPUTileFlag::HasReplacement : 0u;
        flags |= !hasReplacement && tile.exceedsTMEM != 0 ? GPUTileFlag::DecodeTMEM : 0u;
        flags |= hasMipmaps ? GPUTileFlag::HasMipmaps : 0u;
        flags |= halfTexelShift ? GPUTileFlag::HalfTexelShift : 0u;
        gpu.flags = flags;
        std::memcpy(&gpuTiles[i], &gpu, sizeof(gpu));
    }
}

void FramebufferRenderer::uploadBuffers(RenderWorker* worker,
                                        std::array<BufferPair, Workload::DrawBufferCount>& drawBuffers) {
    uploads.resize(2);
    uploads[0] = {renderIndices.data(), 0, renderIndices.size(), sizeof(RenderIndices),
                  nerith::RenderBufferFlag::STORAGE, {}, &renderIndicesBuffer};
    uploads[1] = {&frameParams, 0, 1, sizeof(FrameParams), nerith::RenderBufferFlag::CONSTANT, {}, &frameParamsBuffer};
    uploader->submit(worker, uploads);
    updateTextureDescriptorSet(worker, drawBuffers);
}

void FramebufferRenderer::updateTextureDescriptorSet(RenderWorker*,
                                                     std::array<BufferPair, Workload::DrawBufferCount>& drawBuffers) {
    const uint32_t declared = TextureDescriptorSet::declaredCountFor(device->getCapabilities());
    const bool replacementsEnabled = textureLists.replacementsEnabled;
    const uint32_t current = textureSet != nullptr ? textureSet->unboundedSize : 0;
    const uint32_t capacity = std::min(textureSetCapacity(current, textureCount), declared);
    if (textureSet == nullptr || capacity != current) {
        textureSet = std::make_unique<TextureDescriptorSet>(device, capacity, declared);
        boundVersions.clear();
        boundCacheVersion = 0;
        boundReplacementsEnabled = replacementsEnabled;
    } else if (replacementsEnabled != boundReplacementsEnabled) {
        boundVersions.clear();
        boundCacheVersion = 0;
        boundReplacementsEnabled = replacementsEnabled;
    }

    nerith::RenderDescriptorSet* frame = frameSet->descriptorSet.get();
    const auto bindStructured = [frame](uint32_t binding, const BufferPair& pair, uint32_t stride) {
        const nerith::RenderBufferStructuredView view = {stride, 0};
        frame->setBuffer(binding, pair.gpuBuffer.get(), pair.capacity, &view);
    };
    frame->setBuffer(frameSet->FrParams, frameParamsBuffer.gpuBuffer.get(), sizeof(FrameParams));
    bindStructured(frameSet->instanceRenderIndices, renderIndicesBuffer, sizeof(RenderIndices));
    bindStructured(frameSet->instanceRDPParams, drawBuffers[13], sizeof(RDPParams));
    bindStructured(frameSet->RDPTiles, drawBuffers[17], sizeof(RDPTileRecord));
    bindStructured(frameSet->GPUTiles, drawBuffers[18], sizeof(GPUTileRecord));
    bindStructured(frameSet->DynamicRenderParams, drawBuffers[16], sizeof(ShaderDescription));

    boundVersions.resize(textureCount, 0);
    nerith::RenderDescriptorSet* set = textureSet->descriptorSet.get();
    const uint32_t slots = std::min(textureSet->unboundedSize, textureCount);
    if (textureLists.globalVersion != boundCacheVersion) {
        const uint32_t cacheTextures = std::min<uint32_t>(slots, uint32_t(textureLists.textures.size()));
        for (uint32_t i = 0; i < cacheTextures; i++) {
            if (textureLists.versions[i] == boundVersions[i]) {
                continue;
            }
            boundVersions[i] = textureLists.versions[i];
            const Texture* texture = textureLists.textures[i];
            if (texture == nullptr) {
                continue;
            }
            const Texture* replacement = textureLists.replacements[i];
            const nerith::RenderTexture* gpu = nullptr;
            if (replacementsEnabled && replacement != nullptr) {
                gpu = replacement->texture.get();
            } else {
                gpu = texture->texture != nullptr ? texture->texture.get() : texture->tmemTexture.get();
            }
            set->setTexture(textureSet->gTextures + i, gpu, nerith::RenderTextureLayout::SHADER_READ);
        }
        boundCacheVersion = textureLists.globalVersion;
    }
}

void FramebufferRenderer::waitForUploads() {
    uploader->waitForUploads();
}

} // namespace Kova
