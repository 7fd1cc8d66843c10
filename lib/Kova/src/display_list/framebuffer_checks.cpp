// The state's checks for framebuffers that the game changed in RDRAM by CPU: at the start
// of a display-list batch (every tracked framebuffer) and at a screen update (the one the
// VI shows).
#include <kova/render_worker.h>
#include <kova/state.h>
#include <kova/tmem_hash.h>

#include <xxhash.h>

#include <bit>
#include <cstring>

namespace Kova {

void State::checkFramebufferChanges() {
    if (!framebufferCheckPending) {
        return;
    }
    Workload& workload = currentWorkload();
    framebufferManager.snapshotRAM(workload.ramSnapshot, rdram, workload.currentFramebufferPairIndex());
    framebufferManager.collectChangedRAM(rdram, changedFramebuffers, true);
    RenderWorker* worker = context.framebufferWorker;
    const ShaderLibrary* library = context.shaderLibrary;
    if (!changedFramebuffers.empty() && worker != nullptr && library != nullptr) {
        RenderWorkerScope scope(worker);
        framebufferManager.uploadChangedRAM(worker, changedFramebuffers.data(), uint32_t(changedFramebuffers.size()),
                                            workload.scratchTextures, rdram, true, framebufferOperations,
                                            framebufferDiscards, library);
    }
    // The records are gone after the discard.
    changedFramebuffers.clear();
    framebufferManager.discardFramebuffers(framebufferDiscards);
    framebufferCheckPending = false;
}

bool State::checkDisplayedFramebuffer(const VI& vi, ScratchTexturePool& pool, std::mutex& poolMutex,
                                      std::vector<FramebufferOperation>& operations) {
    RenderWorker* worker = context.framebufferWorker;
    const ShaderLibrary* library = context.shaderLibrary;
    if (!vi.isVisible() || worker == nullptr || library == nullptr) {
        return false;
    }
    Framebuffer* record = framebufferManager.find(vi.fbAddress());
    if (record == nullptr || record->width != vi.outputSize().width || record->siz != vi.fbSiz()) {
        return false;
    }
    const uint64_t hash = framebufferManager.hashRAM(*record, rdram);
    if (hash == record->RAMHash) {
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(poolMutex);
        RenderWorkerScope scope(worker);
        // Only the latest upload is kept as the comparison base: the displayed framebuffer
        // may be uploaded at every screen update without a frame that resets its uploader.
        record->uploader.resetFrame();
        thread_local std::vector<uint32_t> discards;
        Framebuffer* const records[1] = {record};
        framebufferManager.uploadChangedRAM(worker, records, 1, pool, rdram, false, operations, discards, library);
        discards.clear();
        const float scale[2] = {1.0f, 1.0f};
        framebufferManager.prepareAndRecordOperations(worker, pool, nullptr, library, context.textureCache, operations,
                                                      renderTargetManager, scale, 0, submissionFrame);
    }
    record->RAMHash = hash;
    return true;
}

uint64_t State::reinterpretFramebufferTile(FramebufferPair& pair, const DrawCall& call, const DrawCallTile& tile) {
    const TileDescriptor& descriptor = tile.tile;
    // A tile of a smaller pixel size stepping a whole power of two of texels per pixel reads
    // every n-th texel from an offset.
    uint32_t offset = 0;
    int32_t divisor = -1;
    uint8_t flag = 1;
    const int32_t dsdx = call.rectDsdx;
    if (descriptor.siz < tile.framebufferSiz && (dsdx & 0x3FF) == 0 && dsdx > 2047 &&
        std::has_single_bit(uint32_t(dsdx >> 10)) && (descriptor.uls & 3) == 0) {
        const uint32_t n = uint32_t(dsdx >> 10);
        divisor = -int32_t(n);
        offset = (uint32_t(descriptor.uls) / 4) % n;
        if (context.enhancementConfig->reinterpretFixULS &&
            (1u << (tile.framebufferSiz - descriptor.siz)) >= uint32_t(descriptor.uls) / 4) {
            flag = 0;
        }
    }
    uint64_t tlutHash = 0;
    if (tile.tlutMode != 0) {
        const uint16_t start = descriptor.siz == 0 ? uint16_t(2048 + descriptor.palette * 128) : 2048;
        const uint16_t count = descriptor.siz == 0 ? 256 : 2048;
        TextureServices* cache = context.textureCache;
        tlutHash = cache != nullptr ? textureManager.uploadRawTMEM(*this, descriptor, cache, submissionFrame, start,
                                                                   count, count, 1, 0)
                                    : hashTMEMRange(rdp->tmem, start, count);
    }

    // The key, field by field in little-endian order. Besides the source and the sampling it
    // holds the reading's own pixel size, format and palette mode: readings of one copy that
    // differ only in those must not share a result.
    uint8_t key[40] = {};
    key[0] = tile.framebufferSiz;
    key[1] = tile.framebufferFmt;
    key[2] = flag;
    key[3] = 1;
    key[4] = descriptor.siz;
    key[5] = descriptor.fmt;
    key[6] = uint8_t(tile.tlutMode >> 14);
    std::memcpy(key + 8, &offset, 4);
    std::memcpy(key + 12, &divisor, 4);
    std::memcpy(key + 16, &tile.textureHash, 8);
    std::memcpy(key + 24, &tlutHash, 8);
    const uint64_t hash = XXH3_64bits(key, sizeof(key));
    auto cached = framebufferManager.reinterpretCache.find(hash);
    if (cached != framebufferManager.reinterpretCache.end()) {
        return cached->second;
    }
    ReinterpretParams params;
    params.sourceId = tile.textureHash;
    params.sourceSiz = tile.framebufferSiz;
    params.sourceFmt = tile.framebufferFmt;
    params.destinationId = framebufferManager.allocateTileCopy(tile.framebufferWidth, tile.framebufferHeight);
    params.destinationSiz = descriptor.siz;
    params.destinationFmt = descriptor.fmt;
    params.ulScaleS = flag;
    params.ulScaleT = 1;
    params.texelShift[0] = offset;
    params.texelMask[0] = uint32_t(divisor);
    params.tlutHash = tlutHash;
    params.paletteFormat = int32_t(tile.tlutMode);
    pair.startOperations.push_back(FramebufferManager::makeReinterpretOperation(params));
    framebufferManager.reinterpretCache[hash] = params.destinationId;
    return params.destinationId;
}

} // namespace Kova
