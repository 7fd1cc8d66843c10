#pragma once
// The framebuffer renderer's texture side and frame state: the copy of the texture cache's
// lists, the per-tile GPU records that say which texture slot each call tile samples, the
// texture descriptor set that grows by half again of what it needs and rebinds only slots
// whose texture changed, the frame constants with their own uploads, and the dummy colour
// and depth targets lent to pairs without targets of their own.
#include <cstdint>
#include <memory>
#include <vector>

#include <nerith/rhi.h>

#include <kova/descriptor_sets.h>
#include <kova/math.h>
#include <kova/render_worker.h>
#include <kova/texture_services.h>
#include <kova/workload.h>

namespace Kova {

class ShaderLibrary;
struct DrawCallTile;

// What the raster shaders read of a call tile's texture.
struct GPUTile {
    float2 ulScale;
    float2 tcScale;
    uint32_t texelShift[2] = {};
    uint32_t texelMask[2] = {};
    uint32_t textureIndex = 0;
    float3 textureDimensions;
    uint32_t flags = 0;
};
static_assert(sizeof(GPUTile) == sizeof(GPUTileRecord));

// GPUTile flag bits written for texture-cache tiles (bits 5 and up of the record are kept).
namespace GPUTileFlag {
constexpr uint32_t HasReplacement = 1u << 1, DecodeTMEM = 1u << 3, HasMipmaps = 1u << 4, HalfTexelShift = 1u << 5;
}

// The frame constants of the raster shaders (FrParams).
struct FrameParams {
    uint32_t frameCount = 0;
    uint32_t viewUbershaders = 0;
    float ditherNoiseStrength = 1.0f;
};
static_assert(sizeof(FrameParams) == 12);

// The per-call indices of the raster shaders (instanceRenderIndices).
struct RenderIndices {
    uint32_t instanceIndex = 0;
    uint32_t faceIndicesStart = 0;
    uint32_t rdpTileIndex = 0;
    uint32_t rdpTileCount = 0;
    uint32_t highlightColor = 0;
};
static_assert(sizeof(RenderIndices) == 20);

class FramebufferRenderer {
public:
    FramebufferRenderer(nerith::RenderDevice* device, const ShaderLibrary* library);
    ~FramebufferRenderer();
    FramebufferRenderer(const FramebufferRenderer&) = delete;
    FramebufferRenderer& operator=(const FramebufferRenderer&) = delete;

    // The capacity of a texture set that must hold `textureCount` slots, given the one it
    // has: unchanged while it holds them, else half again of what is needed.
    static uint32_t textureSetCapacity(uint32_t current, uint32_t textureCount);

    // The cache's lists, copied under its mutex; the tile textures of the last frame go.
    void copyTextureLists(TextureServices* cache);
    // A new frame of draws: the call indices are emptied, the frame constants take the
    // values, and missing dummy targets are created with the multisampling.
    void resetFramebuffers(RenderWorker* worker, bool viewUbershaders, float ditherNoiseStrength,
                           const nerith::RenderMultisampling& multisampling);
    // Fills the GPU record of every valid call tile. Tiles drawn from the texture cache look
    // their hash up; framebuffer tiles whose tile copy is missing keep their record.
    void resolveTileTextures(const DrawCallTile* tiles, uint32_t tileCount, std::vector<GPUTileRecord>& gpuTiles,
                             TextureServices* cache, uint64_t submissionFrame);
    // Submits the render indices and the frame constants to the own uploader and brings the
    // texture set and the frame set's buffer bindings up to date.
    void uploadBuffers(RenderWorker* worker, std::array<BufferPair, Workload::DrawBufferCount>& drawBuffers);
    void updateTextureDescriptorSet(RenderWorker* worker, std::array<BufferPair, Workload::DrawBufferCount>& drawBuffers);
    void waitForUploads();
    void advanceFrame() { frameParams.frameCount++; }
    void releaseDummyTargets();

    nerith::RenderDevice* device;
    const ShaderLibrary* shaderLibrary;
    TextureListCopy textureLists;
    // Cache textures, raised by framebuffer tiles placed after them.
    uint32_t textureCount = 0;
    std::vector<RenderIndices> renderIndices;
    std::unique_ptr<BufferUploader> uploader;
    BufferPair renderIndicesBuffer;
    BufferPair frameParamsBuffer;
    std::unique_ptr<FramebufferRendererDescriptorSet> frameSet;
    std::unique_ptr<TextureDescriptorSet> textureSet;
    std::unique_ptr<nerith::RenderTexture> colorDummy;
    std::unique_ptr<nerith::RenderTexture> depthDummy;
    std::unique_ptr<nerith::RenderTextureView> colorDummyView;
    std::unique_ptr<nerith::RenderTextureView> depthDummyView;
    bool colorDummyNeedsBarrier = false;
    bool depthDummyNeedsBarrier = false;
    // The texture version bound in each slot of the texture set (0: none).
    std::vector<uint32_t> boundVersions;
    uint32_t boundCacheVersion = 0;
    bool boundReplacementsEnabled = true;
    FrameParams frameParams;
    uint32_t pairCount = 0;

private:
    std::vector<BufferUpload> uploads;
};

} // namespace Kova
