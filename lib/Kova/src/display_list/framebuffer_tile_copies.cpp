// Framebuffers sampled as textures: the TMEM regions that remember which TMEM words came
// from a framebuffer, the rectangle a load covers, tile copies of render targets and their
// reinterpretations, and the recording of a list of framebuffer operations.
#include <kova/framebuffer_manager.h>
#include <kova/render_target.h>
#include <kova/render_target_manager.h>
#include <kova/render_worker.h>
#include <kova/shader_library.h>
#include <kova/target_size.h>
#include <kova/texture.h>
#include <kova/texture_services.h>

#include <xxhash.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace Kova {

namespace {

namespace TileCopyBarrierStage = nerith::RenderBarrierStage;
using TileCopyLayout = nerith::RenderTextureLayout;

// Rounds up to a multiple of 32: 33 gives 64, 32 stays 32, 0 stays 0.
uint32_t roundUp32(uint32_t value) {
    return (value + 31u) & ~31u;
}

// memcpy lets values sit at offsets that are not aligned for T.
template <typename T> void putAt(uint8_t* bytes, uint32_t offset, const T& value) {
    std::memcpy(bytes + offset, &value, sizeof(T));
}

template <typename T> T readAt(const uint8_t* bytes, uint32_t offset) {
    T value;
    std::memcpy(&value, bytes + offset, sizeof(T));
    return value;
}

// lroundf rounds half away from zero. Sizes are clamped to 1..16384, so 0.4 still gives 1;
// positions may be 0.
uint32_t scaledSize(float value) {
    return uint32_t(std::clamp<long>(lroundf(value), 1, 16384));
}

uint32_t scaledPosition(float value) {
    return uint32_t(std::clamp<long>(lroundf(value), 0, 16384));
}

// The push constants of the texture copy and of the reinterpretation.
struct TextureCopyConstants {
    // In recordOperations these hold the copy's top-left pixel in the source target and the copied
    // width and height in pixels, which also set the viewport.
    float uvScroll[2];
    float uvScale[2];
};

struct ReinterpretConstants {
    uint32_t resolution[2];
    float sampleScale;
    uint32_t srcSiz;
    uint32_t srcFmt;
    uint32_t dstSiz;
    uint32_t dstFmt;
    uint32_t tlutFormat;
    uint32_t ditherPattern;
    uint32_t ditherRandomSeed;
    uint32_t ditherOffset[2];
    uint32_t usesHDR;
};
// Keeps the push-constant block at 52 bytes, thirteen 4-byte fields without padding.
static_assert(sizeof(ReinterpretConstants) == 52);

struct CopyDraw {
    nerith::RenderTexture* source = nullptr;
    nerith::RenderTexture* destination = nullptr;
    nerith::RenderFramebuffer* framebuffer = nullptr;
    nerith::RenderDescriptorSet* set = nullptr;
    TextureCopyConstants constants = {};
};

struct ReinterpretDispatch {
    nerith::RenderTexture* source = nullptr;
    nerith::RenderTexture* destination = nullptr;
    ReinterpretConstants constants = {};
    nerith::RenderDescriptorSet* set = nullptr;
};

// The recorder's lists, per thread, emptied on every recording.
struct OperationLists {
    std::vector<CopyDraw> copies;
    std::vector<RenderTarget*> readTargets;
    std::vector<ReinterpretDispatch> dispatches;
    std::vector<nerith::RenderTexture*> newTextures;
    std::vector<nerith::RenderTextureBarrier> barriers;

    void clear() {
        copies.clear();
        readTargets.clear();
        dispatches.clear();
        newTextures.clear();
        barriers.clear();
    }
};

// Copy draws render into the texture, and the reinterpretation compute pass writes it as storage.
std::unique_ptr<nerith::RenderTexture> createCopyTexture(nerith::RenderDevice* device, uint32_t width, uint32_t height,
                                                         bool usesHDR) {
    return device->createTexture(nerith::RenderTextureDesc::Texture2D(
        width, height, RenderTarget::colorTargetFormat(usesHDR),
        nerith::RenderTextureFlag::RENDER_TARGET | nerith::RenderTextureFlag::STORAGE |
            nerith::RenderTextureFlag::UNORDERED_ACCESS));
}

} // namespace

// Hashes the key's raw bytes, so keys hash alike only when every byte matches; computeTileRegion
// value-initializes a key before filling it.
uint64_t TileCopyKey::hash() const {
    return XXH3_64bits(this, sizeof(TileCopyKey));
}

TileCopyKey FramebufferOperation::key() const {
    TileCopyKey key;
    std::memcpy(&key, payload, sizeof(TileCopyKey));
    return key;
}

void FramebufferOperation::setKey(const TileCopyKey& key) {
    std::memcpy(payload, &key, sizeof(TileCopyKey));
}

// The record's bytes from offset 8 on, as one array.
ReinterpretParams FramebufferOperation::reinterpretParams() const {
    // Layout of the 64 bytes: sourceId at 0–7, sizes and formats at 8, 9, 24 and 25, destinationId
    // at 16–23, ulScale at 26–27, shifts at 28–35, masks at 36–43, tlutHash at 48–55 and
    // paletteFormat at 56–59.
    uint8_t bytes[64];
    std::memcpy(bytes, &address, 16);
    std::memcpy(bytes + 16, payload, 48);
    ReinterpretParams p;
    p.sourceId = readAt<uint64_t>(bytes, 0);
    p.sourceSiz = bytes[8];
    p.sourceFmt = bytes[9];
    p.destinationId = readAt<uint64_t>(bytes, 16);
    p.destinationSiz = bytes[24];
    p.destinationFmt = bytes[25];
    p.ulScaleS = bytes[26];
    p.ulScaleT = bytes[27];
    p.texelShift[0] = readAt<uint32_t>(bytes, 28);
    p.texelShift[1] = readAt<uint32_t>(bytes, 32);
    p.texelMask[0] = readAt<uint32_t>(bytes, 36);
    p.texelMask[1] = readAt<uint32_t>(bytes, 40);
    p.tlutHash = readAt<uint64_t>(bytes, 48);
    p.paletteFormat = readAt<int32_t>(bytes, 56);
    return p;
}

void FramebufferOperation::setReinterpretParams(const ReinterpretParams& p) {
    // Zero-initialized, so the bytes no field uses (10–15, 44–47, 60–63) are written as zero.
    uint8_t bytes[64] = {};
    putAt(bytes, 0, p.sourceId);
    bytes[8] = p.sourceSiz;
    bytes[9] = p.sourceFmt;
    putAt(bytes, 16, p.destinationId);
    bytes[24] = p.destinationSiz;
    bytes[25] = p.destinationFmt;
    bytes[26] = p.ulScaleS;
    bytes[27] = p.ulScaleT;
    putAt(bytes, 28, p.texelShift[0]);
    putAt(bytes, 32, p.texelShift[1]);
    putAt(bytes, 36, p.texelMask[0]);
    putAt(bytes, 40, p.texelMask[1]);
    putAt(bytes, 48, p.tlutHash);
    putAt(bytes, 56, p.paletteFormat);
    std::memcpy(&address, bytes, 16);
    std::memcpy(payload, bytes + 16, 48);
}

void FramebufferManager::insertTMEMRegions(uint32_t framebufferAddress, uint32_t tmemWord, uint32_t count,
                                           uint32_t mask, bool bothHalves, bool fromDrawnRows,
                                           std::vector<TMEMRegion*>* inserted) {
    // Only start is masked; end = start + count can pass mask + 1. With bothHalves set, a second
    // region is placed 256 words up.
    const uint32_t start = tmemWord & mask;
    for (uint32_t half = 0; half < (bothHalves ? 2u : 1u); half++) {
        TMEMRegion region;
        region.start = start + half * 256;
        region.end = region.start + count;
        region.key.address = framebufferAddress;
        region.fromDrawnRows = fromDrawnRows ? 1 : 0;
        // Newer regions go to the front, and findTileCopyForTile walks from the front, so the
        // newest matching region wins. Only the key's address is set here; callers fill the rest
        // through inserted.
        TMEMRegions.push_front(region);
        if (inserted != nullptr) {
            inserted->push_back(&TMEMRegions.front());
        }
    }
}

void FramebufferManager::eraseTMEMRange(uint32_t tmemWord, uint32_t count, uint32_t mask) {
    // Removes regions inside [a, e) and trims those partly inside. A region spanning both ends
    // becomes a head and a tail, with the tail added at the back; it starts at e, so it no longer
    // overlaps. Every trimmed piece loses its key and cannot match a tile copy, but keeps its id
    // and fromDrawnRows.
    const auto erase = [this](uint32_t a, uint32_t e) {
        if (a >= e) {
            return;
        }
        for (auto it = TMEMRegions.begin(); it != TMEMRegions.end();) {
            TMEMRegion& region = *it;
            if (region.end <= a || region.start >= e) {
                ++it;
                continue;
            }
            if (a <= region.start && region.end <= e) {
                it = TMEMRegions.erase(it);
                continue;
            }
            if (region.start < a && e < region.end) {
                TMEMRegion tail = region;
                tail.start = e;
                tail.key = TileCopyKey{};
                region.end = a;
                region.key = TileCopyKey{};
                TMEMRegions.push_back(tail);
            } else if (region.start < a) {
                region.end = a;
                region.key = TileCopyKey{};
            } else {
                region.start = e;
                region.key = TileCopyKey{};
            }
            if (region.start >= region.end) {
                it = TMEMRegions.erase(it);
            } else {
                ++it;
            }
        }
    };
    const uint32_t size = mask + 1;
    const uint32_t start = tmemWord & mask;
    // A range that runs past the end wraps: with mask 511, start 500 and count 30 it clears
    // 500..512 and then 0..18.
    if (start + count > size) {
        erase(start, size);
        erase(0, std::min(start + count - size, start));
    } else {
        erase(start, start + count);
    }
}

// Keys stay; only the drawn-rows marks are cleared.
void FramebufferManager::clearTMEMRegionFlags() {
    for (TMEMRegion& region : TMEMRegions) {
        region.fromDrawnRows = 0;
    }
}

// Maps the RDRAM range [loadStart, loadEnd) onto a pixel rectangle of fb, and returns false when
// it is not one. A load that starts before fb moves forward by whole rows: rowBytes 640, fb at
// 0x1000 and a load at 0x0F00 give start 0x1180, offset 384, and left pixel 192 at siz 2.
bool FramebufferManager::computeTileRegion(const Framebuffer& fb, uint32_t loadStart, uint32_t loadEnd,
                                           uint32_t lineWidth, uint32_t rows, TileCopyKey& key) const {
    const uint32_t rowBytes = fb.bytesForWidth(fb.width);
    // Per-pixel bytes: siz 0 and 1 give 1, siz 2 gives 2, siz 3 gives 4. For siz 0 a byte column
    // is doubled into pixels by `doubling`.
    const uint32_t pixelBytes = fb.siz == 0 ? 1 : (1u << fb.siz) >> 1;
    if (rowBytes == 0) {
        return false;
    }
    uint64_t start = loadStart;
    if (start < fb.addressStart) {
        start += (uint64_t(fb.addressStart - start) + rowBytes - 1) / rowBytes * rowBytes;
    }
    if (start >= fb.addressEnd || start >= loadEnd) {
        return false;
    }
    const uint32_t offset = uint32_t(start - fb.addressStart);
    if (offset % pixelBytes != 0) {
        return false;
    }
    const uint32_t endOffset = std::min(fb.addressEnd, loadEnd) - fb.addressStart;
    // A partly covered last row still counts.
    const uint32_t endRow = endOffset / rowBytes + (endOffset % rowBytes != 0 ? 1 : 0);
    const uint32_t top = offset / rowBytes;
    const uint32_t columnByte = offset % rowBytes;
    const uint32_t doubling = fb.siz == 0 ? 1 : 0;
    const uint32_t left = (columnByte / pixelBytes) << doubling;
    // Without a line width, the rectangle runs to the end of the row.
    uint32_t right = lineWidth != 0 ? left + lineWidth
                                    : (columnByte / pixelBytes + (rowBytes - columnByte) / pixelBytes) << doubling;
    uint32_t bottom;
    if (rows != 0) {
        bottom = top + rows;
    } else {
        const uint64_t loadBytes = loadEnd - start;
        // Without a row count, a load of more than one row must start at a row's start to
        // be a rectangle.
        if (loadBytes > rowBytes && columnByte != 0) {
            return false;
        }
        // Less than a row counts as one row; otherwise whole rows, rounded down.
        const uint32_t rowsLoaded = loadBytes < rowBytes ? 1 : uint32_t(loadBytes / rowBytes);
        bottom = top + rowsLoaded;
    }
    right = std::min(right, fb.width);
    // Clipped to fb's width and height and to the end of the load range; an empty result gives
    // false.
    bottom = std::min({bottom, fb.height, endRow});
    if (top >= bottom || left >= right) {
        return false;
    }
    key = TileCopyKey{};
    key.address = fb.addressStart;
    key.siz = fb.siz;
    key.fmt = fb.fmt;
    key.left = left;
    key.top = top;
    key.right = right;
    key.bottom = bottom;
    key.lineWidth = lineWidth != 0 ? lineWidth : right - left;
    key.ditherPattern = fb.dominantDither();
    return true;
}

// Returns the first region, counted from the newest, that wholly contains [tmemStart, tmemEnd) and
// has a valid key. readsDrawnRows covers only regions seen before that point. A siz difference is
// accepted when line widths scale by the same power of two, for example key siz 2 with line width
// 64 and tile siz 1 with 128, which doubles the width. Any other mismatch ends the search with no
// match.
TileCopyMatch FramebufferManager::findTileCopyForTile(uint32_t tmemStart, uint32_t tmemEnd, uint32_t lineWidth,
                                                      uint8_t siz, uint8_t fmt, bool paletteInUse,
                                                      uint32_t paletteIndex) const {
    TileCopyMatch match;
    bool readsDrawnRows = false;
    const auto overlapsDrawn = [this](uint32_t a, uint32_t e) {
        for (const TMEMRegion& region : TMEMRegions) {
            if (region.fromDrawnRows != 0 && region.start < e && a < region.end) {
                return true;
            }
        }
        return false;
    };
    const bool rgba32 = fmt == 0 && siz == 3;
    for (const TMEMRegion& region : TMEMRegions) {
        if (region.fromDrawnRows != 0 && region.start < tmemEnd && tmemStart < region.end) {
            readsDrawnRows = true;
        }
        if (!region.key.isValid() || tmemStart < region.start || region.end < tmemEnd) {
            continue;
        }
        const TileCopyKey& key = region.key;
        uint32_t width = key.right - key.left;
        uint32_t matchLineWidth = lineWidth;
        bool reinterpret;
        // For two siz 2 images, fmt 0 and 5 count as alike; at other sizes, key siz 1 or a
        // different fmt calls for reinterpretation.
        if (siz == 2 && key.siz == 2) {
            const auto colorOrDepth = [](uint8_t f) { return f == 0 || f == 5; };
            reinterpret = !(fmt == key.fmt || (colorOrDepth(fmt) && colorOrDepth(key.fmt)));
        } else {
            reinterpret = key.siz == 1 || fmt != key.fmt;
        }
        if (lineWidth != key.lineWidth || siz != key.siz) {
            if (siz < key.siz && lineWidth == key.lineWidth << (key.siz - siz)) {
                width <<= key.siz - siz;
            } else if (siz > key.siz && key.lineWidth == lineWidth << (siz - key.siz)) {
                width >>= siz - key.siz;
                matchLineWidth = key.lineWidth >> (siz - key.siz);
            } else {
                match.readsDrawnRows = readsDrawnRows ? 1 : 0;
                return match;
            }
            reinterpret = true;
        }
        // An rgba32 tile matches only if another region with the same id covers the same range 256
        // words higher.
        if (rgba32) {
            const bool partner = std::any_of(TMEMRegions.begin(), TMEMRegions.end(), [&](const TMEMRegion& other) {
                return &other != &region && other.id == region.id && other.start <= tmemStart + 256 &&
                       tmemEnd + 256 <= other.end;
            });
            if (!partner) {
                match.readsDrawnRows = readsDrawnRows ? 1 : 0;
                return match;
            }
        }
        match.id = region.id;
        match.width = width;
        match.height = key.bottom - key.top;
        match.lineWidth = matchLineWidth;
        match.siz = key.siz;
        match.fmt = key.fmt;
        match.needsReinterpretation = reinterpret ? 1 : 0;
        match.readsDrawnRows = readsDrawnRows ? 1 : 0;
        return match;
    }
    // With no match and a palette in use, drawn rows are also searched where the palette is read:
    // the upper range for rgba32, words 256–512 for siz above 0, or 16 words for siz 0, for
    // example 304–320 at palette index 3.
    if (paletteInUse && !readsDrawnRows) {
        if (rgba32) {
            readsDrawnRows = overlapsDrawn(tmemStart + 256, tmemEnd + 256);
        } else if (siz != 0) {
            readsDrawnRows = overlapsDrawn(256, 512);
        } else {
            readsDrawnRows = overlapsDrawn(256 + paletteIndex * 16, 256 + paletteIndex * 16 + 16);
        }
    }
    match.readsDrawnRows = readsDrawnRows ? 1 : 0;
    return match;
}

uint64_t FramebufferManager::allocateTileCopy(uint32_t width, uint32_t height) {
    // The size is rounded up before matching: 100 by 50 looks for a 128 by 64 copy.
    const uint32_t allocatedWidth = roundUp32(width);
    const uint32_t allocatedHeight = roundUp32(height);
    TileCopy* chosen = nullptr;
    uint64_t largest = 0;
    for (auto& [id, copy] : tileCopies) {
        largest = std::max(largest, id);
        // Of the free copies of that size, the lowest id.
        if ((chosen == nullptr || id < chosen->id) && copy.generation != generation &&
            copy.allocatedWidth == allocatedWidth && copy.allocatedHeight == allocatedHeight) {
            chosen = &copy;
        }
    }
    // With no free copy, the new id is one above the largest, so an empty map starts at 1. A
    // texture is made later, in the prepare step.
    if (chosen == nullptr) {
        chosen = &tileCopies[largest + 1];
        chosen->id = largest + 1;
        chosen->allocatedWidth = allocatedWidth;
        chosen->allocatedHeight = allocatedHeight;
    }
    chosen->width = width;
    chosen->height = height;
    // Stamped with the current generation, the copy stays taken until resetForWorkload moves
    // generation on.
    chosen->generation = generation;
    return chosen->id;
}

FramebufferOperation FramebufferManager::makeTileCopyOperation(uint64_t id, const TileCopyKey& key) {
    FramebufferOperation operation;
    operation.type = FramebufferOperation::CreateTileCopy;
    operation.address = key.address;
    operation.id = id;
    operation.setKey(key);
    return operation;
}

FramebufferOperation FramebufferManager::makeReinterpretOperation(const ReinterpretParams& params) {
    FramebufferOperation operation;
    operation.type = FramebufferOperation::ReinterpretTile;
    operation.setReinterpretParams(params);
    return operation;
}

void FramebufferManager::clearTileCopies() {
    tileCopies.clear();
}

void FramebufferManager::prepareOperations(RenderWorker* worker, const std::vector<FramebufferOperation>& operations,
                                           const float scale[2], RenderTargetManager& targets,
                                           std::unordered_set<RenderTarget*>* resizedTargets) {
    // WriteChanges needs no preparation. A reinterpretation whose source copy is prepared earlier
    // in the same list finds that source's texture.
    for (const FramebufferOperation& operation : operations) {
        if (operation.type == FramebufferOperation::ReinterpretTile) {
            prepareReinterpretation(worker, operation, targets.usesHDR);
        } else if (operation.type == FramebufferOperation::CreateTileCopy) {
            prepareTileCopy(worker, operation, scale, targets, resizedTargets);
        }
    }
}

// Scales the key's rectangle: a 64 by 32 rectangle at scale 2 becomes 128 by 64, placed at twice
// the key's left and top. Sampling fields are reset to their defaults. A missing record marks the
// copy invalid, and recordOperations then skips it.
void FramebufferManager::prepareTileCopy(RenderWorker* worker, const FramebufferOperation& operation,
                                         const float scale[2], RenderTargetManager& targets,
                                         std::unordered_set<RenderTarget*>* resizedTargets) {
    TileCopy& copy = tileCopies[operation.id];
    copy.id = operation.id;
    Framebuffer* fb = find(operation.address);
    if (fb == nullptr) {
        copy.invalid = 1;
        return;
    }
    const TileCopyKey key = operation.key();
    const uint32_t width = scaledSize(float(key.right - key.left) * scale[0]);
    const uint32_t height = scaledSize(float(key.bottom - key.top) * scale[1]);
    copy.left = scaledPosition(float(key.left) * scale[0]);
    copy.top = scaledPosition(float(key.top) * scale[1]);
    copy.width = width;
    copy.height = height;
    copy.address = operation.address;
    copy.ulScaleS = 1;
    copy.ulScaleT = 1;
    copy.texelShift[0] = copy.texelShift[1] = 0;
    copy.texelMask[0] = copy.texelMask[1] = 0xFFFFFFFFu;
    copy.ditherOffset[0] = copy.left;
    copy.ditherOffset[1] = copy.top;
    copy.ditherPattern = key.ditherPattern;
    copy.sampleScale = 1.0f;
    copy.refillColor = 0;
    copy.refillDepth = 0;
    copy.invalid = 0;

    nerith::RenderDevice* device = worker->device;
    // Texture and framebuffer are rebuilt together, only when too small, and never shrink.
    if (copy.allocatedWidth < width || copy.allocatedHeight < height) {
        copy.framebuffer.reset();
        copy.texture.reset();
    }
    if (copy.texture == nullptr) {
        copy.allocatedWidth = std::max(copy.allocatedWidth, roundUp32(width));
        copy.allocatedHeight = std::max(copy.allocatedHeight, roundUp32(height));
        copy.texture = createCopyTexture(device, copy.allocatedWidth, copy.allocatedHeight, targets.usesHDR);
        // newTexture makes recordOperations add a barrier and discard the texture before its first
        // write.
        copy.newTexture = 1;
    }
    if (copy.framebuffer == nullptr) {
        const nerith::RenderTexture* colors[] = {copy.texture.get()};
        nerith::RenderFramebufferDesc desc;
        desc.colorAttachments = colors;
        desc.colorAttachmentsCount = 1;
        copy.framebuffer = device->createFramebuffer(desc);
    }

    const ScaledTargetSize size = computeScaledTargetSize(fb->width, fb->height, float2{scale[0], scale[1]});
    // A target that had to be resized has lost its contents, so refill makes recordOperations
    // clear it and upload it again from the snapshot.
    const auto prepareTarget = [&](uint32_t usage, uint8_t& refill) {
        RenderTarget* target = targets.get(RenderTargetKey(fb->addressStart, fb->width, fb->siz, usage));
        if (target->resize(worker, size.width, size.height)) {
            target->resolutionScale[0] = scale[0];
            target->resolutionScale[1] = scale[1];
            if (resizedTargets != nullptr) {
                resizedTargets->insert(target);
            }
            refill = 1;
        }
    };
    prepareTarget(RenderTarget::UsageColor, copy.refillColor);
    if (fb->usedAsDepth != 0) {
        prepareTarget(RenderTarget::UsageDepth, copy.refillDepth);
    }
}

// The destination width follows the siz difference: a source 128 wide at siz 2 gives 256 at siz 1
// with sample scale 0.5, or 64 at siz 3 with scale 2. Height is kept. With no source texture, the
// source is marked invalid and the destination is left untouched.
void FramebufferManager::prepareReinterpretation(RenderWorker* worker, const FramebufferOperation& operation,
                                                 bool usesHDR) {
    const ReinterpretParams p = operation.reinterpretParams();
    TileCopy& source = tileCopies[p.sourceId];
    source.id = p.sourceId;
    if (source.texture == nullptr) {
        source.invalid = 1;
        return;
    }
    source.invalid = 0;
    uint32_t width = source.width;
    float sampleScale = 1.0f;
    if (p.destinationSiz > p.sourceSiz) {
        width = source.width >> (p.destinationSiz - p.sourceSiz);
        sampleScale = float(1u << (p.destinationSiz - p.sourceSiz));
    } else if (p.destinationSiz < p.sourceSiz) {
        width = source.width << (p.sourceSiz - p.destinationSiz);
        sampleScale = 1.0f / float(1u << (p.sourceSiz - p.destinationSiz));
    }
    const uint32_t height = source.height;
    const uint32_t ditherOffset[2] = {source.ditherOffset[0], source.ditherOffset[1]};
    const uint32_t ditherPattern = source.ditherPattern;

    // The source reference may move when the destination is inserted.
    TileCopy& destination = tileCopies[p.destinationId];
    destination.id = p.destinationId;
    destination.ulScaleS = p.ulScaleS;
    destination.ulScaleT = p.ulScaleT;
    destination.texelShift[0] = p.texelShift[0];
    destination.texelShift[1] = p.texelShift[1];
    destination.texelMask[0] = p.texelMask[0];
    destination.texelMask[1] = p.texelMask[1];
    // Clamped so that shifting never gives 0 (a 1-wide source shifted down gives 1).
    destination.width = std::clamp<uint32_t>(width, 1, 16384);
    destination.height = std::clamp<uint32_t>(height, 1, 16384);
    destination.sampleScale = sampleScale;
    destination.ditherOffset[0] = ditherOffset[0];
    destination.ditherOffset[1] = ditherOffset[1];
    destination.ditherPattern = ditherPattern;
    destination.invalid = 0;
    if (destination.allocatedWidth < destination.width || destination.allocatedHeight < destination.height) {
        destination.framebuffer.reset();
        destination.texture.reset();
    }
    if (destination.texture == nullptr) {
        destination.allocatedWidth = std::max(destination.allocatedWidth, roundUp32(destination.width));
        destination.allocatedHeight = std::max(destination.allocatedHeight, roundUp32(destination.height));
        destination.texture =
            createCopyTexture(worker->device, destination.allocatedWidth, destination.allocatedHeight, usesHDR);
        destination.newTexture = 1;
    }
}

// Prefers the cached entry's tmemTexture over its texture. A tlutHash of 0 means no palette.
nerith::RenderTexture* FramebufferManager::paletteTexture(RenderWorker* worker, TextureServices* textureCache,
                                                          uint64_t tlutHash, uint64_t frameNumber) {
    if (tlutHash != 0 && textureCache != nullptr) {
        uint32_t index = 0;
        if (textureCache->useTextureIndex(tlutHash, frameNumber, index)) {
            Texture* texture = textureCache->getTexture(index);
            if (texture != nullptr) {
                nerith::RenderTexture* raw =
                    texture->tmemTexture != nullptr ? texture->tmemTexture.get() : texture->texture.get();
                if (raw != nullptr) {
                    return raw;
                }
            }
        }
    }
    // No palette, or one the cache does not hold: a newly made set would otherwise read a
    // descriptor never written.
    if (dummyTLUT == nullptr) {
        // Created once; its barrier to shader-read is recorded on the current command list.
        nerith::RenderTextureDesc desc = nerith::RenderTextureDesc::Texture2D(4, 1, nerith::RenderFormat::R8_UINT, 0);
        dummyTLUT = worker->device->createTexture(desc);
        const nerith::RenderTextureBarrier barrier{dummyTLUT.get(), TileCopyLayout::SHADER_READ};
        worker->commandList->barriers(TileCopyBarrierStage::COMPUTE, nullptr, 0, &barrier, 1);
    }
    return dummyTLUT.get();
}

// Walks the operations and records RAM-change writes and refills at once, while collecting copy
// draws and dispatches. It then records three batches: first-use barriers and discards, copy
// draws, then reinterpretation dispatches. Copies go before dispatches, so a reinterpretation can
// read a copy made from the same list, and each batch ends by moving its outputs to shader-read
// for graphics and compute.
void FramebufferManager::recordOperations(RenderWorker* worker, ScratchTexturePool& pool, const RDRAMSnapshot* snapshot,
                                          const ShaderLibrary* library, TextureServices* textureCache,
                                          const std::vector<FramebufferOperation>& operations,
                                          RenderTargetManager& targets, const float[2], uint32_t pairIndex,
                                          uint64_t frameNumber) {
    thread_local OperationLists lists;
    lists.clear();
    nerith::RenderDevice* device = worker->device;
    nerith::RenderCommandList* list = worker->commandList.get();

    for (const FramebufferOperation& operation : operations) {
        switch (operation.type) {
        case FramebufferOperation::WriteChanges: recordChangeWrite(worker, pool, library, operation, targets); break;
        case FramebufferOperation::CreateTileCopy: {
            auto found = tileCopies.find(operation.id);
            Framebuffer* fb = find(operation.address);
            // Skipped when the copy is unprepared, invalid, or has no texture, or when its record
            // is gone.
            if (found == tileCopies.end() || found->second.invalid != 0 || found->second.texture == nullptr ||
                fb == nullptr) {
                break;
            }
            TileCopy& copy = found->second;
            RenderTarget* color = targets.get(RenderTargetKey(fb->addressStart, fb->width, fb->siz, 1));
            if (color->isEmpty()) {
                break;
            }
            // Clears the target, then uploads the whole record from this pair's snapshot. With no
            // snapshot, as when checkDisplayedFramebuffer passes null, the target is only cleared.
            const auto refill = [&](RenderTarget* target, uint32_t kind, uint8_t fmt) {
                if (kind == 2) {
                    target->clearDepthTarget(worker);
                } else {
                    target->clearColorTarget(worker);
                }
                if (snapshot == nullptr) {
                    return;
                }
                ScratchTexture* scratch =
                    fb->uploadFromSnapshot(worker, *snapshot, pool, kind, fmt, pairIndex, 0, fb->height, library);
                if (scratch != nullptr) {
                    target->copyFromScratchTexture(worker, scratch, fb->width, fb->height, 0, library);
                }
            };
            if (copy.refillColor != 0) {
                refill(color, 1, fb->fmt);
            }
            // A record last used as depth has its modified region converted into the colour target
            // before the copy. Its modified region is cleared even when the depth target is empty.
            if (fb->lastUse == 2) {
                RenderTarget* depth = targets.get(RenderTargetKey(fb->addressStart, fb->width, fb->siz, 2));
                if (!depth->isEmpty()) {
                    if (copy.refillDepth != 0) {
                        refill(depth, 2, 5);
                    }
                    const QuarterPixelRect& r = fb->modifiedRegion;
                    if (!r.isEmpty()) {
                        color->copyFromTargetConverted(
                            worker, depth, uint32_t(std::max(r.left(0), 0)), uint32_t(std::max(r.top(0), 0)),
                            uint32_t(std::max(r.width(0, 1), 0)), uint32_t(std::max(r.height(0, 1), 0)), library);
                    }
                }
                fb->clearModified();
            }
            // Each target is resolved for every copy but listed once for the read barrier. Its
            // descriptor set is made once, bound to the resolved texture.
            color->resolveTarget(worker, library);
            if (std::find(lists.readTargets.begin(), lists.readTargets.end(), color) == lists.readTargets.end()) {
                lists.readTargets.push_back(color);
            }
            if (color->textureDescriptorSet == nullptr) {
                color->textureDescriptorSet = std::make_unique<TextureResolveDescriptorSet>(device);
                color->textureDescriptorSet->descriptorSet->setTexture(
                    color->textureDescriptorSet->gInput, color->getResolvedTexture(), TileCopyLayout::SHADER_READ,
                    color->getResolvedTextureView());
            }
            CopyDraw draw;
            draw.source = color->getResolvedTexture();
            draw.destination = copy.texture.get();
            draw.framebuffer = copy.framebuffer.get();
            draw.set = color->textureDescriptorSet->descriptorSet.get();
            draw.constants.uvScroll[0] = float(copy.left);
            draw.constants.uvScroll[1] = float(copy.top);
            // Clipped to the target's size: colour width 320 with left 256 and width 128 gives 64.
            draw.constants.uvScale[0] = float(std::min(color->width, copy.left + copy.width) - copy.left);
            draw.constants.uvScale[1] = float(std::min(color->height, copy.top + copy.height) - copy.top);
            lists.copies.push_back(draw);
            if (copy.newTexture != 0) {
                lists.newTextures.push_back(copy.texture.get());
                copy.newTexture = 0;
            }
            break;
        }
        case FramebufferOperation::ReinterpretTile: {
            const ReinterpretParams p = operation.reinterpretParams();
            auto source = tileCopies.find(p.sourceId);
            auto destination = tileCopies.find(p.destinationId);
            if (source == tileCopies.end() || source->second.invalid != 0 || source->second.texture == nullptr ||
                destination == tileCopies.end() || destination->second.texture == nullptr) {
                break;
            }
            TileCopy& out = destination->second;
            if (out.newTexture != 0) {
                lists.newTextures.push_back(out.texture.get());
                out.newTexture = 0;
            }
            // Sets are reused by index from reinterpretSetsUsed, which resetReinterpretSets
            // restarts. Every dispatch needs its own set because all of them are recorded before
            // any runs.
            if (reinterpretSetsUsed >= reinterpretSets.size()) {
                reinterpretSets.push_back(std::make_unique<FbReinterpretDescriptorSet>(device));
            }
            FbReinterpretDescriptorSet& set = *reinterpretSets[reinterpretSetsUsed++];
            nerith::RenderDescriptorSet* descriptors = set.descriptorSet.get();
            descriptors->setTexture(set.gInputColor, source->second.texture.get(), TileCopyLayout::SHADER_READ);
            descriptors->setTexture(set.gOutput, out.texture.get(), TileCopyLayout::GENERAL);
            descriptors->setTexture(set.gInputTLUT, paletteTexture(worker, textureCache, p.tlutHash, frameNumber),
                                    TileCopyLayout::SHADER_READ);
            ReinterpretDispatch dispatch;
            dispatch.source = source->second.texture.get();
            dispatch.destination = out.texture.get();
            dispatch.set = descriptors;
            ReinterpretConstants& c = dispatch.constants;
            c.resolution[0] = out.width;
            c.resolution[1] = out.height;
            c.sampleScale = out.sampleScale;
            c.srcSiz = p.sourceSiz;
            c.srcFmt = p.sourceFmt;
            c.dstSiz = p.destinationSiz;
            c.dstFmt = p.destinationFmt;
            // 0 means no palette; otherwise the palette format plus one.
            c.tlutFormat = p.tlutHash != 0 ? uint32_t(p.paletteFormat + 1) : 0;
            c.ditherPattern = out.ditherPattern;
            // The seed changes with the destination id and writeCounter.
            c.ditherRandomSeed = uint32_t(p.destinationId) + uint32_t(writeCounter);
            c.ditherOffset[0] = out.ditherOffset[0];
            c.ditherOffset[1] = out.ditherOffset[1];
            c.usesHDR = library->usesHDR ? 1 : 0;
            lists.dispatches.push_back(dispatch);
            break;
        }
        default: fprintf(stderr, "Unknown framebuffer operation type %u.\n", operation.type); break;
        }
    }

    // New textures move to colour-write and are discarded, so their old contents need not be kept.
    if (!lists.newTextures.empty()) {
        lists.barriers.clear();
        for (nerith::RenderTexture* texture : lists.newTextures) {
            lists.barriers.push_back({texture, TileCopyLayout::COLOR_WRITE});
        }
        list->barriers(TileCopyBarrierStage::GRAPHICS, nullptr, 0, lists.barriers.data(),
                       uint32_t(lists.barriers.size()));
        for (nerith::RenderTexture* texture : lists.newTextures) {
            list->discardTexture(texture);
        }
    }

    if (!lists.copies.empty()) {
        lists.barriers.clear();
        for (const CopyDraw& draw : lists.copies) {
            lists.barriers.push_back({draw.destination, TileCopyLayout::COLOR_WRITE});
        }
        for (RenderTarget* target : lists.readTargets) {
            lists.barriers.push_back({target->getResolvedTexture(), TileCopyLayout::SHADER_READ});
        }
        list->barriers(TileCopyBarrierStage::GRAPHICS, nullptr, 0, lists.barriers.data(),
                       uint32_t(lists.barriers.size()));
        list->setPipeline(library->textureCopy.pipeline.get());
        list->setGraphicsPipelineLayout(library->textureCopy.pipelineLayout.get());
        list->setVertexBuffers(0, nullptr, 0, nullptr);
        // The descriptor set is bound again only when it changes, as when consecutive copies come
        // from different targets.
        nerith::RenderDescriptorSet* bound = nullptr;
        for (const CopyDraw& draw : lists.copies) {
            list->setFramebuffer(draw.framebuffer);
            const nerith::RenderViewport viewport{0.0f, 0.0f, draw.constants.uvScale[0], draw.constants.uvScale[1],
                                                  0.0f, 1.0f};
            // Viewport and scissor cover only the copied area, starting at the copy texture's
            // origin.
            const nerith::RenderRect scissor{0, 0, int32_t(lroundf(draw.constants.uvScale[0])),
                                             int32_t(lroundf(draw.constants.uvScale[1]))};
            list->setViewports(&viewport, 1);
            list->setScissors(&scissor, 1);
            if (draw.set != bound) {
                list->setGraphicsDescriptorSet(draw.set, 0);
                bound = draw.set;
            }
            list->setGraphicsPushConstants(0, &draw.constants, 0, sizeof(draw.constants));
            list->drawInstanced(3, 1, 0, 0);
        }
        lists.barriers.clear();
        for (const CopyDraw& draw : lists.copies) {
            lists.barriers.push_back({draw.destination, TileCopyLayout::SHADER_READ});
        }
        list->barriers(TileCopyBarrierStage::GRAPHICS | TileCopyBarrierStage::COMPUTE, nullptr, 0,
                       lists.barriers.data(), uint32_t(lists.barriers.size()));
    }

    if (!lists.dispatches.empty()) {
        lists.barriers.clear();
        for (const ReinterpretDispatch& dispatch : lists.dispatches) {
            lists.barriers.push_back({dispatch.destination, TileCopyLayout::GENERAL});
        }
        list->barriers(TileCopyBarrierStage::COMPUTE, nullptr, 0, lists.barriers.data(),
                       uint32_t(lists.barriers.size()));
        list->setPipeline(library->fbReinterpret.pipeline.get());
        list->setComputePipelineLayout(library->fbReinterpret.pipelineLayout.get());
        for (const ReinterpretDispatch& dispatch : lists.dispatches) {
            list->setComputeDescriptorSet(dispatch.set, 0);
            list->setComputePushConstants(0, &dispatch.constants, 0, sizeof(dispatch.constants));
            // Groups of 8 by 8, rounded up: 100 by 50 gives 13 by 7.
            list->dispatch((dispatch.constants.resolution[0] + 7) / 8, (dispatch.constants.resolution[1] + 7) / 8, 1);
        }
        lists.barriers.clear();
        for (const ReinterpretDispatch& dispatch : lists.dispatches) {
            lists.barriers.push_back({dispatch.destination, TileCopyLayout::SHADER_READ});
        }
        list->barriers(TileCopyBarrierStage::GRAPHICS | TileCopyBarrierStage::COMPUTE, nullptr, 0,
                       lists.barriers.data(), uint32_t(lists.barriers.size()));
    }
}

// Prepares and records a list in one step, with no set of resized targets, after restarting the
// reinterpret descriptor sets.
void FramebufferManager::prepareAndRecordOperations(RenderWorker* worker, ScratchTexturePool& pool,
                                                    const RDRAMSnapshot* snapshot, const ShaderLibrary* library,
                                                    TextureServices* textureCache,
                                                    const std::vector<FramebufferOperation>& operations,
                                                    RenderTargetManager& targets, const float scale[2],
                                                    uint32_t pairIndex, uint64_t frameNumber) {
    resetReinterpretSets();
    prepareOperations(worker, operations, scale, targets, nullptr);
    recordOperations(worker, pool, snapshot, library, textureCache, operations, targets, scale, pairIndex, frameNumber);
}

} // namespace Kova
