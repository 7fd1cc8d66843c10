/*
 * Records the draws of each framebuffer pair into a command list and keeps the descriptor sets
 * that give those draws their textures, per-call indices and frame parameters. A frame starts with
 * resetFramebuffers. addFramebufferPair then fills calls, renderIndices and each pair's call list,
 * one entry in each per draw call, so a call's index is also its renderIndex. copyTextureLists
 * takes the cache's lists, and resolveTileTextures, which reads renderIndices, assigns tile
 * texture slots and chunks; uploadBuffers, recordSetup and recordFramebufferPair per pair follow.
 * When the device declares fewer than MaxTextures textures, the texture arrays are split into
 * chunks, and a call whose tiles span chunks reads from a mixed chunk.
 */
#include <kova/framebuffer_renderer.h>

#include <kova/framebuffer_manager.h>
#include <kova/framebuffer_pair_space.h>
#include <kova/raster_pipelines.h>
#include <kova/rdp.h>
#include <kova/render_target.h>
#include <kova/rsp_processor.h>
#include <kova/shader_cache.h>
#include <kova/shader_library.h>
#include <kova/texture.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Kova {

namespace framebuffer_renderer_detail {

// Creates a 4x4 committed placeholder with the target's format, flags and multisampling. It is
// named only when creation succeeds; otherwise null is passed back.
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

// Returns a 2D view of the texture in format, or null for a null texture, so a failed dummy leaves
// both the texture and the view null.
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
      frameSet(
          std::make_unique<FramebufferRendererDescriptorSet>(library, device->getCapabilities().raytracing, device)) {}

FramebufferRenderer::~FramebufferRenderer() = default;

uint32_t FramebufferRenderer::textureSetCapacity(uint32_t current, uint32_t textureCount) {
    if (current >= textureCount + 1) {
        return current;
    }
    return (textureCount * 3 + 3) / 2;
}

// textureCount starts at the cache's slot count and grows in resolveTileTextures as tile copies
// take new slots. The previous frame's tile bindings and barriers are dropped here.
void FramebufferRenderer::copyTextureLists(TextureServices* cache) {
    cache->copyTextureLists(textureLists);
    textureCount = textureLists.slotCount;
    tileTextureBindings.clear();
    tileTextureBarriers.clear();
}

// Starts a frame: the call lists and the pair count go back to zero. The dummy targets are made
// only when absent, with the multisampling of that call, and are kept until releaseDummyTargets
// drops them.
void FramebufferRenderer::resetFramebuffers(RenderWorker*, bool viewUbershaders, float ditherNoiseStrength,
                                            const nerith::RenderMultisampling& multisampling) {
    using namespace framebuffer_renderer_detail;
    renderIndices.clear();
    calls.clear();
    frameParams.viewUbershaders = viewUbershaders ? 1 : 0;
    frameParams.ditherNoiseStrength = ditherNoiseStrength;
    pairCount = 0;
    if (colorDummy == nullptr) {
        const nerith::RenderFormat format = RenderTarget::colorTargetFormat(shaderLibrary->usesHDR);
        colorDummy = dummyTexture(device, format, nerith::RenderTextureFlag::RENDER_TARGET, multisampling,
                                  "Framebuffer Renderer Color Dummy");
        colorDummyView = wholeView(colorDummy.get(), format);
        // The new dummy still needs its layout transition, which recordSetup records once.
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

// Views are dropped before the textures they were made from; the next resetFramebuffers then makes
// both again.
void FramebufferRenderer::releaseDummyTargets() {
    colorDummyView.reset();
    colorDummy.reset();
    depthDummyView.reset();
    depthDummy.reset();
}

// Fills each valid tile's GPU record with its texture slot, coordinate scales and flags, taken
// either from a framebuffer tile copy or from the texture cache. It also records, per tile, the
// slot and descriptor chunk it reads. UINT32_MAX in tileChunks or tileTextureSlots means the tile
// reads no texture; only the first min(tileCount, gpuTiles.size()) tiles are visited.
void FramebufferRenderer::resolveTileTextures(const DrawCallTileRecord* tiles, uint32_t tileCount,
                                              std::vector<GPUTileRecord>& gpuTiles,
                                              const FramebufferManager* framebuffers, TextureServices* cache,
                                              uint64_t submissionFrame) {
    const bool bounded = boundedTextureSets();
    tileChunks.assign(tileCount, UINT32_MAX);
    tileTextureSlots.assign(tileCount, UINT32_MAX);
    for (uint32_t i = 0; i < tileCount && i < gpuTiles.size(); i++) {
        DrawCallTile tile;
        // The tile record is copied into a DrawCallTile byte for byte, and GPU records are copied
        // in and out the same way, instead of being read through a cast.
        std::memcpy(static_cast<void*>(&tile), &tiles[i], sizeof(tile));
        if (tile.valid == 0) {
            continue;
        }
        GPUTile gpu;
        std::memcpy(static_cast<void*>(&gpu), &gpuTiles[i], sizeof(gpu));
        if (tile.fromFramebuffer != 0) {
            // Framebuffer tiles read a tile copy of the framebuffer (or a reinterpretation of
            // one); a tile whose copy is missing keeps its record.
            if (framebuffers == nullptr) {
                continue;
            }
            const auto found = framebuffers->tileCopies.find(tile.textureHash);
            if (found == framebuffers->tileCopies.end() || found->second.texture == nullptr ||
                found->second.invalid != 0) {
                continue;
            }
            const TileCopy& copy = found->second;
            // A copy sampled by several tiles takes one slot.
            uint32_t slot = UINT32_MAX;
            for (const TileTextureBinding& binding : tileTextureBindings) {
                if (binding.texture == copy.texture.get()) {
                    slot = binding.slot;
                    break;
                }
            }
            // A copy not yet bound takes the cache's last free slot if there is one. Otherwise it
            // takes a new slot past textureCount, which updateTextureDescriptorSet then sizes the
            // sets for.
            if (slot == UINT32_MAX) {
                if (!textureLists.freeSpaces.empty()) {
                    slot = textureLists.freeSpaces.back();
                    textureLists.freeSpaces.pop_back();
                } else {
                    slot = textureCount++;
                }
                tileTextureBindings.push_back({copy.texture.get(), slot, nullptr});
                // Its layout change to SHADER_READ is recorded at the end of recordSetup.
                tileTextureBarriers.push_back({copy.texture.get(), nerith::RenderTextureLayout::SHADER_READ});
            }
            // A zero framebuffer size is taken as 1 to avoid dividing by zero; a 640-wide copy of
            // a 320-wide framebuffer gives tcScale.x 2.
            const float tileWidth = float(std::max<uint16_t>(tile.framebufferWidth, 1));
            const float tileHeight = float(std::max<uint16_t>(tile.framebufferHeight, 1));
            gpu.tcScale = float2(float(copy.width) / tileWidth, float(copy.height) / tileHeight);
            // ulScale takes the copy's scale only on the axes the copy flags, and 1 on the others.
            gpu.ulScale = float2(copy.ulScaleS != 0 ? gpu.tcScale.x : 1.0f, copy.ulScaleT != 0 ? gpu.tcScale.y : 1.0f);
            gpu.texelShift[0] = copy.texelShift[0];
            gpu.texelShift[1] = copy.texelShift[1];
            gpu.texelMask[0] = copy.texelMask[0];
            gpu.texelMask[1] = copy.texelMask[1];
            // In bounded mode the index is the position within the slot's chunk: with
            // BoundedTextures 32, slot 70 is index 6 in chunk 2. Unbounded sets use the slot
            // itself and chunk 0.
            gpu.textureIndex = bounded ? slot % TextureDescriptorSet::BoundedTextures : slot;
            tileChunks[i] = bounded ? slot / TextureDescriptorSet::BoundedTextures : 0;
            tileTextureSlots[i] = slot;
            gpu.textureDimensions = float3(float(copy.allocatedWidth), float(copy.allocatedHeight), 1.0f);
            // Low bits 7: a framebuffer texture read directly; 6: read through its palette.
            gpu.flags = (gpu.flags & ~0x1Fu) | (tile.framebufferTLUT != 0 ? 6u : 7u);
            std::memcpy(&gpuTiles[i], &gpu, sizeof(gpu));
            continue;
        }
        // Without a cache, non-framebuffer tiles keep their record and get no chunk.
        if (cache == nullptr) {
            continue;
        }
        uint32_t index = 0;
        float2 scale(1.0f, 1.0f);
        float3 dimensions;
        bool hasReplacement = false, hasMipmaps = false, halfTexelShift = false;
        // useTexture fills the index, scale, dimensions and the three flags through its reference
        // arguments.
        cache->useTexture(tile.textureHash, submissionFrame, index, scale, dimensions, hasReplacement, hasMipmaps,
                          halfTexelShift);
        gpu.tcScale = scale;
        gpu.ulScale = scale;
        gpu.texelShift[0] = gpu.texelShift[1] = 0;
        gpu.texelMask[0] = gpu.texelMask[1] = 0xFFFFFFFFu;
        // Bounded sets hold 32 slots each: the tile reads its slot in its texture's chunk.
        gpu.textureIndex = bounded ? index % TextureDescriptorSet::BoundedTextures : index;
        tileChunks[i] = bounded ? index / TextureDescriptorSet::BoundedTextures : 0;
        tileTextureSlots[i] = index;
        gpu.textureDimensions = dimensions;
        // The low six flag bits are rebuilt; DecodeTMEM is set only for tiles that exceed TMEM and
        // have no replacement.
        uint32_t flags = gpu.flags & ~0x3Fu;
        flags |= hasReplacement ? GPUTileFlag::HasReplacement : 0u;
        flags |= !hasReplacement && tile.exceedsTMEM != 0 ? GPUTileFlag::DecodeTMEM : 0u;
        flags |= hasMipmaps ? GPUTileFlag::HasMipmaps : 0u;
        flags |= halfTexelShift ? GPUTileFlag::HalfTexelShift : 0u;
        gpu.flags = flags;
        std::memcpy(&gpuTiles[i], &gpu, sizeof(gpu));
    }
    // mixedChunkCount restarts each frame, and mixed chunks are gathered only in bounded mode,
    // where one image set and one TMEM set are bound per draw.
    mixedChunkCount = 0;
    if (bounded) {
        gatherMixedChunks(gpuTiles);
    }
}

// Gives each call whose textures lie in more than one chunk a mixed chunk holding all of them, so
// the call can be drawn with one texture set. Calls are packed in order: a call goes into the open
// mixed chunk if its tile count still fits, or opens a new one. Its tiles are then pointed at that
// chunk, with each distinct texture slot stored once.
void FramebufferRenderer::gatherMixedChunks(std::vector<GPUTileRecord>& gpuTiles) {
    constexpr uint32_t Slots = TextureDescriptorSet::BoundedTextures;
    const uint32_t tileCount = uint32_t(std::min(tileChunks.size(), gpuTiles.size()));
    // Slots taken in the open mixed chunk; none is open yet.
    uint32_t used = Slots;
    for (const RenderIndices& indices : renderIndices) {
        // The call's tile range is clamped to the known tiles; the sum is taken in 64 bits so a
        // large index plus count cannot wrap.
        const uint32_t begin = std::min(indices.rdpTileIndex, tileCount);
        const uint32_t end =
            uint32_t(std::min<uint64_t>(uint64_t(indices.rdpTileIndex) + indices.rdpTileCount, tileCount));
        uint32_t first = UINT32_MAX;
        bool spans = false;
        for (uint32_t t = begin; t < end; t++) {
            if (tileChunks[t] != UINT32_MAX) {
                first = first == UINT32_MAX ? tileChunks[t] : first;
                spans = spans || tileChunks[t] != first;
            }
        }
        // At most one new texture per tile: the call goes whole into the open chunk or a new one.
        if (!spans || end - begin > Slots) {
            continue;
        }
        // Room is reserved for one new slot per tile, so a call with 5 tiles opens a new chunk
        // once used passes Slots - 5. The first spanning call always opens one, because used
        // starts at Slots.
        if (used + (end - begin) > Slots) {
            mixedChunkCount++;
            // mixedSlots only grows and is reused across frames; the new chunk's slots are reset
            // to UINT32_MAX.
            if (mixedSlots.size() < size_t(mixedChunkCount) * Slots) {
                mixedSlots.resize(size_t(mixedChunkCount) * Slots);
            }
            std::fill_n(mixedSlots.begin() + ptrdiff_t(mixedChunkCount - 1) * Slots, Slots, UINT32_MAX);
            used = 0;
        }
        uint32_t* slots = mixedSlots.data() + size_t(mixedChunkCount - 1) * Slots;
        for (uint32_t t = begin; t < end; t++) {
            if (tileTextureSlots[t] == UINT32_MAX) {
                continue;
            }
            // A texture already in this chunk reuses its position, so two tiles of one texture
            // share one slot.
            uint32_t slot = uint32_t(std::find(slots, slots + used, tileTextureSlots[t]) - slots);
            if (slot == used) {
                slots[used++] = tileTextureSlots[t];
            }
            GPUTile gpu;
            std::memcpy(static_cast<void*>(&gpu), &gpuTiles[t], sizeof(gpu));
            gpu.textureIndex = slot;
            std::memcpy(&gpuTiles[t], &gpu, sizeof(gpu));
            // The MixedChunk bit tells chunkTextureSet and callChunk that the rest is a mixed
            // chunk index.
            tileChunks[t] = MixedChunk | (mixedChunkCount - 1);
        }
    }
}

// Texture sets are bounded when the device can declare fewer than MaxTextures entries.
bool FramebufferRenderer::boundedTextureSets() const {
    return TextureDescriptorSet::declaredCountFor(device->getCapabilities()) < TextureDescriptorSet::MaxTextures;
}

// Chunk 0 is the main set and chunk n is extra chunk n - 1. A chunk with the MixedChunk bit is the
// mixed chunk given by its remaining bits. Expects a chunk whose sets exist, as callChunk ensures.
TextureDescriptorSet* FramebufferRenderer::chunkTextureSet(uint32_t chunk) const {
    if ((chunk & MixedChunk) != 0) {
        return mixedChunks[chunk & ~MixedChunk].textureSet.get();
    }
    return chunk == 0 ? textureSet.get() : extraChunks[chunk - 1].textureSet.get();
}

// Uses the same chunk numbering as chunkTextureSet, for the TMEM arrays.
TextureDescriptorSet* FramebufferRenderer::chunkTMEMSet(uint32_t chunk) const {
    if ((chunk & MixedChunk) != 0) {
        return mixedChunks[chunk & ~MixedChunk].tmemSet.get();
    }
    return chunk == 0 ? tmemSet.get() : extraChunks[chunk - 1].tmemSet.get();
}

// The first of the call's tiles that has a chunk decides. A call without textured tiles keeps the
// current chunk, so its sets are not rebound.
uint32_t FramebufferRenderer::callChunk(uint32_t callIndex, uint32_t current) const {
    const RenderIndices& indices = renderIndices[callIndex];
    for (uint32_t t = indices.rdpTileIndex; t < indices.rdpTileIndex + indices.rdpTileCount && t < tileChunks.size();
         t++) {
        const uint32_t chunk = tileChunks[t];
        if (chunk != UINT32_MAX) {
            // A chunk whose set was never made (no upload since) falls back to the first.
            if ((chunk & MixedChunk) != 0) {
                return (chunk & ~MixedChunk) < mixedChunks.size() ? chunk : 0;
            }
            return chunk <= extraChunks.size() ? chunk : 0;
        }
    }
    return current;
}

// Uploads renderIndices as a storage buffer and frameParams as a constant buffer through this
// renderer's uploader. Then brings the texture sets and the frame set's bindings up to date with
// this frame's draw buffers.
void FramebufferRenderer::uploadBuffers(RenderWorker* worker,
                                        std::array<BufferPair, Workload::DrawBufferCount>& drawBuffers) {
    uploads.resize(2);
    uploads[0] = {
        renderIndices.data(), 0, renderIndices.size(), sizeof(RenderIndices), nerith::RenderBufferFlag::STORAGE, {},
        &renderIndicesBuffer};
    uploads[1] = {&frameParams, 0, 1, sizeof(FrameParams), nerith::RenderBufferFlag::CONSTANT, {}, &frameParamsBuffer};
    uploader->submit(worker, uploads);
    updateTextureDescriptorSet(worker, drawBuffers);
}

// Also points the vertex test descriptor set at this frame's buffers.
void FramebufferRenderer::uploadBuffers(RenderWorker* worker,
                                        std::array<BufferPair, Workload::DrawBufferCount>& drawBuffers,
                                        std::array<OutputBuffer, Workload::OutputBufferCount>& outputBuffers) {
    uploadBuffers(worker, drawBuffers);
    updateFrameDescriptorSet(worker, drawBuffers, outputBuffers);
}

// Rebuilds or grows the texture descriptor arrays as needed and binds the frame set's buffers. It
// then updates only the slots whose content changed: cache textures with a new version, slots the
// cache freed, tile copies of the last and this frame, and the mixed chunks.
void FramebufferRenderer::updateTextureDescriptorSet(RenderWorker*,
                                                     std::array<BufferPair, Workload::DrawBufferCount>& drawBuffers) {
    const uint32_t declared = TextureDescriptorSet::declaredCountFor(device->getCapabilities());
    const bool replacementsEnabled = textureLists.replacementsEnabled;
    // current is the size of the existing set, 0 before the first build, so the first call always
    // builds.
    const uint32_t current = textureSet != nullptr ? textureSet->unboundedSize : 0;
    // Without descriptor indexing the array has its declared size, all of it bound.
    const bool bounded = declared < TextureDescriptorSet::MaxTextures;
    // Example, unbounded: 200 textures against a current set of 151 give 301 slots. Bounded sets
    // keep their declared size and add chunks instead.
    const uint32_t capacity = bounded ? declared : textureSetCapacity(current, textureCount);
    if (slotDummy == nullptr) {
        // What a slot shows before a texture is bound to it: every slot of both arrays must
        // hold an image of the array's kind.
        slotDummy =
            device->createTexture(nerith::RenderTextureDesc::Texture2D(1, 1, nerith::RenderFormat::R8G8B8A8_UNORM));
        nerith::RenderTextureDesc tmemDesc;
        tmemDesc.dimension = nerith::RenderTextureDimension::TEXTURE_1D;
        tmemDesc.width = 1;
        tmemDesc.height = 1;
        tmemDesc.depth = 1;
        tmemDesc.mipLevels = 1;
        tmemDesc.arraySize = 1;
        tmemDesc.format = nerith::RenderFormat::R8_UINT;
        tmemSlotDummy = device->createTexture(tmemDesc);
        slotDummiesNeedBarrier = true;
    }
    // Each new pair of sets has every slot filled with the dummies; assigning to images and tmem
    // replaces any sets held there.
    const auto makeSets = [&](std::unique_ptr<TextureDescriptorSet>& images,
                              std::unique_ptr<TextureDescriptorSet>& tmem) {
        images = std::make_unique<TextureDescriptorSet>(device, capacity, declared);
        tmem = std::make_unique<TextureDescriptorSet>(device, capacity, declared);
        for (uint32_t i = 0; i < capacity; i++) {
            images->descriptorSet->setTexture(images->gTextures + i, slotDummy.get(),
                                              nerith::RenderTextureLayout::SHADER_READ);
            tmem->descriptorSet->setTexture(tmem->gTextures + i, tmemSlotDummy.get(),
                                            nerith::RenderTextureLayout::SHADER_READ);
        }
    };
    // Bounded sets come in chunks of their declared size; chunks are kept once made.
    const uint32_t chunks = bounded ? std::max(1u, (textureCount + declared - 1) / declared) : 1;
    // A capacity change rebuilds the main sets. A change in replacementsEnabled keeps them but
    // clears the bound records, so every slot is bound again below.
    if (textureSet == nullptr || capacity != current || replacementsEnabled != boundReplacementsEnabled) {
        if (textureSet == nullptr || capacity != current) {
            makeSets(textureSet, tmemSet);
        }
        boundVersions.clear();
        boundTextures.clear();
        boundCacheVersion = 0;
        boundReplacementsEnabled = replacementsEnabled;
        // The mixed chunks bind their slots again too.
        std::fill(mixedBoundVersions.begin(), mixedBoundVersions.end(), UINT32_MAX);
    }

    // Extra chunks are added until there are chunks - 1 of them and are not removed here.
    if (extraChunks.size() + 1 < chunks) {
        while (extraChunks.size() + 1 < chunks) {
            TextureChunk& chunk = extraChunks.emplace_back();
            makeSets(chunk.textureSet, chunk.tmemSet);
        }
        // The new chunks' slots hold dummies: bind every cache texture again.
        boundCacheVersion = 0;
    }

    nerith::RenderDescriptorSet* frame = frameSet->descriptorSet.get();
    constexpr uint64_t EmptyBufferSize = 256;
    // A 256-byte storage buffer is made once and stands in for any draw buffer that has no GPU
    // buffer yet.
    if (emptyStructuredBuffer == nullptr) {
        emptyStructuredBuffer = device->createBuffer(
            {EmptyBufferSize, nerith::RenderHeapType::DEFAULT, nerith::RenderBufferFlag::STORAGE, false});
    }
    const auto bindStructured = [this, frame](uint32_t binding, const BufferPair& pair, uint32_t stride) {
        const nerith::RenderBufferStructuredView view = {stride, 0};
        if (pair.gpuBuffer != nullptr) {
            frame->setBuffer(binding, pair.gpuBuffer.get(), pair.capacity, &view);
        } else {
            frame->setBuffer(binding, emptyStructuredBuffer.get(), EmptyBufferSize, &view);
        }
    };
    frame->setBuffer(frameSet->FrParams, frameParamsBuffer.gpuBuffer.get(), sizeof(FrameParams));
    // Each structured binding uses its record size as the stride.
    bindStructured(frameSet->instanceRenderIndices, renderIndicesBuffer, sizeof(RenderIndices));
    bindStructured(frameSet->instanceRDPParams, drawBuffers[13], sizeof(RDPParams));
    bindStructured(frameSet->RDPTiles, drawBuffers[17], sizeof(RDPTileRecord));
    bindStructured(frameSet->GPUTiles, drawBuffers[18], sizeof(GPUTileRecord));
    bindStructured(frameSet->DynamicRenderParams, drawBuffers[16], sizeof(ShaderDescription));

    // The bound records follow textureCount; new slots start at version 0 with no texture.
    boundVersions.resize(textureCount, 0);
    boundTextures.resize(textureCount, nullptr);
    // Only slots that exist in the sets and are in use are bound: 3 bounded chunks of 32 with 70
    // textures give 70.
    const uint32_t slots = std::min(bounded ? chunks * declared : textureSet->unboundedSize, textureCount);
    // The cache pass runs only when the cache's global version moved, and within it only for slots
    // whose version differs. A slot with no texture records the version without binding.
    if (textureLists.globalVersion != boundCacheVersion) {
        const uint32_t cacheTextures = std::min<uint32_t>(slots, uint32_t(textureLists.textures.size()));
        for (uint32_t i = 0; i < cacheTextures; i++) {
            if (textureLists.versions[i] == boundVersions[i]) {
                continue;
            }
            boundVersions[i] = textureLists.versions[i];
            if (textureLists.textures[i] == nullptr) {
                continue;
            }
            boundTextures[i] = textureLists.textures[i];
            // When bounded, slot i lies in chunk i / declared at position i % declared; slot 70
            // with 32 declared is position 6 of chunk 2.
            const uint32_t chunk = bounded ? i / declared : 0;
            bindTextureSlot(chunkTextureSet(chunk), chunkTMEMSet(chunk), bounded ? i % declared : i, i);
        }
        boundCacheVersion = textureLists.globalVersion;
    }
    // A texture the cache evicted leaves its slot free without a new version, and is destroyed
    // once the cache is unlocked: a slot that still shows it shows the dummies again.
    for (const uint32_t i : textureLists.freeSpaces) {
        if (i >= slots || i >= boundTextures.size() || boundTextures[i] == nullptr) {
            continue;
        }
        boundTextures[i] = nullptr;
        const uint32_t chunk = bounded ? i / declared : 0;
        bindTextureSlot(chunkTextureSet(chunk), chunkTMEMSet(chunk), bounded ? i % declared : i, i);
    }

    // Slots that showed a tile copy last frame and no longer do show their cache texture (or
    // the dummy) again: the copy's texture may be gone.
    const uint32_t setSlots = bounded ? uint32_t(extraChunks.size() + 1) * declared : textureSet->unboundedSize;
    for (const uint32_t slot : previousTileSlots) {
        // A slot that holds a tile copy again this frame is bound by the loop below instead.
        if (slot >= setSlots || tileTextureAt(slot) != nullptr) {
            continue;
        }
        const uint32_t chunk = bounded ? slot / declared : 0;
        bindTextureSlot(chunkTextureSet(chunk), chunkTMEMSet(chunk), bounded ? slot % declared : slot, slot);
        if (slot < boundVersions.size()) {
            // The slot now shows its cache texture, so its version is recorded and the cache pass
            // does not bind it again.
            boundVersions[slot] = slot < textureLists.versions.size() ? textureLists.versions[slot] : 0;
        }
    }
    previousTileSlots.clear();

    // The tile copies of this frame in their slots; a cache texture that takes such a slot
    // later is bound again.
    for (const TileTextureBinding& binding : tileTextureBindings) {
        previousTileSlots.push_back(binding.slot);
        // A copy beyond the slots in use is not bound, but its slot is still remembered for the
        // next frame.
        if (binding.slot >= slots) {
            continue;
        }
        const uint32_t chunk = bounded ? binding.slot / declared : 0;
        const uint32_t local = bounded ? binding.slot % declared : binding.slot;
        TextureDescriptorSet* images = chunkTextureSet(chunk);
        TextureDescriptorSet* tmem = chunkTMEMSet(chunk);
        images->descriptorSet->setTexture(images->gTextures + local, binding.texture,
                                          nerith::RenderTextureLayout::SHADER_READ, binding.view);
        tmem->descriptorSet->setTexture(tmem->gTextures + local, tmemSlotDummy.get(),
                                        nerith::RenderTextureLayout::SHADER_READ);
        boundVersions[binding.slot] = 0;
    }

    // The mixed chunks of this frame, each slot bound again when what it shows changed.
    constexpr uint32_t Slots = TextureDescriptorSet::BoundedTextures;
    // Mixed chunks and their per-slot records only grow; new records start as UINT32_MAX and
    // version 0.
    while (mixedChunks.size() < mixedChunkCount) {
        TextureChunk& chunk = mixedChunks.emplace_back();
        makeSets(chunk.textureSet, chunk.tmemSet);
        mixedBoundSlots.resize(mixedChunks.size() * Slots, UINT32_MAX);
        mixedBoundVersions.resize(mixedChunks.size() * Slots, 0);
    }
    // Every mixed slot is checked, including those of chunks this frame doesn't use. Their wanted
    // slot becomes UINT32_MAX, which bindTextureSlot binds as the two dummies because no texture
    // list reaches that index.
    for (size_t i = 0; i < mixedBoundSlots.size(); i++) {
        const uint32_t chunk = uint32_t(i / Slots);
        const uint32_t wanted = chunk < mixedChunkCount ? mixedSlots[i] : UINT32_MAX;
        const uint32_t version = wanted < textureLists.versions.size() ? textureLists.versions[wanted] : 0;
        // A tile copy's slot is bound every frame, and bound again when it next shows
        // something else.
        const bool tileCopy = wanted != UINT32_MAX && tileTextureAt(wanted) != nullptr;
        if (!tileCopy && mixedBoundSlots[i] == wanted && mixedBoundVersions[i] == version) {
            continue;
        }
        mixedBoundSlots[i] = tileCopy ? UINT32_MAX - 1 : wanted;
        mixedBoundVersions[i] = version;
        bindTextureSlot(mixedChunks[chunk].textureSet.get(), mixedChunks[chunk].tmemSet.get(), uint32_t(i % Slots),
                        wanted);
    }
}

// Linear search over this frame's tile copies; the first binding with the slot wins, and null
// means none.
const FramebufferRenderer::TileTextureBinding* FramebufferRenderer::tileTextureAt(uint32_t textureSlot) const {
    for (const TileTextureBinding& binding : tileTextureBindings) {
        if (binding.slot == textureSlot) {
            return &binding;
        }
    }
    return nullptr;
}

// slot is the position within the given sets; textureSlot is the cache-wide index. A tile copy at
// textureSlot wins and its TMEM entry gets the dummy. Otherwise the replacement is used when
// replacements are on, then the decoded texture, then slotDummy.
void FramebufferRenderer::bindTextureSlot(TextureDescriptorSet* images, TextureDescriptorSet* tmem, uint32_t slot,
                                          uint32_t textureSlot) {
    if (const TileTextureBinding* binding = tileTextureAt(textureSlot)) {
        images->descriptorSet->setTexture(images->gTextures + slot, binding->texture,
                                          nerith::RenderTextureLayout::SHADER_READ, binding->view);
        tmem->descriptorSet->setTexture(tmem->gTextures + slot, tmemSlotDummy.get(),
                                        nerith::RenderTextureLayout::SHADER_READ);
        return;
    }
    // The decoded (or replacement) image goes to the 2D array, the raw TMEM to the TMEM array
    // at the same slot.
    const Texture* texture = textureSlot < textureLists.textures.size() ? textureLists.textures[textureSlot] : nullptr;
    const Texture* replacement =
        textureSlot < textureLists.replacements.size() ? textureLists.replacements[textureSlot] : nullptr;
    const nerith::RenderTexture* gpu = slotDummy.get();
    if (textureLists.replacementsEnabled && replacement != nullptr) {
        gpu = replacement->texture.get();
    } else if (texture != nullptr && texture->texture != nullptr) {
        gpu = texture->texture.get();
    }
    const nerith::RenderTexture* raw =
        texture != nullptr && texture->tmemTexture != nullptr ? texture->tmemTexture.get() : tmemSlotDummy.get();
    images->descriptorSet->setTexture(images->gTextures + slot, gpu, nerith::RenderTextureLayout::SHADER_READ);
    tmem->descriptorSet->setTexture(tmem->gTextures + slot, raw, nerith::RenderTextureLayout::SHADER_READ);
}

// Also waits on the external uploaders that the last recordSetup kept.
void FramebufferRenderer::waitForUploads() {
    uploader->waitForUploads();
    for (BufferUploader* external : externalUploaders) {
        external->waitForUploads();
    }
}

// Prepares one framebuffer pair for recording. It writes the pair's constants, binds its colour
// and depth into its two descriptor sets, and points the vertex views at the workload's buffers.
// Each projection's draw calls then become entries of calls and renderIndices, stopping once
// callBudget calls have been processed.
void FramebufferRenderer::addFramebufferPair(const PairParams& params) {
    using Call = FramebufferRendererCall;
    // Pair records are reused across frames by index and made only when a frame has more pairs
    // than any before.
    const uint32_t n = pairCount++;
    while (pairs.size() < n + 1) {
        FramebufferRendererPair& record = pairs.emplace_back();
        record.paramsBuffer =
            device->createBuffer({256, nerith::RenderHeapType::UPLOAD, nerith::RenderBufferFlag::CONSTANT, false});
        // depthReadSet binds the pair's depth target as background depth and plainSet binds the
        // depth dummy; recording switches between them along with the depth layout.
        record.depthReadSet = std::make_unique<FramebufferDescriptorSet>(device);
        record.plainSet = std::make_unique<FramebufferDescriptorSet>(device);
    }
    FramebufferRendererPair& record = pairs[n];
    const float2 scale = params.resolutionScale;
    FramebufferParams constants;
    // resolution is the native size: a 1280x720 target at scale (4, 3) gives 320x240.
    constants.resolution = {float(params.targetWidth) / scale.x, float(params.targetHeight) / scale.y};
    constants.resolutionScale = scale;
    constants.horizontalMisalignment = params.horizontalMisalignment;
    // The constants are written only when the buffer exists and maps.
    if (void* mapped = record.paramsBuffer != nullptr ? record.paramsBuffer->map() : nullptr) {
        std::memcpy(mapped, &constants, sizeof(constants));
        record.paramsBuffer->unmap();
    }

    RenderFramebufferCache::Entry* entry = params.entry;
    RenderTarget* color = entry->colorTarget;
    RenderTarget* depth = entry->depthTarget;
    // Without a colour target, the colour dummy is sampled in its place.
    const nerith::RenderTexture* colorSource = color != nullptr ? color->getResolvedTexture() : colorDummy.get();
    const nerith::RenderTextureView* colorView =
        color != nullptr ? color->getResolvedTextureView() : colorDummyView.get();
    for (FramebufferDescriptorSet* set : {record.depthReadSet.get(), record.plainSet.get()}) {
        set->descriptorSet->setBuffer(set->FbParams, record.paramsBuffer.get(), sizeof(FramebufferParams));
        set->descriptorSet->setTexture(set->gTexture1, colorSource, nerith::RenderTextureLayout::SHADER_READ,
                                       colorView);
    }
    record.depthReadSet->descriptorSet->setTexture(
        record.depthReadSet->gBackgroundDepth, depth != nullptr ? depth->texture.get() : depthDummy.get(),
        nerith::RenderTextureLayout::DEPTH_READ, depth != nullptr ? depth->textureView.get() : depthDummyView.get());
    record.plainSet->descriptorSet->setTexture(record.plainSet->gBackgroundDepth, depthDummy.get(),
                                               nerith::RenderTextureLayout::DEPTH_READ, depthDummyView.get());

    // Without an ubershader set, the pipeline layout and dither pipelines stay as the last pair
    // left them.
    UbershaderPipelines* ubershaders =
        params.shaderCache != nullptr ? params.shaderCache->getUbershaderPipelines() : nullptr;
    if (ubershaders != nullptr) {
        pipelineLayout = ubershaders->pipelineLayout.get();
        ditherNoiseAddPipeline = ubershaders->ditherNoiseAddPipeline.get();
        ditherNoiseSubtractPipeline = ubershaders->ditherNoiseSubtractPipeline.get();
        ditherNoiseSubtractOnlyPipeline = ubershaders->ditherNoiseSubtractOnlyPipeline.get();
    }

    Workload& workload = *params.workload;
    DrawData& data = workload.drawData;
    const uint32_t vertices = data.vertexCount();
    const uint32_t rawVertices = uint32_t(data.triPosRaw.size() / 4);
    const auto view = [](OutputBuffer& output, uint32_t size, uint32_t stride) {
        return nerith::RenderVertexBufferView{{output.buffer.get(), 0}, size, stride};
    };
    // Strides of 16, 8 and 16 bytes match the input slots of recordFramebufferCalls, and the views
    // cover only this workload's vertices.
    processedViews[0] = view(workload.outputBuffers[OutputBufferSlot::ScreenPositions], vertices * 16, 16);
    processedViews[1] = view(workload.outputBuffers[OutputBufferSlot::TexCoords], vertices * 8, 8);
    processedViews[2] = view(workload.outputBuffers[OutputBufferSlot::Colors], vertices * 16, 16);
    faceIndexView = {{workload.drawBuffers[11].gpuBuffer.get(), 0},
                     uint32_t(data.faceIndices.size() * sizeof(uint32_t)) & ~3u,
                     nerith::RenderFormat::R32_UINT};
    const auto rawView = [&](uint32_t target, uint32_t size, uint32_t stride) {
        return nerith::RenderVertexBufferView{{workload.drawBuffers[target].gpuBuffer.get(), 0}, size, stride};
    };
    // The raw views use the same strides, so one input layout serves both processed and raw
    // geometry.
    rawViews[0] = rawView(27, rawVertices * 16, 16);
    rawViews[1] = rawView(28, rawVertices * 8, 8);
    rawViews[2] = rawView(29, rawVertices * 16, 16);
    OutputBuffer& testOutput = workload.outputBuffers[OutputBufferSlot::VertexTestZIndices];
    vertexTestZBuffer = testOutput.buffer.get();
    // The test index view spans the whole output buffer.
    vertexTestZView = {{testOutput.buffer.get(), 0}, uint32_t(testOutput.capacity), nerith::RenderFormat::R32_UINT};

    // record.calls holds indices into calls, in the order they are drawn.
    record.calls.clear();
    record.entry = entry;
    const FramebufferPair& pair = workload.framebufferPairs[params.pairIndex];
    const FramebufferPairSpace space =
        FramebufferPairSpace::make(pair.drawColorRect, params.nativeWidth, scale, params.targetHeight,
                                   params.sourceAspect, params.outputAspect, params.extension);
    record.viewport = {0.0f, 0.0f, space.viewportWidth, space.viewportHeight, 0.0f, 1.0f};
    if (color == nullptr && depth != nullptr) {
        // The draws of a pair without a colour target cover its depth target.
        record.viewport.width = float(depth->width);
        record.viewport.height = float(depth->height);
    }
    const float aspectFactor = space.aspectFactor;
    const int32_t misalignment = int32_t(params.horizontalMisalignment);

    // processed counts draw calls across all projections against callBudget. openTest is the index
    // of the VertexTestZ call collecting the following draws, or -1 when none is open.
    uint32_t processed = 0;
    uint32_t testOutputCount = 0;
    int64_t openTest = -1;
    for (uint32_t j = 0; j < pair.projectionCount && processed < params.callBudget; j++) {
        const Projection& projection = pair.projections[j];
        // A projection with an inverted scissor adds no calls and uses none of the budget.
        if (projection.scissor.isInverted()) {
            continue;
        }
        ProjectionPlacement placement;
        if (projection.usesTransforms()) {
            const uint32_t v = projection.transformsIndex;
            // The viewport index is clamped to the last RSP viewport.
            const RSPViewport& viewport = data.rspViewports[std::min<size_t>(v, data.rspViewports.size() - 1)];
            // Without stored ratios the clip defaults to 1, 1, -1, -1, which spans translate minus
            // scale to translate plus scale on each axis.
            int16_t clip[4] = {1, 1, -1, -1};
            if (4 * size_t(v) + 3 < data.viewportClipRatios.size()) {
                std::copy_n(&data.viewportClipRatios[4 * size_t(v)], 4, clip);
            }
            const uint16_t origin = v < data.viewportOrigins.size() ? data.viewportOrigins[v] : NoHorizontalOrigin;
            placement = placeTransformProjection(space, viewport, clip, origin, projection.scissor);
        } else {
            placement = placeScreenProjection(space);
        }
        for (uint32_t k = 0; k < projection.drawCallCount && processed < params.callBudget; k++, processed++) {
            const DrawCall& d = projection.drawCalls[k];
            // calls and renderIndices each gain one entry per draw call, None calls included, so
            // this index is the call's renderIndex on the GPU.
            const uint32_t index = uint32_t(calls.size());
            renderIndices.push_back({d.callIndex, d.faceIndexStart, d.tileIndex, d.tileCount, d.highlightColor});
            Call call;
            const bool coversPair = d.rect.ulx <= pair.drawColorRect.ulx && d.rect.lrx >= pair.drawColorRect.lrx;
            // For a clear, a highlight colour wins. Otherwise colorImageSiz 3 reads fillColor as
            // 32-bit RGBA and any other value reads it as 16 bits. The depth value comes from
            // fillColor's low 16 bits. Without a colour target or highlight, the colour keeps its
            // default.
            if (projection.type == Projection::Rectangle && d.cycleType() == 3) {
                call.type = Call::Clear;
                if (d.highlightColor != 0) {
                    call.clearColor = rgba32ToFloat4(d.highlightColor);
                } else if (color != nullptr) {
                    call.clearColor =
                        pair.colorImageSiz == 3 ? rgba32ToFloat4(d.fillColor) : rgba16ToFloat4(uint16_t(d.fillColor));
                }
                call.clearDepth = depth16ToFloat(uint16_t(d.fillColor));
                call.clearRect =
                    coversPair ? scaleRectToTarget(d.rect, scale, params.nativeWidth, 1.0f, params.extension, 0,
                                                   d.rectLeftOrigin, d.rectRightOrigin)
                               : scaleRectToTarget(d.rect, scale, params.nativeWidth, aspectFactor, params.extension,
                                                   misalignment, d.rectLeftOrigin, d.rectRightOrigin);
            } else if (d.vertexTestZ == 1) {
                call.type = Call::VertexTestZ;
                // The test call starts with no indices; each transformed draw that follows adds to
                // indexCount. testOutputCount is where this test's output starts.
                call.vertexTestZ = {scale, d.vertexTestZIndex, d.faceIndexStart + 3, testOutputCount, 0};
                openTest = index;
            } else if (d.vertexTestZ == 2) {
                // vertexTestZ 2 closes the open test; its None call draws nothing.
                call.type = Call::None;
                openTest = -1;
            } else {
                call.description = d.shaderDescription;
                // A specialized pipeline is preferred unless ubershadersOnly is set. If there is
                // none, an ubershader is picked from the mode words, and the pipeline stays null
                // when neither exists.
                if (!params.ubershadersOnly && params.shaderCache != nullptr) {
                    const SpecializedShader* specialized = params.shaderCache->getPipeline(d.shaderDescription);
                    call.pipeline = specialized != nullptr ? specialized->pipeline.get() : nullptr;
                }
                if (call.pipeline == nullptr && ubershaders != nullptr) {
                    const UbershaderTraits traits = ubershaderTraits(d.shaderDescription.omL, d.shaderDescription.omH);
                    call.pipeline = ubershaders->getPipeline(traits.depthTest, traits.depthWrite, traits.coverageWrap,
                                                             traits.additiveBlend);
                }
                // TestIndices makes the draw read its indices from the test's output instead of
                // from the face indices.
                call.flags = openTest >= 0 ? Call::TestIndices : 0;
                call.triangleCount = d.triangleCount;
                call.screenScale = placement.screenScale;
                call.screenOffset = placement.screenOffset;
                float aspect = aspectFactor;
                int32_t scissorMisalignment = 0;
                if (projection.usesTransforms()) {
                    call.type = Call::Draw;
                    // Inside a test, first is this draw's offset in the test output, which holds
                    // the draws' indices back to back in call order.
                    call.first = openTest >= 0 ? testOutputCount : d.faceIndexStart;
                    aspect = placement.aspect;
                } else if (projection.type == Projection::Rectangle) {
                    call.type = Call::Rectangles;
                    bool fromFramebuffer = false;
                    for (uint32_t t = d.tileIndex; t < d.tileIndex + d.tileCount && t < data.callTiles.size(); t++) {
                        DrawCallTile tile;
                        std::memcpy(static_cast<void*>(&tile), &data.callTiles[t], sizeof(tile));
                        if (tile.fromFramebuffer != 0) {
                            fromFramebuffer = true;
                            break;
                        }
                    }
                    // A full-width unanchored rectangle, or one sampling a framebuffer tile, takes
                    // the aspect factor and misalignment only with rectMode 2. Any other rectangle
                    // takes them unless rectMode is 1.
                    const bool full =
                        d.rectLeftOrigin == NoHorizontalOrigin && d.rectRightOrigin == NoHorizontalOrigin && coversPair;
                    const bool adjust = (full || fromFramebuffer) ? d.rectMode == 2 : d.rectMode != 1;
                    aspect = adjust ? aspectFactor : 1.0f;
                    const float rectMisalignment = adjust ? params.horizontalMisalignment : 0.0f;
                    scissorMisalignment = int32_t(rectMisalignment);
                    const RectanglePlacement placed =
                        placeRectangle(space, d.rect, d.rectLeftOrigin, d.rectRightOrigin, d.rectDeltaX, d.rectDeltaY,
                                       params.rectangleWeight, aspect, rectMisalignment);
                    call.screenScale = placed.screenScale;
                    call.screenOffset = placed.screenOffset;
                    // Extra dither passes are flagged only when rectangle dither and post-blend
                    // noise are both on and the mode bits match; SinglePassDither picks the
                    // one-pass variant.
                    if (params.rectangleDither && params.postBlendNoise) {
                        const uint32_t omL = d.shaderDescription.omL;
                        const bool dither = ((d.shaderDescription.omH >> 6) & 3) == 2 && (omL & 0x30) == 0;
                        call.flags |= dither ? Call::DitherNoise : 0;
                        call.flags |= params.singlePassDither ? Call::SinglePassDither : 0;
                    }
                    call.first = d.rawIndexStart;
                } else {
                    call.type = Call::RawTriangles;
                    call.first = d.rawIndexStart;
                }
                // The scissor uses the same aspect and misalignment as the geometry, so the two
                // stay aligned.
                call.scissor = scaleRectToTarget(d.scissor, scale, params.nativeWidth, aspect, params.extension,
                                                 scissorMisalignment, d.scissorLeftOrigin, d.scissorRightOrigin);
                // Transformed draws are further limited to the viewport scissor from
                // placeTransformProjection.
                if (projection.usesTransforms()) {
                    call.scissor.left = std::max(call.scissor.left, placement.scissor.left);
                    call.scissor.top = std::max(call.scissor.top, placement.scissor.top);
                    call.scissor.right = std::min(call.scissor.right, placement.scissor.right);
                    call.scissor.bottom = std::min(call.scissor.bottom, placement.scissor.bottom);
                    // Each transformed draw in an open test adds three indices per triangle, so
                    // the next draw's first follows right after this one's.
                    if (openTest >= 0) {
                        calls[size_t(openTest)].vertexTestZ.indexCount += 3 * d.triangleCount;
                        testOutputCount += 3 * d.triangleCount;
                    }
                }
            }
            // Every draw call is recorded, including None calls and clears; recordFramebufferCalls
            // acts on the type.
            record.calls.push_back(index);
            calls.push_back(call);
        }
    }
}

// Made once. Points the vertex test at the screen positions (16-byte elements), the source face
// indices and the destination index buffer (4-byte words) of this frame.
void FramebufferRenderer::updateFrameDescriptorSet(RenderWorker*,
                                                   std::array<BufferPair, Workload::DrawBufferCount>& drawBuffers,
                                                   std::array<OutputBuffer, Workload::OutputBufferCount>& outputs) {
    if (vertexTestZSet == nullptr) {
        vertexTestZSet = std::make_unique<RSPVertexTestZDescriptorSet>(device);
    }
    nerith::RenderDescriptorSet* set = vertexTestZSet->descriptorSet.get();
    const nerith::RenderBufferStructuredView vec4View = {16, 0};
    const nerith::RenderBufferStructuredView wordView = {4, 0};
    const OutputBuffer& screen = outputs[OutputBufferSlot::ScreenPositions];
    const OutputBuffer& testOutput = outputs[OutputBufferSlot::VertexTestZIndices];
    set->setBuffer(vertexTestZSet->screenPos, screen.buffer.get(), screen.capacity, &vec4View);
    set->setBuffer(vertexTestZSet->srcFaceIndices, drawBuffers[11].gpuBuffer.get(), drawBuffers[11].capacity,
                   &wordView);
    set->setBuffer(vertexTestZSet->dstFaceIndices, testOutput.buffer.get(), testOutput.capacity, &wordView);
}

// Records the one-time dummy transitions, then the uploaders' copies, each framed by their before
// and after barriers. The processor's and world's work comes after the external uploaders'
// after-copy barriers but before this renderer's, and the tile copies' transitions to SHADER_READ
// come last. The external uploaders are kept for waitForUploads.
void FramebufferRenderer::recordSetup(RenderWorker* worker, const std::vector<BufferUploader*>& external,
                                      RSPProcessor* processor, RSPWorld* world,
                                      std::array<OutputBuffer, Workload::OutputBufferCount>& outputBuffers) {
    nerith::RenderCommandList* list = worker->commandList.get();
    const nerith::RenderBarrierStages stages =
        nerith::RenderBarrierStage::GRAPHICS | nerith::RenderBarrierStage::COMPUTE;
    if (colorDummyNeedsBarrier && colorDummy != nullptr) {
        const nerith::RenderTextureBarrier barrier = {colorDummy.get(), nerith::RenderTextureLayout::SHADER_READ};
        list->barriers(stages, nullptr, 0, &barrier, 1);
        colorDummyNeedsBarrier = false;
    }
    if (slotDummiesNeedBarrier && slotDummy != nullptr && tmemSlotDummy != nullptr) {
        const nerith::RenderTextureBarrier barriers[2] = {
            {slotDummy.get(), nerith::RenderTextureLayout::SHADER_READ},
            {tmemSlotDummy.get(), nerith::RenderTextureLayout::SHADER_READ}};
        list->barriers(stages, nullptr, 0, barriers, 2);
        slotDummiesNeedBarrier = false;
    }
    if (depthDummyNeedsBarrier && depthDummy != nullptr) {
        const nerith::RenderTextureBarrier barrier = {depthDummy.get(), nerith::RenderTextureLayout::DEPTH_READ};
        list->barriers(stages, nullptr, 0, &barrier, 1);
        depthDummyNeedsBarrier = false;
    }
    for (BufferUploader* u : external) {
        u->recordBarriersBeforeCopy(worker);
    }
    uploader->recordBarriersBeforeCopy(worker);
    for (BufferUploader* u : external) {
        u->recordCopies(worker);
    }
    uploader->recordCopies(worker);
    for (BufferUploader* u : external) {
        u->recordBarriersAfterCopy(worker);
    }
    if (processor != nullptr) {
        processor->recordCommandList(worker, shaderLibrary, outputBuffers);
    }
    if (world != nullptr) {
        world->recordCommandList(worker, shaderLibrary, outputBuffers);
    }
    uploader->recordBarriersAfterCopy(worker);
    externalUploaders = external;
    if (!tileTextureBarriers.empty()) {
        list->barriers(stages, nullptr, 0, tileTextureBarriers.data(), uint32_t(tileTextureBarriers.size()));
    }
}

// Binds the pipeline layout and sets 0 to 3: frame data, the chunk's images, its TMEM, and the
// pair set chosen by depthReadOnly. It also sets the pair's viewport.
void FramebufferRenderer::bindPairState(RenderWorker* worker, FramebufferRendererPair& pair, bool depthReadOnly,
                                        uint32_t chunk) {
    nerith::RenderCommandList* list = worker->commandList.get();
    list->setGraphicsPipelineLayout(pipelineLayout);
    list->setGraphicsDescriptorSet(frameSet->descriptorSet.get(), 0);
    const TextureDescriptorSet* images = textureSet != nullptr ? chunkTextureSet(chunk) : nullptr;
    const TextureDescriptorSet* tmem = tmemSet != nullptr ? chunkTMEMSet(chunk) : nullptr;
    list->setGraphicsDescriptorSet(images != nullptr ? images->descriptorSet.get() : nullptr, 1);
    list->setGraphicsDescriptorSet(tmem != nullptr ? tmem->descriptorSet.get() : nullptr, 2);
    list->setGraphicsDescriptorSet(
        depthReadOnly ? pair.depthReadSet->descriptorSet.get() : pair.plainSet->descriptorSet.get(), 3);
    list->setViewports(&pair.viewport, 1);
}

// Transitions the targets to their write layouts, binds the pair's framebuffer and records its
// calls, starting with writable depth. The depth target is used without a check, so a pair
// recorded here needs one.
void FramebufferRenderer::recordFramebufferPair(RenderWorker* worker, uint32_t pairIndex) {
    FramebufferRendererPair& pair = pairs[pairIndex];
    RenderFramebufferCache::Entry& entry = *pair.entry;
    nerith::RenderCommandList* list = worker->commandList.get();
    nerith::RenderTextureBarrier barriers[2];
    uint32_t count = 0;
    if (entry.colorTarget != nullptr) {
        barriers[count++] = {entry.colorTarget->texture.get(), nerith::RenderTextureLayout::COLOR_WRITE};
    }
    barriers[count++] = {entry.depthTarget->texture.get(), nerith::RenderTextureLayout::DEPTH_WRITE};
    list->barriers(nerith::RenderBarrierStage::GRAPHICS, nullptr, 0, barriers, count);
    list->setFramebuffer(entry.framebuffer.get());
    bool depthReadOnly = false;
    recordFramebufferCalls(worker, pair, depthReadOnly);
}

// Walks the pair's calls in order and caches the last call type, index source, scissor and
// pipeline to skip repeated commands. Depth switches between writable and read-only as the calls'
// modes require. Both targets are marked as needing a resolve at the end.
void FramebufferRenderer::recordFramebufferCalls(RenderWorker* worker, FramebufferRendererPair& pair,
                                                 bool& depthReadOnly) {
    using Call = FramebufferRendererCall;
    RenderFramebufferCache::Entry& entry = *pair.entry;
    RenderTarget* color = entry.colorTarget;
    RenderTarget* depth = entry.depthTarget;
    nerith::RenderCommandList* list = worker->commandList.get();
    // A pair without a colour target binds its state too: its draws would otherwise use
    // whatever the previous pair left.
    uint32_t chunk = 0;
    bindPairState(worker, pair, depthReadOnly, chunk);
    const nerith::RenderInputSlot slots[3] = {{0, 16, nerith::RenderInputSlotClassification::PER_VERTEX_DATA},
                                              {1, 8, nerith::RenderInputSlotClassification::PER_VERTEX_DATA},
                                              {2, 16, nerith::RenderInputSlotClassification::PER_VERTEX_DATA}};
    // lastType starts at None so the first draw binds its vertex buffers.
    uint32_t lastType = Call::None;
    bool lastTestIndices = false;
    nerith::RenderRect lastScissor;
    const nerith::RenderPipeline* lastPipeline = nullptr;
    // Switching moves the depth target to its new layout, binds the matching framebuffer and swaps
    // set 3, so draws sample the real background depth only while it is read-only.
    const auto switchDepth = [&](bool readOnly) {
        const nerith::RenderTextureBarrier barrier = {depth->texture.get(),
                                                      readOnly ? nerith::RenderTextureLayout::DEPTH_READ
                                                               : nerith::RenderTextureLayout::DEPTH_WRITE};
        list->barriers(nerith::RenderBarrierStage::GRAPHICS, nullptr, 0, &barrier, 1);
        list->setFramebuffer(readOnly ? entry.readOnlyDepthFramebuffer.get() : entry.framebuffer.get());
        list->setGraphicsDescriptorSet(
            readOnly ? pair.depthReadSet->descriptorSet.get() : pair.plainSet->descriptorSet.get(), 3);
        depthReadOnly = readOnly;
    };
    for (uint32_t k : pair.calls) {
        const Call& c = calls[k];
        switch (c.type) {
        case Call::Draw:
        case Call::RawTriangles:
        case Call::Rectangles: {
            const bool testIndices = (c.flags & Call::TestIndices) != 0;
            if (c.type == Call::Draw) {
                // Draws use the processed vertices with the face or test index buffer. Raw
                // triangles and rectangles use the raw vertices without an index buffer, so
                // buffers are rebound only when the kind changes.
                if (lastType != c.type || lastTestIndices != testIndices) {
                    list->setVertexBuffers(0, processedViews, 3, slots);
                    list->setIndexBuffer(testIndices ? &vertexTestZView : &faceIndexView);
                }
            } else if (lastType != c.type) {
                list->setVertexBuffers(0, rawViews, 3, slots);
                list->setIndexBuffer(nullptr);
            }
            lastType = c.type;
            lastTestIndices = testIndices;
            // An empty scissor skips the draw, but the buffer state above still counts as set.
            if (c.scissor.left >= c.scissor.right || c.scissor.top >= c.scissor.bottom) {
                break;
            }
            // The texture sets of the chunk holding the call's textures.
            const uint32_t callChunkIndex = textureSet != nullptr ? callChunk(k, chunk) : chunk;
            if (callChunkIndex != chunk) {
                chunk = callChunkIndex;
                list->setGraphicsDescriptorSet(chunkTextureSet(chunk)->descriptorSet.get(), 1);
                list->setGraphicsDescriptorSet(chunkTMEMSet(chunk)->descriptorSet.get(), 2);
            }
            const uint32_t omL = c.description.omL;
            // A draw whose two-bit field at bit 10 of omL is 3 needs read-only depth. Any other
            // draw with bit 5 set needs writable depth; otherwise depth stays as it is.
            const bool decal = ((omL >> 10) & 3) == 3;
            if (decal && !depthReadOnly) {
                switchDepth(true);
            } else if (!decal && (omL & 0x20) != 0 && depthReadOnly) {
                switchDepth(false);
            }
            if (std::memcmp(&c.scissor, &lastScissor, sizeof(lastScissor)) != 0) {
                list->setScissors(&c.scissor, 1);
                lastScissor = c.scissor;
            }
            if (c.pipeline != lastPipeline) {
                list->setPipeline(c.pipeline);
                lastPipeline = c.pipeline;
            }
            RasterParams raster;
            // The push constants carry k, the call's index in renderIndices, together with its
            // screen transform.
            raster.renderIndex = k;
            raster.screenScale = c.screenScale;
            raster.screenOffset = c.screenOffset;
            list->setGraphicsPushConstants(0, &raster, 0, sizeof(raster));
            if (c.type == Call::Draw) {
                list->drawIndexedInstanced(3 * c.triangleCount, 1, c.first, 0, 0);
            } else {
                list->drawInstanced(3 * c.triangleCount, 1, c.first, 0);
            }
            // Dither noise redraws the same vertices with the dither pipelines: subtract only in
            // single-pass mode, otherwise add then subtract. The pipeline cache is cleared so the
            // next draw sets its own.
            if ((c.flags & Call::DitherNoise) != 0) {
                if ((c.flags & Call::SinglePassDither) != 0) {
                    list->setPipeline(ditherNoiseSubtractOnlyPipeline);
                    list->drawInstanced(3 * c.triangleCount, 1, c.first, 0);
                } else {
                    list->setPipeline(ditherNoiseAddPipeline);
                    list->drawInstanced(3 * c.triangleCount, 1, c.first, 0);
                    list->setPipeline(ditherNoiseSubtractPipeline);
                    list->drawInstanced(3 * c.triangleCount, 1, c.first, 0);
                }
                lastPipeline = nullptr;
            }
            break;
        }
        case Call::Clear: {
            const RenderTarget* target = color != nullptr ? color : depth;
            // A clear covering the whole target passes no rectangle: with a 1280x720 target, 0, 0,
            // 1280, 720 clears everything, and anything smaller clears just its rect.
            const bool whole = c.clearRect.left == 0 && c.clearRect.top == 0 &&
                               c.clearRect.right == int32_t(target->width) &&
                               c.clearRect.bottom == int32_t(target->height);
            const nerith::RenderRect* rect = whole ? nullptr : &c.clearRect;
            if (color != nullptr) {
                list->clearColor(0, {c.clearColor.x, c.clearColor.y, c.clearColor.z, c.clearColor.w}, rect,
                                 whole ? 0 : 1);
            } else {
                // Without a colour target, the clear writes depth only.
                list->clearDepth(true, false, c.clearDepth, 0, rect, whole ? 0 : 1);
            }
            break;
        }
        case Call::VertexTestZ: {
            // The test reads depth through depthReadSet, so depth is made read-only first. The
            // index buffer is fenced for compute writes before the dispatch and for graphics reads
            // after it.
            if (!depthReadOnly) {
                switchDepth(true);
            }
            const nerith::RenderBufferBarrier write = {vertexTestZBuffer, nerith::RenderBufferAccess::WRITE};
            list->barriers(nerith::RenderBarrierStage::COMPUTE, &write, 1, nullptr, 0);
            // Without a colour target the depth target's sample count picks the variant.
            const RenderTarget* samples = color != nullptr ? color : depth;
            const PipelineRecord& test = samples->multisampling.sampleCount > 1 ? shaderLibrary->rspVertexTestZMS
                                                                                : shaderLibrary->rspVertexTestZ;
            list->setPipeline(test.pipeline.get());
            list->setComputePipelineLayout(test.pipelineLayout.get());
            list->setComputePushConstants(0, &c.vertexTestZ, 0, sizeof(c.vertexTestZ));
            // The vertex test set is null until updateFrameDescriptorSet first runs.
            list->setComputeDescriptorSet(vertexTestZSet != nullptr ? vertexTestZSet->descriptorSet.get() : nullptr, 0);
            list->setComputeDescriptorSet(pair.depthReadSet->descriptorSet.get(), 1);
            list->dispatch(1, 1, 1);
            const nerith::RenderBufferBarrier read = {vertexTestZBuffer, nerith::RenderBufferAccess::READ};
            list->barriers(nerith::RenderBarrierStage::GRAPHICS, &read, 1, nullptr, 0);
            // After the dispatch the pair state is bound again and every cached value is
            // forgotten, so the next draw sets its buffers, scissor and pipeline afresh.
            bindPairState(worker, pair, depthReadOnly, chunk);
            lastScissor = {};
            lastPipeline = nullptr;
            lastType = Call::None;
            break;
        }
        default: break;
        }
    }
    if (color != nullptr) {
        color->markResolvePending();
    }
    depth->markResolvePending();
}

} // namespace Kova
