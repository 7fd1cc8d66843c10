#pragma once
// Render targets of the game's framebuffers: a colour or depth texture at the scaled
// resolution (with a single-sample copy when multisampled), and the operations that
// convert, copy, clear, resolve and shrink it. Every operation records on the command list
// of the worker it is given; nothing here submits or waits.
#include <cstdint>
#include <memory>

#include <nerith/rhi.h>

#include "kova/descriptor_sets.h"

namespace Kova {

class RenderWorker;
class ShaderLibrary;
struct ScratchTexture;

// Whether the device resolves a rectangle of a multisampled texture (the Vulkan back end,
// the only one, always does).
bool resolveRegionSupported(const nerith::RenderDevice* device);

class RenderTarget {
public:
    static constexpr uint32_t UsageColor = 1;
    static constexpr uint32_t UsageDepth = 2;

    RenderTarget(uint32_t address, uint32_t usage, const nerith::RenderMultisampling& multisampling, bool usesHDR);
    ~RenderTarget();
    RenderTarget(const RenderTarget&) = delete;
    RenderTarget& operator=(const RenderTarget&) = delete;

    // The colour format: 16-bit channels with high-precision colour, else 8-bit.
    static nerith::RenderFormat colorTargetFormat(bool usesHDR) {
        return usesHDR ? nerith::RenderFormat::R16G16B16A16_UNORM : nerith::RenderFormat::R8G8B8A8_UNORM;
    }
    static nerith::RenderFormat depthTargetFormat() { return nerith::RenderFormat::D32_FLOAT; }

    void releaseTextures();
    // Grows the target to at least width x height; true when the textures were re-created
    // (every framebuffer and descriptor set made from them is gone then).
    bool resize(RenderWorker* worker, uint32_t width, uint32_t height);
    void setupColor(RenderWorker* worker, uint32_t width, uint32_t height);
    void setupDepth(RenderWorker* worker, uint32_t width, uint32_t height);
    void setupDummy(RenderWorker* worker);
    void markResolvePending() { resolvePending = true; }
    // Draws a depth source into this colour target, or a colour source into this depth
    // target, over the rectangle.
    void copyFromTargetConverted(RenderWorker* worker, RenderTarget* source, uint32_t x, uint32_t y, uint32_t width,
                                 uint32_t height, const ShaderLibrary* library);
    // Resolves a multisampled colour source into this single-sample colour target and takes
    // over its scale fields.
    void copyFromTarget(RenderWorker* worker, RenderTarget* source, const ShaderLibrary* library);
    void drawCopy(RenderWorker* worker, nerith::RenderDescriptorSet* set, uint32_t x, uint32_t y, uint32_t width,
                  uint32_t height, const ShaderLibrary* library);
    // Draws the changed pixels of a scratch pair over rows rowStart to rowStart + rowCount,
    // keeping the image's aspect at the smaller of the two scales.
    void copyFromScratchTexture(RenderWorker* worker, const ScratchTexture* scratch, uint32_t width, uint32_t rowCount,
                                uint32_t rowStart, const ShaderLibrary* library);
    void clearColorTarget(RenderWorker* worker);
    void clearDepthTarget(RenderWorker* worker);
    // Brings the resolved texture up to date; single-sample targets keep resolvePending.
    void resolveTarget(RenderWorker* worker, const ShaderLibrary* library);
    // Resolves, then shrinks the target by downsampleMultiplier into downsampledTexture.
    void downsampleTarget(RenderWorker* worker, const ShaderLibrary* library);
    nerith::RenderTexture* getResolvedTexture() const;
    nerith::RenderTextureView* getResolvedTextureView() const;
    bool isEmpty() const { return texture == nullptr; }

    std::unique_ptr<nerith::RenderTexture> texture;
    std::unique_ptr<nerith::RenderTexture> resolvedTexture;
    std::unique_ptr<nerith::RenderTextureView> textureView;
    std::unique_ptr<nerith::RenderTextureView> resolvedTextureView;
    std::unique_ptr<nerith::RenderTexture> downsampledTexture;
    uint32_t downsampledTextureMultiplier = 0;
    std::unique_ptr<nerith::RenderTexture> dummyTexture;
    std::unique_ptr<nerith::RenderFramebuffer> textureFramebuffer;
    std::unique_ptr<nerith::RenderFramebuffer> resolvedFramebuffer;
    nerith::RenderMultisampling multisampling;
    nerith::RenderFormat format = nerith::RenderFormat::UNKNOWN;
    std::unique_ptr<RenderTargetCopyDescriptorSet> copySourceDescriptorSet;
    std::unique_ptr<TextureResolveDescriptorSet> textureDescriptorSet;
    std::unique_ptr<TextureResolveDescriptorSet> resolveDescriptorSet;
    std::unique_ptr<BoxFilterDescriptorSet> downsampleDescriptorSet;
    std::unique_ptr<FbWriteInputDescriptorSet> readbackDescriptorSet;
    uint32_t address = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t usage = 0;
    float resolutionScale[2] = {1.0f, 1.0f};
    uint32_t downsampleMultiplier = 1;
    uint32_t horizontalMisalignment = 0;
    uint32_t downsampleMisalignment = 0;
    bool resolvePending = false;
    bool usesHDR = false;

private:
    void setup(RenderWorker* worker, uint32_t width, uint32_t height, bool depth);
    // textureFramebuffer, made on first use: colour targets draw into texture, depth
    // targets into dummyTexture with texture as the depth attachment.
    void ensureTextureFramebuffer(RenderWorker* worker);
};

} // namespace Kova
