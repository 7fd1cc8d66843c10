#pragma once
// One recorded frame of drawing (a workload): the flat per-vertex and per-draw arrays, the
// GPU buffers they are uploaded into and the framebuffer pairs with their projections and
// draw calls; and the ring of four workloads that the display-list side fills in turn.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <string>
#include <utility>
#include <vector>

#include <kova/debugger_state.h>
#include <kova/math.h>
#include <kova/rdp_units.h>
#include <kova/render_target_manager.h>
#include <kova/render_worker.h>
#include <kova/timing.h>
#include <kova/scratch_texture.h>

namespace Kova {

class State;

// A matrix group: which transforms of one frame match which of the next, and how each
// component may be blended. The component settings belong to frame interpolation.
struct TransformGroup {
    uint32_t id = 0xFFFFFFFFu;
    uint8_t mode = 1;
    uint8_t position = 2;
    uint8_t rotation = 2;
    uint8_t scale = 2;
    uint8_t skew = 2;
    uint8_t perspective = 2;
    uint8_t vertex = 0;
    uint8_t texcoord = 0;
    uint8_t tile = 2;
    uint8_t lookAt = 2;
    uint8_t order = 1;
    uint8_t aspect = 0;
    uint8_t editable = 0;
};
static_assert(sizeof(TransformGroup) == 20);

struct CallGroup {
    uint32_t framebufferPairIndex = 0;
    uint32_t projectionIndex = 0;
    uint32_t callIndex = 0;
    uint32_t callCount = 0;
    uint64_t key = 0;
};

// A light placed in the scene, in the form of the presets' light records.
struct SceneLight {
    float3 position;
    float3 direction;
    float3 diffuseColor;
    float attenuationRadius = 0.0f;
    float pointRadius = 0.0f;
    float spotFalloffCosine = 0.0f;
    float spotMaxCosine = 0.0f;
    float3 specularColor;
    float shadowOffset = 0.0f;
    float attenuationExponent = 0.0f;
    float flickerIntensity = 0.0f;
    uint32_t groupBits = 0;
};
static_assert(sizeof(SceneLight) == 80);

// The lights that the lit draw calls of one projection used.
struct LightGathering {
    struct Entry {
        float4 direction;
        float4 weightedColor;
        float weight = 0.0f;
    };

    std::vector<Entry> directional;
    std::vector<Entry> other;
    float4 ambientSum;
    uint32_t ambientCount = 0;

    void reset();
    // Adds light `index` of the state's RSP; with skipPointLights a point light is left out.
    // Lights of exactly the same direction share one entry.
    void addDirectional(const State& state, uint32_t index, bool skipPointLights);
    void addAmbient(const State& state, uint32_t index);
};

// The one scene light estimated from a projection's lights: the strongest direction, or
// a default light when nothing lit was drawn.
SceneLight estimateSceneLight(const LightGathering& gathering, float intensity, float distance);

// printf-style formatting into a string; empty when nothing (or an error) was formatted.
std::string formatString(const char* format, ...) __attribute__((format(printf, 1, 2)));

// RDP colours and parameters of a draw call, as the shaders read them.
struct RDPParams {
    float4 primColor;
    uint8_t primLOD[8] = {};
    uint8_t primDepth[8] = {};
    float4 envColor;
    float4 fogColor;
    float4 blendColor;
    float3 keyCenter;
    float3 keyScale;
    int32_t convertK[6] = {};
};
static_assert(sizeof(RDPParams) == 128);

// The RDP state a raster draw depends on: combiner, other modes and render flags. It keys the
// specialised shaders (by its hash) and decides the fixed state of the raster pipelines.
struct ShaderDescription {
    uint32_t ccL = 0;
    uint32_t ccH = 0;
    uint32_t omL = 0;
    uint32_t omH = 0;
    uint32_t flags = 0;

    // XXH3-64 (seed 0) of the five words in this order.
    uint64_t hash() const;
    // The body of the shaders' getRenderParams: the words as unsigned decimal constants.
    std::string toRenderParamsCode() const;
};
static_assert(sizeof(ShaderDescription) == 20);

struct RSPViewport {
    float3 scale;
    float3 translate;
};
static_assert(sizeof(RSPViewport) == 24);

struct RSPFog {
    float mul = 0.0f;
    float offset = 0.0f;
};
static_assert(sizeof(RSPFog) == 8);

struct RSPLight {
    float3 posDir;
    float3 col;
    float3 colc;
    uint32_t kc = 0;
    uint32_t kl = 0;
    uint32_t kq = 0;
};
static_assert(sizeof(RSPLight) == 48);

struct RSPLookAt {
    float3 x;
    float3 y;
};
static_assert(sizeof(RSPLookAt) == 24);

// Records whose fields belong to the tile, texture and TMEM code; the workload only keeps
// them at their GPU sizes.
struct RDPTileRecord {
    uint8_t bytes[64];
};
struct GPUTileRecord {
    uint8_t bytes[52];
};
struct DrawCallTileRecord {
    uint8_t bytes[72];
};
struct LoadOperationRecord {
    uint8_t bytes[48];
};

// The per-draw material block (the flush fills it) with the word behind it.
struct MaterialRecord {
    float rspLightDiffuseMix = 0.0f;
    float unused = 0.0f;
    float ignoreNormalFactor = 0.0f;
    float uvDetailScale = 0.0f;
    float reflectionFactor = 0.0f;
    float reflectionFresnelFactor = 0.0f;
    float roughnessFactor = 0.0f;
    float refractionFactor = 0.0f;
    float shadowCatcherFactor = 0.0f;
    float3 specularColor;
    float specularExponent = 0.0f;
    float solidAlphaMultiplier = 0.0f;
    float shadowAlphaMultiplier = 0.0f;
    float depthOrderBias = 0.0f;
    float depthDecalBias = 0.0f;
    float shadowRayBias = 0.0f;
    float3 selfLight;
    uint32_t lightGroupMaskBits = 0;
    float4 diffuseColorMix;
    // Kept 0 in a draw call's material.
    uint32_t enabledAttributes = 0;
};
static_assert(sizeof(MaterialRecord) == 108);

// The rectangle of a framebuffer that a texture load read: the key of a tile copy and of a
// TMEM region. Hashed over its 32 bytes; valid when left < right and top < bottom.
struct TileCopyKey {
    uint32_t address = 0;
    uint8_t siz = 0;
    uint8_t fmt = 0;
    uint8_t padding[2] = {};
    uint32_t left = 0;
    uint32_t top = 0;
    uint32_t right = 0;
    uint32_t bottom = 0;
    uint32_t lineWidth = 0;
    uint32_t ditherPattern = 0;

    bool isValid() const { return left < right && top < bottom; }
    // XXH3-64 (seed 0) of the 32 bytes.
    uint64_t hash() const;
    bool operator==(const TileCopyKey& other) const = default;
};
static_assert(sizeof(TileCopyKey) == 32);

// The parameters of a reinterpretation of a tile copy (operation type 3).
struct ReinterpretParams {
    uint64_t sourceId = 0;
    uint8_t sourceSiz = 0;
    uint8_t sourceFmt = 0;
    uint64_t destinationId = 0;
    uint8_t destinationSiz = 0;
    uint8_t destinationFmt = 0;
    uint8_t ulScaleS = 1;
    uint8_t ulScaleT = 1;
    uint32_t texelShift[2] = {};
    uint32_t texelMask[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
    // Texture hash of the palette; 0 for none.
    uint64_t tlutHash = 0;
    int32_t paletteFormat = 0;
};

// A queued operation on a framebuffer: 1 write changed RDRAM into it, 2 create a tile
// copy, 3 reinterpret a tile copy. 72 bytes: type 1 {address at 8, scratch texture id at
// 16}; type 2 {address at 8, tile-copy id at 16, key at 24}; type 3 {source id at 8,
// source siz and fmt at 16, destination id at 24, destination siz, fmt, ulScaleS and
// ulScaleT at 32, texel shift at 36, texel mask at 44, palette hash at 56, palette format at
// 64}.
struct FramebufferOperation {
    enum Type : uint32_t { WriteChanges = 1, CreateTileCopy = 2, ReinterpretTile = 3 };
    uint32_t type = 0;
    uint32_t reserved = 0;
    uint32_t address = 0;
    uint32_t addressHigh = 0;
    uint64_t id = 0;
    uint8_t payload[48] = {};

    TileCopyKey key() const;
    void setKey(const TileCopyKey& key);
    ReinterpretParams reinterpretParams() const;
    void setReinterpretParams(const ReinterpretParams& params);
};
static_assert(sizeof(FramebufferOperation) == 72);

// The draw attributes that changed since the last draw call: bit n for attribute number n.
struct DrawAttributes {
    uint32_t bits = 0;

    constexpr DrawAttributes() = default;
    constexpr DrawAttributes(uint32_t bits) : bits(bits) {}
    constexpr operator uint32_t() const { return bits; }
    constexpr DrawAttributes& operator|=(uint32_t mask) {
        bits |= mask;
        return *this;
    }
    constexpr DrawAttributes& operator&=(uint32_t mask) {
        bits &= mask;
        return *this;
    }

    constexpr void clear() { bits = 0; }
    // Attribute numbers wrap at 32.
    constexpr bool isSet(uint32_t attribute) const { return (bits & (1u << (attribute & 31))) != 0; }
    constexpr bool any() const { return bits != 0; }
};

// A closed draw call. The fields up to `attributes` are those of the state's draw call
// under construction; the rest is filled when the workload is flushed.
struct DrawCall {
    uint32_t reserved = 0;
    uint32_t callIndex = 0;
    uint16_t minWorldIndex = 0xFFFF;
    uint16_t maxWorldIndex = 0;
    uint32_t triangleCount = 0;
    QuarterPixelRect rect = QuarterPixelRect::resetState();
    int16_t rectDsdx = 0;
    int16_t rectDtdy = 0;
    uint16_t rectLeftOrigin = 0x800;
    uint16_t rectRightOrigin = 0x800;
    QuarterPixelRect scissor = QuarterPixelRect::resetState();
    uint16_t scissorLeftOrigin = 0x800;
    uint16_t scissorRightOrigin = 0x800;
    uint64_t combine = 0;
    uint64_t otherMode = 0;
    RDPParams rdpParams;
    uint32_t fillColor = 0;
    uint32_t tileIndex = 0;
    uint32_t tileCount = 0;
    uint32_t loadIndex = 0;
    uint32_t loadCount = 0;
    uint8_t rectMode = 0;
    uint8_t scissorMode = 0;
    uint8_t textureOn = 0;
    uint8_t textureTile = 0;
    uint8_t textureLevels = 0;
    uint8_t NoN = 0;
    uint32_t geometryMode = 0;
    uint32_t objRenderMode = 0;
    uint32_t cullBothMask = 0;
    uint32_t shadingSmoothMask = 0;
    uint8_t vertexTestZ = 0;
    uint32_t vertexTestZIndex = 0;
    uint32_t extendedRenderFlags = 0;
    MaterialRecord material;
    DrawAttributes attributes = 0;
    // Filled at flush.
    ShaderDescription shaderDescription;
    uint32_t rawIndexStart = 0;
    uint32_t faceIndexStart = 0;
    uint32_t highlightColor = 0;
    uint8_t interpolationEnabled = 1;
    const void* slot = nullptr;
    // How far a rectangle moved since the matching call of the previous frame (quarter
    // pixels); 0 until frames are matched.
    int32_t rectDeltaX = 0;
    int32_t rectDeltaY = 0;

    // Cycle type of the other mode's high word: 0 one-cycle, 1 two-cycle, 2 copy, 3 fill.
    uint32_t cycleType() const { return uint32_t(otherMode >> 52) & 3; }
    // A texture rectangle that steps exactly one texel per pixel (+1.0 or -1.0 in 5.10) in
    // both directions.
    bool isUnscaledTextureRectangle() const {
        const auto unit = [](int16_t step) { return uint16_t(step) == 0x0400 || uint16_t(step) == 0xFC00; };
        return unit(rectDsdx) && unit(rectDtdy);
    }
};

struct Projection {
    enum Type : uint32_t { Perspective = 1, Orthographic = 2, Rectangle = 3, Triangle = 4 };

    uint32_t type = 0;
    uint32_t transformsIndex = 0;
    std::vector<DrawCall> drawCalls;
    uint32_t drawCallCount = 0;
    LightGathering lightGathering;
    std::vector<SceneLight> sceneLights;
    uint32_t sceneLightCount = 0;
    QuarterPixelRect scissor = QuarterPixelRect::resetState();

    void reset();
    void addDrawCall(const DrawCall& call);
    void addSceneLight(const SceneLight& light);
    bool usesTransforms() const { return type == Perspective || type == Orthographic; }
};

struct FramebufferPair {
    enum FlushReason : uint32_t {
        None = 0,
        SamplingFromColorImage = 1,
        SamplingFromDepthImage = 2,
        ColorImageChanged = 3,
        DepthImageChanged = 4,
        ProcessDisplayListsEnd = 5,
    };

    uint32_t colorImageAddress = 0;
    uint8_t colorImageFmt = 0;
    uint8_t colorImageSiz = 0;
    uint16_t colorImageWidth = 0;
    uint8_t colorNeedsLoad = 0;
    uint32_t depthImageAddress = 0;
    uint8_t depthNeedsLoad = 0;
    uint8_t depthClear = 0;
    uint32_t displayListAddress = 0;
    uint64_t displayListCounter = 0;
    std::vector<Projection> projections;
    uint32_t projectionCount = 0;
    uint32_t drawCallCount = 0;
    uint8_t depthRead = 0;
    uint8_t depthWrite = 0;
    uint8_t needsFramebuffer = 0;
    uint8_t fillOnly = 1;
    std::vector<uint32_t> framebufferDiscards;
    std::vector<FramebufferOperation> startOperations;
    std::vector<FramebufferOperation> endOperations;
    uint32_t cycleTypeCalls[4] = {};
    QuarterPixelRect scissorRect = QuarterPixelRect::resetState();
    QuarterPixelRect drawColorRect = QuarterPixelRect::resetState();
    QuarterPixelRect drawDepthRect = QuarterPixelRect::resetState();
    uint32_t flushReason = None;

    void reset();
    void addDrawCall(const DrawCall& call);
    bool isEmpty() const { return drawCallCount == 0 && startOperations.empty() && endOperations.empty(); }
    bool isPresentCandidate() const;
    bool lastProjectionIs(uint32_t transformsIndex, uint32_t type) const;
    uint32_t addProjection(uint32_t transformsIndex, uint32_t type);
    Projection& lastProjection() { return projections[projectionCount - 1]; }
    static const char* flushReasonText(uint32_t reason);
};

struct WorkloadWarning {
    uint32_t kind = 0;
    std::string message;
    uint32_t values[3] = {};
};

// A sprite command of the frame: the draw calls it became and the texture it drew.
struct S2DCommand {
    uint32_t pairIndex = 0;
    uint32_t projectionIndex = 0;
    uint32_t callIndex = 0;
    uint32_t callCount = 0;
    uint64_t textureHash = 0;
};

// Framebuffer bytes read from RDRAM during a frame.
struct RDRAMSnapshot {
    struct Entry {
        uint32_t pairIndex = 0;
        uint32_t address = 0;
        uint32_t offset = 0;
        uint32_t size = 0;
    };
    uint32_t used = 0;
    std::vector<uint8_t> bytes;
    std::vector<Entry> entries;

    void reset() {
        entries.clear();
        used = 0;
    }
    // Appends a copy of the bytes; the storage grows to 1.5 times the bytes used.
    void add(uint32_t pairIndex, uint32_t address, const uint8_t* data, uint32_t size);
    // The entry of the address recorded last for a pair at most pairIndex; null when none.
    const Entry* find(uint32_t pairIndex, uint32_t address) const;
    const uint8_t* bytesOf(const Entry& entry) const { return bytes.data() + entry.offset; }
};

struct DrawData {
    std::vector<float> posFloats;
    std::vector<float> velFloats;
    std::vector<float> tcFloats;
    std::vector<float> tcVelFloats;
    std::vector<uint8_t> colBytes;
    std::vector<uint16_t> viewProjIndices;
    std::vector<uint16_t> worldIndices;
    std::vector<uint16_t> fogIndices;
    std::vector<uint16_t> lightIndices;
    std::vector<uint8_t> lightCounts;
    std::vector<uint16_t> lookAtIndices;
    std::vector<uint32_t> faceIndices;
    std::vector<uint32_t> modifyPosUints;
    std::vector<float4> triPosFloats;
    std::vector<float4> screenPosFloats;
    std::vector<RDPParams> rdpParams;
    std::vector<MaterialRecord> materials;
    std::vector<ShaderDescription> shaderDescriptions;
    std::vector<float4x4> viewTransforms;
    std::vector<float4x4> projTransforms;
    std::vector<float4x4> viewProjTransforms;
    std::array<std::vector<float4x4>, 6> viewProjScratch;
    std::vector<float4x4> worldTransforms;
    std::array<std::vector<float4x4>, 3> worldScratch;
    std::vector<RDPTileRecord> rdpTiles;
    std::vector<RDPTileRecord> lerpRdpTiles;
    std::vector<GPUTileRecord> gpuTiles;
    std::vector<DrawCallTileRecord> callTiles;
    std::vector<RSPViewport> rspViewports;
    std::vector<int16_t> viewportClipRatios;
    std::vector<uint16_t> viewportOrigins;
    std::vector<RSPFog> rspFog;
    std::vector<RSPLight> rspLights;
    std::vector<RSPLookAt> rspLookAt;
    std::vector<RSPLookAt> lerpRspLookAt;
    std::vector<LoadOperationRecord> loadOperations;
    std::vector<float> triPosRaw;
    std::vector<float> triTcRaw;
    std::vector<float> triColorRaw;
    std::vector<TransformGroup> transformGroups;
    std::vector<uint32_t> worldTransformGroups;
    std::vector<uint32_t> viewProjTransformGroups;
    std::vector<uint32_t> worldTransformSegmentedAddresses;
    std::vector<uint32_t> worldTransformPhysicalAddresses;
    std::vector<uint32_t> worldTransformVertexIndices;

    uint32_t vertexCount() const { return uint32_t(worldIndices.size()); }
};

struct DrawRange {
    uint64_t start = 0;
    uint64_t end = 0;
};

struct OutputBuffer {
    std::unique_ptr<nerith::RenderBuffer> buffer;
    uint64_t capacity = 0;
    uint64_t written = 0;
};

// An ordered multimap of u32 keys kept in one vector, so that refilling it every frame
// reuses its storage. Entries of equal keys stay in insertion order. A frame may record a
// transform per command, so an insert is an append: keys that come in order extend the
// sorted front, the others wait in an unsorted tail that a lookup scans and merges into the
// front once it holds more than TailLimit entries.
class AddressMultimap {
public:
    using Entry = std::pair<uint32_t, uint32_t>;
    using Iterator = std::vector<Entry>::const_iterator;
    static constexpr size_t TailLimit = 128;

    void emplace(uint32_t key, uint32_t value) {
        entries.push_back({key, value});
        if (sortedCount + 1 == entries.size() && (sortedCount == 0 || entries[sortedCount - 1].first <= key)) {
            sortedCount++;
        }
    }
    // Calls f with the value of every entry of the key, in insertion order.
    template <typename F> void forEach(uint32_t key, F&& f) {
        if (entries.size() - sortedCount > TailLimit) {
            sort();
        }
        const auto front = entries.begin() + std::ptrdiff_t(sortedCount);
        auto it = std::lower_bound(entries.begin(), front, key,
                                   [](const Entry& entry, uint32_t k) { return entry.first < k; });
        for (; it != front && it->first == key; ++it) {
            f(it->second);
        }
        for (it = front; it != entries.end(); ++it) {
            if (it->first == key) {
                f(it->second);
            }
        }
    }
    size_t count(uint32_t key) {
        size_t n = 0;
        forEach(key, [&n](uint32_t) { n++; });
        return n;
    }
    size_t size() const { return entries.size(); }
    void clear() {
        entries.clear();
        sortedCount = 0;
    }
    // Every entry in key order.
    Iterator begin() {
        sort();
        return entries.begin();
    }
    Iterator end() {
        sort();
        return entries.end();
    }

private:
    // Merges the tail into the sorted front.
    void sort();

    std::vector<Entry> entries;
    size_t sortedCount = 0;
};

class Workload {
public:
    static constexpr uint32_t RangeCount = 29;
    static constexpr uint32_t DrawBufferCount = 30;
    static constexpr uint32_t OutputBufferCount = 7;
    static constexpr uint32_t UploadCount = 23;

    Workload();
    ~Workload();
    Workload(const Workload&) = delete;
    Workload& operator=(const Workload&) = delete;

    void reset();
    void begin(uint64_t submissionFrame);
    void clearDrawData();
    void updateDrawRanges();
    // The uploads of the draw data appended since the last upload, in table order; the list
    // is the workload's own and is refilled by the next call.
    const std::vector<BufferUpload>& drawDataUploads(bool raytracing);
    void uploadDrawData(RenderWorker* worker, BufferUploader* uploader);
    void ensureOutputBuffers(RenderWorker* worker);
    void markDrawDataUploaded();
    void resetVertexOutputs();
    void resetWorldOutputs();
    // True when a pair was appended, false when the last (empty) pair was reused.
    bool addFramebufferPair(uint32_t colorAddress, uint8_t colorFmt, uint8_t colorSiz, uint16_t colorWidth,
                            uint32_t depthAddress);
    uint32_t currentFramebufferPairIndex() const { return pairCount == 0 ? 0 : pairCount - 1; }
    FramebufferPair& currentFramebufferPair() { return framebufferPairs[currentFramebufferPairIndex()]; }
    // Appends a tile warning (kind 1) about call tile `tileNumber`.
    void addWarning(std::string message, uint32_t tileNumber);

    uint64_t submissionFrame = 0;
    DrawData drawData;
    std::array<DrawRange, RangeCount> drawRanges;
    std::array<BufferPair, DrawBufferCount> drawBuffers;
    std::array<OutputBuffer, OutputBufferCount> outputBuffers;
    std::vector<BufferUpload> uploadList;
    std::vector<FramebufferPair> framebufferPairs;
    std::vector<WorkloadWarning> warnings;
    std::vector<S2DCommand> s2dCommands;
    std::vector<CallGroup> callGroups;
    std::vector<SceneLight> lights;
    uint32_t pairCount = 0;
    uint32_t pairsClosed = 0;
    uint32_t drawCallCount = 0;
    // Bytes of the memory image the background commands hashed while recording.
    uint64_t hashedImageBytes = 0;
    // Bytes the tile loads recorded so far write into TMEM when they are replayed.
    uint64_t tmemLoadBytes = 0;
    // Decode targets of the framebuffer uploads made while the workload is recorded.
    ScratchTexturePool scratchTextures;
    RDRAMSnapshot ramSnapshot;
    uint32_t frameRate = 0;
    uint32_t outputWidth = 0;
    uint32_t outputHeight = 0;
    // Transform group id to world transform index, ascending by id and then by index;
    // filled by frame matching when this workload is matched against the previous one.
    std::vector<std::pair<uint32_t, uint32_t>> groupMap;
    AddressMultimap addressMap;
    std::vector<uint32_t> ungroupedTransforms;
    // Set once frame matching has handed the preset lights to the perspective projections,
    // so that regrouping a re-submitted workload does not add them again.
    uint8_t presetLightsGrouped = 0;
    uint64_t workloadId = 0;
    uint64_t presentId = 0;
    // Set on a re-submission of this workload while the debugger holds the game.
    uint8_t paused = 0;
    // The debugger's settings at the workload's submission.
    DebuggerView debuggerView;
    float interpolationWeight = 1.0f;
    DebuggerCamera debuggerCamera;
    uint32_t vertexTestZIndexCount = 0;
    // Load operations already assigned to draw calls by the tile rebuild.
    uint32_t loadOperationsAssigned = 0;
    float ditherNoiseStrength = 1.0f;
    float screenOffset[4] = {};
};

class BufferUploader;
class FramebufferRenderer;
class FrameMatchState;
class FrameDelivery;
class InterpolationSchedule;
struct UploadChannels;
class PresentQueue;
class RenderFramebufferCache;
class RenderTarget;
class RSPProcessor;
class RSPWorld;
class ShaderCache;
class ShaderLibrary;
class TextureServices;
struct QueueSharedState;
struct UserConfiguration;
struct Framebuffer;
struct EmulatorConfiguration;

// What the workload queue works with, given by `start`.
struct WorkloadQueueSetup {
    nerith::RenderDevice* device = nullptr;
    // "Workload Graphics": all GPU work of the queue.
    RenderWorker* worker = nullptr;
    // The second is the frame matching's, the third uploads the frame's GPU tiles.
    BufferUploader* uploaders[3] = {};
    PresentQueue* presentQueue = nullptr;
    QueueSharedState* sharedQueueState = nullptr;
    ShaderCache* shaderCache = nullptr;
    // Null without a texture cache: textured draws sample the dummy.
    TextureServices* textureCache = nullptr;
    const ShaderLibrary* shaderLibrary = nullptr;
};

// The settings one workload is drawn with, derived from the user configuration.
struct FrameSettings {
    float resolutionScale[4] = {1.0f, 1.0f, 0.0f, 0.0f};
    uint32_t downsampleMultiplier = 1;
    bool raytracing = false;
    float nativeAspect = 1.0f;
    float targetAspect = 1.0f;
    float horizontalStretch = 1.0f;
    float extendedAspectFraction = 1.0f;
    uint32_t targetRefreshRate = 0;
    uint8_t postBlendNoise = 0;
    uint8_t postBlendNoiseNegative = 0;

    // The settings for a frame of that VI output size on a swap chain of that size and a
    // display of that refresh rate (0 unknown).
    static FrameSettings compute(const UserConfiguration& config, const EmulatorConfiguration& emulator,
                                 uint32_t outputWidth, uint32_t outputHeight, uint32_t swapChainWidth,
                                 uint32_t swapChainHeight, uint32_t displayRefreshRate);
};

// The weights of the previous and the current frame for each output frame of a workload.
struct FrameWeights {
    float previous = 0.0f;
    float current = 1.0f;
};

// The ring of four workloads: the display-list side records into the slot at the write
// cursor; the slot at the release cursor is the one processed last and stays untouched.
// The thread "Kova Workload" turns each submitted workload into GPU work; "Kova Idle" keeps
// a trivial dispatch running while that thread leaves the GPU worker alone.
class WorkloadQueue {
public:
    static constexpr uint32_t Size = 4;

    WorkloadQueue();
    // Stops both threads (waiters on workload ids and the present thread return) and joins
    // them.
    ~WorkloadQueue();
    WorkloadQueue(const WorkloadQueue&) = delete;
    WorkloadQueue& operator=(const WorkloadQueue&) = delete;

    // Creates the GPU components and starts both threads.
    void start(const WorkloadQueueSetup& setup);
    // The GPU components alone (the threads' work can then be driven directly).
    void createComponents(const WorkloadQueueSetup& setup);
    // Ends both threads: waits on presents and on the present thread end too.
    void stop();
    // Publishes the slot at the write cursor and moves on; spins while the next slot is
    // the one released last (the ring is full). A queue that is not running has nobody to
    // process the slot, so the slot counts as processed at once.
    void submitCurrentWorkload();
    // Has the slot written last processed again.
    void repeatLastWorkload();
    uint32_t lastWorkloadIndex() const { return (writeCursor + Size - 1) % Size; }
    Workload& currentWorkload() { return workloads[writeCursor]; }
    // Returns once the workload thread is between workloads.
    void waitForIdle();
    // Returns once the workload with that id was processed, or the queue stopped.
    void waitForWorkloadId(uint64_t id);
    uint64_t getProcessedId();
    // Drops the framebuffers cached on the shared targets, the own depth target and the
    // renderer's dummies (a multisampling change, with the queue idle).
    void releaseTargets();

    // The weights of a frame that is not interpolated: the current frame alone, or while
    // the debugger holds the game the debugger's position between the two.
    static FrameWeights singleFrameWeights(const Workload& workload);
    // The displayed pair's colour key and pair index: of the pairs drawn (last first),
    // the first that may be on screen and whose framebuffer the present thread marked as
    // shown. Fills the shared list of the workload's presentable colour images.
    void findDisplayedFramebuffer(const Workload& workload, RenderTargetKey& key, int32_t& pairIndex);
    void updateFrameSettings(const Workload& workload);
    // Targets, framebuffers and sizes of pair i for this frame; false (nothing prepared)
    // when the pair drew no colour.
    bool prepareFramebufferPair(Workload& workload, uint32_t pairIndex, RenderFramebufferKey& pairKey,
                                RenderTarget*& colorTarget, RenderTarget*& depthTarget, uint32_t& targetWidth,
                                uint32_t& targetHeight, RenderTarget* interpolatedTarget, uint32_t presentIndex);
    // One output frame of the workload at `index`: uploads, vertex passes, every pair's
    // targets and draws, recorded and executed on the worker.
    void processWorkload(uint32_t index, FrameWeights weights, double frameTime, const RenderTargetKey& displayedKey,
                         int32_t displayedPair, RenderTarget* interpolatedTarget, uint32_t presentIndex);

    WorkloadQueueSetup setup;
    std::array<Workload, Size> workloads;
    uint32_t readCursor = 0;
    uint32_t writeCursor = 0;
    uint32_t releaseCursor = Size - 1;
    std::mutex ringMutex;
    std::condition_variable ringCondition;
    uint64_t processedId = 0;
    uint64_t lastPresentId = 0;
    std::mutex processedMutex;
    std::condition_variable processedCondition;
    std::thread workloadThread;
    std::thread idleThread;
    bool idleWorkActive = false;
    std::mutex idleMutex;
    std::condition_variable idleCondition;
    std::mutex workerMutex;
    std::mutex processingMutex;
    std::atomic<bool> running{false};
    // Inspector switches for the workload thread: draw every call with the ubershader, and
    // show which calls are drawn with it.
    std::atomic<bool> ubershadersOnly{false};
    std::atomic<bool> ubershadersVisible{false};
    std::unique_ptr<FramebufferRenderer> framebufferRenderer;
    std::unique_ptr<RSPProcessor> rspProcessor;
    std::unique_ptr<RSPWorld> rspWorld;
    // Lent to pairs without a depth framebuffer.
    std::unique_ptr<RenderTarget> depthTarget;
    std::unique_ptr<nerith::RenderQueryPool> queryPool;
    ProfilingTimer rendererCPUTimer{120};
    ProfilingTimer rendererGPUTimer{120};
    ProfilingTimer matchingTimer{120};
    ProfilingTimer workloadTimer{120};
    std::array<std::unique_ptr<FrameMatchState>, 2> frameStates;
    // The channels that blend the matched transforms, tiles and look-ats for each drawn frame.
    std::unique_ptr<UploadChannels> uploadChannels;
    // How many frames each workload gives and at which weights, and their delivery to the
    // present thread through the shared records.
    std::unique_ptr<InterpolationSchedule> schedule;
    std::unique_ptr<FrameDelivery> delivery;
    // What matching reported for the workload: velocities re-uploaded, tiles that moved,
    // look-ats that were paired.
    bool matchUploads = false;
    bool tilesChanged = false;
    bool lookAtsMatched = false;
    uint32_t previousState = 1;
    uint32_t currentState = 0;
    // The workload thread's settings of the workload being processed.
    FrameSettings frameSettings;

private:
    void workloadThreadLoop();
    void idleThreadLoop();
    void processNext(uint32_t index);
    // True when rows of RDRAM were drawn into the target.
    bool reloadTarget(Workload& workload, uint32_t pairIndex, RenderTarget* target, Framebuffer* framebuffer,
                      bool reload, bool depth);

    std::unordered_set<RenderTarget*> resizedTargets;
    std::vector<std::pair<RenderTarget*, RenderTarget*>> targetPairs;
    std::vector<BufferUploader*> waitUploaders;
    // The uploaders of the channels that uploaded for the workload being processed.
    std::vector<BufferUploader*> channelUploaders;
    std::vector<BufferUpload> tileUploads;
};

} // namespace Kova
