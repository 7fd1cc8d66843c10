/*
 * Every hand-over reuses one upload buffer, one decode descriptor set and one command list. This
 * reuse works only because queueGPUUploadTMEM waits for the GPU before it returns, so the next
 * hand-over never overwrites resources still in use. The mutex guards the texture map and the lock
 * count, but not the recording itself. handedOver, waitCount and replacedHashes are public so that
 * tests can read or set them directly. Each decode is dispatched in 8×8 groups over the texture's
 * full size.
 */
#pragma once
// A texture cache for tests that works at once: a hand-over records the TMEM copy (and, for
// tile loads, the decode to RGBA32 through the shader library's TextureDecodeCS) on a worker
// of its own, runs it, waits for it and puts the texture into its map, so that a texture can
// be looked up right after the flush that handed it over. Loads that are not decoded keep
// their raw TMEM texture. Eviction, locking and the texture lists are the texture map's, as
// in the renderer's cache.
#include <kova/descriptor_sets.h>
#include <kova/render_worker.h>
#include <kova/shader_library.h>
#include <kova/texture.h>
#include <kova/texture_map.h>
#include <kova/texture_services.h>
#include <kova/tmem_hash.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace kova_testing {

class FakeTextureCache final : public Kova::TextureServices {
public:
    // The decode's constants, as TextureDecodeCS reads them.
    struct DecodeConstants {
        // Width and height after both are clamped to at least 1.
        uint32_t resolution[2];
        uint32_t fmt;
        uint32_t siz;
        // The tile's TMEM address and row stride, converted from 8-byte words to bytes.
        uint32_t address;
        uint32_t stride;
        uint32_t tlut;
        uint32_t palette;
    };

    // A library that was not set up has no decode pipeline: the dispatch is then only
    // recorded.
    FakeTextureCache(nerith::RenderDevice* device, const Kova::ShaderLibrary* library)
        : device(device), library(library),
          worker(device, "Fake Texture Cache", nerith::RenderCommandListType::DIRECT) {}

    void queueGPUUploadTMEM(uint64_t hash, uint64_t creationFrame, const uint8_t* bytes, uint32_t byteCount,
                            uint32_t width, uint32_t height, uint32_t tlut, const Kova::LoadTile& loadTile,
                            bool decode) override {
        // The hash is recorded before any GPU work, so every call appears in handedOver.
        handedOver.push_back(hash);
        auto texture = std::make_unique<Kova::Texture>();
        texture->creationFrame = creationFrame;
        // A width or height of 0 becomes 1, so the textures and the dispatch are never empty.
        texture->width = std::max(width, 1u);
        texture->height = std::max(height, 1u);
        texture->tlut = tlut;
        texture->loadTile = loadTile;
        texture->decode = decode;
        texture->format = nerith::RenderFormat::R8_UINT;
        // The copy is capped at TMEM_BYTES. When bytes is null or byteCount is 0, the TMEM texture
        // is one texel wide and nothing is copied into it.
        if (bytes != nullptr && byteCount > 0) {
            texture->bytes.assign(bytes, bytes + std::min(byteCount, Kova::TMEM_BYTES));
        }
        const uint32_t tmemWidth = texture->bytes.empty() ? 1u : uint32_t(texture->bytes.size());
        nerith::RenderTextureDesc desc;
        desc.dimension = nerith::RenderTextureDimension::TEXTURE_1D;
        desc.width = tmemWidth;
        desc.height = 1;
        desc.depth = 1;
        desc.mipLevels = 1;
        desc.arraySize = 1;
        desc.multisampling.sampleCount = 1;
        desc.format = nerith::RenderFormat::R8_UINT;
        texture->tmemTexture = device->createTexture(desc);

        nerith::RenderCommandList* list = worker.commandList.get();
        list->begin();
        const nerith::RenderTextureBarrier toCopy = {texture->tmemTexture.get(),
                                                     nerith::RenderTextureLayout::COPY_DEST};
        list->barriers(nerith::RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
        if (!texture->bytes.empty()) {
            // The buffer is created once with room for all of TMEM. Each hand-over overwrites it
            // from the start and copies tmemWidth bytes from it.
            if (uploadBuffer == nullptr) {
                uploadBuffer = device->createBuffer({Kova::TMEM_BYTES, nerith::RenderHeapType::UPLOAD, 0, false});
            }
            void* mapped = uploadBuffer->map();
            if (mapped != nullptr) {
                std::memcpy(mapped, texture->bytes.data(), texture->bytes.size());
                uploadBuffer->unmap();
            }
            list->copyTextureRegion(nerith::RenderTextureCopyLocation::Subresource(texture->tmemTexture.get()),
                                    nerith::RenderTextureCopyLocation::PlacedFootprint(
                                        uploadBuffer.get(), nerith::RenderFormat::R8_UINT, tmemWidth, 1, 1, tmemWidth));
        }
        // The TMEM texture becomes readable by shaders. The decode target goes to GENERAL so the
        // compute shader can write to it.
        std::vector<nerith::RenderTextureBarrier> toRead = {
            {texture->tmemTexture.get(), nerith::RenderTextureLayout::SHADER_READ}};
        if (decode) {
            texture->texture = device->createTexture(nerith::RenderTextureDesc::Texture2D(
                texture->width, texture->height, nerith::RenderFormat::R8G8B8A8_UNORM,
                nerith::RenderTextureFlag::STORAGE | nerith::RenderTextureFlag::UNORDERED_ACCESS));
            texture->format = nerith::RenderFormat::R8G8B8A8_UNORM;
            toRead.push_back({texture->texture.get(), nerith::RenderTextureLayout::GENERAL});
        }
        list->barriers(nerith::RenderBarrierStage::GRAPHICS | nerith::RenderBarrierStage::COMPUTE, nullptr, 0,
                       toRead.data(), uint32_t(toRead.size()));
        if (decode) {
            // The set is created on first use and rewritten on every decode, pointing at this
            // hand-over's two textures.
            if (decodeSet == nullptr) {
                decodeSet = std::make_unique<Kova::TextureDecodeDescriptorSet>(device);
            }
            nerith::RenderDescriptorSet* set = decodeSet->descriptorSet.get();
            set->setTexture(decodeSet->TMEM, texture->tmemTexture.get(), nerith::RenderTextureLayout::SHADER_READ);
            set->setTexture(decodeSet->RGBA32, texture->texture.get(), nerith::RenderTextureLayout::GENERAL);
            const Kova::PipelineRecord& decoder = library->textureDecode;
            if (decoder.pipeline != nullptr) {
                list->setPipeline(decoder.pipeline.get());
                list->setComputePipelineLayout(decoder.pipelineLayout.get());
            }
            // The field order must match DecodeConstants, because the struct is pushed as raw
            // bytes.
            DecodeConstants constants = {
                {texture->width, texture->height}, loadTile.fmt, loadTile.siz,    uint32_t(loadTile.tmem) * 8,
                uint32_t(loadTile.line) * 8,       tlut,         loadTile.palette};
            list->setComputePushConstants(0, &constants, 0, sizeof(constants));
            list->setComputeDescriptorSet(set, 0);
            // Example: a width of 33 needs (33 + 7) / 8 = 5 groups.
            list->dispatch((texture->width + 7) / 8, (texture->height + 7) / 8, 1);
            // After the dispatch, the decoded texture becomes readable so it can be sampled later.
            const nerith::RenderTextureBarrier decoded = {texture->texture.get(),
                                                          nerith::RenderTextureLayout::SHADER_READ};
            list->barriers(nerith::RenderBarrierStage::GRAPHICS | nerith::RenderBarrierStage::COMPUTE, nullptr, 0,
                           &decoded, 1);
        }
        list->end();
        // The work runs and completes here, so the texture is already in the map when the call
        // returns.
        worker.execute();
        worker.wait();

        std::lock_guard<std::mutex> lock(mutex);
        textureMap.add(hash, creationFrame, std::move(texture));
    }

    // Every hand-over is complete when it returns.
    void waitForUploads() override { waitCount++; }

    bool useTexture(uint64_t hash, uint64_t submissionFrame, uint32_t& index, Kova::float2& scale,
                    Kova::float3& dimensions, bool& hasReplacement, bool& hasMipmaps, bool& halfTexelShift) override {
        std::lock_guard<std::mutex> lock(mutex);
        return textureMap.use(hash, submissionFrame, index, scale, dimensions, hasReplacement, hasMipmaps,
                              halfTexelShift);
    }

    // Only the index is returned; the other outputs of useTexture are discarded.
    bool useTextureIndex(uint64_t hash, uint64_t submissionFrame, uint32_t& index) override {
        Kova::float2 scale;
        Kova::float3 dimensions;
        bool hasReplacement = false, hasMipmaps = false, halfTexelShift = false;
        return useTexture(hash, submissionFrame, index, scale, dimensions, hasReplacement, hasMipmaps, halfTexelShift);
    }

    Kova::Texture* getTexture(uint32_t index) override {
        std::lock_guard<std::mutex> lock(mutex);
        return textureMap.getTexture(index);
    }

    bool evict(uint64_t submissionFrame, std::vector<uint64_t>& evictedHashes) override {
        std::lock_guard<std::mutex> lock(mutex);
        return textureMap.evict(submissionFrame, evictedHashes);
    }

    void incrementLock() override {
        std::lock_guard<std::mutex> lock(mutex);
        lockCount++;
    }

    // While any lock is held, textures the map has evicted are kept alive. They are freed when the
    // count returns to zero.
    void decrementLock() override {
        std::lock_guard<std::mutex> lock(mutex);
        lockCount--;
        if (lockCount == 0) {
            textureMap.evictedTextures.clear();
        }
    }

    // No texture pack is ever loaded here: a test names the hashes that have a replacement.
    bool hasReplacement(uint64_t hash) override {
        std::lock_guard<std::mutex> lock(mutex);
        return std::find(replacedHashes.begin(), replacedHashes.end(), hash) != replacedHashes.end();
    }

    void copyTextureLists(Kova::TextureListCopy& copy) override {
        std::lock_guard<std::mutex> lock(mutex);
        copy.copyFrom(textureMap);
    }

    nerith::RenderDevice* device;
    const Kova::ShaderLibrary* library;
    // Tests fill this list to set which hashes hasReplacement reports.
    std::vector<uint64_t> replacedHashes;
    Kova::RenderWorker worker;
    Kova::TextureMap textureMap;
    // Every hash handed over, in order.
    std::vector<uint64_t> handedOver;
    // Counts calls to waitForUploads.
    uint32_t waitCount = 0;

private:
    std::mutex mutex;
    int32_t lockCount = 0;
    std::unique_ptr<nerith::RenderBuffer> uploadBuffer;
    std::unique_ptr<Kova::TextureDecodeDescriptorSet> decodeSet;
};

} // namespace kova_testing
