/*
 * Translates the generic render descriptions into the numbers Direct3D 12 expects; most functions
 * only compute values from their arguments. A mutex-guarded allocator of descriptor heap ranges
 * indexes its free blocks both by offset, to merge neighbours on free, and by size, to pick the
 * smallest block that fits. Descriptor set layouts flatten ranges into per-descriptor slots, and
 * the root signature plan orders push constants, per-set tables and root descriptors. The ray
 * tracing helpers size the shader binding table and write geometry, instance and table records
 * byte by byte into caller-owned vectors.
 */
#include "d3d12_logic.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

namespace nerith::d3d12 {

namespace {

// Indexed by the numeric value of RenderFormat. toDXGIFormat guards the index, so nothing past
// entry 74 is ever read.
constexpr uint32_t DXGIFormats[75] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 27, 28, 30, 31, 32, 87,
    33, 34, 35, 36, 37, 38, 39, 40, 19, 41, 42, 43, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60,
    61, 62, 63, 64, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79, 80, 81, 82, 83, 84, 94, 95, 96, 97, 98, 99,
};

// Named entries of the format numbering, which the depth format helpers below compare against and
// return.
constexpr uint32_t DXGI_R32G8X24_TYPELESS = 19, DXGI_D32_FLOAT_S8X24_UINT = 20, DXGI_R32_FLOAT_X8X24_TYPELESS = 21,
                   DXGI_D32_FLOAT = 40, DXGI_R32_FLOAT = 41;

// Inclusive at both ends: inRangeOr(5, 2, 5, 1) is 5, while inRangeOr(6, 2, 5, 1) and inRangeOr(0,
// 2, 5, 1) are both 1.
uint32_t inRangeOr(uint32_t value, uint32_t low, uint32_t high, uint32_t fallback) {
    return value >= low && value <= high ? value : fallback;
}

} // namespace

uint32_t toDXGIFormat(RenderFormat format) {
    auto index = static_cast<uint32_t>(format);
    // A format outside the table yields 0xFFFFFFFF, not a table entry.
    return index < 75 ? DXGIFormats[index] : 0xFFFFFFFFu;
}

uint32_t textureViewDXGIFormat(RenderFormat format) {
    // For shader views of depth textures, D32_FLOAT becomes R32_FLOAT and R32G8X24_TYPELESS
    // becomes R32_FLOAT_X8X24_TYPELESS, so the depth plane is read as a float; every other format
    // is unchanged.
    uint32_t dxgi = toDXGIFormat(format);
    if (dxgi == DXGI_D32_FLOAT) {
        return DXGI_R32_FLOAT;
    }
    if (dxgi == DXGI_R32G8X24_TYPELESS) {
        return DXGI_R32_FLOAT_X8X24_TYPELESS;
    }
    return dxgi;
}

uint32_t depthStencilDXGIFormat(RenderFormat format) {
    uint32_t dxgi = toDXGIFormat(format);
    // Only the typeless 32-bit depth with 8-bit stencil format is rewritten, to
    // D32_FLOAT_S8X24_UINT.
    return dxgi == DXGI_R32G8X24_TYPELESS ? DXGI_D32_FLOAT_S8X24_UINT : dxgi;
}

// ---- DescriptorBlockAllocator ----

DescriptorBlockAllocator::DescriptorBlockAllocator(uint32_t capacity) : capacity_(capacity), freeCount_(capacity) {
    // Zero capacity leaves no free block, so every allocate returns InvalidOffset.
    if (capacity > 0) {
        addFreeBlock(0, capacity);
    }
}

void DescriptorBlockAllocator::addFreeBlock(uint32_t offset, uint32_t count) {
    // bySize_ stores an iterator into byOffset_, and the block stores the iterator to its own
    // bySize_ entry. Removal can then erase exactly that entry even when several blocks share a
    // size.
    auto it = byOffset_.emplace(offset, Block{count, {}}).first;
    it->second.sizeEntry = bySize_.emplace(count, it);
}

void DescriptorBlockAllocator::removeBlock(OffsetIndex::iterator it) {
    // The size entry is erased first because it is reached through it, which byOffset_.erase
    // invalidates.
    bySize_.erase(it->second.sizeEntry);
    byOffset_.erase(it);
}

uint32_t DescriptorBlockAllocator::allocate(uint32_t count) {
    std::lock_guard lock(mutex_);
    // A quick rejection when the total free count is too small; a split of the free space into
    // small blocks can still make the search below fail.
    if (freeCount_ < count) {
        return InvalidOffset;
    }
    // Best fit: lower_bound gives the smallest free block holding at least count. Example: with
    // free blocks 0:4 and 10:8, allocate(6) takes block 10, returns 10 and leaves 16:2 free.
    auto fit = bySize_.lower_bound(count);
    if (fit == bySize_.end()) {
        return InvalidOffset;
    }
    auto block = fit->second;
    uint32_t offset = block->first;
    uint32_t length = block->second.length;
    removeBlock(block);
    // The unused tail stays free right after the taken range; an exact fit leaves nothing behind.
    if (length > count) {
        addFreeBlock(offset + count, length - count);
    }
    freeCount_ -= count;
    return offset;
}

void DescriptorBlockAllocator::free(uint32_t offset, uint32_t count) {
    std::lock_guard lock(mutex_);
    // next is the first free block starting after offset, and the block just before it, if there
    // is one, is the only one that can end at offset.
    auto next = byOffset_.upper_bound(offset);
    // The count is added without checking that the range was allocated, so callers must free each
    // allocated range once, with its original count.
    freeCount_ += count;
    if (next != byOffset_.begin()) {
        auto previous = std::prev(next);
        // Neighbours are merged so adjacent free ranges always form one block. Example: with free
        // blocks 0:4 and 8:4, free(4, 4) merges left into 0:8 and then right into 0:12.
        if (previous->first + previous->second.length == offset) {
            offset = previous->first;
            count += previous->second.length;
            removeBlock(previous);
        }
    }
    // next is still valid after previous is erased, because erasing from a map invalidates only
    // the erased element.
    if (next != byOffset_.end() && offset + count == next->first) {
        count += next->second.length;
        removeBlock(next);
    }
    addFreeBlock(offset, count);
}

uint32_t DescriptorBlockAllocator::freeCount() const {
    std::lock_guard lock(mutex_);
    return freeCount_;
}

// A snapshot of (offset, length) pairs in ascending offset order, taken under the lock.
std::vector<std::pair<uint32_t, uint32_t>> DescriptorBlockAllocator::freeBlocks() const {
    std::lock_guard lock(mutex_);
    std::vector<std::pair<uint32_t, uint32_t>> blocks;
    for (const auto& [offset, block] : byOffset_) {
        blocks.emplace_back(offset, block.length);
    }
    return blocks;
}

// ---- Descriptor sets ----

uint32_t DescriptorSetLayout::slotOf(uint32_t index) const {
    // Every index past the last slot folds into it, which is how a boundless last range covers
    // many indices with a single slot.
    return std::min(index, lastSlot);
}

uint32_t DescriptorSetLayout::placeOf(uint32_t index) const {
    uint32_t slot = slotOf(index);
    // Indices inside the last slot count on from its place: with lastSlot 2 and slotPlaces[2]
    // equal to 2, index 50 gives place 50.
    return slotPlaces[slot] + (index - slot);
}

bool DescriptorSetLayout::usesSamplerHeap(uint32_t index) const {
    // True for every SAMPLER slot, including slots whose range has an immutable sampler.
    return slotTypes[slotOf(index)] == RenderDescriptorRangeType::SAMPLER;
}

DescriptorSetLayout layoutDescriptorSet(const RenderDescriptorSetDesc& desc) {
    DescriptorSetLayout layout;
    // Records the slot's type and its place, which is the current value of the counter the slot
    // draws from, then returns that counter so the caller advances it after the place is stored.
    // Samplers without an immutable sampler count in samplerCount; every other slot, immutable
    // samplers included, counts in viewCount.
    auto appendSlot = [&](const RenderDescriptorRange& range) -> uint32_t& {
        layout.slotTypes.push_back(range.type);
        uint32_t& part = (range.type == RenderDescriptorRangeType::SAMPLER && range.immutableSampler == nullptr)
                             ? layout.samplerCount
                             : layout.viewCount;
        layout.slotPlaces.push_back(part);
        return part;
    };
    // A boundless last range is left out of the per-descriptor loop and gets a single slot below.
    uint32_t counted = desc.descriptorRangesCount;
    if (desc.lastRangeIsBoundless && counted > 0) {
        counted--;
    }
    // Each fixed descriptor gets its own slot. Example: CBV x2, SAMPLER x1 and SRV x3 give
    // slotPlaces 0, 1, 0, 2, 3, 4, with viewCount 5 and samplerCount 1.
    for (uint32_t r = 0; r < counted; r++) {
        const RenderDescriptorRange& range = desc.descriptorRanges[r];
        for (uint32_t i = 0; i < range.count; i++) {
            appendSlot(range)++;
        }
    }
    if (desc.lastRangeIsBoundless && desc.descriptorRangesCount > 0) {
        // The boundless slot reserves boundlessRangeSize places and ignores the range's own count.
        // Example: two CBVs followed by a boundless SRV range of 100 give that range one slot at
        // place 2 and a viewCount of 102.
        appendSlot(desc.descriptorRanges[desc.descriptorRangesCount - 1]) += desc.boundlessRangeSize;
    }
    // With no slots, lastSlot keeps its default, and slotOf, placeOf and usesSamplerHeap must not
    // be called because they index empty vectors.
    if (!layout.slotTypes.empty()) {
        layout.lastSlot = static_cast<uint32_t>(layout.slotTypes.size() - 1);
    }
    return layout;
}

// ---- Root signatures ----

uint32_t rootRangeType(RenderDescriptorRangeType type) {
    // Every type without its own case maps to SRV.
    switch (type) {
    case RenderDescriptorRangeType::CONSTANT_BUFFER: return RangeType::CBV;
    case RenderDescriptorRangeType::READ_WRITE_FORMATTED_BUFFER:
    case RenderDescriptorRangeType::READ_WRITE_TEXTURE:
    case RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER:
    case RenderDescriptorRangeType::READ_WRITE_BYTE_ADDRESS_BUFFER: return RangeType::UAV;
    case RenderDescriptorRangeType::SAMPLER: return RangeType::SAMPLER;
    default: return RangeType::SRV;
    }
}

RootSignaturePlan planRootSignature(const RenderPipelineLayoutDesc& desc) {
    // Root parameters come in this order: all push constants, then for each set its view table and
    // its sampler table, each only when non-empty, then all root descriptors.
    RootSignaturePlan plan;
    for (uint32_t k = 0; k < desc.pushConstantRangesCount; k++) {
        const RenderPushConstantRange& range = desc.pushConstantRanges[k];
        RootParameter parameter;
        parameter.kind = RootParameterKind::CONSTANTS;
        parameter.shaderRegister = range.binding;
        parameter.registerSpace = range.set;
        // The byte size is rounded up to whole 32-bit values: 10 bytes give 3.
        parameter.valueCount = (range.size + 3) / 4;
        plan.parameters.push_back(parameter);
    }
    for (uint32_t s = 0; s < desc.descriptorSetDescsCount; s++) {
        const RenderDescriptorSetDesc& set = desc.descriptorSetDescs[s];
        // Offsets count descriptors within this set's view table and its sampler table separately.
        uint32_t viewOffset = 0, samplerOffset = 0;
        uint32_t firstView = static_cast<uint32_t>(plan.viewRanges.size());
        uint32_t firstSampler = static_cast<uint32_t>(plan.samplerRanges.size());
        for (uint32_t r = 0; r < set.descriptorRangesCount; r++) {
            const RenderDescriptorRange& range = set.descriptorRanges[r];
            // Immutable samplers become static samplers at register binding + i in space s. They
            // take no table space, so they advance neither offset.
            if (range.immutableSampler != nullptr) {
                for (uint32_t i = 0; i < range.count; i++) {
                    plan.staticSamplers.push_back({range.immutableSampler[i], range.binding + i, s});
                }
                continue;
            }
            // Only the last range of a set marked boundless gets the all-ones count. Its offset
            // still advances by range.count, but no later range reads it.
            bool boundless = set.lastRangeIsBoundless && r + 1 == set.descriptorRangesCount;
            RootRange entry;
            entry.rangeType = rootRangeType(range.type);
            entry.count = boundless ? 0xFFFFFFFFu : range.count;
            entry.baseRegister = range.binding;
            // Each set's table ranges use the set index as their register space, as its static
            // samplers do.
            entry.registerSpace = s;
            if (range.type == RenderDescriptorRangeType::SAMPLER) {
                entry.offset = samplerOffset;
                samplerOffset += range.count;
                plan.samplerRanges.push_back(entry);
            } else {
                entry.offset = viewOffset;
                viewOffset += range.count;
                plan.viewRanges.push_back(entry);
            }
        }
        // The table index is recorded even when no table is added, which keeps viewTableIndex and
        // samplerTableIndex indexed by set number. For an absent table it equals the index the
        // next parameter gets.
        plan.viewTableIndex.push_back(static_cast<uint32_t>(plan.parameters.size()));
        uint32_t viewRanges = static_cast<uint32_t>(plan.viewRanges.size()) - firstView;
        if (viewRanges > 0) {
            plan.parameters.push_back({RootParameterKind::VIEW_TABLE, 0, 0, 0, firstView, viewRanges});
        }
        plan.samplerTableIndex.push_back(static_cast<uint32_t>(plan.parameters.size()));
        uint32_t samplerRanges = static_cast<uint32_t>(plan.samplerRanges.size()) - firstSampler;
        if (samplerRanges > 0) {
            plan.parameters.push_back({RootParameterKind::SAMPLER_TABLE, 0, 0, 0, firstSampler, samplerRanges});
        }
    }
    for (uint32_t d = 0; d < desc.rootDescriptorDescsCount; d++) {
        const RenderRootDescriptorDesc& root = desc.rootDescriptorDescs[d];
        // Each root descriptor is recorded with the index its parameter will have in
        // plan.parameters.
        plan.rootDescriptors.emplace_back(static_cast<uint32_t>(plan.parameters.size()), root.type);
        RootParameter parameter;
        // CONSTANT_BUFFER maps to CBV and UNORDERED_ACCESS to UAV; any other type becomes SRV.
        parameter.kind = root.type == RenderRootDescriptorType::CONSTANT_BUFFER    ? RootParameterKind::CBV
                         : root.type == RenderRootDescriptorType::UNORDERED_ACCESS ? RootParameterKind::UAV
                                                                                   : RootParameterKind::SRV;
        parameter.shaderRegister = root.shaderRegister;
        parameter.registerSpace = root.registerSpace;
        plan.parameters.push_back(parameter);
    }
    // Each option sets its own bit in plan.flags.
    if (desc.allowInputLayout) {
        plan.flags |= 0x1;
    }
    if (desc.isLocal) {
        plan.flags |= 0x80;
    }
    return plan;
}

// ---- Samplers and pipeline state ----

SamplerState makeSamplerState(const RenderSamplerDesc& desc) {
    SamplerState state;
    if (desc.anisotropyEnabled) {
        // Anisotropy replaces the per-filter choice entirely.
        state.filter = 0x55;
    } else {
        // Example: LINEAR min, POINT mag and LINEAR mip give 0x10 | 0x1 = 0x11; enabling
        // comparison below makes it 0x91.
        state.filter = (desc.minFilter == RenderFilter::LINEAR ? 0x10 : 0) |
                       (desc.magFilter == RenderFilter::LINEAR ? 0x4 : 0) |
                       (desc.mipmapMode == RenderMipmapMode::LINEAR ? 0x1 : 0);
    }
    if (desc.comparisonEnabled) {
        state.filter |= 0x80;
    }
    // Address mode values 2 to 5 pass through; any other value becomes 1.
    auto address = [](RenderTextureAddressMode mode) { return inRangeOr(static_cast<uint32_t>(mode), 2, 5, 1); };
    state.addressU = address(desc.addressU);
    state.addressV = address(desc.addressV);
    state.addressW = address(desc.addressW);
    state.mipLODBias = desc.mipLODBias;
    // When anisotropy is disabled, maxAnisotropy is 1, and when comparison is disabled the
    // comparison function is 1, whatever the description holds. Enabled comparison functions
    // outside 2 to 8 also become 1.
    state.maxAnisotropy = desc.anisotropyEnabled ? desc.maxAnisotropy : 1;
    state.comparisonFunction =
        desc.comparisonEnabled ? inRangeOr(static_cast<uint32_t>(desc.comparisonFunction), 2, 8, 1) : 1;
    float alpha = 0.0f, colour = 0.0f;
    // Opaque white gives 1, 1, 1, 1; opaque black gives 0, 0, 0, 1; any other border colour gives
    // 0, 0, 0, 0.
    if (desc.borderColor == RenderBorderColor::OPAQUE_WHITE) {
        alpha = colour = 1.0f;
    } else if (desc.borderColor == RenderBorderColor::OPAQUE_BLACK) {
        alpha = 1.0f;
    }
    state.borderColor[0] = state.borderColor[1] = state.borderColor[2] = colour;
    state.borderColor[3] = alpha;
    state.minLOD = desc.minLOD;
    state.maxLOD = desc.maxLOD;
    return state;
}

// Any colour other than opaque black or opaque white returns 0.
uint32_t staticBorderColor(RenderBorderColor color) {
    switch (color) {
    case RenderBorderColor::OPAQUE_BLACK: return 1;
    case RenderBorderColor::OPAQUE_WHITE: return 2;
    default: return 0;
    }
}

uint32_t shaderVisibility(RenderShaderVisibility visibility) {
    switch (visibility) {
    case RenderShaderVisibility::VERTEX: return Visibility::VERTEX;
    case RenderShaderVisibility::GEOMETRY: return Visibility::GEOMETRY;
    case RenderShaderVisibility::PIXEL: return Visibility::PIXEL;
    // Any other visibility maps to ALL.
    default: return Visibility::ALL;
    }
}

uint32_t blendFactor(RenderBlend blend) {
    auto value = static_cast<uint32_t>(blend);
    // Values 2 to 11 pass through, 12 to 17 move up by 2 (12 gives 14, 17 gives 19), and anything
    // else becomes 1.
    if (value < 2 || value > 17) {
        return 1;
    }
    return value <= 11 ? value : value + 2;
}

uint32_t blendOperation(RenderBlendOperation op) {
    return inRangeOr(static_cast<uint32_t>(op), 2, 5, 1);
}

uint32_t logicOperation(RenderLogicOperation op) {
    auto value = static_cast<uint32_t>(op);
    // Values 2 to 16 shift down by one (2 gives 1); anything else gives 0.
    return value >= 2 && value <= 16 ? value - 1 : 0;
}

uint32_t comparisonFunction(RenderComparisonFunction function) {
    return inRangeOr(static_cast<uint32_t>(function), 2, 8, 1);
}

uint32_t stencilOperation(RenderStencilOp op) {
    return inRangeOr(static_cast<uint32_t>(op), 2, 8, 1);
}

uint32_t storedTopology(RenderPrimitiveTopology topology) {
    // Topologies outside 1 to 5 are stored as 0, and primitiveTopology passes stored values 0 to 5
    // back unchanged.
    return inRangeOr(static_cast<uint32_t>(topology), 1, 5, 0);
}

uint32_t primitiveTopology(uint32_t stored) {
    // POINT_LIST .. TRIANGLE_STRIP have the Direct3D values 1 .. 5.
    return stored <= 5 ? stored : 0;
}

uint32_t primitiveTopologyType(RenderPrimitiveTopology topology) {
    switch (topology) {
    case RenderPrimitiveTopology::POINT_LIST: return 1;
    case RenderPrimitiveTopology::LINE_LIST:
    case RenderPrimitiveTopology::LINE_STRIP: return 2;
    case RenderPrimitiveTopology::TRIANGLE_LIST:
    case RenderPrimitiveTopology::TRIANGLE_STRIP:
    // A fan counts as the triangle type; any topology not listed gives 0.
    case RenderPrimitiveTopology::TRIANGLE_FAN: return 3;
    default: return 0;
    }
}

uint32_t stripCutValue(RenderPrimitiveTopology topology) {
    // Only the two strip topologies get a strip cut value; lists and fans get 0.
    return topology == RenderPrimitiveTopology::LINE_STRIP || topology == RenderPrimitiveTopology::TRIANGLE_STRIP
               ? StripCut0xFFFF
               : 0;
}

// ---- Resources ----

uint64_t constantBufferViewSize(uint64_t size) {
    // Rounds up to a multiple of 256: 1 gives 256, 256 stays 256, 257 gives 512 and 0 stays 0.
    return (size + 255) & ~uint64_t(255);
}

uint64_t bufferResourceWidth(const RenderBufferDesc& desc) {
    // Constant buffers get the padded size, so a constant buffer view can span the whole resource.
    return (desc.flags & RenderBufferFlag::CONSTANT) ? constantBufferViewSize(desc.size) : desc.size;
}

uint32_t bufferResourceFlags(RenderBufferFlags flags) {
    constexpr uint32_t unordered = RenderBufferFlag::ACCELERATION_STRUCTURE |
                                   RenderBufferFlag::ACCELERATION_STRUCTURE_SCRATCH |
                                   RenderBufferFlag::UNORDERED_ACCESS;
    // Any of the three flags sets the same single bit, 0x4.
    return (flags & unordered) ? 0x4 : 0x0;
}

uint32_t bufferInitialState(const RenderBufferDesc& desc) {
    // Acceleration structures start in their own state. Upload heaps add ALL_READ to the base
    // state and readback heaps add COPY_DEST.
    uint32_t state = (desc.flags & RenderBufferFlag::ACCELERATION_STRUCTURE) ? State::RAYTRACING_ACCELERATION_STRUCTURE
                                                                             : State::COMMON;
    if (desc.heapType == RenderHeapType::UPLOAD) {
        state |= State::ALL_READ;
    } else if (desc.heapType == RenderHeapType::READBACK) {
        state |= State::COPY_DEST;
    }
    return state;
}

uint32_t heapType(RenderHeapType type) {
    switch (type) {
    case RenderHeapType::UPLOAD: return 2;
    case RenderHeapType::READBACK: return 3;
    case RenderHeapType::GPU_UPLOAD: return 5;
    // DEFAULT and any heap type without its own case give 1.
    default: return 1;
    }
}

uint32_t textureResourceFlags(RenderTextureFlags flags) {
    // Each flag sets its own bit, so render target plus unordered access gives 0x5.
    uint32_t result = 0;
    if (flags & RenderTextureFlag::RENDER_TARGET) {
        result |= 0x1;
    }
    if (flags & RenderTextureFlag::DEPTH_TARGET) {
        result |= 0x2;
    }
    if (flags & RenderTextureFlag::UNORDERED_ACCESS) {
        result |= 0x4;
    }
    return result;
}

uint32_t componentMapping(const RenderSwizzle (&mapping)[4]) {
    // Bit 0x1000 is always set, and each channel's source takes 3 bits at shift 3 * channel.
    // Identity R, G, B, A gives 0 | 1<<3 | 2<<6 | 3<<9 = 0x688, so 0x1688 in all.
    uint32_t result = 0x1000;
    for (uint32_t channel = 0; channel < 4; channel++) {
        uint32_t source = channel;
        switch (mapping[channel]) {
        case RenderSwizzle::ZERO: source = 4; break;
        case RenderSwizzle::ONE: source = 5; break;
        case RenderSwizzle::R: source = 0; break;
        case RenderSwizzle::G: source = 1; break;
        case RenderSwizzle::B: source = 2; break;
        case RenderSwizzle::A: source = 3; break;
        // An unrecognised swizzle keeps the channel's own component.
        default: break;
        }
        result |= source << (3 * channel);
    }
    return result;
}

uint32_t viewMipLevels(const RenderTextureDesc& texture, const RenderTextureViewDesc& view) {
    // Takes what remains after mipSlice, capped by the view's request: 10 mips, slice 3 and a
    // request of 100 give 7. A slice at or past the texture's mip count gives 0.
    uint32_t available = texture.mipLevels > view.mipSlice ? texture.mipLevels - view.mipSlice : 0;
    return std::min(available, view.mipLevels);
}

uint32_t viewArraySize(const RenderTextureDesc& texture, const RenderTextureViewDesc& view) {
    // The same clamp for array slices: 6 slices, index 4 and a request of 4 give 2.
    uint32_t available = texture.arraySize > view.arrayIndex ? texture.arraySize - view.arrayIndex : 0;
    return std::min(available, view.arraySize);
}

// ---- Command lists ----

uint32_t bufferBarrierState(RenderBarrierStages stages, RenderBufferAccessBits access, RenderBufferFlags flags) {
    using namespace RenderBarrierStage;
    // The checks run in this order and the first match wins; acceleration structures never leave
    // their state.
    if (flags & RenderBufferFlag::ACCELERATION_STRUCTURE) {
        return State::RAYTRACING_ACCELERATION_STRUCTURE;
    }
    // A copy stage maps only an exact READ or an exact WRITE; combined access falls through to the
    // later checks.
    if (stages == COPY) {
        if (access == RenderBufferAccess::WRITE) {
            return State::COPY_DEST;
        }
        if (access == RenderBufferAccess::READ) {
            return State::COPY_SOURCE;
        }
    }
    if ((flags & RenderBufferFlag::UNORDERED_ACCESS) && (access & RenderBufferAccess::WRITE)) {
        return State::UNORDERED_ACCESS;
    }
    // A read by both graphics and compute needs both shader resource states.
    if (stages == (GRAPHICS | COMPUTE) && access == RenderBufferAccess::READ) {
        return State::NON_PIXEL_SHADER_RESOURCE | State::PIXEL_SHADER_RESOURCE;
    }
    if (stages == GRAPHICS && access == RenderBufferAccess::READ) {
        if (flags & (RenderBufferFlag::VERTEX | RenderBufferFlag::CONSTANT)) {
            return State::VERTEX_AND_CONSTANT_BUFFER;
        }
        if (flags & RenderBufferFlag::INDEX) {
            return State::INDEX_BUFFER;
        }
        return State::PIXEL_SHADER_RESOURCE;
    }
    // Any other combination, such as a compute-only read, gives COMMON.
    return State::COMMON;
}

uint32_t textureBarrierState(RenderBarrierStages stages, RenderTextureLayout layout, RenderTextureFlags flags) {
    switch (layout) {
    case RenderTextureLayout::GENERAL:
        // GENERAL means unordered access only for textures created with that flag.
        return (flags & RenderTextureFlag::UNORDERED_ACCESS) ? State::UNORDERED_ACCESS : State::COMMON;
    case RenderTextureLayout::SHADER_READ:
        if (stages == RenderBarrierStage::GRAPHICS) {
            return State::PIXEL_SHADER_RESOURCE;
        }
        if (stages == RenderBarrierStage::COMPUTE) {
            return State::NON_PIXEL_SHADER_RESOURCE;
        }
        // Any other stage set, graphics plus compute included, gets both shader resource states.
        return State::PIXEL_SHADER_RESOURCE | State::NON_PIXEL_SHADER_RESOURCE;
    case RenderTextureLayout::COLOR_WRITE: return State::RENDER_TARGET;
    case RenderTextureLayout::DEPTH_WRITE: return State::DEPTH_WRITE;
    case RenderTextureLayout::DEPTH_READ:
        // Depth read also allows sampling from any shader stage.
        return State::DEPTH_READ | State::NON_PIXEL_SHADER_RESOURCE | State::PIXEL_SHADER_RESOURCE;
    case RenderTextureLayout::COPY_SOURCE: return State::COPY_SOURCE;
    case RenderTextureLayout::COPY_DEST: return State::COPY_DEST;
    case RenderTextureLayout::RESOLVE_SOURCE: return State::RESOLVE_SOURCE;
    case RenderTextureLayout::RESOLVE_DEST: return State::RESOLVE_DEST;
    default: return State::COMMON;
    }
}

BarrierAction barrierAction(bool copyQueue, uint32_t trackedState, uint32_t newState, bool unorderedAccessCapable) {
    // Copy queues never get barriers.
    if (copyQueue) {
        return BarrierAction::NONE;
    }
    if (trackedState == newState) {
        // When the state is unchanged, resources able to take unordered access get a UAV barrier
        // so that successive accesses are ordered; other resources need nothing.
        return unorderedAccessCapable ? BarrierAction::UAV : BarrierAction::NONE;
    }
    return BarrierAction::TRANSITION;
}

bool bufferIsUnorderedAccessCapable(RenderBufferFlags flags) {
    return (flags & (RenderBufferFlag::ACCELERATION_STRUCTURE | RenderBufferFlag::UNORDERED_ACCESS)) != 0;
}

bool textureIsUnorderedAccessCapable(RenderTextureFlags flags) {
    return (flags & RenderTextureFlag::UNORDERED_ACCESS) != 0;
}

// ---- Device ----

AdapterDecision chooseAdapter(const std::string& preferredName, const std::string& name, uint64_t memory, bool holding,
                              uint64_t heldMemory) {
    // An exact name match is taken and ends the search. Otherwise the first adapter is taken, then
    // any adapter with strictly more memory, so a tie keeps the one already held.
    if (name == preferredName) {
        return AdapterDecision::TAKE_AND_STOP;
    }
    if (!holding || memory > heldMemory) {
        return AdapterDecision::TAKE;
    }
    return AdapterDecision::SKIP;
}

uint64_t alignUp(uint64_t value, uint64_t alignment) {
    // Works for any non-zero alignment, not only powers of two: alignUp(100, 64) is 128. An
    // alignment of 0 divides by zero.
    return (value + alignment - 1) / alignment * alignment;
}

ShaderBindingTableLayout layoutShaderBindingTable(uint32_t rootParameterCount, const uint32_t (&programCounts)[4]) {
    ShaderBindingTableLayout layout;
    // 32 bytes plus 8 per root argument, rounded up to 64: 3 parameters give 56 and then 64, while
    // 5 give 72 and then 128.
    layout.recordSize = alignUp(32 + 8 * uint64_t(rootParameterCount), 64);
    uint64_t total = 0;
    for (int g = 0; g < 4; g++) {
        // Empty groups keep their default offset, stride and size and take no space.
        if (programCounts[g] == 0) {
            continue;
        }
        // Groups are packed back to back in order, and since recordSize is a multiple of 64, so is
        // every offset. Example: a record size of 64 with counts 1, 2, 3, 0 gives offsets 0, 64
        // and 192 and a total of 384, padded to 512.
        layout.groups[g].offset = total;
        layout.groups[g].stride = layout.recordSize;
        layout.groups[g].size = layout.recordSize * programCounts[g];
        total += layout.groups[g].size;
    }
    layout.tableSize = alignUp(total, 256);
    return layout;
}

uint64_t instanceDataSize(uint32_t instanceCount) {
    // 64 bytes per instance, padded to 256: 3 instances give 192 and then 256.
    return alignUp(uint64_t(instanceCount) * 64, 256);
}

// ---- Ray tracing ----

namespace {

void putRecordU32(uint8_t* at, uint32_t value) {
    // memcpy allows unaligned record offsets and writes the value in host byte order.
    std::memcpy(at, &value, sizeof(value));
}

void putRecordU64(uint8_t* at, uint64_t value) {
    std::memcpy(at, &value, sizeof(value));
}

} // namespace

uint64_t bufferReferenceAddress(const RenderBufferReference& reference) {
    // A null reference gives address 0; otherwise the result is its buffer's device address plus
    // the offset.
    return reference.ref != nullptr ? reference.ref->getDeviceAddress() + reference.offset : 0;
}

uint32_t accelerationStructureBuildFlags(bool preferFastBuild, bool preferFastTrace) {
    // Both preferences may be set at once.
    return (preferFastTrace ? BuildFlag::PREFER_FAST_TRACE : 0) | (preferFastBuild ? BuildFlag::PREFER_FAST_BUILD : 0);
}

void writeGeometryDescriptions(std::vector<uint8_t>& buildData, const RenderBottomLevelASMesh* meshes,
                               uint32_t meshCount) {
    // assign discards earlier contents and zero-fills, so fields that are not written stay 0.
    buildData.assign(size_t(meshCount) * GeometryDescriptionSize, 0);
    for (uint32_t i = 0; i < meshCount; i++) {
        const RenderBottomLevelASMesh& mesh = meshes[i];
        uint8_t* record = buildData.data() + size_t(i) * GeometryDescriptionSize;
        // Type TRIANGLES (0) at +0; no transform (+8).
        putRecordU32(record + 4, GeometryFlag::NO_DUPLICATE_ANYHIT_INVOCATION |
                                     (mesh.isOpaque ? GeometryFlag::OPAQUE_GEOMETRY : 0));
        // Formats go through the same table as textures, so an unknown format is written as
        // 0xFFFFFFFF.
        putRecordU32(record + 16, toDXGIFormat(mesh.indexFormat));
        putRecordU32(record + 20, toDXGIFormat(mesh.vertexFormat));
        putRecordU32(record + 24, mesh.indexCount);
        putRecordU32(record + 28, mesh.vertexCount);
        putRecordU64(record + 32, bufferReferenceAddress(mesh.indexBuffer));
        putRecordU64(record + 40, bufferReferenceAddress(mesh.vertexBuffer));
        putRecordU64(record + 48, mesh.vertexStride);
    }
}

void writeInstanceRecords(std::vector<uint8_t>& instancesData, const RenderTopLevelASInstance* instances,
                          uint32_t instanceCount) {
    // Zero-filled and padded to instanceDataSize, so the bytes after the last record are 0.
    instancesData.assign(instanceDataSize(instanceCount), 0);
    static_assert(sizeof(RenderTopLevelASInstance::transform) == 48, "a 3x4 float matrix");
    for (uint32_t i = 0; i < instanceCount; i++) {
        const RenderTopLevelASInstance& instance = instances[i];
        uint8_t* record = instancesData.data() + size_t(i) * InstanceRecordSize;
        std::memcpy(record, instance.transform, sizeof(instance.transform));
        // Packs a 24-bit instance ID below an 8-bit mask. Higher ID bits are dropped, so ID
        // 0x1234567 is stored as 0x234567.
        putRecordU32(record + 48, (instance.instanceID & 0xFFFFFFu) | ((instance.instanceMask & 0xFFu) << 24));
        // The hit group contribution keeps 24 bits, and cullDisable fills the top byte.
        putRecordU32(record + 52, (instance.instanceContributionToHitGroupIndex & 0xFFFFFFu) |
                                      ((instance.cullDisable & 0xFFu) << 24));
        // The bottom-level structure is referenced by its device address, or 0 when it has no
        // buffer.
        putRecordU64(record + 56, bufferReferenceAddress(instance.bottomLevelAS));
    }
}

void storeBuildInfo(RenderBottomLevelASBuildInfo& info, uint32_t meshCount, bool preferFastBuild, bool preferFastTrace,
                    uint64_t scratchSize, uint64_t resultSize) {
    info.meshCount = meshCount;
    info.preferFastBuild = preferFastBuild;
    info.preferFastTrace = preferFastTrace;
    // Both sizes are rounded up to AccelerationStructureSizeAlignment; the top-level overload
    // below does the same.
    info.scratchSize = alignUp(scratchSize, AccelerationStructureSizeAlignment);
    info.accelerationStructureSize = alignUp(resultSize, AccelerationStructureSizeAlignment);
}

void storeBuildInfo(RenderTopLevelASBuildInfo& info, uint32_t instanceCount, bool preferFastBuild, bool preferFastTrace,
                    uint64_t scratchSize, uint64_t resultSize) {
    info.instanceCount = instanceCount;
    info.preferFastBuild = preferFastBuild;
    info.preferFastTrace = preferFastTrace;
    info.scratchSize = alignUp(scratchSize, AccelerationStructureSizeAlignment);
    info.accelerationStructureSize = alignUp(resultSize, AccelerationStructureSizeAlignment);
}

std::string symbolExportName(const RenderRaytracingPipelineLibrarySymbol& symbol) {
    // The export name wins, then the import name; with neither, the name is empty.
    const char* name = symbol.exportName != nullptr ? symbol.exportName : symbol.importName;
    return name != nullptr ? name : "";
}

std::vector<std::string> raytracingProgramNames(const RenderRaytracingPipelineDesc& desc) {
    // A set, so duplicate names collapse and the order of the returned names is unspecified.
    std::unordered_set<std::string> programs;
    for (uint32_t l = 0; l < desc.librariesCount; l++) {
        const RenderRaytracingPipelineLibrary& library = desc.libraries[l];
        for (uint32_t s = 0; s < library.symbolsCount; s++) {
            programs.insert(symbolExportName(library.symbols[s]));
        }
    }
    for (uint32_t h = 0; h < desc.hitGroupsCount; h++) {
        const RenderRaytracingPipelineHitGroup& group = desc.hitGroups[h];
        if (group.hitGroupName != nullptr) {
            programs.insert(group.hitGroupName);
        }
    }
    // Shaders referenced by a hit group are removed, so the group is listed but the shaders inside
    // it are not. This runs after every name has been added, so a removed name stays removed
    // whichever library declared it.
    for (uint32_t h = 0; h < desc.hitGroupsCount; h++) {
        const RenderRaytracingPipelineHitGroup& group = desc.hitGroups[h];
        for (const char* import : {group.closestHitName, group.anyHitName, group.intersectionName}) {
            if (import != nullptr) {
                programs.erase(import);
            }
        }
    }
    // Symbols without a name contributed an empty string, which is dropped here.
    programs.erase(std::string());
    return {programs.begin(), programs.end()};
}

void buildShaderBindingTable(RenderShaderBindingTableInfo& table, const RenderShaderBindingGroups& groups,
                             const std::vector<const void*>& identifiers, const std::vector<uint64_t>& rootArguments) {
    const RenderShaderBindingGroup* inputs[4] = {&groups.rayGen, &groups.miss, &groups.hitGroup, &groups.callable};
    RenderShaderBindingGroupInfo* outputs[4] = {&table.groups.rayGen, &table.groups.miss, &table.groups.hitGroup,
                                                &table.groups.callable};
    const uint32_t counts[4] = {inputs[0]->pipelineProgramsCount, inputs[1]->pipelineProgramsCount,
                                inputs[2]->pipelineProgramsCount, inputs[3]->pipelineProgramsCount};
    // Every record holds the same root arguments, so their count sets the record size.
    ShaderBindingTableLayout layout = layoutShaderBindingTable(static_cast<uint32_t>(rootArguments.size()), counts);
    table.tableBufferData.clear();
    // Cleared and then zero-filled, so padding and any records left unset read as 0.
    table.tableBufferData.resize(layout.tableSize, 0);
    const size_t argumentBytes = rootArguments.size() * sizeof(uint64_t);
    for (int g = 0; g < 4; g++) {
        outputs[g]->offset = layout.groups[g].offset;
        outputs[g]->size = layout.groups[g].size;
        outputs[g]->stride = static_cast<uint32_t>(layout.groups[g].stride);
        // Each group starts at record 0; dispatchRayTables adds stride times startIndex.
        outputs[g]->startIndex = 0;
        for (uint32_t j = 0; j < counts[g]; j++) {
            uint8_t* record = table.tableBufferData.data() + layout.groups[g].offset + layout.groups[g].stride * j;
            uint32_t program = inputs[g]->pipelinePrograms[j].programIndex;
            // A program index outside identifiers, or one with a null identifier, leaves the
            // record's identifier bytes zero.
            if (program < identifiers.size() && identifiers[program] != nullptr) {
                std::memcpy(record, identifiers[program], ShaderIdentifierSize);
            }
            if (argumentBytes > 0) {
                // The arguments follow the identifier and are identical in every record.
                std::memcpy(record + ShaderIdentifierSize, rootArguments.data(), argumentBytes);
            }
        }
    }
}

void dispatchRayTables(uint64_t base, const RenderShaderBindingGroupsInfo& groups, DispatchTable (&tables)[4]) {
    const RenderShaderBindingGroupInfo* inputs[4] = {&groups.rayGen, &groups.miss, &groups.hitGroup, &groups.callable};
    for (int g = 0; g < 4; g++) {
        const RenderShaderBindingGroupInfo& group = *inputs[g];
        tables[g].size = group.size;
        tables[g].stride = group.stride;
        // An empty group gets start 0. Example: base 0x10000, offset 64, stride 64 and startIndex
        // 2 give 0x10000 + 64 + 128 = 0x100C0.
        tables[g].start = group.size != 0 ? base + group.offset + uint64_t(group.stride) * group.startIndex : 0;
    }
}

// ---- Queries ----

uint64_t timestampToNanoseconds(uint64_t ticks, uint64_t frequency) {
    // A frequency of 0 would make the conversion undefined; treat it as the unread value 1.
    double seconds = static_cast<double>(ticks) / static_cast<double>(frequency == 0 ? 1 : frequency);
    // Computed in double, so tick counts beyond 2^53 lose their low bits. Example: 10,000,000
    // ticks at 10,000,000 Hz is one second, or 1,000,000,000 ns.
    double nanoseconds = seconds * 1000000000.0;
    // As a double the literal rounds to 2^64, so any value that cannot fit in uint64_t is clamped
    // before the cast, which would otherwise be undefined.
    if (nanoseconds >= 18446744073709551615.0) {
        return UINT64_MAX;
    }
    return static_cast<uint64_t>(nanoseconds);
}

namespace {
// Flag bits shared by the swap chain helpers below.
constexpr uint32_t ChainFrameLatencyWaitableObject = 0x40;
constexpr uint32_t ChainAllowTearing = 0x800;
constexpr uint32_t PresentAllowTearing = 0x200;
} // namespace

uint32_t swapChainFlags(bool tearingSupported) {
    // The frame-latency bit is always set; the tearing bit only when tearing is supported.
    return ChainFrameLatencyWaitableObject | (tearingSupported ? ChainAllowTearing : 0);
}

uint32_t presentSyncInterval(bool vsyncEnabled, bool presentWait) {
    // The sync interval is 1 only with vsync and without presentWait, and 0 otherwise.
    return vsyncEnabled && !presentWait ? 1 : 0;
}

uint32_t presentFlags(bool vsyncEnabled, uint32_t chainFlags) {
    // Tearing on present is requested only without vsync, and only from a chain whose flags from
    // swapChainFlags include the tearing bit.
    return !vsyncEnabled && (chainFlags & ChainAllowTearing) != 0 ? PresentAllowTearing : 0;
}

} // namespace nerith::d3d12
