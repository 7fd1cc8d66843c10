/*
 * Caches GPU copies of TMEM snapshots keyed by hash and builds sampled textures from them on a
 * dedicated upload thread. Callers queue snapshots with queueGPUUploadTMEM. The thread wakes on
 * queued uploads, replacement requests or stream results, and copies each snapshot into a one-row
 * R8 texture on the copy queue. When asked to, it decodes that texture to RGBA8 with a compute
 * dispatch on the direct queue, which waits on a semaphore the copy submission signals. After
 * waiting for the direct work it adds the textures to the map, and replacements are applied only
 * if packGeneration is unchanged since the batch was taken. Render-side queries all lock
 * textureMapMutex, and evicted textures are released only when the lock count returns to zero.
 */
#include "kova/texture_cache.h"

#include "kova/descriptor_sets.h"
#include "kova/render_worker.h"
#include "kova/shader_library.h"
#include "kova/timing.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace Kova {

namespace texture_cache_detail {

// Numbers in the debug names of the textures the upload thread creates.
std::atomic<uint32_t> tmemTextureCount{0};
std::atomic<uint32_t> decodedTextureCount{0};

// Push constants for the textureDecode compute pipeline, sent as raw bytes with sizeof, so the
// field order and the 32-byte size asserted below are exactly what the shader receives.
struct TextureDecodeCB {
    uint32_t resolution[2];
    uint32_t fmt;
    uint32_t siz;
    uint32_t address;
    uint32_t stride;
    uint32_t tlut;
    uint32_t palette;
};
static_assert(sizeof(TextureDecodeCB) == 32);

} // namespace texture_cache_detail

// Creates the copy-queue command list and fence, the copy-to-direct semaphore and a buffers-only
// UPLOAD pool before starting the upload thread, because every batch the thread runs records and
// allocates with them.
TextureCache::TextureCache(RenderWorker* directWorker, RenderWorker* copyWorker, uint32_t streamThreadCount,
                           const ShaderLibrary* shaderLibrary)
    : shaderLibrary(shaderLibrary), directWorker(directWorker), copyWorker(copyWorker) {
    loaderCommandList = copyWorker->commandQueue->createCommandList();
    loaderCommandFence = copyWorker->device->createCommandFence();
    copyToDirectSemaphore = directWorker->device->createCommandSemaphore();
    nerith::RenderPoolDesc poolDesc;
    poolDesc.heapType = nerith::RenderHeapType::UPLOAD;
    poolDesc.minBlockCount = 0;
    poolDesc.maxBlockCount = 0;
    poolDesc.useLinearAlgorithm = true;
    poolDesc.allowOnlyBuffers = true;
    uploadResourcePool = directWorker->device->createPool(poolDesc);
    // Set before the thread starts, so that a destructor that comes first still stops it.
    uploadThreadRunning = true;
    uploadThread = std::make_unique<std::thread>(&TextureCache::uploadThreadLoop, this);
    // The count is set before any StreamThread is constructed, so each thread sees the full number
    // as it starts.
    activeStreamThreads = int32_t(streamThreadCount);
    for (uint32_t i = 0; i < streamThreadCount; i++) {
        streamThreads.push_back(std::make_unique<StreamThread>(this));
    }
}

// Streams are waited on and destroyed before the upload thread stops, since they feed it results.
// The GPU objects are released only after the thread has joined, because every batch records with
// them.
TextureCache::~TextureCache() {
    waitForStreams(true);
    streamThreads.clear();
    stopUploadThread();
    descriptorSets.clear();
    tmemUploadBuffers.clear();
    replacementUploadBuffers.clear();
    uploadResourcePool.reset();
    copyToDirectSemaphore.reset();
    loaderCommandFence.reset();
    loaderCommandList.reset();
}

// Returns at once if the thread was never started or was already joined, so the destructor may
// call this again.
void TextureCache::stopUploadThread() {
    if (uploadThread == nullptr) {
        return;
    }
    {
        // Cleared under the mutex: the thread either has not tested the flag yet or is
        // already waiting and gets the wake-up.
        std::lock_guard<std::mutex> lock(uploadQueueMutex);
        uploadThreadRunning = false;
    }
    uploadQueueChanged.notify_all();
    uploadThread->join();
    uploadThread.reset();
    // waitForUploads callers blocked on an unfinished queue wake here: their predicate now sees
    // uploadThreadRunning false.
    uploadQueueFinished.notify_all();
}

// Copies at most TMEM_BYTES of the snapshot into the queued entry. A null pointer or zero count
// leaves the bytes empty, and the batch then creates a one-texel TMEM texture with nothing copied
// into it.
void TextureCache::queueGPUUploadTMEM(uint64_t hash, uint64_t creationFrame, const uint8_t* bytes, uint32_t byteCount,
                                      uint32_t width, uint32_t height, uint32_t tlut, const LoadTile& loadTile,
                                      bool decode) {
    TextureUpload upload;
    upload.hash = hash;
    upload.creationFrame = creationFrame;
    // A texture of no width or height would be an image of no size and give infinite
    // replacement scales.
    upload.width = std::max(width, 1u);
    upload.height = std::max(height, 1u);
    upload.tlut = tlut;
    upload.loadTile = loadTile;
    if (bytes != nullptr && byteCount > 0) {
        upload.bytes.assign(bytes, bytes + std::min(byteCount, TMEM_BYTES));
    }
    upload.decode = decode;
    {
        std::lock_guard<std::mutex> lock(uploadQueueMutex);
        uploadQueue.push_back(std::move(upload));
    }
    // Wakes the upload thread, which may be blocked in its wait for new work.
    uploadQueueChanged.notify_all();
}

// The queue becomes empty only after the upload thread has published a batch and erased it, so a
// return means every upload queued before the call is in the map, unless the thread has stopped.
void TextureCache::waitForUploads() {
    std::unique_lock<std::mutex> lock(uploadQueueMutex);
    uploadQueueFinished.wait(lock, [this] { return uploadQueue.empty() || !uploadThreadRunning; });
}

bool TextureCache::useTexture(uint64_t hash, uint64_t submissionFrame, uint32_t& index, float2& scale,
                              float3& dimensions, bool& hasReplacement, bool& hasMipmaps, bool& halfTexelShift) {
    std::lock_guard<std::mutex> lock(textureMapMutex);
    return textureMap.use(hash, submissionFrame, index, scale, dimensions, hasReplacement, hasMipmaps, halfTexelShift);
}

// Same lookup as useTexture for callers that need only the index; the other outputs are filled and
// discarded.
bool TextureCache::useTextureIndex(uint64_t hash, uint64_t submissionFrame, uint32_t& index) {
    float2 scale;
    float3 dimensions;
    bool hasReplacement = false;
    bool hasMipmaps = false;
    bool halfTexelShift = false;
    return useTexture(hash, submissionFrame, index, scale, dimensions, hasReplacement, hasMipmaps, halfTexelShift);
}

Texture* TextureCache::getTexture(uint32_t index) {
    std::lock_guard<std::mutex> lock(textureMapMutex);
    return textureMap.getTexture(index);
}

bool TextureCache::evict(uint64_t submissionFrame, std::vector<uint64_t>& evictedHashes) {
    std::lock_guard<std::mutex> lock(textureMapMutex);
    return textureMap.evict(submissionFrame, evictedHashes);
}

void TextureCache::incrementLock() {
    std::lock_guard<std::mutex> lock(textureMapMutex);
    lockCounter++;
}

// Holders may nest (the upload thread holds one per batch), so evicted textures are freed only
// when the last holder releases.
void TextureCache::decrementLock() {
    std::lock_guard<std::mutex> lock(textureMapMutex);
    lockCounter--;
    if (lockCounter == 0) {
        textureMap.evictedTextures.clear();
    }
}

void TextureCache::copyTextureLists(TextureListCopy& copy) {
    std::lock_guard<std::mutex> lock(textureMapMutex);
    copy.copyFrom(textureMap);
}

void TextureCache::setMemoryLimit(uint64_t limit) {
    std::lock_guard<std::mutex> lock(textureMapMutex);
    textureMap.replacementMap.memoryLimit = limit;
}

void TextureCache::getMemoryStats(uint64_t& used, uint64_t& cached, uint64_t& limit) {
    std::lock_guard<std::mutex> lock(textureMapMutex);
    used = textureMap.replacementMap.usedBytes;
    cached = textureMap.replacementMap.cachedBytes;
    limit = textureMap.replacementMap.memoryLimit;
}

// Each pass takes a snapshot of all pending work under uploadQueueMutex, records and runs it
// without that mutex, then erases the processed uploads and notifies waiters.
void TextureCache::uploadThreadLoop() {
    setCurrentThreadName("Kova Texture");
    std::vector<TextureUpload> uploads;
    std::vector<ReplacementResolvedPath> requests;
    std::vector<StreamResult> results;
    // Read without the mutex; the wait predicate below rechecks it under the lock, so a stop
    // request is never missed.
    while (uploadThreadRunning) {
        uint64_t generation = 0;
        uploads.clear();
        requests.clear();
        results.clear();
        {
            std::unique_lock<std::mutex> lock(uploadQueueMutex);
            uploadQueueChanged.wait(lock, [this] {
                return !uploadThreadRunning || !uploadQueue.empty() || !replacementRequests.empty() ||
                       !streamResults.empty();
            });
            if (!uploadThreadRunning) {
                break;
            }
            // The queue itself keeps its uploads until the batch is published, so that
            // waitForUploads does not return before they are in the map.
            uploads = uploadQueue;
            // Captured under the same lock as the requests, so processBatch can tell whether packs
            // were unloaded after this snapshot.
            generation = packGeneration;
            // Swapping hands the pending requests and results to this pass and leaves the shared
            // vectors empty for producers.
            requests.swap(replacementRequests);
            results.swap(streamResults);
        }
        // Held for the batch: the replacement textures it records barriers and copies on
        // may leave the maps meanwhile (an unload), and must then outlive its recording
        // and its GPU work.
        incrementLock();
        processBatch(uploads, requests, results, generation);
        decrementLock();
        {
            // Uploads queued while the batch ran stay for the next one.
            std::lock_guard<std::mutex> lock(uploadQueueMutex);
            // Only this loop removes entries and queueGPUUploadTMEM only appends, so the batch's
            // uploads are still the front uploads.size() entries.
            uploadQueue.erase(uploadQueue.begin(), uploadQueue.begin() + ptrdiff_t(uploads.size()));
        }
        uploadQueueFinished.notify_all();
    }
}

// First folds finished stream loads into the replacement map and adds the requests that were
// waiting on them. Then it records TMEM copies and replacement copies on the copy list, and
// decodes and barriers on the direct list. It waits for the GPU and publishes the new textures
// and, if the generation still matches, the replacements.
void TextureCache::processBatch(const std::vector<TextureUpload>& uploads,
                                std::vector<ReplacementResolvedPath>& requests, std::vector<StreamResult>& results,
                                uint64_t generation) {
    using namespace texture_cache_detail;
    std::vector<nerith::RenderTextureBarrier> shaderReadBarriers;
    if (!results.empty()) {
        {
            std::lock_guard<std::mutex> lock(textureMapMutex);
            ReplacementMap& replacementMap = textureMap.replacementMap;
            for (StreamResult& result : results) {
                // Stale results are dropped here and again in the pending-request pass below,
                // which uses the same test.
                if (result.generation != packGeneration) {
                    // Read from a pack that was unloaded since: another pack may have its
                    // index and path now. Nothing recorded references the texture.
                    result.texture.reset();
                    continue;
                }
                shaderReadBarriers.push_back({result.texture->texture.get(), nerith::RenderTextureLayout::SHADER_READ});
                // Preloaded bytes are counted only for a path not already loaded, so loading the
                // same file twice does not count its size twice.
                const bool loadedBefore =
                    replacementMap.getLoadedTexture(result.directoryIndex, result.relativePath) != nullptr;
                if (result.preload && !loadedBefore) {
                    replacementMap.usedBytes += result.texture->memorySize;
                    replacementMap.cachedBytes += result.texture->memorySize;
                }
                registerLoadedTexture(std::move(result.texture), result.directoryIndex, result.relativePath,
                                      !result.preload);
            }
        }
        // Requests that waited for these paths can be applied now. The pending requests
        // are emptied after the generation changes, under this mutex.
        std::lock_guard<std::mutex> lock(replacementPathsMutex);
        // For each fresh result, every request waiting on that directory and path joins this
        // batch's requests and is erased, so it is applied once.
        auto& pending = textureMap.replacementMap.pendingRequests;
        for (const StreamResult& result : results) {
            if (result.generation != packGeneration || result.directoryIndex >= pending.size()) {
                continue;
            }
            auto range = pending[result.directoryIndex].equal_range(result.relativePath);
            for (auto it = range.first; it != range.second; ++it) {
                requests.push_back(it->second);
            }
            pending[result.directoryIndex].erase(range.first, range.second);
        }
    }
    // With no uploads, requests or fresh results there is nothing to record, and no command lists
    // are begun.
    if (uploads.empty() && requests.empty() && shaderReadBarriers.empty()) {
        return;
    }

    const size_t count = uploads.size();
    nerith::RenderDevice* copyDevice = copyWorker->device;
    nerith::RenderDevice* directDevice = directWorker->device;
    {
        std::lock_guard<std::mutex> lock(uploadResourcePoolMutex);
        // Upload buffers and descriptor sets are indexed by upload position and grow to the
        // largest batch seen, then are reused. Reuse relies on each batch waiting for the direct
        // queue before the next batch writes them.
        while (tmemUploadBuffers.size() < count) {
            nerith::RenderBufferDesc desc;
            desc.size = TMEM_BYTES;
            desc.heapType = nerith::RenderHeapType::UPLOAD;
            desc.flags = 0;
            desc.committed = false;
            // Without a pool the buffer is allocated directly from the device.
            tmemUploadBuffers.push_back(uploadResourcePool != nullptr ? uploadResourcePool->createBuffer(desc)
                                                                      : directDevice->createBuffer(desc));
        }
    }
    while (descriptorSets.size() < count) {
        descriptorSets.push_back(std::make_unique<TextureDecodeDescriptorSet>(directDevice));
    }

    std::vector<std::unique_ptr<Texture>> newTextures;
    newTextures.reserve(count);
    std::vector<nerith::RenderTextureBarrier> copyBarriers;
    std::vector<nerith::RenderTextureBarrier> directBarriers;
    std::vector<ReplacementToApply> apply;

    nerith::RenderCommandList* copyList = copyWorker->commandList.get();
    copyList->begin();
    for (size_t i = 0; i < count; i++) {
        const TextureUpload& upload = uploads[i];
        auto texture = std::make_unique<Texture>();
        texture->creationFrame = upload.creationFrame;
        texture->format = nerith::RenderFormat::R8_UINT;
        texture->width = upload.width;
        texture->height = upload.height;

        // An empty upload still gets a one-texel texture so that the entry has a valid TMEM
        // texture to bind.
        const uint32_t byteCount = upload.bytes.empty() ? 1u : uint32_t(upload.bytes.size());
        nerith::RenderTextureDesc desc;
        desc.dimension = nerith::RenderTextureDimension::TEXTURE_1D;
        desc.width = byteCount;
        desc.height = 1;
        desc.depth = 1;
        desc.mipLevels = 1;
        desc.arraySize = 1;
        desc.multisampling.sampleCount = 1;
        desc.format = nerith::RenderFormat::R8_UINT;
        desc.flags = 0;
        texture->tmemTexture = copyDevice->createTexture(desc);
        texture->tmemTexture->setName("Texture Cache TMEM #" + std::to_string(tmemTextureCount++));
        texture->tlut = upload.tlut;
        texture->loadTile = upload.loadTile;
        texture->bytes = upload.bytes;
        texture->decode = upload.decode;
        if (!upload.bytes.empty()) {
            nerith::RenderBuffer* buffer = tmemUploadBuffers[i].get();
            std::memcpy(buffer->map(), upload.bytes.data(), upload.bytes.size());
            buffer->unmap();
        }
        // All TMEM textures move to COPY_DEST in one barrier before any copy is recorded.
        copyBarriers.push_back({texture->tmemTexture.get(), nerith::RenderTextureLayout::COPY_DEST});
        newTextures.push_back(std::move(texture));
    }
    if (!copyBarriers.empty()) {
        copyList->barriers(nerith::RenderBarrierStage::COPY, nullptr, 0, copyBarriers.data(),
                           uint32_t(copyBarriers.size()));
    }
    for (size_t i = 0; i < count; i++) {
        const TextureUpload& upload = uploads[i];
        Texture* texture = newTextures[i].get();
        if (!upload.bytes.empty()) {
            const uint32_t byteCount = uint32_t(upload.bytes.size());
            // The footprint is one row of byteCount R8 texels with a row pitch of byteCount: a
            // 4096-byte snapshot fills a 4096×1 texture.
            copyList->copyTextureRegion(
                nerith::RenderTextureCopyLocation::Subresource(texture->tmemTexture.get()),
                nerith::RenderTextureCopyLocation::PlacedFootprint(
                    tmemUploadBuffers[i].get(), nerith::RenderFormat::R8_UINT, byteCount, 1, 1, byteCount));
        }
        // This barrier runs on the direct list, after the copy submission has signalled the
        // semaphore the direct list waits on.
        directBarriers.push_back({texture->tmemTexture.get(), nerith::RenderTextureLayout::SHADER_READ});
        // Decoding needs a writable RGBA8 target. The i-th descriptor set binds the TMEM texture
        // as input and this target in GENERAL layout as output.
        if (upload.decode) {
            texture->texture = directDevice->createTexture(nerith::RenderTextureDesc::Texture2D(
                upload.width, upload.height, nerith::RenderFormat::R8G8B8A8_UNORM,
                nerith::RenderTextureFlag::STORAGE | nerith::RenderTextureFlag::UNORDERED_ACCESS));
            texture->texture->setName("Texture Cache RGBA32 #" + std::to_string(decodedTextureCount++));
            texture->format = nerith::RenderFormat::R8G8B8A8_UNORM;
            nerith::RenderDescriptorSet* set = descriptorSets[i]->descriptorSet.get();
            set->setTexture(descriptorSets[i]->TMEM, texture->tmemTexture.get(),
                            nerith::RenderTextureLayout::SHADER_READ);
            set->setTexture(descriptorSets[i]->RGBA32, texture->texture.get(), nerith::RenderTextureLayout::GENERAL);
            directBarriers.push_back({texture->texture.get(), nerith::RenderTextureLayout::GENERAL});
        }
    }
    {
        // The packs' maps change under the cache mutex while packs load.
        std::lock_guard<std::mutex> lock(textureMapMutex);
        // Appends replacement requests for the new hashes to the batch's own requests, so they are
        // handled in this same batch.
        for (const TextureUpload& upload : uploads) {
            findReplacement(upload.hash, upload.width, upload.height, upload.tlut, upload.loadTile, upload.bytes,
                            upload.decode, requests, 0);
        }
    }
    // May record replacement copies on the still-open copy list and add SHADER_READ barriers and
    // entries to apply.
    for (const ReplacementResolvedPath& request : requests) {
        handleReplacementRequest(request, generation, copyList, shaderReadBarriers, apply);
    }
    copyList->end();
    {
        const nerith::RenderCommandList* lists[] = {copyList};
        nerith::RenderCommandSemaphore* signal[] = {copyToDirectSemaphore.get()};
        // Signals copyToDirectSemaphore so the direct submission below starts only after these
        // copies.
        copyWorker->commandQueue->executeCommandLists(lists, 1, nullptr, 0, signal, 1, nullptr);
    }

    nerith::RenderCommandList* directList = directWorker->commandList.get();
    directList->begin();
    if (!directBarriers.empty()) {
        directList->barriers(nerith::RenderBarrierStage::GRAPHICS | nerith::RenderBarrierStage::COMPUTE, nullptr, 0,
                             directBarriers.data(), uint32_t(directBarriers.size()));
    }
    for (size_t i = 0; i < count; i++) {
        const TextureUpload& upload = uploads[i];
        if (!upload.decode) {
            continue;
        }
        Texture* texture = newTextures[i].get();
        const PipelineRecord& decode = shaderLibrary->textureDecode;
        directList->setPipeline(decode.pipeline.get());
        directList->setComputePipelineLayout(decode.pipelineLayout.get());
        TextureDecodeCB constants;
        constants.resolution[0] = upload.width;
        constants.resolution[1] = upload.height;
        constants.fmt = upload.loadTile.fmt;
        constants.siz = upload.loadTile.siz;
        // Both TMEM fields are multiplied by 8: a tmem of 256 gives an address of 2048, and a line
        // of 4 gives a stride of 32.
        constants.address = uint32_t(upload.loadTile.tmem) * 8;
        constants.stride = uint32_t(upload.loadTile.line) * 8;
        constants.tlut = upload.tlut;
        constants.palette = upload.loadTile.palette;
        directList->setComputePushConstants(0, &constants, 0, sizeof(constants));
        directList->setComputeDescriptorSet(descriptorSets[i]->descriptorSet.get(), 0);
        // The group counts are width/8 and height/8 rounded up: a 20×12 texture dispatches 3×2
        // groups.
        directList->dispatch((upload.width + 7) / 8, (upload.height + 7) / 8, 1);
        // Decoded outputs move to SHADER_READ in the same barrier call as the stream and
        // replacement textures.
        shaderReadBarriers.push_back({texture->texture.get(), nerith::RenderTextureLayout::SHADER_READ});
    }
    if (!shaderReadBarriers.empty()) {
        directList->barriers(nerith::RenderBarrierStage::GRAPHICS | nerith::RenderBarrierStage::COMPUTE, nullptr, 0,
                             shaderReadBarriers.data(), uint32_t(shaderReadBarriers.size()));
    }
    directList->end();
    {
        const nerith::RenderCommandList* lists[] = {directList};
        nerith::RenderCommandSemaphore* wait[] = {copyToDirectSemaphore.get()};
        // Waits on the copy semaphore and signals the direct worker's fence, which
        // directWorker->wait() below relies on.
        directWorker->commandQueue->executeCommandLists(lists, 1, wait, 1, nullptr, 0,
                                                        directWorker->commandFence.get());
    }
    // Blocks until both queues' work for the batch is done, so the upload buffers can be reused or
    // released and the textures are complete before they enter the map.
    directWorker->wait();
    replacementUploadBuffers.clear();

    // Held to the end of the function, so new textures and their replacements appear in the map
    // together.
    std::lock_guard<std::mutex> lock(textureMapMutex);
    for (size_t i = 0; i < count; i++) {
        textureMap.add(uploads[i].hash, uploads[i].creationFrame, std::move(newTextures[i]));
    }
    // An unchanged generation means no unload happened since the snapshot, so the recorded
    // replacements still belong to loaded packs.
    if (packGeneration == generation) {
        for (const ReplacementToApply& replacement : apply) {
            textureMap.replace(replacement.hash, replacement.texture, replacement.halfTexelShift, replacement.counted);
        }
    } else {
        // The packs were unloaded while the batch ran: its replacements belong to packs
        // that are gone, and the reload looked up only the textures already in the map. The
        // batch's new textures are looked up again in the packs loaded now; the textures
        // that were in the map got their requests from the reload. The upload thread finds
        // the new requests before it next waits.
        std::lock_guard<std::mutex> uploadLock(uploadQueueMutex);
        // Requests go straight into the shared replacementRequests under uploadQueueMutex, which
        // the wait predicate checks, so the next pass picks them up.
        for (const TextureUpload& upload : uploads) {
            findReplacement(upload.hash, upload.width, upload.height, upload.tlut, upload.loadTile, upload.bytes,
                            upload.decode, replacementRequests, 0);
        }
    }
    // Evicting unused replacements changes the requested paths.
    std::lock_guard<std::mutex> pathsLock(replacementPathsMutex);
    // Takes replacementPathsMutex too, because eviction changes the requested paths that request
    // handling reads.
    textureMap.replacementMap.evictUnused(textureMap.evictedTextures);
}

} // namespace Kova
