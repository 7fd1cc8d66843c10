#pragma once

// The decisions of the Direct3D 12 back end, kept free of any Direct3D header so that they
// build and are tested on every platform. The numbers returned are the Direct3D 12 enum
// and flag values; the back end passes them straight into the API structures.

#include <nerith/rhi.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace nerith::d3d12 {

// Resource states (D3D12_RESOURCE_STATES).
namespace State {
constexpr uint32_t COMMON = 0x0, VERTEX_AND_CONSTANT_BUFFER = 0x1, INDEX_BUFFER = 0x2, RENDER_TARGET = 0x4,
                   UNORDERED_ACCESS = 0x8, DEPTH_WRITE = 0x10, DEPTH_READ = 0x20, NON_PIXEL_SHADER_RESOURCE = 0x40,
                   PIXEL_SHADER_RESOURCE = 0x80, COPY_DEST = 0x400, COPY_SOURCE = 0x800, RESOLVE_DEST = 0x1000,
                   RESOLVE_SOURCE = 0x2000, RAYTRACING_ACCELERATION_STRUCTURE = 0x400000,
                   ALL_READ = 0xAC3; // GENERIC_READ (a Windows macro takes that name)
}

constexpr uint32_t InvalidOffset = 0xFFFFFFFFu;

// DXGI format of a render format; 0xFFFFFFFF past the table.
uint32_t toDXGIFormat(RenderFormat format);
// The format shader views use: depth formats become their readable colour twins.
uint32_t textureViewDXGIFormat(RenderFormat format);
// The format depth-stencil views use.
uint32_t depthStencilDXGIFormat(RenderFormat format);

// ---- Descriptor heaps ----

// Contiguous ranges of one descriptor heap, best fit by length, free neighbours merged.
// Thread-safe.
class DescriptorBlockAllocator {
public:
    explicit DescriptorBlockAllocator(uint32_t capacity);
    DescriptorBlockAllocator(const DescriptorBlockAllocator&) = delete;
    DescriptorBlockAllocator& operator=(const DescriptorBlockAllocator&) = delete;

    // First descriptor of a range of count, or InvalidOffset when no free block fits.
    uint32_t allocate(uint32_t count);
    void free(uint32_t offset, uint32_t count);

    uint32_t capacity() const { return capacity_; }
    uint32_t freeCount() const;
    // Free blocks as (offset, length), by offset.
    std::vector<std::pair<uint32_t, uint32_t>> freeBlocks() const;

private:
    struct Block;
    using OffsetIndex = std::map<uint32_t, Block>;
    using SizeIndex = std::multimap<uint32_t, OffsetIndex::iterator>;
    struct Block {
        uint32_t length;
        SizeIndex::iterator sizeEntry;
    };

    void addFreeBlock(uint32_t offset, uint32_t count);
    void removeBlock(OffsetIndex::iterator it);

    uint32_t capacity_;
    uint32_t freeCount_;
    OffsetIndex byOffset_;
    SizeIndex bySize_;
    mutable std::mutex mutex_;
};

// Where each descriptor of a set lives inside the set's view part or sampler part.
struct DescriptorSetLayout {
    std::vector<RenderDescriptorRangeType> slotTypes;
    std::vector<uint32_t> slotPlaces;
    uint32_t viewCount = 0;
    uint32_t samplerCount = 0;
    uint32_t lastSlot = 0;

    // Slot that descriptor index belongs to, and its position from the start of its part.
    uint32_t slotOf(uint32_t index) const;
    uint32_t placeOf(uint32_t index) const;
    bool usesSamplerHeap(uint32_t index) const;
};
DescriptorSetLayout layoutDescriptorSet(const RenderDescriptorSetDesc& desc);

// ---- Root signatures ----

namespace RangeType {
constexpr uint32_t SRV = 0, UAV = 1, CBV = 2, SAMPLER = 3;
}
namespace Visibility {
constexpr uint32_t ALL = 0, VERTEX = 1, GEOMETRY = 4, PIXEL = 5;
}

enum class RootParameterKind : uint32_t { CONSTANTS, VIEW_TABLE, SAMPLER_TABLE, CBV, SRV, UAV };

struct RootRange {
    uint32_t rangeType = 0;
    uint32_t count = 0;
    uint32_t baseRegister = 0;
    uint32_t registerSpace = 0;
    uint32_t offset = 0;
};

struct RootParameter {
    RootParameterKind kind = RootParameterKind::CONSTANTS;
    uint32_t shaderRegister = 0;
    uint32_t registerSpace = 0;
    uint32_t valueCount = 0;
    // Tables: their ranges in the plan's viewRanges or samplerRanges.
    uint32_t firstRange = 0;
    uint32_t rangeCount = 0;
};

struct StaticSamplerPlace {
    const RenderSampler* sampler = nullptr;
    uint32_t shaderRegister = 0;
    uint32_t registerSpace = 0;
};

struct RootSignaturePlan {
    std::vector<RootParameter> parameters;
    std::vector<RootRange> viewRanges;
    std::vector<RootRange> samplerRanges;
    std::vector<StaticSamplerPlace> staticSamplers;
    std::vector<uint32_t> viewTableIndex;
    std::vector<uint32_t> samplerTableIndex;
    std::vector<std::pair<uint32_t, RenderRootDescriptorType>> rootDescriptors;
    uint32_t flags = 0;
};
RootSignaturePlan planRootSignature(const RenderPipelineLayoutDesc& desc);
uint32_t rootRangeType(RenderDescriptorRangeType type);

// ---- Samplers and pipeline state ----

struct SamplerState {
    uint32_t filter = 0;
    uint32_t addressU = 1, addressV = 1, addressW = 1;
    float mipLODBias = 0.0f;
    uint32_t maxAnisotropy = 1;
    uint32_t comparisonFunction = 1;
    float borderColor[4] = {};
    float minLOD = 0.0f;
    float maxLOD = 0.0f;
};
SamplerState makeSamplerState(const RenderSamplerDesc& desc);
uint32_t staticBorderColor(RenderBorderColor color);
uint32_t shaderVisibility(RenderShaderVisibility visibility);

uint32_t blendFactor(RenderBlend blend);
uint32_t blendOperation(RenderBlendOperation op);
uint32_t logicOperation(RenderLogicOperation op);
uint32_t comparisonFunction(RenderComparisonFunction function);
uint32_t stencilOperation(RenderStencilOp op);
// The topology a graphics pipeline keeps (fans are not drawable here: 0).
uint32_t storedTopology(RenderPrimitiveTopology topology);
// D3D_PRIMITIVE_TOPOLOGY of a stored topology, for IASetPrimitiveTopology.
uint32_t primitiveTopology(uint32_t storedTopology);
// D3D12_PRIMITIVE_TOPOLOGY_TYPE of the pipeline state.
uint32_t primitiveTopologyType(RenderPrimitiveTopology topology);
// D3D12_INDEX_BUFFER_STRIP_CUT_VALUE: cut at index 0xFFFF (enum value 1) for strips, disabled (0)
// otherwise.
constexpr uint32_t StripCut0xFFFF = 1;
uint32_t stripCutValue(RenderPrimitiveTopology topology);

// ---- Resources ----

uint64_t bufferResourceWidth(const RenderBufferDesc& desc);
uint32_t bufferResourceFlags(RenderBufferFlags flags);
uint32_t bufferInitialState(const RenderBufferDesc& desc);
// D3D12_HEAP_TYPE for a heap type: DEFAULT 1, UPLOAD 2, READBACK 3, GPU_UPLOAD 5.
uint32_t heapType(RenderHeapType type);
uint32_t textureResourceFlags(RenderTextureFlags flags);
uint32_t componentMapping(const RenderSwizzle (&mapping)[4]);
constexpr uint32_t DefaultComponentMapping = 0x1688;
uint32_t viewMipLevels(const RenderTextureDesc& texture, const RenderTextureViewDesc& view);
uint32_t viewArraySize(const RenderTextureDesc& texture, const RenderTextureViewDesc& view);
uint64_t constantBufferViewSize(uint64_t size);

// ---- Command lists ----

uint32_t bufferBarrierState(RenderBarrierStages stages, RenderBufferAccessBits access, RenderBufferFlags flags);
uint32_t textureBarrierState(RenderBarrierStages stages, RenderTextureLayout layout, RenderTextureFlags flags);
enum class BarrierAction { NONE, UAV, TRANSITION };
BarrierAction barrierAction(bool copyQueue, uint32_t trackedState, uint32_t newState, bool unorderedAccessCapable);
bool bufferIsUnorderedAccessCapable(RenderBufferFlags flags);
bool textureIsUnorderedAccessCapable(RenderTextureFlags flags);

// ---- Device ----

enum class AdapterDecision { SKIP, TAKE, TAKE_AND_STOP };
// One step of the adapter loop: a name match wins at once; otherwise the most dedicated
// video memory, the first enumerated of equals.
AdapterDecision chooseAdapter(const std::string& preferredName, const std::string& name, uint64_t memory, bool holding,
                              uint64_t heldMemory);

// Shader binding table: four groups (raygen, miss, hit group, callable) one after another, each
// record a 32-byte shader identifier plus one 8-byte root argument per root parameter.
struct ShaderBindingGroup {
    uint64_t offset = 0;
    uint64_t size = 0;
    uint64_t stride = 0;
};
struct ShaderBindingTableLayout {
    ShaderBindingGroup groups[4];
    uint64_t recordSize = 0;
    uint64_t tableSize = 0; // rounded up to 256
};
ShaderBindingTableLayout layoutShaderBindingTable(uint32_t rootParameterCount, const uint32_t (&programCounts)[4]);
// Bytes of top-level instance records (64 each), rounded up to 256.
uint64_t instanceDataSize(uint32_t instanceCount);
uint64_t alignUp(uint64_t value, uint64_t alignment);

// ---- Ray tracing ----

constexpr uint32_t ShaderIdentifierSize = 32;
constexpr uint32_t GeometryDescriptionSize = 56; // D3D12_RAYTRACING_GEOMETRY_DESC
constexpr uint32_t InstanceRecordSize = 64;      // D3D12_RAYTRACING_INSTANCE_DESC
// D3D12_RAYTRACING_GEOMETRY_FLAGS and D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAGS.
namespace GeometryFlag {
constexpr uint32_t OPAQUE_GEOMETRY = 0x1, NO_DUPLICATE_ANYHIT_INVOCATION = 0x2;
}
namespace BuildFlag {
constexpr uint32_t PREFER_FAST_TRACE = 0x4, PREFER_FAST_BUILD = 0x8;
}
constexpr uint64_t AccelerationStructureSizeAlignment = 256;

// GPU address of a buffer reference: the buffer's address plus the offset; 0 without a buffer.
uint64_t bufferReferenceAddress(const RenderBufferReference& reference);
uint32_t accelerationStructureBuildFlags(bool preferFastBuild, bool preferFastTrace);
// Fills buildData with one triangle geometry description per mesh (array layout).
void writeGeometryDescriptions(std::vector<uint8_t>& buildData, const RenderBottomLevelASMesh* meshes,
                               uint32_t meshCount);
// Fills the instance data with one instance record per instance, sized by instanceDataSize.
void writeInstanceRecords(std::vector<uint8_t>& instancesData, const RenderTopLevelASInstance* instances,
                          uint32_t instanceCount);
// Stores the counts, preferences and the prebuild sizes (rounded up to 256) of a build.
void storeBuildInfo(RenderBottomLevelASBuildInfo& info, uint32_t meshCount, bool preferFastBuild, bool preferFastTrace,
                    uint64_t scratchSize, uint64_t resultSize);
void storeBuildInfo(RenderTopLevelASBuildInfo& info, uint32_t instanceCount, bool preferFastBuild, bool preferFastTrace,
                    uint64_t scratchSize, uint64_t resultSize);

// Name a library symbol is exported under: its export name, else its import name ("" for neither).
std::string symbolExportName(const RenderRaytracingPipelineLibrarySymbol& symbol);
// The programs of a ray-tracing pipeline: every library export and every hit group, minus the
// shaders that hit groups import. The order is the set's own; programs are looked up by name.
std::vector<std::string> raytracingProgramNames(const RenderRaytracingPipelineDesc& desc);

// First GPU handles of a descriptor set's view and sampler tables; 0 for a part the set lacks.
struct DescriptorTableHandles {
    uint64_t views = 0;
    uint64_t samplers = 0;
};
// One 8-byte root argument per root parameter: each set's tables at the layout's table indices.
// Only the first min(descriptorSetCount, the layout's set count) entries of descriptorSets are
// read; null entries and the sets past them leave their arguments 0.
template <typename HandlesOf>
void fillRootArguments(std::vector<uint64_t>& arguments, uint32_t rootParameterCount,
                       const std::vector<uint32_t>& viewTableIndex, const std::vector<uint32_t>& samplerTableIndex,
                       RenderDescriptorSet* const* descriptorSets, uint32_t descriptorSetCount, HandlesOf handlesOf) {
    arguments.assign(rootParameterCount, 0);
    size_t setCount =
        viewTableIndex.size() < samplerTableIndex.size() ? viewTableIndex.size() : samplerTableIndex.size();
    if (descriptorSets == nullptr) {
        return;
    }
    if (descriptorSetCount < setCount) {
        setCount = descriptorSetCount;
    }
    for (size_t i = 0; i < setCount; i++) {
        if (descriptorSets[i] == nullptr) {
            continue;
        }
        DescriptorTableHandles handles = handlesOf(descriptorSets[i]);
        if (handles.views != 0 && viewTableIndex[i] < rootParameterCount) {
            arguments[viewTableIndex[i]] = handles.views;
        }
        if (handles.samplers != 0 && samplerTableIndex[i] < rootParameterCount) {
            arguments[samplerTableIndex[i]] = handles.samplers;
        }
    }
}
// Lays the table out (records of a 32-byte identifier plus the root arguments) and writes every
// record: the identifier of the program's number, then the root arguments. A program number
// without an identifier leaves its identifier bytes zero.
void buildShaderBindingTable(RenderShaderBindingTableInfo& table, const RenderShaderBindingGroups& groups,
                             const std::vector<const void*>& identifiers, const std::vector<uint64_t>& rootArguments);

// A shader table of a ray dispatch: its start is 0 when the group is empty.
struct DispatchTable {
    uint64_t start = 0;
    uint64_t size = 0;
    uint64_t stride = 0;
};
// Tables of raygen, miss, hit group and callable from the table's base address.
void dispatchRayTables(uint64_t base, const RenderShaderBindingGroupsInfo& groups, DispatchTable (&tables)[4]);

// ---- Queries ----

uint64_t timestampToNanoseconds(uint64_t ticks, uint64_t frequency);

// ---- Swap chain ----

// Flags of a flip-model chain: its frame-latency waitable object, and tearing when the system allows it.
uint32_t swapChainFlags(bool tearingSupported);
// Sync interval of a present: 1 with vsync, unless the chain is paced by its present wait.
uint32_t presentSyncInterval(bool vsyncEnabled, bool presentWait);
// Present flags: tearing without vsync on a chain that allows it.
uint32_t presentFlags(bool vsyncEnabled, uint32_t chainFlags);

} // namespace nerith::d3d12
