/*
 * Holds the framebuffer records keyed by their RDRAM start address, the map that every member here
 * walks. get creates or refreshes a record when an image is drawn; hashRAM and snapshotRAM read
 * only its hashed bytes that lie below rdramLimit. collectChangedRAM finds records whose RAM hash
 * moved, and uploadChangedRAM turns each one into either a WriteChanges operation or an address to
 * discard. recordChangeWrite later copies such an upload's scratch texture into the render target
 * of the record's last use.
 */
#include <kova/framebuffer_manager.h>
#include <kova/render_target_manager.h>
#include <kova/render_worker.h>
#include <kova/shader_library.h>
#include <kova/workload.h>

#include <xxhash.h>

#include <algorithm>
#include <cstdio>

namespace Kova {

// Bytes in a row of `width` pixels for each siz: siz 0 packs two pixels per byte and rounds down
// (width 5 gives 2), siz 1 takes one byte, siz 2 two, and any other value four.
uint32_t bytesForWidth(uint8_t siz, uint32_t width) {
    switch (siz) {
    case 0: return width / 2;
    case 1: return width;
    case 2: return width * 2;
    default: return width * 4;
    }
}

FramebufferManager::FramebufferManager() = default;
FramebufferManager::~FramebufferManager() = default;

// Looks up the record for address, or inserts one. While width and siz match the previous values,
// the height can only grow within a frame: a 120-row draw after a 240-row draw still gives 240. A
// change of width or siz starts over at the new height and forgets the uploaded rows, because the
// old rows no longer line up with the new layout.
Framebuffer& FramebufferManager::get(uint32_t address, uint8_t siz, uint32_t width, uint32_t height) {
    Framebuffer& record = framebuffers[address];
    record.widthChanged = width != record.width ? 1 : 0;
    record.sizChanged = siz != record.siz ? 1 : 0;
    if (record.widthChanged == 0 && record.sizChanged == 0) {
        height = std::max(height, record.maxHeight);
        record.maxHeight = height;
    } else {
        record.maxHeight = height;
        record.rowsUploaded = 0;
    }
    record.height = height;
    record.siz = siz;
    record.width = width;
    record.addressStart = address;
    record.addressEnd = address + record.bytesForWidth(width) * height;
    return record;
}

// Matches only a record that starts exactly at address; a record that starts earlier and covers
// address is not found.
Framebuffer* FramebufferManager::find(uint32_t address) {
    auto it = framebuffers.find(address);
    return it == framebuffers.end() ? nullptr : &it->second;
}

// With `>=`, a record visited later wins a tie in writeTimestamp, so the result for equal
// timestamps depends on the map's iteration order.
Framebuffer* FramebufferManager::findLatestOverlapping(uint32_t start, uint32_t end) {
    Framebuffer* latest = nullptr;
    for (auto& [address, record] : framebuffers) {
        if (record.overlaps(start, end)) {
            if (latest == nullptr || record.writeTimestamp >= latest->writeTimestamp) {
                latest = &record;
            }
        }
    }
    return latest;
}

// The drawn record itself is never flagged. The flag is only set here and is never cleared.
void FramebufferManager::markOverlapping(const Framebuffer& drawn, uint32_t start, uint32_t end) {
    for (auto& [address, record] : framebuffers) {
        if (&record != &drawn && record.overlaps(start, end)) {
            record.overlapped = 1;
        }
    }
}

// An address with no record is ignored. A pointer taken earlier to an erased record, such as one
// still held in a changed list, must not be used after this call.
void FramebufferManager::discardFramebuffers(const std::vector<uint32_t>& addresses) {
    for (uint32_t address : addresses) {
        framebuffers.erase(address);
    }
}

// Zeroing maxHeight lets the next get take the next frame's first height as it is, instead of
// keeping this frame's largest.
void FramebufferManager::resetFrameCounters() {
    for (auto& [address, record] : framebuffers) {
        record.maxHeight = 0;
        std::fill(std::begin(record.ditherCounts), std::end(record.ditherCounts), 0u);
    }
}

// Moving generation on frees, in allocateTileCopy, every tile copy stamped with the old value.
// Clearing reinterpretCache makes the new workload queue its reinterpretations again.
void FramebufferManager::resetForWorkload() {
    scratchTextures.resetUsage();
    reinterpretCache.clear();
    generation++;
}

namespace {

// The record's hashed bytes inside the image; reports the first cut of a record.
uint32_t readableHashedBytes(Framebuffer& record, uint32_t limit) {
    // The warning prints only when the cut differs from the one stored last time. A record that
    // stays past the image therefore reports once, and reports again only if its cut changes.
    const uint32_t readable = clampToImage(record.addressStart, record.hashedBytes, limit);
    const uint32_t cut = record.hashedBytes - readable;
    if (cut != 0 && record.bytesPastImage != cut) {
        fprintf(stderr, "Framebuffer at 0x%08X reaches %u bytes past the readable memory image; they are left out.\n",
                record.addressStart, cut);
    }
    record.bytesPastImage = cut;
    return readable;
}

} // namespace

// Bytes past rdramLimit never enter the hash, so a change there is not seen.
uint64_t FramebufferManager::hashRAM(Framebuffer& record, const uint8_t* rdram) {
    const uint32_t readable = readableHashedBytes(record, rdramLimit);
    return XXH3_64bits(rdram + record.addressStart, readable);
}

// Stores each record's readable bytes under pairIndex, so later uploads for that pair read RAM as
// it was at this moment even if the game writes to it afterwards.
void FramebufferManager::snapshotRAM(RDRAMSnapshot& snapshot, const uint8_t* rdram, uint32_t pairIndex) {
    for (auto& [address, record] : framebuffers) {
        const uint32_t readable = readableHashedBytes(record, rdramLimit);
        snapshot.add(pairIndex, record.addressStart, rdram + record.addressStart, readable);
    }
}

// changed is emptied first, so it lists only what this call found. With store set, the new hash
// becomes the baseline and the same contents are not reported again; without it, the record keeps
// being reported until something stores the hash.
void FramebufferManager::collectChangedRAM(const uint8_t* rdram, std::vector<Framebuffer*>& changed, bool store) {
    changed.clear();
    for (auto& [address, record] : framebuffers) {
        const uint64_t hash = hashRAM(record, rdram);
        if (hash != record.RAMHash) {
            changed.push_back(&record);
            if (store) {
                record.RAMHash = hash;
            }
        }
    }
}

// Only records drawn since resetFrameCounters (nonzero maxHeight) that have bytes to hash get a
// new baseline; the others keep their old hash.
void FramebufferManager::storeRAMHashes(const uint8_t* rdram) {
    for (auto& [address, record] : framebuffers) {
        if (record.maxHeight != 0 && record.hashedBytes != 0) {
            record.RAMHash = hashRAM(record, rdram);
        }
    }
}

// changedBytes accumulates across calls and is not reset here. Once it reaches a quarter of
// hashedBytes, and discards are enabled, the address is queued for discard instead of being
// written back. For example, hashedBytes 153600 gives a threshold of 38400.
void FramebufferManager::uploadChangedRAM(RenderWorker* worker, Framebuffer* const* records, uint32_t count,
                                          ScratchTexturePool& pool, const uint8_t* rdram, bool discardEnabled,
                                          std::vector<FramebufferOperation>& operations,
                                          std::vector<uint32_t>& discards, const ShaderLibrary* library) {
    for (uint32_t i = 0; i < count; i++) {
        Framebuffer& record = *records[i];
        ScratchTexture* scratch =
            pool.useTexture(worker, record.fmt == 5, record.width, record.height, library->usesHDR);
        // The upload covers width times height rows clipped to the image, which can differ from
        // hashedBytes.
        const uint32_t readable =
            clampToImage(record.addressStart, record.bytesForWidth(record.width) * record.height, rdramLimit);
        const uint32_t changedPixels =
            record.uploadRAM(worker, scratch, rdram + record.addressStart, readable, true, library);
        // The changed pixel count becomes bytes with the record's own siz.
        record.changedBytes += int32_t(record.bytesForWidth(changedPixels));
        if (discardEnabled && uint32_t(record.changedBytes) >= (record.hashedBytes >> 2)) {
            discards.push_back(record.addressStart);
        } else {
            FramebufferOperation operation;
            operation.type = FramebufferOperation::WriteChanges;
            operation.address = record.addressStart;
            operation.id = scratch->id;
            operations.push_back(operation);
        }
    }
}

// Does nothing when the record is gone, was never drawn (lastUse 0), the scratch texture is no
// longer in the pool, or the target is empty. RAM changes therefore land only on GPU contents that
// already exist, in the target of the record's last use.
void FramebufferManager::recordChangeWrite(RenderWorker* worker, ScratchTexturePool& pool, const ShaderLibrary* library,
                                           const FramebufferOperation& operation, RenderTargetManager& targets) {
    Framebuffer* record = find(operation.address);
    if (record == nullptr || record->lastUse == 0) {
        return;
    }
    ScratchTexture* scratch = pool.find(operation.id);
    if (scratch == nullptr) {
        return;
    }
    RenderTarget* target =
        targets.get(RenderTargetKey(record->addressStart, record->width, record->siz, uint32_t(record->lastUse)));
    if (target->isEmpty()) {
        return;
    }
    target->copyFromScratchTexture(worker, scratch, record->width, record->height, 0, library);
}

} // namespace Kova
