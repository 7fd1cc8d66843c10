// Framebuffer bytes between RDRAM and the GPU: uploads decoded (and compared) into scratch
// textures, and readbacks of render targets encoded back into N64 words.
#include <kova/framebuffer_manager.h>
#include <kova/render_target.h>
#include <kova/render_worker.h>
#include <kova/scratch_texture.h>
#include <kova/shader_library.h>
#include <kova/workload.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Kova {

namespace {

namespace RenderBarrierStage = nerith::RenderBarrierStage;
namespace RenderBufferAccess = nerith::RenderBufferAccess;
using nerith::RenderTextureLayout;

// The push constants of the decode and encode passes.
struct FbCommonConstants {
    // Pixel position of the first pixel the pass touches: uploads always start at {0, 0},
    // readbacks at {0, firstRow}, so the shader can index the buffer by absolute row.
    uint32_t offset[2];
    uint32_t resolution[2];
    uint32_t fmt;
    uint32_t siz;
    uint32_t ditherPattern;
    uint32_t ditherRandomSeed;
    uint32_t usesHDR;
};
// Nine 32-bit words; sizeof(FbCommonConstants) is what is pushed, so any field added or reordered
// here changes the block the decode and encode shaders read.
static_assert(sizeof(FbCommonConstants) == 36);

// Bytes in one row for a pixel size code siz of 0 to 3: width << siz halved. For example width 320
// gives 160, 320, 640 and 1280 bytes. At siz 0 an odd width rounds down, so width 3 gives 1 byte.
uint32_t rowBytesOf(uint8_t siz, uint32_t width) {
    return (width << siz) >> 1;
}

// Barrier on a single buffer with no texture transitions, used wherever only one buffer changes
// access.
void bufferBarrier(nerith::RenderCommandList* list, nerith::RenderBarrierStages stages, nerith::RenderBuffer* buffer,
                   nerith::RenderBufferAccessBits access) {
    const nerith::RenderBufferBarrier barrier{buffer, access};
    list->barriers(stages, &barrier, 1, nullptr, 0);
}

} // namespace

// Byte-swaps each whole 32-bit word from source into destination. Bytes past the last whole word
// are copied unchanged. For size 6, bytes 0 to 3 come out reversed and bytes 4 and 5 keep their
// order.
void copySwapped(uint8_t* destination, const uint8_t* source, uint32_t size) {
    const uint32_t words = size / 4;
    for (uint32_t i = 0; i < words; i++) {
        uint32_t word;
        std::memcpy(&word, source + i * 4, 4);
        word = __builtin_bswap32(word);
        std::memcpy(destination + i * 4, &word, 4);
    }
    const uint32_t base = words * 4;
    // When the call works in place, the trailing bytes are already where they belong, so the copy
    // is skipped instead of calling memcpy on the same range.
    if (size > base && destination != source) {
        std::memcpy(destination + base, source + base, size - base);
    }
}

// Element format of a buffer view for a pixel size code: codes 0 and 1 both read single bytes, 2
// reads 16-bit and 3 reads 32-bit words. Any other code gives UNKNOWN.
nerith::RenderFormat framebufferViewFormat(uint8_t siz) {
    switch (siz) {
    case 0:
    case 1: return nerith::RenderFormat::R8_UINT;
    case 2: return nerith::RenderFormat::R16_UINT;
    case 3: return nerith::RenderFormat::R32_UINT;
    default: return nerith::RenderFormat::UNKNOWN;
    }
}

// Replaces the GPU buffer with one of exactly size bytes. Every view, the descriptor set and the
// upload buffer point at the old buffer, so they are dropped first and rebuilt lazily by upload
// and viewFor.
void FramebufferUploadEntry::recreate(nerith::RenderDevice* device, uint32_t size) {
    descriptorSet.reset();
    newInputView.reset();
    previousInputView.reset();
    readbackView.reset();
    uploadBuffer.reset();
    gpuBuffer.reset();
    // 0xFF matches no siz in 0 to 3, so the next viewFor call for each of the three views always
    // builds a fresh one.
    newInputSiz = previousInputSiz = readbackSiz = 0xFF;
    gpuBuffer = device->createBuffer({size, nerith::RenderHeapType::DEFAULT,
                                      nerith::RenderBufferFlag::STORAGE | nerith::RenderBufferFlag::FORMATTED |
                                          nerith::RenderBufferFlag::UNORDERED_ACCESS,
                                      false});
    capacity = size;
}

namespace {

// The view of the entry's buffer for siz, re-created when it was made for another siz.
nerith::RenderBufferFormattedView* viewFor(FramebufferUploadEntry& entry,
                                           std::unique_ptr<nerith::RenderBufferFormattedView>& view, uint8_t& viewSiz,
                                           uint8_t siz) {
    // The view is rebuilt when absent or when made for another siz. Its element format depends on
    // siz, so one view cannot serve two sizes.
    if (view == nullptr || viewSiz != siz) {
        view = entry.gpuBuffer->createBufferFormattedView(framebufferViewFormat(siz));
        viewSiz = siz;
    }
    return view.get();
}

} // namespace

// Carries the last upload of the frame into slot 0 and restarts at 1. The next frame's first
// upload then lands in slot 1 and compares against it. Swapping moves the owned objects without
// copying GPU data. Readback entries restart from zero.
void FramebufferUploader::resetFrame() {
    if (uploadEntriesUsed >= 2) {
        std::swap(uploadEntries[0], uploadEntries[uploadEntriesUsed - 1]);
        uploadEntriesUsed = 1;
    }
    readbackEntriesUsed = 0;
    readbackEntriesConsumed = 0;
}

// Returns the changed-pixel count from the counter when comparing, width * height when not, and 0
// when there are no bytes. A comparing call submits the command list and blocks until the GPU
// finishes.
uint32_t FramebufferUploader::upload(RenderWorker* worker, ScratchTexture* scratch, uint32_t width, uint32_t height,
                                     uint8_t siz, uint8_t fmt, const uint8_t* bytes, bool noCompare,
                                     const ShaderLibrary* library) {
    // Example: 320 x 240 at siz 2 is 240 * 640 = 153600 bytes.
    const uint32_t length = height * rowBytesOf(siz, width);
    // Nothing to decode (an empty buffer cannot be created).
    if (length == 0) {
        return 0;
    }
    nerith::RenderDevice* device = worker->device;
    nerith::RenderCommandList* list = worker->commandList.get();
    // One 4-byte counter, its CPU-readable copy and the clear pass's descriptor set are made on
    // first use and shared by every entry.
    if (counterBuffer == nullptr) {
        counterBuffer = device->createBuffer(
            {4, nerith::RenderHeapType::DEFAULT,
             nerith::RenderBufferFlag::STORAGE | nerith::RenderBufferFlag::UNORDERED_ACCESS, false});
        counterReadbackBuffer = device->createBuffer({4, nerith::RenderHeapType::READBACK, 0, false});
        counterDescriptorSet = std::make_unique<FbChangesClearDescriptorSet>(device);
        counterDescriptorSet->descriptorSet->setBuffer(counterDescriptorSet->gOutputCount, counterBuffer.get(), 4);
    }

    // Entries are only ever added one past the last used slot, so growing by one is enough.
    if (uploadEntries.size() <= uploadEntriesUsed) {
        uploadEntries.resize(uploadEntriesUsed + 1);
    }
    const uint32_t index = uploadEntriesUsed++;
    FramebufferUploadEntry& entry = uploadEntries[index];
    // The previous upload is the comparison base only when it holds every byte compared:
    // words past its end would be read out of bounds.
    FramebufferUploadEntry* previous = index > 0 ? &uploadEntries[index - 1] : nullptr;
    // Comparison also needs no request to skip it, an earlier slot this frame, and that slot to
    // hold a buffer.
    const bool compare =
        !noCompare && previous != nullptr && previous->gpuBuffer != nullptr && previous->capacity >= length;

    // A buffer is reused while it is at least length bytes. It grows to exactly length, never
    // shrinks, and capacity can exceed the current image.
    if (entry.capacity < length || entry.gpuBuffer == nullptr) {
        entry.recreate(device, length);
    }
    // The staging buffer is sized to the entry's capacity and lives until recreate drops it.
    if (entry.uploadBuffer == nullptr) {
        entry.uploadBuffer = device->createBuffer({entry.capacity, nerith::RenderHeapType::UPLOAD, 0, false});
    }
    nerith::RenderBufferFormattedView* newView = viewFor(entry, entry.newInputView, entry.newInputSiz, siz);
    if (entry.descriptorSet == nullptr) {
        entry.descriptorSet = std::make_unique<FbChangesInputDescriptorSet>(device);
    }
    nerith::RenderDescriptorSet* set = entry.descriptorSet->descriptorSet.get();
    set->setBuffer(entry.descriptorSet->gNewInput, entry.gpuBuffer.get(), entry.capacity, nullptr, newView);
    set->setBuffer(entry.descriptorSet->gOutputCount, counterBuffer.get(), 4);
    if (compare) {
        nerith::RenderBufferFormattedView* previousView =
            viewFor(*previous, previous->previousInputView, previous->previousInputSiz, siz);
        set->setBuffer(entry.descriptorSet->gCurInput, previous->gpuBuffer.get(), previous->capacity, nullptr,
                       previousView);
    }

    // Only the length bytes written are reported to unmap. The rest of a larger staging buffer is
    // left as it was.
    void* mapped = entry.uploadBuffer->map();
    if (mapped != nullptr) {
        std::memcpy(mapped, bytes, length);
        const nerith::RenderRange written{0, length};
        entry.uploadBuffer->unmap(0, &written);
    }

    // The counter is zeroed by its own one-group dispatch. The barriers before and after order
    // that clear after earlier uses of the counter and before the compare pass adds to it.
    if (compare) {
        bufferBarrier(list, RenderBarrierStage::COMPUTE, counterBuffer.get(), RenderBufferAccess::WRITE);
        list->setPipeline(library->fbChangesClear.pipeline.get());
        list->setComputePipelineLayout(library->fbChangesClear.pipelineLayout.get());
        list->setComputeDescriptorSet(counterDescriptorSet->descriptorSet.get(), 0);
        list->dispatch(1, 1, 1);
        bufferBarrier(list, RenderBarrierStage::COMPUTE, counterBuffer.get(),
                      RenderBufferAccess::READ | RenderBufferAccess::WRITE);
    }

    bufferBarrier(list, RenderBarrierStage::COPY, entry.gpuBuffer.get(), RenderBufferAccess::WRITE);
    list->copyBufferRegion({entry.gpuBuffer.get(), 0}, {entry.uploadBuffer.get(), 0}, length);
    {
        // The second slot is only used when comparing. The count passed to barriers drops it
        // otherwise, so its null buffer is never seen.
        nerith::RenderBufferBarrier buffers[2] = {
            {entry.gpuBuffer.get(), RenderBufferAccess::READ},
            {compare ? previous->gpuBuffer.get() : nullptr, RenderBufferAccess::READ}};
        // Both scratch textures move to GENERAL so the decode pass can write them as storage
        // images.
        const nerith::RenderTextureBarrier textures[2] = {{scratch->valueTexture.get(), RenderTextureLayout::GENERAL},
                                                          {scratch->maskTexture.get(), RenderTextureLayout::GENERAL}};
        list->barriers(RenderBarrierStage::COMPUTE, buffers, compare ? 2 : 1, textures, 2);
    }

    // Comparing selects the pipeline that reads both inputs and counts differences; otherwise
    // every pixel is decoded.
    const PipelineRecord& record = compare ? library->fbChangesCompare : library->fbChangesAll;
    list->setPipeline(record.pipeline.get());
    list->setComputePipelineLayout(record.pipelineLayout.get());
    list->setComputeDescriptorSet(set, 0);
    list->setComputeDescriptorSet(scratch->writeDescriptorSet->descriptorSet.get(), 1);
    const FbCommonConstants constants = {{0, 0}, {width, height}, fmt, siz, 0, 0, library->usesHDR ? 1u : 0u};
    list->setComputePushConstants(0, &constants, 0, sizeof(constants));
    // One group per 8 x 8 pixel block, rounded up. For example 320 x 237 dispatches 40 x 30
    // groups.
    list->dispatch((width + 7) / 8, (height + 7) / 8, 1);
    {
        const nerith::RenderTextureBarrier textures[2] = {
            {scratch->valueTexture.get(), RenderTextureLayout::SHADER_READ},
            {scratch->maskTexture.get(), RenderTextureLayout::SHADER_READ}};
        // Textures go back to SHADER_READ for all stages, because later draws sample the decoded
        // image.
        list->barriers(RenderBarrierStage::ALL, nullptr, 0, textures, 2);
    }

    if (!compare) {
        return width * height;
    }
    // Reading the count forces a full submit and wait. The list is begun again so the caller can
    // keep recording into the same command list.
    bufferBarrier(list, RenderBarrierStage::COPY, counterBuffer.get(), RenderBufferAccess::READ);
    list->copyBuffer(counterReadbackBuffer.get(), counterBuffer.get());
    list->end();
    worker->execute();
    worker->wait();
    list->begin();
    uint32_t count = 0;
    const nerith::RenderRange read{0, 4};
    // Only the 4 counter bytes are mapped. If mapping fails the result stays 0.
    const void* counter = counterReadbackBuffer->map(0, &read);
    if (counter != nullptr) {
        std::memcpy(&count, counter, 4);
        counterReadbackBuffer->unmap(0, nullptr);
    }
    return count;
}

// Encodes rows [firstRow, endRow) of the resolved target into the latest upload entry's buffer, at
// their RDRAM byte offsets. Those rows are then copied into a new readback entry. Nothing is
// submitted here. copyReadback collects entries later, in the same order.
void FramebufferUploader::encodeReadback(RenderWorker* worker, RenderTarget* target, uint32_t width, uint32_t firstRow,
                                         uint32_t endRow, uint8_t siz, uint8_t fmt, uint32_t ditherPattern,
                                         uint32_t ditherSeed, const ShaderLibrary* library) {
    const uint32_t rowBytes = rowBytesOf(siz, width);
    // Offsets are absolute, so the buffer must span from row 0. Rows 100 to 120 at 320 pixels and
    // siz 2 need 120 * 640 = 76800 bytes.
    const uint32_t needed = endRow * rowBytes;
    if (endRow <= firstRow || needed == 0 || target->isEmpty()) {
        return;
    }
    nerith::RenderDevice* device = worker->device;
    nerith::RenderCommandList* list = worker->commandList.get();
    // The target is resolved before its texture is bound, because the encode pass reads only the
    // resolved texture.
    target->resolveTarget(worker, library);
    // The input set binds the resolved texture once per target, when the set is first made.
    if (target->readbackDescriptorSet == nullptr) {
        target->readbackDescriptorSet = std::make_unique<FbWriteInputDescriptorSet>(device);
        target->readbackDescriptorSet->descriptorSet->setTexture(
            target->readbackDescriptorSet->gInput, target->getResolvedTexture(), RenderTextureLayout::SHADER_READ,
            target->getResolvedTextureView());
    }
    // fmt 5 selects a depth encoder, the multisampled one when the target has two or more samples.
    // Every other fmt uses the color encoder.
    const PipelineRecord& record = fmt != 5                                 ? library->fbWriteColor
                                   : target->multisampling.sampleCount >= 2 ? library->fbWriteDepthMS
                                                                            : library->fbWriteDepth;

    // With no upload yet this frame, slot 0 is used. After resetFrame that slot holds the previous
    // frame's last upload.
    if (uploadEntriesUsed == 0) {
        if (uploadEntries.empty()) {
            uploadEntries.resize(1);
        }
        uploadEntriesUsed = 1;
    }
    uint32_t index = uploadEntriesUsed - 1;
    // A too-small entry that already has data is not grown in place, because recreate would
    // discard its bytes. An empty entry is simply recreated.
    if (uploadEntries[index].capacity < needed) {
        if (uploadEntries[index].gpuBuffer != nullptr) {
            // Rows outside the encoded range keep the bytes of the last upload: they move
            // into a larger buffer of a fresh entry.
            if (uploadEntries.size() <= uploadEntriesUsed) {
                uploadEntries.resize(uploadEntriesUsed + 1);
            }
            const uint32_t old = index;
            index = uploadEntriesUsed++;
            FramebufferUploadEntry& fresh = uploadEntries[index];
            if (fresh.capacity < needed || fresh.gpuBuffer == nullptr) {
                // The fresh slot may keep a large enough buffer from an earlier frame, and then no
                // allocation is needed.
                fresh.recreate(device, needed);
            }
            FramebufferUploadEntry& source = uploadEntries[old];
            const nerith::RenderBufferBarrier copyBarriers[2] = {{source.gpuBuffer.get(), RenderBufferAccess::READ},
                                                                 {fresh.gpuBuffer.get(), RenderBufferAccess::WRITE}};
            list->barriers(RenderBarrierStage::COPY, copyBarriers, 2, nullptr, 0);
            // Copies the whole old contents, bounded by the smaller capacity, so rows not
            // re-encoded keep their last uploaded bytes.
            list->copyBufferRegion({fresh.gpuBuffer.get(), 0}, {source.gpuBuffer.get(), 0},
                                   std::min(source.capacity, fresh.capacity));
        } else {
            uploadEntries[index].recreate(device, needed);
        }
    }
    FramebufferUploadEntry& entry = uploadEntries[index];

    if (readbackEntries.size() <= readbackEntriesUsed) {
        readbackEntries.resize(readbackEntriesUsed + 1);
    }
    // Readback entries form a queue. This one is consumed by the matching copyReadback call.
    FramebufferReadbackEntry& readback = readbackEntries[readbackEntriesUsed++];
    if (readback.descriptorSet == nullptr) {
        readback.descriptorSet = std::make_unique<FbWriteOutputDescriptorSet>(device);
    }
    // The CPU-side buffer only grows, and it is sized from byte 0 so rows sit at the same offsets
    // as in the GPU buffer.
    if (readback.buffer == nullptr || readback.capacity < needed) {
        readback.buffer.reset();
        readback.buffer = device->createBuffer({needed, nerith::RenderHeapType::READBACK, 0, false});
        readback.capacity = needed;
    }
    // The encode pass writes through readbackView, a cache kept apart from the two upload views.
    nerith::RenderBufferFormattedView* view = viewFor(entry, entry.readbackView, entry.readbackSiz, siz);
    readback.descriptorSet->descriptorSet->setBuffer(readback.descriptorSet->gOutput, entry.gpuBuffer.get(),
                                                     entry.capacity, nullptr, view);

    {
        const nerith::RenderBufferBarrier buffer{entry.gpuBuffer.get(), RenderBufferAccess::WRITE};
        const nerith::RenderTextureBarrier texture{target->getResolvedTexture(), RenderTextureLayout::SHADER_READ};
        list->barriers(RenderBarrierStage::COMPUTE, &buffer, 1, &texture, 1);
    }
    list->setPipeline(record.pipeline.get());
    list->setComputePipelineLayout(record.pipelineLayout.get());
    list->setComputeDescriptorSet(readback.descriptorSet->descriptorSet.get(), 0);
    list->setComputeDescriptorSet(target->readbackDescriptorSet->descriptorSet.get(), 1);
    // Only the requested rows are dispatched. The offset tells the shader where they start, and
    // rows outside the range are left alone.
    const uint32_t rows = endRow - firstRow;
    const FbCommonConstants constants = {
        {0, firstRow}, {width, rows}, fmt, siz, ditherPattern, ditherSeed, library->usesHDR ? 1u : 0u};
    list->setComputePushConstants(0, &constants, 0, sizeof(constants));
    list->dispatch((width + 7) / 8, (rows + 7) / 8, 1);
    bufferBarrier(list, RenderBarrierStage::COPY, entry.gpuBuffer.get(), RenderBufferAccess::READ);
    // Example: firstRow 100 at 640 bytes per row copies from offset 64000. The readback buffer
    // mirrors the GPU buffer row for row.
    const uint64_t offset = uint64_t(firstRow) * rowBytes;
    list->copyBufferRegion({readback.buffer.get(), offset}, {entry.gpuBuffer.get(), offset}, uint64_t(rows) * rowBytes);
}

// Takes the oldest encoded readback and copies rows [firstRow, endRow) into destination starting
// at its first byte. The row arguments must match the encode call. The entry is consumed even when
// mapping fails. Returns false with no pending entry or on a map failure.
bool FramebufferUploader::copyReadback(uint32_t firstRow, uint32_t endRow, uint32_t width, uint8_t siz,
                                       uint8_t* destination) {
    if (readbackEntriesConsumed >= readbackEntriesUsed) {
        fprintf(stderr, "Framebuffer readback copied without an encoded readback.\n");
        return false;
    }
    FramebufferReadbackEntry& readback = readbackEntries[readbackEntriesConsumed++];
    const uint64_t rowBytes = rowBytesOf(siz, width);
    // Example: rows 10 to 12 at 640 bytes per row map bytes 6400 to 7680, and 1280 bytes are
    // copied.
    const nerith::RenderRange range{firstRow * rowBytes, endRow * rowBytes};
    const uint8_t* mapped = static_cast<const uint8_t*>(readback.buffer->map(0, &range));
    if (mapped == nullptr) {
        return false;
    }
    std::memcpy(destination, mapped + range.begin, range.end - range.begin);
    readback.buffer->unmap(0, nullptr);
    return true;
}

// Index 0 to 3 of the largest dither count. A tie keeps the lower index, so all-zero counts give
// 0.
uint32_t Framebuffer::dominantDither() const {
    uint32_t best = 0;
    for (uint32_t i = 1; i < 4; i++) {
        if (ditherCounts[i] > ditherCounts[best]) {
            best = i;
        }
    }
    return best;
}

void Framebuffer::clearModified() {
    lastUse = 0;
    modifiedRegion = QuarterPixelRect::resetState();
}

void Framebuffer::clearChangeFlags() {
    widthChanged = 0;
    sizChanged = 0;
    overlapped = 0;
}

void Framebuffer::addDitherCounts(const uint32_t counts[4]) {
    for (uint32_t i = 0; i < 4; i++) {
        ditherCounts[i] += counts[i];
    }
}

namespace {

// Copies the readable part of `length` bytes at source into bytes (N64 order), the rest
// zero; returns the bytes that were left out.
uint32_t takeRows(std::vector<uint8_t>& bytes, const uint8_t* source, uint32_t sourceBytes, uint32_t length) {
    // Example: length 1000 and sourceBytes 600 swap 600 bytes, zero the last 400, and return 400.
    bytes.resize(length);
    const uint32_t readable = std::min(length, sourceBytes);
    copySwapped(bytes.data(), source, readable);
    std::fill(bytes.begin() + readable, bytes.end(), uint8_t(0));
    return length - readable;
}

} // namespace

// The compare flag is inverted into upload's skip flag. The return value is upload's changed-pixel
// count.
uint32_t Framebuffer::uploadRAM(RenderWorker* worker, ScratchTexture* scratch, const uint8_t* source,
                                uint32_t sourceBytes, bool compare, const ShaderLibrary* library) {
    bytesPastImage = takeRows(RAMBytes, source, sourceBytes, bytesForWidth(width) * height);
    return uploader.upload(worker, scratch, width, height, siz, fmt, RAMBytes.data(), !compare, library);
}

ScratchTexture* Framebuffer::uploadRAMRows(RenderWorker* worker, ScratchTexturePool& pool, uint32_t kind,
                                           uint8_t rowsFmt, const uint8_t* source, uint32_t sourceBytes, uint32_t rows,
                                           const ShaderLibrary* library) {
    // The scratch texture is sized to the full width but only the requested rows.
    ScratchTexture* scratch = pool.useTexture(worker, kind == 2, width, rows, library->usesHDR);
    bytesPastImage = takeRows(RAMBytes, source, sourceBytes, bytesForWidth(width) * rows);
    // Comparison is always skipped, so 0 means there were no bytes to upload and no texture is
    // returned.
    const uint32_t uploaded =
        uploader.upload(worker, scratch, width, rows, siz, rowsFmt, RAMBytes.data(), true, library);
    return uploaded != 0 ? scratch : nullptr;
}

ScratchTexture* Framebuffer::uploadFromSnapshot(RenderWorker* worker, const RDRAMSnapshot& snapshot,
                                                ScratchTexturePool& pool, uint32_t kind, uint8_t rowsFmt,
                                                uint32_t pairIndex, uint32_t firstRow, uint32_t rows,
                                                const ShaderLibrary* library) {
    // Looks up the snapshot entry at the byte address of firstRow. With 640 bytes per row,
    // firstRow 4 is addressStart + 2560. The entry's size then limits how many bytes are readable.
    const RDRAMSnapshot::Entry* entry = snapshot.find(pairIndex, addressStart + firstRow * bytesForWidth(width));
    if (entry == nullptr) {
        return nullptr;
    }
    return uploadRAMRows(worker, pool, kind, rowsFmt, snapshot.bytesOf(*entry), entry->size, rows, library);
}

void Framebuffer::readback(RenderWorker* worker, RenderTarget* target, uint32_t readWidth, uint32_t firstRow,
                           uint32_t endRow, uint8_t readFmt, uint32_t readbackIndex, const ShaderLibrary* library) {
    // The dominant dither index becomes the dither pattern, and readbackIndex is passed as the
    // dither seed.
    uploader.encodeReadback(worker, target, readWidth, firstRow, endRow, siz, readFmt, dominantDither(), readbackIndex,
                            library);
}

void Framebuffer::copyReadbackToRAM(uint8_t* destination, uint32_t destinationBytes, uint32_t readWidth,
                                    uint32_t firstRow, uint32_t endRow) {
    if (endRow <= firstRow) {
        return;
    }
    const uint32_t rowBytes = bytesForWidth(readWidth);
    const uint64_t start = uint64_t(firstRow) * rowBytes;
    const uint64_t size = uint64_t(endRow - firstRow) * rowBytes;
    // Rows past the writable image are not written.
    const uint64_t writable = start < destinationBytes ? std::min<uint64_t>(size, destinationBytes - start) : 0;
    bytesPastImage = uint32_t(size - writable);
    uint8_t* target = destination + start;
    // When part of the rows falls outside destination, the readback goes to a per-thread scratch
    // vector, and only the writable prefix is stored.
    if (writable < size) {
        thread_local std::vector<uint8_t> rows;
        rows.resize(size);
        // copyReadback runs even when nothing is writable, so the readback queue stays in step
        // with encodeReadback calls.
        if (!uploader.copyReadback(firstRow, endRow, readWidth, siz, rows.data()) || writable == 0) {
            return;
        }
        // The kept bytes go through the same word handling as a whole copy.
        uint32_t saved = 0;
        const uint64_t wholeWords = writable & ~uint64_t(3);
        if (writable < 4) {
            std::memcpy(&saved, target, 4);
            for (uint64_t i = 0; i < writable; i++) {
                // Byte i lands at i ^ 3 in the saved word, as a full word swap would place it.
                // With writable 2, rows[0] becomes byte 3 and rows[1] becomes byte 2.
                reinterpret_cast<uint8_t*>(&saved)[i ^ 3] = rows[i];
            }
            std::memcpy(target, &saved, 4);
            return;
        }
        copySwapped(target, rows.data(), uint32_t(wholeWords));
        std::memcpy(target + wholeWords, rows.data() + wholeWords, writable - wholeWords);
        return;
    }
    // The first word is saved before copyReadback overwrites it, because a copy shorter than 4
    // bytes has to be merged back into it.
    uint32_t saved;
    std::memcpy(&saved, target, 4);
    if (!uploader.copyReadback(firstRow, endRow, readWidth, siz, target)) {
        return;
    }
    if (size < 4) {
        uint8_t copied[4];
        std::memcpy(copied, target, size);
        for (uint64_t i = 0; i < size; i++) {
            reinterpret_cast<uint8_t*>(&saved)[i ^ 3] = copied[i];
        }
        std::memcpy(target, &saved, 4);
        return;
    }
    // Example: size 10 swaps 8 bytes in place and leaves the last 2 as read back.
    const uint64_t wholeWords = size & ~uint64_t(3);
    // In place: every whole word back into host order; bytes past the last whole word stay.
    copySwapped(target, target, uint32_t(wholeWords));
}

} // namespace Kova
