#include "d3d12/d3d12_logic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

using namespace nerith;
using namespace nerith::d3d12;

namespace {

using Blocks = std::vector<std::pair<uint32_t, uint32_t>>;

// Leaves exactly the given free blocks in a heap of the given capacity.
void carve(DescriptorBlockAllocator& heap, const Blocks& wanted) {
    // Filling the whole heap at offset 0 first means exactly the blocks freed here end up free.
    // Blocks that touch would merge and fail the check below. An ASSERT in this helper only leaves
    // the helper, not the calling test.
    ASSERT_EQ(heap.allocate(heap.capacity()), 0u);
    for (auto [offset, length] : wanted) {
        heap.free(offset, length);
    }
    Blocks sorted = wanted;
    std::sort(sorted.begin(), sorted.end());
    ASSERT_EQ(heap.freeBlocks(), sorted);
}

TEST(D3D12DescriptorHeap, FreshHeapSequence) {
    DescriptorBlockAllocator heap(1024);
    // Of 1024 descriptors, 1000 go at offset 0, so 30 does not fit while 24 fits exactly at 1000
    // and leaves the heap with no free block.
    EXPECT_EQ(heap.allocate(1000), 0u);
    EXPECT_EQ(heap.allocate(30), InvalidOffset);
    EXPECT_EQ(heap.freeCount(), 24u);
    EXPECT_EQ(heap.allocate(24), 1000u);
    EXPECT_EQ(heap.allocate(1), InvalidOffset);
    EXPECT_EQ(heap.freeCount(), 0u);
    EXPECT_TRUE(heap.freeBlocks().empty());
}

TEST(D3D12DescriptorHeap, BestFitTakesSmallestBlockThatFits) {
    DescriptorBlockAllocator heap(64);
    carve(heap, {{20, 4}, {40, 10}});
    // The 4-long block at 20 is chosen over the 10-long one at 40, leaving a 1-long remainder at
    // 23.
    EXPECT_EQ(heap.allocate(3), 20u);
    EXPECT_EQ(heap.freeBlocks(), (Blocks{{23, 1}, {40, 10}}));
    // Enough free descriptors in total but no block long enough.
    EXPECT_EQ(heap.allocate(11), InvalidOffset);
    EXPECT_EQ(heap.freeCount(), 11u);
}

TEST(D3D12DescriptorHeap, EqualLengthsGoToTheBlockEnteredFirst) {
    DescriptorBlockAllocator heap(64);
    carve(heap, {{30, 5}, {10, 5}});
    // The block at 30 was freed before the one at 10 and is taken, so ties go by entry order and
    // not by lowest offset.
    EXPECT_EQ(heap.allocate(5), 30u);
}

TEST(D3D12DescriptorHeap, FreeMergesBothNeighbours) {
    DescriptorBlockAllocator heap(64);
    carve(heap, {{0, 10}, {15, 5}});
    // Freeing 10..14 joins the free block 0..9 and the free block 15..19 into the single block
    // 0..19.
    heap.free(10, 5);
    EXPECT_EQ(heap.freeBlocks(), (Blocks{{0, 20}}));
    EXPECT_EQ(heap.freeCount(), 20u);
}

TEST(D3D12DescriptorHeap, RandomRunMatchesReferenceModel) {
    constexpr uint32_t capacity = 512;
    DescriptorBlockAllocator heap(capacity);
    std::vector<bool> used(capacity, false);
    std::vector<std::pair<uint32_t, uint32_t>> live;
    // A fixed seed makes the 5000 steps the same on every run, so a failing step number can be
    // reproduced.
    std::mt19937 rng(1234);
    for (int step = 0; step < 5000; step++) {
        // About two steps in three allocate 1 to 24 descriptors; the rest free a random live
        // allocation. When nothing is live, the step always allocates.
        if (live.empty() || rng() % 3 != 0) {
            uint32_t count = 1 + rng() % 24;
            uint32_t offset = heap.allocate(count);
            // A failed allocation is allowed when the heap is full or split too finely; the model
            // then stays as it was.
            if (offset == InvalidOffset) {
                continue;
            }
            // Every descriptor handed out must lie inside the heap and must not belong to another
            // live allocation.
            ASSERT_LE(offset + count, capacity);
            for (uint32_t i = offset; i < offset + count; i++) {
                ASSERT_FALSE(used[i]) << "descriptor " << i << " handed out twice";
                used[i] = true;
            }
            live.emplace_back(offset, count);
        } else {
            size_t pick = rng() % live.size();
            auto [offset, count] = live[pick];
            live.erase(live.begin() + static_cast<std::ptrdiff_t>(pick));
            heap.free(offset, count);
            for (uint32_t i = offset; i < offset + count; i++) {
                used[i] = false;
            }
        }
        // The free blocks are exactly the unused descriptors, never touching, summing to the free count.
        Blocks expected;
        // Builds the maximal runs of unused descriptors in offset order. Matching them means the
        // allocator merges every pair of neighbouring free blocks.
        for (uint32_t i = 0; i < capacity; i++) {
            if (!used[i]) {
                if (!expected.empty() && expected.back().first + expected.back().second == i) {
                    expected.back().second++;
                } else {
                    expected.emplace_back(i, 1);
                }
            }
        }
        ASSERT_EQ(heap.freeBlocks(), expected) << "step " << step;
        uint32_t sum = 0;
        for (auto [offset, length] : expected) {
            sum += length;
        }
        ASSERT_EQ(heap.freeCount(), sum);
    }
}

// Builds a range; by default it has binding 0 and no immutable samplers.
RenderDescriptorRange range(RenderDescriptorRangeType type, uint32_t count, uint32_t binding = 0,
                            const RenderSampler* const* immutable = nullptr) {
    RenderDescriptorRange r;
    r.type = type;
    r.count = count;
    r.binding = binding;
    r.immutableSampler = immutable;
    return r;
}

TEST(D3D12DescriptorSet, PlacesViewsAndSamplersInTheirOwnParts) {
    using T = RenderDescriptorRangeType;
    RenderDescriptorRange ranges[] = {range(T::TEXTURE, 2), range(T::SAMPLER, 1), range(T::CONSTANT_BUFFER, 1)};
    RenderDescriptorSetDesc desc{ranges, 3, false, 0};
    // Slots are numbered across the ranges in order, whatever their bindings: texture slots 0 and
    // 1, sampler slot 2 and constant-buffer slot 3. Views and samplers are placed separately, so
    // slotPlaces is {0, 1, 0, 2}, and only slot 2 uses the sampler heap.
    DescriptorSetLayout layout = layoutDescriptorSet(desc);
    EXPECT_EQ(layout.viewCount, 3u);
    EXPECT_EQ(layout.samplerCount, 1u);
    EXPECT_EQ(layout.lastSlot, 3u);
    EXPECT_EQ(layout.slotPlaces, (std::vector<uint32_t>{0, 1, 0, 2}));
    EXPECT_TRUE(layout.usesSamplerHeap(2));
    EXPECT_FALSE(layout.usesSamplerHeap(3));
}

TEST(D3D12DescriptorSet, SamplersOnlyAndImmutableSamplers) {
    using T = RenderDescriptorRangeType;
    RenderDescriptorRange samplersOnly[] = {range(T::SAMPLER, 4)};
    DescriptorSetLayout a = layoutDescriptorSet({samplersOnly, 1, false, 0});
    EXPECT_EQ(a.viewCount, 0u);
    EXPECT_EQ(a.samplerCount, 4u);

    // Immutable samplers take never-written places in the view part.
    const RenderSampler* fixed[2] = {};
    RenderDescriptorRange withFixed[] = {range(T::TEXTURE, 1), range(T::SAMPLER, 2, 0, fixed)};
    DescriptorSetLayout b = layoutDescriptorSet({withFixed, 2, false, 0});
    EXPECT_EQ(b.viewCount, 3u);
    EXPECT_EQ(b.samplerCount, 0u);
}

TEST(D3D12DescriptorSet, BoundlessRangeRunsOnLinearly) {
    using T = RenderDescriptorRangeType;
    RenderDescriptorRange ranges[] = {range(T::TEXTURE, 2), range(T::TEXTURE, 1)};
    // In a boundless set the last range takes the 256 given descriptors instead of its own count:
    // 2 + 256 = 258 views. Its first slot is 2, the last slot, and places from there on run
    // linearly up to 257.
    DescriptorSetLayout layout = layoutDescriptorSet({ranges, 2, true, 256});
    EXPECT_EQ(layout.viewCount, 258u);
    EXPECT_EQ(layout.lastSlot, 2u);
    EXPECT_EQ(layout.placeOf(100), 100u);
    EXPECT_EQ(layout.placeOf(257), 257u);
    EXPECT_EQ(layout.placeOf(1), 1u);
}

TEST(D3D12RootSignature, ExampleLayoutIndices) {
    using T = RenderDescriptorRangeType;
    RenderPushConstantRange push[2];
    // 16 bytes give 4 values and 6 bytes give 2, so push sizes round up to whole 4-byte values.
    // The second range's binding becomes its register.
    push[0].size = 16;
    push[1].binding = 1;
    push[1].size = 6;
    RenderDescriptorRange ranges[] = {range(T::TEXTURE, 2), range(T::SAMPLER, 1)};
    RenderDescriptorSetDesc set{ranges, 2, false, 0};
    RenderRootDescriptorDesc root;
    root.type = RenderRootDescriptorType::CONSTANT_BUFFER;
    root.shaderRegister = 2;
    RenderPipelineLayoutDesc desc;
    desc.pushConstantRanges = push;
    desc.pushConstantRangesCount = 2;
    desc.descriptorSetDescs = &set;
    desc.descriptorSetDescsCount = 1;
    desc.rootDescriptorDescs = &root;
    desc.rootDescriptorDescsCount = 1;
    desc.allowInputLayout = true;

    // Parameters come in order: push constants, then each set's view table and sampler table, then
    // root descriptors. Here that makes two constants, one view table, one sampler table and one
    // root CBV. Set 0's ranges use register space 0.
    RootSignaturePlan plan = planRootSignature(desc);
    ASSERT_EQ(plan.parameters.size(), 5u);
    EXPECT_EQ(plan.parameters[0].kind, RootParameterKind::CONSTANTS);
    EXPECT_EQ(plan.parameters[0].valueCount, 4u);
    EXPECT_EQ(plan.parameters[1].valueCount, 2u);
    EXPECT_EQ(plan.parameters[1].shaderRegister, 1u);
    EXPECT_EQ(plan.parameters[2].kind, RootParameterKind::VIEW_TABLE);
    EXPECT_EQ(plan.parameters[3].kind, RootParameterKind::SAMPLER_TABLE);
    EXPECT_EQ(plan.parameters[4].kind, RootParameterKind::CBV);
    EXPECT_EQ(plan.parameters[4].shaderRegister, 2u);
    ASSERT_EQ(plan.viewRanges.size(), 1u);
    EXPECT_EQ(plan.viewRanges[0].rangeType, RangeType::SRV);
    EXPECT_EQ(plan.viewRanges[0].count, 2u);
    EXPECT_EQ(plan.viewRanges[0].registerSpace, 0u);
    EXPECT_EQ(plan.viewTableIndex, std::vector<uint32_t>{2});
    EXPECT_EQ(plan.samplerTableIndex, std::vector<uint32_t>{3});
    ASSERT_EQ(plan.rootDescriptors.size(), 1u);
    EXPECT_EQ(plan.rootDescriptors[0].first, 4u);
    EXPECT_EQ(plan.flags, 0x1u);
}

TEST(D3D12RootSignature, TablesOffsetsBoundlessAndStaticSamplers) {
    using T = RenderDescriptorRangeType;
    RenderDescriptorRange set0[] = {range(T::CONSTANT_BUFFER, 1), range(T::READ_WRITE_TEXTURE, 3, 1),
                                    range(T::TEXTURE, 1, 4)};
    // The immutable sampler pointers are only compared, never dereferenced, so made-up addresses
    // are enough.
    const RenderSampler* fixed[2] = {reinterpret_cast<const RenderSampler*>(0x10),
                                     reinterpret_cast<const RenderSampler*>(0x20)};
    RenderDescriptorRange set1[] = {range(T::TEXTURE, 1), range(T::SAMPLER, 2, 3, fixed)};
    RenderDescriptorSetDesc sets[] = {{set0, 3, true, 100}, {set1, 2, false, 0}};
    RenderPipelineLayoutDesc desc;
    desc.descriptorSetDescs = sets;
    desc.descriptorSetDescsCount = 2;
    desc.isLocal = true;
    // The CBV, UAV and SRV ranges take their bindings 0, 1 and 4 as offsets. The last range of the
    // boundless set 0 gets the count 0xFFFFFFFF. Set 1's texture lands in register space 1.
    RootSignaturePlan plan = planRootSignature(desc);

    ASSERT_EQ(plan.viewRanges.size(), 4u);
    EXPECT_EQ(plan.viewRanges[0].rangeType, RangeType::CBV);
    EXPECT_EQ(plan.viewRanges[1].rangeType, RangeType::UAV);
    EXPECT_EQ(plan.viewRanges[1].offset, 1u);
    EXPECT_EQ(plan.viewRanges[2].offset, 4u);
    EXPECT_EQ(plan.viewRanges[2].count, 0xFFFFFFFFu);
    EXPECT_EQ(plan.viewRanges[3].registerSpace, 1u);
    EXPECT_TRUE(plan.samplerRanges.empty());
    // A set without samplers records a sampler-table index where the next parameter sits.
    EXPECT_EQ(plan.viewTableIndex, (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(plan.samplerTableIndex, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(plan.parameters.size(), 2u);
    ASSERT_EQ(plan.staticSamplers.size(), 2u);
    // Immutable samplers become static samplers instead of table ranges: registers 3 and 4 of
    // space 1, each keeping its sampler pointer.
    EXPECT_EQ(plan.staticSamplers[0].shaderRegister, 3u);
    EXPECT_EQ(plan.staticSamplers[1].shaderRegister, 4u);
    EXPECT_EQ(plan.staticSamplers[1].registerSpace, 1u);
    EXPECT_EQ(plan.staticSamplers[1].sampler, fixed[1]);
    EXPECT_EQ(plan.flags, 0x80u);
}

TEST(D3D12Sampler, FilterAddressComparisonAndBorder) {
    RenderSamplerDesc desc;
    desc.anisotropyEnabled = true;
    desc.maxAnisotropy = 8;
    desc.comparisonEnabled = true;
    desc.comparisonFunction = RenderComparisonFunction::LESS;
    desc.addressU = RenderTextureAddressMode::BORDER;
    desc.addressV = RenderTextureAddressMode::UNKNOWN;
    desc.addressW = RenderTextureAddressMode::MIRROR_ONCE;
    desc.borderColor = RenderBorderColor::OPAQUE_BLACK;
    // One desc with anisotropy, comparison, a border address mode, an unknown mode and
    // OPAQUE_BLACK; each field's conversion is checked. The border colour becomes (0, 0, 0, 1).
    SamplerState s = makeSamplerState(desc);
    EXPECT_EQ(s.filter, 0xD5u);
    EXPECT_EQ(s.maxAnisotropy, 8u);
    EXPECT_EQ(s.comparisonFunction, 2u);
    EXPECT_EQ(s.addressU, 4u);
    EXPECT_EQ(s.addressV, 1u);
    EXPECT_EQ(s.addressW, 5u);
    EXPECT_EQ(s.borderColor[0], 0.0f);
    EXPECT_EQ(s.borderColor[3], 1.0f);

    RenderSamplerDesc plain;
    plain.minFilter = RenderFilter::LINEAR;
    plain.mipmapMode = RenderMipmapMode::LINEAR;
    plain.maxAnisotropy = 16;
    plain.comparisonFunction = RenderComparisonFunction::LESS;
    plain.borderColor = RenderBorderColor::OPAQUE_WHITE;
    // With anisotropy and comparison disabled, the set maxAnisotropy of 16 and the LESS function
    // are ignored: they read back as 1 and 1.
    SamplerState p = makeSamplerState(plain);
    EXPECT_EQ(p.filter, 0x11u);
    EXPECT_EQ(p.maxAnisotropy, 1u);
    EXPECT_EQ(p.comparisonFunction, 1u);
    EXPECT_EQ(p.borderColor[0], 1.0f);
    EXPECT_EQ(staticBorderColor(RenderBorderColor::OPAQUE_WHITE), 2u);
    // Unknown inputs fall back: border colour 0 and visibility ALL.
    EXPECT_EQ(staticBorderColor(RenderBorderColor::UNKNOWN), 0u);
    EXPECT_EQ(shaderVisibility(RenderShaderVisibility::PIXEL), Visibility::PIXEL);
    EXPECT_EQ(shaderVisibility(RenderShaderVisibility::UNKNOWN), Visibility::ALL);
}

TEST(D3D12PipelineTables, BlendTopologyAndStripCut) {
    struct {
        RenderBlend blend;
        uint32_t expected;
    } blends[] = {{RenderBlend::UNKNOWN, 1},        {RenderBlend::ZERO, 1},          {RenderBlend::ONE, 2},
                  {RenderBlend::SRC_ALPHA_SAT, 11}, {RenderBlend::BLEND_FACTOR, 14}, {RenderBlend::INV_SRC1_ALPHA, 19},
                  {static_cast<RenderBlend>(18), 1}};
    for (auto [blend, expected] : blends) {
        EXPECT_EQ(blendFactor(blend), expected) << static_cast<uint32_t>(blend);
    }
    EXPECT_EQ(blendOperation(RenderBlendOperation::MAX), 5u);
    EXPECT_EQ(blendOperation(RenderBlendOperation::UNKNOWN), 1u);
    EXPECT_EQ(logicOperation(RenderLogicOperation::SET), 1u);
    EXPECT_EQ(logicOperation(RenderLogicOperation::OR_INVERTED), 15u);
    EXPECT_EQ(logicOperation(RenderLogicOperation::UNKNOWN), 0u);
    EXPECT_EQ(stencilOperation(RenderStencilOp::UNKNOWN), 1u);

    using P = RenderPrimitiveTopology;
    struct {
        P topology;
        uint32_t stored, type, cut;
    } cases[] = {{P::POINT_LIST, 1, 1, 0},    {P::LINE_STRIP, 3, 2, StripCut0xFFFF},
                 {P::TRIANGLE_LIST, 4, 3, 0}, {P::TRIANGLE_STRIP, 5, 3, StripCut0xFFFF},
                 {P::TRIANGLE_FAN, 0, 3, 0},  {P::UNKNOWN, 0, 0, 0}};
    for (auto c : cases) {
        SCOPED_TRACE(static_cast<uint32_t>(c.topology));
        EXPECT_EQ(storedTopology(c.topology), c.stored);
        EXPECT_EQ(primitiveTopologyType(c.topology), c.type);
        EXPECT_EQ(stripCutValue(c.topology), c.cut);
    }
}

TEST(D3D12Formats, TableAndDepthTwins) {
    EXPECT_EQ(toDXGIFormat(RenderFormat::UNKNOWN), 0u);
    // Raw enum values are converted straight through the table; 75 gives 0xFFFFFFFF instead of a
    // format.
    EXPECT_EQ(toDXGIFormat(static_cast<RenderFormat>(24)), 87u);
    EXPECT_EQ(toDXGIFormat(static_cast<RenderFormat>(19)), 27u);
    EXPECT_EQ(toDXGIFormat(static_cast<RenderFormat>(53)), 64u);
    EXPECT_EQ(toDXGIFormat(static_cast<RenderFormat>(54)), 70u);
    EXPECT_EQ(toDXGIFormat(static_cast<RenderFormat>(69)), 94u);
    EXPECT_EQ(toDXGIFormat(static_cast<RenderFormat>(74)), 99u);
    EXPECT_EQ(toDXGIFormat(static_cast<RenderFormat>(75)), 0xFFFFFFFFu);
    auto d32 = static_cast<RenderFormat>(32), d32s8 = static_cast<RenderFormat>(33);
    // The two depth formats each have one value for the resource, another for texture views and a
    // third for depth-stencil views.
    EXPECT_EQ(toDXGIFormat(d32s8), 19u);
    EXPECT_EQ(textureViewDXGIFormat(d32), 41u);
    EXPECT_EQ(textureViewDXGIFormat(d32s8), 21u);
    EXPECT_EQ(depthStencilDXGIFormat(d32s8), 20u);
    EXPECT_EQ(depthStencilDXGIFormat(d32), 40u);
}

TEST(D3D12Resources, BufferStatesFlagsAndPadding) {
    using F = RenderHeapType;
    struct {
        RenderBufferDesc desc;
        uint64_t width;
        uint32_t flags, state;
    } cases[] = {
        {{100, F::DEFAULT, RenderBufferFlag::CONSTANT, false}, 256, 0, State::COMMON},
        {{256, F::UPLOAD, RenderBufferFlag::CONSTANT, false}, 256, 0, State::ALL_READ},
        {{100, F::READBACK, 0, false}, 100, 0, State::COPY_DEST},
        {{64, F::DEFAULT, RenderBufferFlag::ACCELERATION_STRUCTURE, false},
         64,
         4,
         State::RAYTRACING_ACCELERATION_STRUCTURE},
        {{64, F::DEFAULT, RenderBufferFlag::STORAGE, false}, 64, 0, State::COMMON},
        {{64, F::DEFAULT, 0x204, false}, 64, 4, State::COMMON},
        {{64, F::DEFAULT, RenderBufferFlag::ACCELERATION_STRUCTURE_SCRATCH, false}, 64, 4, State::COMMON},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.desc.flags);
        EXPECT_EQ(bufferResourceWidth(c.desc), c.width);
        EXPECT_EQ(bufferResourceFlags(c.desc.flags), c.flags);
        EXPECT_EQ(bufferInitialState(c.desc), c.state);
    }
    // Constant-buffer view sizes round up to a multiple of 256: 100 gives 256 and 257 gives 512.
    EXPECT_EQ(constantBufferViewSize(100), 256u);
    EXPECT_EQ(constantBufferViewSize(257), 512u);
    EXPECT_EQ(heapType(F::GPU_UPLOAD), 5u);
    EXPECT_EQ(heapType(F::UNKNOWN), 1u);
    EXPECT_EQ(textureResourceFlags(0xD), 0x5u);
    EXPECT_EQ(textureResourceFlags(RenderTextureFlag::DEPTH_TARGET | RenderTextureFlag::CUBE), 0x2u);
}

TEST(D3D12Resources, TextureViewMappingAndClamps) {
    RenderTextureViewDesc view;
    EXPECT_EQ(componentMapping(view.componentMapping), DefaultComponentMapping);
    view.componentMapping[0] = RenderSwizzle::R;
    view.componentMapping[1] = RenderSwizzle::ZERO;
    view.componentMapping[2] = RenderSwizzle::ONE;
    view.componentMapping[3] = RenderSwizzle::IDENTITY;
    // An out-of-range swizzle, 9, gives the same mapping as IDENTITY.
    EXPECT_EQ(componentMapping(view.componentMapping), 0x1760u);
    view.componentMapping[3] = static_cast<RenderSwizzle>(9);
    EXPECT_EQ(componentMapping(view.componentMapping), 0x1760u);

    RenderTextureDesc texture;
    texture.mipLevels = 5;
    texture.arraySize = 6;
    RenderTextureViewDesc clamped;
    clamped.mipSlice = 2;
    clamped.arrayIndex = 4;
    // From mip 2 of 5, 3 levels remain, and from layer 4 of 6, 2 remain. An explicit count of 1 is
    // kept. Mip slice 7 lies past the end and gives 0 rather than wrapping.
    EXPECT_EQ(viewMipLevels(texture, clamped), 3u);
    EXPECT_EQ(viewArraySize(texture, clamped), 2u);
    clamped.mipLevels = 1;
    EXPECT_EQ(viewMipLevels(texture, clamped), 1u);
    clamped.mipSlice = 7;
    EXPECT_EQ(viewMipLevels(texture, clamped), 0u);
}

TEST(D3D12Barriers, BufferStateSelection) {
    using namespace RenderBarrierStage;
    constexpr uint32_t R = RenderBufferAccess::READ, W = RenderBufferAccess::WRITE;
    struct {
        uint32_t stages, access, flags, state;
    } cases[] = {
        {COPY, W, 0, State::COPY_DEST},
        {COPY, R, 0, State::COPY_SOURCE},
        {COPY, R | W, 0, State::COMMON},
        {GRAPHICS, R, RenderBufferFlag::INDEX, State::INDEX_BUFFER},
        {GRAPHICS, R, RenderBufferFlag::VERTEX | RenderBufferFlag::INDEX, State::VERTEX_AND_CONSTANT_BUFFER},
        {GRAPHICS, R, RenderBufferFlag::CONSTANT, State::VERTEX_AND_CONSTANT_BUFFER},
        {GRAPHICS, R, 0, State::PIXEL_SHADER_RESOURCE},
        {GRAPHICS | COMPUTE, R, RenderBufferFlag::VERTEX,
         State::NON_PIXEL_SHADER_RESOURCE | State::PIXEL_SHADER_RESOURCE},
        {COMPUTE, W, RenderBufferFlag::UNORDERED_ACCESS, State::UNORDERED_ACCESS},
        {COMPUTE, R | W, RenderBufferFlag::UNORDERED_ACCESS, State::UNORDERED_ACCESS},
        {COMPUTE, W, 0, State::COMMON},
        {COPY, W, RenderBufferFlag::ACCELERATION_STRUCTURE, State::RAYTRACING_ACCELERATION_STRUCTURE},
    };
    for (auto c : cases) {
        EXPECT_EQ(bufferBarrierState(c.stages, c.access, c.flags), c.state)
            << "stages " << c.stages << " access " << c.access << " flags " << c.flags;
    }
}

TEST(D3D12Barriers, TextureStateSelectionAndActions) {
    using L = RenderTextureLayout;
    using namespace RenderBarrierStage;
    // GENERAL becomes UNORDERED_ACCESS only for textures made with that flag. Shader reads take
    // the pixel state, the non-pixel state or both, according to the stages.
    EXPECT_EQ(textureBarrierState(ALL, L::GENERAL, RenderTextureFlag::UNORDERED_ACCESS), State::UNORDERED_ACCESS);
    EXPECT_EQ(textureBarrierState(ALL, L::GENERAL, 0), State::COMMON);
    EXPECT_EQ(textureBarrierState(GRAPHICS, L::SHADER_READ, 0), State::PIXEL_SHADER_RESOURCE);
    EXPECT_EQ(textureBarrierState(COMPUTE, L::SHADER_READ, 0), State::NON_PIXEL_SHADER_RESOURCE);
    EXPECT_EQ(textureBarrierState(GRAPHICS | COMPUTE, L::SHADER_READ, 0),
              State::PIXEL_SHADER_RESOURCE | State::NON_PIXEL_SHADER_RESOURCE);
    EXPECT_EQ(textureBarrierState(ALL, L::DEPTH_READ, 0), 0xE0u);
    EXPECT_EQ(textureBarrierState(ALL, L::RESOLVE_DEST, 0), State::RESOLVE_DEST);
    EXPECT_EQ(textureBarrierState(ALL, L::PRESENT, 0), State::COMMON);

    // Already in COPY_DEST without unordered access: nothing; GENERAL with it: a UAV barrier.
    EXPECT_EQ(barrierAction(false, State::COPY_DEST, State::COPY_DEST, textureIsUnorderedAccessCapable(0)),
              BarrierAction::NONE);
    EXPECT_EQ(barrierAction(false, State::UNORDERED_ACCESS, State::UNORDERED_ACCESS,
                            textureIsUnorderedAccessCapable(RenderTextureFlag::UNORDERED_ACCESS)),
              BarrierAction::UAV);
    EXPECT_EQ(barrierAction(false, State::COMMON, State::COPY_DEST, false), BarrierAction::TRANSITION);
    // With the first argument true, no action is taken even for a real state change.
    EXPECT_EQ(barrierAction(true, State::COMMON, State::COPY_DEST, true), BarrierAction::NONE);
    EXPECT_TRUE(bufferIsUnorderedAccessCapable(RenderBufferFlag::ACCELERATION_STRUCTURE));
    EXPECT_FALSE(bufferIsUnorderedAccessCapable(RenderBufferFlag::STORAGE));
}

TEST(D3D12Device, AdapterChoice) {
    // Replays the adapter loop over (name, dedicated memory) and returns the taken index.
    auto run = [](const std::string& preferred, const std::vector<std::pair<std::string, uint64_t>>& adapters) {
        int taken = -1;
        uint64_t held = 0;
        for (size_t i = 0; i < adapters.size(); i++) {
            AdapterDecision d = chooseAdapter(preferred, adapters[i].first, adapters[i].second, taken >= 0, held);
            if (d != AdapterDecision::SKIP) {
                taken = static_cast<int>(i);
                held = adapters[i].second;
            }
            if (d == AdapterDecision::TAKE_AND_STOP) {
                break;
            }
        }
        return taken;
    };
    // An exact name match wins over more memory and stops the search. Without a match the most
    // dedicated memory wins, ties keep the first, and "A" does not take "AB".
    EXPECT_EQ(run("Second", {{"First", 8000}, {"Second", 1000}}), 1);
    EXPECT_EQ(run("None", {{"A", 4000}, {"B", 4000}}), 0);
    EXPECT_EQ(run("None", {{"A", 1000}, {"B", 4000}, {"C", 2000}}), 1);
    EXPECT_EQ(run("", {{"A", 1000}, {"B", 4000}}), 1);
    EXPECT_EQ(run("", {{"", 1000}, {"B", 4000}}), 0);
    EXPECT_EQ(run("A", {{"AB", 1000}, {"A", 10}}), 1);
}

TEST(D3D12Device, ShaderBindingTableAndInstanceSizes) {
    // One parameter makes a record of 32 + 8 = 40 bytes, rounded up to 64. The 64 bytes of records
    // come out as a 256-byte table, and the empty groups are all zero.
    ShaderBindingTableLayout raygenOnly = layoutShaderBindingTable(1, {1, 0, 0, 0});
    EXPECT_EQ(raygenOnly.recordSize, 64u);
    EXPECT_EQ(raygenOnly.groups[0].size, 64u);
    for (int g = 1; g < 4; g++) {
        EXPECT_EQ(raygenOnly.groups[g].offset, 0u);
        EXPECT_EQ(raygenOnly.groups[g].size, 0u);
        EXPECT_EQ(raygenOnly.groups[g].stride, 0u);
    }
    EXPECT_EQ(raygenOnly.tableSize, 256u);

    // 32 + 8 x 5 = 72 bytes -> 128-byte records; an empty miss group takes no room.
    ShaderBindingTableLayout mixed = layoutShaderBindingTable(5, {1, 0, 3, 2});
    // Ray generation is one 128-byte record at 0. The empty miss group takes no bytes, so hit
    // starts at 128 with 3 records (384 bytes). Callable starts at 512 with 2 records, ending at
    // 768.
    EXPECT_EQ(mixed.recordSize, 128u);
    EXPECT_EQ(mixed.groups[2].offset, 128u);
    EXPECT_EQ(mixed.groups[2].size, 384u);
    EXPECT_EQ(mixed.groups[3].offset, 512u);
    EXPECT_EQ(mixed.tableSize, 768u);

    // 64 bytes per instance, rounded up to 256: 5 instances need 320 bytes and get 512, 4 get
    // exactly 256, and 0 get nothing.
    EXPECT_EQ(instanceDataSize(5), 512u);
    EXPECT_EQ(instanceDataSize(4), 256u);
    EXPECT_EQ(instanceDataSize(0), 0u);
}

// A buffer that only has a GPU address.
class AddressOnlyBuffer : public RenderBuffer {
public:
    // Only getDeviceAddress gives a value, so the record writers under test can read addresses
    // without a real buffer; every other method does nothing.
    explicit AddressOnlyBuffer(uint64_t address) : address_(address) {}
    void* map(uint32_t, const RenderRange*) override { return nullptr; }
    void unmap(uint32_t, const RenderRange*) override {}
    std::unique_ptr<RenderBufferFormattedView> createBufferFormattedView(RenderFormat) override { return nullptr; }
    void setName(const std::string&) override {}
    uint64_t getDeviceAddress() const override { return address_; }

private:
    uint64_t address_;
};

uint32_t readU32(const std::vector<uint8_t>& data, size_t at) {
    uint32_t value;
    // memcpy reads the value from any offset without an alignment requirement, in host byte order;
    // the caller keeps at + 4 (or at + 8 for the 64-bit reader) within the data.
    std::memcpy(&value, data.data() + at, sizeof(value));
    return value;
}

uint64_t readU64(const std::vector<uint8_t>& data, size_t at) {
    uint64_t value;
    std::memcpy(&value, data.data() + at, sizeof(value));
    return value;
}

TEST(D3D12Raytracing, BindingTableRecordSizesAndGroupOffsets) {
    // 32 + 8 x parameters rounded up to 64.
    for (auto [parameters, record] : {std::pair{0u, 64u}, {1u, 64u}, {3u, 64u}, {4u, 64u}, {5u, 128u}}) {
        EXPECT_EQ(layoutShaderBindingTable(parameters, {1, 0, 0, 0}).recordSize, record) << parameters;
    }
    // 1 raygen, 2 miss, no hit group, 1 callable.
    ShaderBindingTableLayout layout = layoutShaderBindingTable(2, {1, 2, 0, 1});
    // Groups are packed in order: miss takes 2 records from 64, the empty hit group stays at 0,
    // and callable follows at 64 + 128 = 192.
    const uint64_t offsets[4] = {0, 64, 0, 192}, sizes[4] = {64, 128, 0, 64}, strides[4] = {64, 64, 0, 64};
    for (int g = 0; g < 4; g++) {
        EXPECT_EQ(layout.groups[g].offset, offsets[g]) << g;
        EXPECT_EQ(layout.groups[g].size, sizes[g]) << g;
        EXPECT_EQ(layout.groups[g].stride, strides[g]) << g;
    }
    EXPECT_EQ(layout.tableSize, 256u);
}

TEST(D3D12Raytracing, BindingTableRecordsCarryIdentifiersAndRootArguments) {
    uint8_t identifierBytes[3][ShaderIdentifierSize];
    std::vector<const void*> identifiers;
    for (int i = 0; i < 3; i++) {
        // The three identifiers are filled with 0xA0, 0xA1 and 0xA2, so each record shows which
        // program's identifier it got.
        std::memset(identifierBytes[i], 0xA0 + i, ShaderIdentifierSize);
        identifiers.push_back(identifierBytes[i]);
    }
    const RenderPipelineProgram rayGen[] = {{2}};
    const RenderPipelineProgram miss[] = {{0}, {7}}; // 7 names no program: its identifier stays zero
    RenderShaderBindingGroups groups;
    groups.rayGen = {rayGen, 1};
    groups.miss = {miss, 2};
    const std::vector<uint64_t> arguments = {0x1111, 0, 0x3333, 0x4444, 0x5555};

    RenderShaderBindingTableInfo table;
    table.tableBufferData.assign(4096, 0xEE); // an earlier table leaves nothing behind
    // 5 arguments make 32 + 40 = 72 bytes, giving 128-byte records. The three records, 384 bytes,
    // make a 512-byte table, and the old 4096 bytes of 0xEE are replaced.
    buildShaderBindingTable(table, groups, identifiers, arguments);
    ASSERT_EQ(table.tableBufferData.size(), 512u); // 3 records of 128 bytes
    EXPECT_EQ(table.groups.miss.offset, 128u);
    EXPECT_EQ(table.groups.miss.stride, 128u);
    EXPECT_EQ(table.groups.miss.size, 256u);
    EXPECT_EQ(table.groups.hitGroup.offset, 0u);
    EXPECT_EQ(table.groups.hitGroup.stride, 0u);
    EXPECT_EQ(table.groups.callable.size, 0u);

    const std::vector<uint8_t>& data = table.tableBufferData;
    auto identifierIs = [&](size_t record, int fill) {
        for (size_t b = 0; b < ShaderIdentifierSize; b++) {
            if (data[record + b] != fill) {
                return false;
            }
        }
        return true;
    };
    // Program 2 gives ray generation 0xA2, and miss program 0 gives 0xA0 at 128. The third record,
    // at 256, holds zeros.
    EXPECT_TRUE(identifierIs(0, 0xA2));
    EXPECT_TRUE(identifierIs(128, 0xA0));
    EXPECT_TRUE(identifierIs(256, 0x00));
    // Every record carries the same root arguments at 32 + 8 * a, and the bytes from 72 to the end
    // of each record are zero.
    for (size_t record : {0u, 128u, 256u}) {
        for (size_t a = 0; a < arguments.size(); a++) {
            EXPECT_EQ(readU64(data, record + 32 + 8 * a), arguments[a]) << record << " " << a;
        }
        EXPECT_EQ(readU64(data, record + 72), 0u); // padding of the record
    }
    // The bytes past the last record, 384 to 511, are zero.
    EXPECT_TRUE(std::all_of(data.begin() + 384, data.end(), [](uint8_t b) { return b == 0; }));
}

// A descriptor set standing for one whose tables start at the given handles.
class TableHandlesSet : public RenderDescriptorSet {
public:
    // Carries fixed view and sampler table handles so fillRootArguments can be tested without a
    // heap; every setter does nothing.
    explicit TableHandlesSet(DescriptorTableHandles handles) : handles(handles) {}
    void setBuffer(uint32_t, const RenderBuffer*, uint64_t, const RenderBufferStructuredView*,
                   const RenderBufferFormattedView*) override {}
    void setTexture(uint32_t, const RenderTexture*, RenderTextureLayout, const RenderTextureView*) override {}
    void setSampler(uint32_t, const RenderSampler*) override {}
    void setAccelerationStructure(uint32_t, const RenderAccelerationStructure*) override {}
    DescriptorTableHandles handles;
};

TEST(D3D12Raytracing, RootArgumentsFromDescriptorSets) {
    // Two sets: set 0 has views (table 1) and samplers (table 2); set 1 views only (table 3,
    // its sampler index 4 belongs to a root descriptor); parameter 0 is push constants.
    const std::vector<uint32_t> viewIndex = {1, 3}, samplerIndex = {2, 4};
    TableHandlesSet both({0x1000, 0x2000}), viewsOnly({0x3000, 0});
    auto handlesOf = [](const RenderDescriptorSet* set) { return static_cast<const TableHandlesSet*>(set)->handles; };
    std::vector<uint64_t> arguments = {9, 9};

    std::vector<RenderDescriptorSet*> sets = {&both, &viewsOnly};
    // The 2-entry vector is resized to 5 and refilled: parameter 0 (push constants) is 0, set 0
    // fills 1 and 2, and set 1 fills 3. Parameter 4 stays 0 because its sampler handle is 0.
    fillRootArguments(arguments, 5, viewIndex, samplerIndex, sets.data(), 2, handlesOf);
    EXPECT_EQ(arguments, (std::vector<uint64_t>{0, 0x1000, 0x2000, 0x3000, 0}));

    // A null set leaves its arguments 0.
    sets = {nullptr, &viewsOnly};
    fillRootArguments(arguments, 5, viewIndex, samplerIndex, sets.data(), 2, handlesOf);
    EXPECT_EQ(arguments, (std::vector<uint64_t>{0, 0, 0, 0x3000, 0}));

    // Fewer entries than the layout has sets: only those are read (the array is one entry long,
    // so reading a second would be caught by the address sanitizer); the rest count as null.
    sets = {&both};
    fillRootArguments(arguments, 5, viewIndex, samplerIndex, sets.data(), 1, handlesOf);
    EXPECT_EQ(arguments, (std::vector<uint64_t>{0, 0x1000, 0x2000, 0, 0}));

    // More entries than sets: the extra ones are not the layout's.
    sets = {&viewsOnly, &both, &both};
    fillRootArguments(arguments, 5, viewIndex, samplerIndex, sets.data(), 3, handlesOf);
    // Entry 0 (viewsOnly) fills parameters 1 and 2, entry 1 (both) fills 3 and 4, and entry 2 is
    // never read.
    EXPECT_EQ(arguments, (std::vector<uint64_t>{0, 0x3000, 0, 0x1000, 0x2000}));

    // A null array gives all five arguments 0.
    fillRootArguments(arguments, 5, viewIndex, samplerIndex, nullptr, 2, handlesOf);
    EXPECT_EQ(arguments, std::vector<uint64_t>(5, 0));
}

TEST(D3D12Raytracing, InstanceRecords) {
    AddressOnlyBuffer blas(0x10000);
    RenderTopLevelASInstance instances[2];
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 4; c++) {
            instances[0].transform[r][c] = float(r * 4 + c) + 0.5f;
        }
    }
    instances[0].bottomLevelAS = {&blas, 0x300};
    instances[0].instanceID = 0x1234567;
    instances[0].instanceMask = 0xFF;
    instances[0].instanceContributionToHitGroupIndex = 0xABCDEF1;
    instances[0].cullDisable = 1;
    instances[1].instanceID = 5;
    instances[1].instanceMask = 0x1F0; // only the low 8 bits
    instances[1].instanceContributionToHitGroupIndex = 2;

    std::vector<uint8_t> data(1000, 0xEE);
    // Each record is 64 bytes: the 3x4 float transform, then two 32-bit words, then the address.
    // The first word is 0x1234567 & 0xFFFFFF = 0x234567 with the mask 0xFF in the top byte, giving
    // 0xFF234567. The second is 0xBCDEF1 with 0x01 on top for cullDisable. The address is 0x10000
    // + 0x300.
    writeInstanceRecords(data, instances, 2);
    ASSERT_EQ(data.size(), 256u);
    EXPECT_EQ(std::memcmp(data.data(), instances[0].transform, 48), 0);
    EXPECT_EQ(readU32(data, 48), 0xFF234567u);
    EXPECT_EQ(readU32(data, 52), 0x01BCDEF1u);
    EXPECT_EQ(readU64(data, 56), 0x10300u);
    // Mask 0x1F0 keeps only its low byte 0xF0, giving 0xF0000005 with ID 5.
    EXPECT_EQ(readU32(data, 64 + 48), 0xF0000005u);
    EXPECT_EQ(readU32(data, 64 + 52), 2u); // culling stays on
    EXPECT_EQ(readU64(data, 64 + 56), 0u); // no structure given
    // Two records (128 bytes) are padded to 256 with zeros, and the old 1000 bytes of 0xEE are
    // gone.
    EXPECT_TRUE(std::all_of(data.begin() + 128, data.end(), [](uint8_t b) { return b == 0; }));

    writeInstanceRecords(data, nullptr, 0);
    EXPECT_TRUE(data.empty());
}

TEST(D3D12Raytracing, GeometryDescriptions) {
    AddressOnlyBuffer indices(0x4000), vertices(0x8000);
    RenderBottomLevelASMesh meshes[2];
    meshes[0].indexBuffer = {&indices, 0x10};
    meshes[0].vertexBuffer = {&vertices, 0x20};
    meshes[0].indexFormat = RenderFormat::R32_UINT;
    meshes[0].vertexFormat = RenderFormat::R32G32B32_FLOAT;
    meshes[0].indexCount = 36;
    meshes[0].vertexCount = 24;
    meshes[0].vertexStride = 12;
    meshes[0].isOpaque = true;
    meshes[1].vertexBuffer = {&vertices, 0};
    meshes[1].vertexFormat = RenderFormat::R32G32B32_FLOAT;
    meshes[1].vertexCount = 3;
    meshes[1].vertexStride = 16;

    std::vector<uint8_t> data;
    // Each description is 56 bytes, so 2 meshes give 112. Index and vertex addresses add the
    // buffer offsets: 0x4000 + 0x10 and 0x8000 + 0x20.
    writeGeometryDescriptions(data, meshes, 2);
    ASSERT_EQ(data.size(), 112u);
    EXPECT_EQ(readU32(data, 0), 0u); // triangles
    EXPECT_EQ(readU32(data, 4), 3u); // no duplicate any-hit + opaque
    EXPECT_EQ(readU64(data, 8), 0u); // no transform
    EXPECT_EQ(readU32(data, 16), toDXGIFormat(RenderFormat::R32_UINT));
    EXPECT_EQ(readU32(data, 20), toDXGIFormat(RenderFormat::R32G32B32_FLOAT));
    EXPECT_EQ(readU32(data, 24), 36u);
    EXPECT_EQ(readU32(data, 28), 24u);
    EXPECT_EQ(readU64(data, 32), 0x4010u);
    EXPECT_EQ(readU64(data, 40), 0x8020u);
    EXPECT_EQ(readU64(data, 48), 12u);
    // The second mesh starts at byte 56; without an index buffer it gets index format 0 and index
    // address 0.
    EXPECT_EQ(readU32(data, 56 + 4), 2u);  // not opaque
    EXPECT_EQ(readU32(data, 56 + 16), 0u); // no index buffer: unknown format, address 0
    EXPECT_EQ(readU64(data, 56 + 32), 0u);
    EXPECT_EQ(readU64(data, 56 + 40), 0x8000u);
}

TEST(D3D12Raytracing, BuildFlagsAndSizes) {
    EXPECT_EQ(accelerationStructureBuildFlags(false, false), 0u);
    // A fast build sets 8 and a fast trace sets 4; both together give 12.
    EXPECT_EQ(accelerationStructureBuildFlags(true, false), 8u);
    EXPECT_EQ(accelerationStructureBuildFlags(false, true), 4u);
    EXPECT_EQ(accelerationStructureBuildFlags(true, true), 12u);

    RenderBottomLevelASBuildInfo bottom;
    bottom.primitiveCount = 77;
    // Sizes round up to a multiple of 256: a scratch size of 1 becomes 256 and 257 becomes 512,
    // while 0 and 256 below stay as they are.
    storeBuildInfo(bottom, 3, true, false, 1, 257);
    EXPECT_EQ(bottom.meshCount, 3u);
    EXPECT_TRUE(bottom.preferFastBuild);
    EXPECT_FALSE(bottom.preferFastTrace);
    EXPECT_EQ(bottom.scratchSize, 256u);
    EXPECT_EQ(bottom.accelerationStructureSize, 512u);
    EXPECT_EQ(bottom.primitiveCount, 77u); // not this back end's to set

    RenderTopLevelASBuildInfo top;
    storeBuildInfo(top, 5, false, true, 0, 256);
    EXPECT_EQ(top.instanceCount, 5u);
    EXPECT_TRUE(top.preferFastTrace);
    EXPECT_EQ(top.scratchSize, 0u);
    EXPECT_EQ(top.accelerationStructureSize, 256u);
}

TEST(D3D12Raytracing, ProgramsAreExportsAndHitGroupsMinusTheirImports) {
    const RenderRaytracingPipelineLibrarySymbol first[] = {
        {"RayGenMain", RenderRaytracingSymbolType::RAYGEN, "RayGen"},
        {"Miss", RenderRaytracingSymbolType::MISS},
    };
    const RenderRaytracingPipelineLibrarySymbol second[] = {
        {"ClosestHitMain", RenderRaytracingSymbolType::CLOSEST_HIT, "ClosestHit"},
        {"AnyHit", RenderRaytracingSymbolType::ANY_HIT},
        {"ShadowMiss", RenderRaytracingSymbolType::MISS},
    };
    // The rename makes "RayGen" the export of "RayGenMain"; the other symbols export under their
    // own names.
    const RenderRaytracingPipelineLibrary libraries[] = {{nullptr, first, 2}, {nullptr, second, 3}};
    // The hit group imports by export name; an import of a renamed symbol's import name is not its export.
    const RenderRaytracingPipelineHitGroup hitGroups[] = {{"HitGroup", "ClosestHit", "AnyHit", nullptr},
                                                          {"ShadowHit", "ClosestHitMain", nullptr, nullptr}};
    RenderRaytracingPipelineDesc desc;
    desc.libraries = libraries;
    desc.librariesCount = 2;
    desc.hitGroups = hitGroups;
    desc.hitGroupsCount = 2;

    // Programs are the exports and the hit groups, minus the exports a hit group imports, here
    // "ClosestHit" and "AnyHit". The list is sorted because its order is not checked.
    std::vector<std::string> programs = raytracingProgramNames(desc);
    std::sort(programs.begin(), programs.end());
    EXPECT_EQ(programs, (std::vector<std::string>{"HitGroup", "Miss", "RayGen", "ShadowHit", "ShadowMiss"}));
    EXPECT_EQ(symbolExportName(first[0]), "RayGen");
    EXPECT_EQ(symbolExportName(first[1]), "Miss");
}

TEST(D3D12Raytracing, DispatchTableAddresses) {
    RenderShaderBindingGroupsInfo groups;
    groups.rayGen = {0, 64, 64, 0};
    groups.miss = {64, 128, 64, 1};
    groups.callable = {192, 64, 64, 0};
    groups.hitGroup = {512, 0, 64, 3}; // empty: no table whatever its offset
    DispatchTable tables[4];
    // Each table starts at base + offset. The tables come in the order ray generation, miss, hit
    // group and callable. The empty hit group gets start 0 and size 0 despite its offset of 512.
    dispatchRayTables(0x100000, groups, tables);
    EXPECT_EQ(tables[0].start, 0x100000u);
    EXPECT_EQ(tables[0].size, 64u);
    EXPECT_EQ(tables[1].start, 0x100000u + 64 + 64);
    EXPECT_EQ(tables[1].stride, 64u);
    EXPECT_EQ(tables[2].start, 0u);
    EXPECT_EQ(tables[2].size, 0u);
    EXPECT_EQ(tables[3].start, 0x100000u + 192);
}

TEST(D3D12Queries, TicksToNanoseconds) {
    // Nanoseconds are ticks * 1e9 / frequency, so 12345 ticks at 10 MHz give 1234500. A frequency
    // of 0 counts as 1, and an overflowing product gives UINT64_MAX.
    EXPECT_EQ(timestampToNanoseconds(12345, 10000000), 1234500u);
    EXPECT_EQ(timestampToNanoseconds(7, 1), 7000000000u);
    EXPECT_EQ(timestampToNanoseconds(0, 1000), 0u);
    EXPECT_EQ(timestampToNanoseconds(5, 0), 5000000000u);
    EXPECT_EQ(timestampToNanoseconds(UINT64_MAX, 1), UINT64_MAX);
}

TEST(D3D12SwapChain, PresentIntervalAndTearing) {
    // A chain made with tearing has the extra 0x800 bits, and presentFlags looks for them in the
    // chain flags it is given.
    EXPECT_EQ(swapChainFlags(false), 0x40u);
    EXPECT_EQ(swapChainFlags(true), 0x840u);
    // Vsync with a present wait presents at once; without it, on the next vertical blank.
    EXPECT_EQ(presentSyncInterval(true, true), 0u);
    EXPECT_EQ(presentSyncInterval(true, false), 1u);
    EXPECT_EQ(presentSyncInterval(false, false), 0u);
    // Tearing only without vsync and only on a chain made with it.
    EXPECT_EQ(presentFlags(false, swapChainFlags(true)), 0x200u);
    EXPECT_EQ(presentFlags(false, swapChainFlags(false)), 0u);
    EXPECT_EQ(presentFlags(true, swapChainFlags(true)), 0u);
}

} // namespace
