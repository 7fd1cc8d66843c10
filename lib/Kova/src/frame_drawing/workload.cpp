/*
 * Collects one frame's recorded work. Framebuffer pairs hold projections, and projections hold
 * draw calls and scene lights. Counters mark the live entries while the vectors keep their grown
 * storage, so reset-and-refill reuses memory. Workload::reset clears per-frame state and reseeds
 * draw data with the index-0 defaults. updateDrawRanges records each draw-data array's end,
 * drawDataUploads builds uploads for each range's [start, end), and markDrawDataUploaded moves
 * start to end, so later uploads carry only appended data. ensureOutputBuffers grows GPU output
 * buffers from the vertex count. RDRAMSnapshot and AddressMultimap are append-only stores looked
 * up by address.
 */
#include <kova/workload.h>

#include <algorithm>
#include <cstring>

namespace Kova {

namespace {

// Storage only grows. When capacity is short, twice the count is reserved, so count 5 with
// capacity 4 reserves 10. Size is then raised to count.
template <typename T> void growTo(std::vector<T>& storage, uint32_t count) {
    if (storage.capacity() < count) {
        storage.reserve(size_t(count) * 2);
    }
    if (storage.size() < count) {
        storage.resize(count);
    }
}

// Adds half again and rounds up to a multiple of 256. For example, 1000 becomes 1500, and (1500 +
// 255) & ~255 gives 1536.
uint64_t outputCapacity(uint64_t required) {
    return (required * 3 / 2 + 255) & ~uint64_t(255);
}

} // namespace

// Only the counts are zeroed. The draw call and light vectors keep their elements for reuse.
void Projection::reset() {
    drawCallCount = 0;
    sceneLightCount = 0;
    lightGathering.reset();
    scissor.reset();
}

void Projection::addDrawCall(const DrawCall& call) {
    drawCallCount++;
    growTo(drawCalls, drawCallCount);
    drawCalls[drawCallCount - 1] = call;
    // Inverted scissors stay out of the union, which projectionFillsScreen later intersects with
    // the viewport.
    if (!call.scissor.isInverted()) {
        scissor.merge(call.scissor);
    }
}

void Projection::addSceneLight(const SceneLight& light) {
    sceneLightCount++;
    growTo(sceneLights, sceneLightCount);
    sceneLights[sceneLightCount - 1] = light;
}

void FramebufferPair::reset() {
    colorImageAddress = 0;
    colorImageFmt = 0;
    colorImageSiz = 0;
    colorImageWidth = 0;
    colorNeedsLoad = 0;
    depthImageAddress = 0;
    depthNeedsLoad = 0;
    depthClear = 0;
    displayListAddress = 0;
    displayListCounter = 0;
    projectionCount = 0;
    drawCallCount = 0;
    depthRead = 0;
    depthWrite = 0;
    needsFramebuffer = 0;
    fillOnly = 1;
    framebufferDiscards.clear();
    startOperations.clear();
    endOperations.clear();
    std::memset(cycleTypeCalls, 0, sizeof(cycleTypeCalls));
    scissorRect.reset();
    drawColorRect.reset();
    drawDepthRect.reset();
    flushReason = None;
}

void FramebufferPair::addDrawCall(const DrawCall& call) {
    Projection& projection = lastProjection();
    projection.addDrawCall(call);
    const uint32_t low = uint32_t(call.otherMode);
    // Depth read and write are ORed over all calls, from bits 0x10 and 0x20 of the low word of
    // otherMode.
    depthRead |= (low & 0x10) != 0 ? 1 : 0;
    depthWrite |= (low & 0x20) != 0 ? 1 : 0;
    const uint32_t cycleType = call.cycleType();
    // fillOnly stays 1 only while every call belongs to a rectangle projection and has cycle type
    // 3. A single other call clears it until the next reset.
    fillOnly = (fillOnly != 0 && projection.type == Projection::Rectangle && cycleType == 3) ? 1 : 0;
    drawCallCount++;
    cycleTypeCalls[cycleType]++;
}

bool FramebufferPair::isPresentCandidate() const {
    // Only a pair with exactly one draw call can be rejected.
    if (drawCallCount != 1) {
        return true;
    }
    for (uint32_t p = 0; p < projectionCount; p++) {
        const Projection& projection = projections[p];
        if (projection.type != Projection::Rectangle || projection.drawCallCount == 0) {
            continue;
        }
        const DrawCall& call = projection.drawCalls[0];
        const uint32_t low = uint32_t(call.otherMode);
        const uint32_t cycleType = call.cycleType();
        // Cycle type 0 counts as 1 active cycle and type 1 as 2, with any other type counting as
        // 0. When bit 0x4000 is clear, one fewer is active. For example, type 1 with the bit clear
        // leaves 1, so only the first pattern below is tested.
        const uint32_t cycles = cycleType == 0 ? 1 : (cycleType == 1 ? 2 : 0);
        const uint32_t active = (low & 0x4000) != 0 ? cycles : (cycles > 0 ? cycles - 1 : 0);
        if (active != 0) {
            // The first draw call's otherMode is compared with two fixed bit patterns under masks.
            // A match rejects the pair.
            if ((low & 0x0CCC0000u) == 0x0C840000u) {
                return false;
            }
            if (active == 2 && (low & 0x03330000u) == 0x03210000u) {
                return false;
            }
        }
    }
    return true;
}

// Returns false when there are no projections. Otherwise it compares both the transforms index and
// the type of the last projection.
bool FramebufferPair::lastProjectionIs(uint32_t transformsIndex, uint32_t type) const {
    if (projectionCount == 0) {
        return false;
    }
    const Projection& last = projections[projectionCount - 1];
    return last.transformsIndex == transformsIndex && last.type == type;
}

// A reused slot is reset before being labelled. The returned value is the new projection's index.
uint32_t FramebufferPair::addProjection(uint32_t transformsIndex, uint32_t type) {
    projectionCount++;
    growTo(projections, projectionCount);
    Projection& projection = projections[projectionCount - 1];
    projection.reset();
    projection.type = type;
    projection.transformsIndex = transformsIndex;
    return projectionCount - 1;
}

// Any other value, including None, yields the default text.
const char* FramebufferPair::flushReasonText(uint32_t reason) {
    switch (reason) {
    case SamplingFromColorImage: return "The next framebuffer pair samples from this color image.";
    case SamplingFromDepthImage: return "The next framebuffer pair samples from this depth image.";
    case ColorImageChanged: return "The color image was changed.";
    case DepthImageChanged: return "The depth image was changed.";
    case ProcessDisplayListsEnd: return "All display lists were processed.";
    default: return "No valid reason provided.";
    }
}

void RDRAMSnapshot::add(uint32_t pairIndex, uint32_t address, const uint8_t* data, uint32_t size) {
    // The buffer grows to 1.5 times the needed size. For example, used 100 plus size 50 needs 150,
    // so the buffer is resized to 225. The buffer may therefore be larger than used, and each
    // entry records its own offset.
    const size_t needed = size_t(used) + size;
    if (bytes.size() < needed) {
        bytes.resize(needed + needed / 2);
    }
    std::memcpy(bytes.data() + used, data, size);
    entries.push_back({pairIndex, address, used, size});
    used += size;
}

const RDRAMSnapshot::Entry* RDRAMSnapshot::find(uint32_t pairIndex, uint32_t address) const {
    // Searches newest first and returns the latest entry for the address recorded at or before the
    // given pair. Snapshots taken for later pairs are ignored.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (it->address == address && it->pairIndex <= pairIndex) {
            return &*it;
        }
    }
    return nullptr;
}

void AddressMultimap::sort() {
    // Entries past sortedCount are new. When there are none, nothing is done.
    if (sortedCount == entries.size()) {
        return;
    }
    const auto byKey = [](const Entry& a, const Entry& b) { return a.first < b.first; };
    const auto front = entries.begin() + std::ptrdiff_t(sortedCount);
    // Both steps are stable: equal keys keep their insertion order.
    std::stable_sort(front, entries.end(), byKey);
    std::inplace_merge(entries.begin(), front, entries.end(), byKey);
    sortedCount = entries.size();
}

Workload::Workload() = default;
Workload::~Workload() = default;

void Workload::reset() {
    submissionFrame = 0;
    pairCount = 0;
    pairsClosed = 0;
    drawCallCount = 0;
    hashedImageBytes = 0;
    tmemLoadBytes = 0;
    frameRate = 0;
    workloadId = 0;
    vertexTestZIndexCount = 0;
    loadOperationsAssigned = 0;
    ditherNoiseStrength = 1.0f;
    warnings.clear();
    callGroups.clear();
    lights.clear();
    scratchTextures.resetUsage();
    ramSnapshot.reset();
    groupMap.clear();
    addressMap.clear();
    presetLightsGrouped = 0;
    // At least one pair element always exists and the first is reset, while pairCount returns to
    // 0.
    if (framebufferPairs.capacity() == 0) {
        framebufferPairs.reserve(2);
    }
    if (framebufferPairs.empty()) {
        framebufferPairs.resize(1);
    }
    framebufferPairs[0].reset();
    // Besides clearing, this reseeds the default index-0 entries.
    clearDrawData();
    // Zeroed ranges start at 0, so the first upload after reset covers each array from its
    // beginning.
    for (DrawRange& range : drawRanges) {
        range = {};
    }
    for (uint32_t i = 0; i < 6; i++) {
        outputBuffers[i].written = 0;
    }
}

void Workload::begin(uint64_t frame) {
    reset();
    submissionFrame = frame;
}

void Workload::clearDrawData() {
    DrawData& d = drawData;
    d.posFloats.clear();
    d.velFloats.clear();
    d.tcFloats.clear();
    d.tcVelFloats.clear();
    d.colBytes.clear();
    d.viewProjIndices.clear();
    d.worldIndices.clear();
    d.fogIndices.clear();
    d.lightIndices.clear();
    d.lightCounts.clear();
    d.lookAtIndices.clear();
    d.faceIndices.clear();
    d.modifyPosUints.clear();
    d.triPosFloats.clear();
    d.screenPosFloats.clear();
    d.rdpParams.clear();
    d.materials.clear();
    d.shaderDescriptions.clear();
    d.viewTransforms.clear();
    d.projTransforms.clear();
    d.viewProjTransforms.clear();
    for (auto& scratch : d.viewProjScratch) {
        scratch.clear();
    }
    d.worldTransforms.clear();
    for (auto& scratch : d.worldScratch) {
        scratch.clear();
    }
    d.rdpTiles.clear();
    d.lerpRdpTiles.clear();
    d.gpuTiles.clear();
    d.callTiles.clear();
    d.rspViewports.clear();
    d.viewportClipRatios.clear();
    d.viewportOrigins.clear();
    d.rspFog.clear();
    d.rspLights.clear();
    d.rspLookAt.clear();
    d.lerpRspLookAt.clear();
    d.loadOperations.clear();
    d.triPosRaw.clear();
    d.triTcRaw.clear();
    d.triColorRaw.clear();
    d.transformGroups.clear();
    d.worldTransformGroups.clear();
    d.viewProjTransformGroups.clear();
    d.worldTransformSegmentedAddresses.clear();
    d.worldTransformPhysicalAddresses.clear();
    d.worldTransformVertexIndices.clear();

    // Transforms index 0, viewport 0 and group 0 always exist.
    d.viewportClipRatios.insert(d.viewportClipRatios.end(), {1, 1, -1, -1});
    d.rspViewports.push_back({{1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f}});
    d.viewTransforms.push_back(float4x4::identity());
    d.projTransforms.push_back(float4x4::identity());
    d.viewProjTransforms.push_back(float4x4::identity());
    d.worldTransforms.push_back(float4x4::identity());
    d.transformGroups.push_back(TransformGroup{});
    d.worldTransformGroups.push_back(0);
    d.viewProjTransformGroups.push_back(0);
    d.worldTransformSegmentedAddresses.push_back(0);
    d.worldTransformPhysicalAddresses.push_back(0);
    d.worldTransformVertexIndices.push_back(0);
    d.viewportOrigins.push_back(0);
}

// The order here defines the range indices that drawDataUploads refers to: 13 is rdpParams, 18
// rdpTiles and 24 rspLookAt. Ends are element counts, not bytes.
void Workload::updateDrawRanges() {
    const DrawData& d = drawData;
    const size_t ends[RangeCount] = {
        d.posFloats.size(),          d.velFloats.size(),       d.tcFloats.size(),      d.tcVelFloats.size(),
        d.colBytes.size(),           d.viewProjIndices.size(), d.worldIndices.size(),  d.fogIndices.size(),
        d.lightIndices.size(),       d.lightCounts.size(),     d.lookAtIndices.size(), d.faceIndices.size(),
        d.modifyPosUints.size(),     d.rdpParams.size(),       d.materials.size(),     d.shaderDescriptions.size(),
        d.viewProjTransforms.size(), d.worldTransforms.size(), d.rdpTiles.size(),      d.gpuTiles.size(),
        d.callTiles.size(),          d.rspViewports.size(),    d.rspFog.size(),        d.rspLights.size(),
        d.rspLookAt.size(),          d.loadOperations.size(),  d.triPosRaw.size(),     d.triTcRaw.size(),
        d.triColorRaw.size()};
    for (uint32_t i = 0; i < RangeCount; i++) {
        drawRanges[i].end = ends[i];
    }
}

// Each row uploads the elements of one draw range, with its stride, flags and formats, into
// drawBuffers[target]. Targets do not follow range numbers: range 15 goes to buffer 16. Materials,
// transforms, GPU tiles, call tiles and load operations have no row. The tile row targets buffer
// 17, which is the same buffer RDPTileUploader fills with blended tiles.
const std::vector<BufferUpload>& Workload::drawDataUploads(bool raytracing) {
    using nerith::RenderFormat;
    namespace Flag = nerith::RenderBufferFlag;
    const DrawData& d = drawData;
    const uint32_t formatted = Flag::FORMATTED;
    const uint32_t storageFormatted = Flag::STORAGE | Flag::FORMATTED;
    // Face indices are also marked as acceleration-structure input when the device supports
    // raytracing.
    const uint32_t faceFlags = Flag::STORAGE | Flag::INDEX | (raytracing ? Flag::ACCELERATION_STRUCTURE_INPUT : 0);
    // The format lists are static because each upload copies a list from these rows.
    static const std::vector<RenderFormat> none;
    static const std::vector<RenderFormat> r32f = {RenderFormat::R32_FLOAT};
    static const std::vector<RenderFormat> bytes = {RenderFormat::R8_UINT, RenderFormat::R8_SINT};
    static const std::vector<RenderFormat> r8u = {RenderFormat::R8_UINT};
    static const std::vector<RenderFormat> r16u = {RenderFormat::R16_UINT};
    static const std::vector<RenderFormat> r32u = {RenderFormat::R32_UINT};
    struct Row {
        const void* data;
        uint32_t range;
        uint64_t stride;
        uint32_t flags;
        const std::vector<RenderFormat>& formats;
        uint32_t target;
    };
    const Row rows[UploadCount] = {
        {d.posFloats.data(), 0, 4, formatted, r32f, 0},
        {d.velFloats.data(), 1, 4, formatted, r32f, 1},
        {d.tcFloats.data(), 2, 4, formatted, r32f, 2},
        {d.tcVelFloats.data(), 3, 4, formatted, r32f, 3},
        {d.colBytes.data(), 4, 1, storageFormatted, bytes, 4},
        {d.viewProjIndices.data(), 5, 2, storageFormatted, r16u, 5},
        {d.worldIndices.data(), 6, 2, storageFormatted, r16u, 6},
        {d.fogIndices.data(), 7, 2, storageFormatted, r16u, 7},
        {d.lightIndices.data(), 8, 2, storageFormatted, r16u, 8},
        {d.lightCounts.data(), 9, 1, storageFormatted, r8u, 9},
        {d.lookAtIndices.data(), 10, 2, storageFormatted, r16u, 10},
        {d.faceIndices.data(), 11, 4, faceFlags, none, 11},
        {d.modifyPosUints.data(), 12, 4, formatted, r32u, 12},
        {d.rdpParams.data(), 13, sizeof(RDPParams), Flag::STORAGE, none, 13},
        {d.shaderDescriptions.data(), 15, sizeof(ShaderDescription), Flag::STORAGE, none, 16},
        {d.rdpTiles.data(), 18, sizeof(RDPTileRecord), Flag::STORAGE, none, 17},
        {d.rspViewports.data(), 21, sizeof(RSPViewport), Flag::STORAGE, none, 19},
        {d.rspFog.data(), 22, sizeof(RSPFog), Flag::STORAGE, none, 20},
        {d.rspLights.data(), 23, sizeof(RSPLight), Flag::STORAGE, none, 21},
        {d.rspLookAt.data(), 24, sizeof(RSPLookAt), Flag::STORAGE, none, 22},
        {d.triPosRaw.data(), 26, 4, Flag::VERTEX, none, 27},
        {d.triTcRaw.data(), 27, 4, Flag::VERTEX, none, 28},
        {d.triColorRaw.data(), 28, 4, Flag::VERTEX, none, 29},
    };
    // The list is resized once and then fully rewritten on every call.
    uploadList.resize(UploadCount);
    for (uint32_t i = 0; i < UploadCount; i++) {
        const Row& row = rows[i];
        const DrawRange& range = drawRanges[row.range];
        BufferUpload& upload = uploadList[i];
        upload.data = row.data;
        upload.start = range.start;
        upload.end = range.end;
        upload.stride = row.stride;
        upload.bufferFlags = row.flags;
        upload.formats = row.formats;
        upload.target = &drawBuffers[row.target];
    }
    return uploadList;
}

void Workload::uploadDrawData(RenderWorker* worker, BufferUploader* uploader) {
    uploader->submit(worker, drawDataUploads(worker->device->getCapabilities().raytracing));
}

void Workload::ensureOutputBuffers(RenderWorker* worker) {
    namespace Flag = nerith::RenderBufferFlag;
    // Six buffers need 16 or 8 bytes per vertex, and the last needs 4 bytes per z-index entry.
    const uint64_t n = drawData.vertexCount();
    const bool raytracing = worker->device->getCapabilities().raytracing;
    const uint32_t storageUA = Flag::STORAGE | Flag::UNORDERED_ACCESS;
    const struct {
        uint64_t required;
        uint32_t flags;
    } needs[OutputBufferCount] = {
        {16 * n, storageUA | Flag::VERTEX},
        {8 * n, storageUA | Flag::VERTEX},
        {16 * n, storageUA | Flag::VERTEX},
        {16 * n, storageUA | (raytracing ? Flag::ACCELERATION_STRUCTURE_INPUT : 0)},
        {16 * n, storageUA},
        {16 * n, storageUA},
        {4 * uint64_t(vertexTestZIndexCount), storageUA | Flag::INDEX},
    };
    for (uint32_t i = 0; i < OutputBufferCount; i++) {
        OutputBuffer& output = outputBuffers[i];
        // Buffers only grow. A short buffer is replaced with a rounded-up capacity and its written
        // count restarts. For example, 100 vertices need 1600 bytes and get 2560. A requirement of
        // 0 never creates a buffer.
        if (output.capacity >= needs[i].required) {
            continue;
        }
        output.capacity = outputCapacity(needs[i].required);
        nerith::RenderBufferDesc desc;
        desc.size = output.capacity;
        desc.heapType = nerith::RenderHeapType::DEFAULT;
        desc.flags = needs[i].flags;
        desc.committed = false;
        output.buffer = worker->device->createBuffer(desc);
        output.written = 0;
    }
}

// Call this after the uploads have been submitted. Later calls to drawDataUploads then cover only
// elements appended since.
void Workload::markDrawDataUploaded() {
    for (DrawRange& range : drawRanges) {
        range.start = range.end;
    }
}

// Output buffers 0 to 2 are the vertex outputs.
void Workload::resetVertexOutputs() {
    for (uint32_t i = 0; i < 3; i++) {
        outputBuffers[i].written = 0;
    }
}

// Output buffers 3 to 5 are the world outputs.
void Workload::resetWorldOutputs() {
    for (uint32_t i = 3; i < 6; i++) {
        outputBuffers[i].written = 0;
    }
}

bool Workload::addFramebufferPair(uint32_t colorAddress, uint8_t colorFmt, uint8_t colorSiz, uint16_t colorWidth,
                                  uint32_t depthAddress) {
    bool appended = true;
    // If the last pair is still empty, it is relabelled in place and false is returned. Otherwise
    // a new pair is appended and true is returned.
    if (pairCount > 0 && framebufferPairs[pairCount - 1].isEmpty()) {
        appended = false;
    } else {
        pairCount++;
        growTo(framebufferPairs, pairCount);
    }
    FramebufferPair& pair = framebufferPairs[pairCount - 1];
    pair.reset();
    pair.colorImageAddress = colorAddress;
    pair.colorImageFmt = colorFmt;
    pair.colorImageSiz = colorSiz;
    pair.colorImageWidth = colorWidth;
    pair.depthImageAddress = depthAddress;
    return appended;
}

// Warnings are recorded as kind 1, with the tile number in values[0].
void Workload::addWarning(std::string message, uint32_t tileNumber) {
    WorkloadWarning& warning = warnings.emplace_back();
    warning.kind = 1;
    warning.message = std::move(message);
    warning.values[0] = tileNumber;
}

} // namespace Kova
