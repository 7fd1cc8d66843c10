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
#include <kova/render_target_manager.h>
#include <kova/render_worker.h>
#include <kova/texture_services.h>
#include <kova/workload.h>

namespace Kova {

class RSPProcessor;
class RSPWorld;
class ShaderCache;
class ShaderLibrary;
class FramebufferManager;
struct DrawCallTile;

// Push constants of the vertex depth test.
struct RSPVertexTestZCB {
    float2 resolutionScale;
    uint32_t vertexIndex = 0;
    uint32_t srcIndexStart = 0;
    uint32_t dstIndexStart = 0;
    uint32_t indexCount = 0;
};
static_assert(sizeof(RSPVertexTestZCB) == 24);

// Push constants of the raster pipelines.
struct RasterParams {
    uint32_t renderIndex = 0;
    uint32_t padding[3] = {};
    float2 screenScale;
    float2 screenOffset;
};
static_assert(sizeof(RasterParams) == 32);

// Per-pair constants of the raster shaders (FbParams).
struct FramebufferParams {
    float2 resolution;
    float2 resolutionScale;
    float horizontalMisalignment = 0.0f;
};
static_assert(sizeof(FramebufferParams) == 20);

// One processed draw call of a pair.
struct FramebufferRendererCall {
    enum Type : uint32_t { None = 0, Draw = 2, RawTriangles = 3, Rectangles = 4, Clear = 5, VertexTestZ = 6 };
    // Flags: indices from the vertex-test output; noise-dither passes; single-pass dither.
    static constexpr uint8_t TestIndices = 1, DitherNoise = 2, SinglePassDither = 4;

    uint32_t type = None;
    ShaderDescription description;
    const nerith::RenderPipeline* pipeline = nullptr;
    float2 screenScale;
    float2 screenOffset;
    nerith::RenderRect scissor;
    uint32_t first = 0;
    uint32_t triangleCount = 0;
    uint8_t flags = 0;
    nerith::RenderRect clearRect;
    float4 clearColor;
    float clearDepth = 0.0f;
    RSPVertexTestZCB vertexTestZ;
};

// A drawn framebuffer pair: its constants, its two set-3 variants, its targets and calls.
struct FramebufferRendererPair {
    std::unique_ptr<nerith::RenderBuffer> paramsBuffer;
    // Binding 2 is the depth target (reading it) or the depth dummy (plain).
    std::unique_ptr<FramebufferDescriptorSet> depthReadSet;
    std::unique_ptr<FramebufferDescriptorSet> plainSet;
    RenderFramebufferCache::Entry* entry = nullptr;
    std::vector<uint32_t> calls;
    nerith::RenderViewport viewport;
};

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
    struct PairParams {
        RenderWorker* worker = nullptr;
        RenderFramebufferCache::Entry* entry = nullptr;
        Workload* workload = nullptr;
        uint32_t pairIndex = 0;
        // The framebuffer's native width and the scaled target's size.
        uint32_t nativeWidth = 0;
        uint32_t targetWidth = 0;
        uint32_t targetHeight = 0;
        ShaderCache* shaderCache = nullptr;
        float2 resolutionScale{1.0f, 1.0f};
        float sourceAspect = 4.0f / 3.0f;
        float outputAspect = 4.0f / 3.0f;
        // How much of the wider target's margin an origin reaches (0 to 1).
        float extension = 1.0f;
        float horizontalMisalignment = 0.0f;
        bool ubershadersOnly = false;
        bool rectangleDither = false;
        bool singlePassDither = false;
        // The film-grain option of the emulator configuration.
        bool postBlendNoise = false;
        // Draw calls of this pair that may still be processed.
        uint32_t callBudget = UINT32_MAX;
        // Weight of the current frame for rectangle positions (1 without interpolation).
        float rectangleWeight = 1.0f;
    };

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
    // their hash up; framebuffer tiles sample their tile copy (the id in their hash) of the
    // manager, placed in a free slot of the texture set for this frame, and keep their record
    // when the copy is missing. Either source may be null: its tiles keep their records.
    void resolveTileTextures(const DrawCallTileRecord* tiles, uint32_t tileCount, std::vector<GPUTileRecord>& gpuTiles,
                             const FramebufferManager* framebuffers, TextureServices* cache,
                             uint64_t submissionFrame);
    // Submits the render indices and the frame constants to the own uploader and brings the
    // texture set and the frame set's buffer bindings up to date.
    void uploadBuffers(RenderWorker* worker, std::array<BufferPair, Workload::DrawBufferCount>& drawBuffers);
    // The same, then the vertex-test set's buffers (updateFrameDescriptorSet).
    void uploadBuffers(RenderWorker* worker, std::array<BufferPair, Workload::DrawBufferCount>& drawBuffers,
                       std::array<OutputBuffer, Workload::OutputBufferCount>& outputBuffers);
    void updateTextureDescriptorSet(RenderWorker* worker,
                                    std::array<BufferPair, Workload::DrawBufferCount>& drawBuffers);
    // Prepares a drawn pair: its constants and sets, and one call per draw call.
    void addFramebufferPair(const PairParams& params);
    // Binds the vertex-test set's buffers (created on first use).
    void updateFrameDescriptorSet(RenderWorker* worker, std::array<BufferPair, Workload::DrawBufferCount>& drawBuffers,
                                  std::array<OutputBuffer, Workload::OutputBufferCount>& outputBuffers);
    // The dummies' first barriers, the uploads' copies and the vertex passes.
    void recordSetup(RenderWorker* worker, const std::vector<BufferUploader*>& externalUploaders,
                     RSPProcessor* processor, RSPWorld* world,
                     std::array<OutputBuffer, Workload::OutputBufferCount>& outputBuffers);
    void recordFramebufferPair(RenderWorker* worker, uint32_t pairIndex);
    void waitForUploads();
    void advanceFrame() { frameParams.frameCount++; }
    void releaseDummyTargets();

    nerith::RenderDevice* device;
    const ShaderLibrary* shaderLibrary;
    TextureListCopy textureLists;
    // Cache textures, raised by framebuffer tiles placed after them.
    uint32_t textureCount = 0;
    // The tile copies sampled this frame: the slot each takes in the texture set, and the
    // barriers that make them readable before the pairs draw. Emptied with every copy of the
    // cache's lists.
    struct TileTextureBinding {
        const nerith::RenderTexture* texture = nullptr;
        uint32_t slot = 0;
        const nerith::RenderTextureView* view = nullptr;
    };
    std::vector<TileTextureBinding> tileTextureBindings;
    std::vector<nerith::RenderTextureBarrier> tileTextureBarriers;
    std::vector<RenderIndices> renderIndices;
    std::unique_ptr<BufferUploader> uploader;
    BufferPair renderIndicesBuffer;
    BufferPair frameParamsBuffer;
    std::unique_ptr<FramebufferRendererDescriptorSet> frameSet;
    // Sets 1 and 2: the 2D images and the raw TMEM of the same slots.
    std::unique_ptr<TextureDescriptorSet> textureSet;
    std::unique_ptr<TextureDescriptorSet> tmemSet;
    // Without descriptor indexing a set holds 32 slots: texture i lives in chunk i / 32 at
    // slot i % 32. `textureSet` and `tmemSet` are chunk 0, these are chunks 1 and up.
    struct TextureChunk {
        std::unique_ptr<TextureDescriptorSet> textureSet;
        std::unique_ptr<TextureDescriptorSet> tmemSet;
    };
    std::vector<TextureChunk> extraChunks;
    // A call whose tiles sample textures of different chunks cannot see them all through
    // one chunk: its textures are gathered into a mixed chunk of the frame (made when
    // first needed, kept after), whose number carries this bit.
    static constexpr uint32_t MixedChunk = 0x80000000u;
    std::vector<TextureChunk> mixedChunks;
    // The cache slot each slot of this frame's mixed chunks shows (UINT32_MAX: none), 32
    // per chunk, and how many of the chunks the frame uses.
    std::vector<uint32_t> mixedSlots;
    uint32_t mixedChunkCount = 0;
    // The chunk of each call tile's texture, written by resolveTileTextures (empty or all 0
    // with descriptor indexing).
    std::vector<uint32_t> tileChunks;
    // The chunk a call's textures are in: that of its first tile resolved this frame, or
    // `current` when none is.
    uint32_t callChunk(uint32_t callIndex, uint32_t current) const;
    TextureDescriptorSet* chunkTextureSet(uint32_t chunk) const;
    TextureDescriptorSet* chunkTMEMSet(uint32_t chunk) const;
    std::unique_ptr<nerith::RenderTexture> slotDummy;
    std::unique_ptr<nerith::RenderTexture> tmemSlotDummy;
    bool slotDummiesNeedBarrier = false;
    std::unique_ptr<nerith::RenderTexture> colorDummy;
    std::unique_ptr<nerith::RenderTexture> depthDummy;
    std::unique_ptr<nerith::RenderTextureView> colorDummyView;
    std::unique_ptr<nerith::RenderTextureView> depthDummyView;
    bool colorDummyNeedsBarrier = false;
    bool depthDummyNeedsBarrier = false;
    // Bound in place of a frame buffer the workload never filled (the tile records of a
    // frame without textured calls): the raster shaders declare every buffer they may read.
    std::unique_ptr<nerith::RenderBuffer> emptyStructuredBuffer;
    // The texture version bound in each slot of the texture set (0: none).
    std::vector<uint32_t> boundVersions;
    // The cache texture each slot shows (null: the dummies).
    std::vector<const Texture*> boundTextures;
    uint32_t boundCacheVersion = 0;
    bool boundReplacementsEnabled = true;
    FrameParams frameParams;
    uint32_t pairCount = 0;
    std::vector<FramebufferRendererCall> calls;
    std::vector<FramebufferRendererPair> pairs;
    std::vector<BufferUploader*> externalUploaders;
    const nerith::RenderPipelineLayout* pipelineLayout = nullptr;
    const nerith::RenderPipeline* ditherNoiseAddPipeline = nullptr;
    const nerith::RenderPipeline* ditherNoiseSubtractPipeline = nullptr;
    const nerith::RenderPipeline* ditherNoiseSubtractOnlyPipeline = nullptr;
    std::unique_ptr<RSPVertexTestZDescriptorSet> vertexTestZSet;
    // Vertex and index views of the workload the pairs were added from.
    nerith::RenderVertexBufferView processedViews[3];
    nerith::RenderVertexBufferView rawViews[3];
    nerith::RenderIndexBufferView faceIndexView;
    nerith::RenderIndexBufferView vertexTestZView;
    nerith::RenderBuffer* vertexTestZBuffer = nullptr;

private:
    void recordFramebufferCalls(RenderWorker* worker, FramebufferRendererPair& pair, bool& depthReadOnly);
    void bindPairState(RenderWorker* worker, FramebufferRendererPair& pair, bool depthReadOnly, uint32_t chunk);
    bool boundedTextureSets() const;
    // Moves the tiles of calls that span chunks into mixed chunks.
    void gatherMixedChunks(std::vector<GPUTileRecord>& gpuTiles);
    // The tile copy placed in a slot this frame, or null.
    const TileTextureBinding* tileTextureAt(uint32_t textureSlot) const;
    // Binds the texture of a slot (a cache texture, a tile copy or the dummies) to a slot of
    // a chunk's two sets.
    void bindTextureSlot(TextureDescriptorSet* images, TextureDescriptorSet* tmem, uint32_t slot, uint32_t textureSlot);

    // The cache slot of each call tile resolved this frame (UINT32_MAX: none).
    std::vector<uint32_t> tileTextureSlots;
    // The slots that showed tile copies when the texture sets were last brought up to date.
    std::vector<uint32_t> previousTileSlots;
    // What each slot of the mixed chunks' sets holds (UINT32_MAX: the dummy), its texture
    // version with it.
    std::vector<uint32_t> mixedBoundSlots;
    std::vector<uint32_t> mixedBoundVersions;

    std::vector<BufferUpload> uploads;
};

} // namespace Kova
