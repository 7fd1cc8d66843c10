#include "d3d12/d3d12_logic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace nerith;
using namespace nerith::d3d12;

namespace {

using Blocks = std::vector<std::pair<uint32_t, uint32_t>>;

// Leaves exactly the given free blocks in a heap of the given capacity.
void carve(DescriptorBlockAllocator& heap, const Blocks& wanted) {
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
    EXPECT_EQ(heap.allocate(3), 20u);
    EXPECT_EQ(heap.freeBlocks(), (Blocks{{23, 1}, {40, 10}}));
    // Enough free descriptors in total but no block long enough.
    EXPECT_EQ(heap.allocate(11), InvalidOffset);
    EXPECT_EQ(heap.freeCount(), 11u);
}

TEST(D3D12DescriptorHeap, EqualLengthsGoToTheBlockEnteredFirst) {
    DescriptorBlockAllocator heap(64);
    carve(heap, {{30, 5}, {10, 5}});
    EXPECT_EQ(heap.allocate(5), 30u);
}

TEST(D3D12DescriptorHeap, FreeMergesBothNeighbours) {
    DescriptorBlockAllocator heap(64);
    carve(heap, {{0, 10}, {15, 5}});
    heap.free(10, 5);
    EXPECT_EQ(heap.freeBlocks(), (Blocks{{0, 20}}));
    EXPECT_EQ(heap.freeCount(), 20u);
}

TEST(D3D12DescriptorHeap, RandomRunMatchesReferenceModel) {
    constexpr uint32_t capacity = 512;
    DescriptorBlockAllocator heap(capacity);
    std::vector<bool> used(capacity, false);
    std::vector<std::pair<uint32_t, uint32_t>> live;
    std::mt19937 rng(1234);
    for (int step = 0; step < 5000; step++) {
        if (live.empty() || rng() % 3 != 0) {
            uint32_t count = 1 + rng() % 24;
            uint32_t offset = heap.allocate(count);
            if (offset == InvalidOffset) {
                continue;
            }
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
    const RenderSampler* fixed[2] = {reinterpret_cast<const RenderSampler*>(0x10),
                                     reinterpret_cast<const RenderSampler*>(0x20)};
    RenderDescriptorRange set1[] = {range(T::TEXTURE, 1), range(T::SAMPLER, 2, 3, fixed)};
    RenderDescriptorSetDesc sets[] = {{set0, 3, true, 100}, {set1, 2, false, 0}};
    RenderPipelineLayoutDesc desc;
    desc.descriptorSetDescs = sets;
    desc.descriptorSetDescsCount = 2;
    desc.isLocal = true;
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
    SamplerState p = makeSamplerState(plain);
    EXPECT_EQ(p.filter, 0x11u);
    EXPECT_EQ(p.maxAnisotropy, 1u);
    EXPECT_EQ(p.comparisonFunction, 1u);
    EXPECT_EQ(p.borderColor[0], 1.0f);
    EXPECT_EQ(staticBorderColor(RenderBorderColor::OPAQUE_WHITE), 2u);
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
    EXPECT_EQ(toDXGIFormat(static_cast<RenderFormat>(24)), 87u);
    EXPECT_EQ(toDXGIFormat(static_cast<RenderFormat>(19)), 27u);
    EXPECT_EQ(toDXGIFormat(static_cast<RenderFormat>(53)), 64u);
    EXPECT_EQ(toDXGIFormat(static_cast<RenderFormat>(54)), 70u);
    EXPECT_EQ(toDXGIFormat(static_cast<RenderFormat>(69)), 94u);
    EXPECT_EQ(toDXGIFormat(static_cast<RenderFormat>(74)), 99u);
    EXPECT_EQ(toDXGIFormat(static_cast<RenderFormat>(75)), 0xFFFFFFFFu);
    auto d32 = static_cast<RenderFormat>(32), d32s8 = static_cast<RenderFormat>(33);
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
    EXPECT_EQ(componentMapping(view.componentMapping), 0x1760u);
    view.componentMapping[3] = static_cast<RenderSwizzle>(9);
    EXPECT_EQ(componentMapping(view.componentMapping), 0x1760u);

    RenderTextureDesc texture;
    texture.mipLevels = 5;
    texture.arraySize = 6;
    RenderTextureViewDesc clamped;
    clamped.mipSlice = 2;
    clamped.arrayIndex = 4;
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
    EXPECT_EQ(run("Second", {{"First", 8000}, {"Second", 1000}}), 1);
    EXPECT_EQ(run("None", {{"A", 4000}, {"B", 4000}}), 0);
    EXPECT_EQ(run("None", {{"A", 1000}, {"B", 4000}, {"C", 2000}}), 1);
    EXPECT_EQ(run("", {{"A", 1000}, {"B", 4000}}), 1);
    EXPECT_EQ(run("", {{"", 1000}, {"B", 4000}}), 0);
    EXPECT_EQ(run("A", {{"AB", 1000}, {"A", 10}}), 1);
}

TEST(D3D12Device, ShaderBindingTableAndInstanceSizes) {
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
    EXPECT_EQ(mixed.recordSize, 128u);
    EXPECT_EQ(mixed.groups[2].offset, 128u);
    EXPECT_EQ(mixed.groups[2].size, 384u);
    EXPECT_EQ(mixed.groups[3].offset, 512u);
    EXPECT_EQ(mixed.tableSize, 768u);

    EXPECT_EQ(instanceDataSize(5), 512u);
    EXPECT_EQ(instanceDataSize(4), 256u);
    EXPECT_EQ(instanceDataSize(0), 0u);
}

TEST(D3D12Queries, TicksToNanoseconds) {
    EXPECT_EQ(timestampToNanoseconds(12345, 10000000), 1234500u);
    EXPECT_EQ(timestampToNanoseconds(7, 1), 7000000000u);
    EXPECT_EQ(timestampToNanoseconds(0, 1000), 0u);
    EXPECT_EQ(timestampToNanoseconds(5, 0), 5000000000u);
    EXPECT_EQ(timestampToNanoseconds(UINT64_MAX, 1), UINT64_MAX);
}

TEST(D3D12SwapChain, PresentIntervalAndTearing) {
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
