// The Direct3D 12 back end on a real device: vkd3d over the Vulkan driver on Linux.

#include "d3d12/d3d12_commands.h"
#include "d3d12/d3d12_descriptors.h"
#include "d3d12/d3d12_framebuffer.h"
#include "d3d12/d3d12_pipelines.h"
#include "d3d12/d3d12_resources.h"
#include "d3d12/d3d12_sync.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace nerith;

namespace {

// Creates a device on the default adapter at feature level 11_0, a memory allocator over it, and
// one direct queue, command allocator and command list. Tests record into list and then submit it,
// mostly through submitAndWait.
class D3D12DeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        HRESULT result =
            D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_11_0, IID_ID3D12Device, reinterpret_cast<void**>(&device));
        // On failure the device pointer is reset so that TearDown releases nothing. The skip ends
        // SetUp here, leaving the other members null.
        if (FAILED(result)) {
            device = nullptr;
            GTEST_SKIP() << "no Direct3D 12 device on this system (error 0x" << std::hex << result << ")";
        }
        // The allocator is built only after the device is known to exist, since it takes the
        // device.
        allocator = std::make_unique<D3D12MemoryAllocator>(device);
        D3D12_COMMAND_QUEUE_DESC queueDesc = {};
        queueDesc.Type = D3D12_COMMAND_LIST_TYPE_DIRECT;
        ASSERT_TRUE(SUCCEEDED(
            device->CreateCommandQueue(&queueDesc, IID_ID3D12CommandQueue, reinterpret_cast<void**>(&queue))));
        ASSERT_TRUE(SUCCEEDED(device->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, IID_ID3D12CommandAllocator,
                                                             reinterpret_cast<void**>(&commandAllocator))));
        // A command list is created open for recording, so tests can record into it at once.
        ASSERT_TRUE(
            SUCCEEDED(device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, commandAllocator, nullptr,
                                                IID_ID3D12GraphicsCommandList, reinterpret_cast<void**>(&list))));
    }

    // Releases run in reverse order of creation, and each is guarded because a skipped or failed
    // SetUp leaves later members null.
    void TearDown() override {
        if (list != nullptr) {
            list->Release();
        }
        if (commandAllocator != nullptr) {
            commandAllocator->Release();
        }
        if (queue != nullptr) {
            queue->Release();
        }
        // The allocator is reset before the device is released because it was created over that
        // device.
        allocator.reset();
        if (device != nullptr) {
            device->Release();
        }
    }

    // Closes the list, submits it with a fence and waits for it.
    void submitAndWait() {
        // A list must be closed before it is submitted; a test that closes the list itself must
        // not call this as well.
        ASSERT_TRUE(SUCCEEDED(list->Close()));
        // A new fence starts with value 1 to signal and 0 completed, so after one submission its
        // completed value is 1.
        D3D12CommandFence fence(device);
        ID3D12CommandList* lists[] = {list};
        // No semaphores are waited on or signalled, only the fence.
        d3d12::submit(queue, lists, 1, nullptr, 0, nullptr, 0, &fence);
        d3d12::waitForFence(&fence);
        EXPECT_EQ(fence.fence->GetCompletedValue(), 1u);
    }

    // Records a whole-resource transition from the caller's tracked state to next and updates
    // tracked, but only when barrierAction asks for a transition. Otherwise nothing is recorded
    // and tracked stays as it was.
    void transition(ID3D12Resource* resource, uint32_t& tracked, uint32_t next) {
        if (d3d12::barrierAction(false, tracked, next, false) != d3d12::BarrierAction::TRANSITION) {
            return;
        }
        D3D12_RESOURCE_BARRIER barrier = {};
        barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
        barrier.Transition.pResource = resource;
        barrier.Transition.Subresource = D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES;
        // The tracked value is cast straight to a D3D12 state, so the d3d12::State values passed
        // in are used as D3D12 resource state bits.
        barrier.Transition.StateBefore = static_cast<D3D12_RESOURCE_STATES>(tracked);
        barrier.Transition.StateAfter = static_cast<D3D12_RESOURCE_STATES>(next);
        list->ResourceBarrier(1, &barrier);
        // Updating the reference keeps later calls for the same resource starting from the state
        // this barrier left.
        tracked = next;
    }

    ID3D12Device* device = nullptr;
    std::unique_ptr<D3D12MemoryAllocator> allocator;
    ID3D12CommandQueue* queue = nullptr;
    ID3D12CommandAllocator* commandAllocator = nullptr;
    ID3D12GraphicsCommandList* list = nullptr;
};

// The view heap is shader-visible and the render-target heap is not, which the GPU-handle checks
// at the end tell apart.
TEST_F(D3D12DeviceTest, DescriptorHeapHandsOutRangesWithHandles) {
    D3D12DescriptorHeapAllocator views(device, 64, D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
    D3D12DescriptorHeapAllocator targets(device, 16, D3D12_DESCRIPTOR_HEAP_TYPE_RTV);
    ASSERT_NE(views.heap(), nullptr);
    // Of 64 slots, 60 are taken from 0. Five more do not fit because only 4 are left, and those 4
    // come from offset 60.
    EXPECT_EQ(views.allocate(60), 0u);
    EXPECT_EQ(views.allocate(5), d3d12::InvalidOffset);
    EXPECT_EQ(views.allocate(4), 60u);
    // Only the first range is returned; the last 4 slots stay taken, so 60 are free.
    views.free(0, 60);
    EXPECT_EQ(views.freeCount(), 60u);
    // The CPU handle at slot i lies i times the heap's increment past slot 0.
    EXPECT_EQ(views.getCPUHandleAt(3).ptr - views.getCPUHandleAt(0).ptr, 3u * views.increment());
    EXPECT_NE(views.getGPUHandleAt(0).ptr, 0u);
    // The render-target heap gives a zero GPU handle while its CPU handles are set.
    EXPECT_EQ(targets.getGPUHandleAt(0).ptr, 0u);
    EXPECT_NE(targets.getCPUHandleAt(0).ptr, 0u);
}

// Creates buffers on each heap type and one from a pool, checking their sizes, starting states and
// mapping.
TEST_F(D3D12DeviceTest, BuffersStartInTheirStatesAndConstantBuffersArePadded) {
    D3D12Buffer constants(*allocator, nullptr, {100, RenderHeapType::DEFAULT, RenderBufferFlag::CONSTANT, false});
    ASSERT_NE(constants.resource, nullptr);
    // The 100-byte constant buffer is created 256 bytes wide, while desc.size keeps the 100 that
    // was asked for.
    EXPECT_EQ(constants.resource->GetDesc().Width, 256u);
    EXPECT_EQ(constants.desc.size, 100u);
    EXPECT_NE(constants.getDeviceAddress(), 0u);
    constants.setName("constants");

    D3D12Buffer upload(*allocator, nullptr, {64, RenderHeapType::UPLOAD, 0, false});
    // Upload buffers start readable and readback buffers start as a copy destination, which are
    // the states those heap types require in D3D12.
    EXPECT_EQ(upload.currentState, d3d12::State::ALL_READ);
    D3D12Buffer readback(*allocator, nullptr, {64, RenderHeapType::READBACK, 0, false});
    EXPECT_EQ(readback.currentState, d3d12::State::COPY_DEST);

    RenderPoolDesc poolDesc;
    poolDesc.heapType = RenderHeapType::UPLOAD;
    poolDesc.allowOnlyBuffers = true;
    // An upload pool that accepts buffers only.
    D3D12Pool pool(*allocator, poolDesc, false);
    // createBuffer returns the base type, so it is cast to D3D12Buffer to reach the resource.
    auto pooled = pool.createBuffer({32, RenderHeapType::UPLOAD, 0, false});
    EXPECT_NE(static_cast<D3D12Buffer*>(pooled.get())->resource, nullptr);
    EXPECT_NE(pooled->map(), nullptr);
    pooled->unmap();
}

// An 8-by-8 texture of 4-byte pixels uses 32 bytes per row. With a 256-byte row pitch, each
// staging buffer holds 256*8 = 2048 bytes and only the first 32 bytes of each row are compared.
TEST_F(D3D12DeviceTest, TextureCopiedThroughUploadBufferReadsBackEqual) {
    constexpr uint32_t size = 8, pitch = 256; // rows of copies are aligned to 256 bytes
    RenderTextureDesc textureDesc;
    textureDesc.dimension = RenderTextureDimension::TEXTURE_2D;
    textureDesc.width = size;
    textureDesc.height = size;
    textureDesc.depth = 1;
    textureDesc.mipLevels = 1;
    textureDesc.arraySize = 1;
    textureDesc.format = static_cast<RenderFormat>(20); // R8G8B8A8_UNORM
    D3D12Texture texture(*allocator, nullptr, textureDesc);
    ASSERT_NE(texture.resource, nullptr);
    // The texture starts in COMMON, which the first transition below starts from.
    EXPECT_EQ(texture.currentState, d3d12::State::COMMON);

    // The upload buffer is filled and copied into the texture; the texture is then copied back
    // into the readback buffer.
    D3D12Buffer upload(*allocator, nullptr, {pitch * size, RenderHeapType::UPLOAD, 0, false});
    D3D12Buffer readback(*allocator, nullptr, {pitch * size, RenderHeapType::READBACK, 0, false});
    auto* source = static_cast<uint8_t*>(upload.map());
    ASSERT_NE(source, nullptr);
    // The whole buffer is filled with a byte pattern, padding included, so an offset copy would
    // show up in the comparison.
    for (uint32_t i = 0; i < pitch * size; i++) {
        source[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    upload.unmap();

    D3D12_PLACED_SUBRESOURCE_FOOTPRINT footprint = {};
    footprint.Footprint.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    footprint.Footprint.Width = size;
    footprint.Footprint.Height = size;
    footprint.Footprint.Depth = 1;
    footprint.Footprint.RowPitch = pitch;
    // Zero-initialising textureLocation selects subresource 0, the only mip and array slice.
    D3D12_TEXTURE_COPY_LOCATION bufferLocation = {}, textureLocation = {};
    bufferLocation.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
    bufferLocation.PlacedFootprint = footprint;
    textureLocation.pResource = texture.resource;
    textureLocation.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;

    using L = RenderTextureLayout;
    // textureBarrierState maps the copy stage and layout to a D3D12 state, and transition records
    // a barrier only when that state differs from currentState.
    transition(texture.resource, texture.currentState,
               d3d12::textureBarrierState(RenderBarrierStage::COPY, L::COPY_DEST, textureDesc.flags));
    // One footprint location is reused for both copies by switching its resource between the
    // upload and readback buffers.
    bufferLocation.pResource = upload.resource;
    list->CopyTextureRegion(&textureLocation, 0, 0, 0, &bufferLocation, nullptr);
    transition(texture.resource, texture.currentState,
               d3d12::textureBarrierState(RenderBarrierStage::COPY, L::COPY_SOURCE, textureDesc.flags));
    bufferLocation.pResource = readback.resource;
    list->CopyTextureRegion(&bufferLocation, 0, 0, 0, &textureLocation, nullptr);
    // The wait must finish before the readback buffer is mapped, or the copied bytes may not be
    // there yet.
    submitAndWait();

    auto* result = static_cast<const uint8_t*>(readback.map());
    ASSERT_NE(result, nullptr);
    // The upload buffer is mapped again to compare against the bytes written earlier.
    source = static_cast<uint8_t*>(upload.map());
    for (uint32_t row = 0; row < size; row++) {
        // Each row is compared over size*4 = 32 bytes at its 256-byte offset.
        ASSERT_EQ(std::memcmp(result + row * pitch, source + row * pitch, size * 4), 0) << "row " << row;
    }
    upload.unmap();
    readback.unmap();
}

// Checks the fence and semaphore values across two submissions on the same queue.
TEST_F(D3D12DeviceTest, FencesAndSemaphoresFollowTheValueProtocol) {
    // The list is closed empty; the second submission executes it without any commands.
    ASSERT_TRUE(SUCCEEDED(list->Close()));
    D3D12CommandFence fence(device);
    D3D12CommandSemaphore semaphore(device);
    ASSERT_NE(fence.fence, nullptr);
    // fenceValue is the next value to signal; nothing has completed yet.
    EXPECT_EQ(fence.fenceValue, 1u);
    EXPECT_EQ(fence.fence->GetCompletedValue(), 0u);
    // The semaphore's fence starts at 1 completed, so a wait on it is met at once.
    EXPECT_EQ(semaphore.fence->GetCompletedValue(), 1u);

    // A fresh semaphore is already satisfied; a submission without lists still signals.
    RenderCommandSemaphore* semaphores[] = {&semaphore};
    d3d12::submit(queue, nullptr, 0, semaphores, 1, semaphores, 1, &fence);
    d3d12::waitForFence(&fence);
    EXPECT_EQ(fence.fence->GetCompletedValue(), 1u);
    // Waiting on and signalling the same semaphore in one submission leaves its value at 2,
    // matching the value its fence reports as completed.
    EXPECT_EQ(semaphore.semaphoreValue, 2u);
    EXPECT_EQ(semaphore.fence->GetCompletedValue(), 2u);

    // The next submission waits on exactly that signal, then signals the fence's next value.
    ID3D12CommandList* lists[] = {list};
    d3d12::submit(queue, lists, 1, semaphores, 1, nullptr, 0, &fence);
    d3d12::waitForFence(&fence);
    EXPECT_EQ(fence.fence->GetCompletedValue(), 2u);
    // Each submission signals the fence's current value and then advances it: 1, then 2, leaving 3
    // as the next value.
    EXPECT_EQ(fence.fenceValue, 3u);
}

// Brackets a GPU copy between two timestamp queries and checks that the resolved values do not go
// backwards.
TEST_F(D3D12DeviceTest, TimestampQueriesIncrease) {
    // If the query fails, a frequency of 1 is used so the pool still gets a non-zero divisor-like
    // value.
    uint64_t frequency = 1;
    HRESULT result = queue->GetTimestampFrequency(&frequency);
    if (FAILED(result)) {
        std::printf("GetTimestampFrequency failed with error code 0x%lX. Timestamps will be inaccurate.\n",
                    static_cast<unsigned long>(result));
        frequency = 1;
    }
    // A pool of 4 queries; only the first 2 are written and resolved below.
    D3D12QueryPool pool(device, *allocator, frequency, 4);
    ASSERT_NE(pool.queryHeap, nullptr);
    ASSERT_NE(pool.readbackBuffer, nullptr);
    // The readback buffer holds 4 results of 8 bytes each, which is 32 bytes.
    EXPECT_EQ(pool.readbackBuffer->desc.size, 32u);

    // Copying 1 MiB between two default-heap buffers gives the GPU work between the two
    // timestamps.
    D3D12Buffer a(*allocator, nullptr, {1 << 20, RenderHeapType::DEFAULT, 0, false});
    D3D12Buffer b(*allocator, nullptr, {1 << 20, RenderHeapType::DEFAULT, 0, false});
    list->EndQuery(pool.queryHeap, D3D12_QUERY_TYPE_TIMESTAMP, 0);
    list->CopyBufferRegion(b.resource, 0, a.resource, 0, 1 << 20);
    list->EndQuery(pool.queryHeap, D3D12_QUERY_TYPE_TIMESTAMP, 1);
    // The two timestamps are written to offset 0 of the pool's readback buffer.
    list->ResolveQueryData(pool.queryHeap, D3D12_QUERY_TYPE_TIMESTAMP, 0, 2, pool.readbackBuffer->resource, 0);
    submitAndWait();
    // Reads the resolved values, which is valid only after the wait in submitAndWait.
    pool.queryResults();
    ASSERT_EQ(pool.getCount(), 4u);
    EXPECT_GT(pool.getResults()[0], 0u);
    // The second timestamp, taken after the copy, must not be earlier than the first.
    EXPECT_GE(pool.getResults()[1], pool.getResults()[0]);
}

// Builds a range with binding 0 and no immutable samplers unless other values are given.
RenderDescriptorRange descriptorRange(RenderDescriptorRangeType type, uint32_t count, uint32_t binding = 0,
                                      const RenderSampler* const* immutable = nullptr) {
    RenderDescriptorRange range;
    range.type = type;
    range.count = count;
    range.binding = binding;
    range.immutableSampler = immutable;
    return range;
}

// Checks that a set takes its descriptors from the view and sampler heaps and gives them back when
// destroyed, and that a set which does not fit takes nothing.
TEST_F(D3D12DeviceTest, DescriptorSetsTakeAndReturnTheirRanges) {
    using T = RenderDescriptorRangeType;
    D3D12DescriptorHeapAllocator views(device, 8, D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
    D3D12DescriptorHeapAllocator samplers(device, 4, D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER);
    // Two textures and one constant buffer are views (3 in all), and the one sampler comes from
    // the sampler heap.
    RenderDescriptorRange ranges[] = {descriptorRange(T::TEXTURE, 2), descriptorRange(T::SAMPLER, 1),
                                      descriptorRange(T::CONSTANT_BUFFER, 1)};
    D3D12Buffer constants(*allocator, nullptr, {100, RenderHeapType::UPLOAD, RenderBufferFlag::CONSTANT, false});
    RenderSamplerDesc samplerDesc;
    samplerDesc.minFilter = RenderFilter::LINEAR;
    D3D12Sampler sampler(samplerDesc);
    {
        D3D12DescriptorSet set(device, views, samplers, {ranges, 3, false, 0});
        // 8-3 leaves 5 views free and 4-1 leaves 3 samplers free, as checked next.
        EXPECT_EQ(set.viewCount, 3u);
        EXPECT_EQ(set.samplerCount, 1u);
        EXPECT_EQ(views.freeCount(), 5u);
        EXPECT_EQ(samplers.freeCount(), 3u);
        // The setters take a descriptor index across all ranges: textures at 0 and 1, the sampler
        // at 2, the constant buffer at 3.
        set.setTexture(0, nullptr, RenderTextureLayout::SHADER_READ);
        set.setSampler(2, &sampler);
        set.setBuffer(3, &constants, 100);
        set.setBuffer(3, nullptr);
    }
    // Leaving the block destroys the set, which returns both of its ranges.
    EXPECT_EQ(views.freeCount(), 8u);
    EXPECT_EQ(samplers.freeCount(), 4u);

    // A set that does not fit says so, keeps no range and gives nothing back.
    RenderDescriptorRange big[] = {descriptorRange(T::TEXTURE, 9), descriptorRange(T::SAMPLER, 1)};
    testing::internal::CaptureStderr();
    {
        // Nine textures exceed the 8-slot view heap. The sampler range is not taken either:
        // samplerCount is 0 and the sampler heap stays at 4 free.
        D3D12DescriptorSet set(device, views, samplers, {big, 2, false, 0});
        EXPECT_EQ(set.viewCount, 0u);
        EXPECT_EQ(set.samplerCount, 0u);
        // The setters are still called on the empty set, and the test only requires that they
        // return.
        set.setBuffer(0, &constants, 100);
        set.setTexture(0, nullptr, RenderTextureLayout::SHADER_READ);
    }
    // The message is written to stderr without a newline; the captured text must match exactly.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Allocator was unable to find free space for the set.");
    EXPECT_EQ(views.freeCount(), 8u);
    EXPECT_EQ(samplers.freeCount(), 4u);
}

// Builds root signatures from a full layout and from an empty one.
TEST_F(D3D12DeviceTest, RootSignaturesAreCreatedFromLayouts) {
    using T = RenderDescriptorRangeType;
    RenderPushConstantRange push;
    push.size = 16;
    RenderSamplerDesc samplerDesc;
    samplerDesc.borderColor = RenderBorderColor::OPAQUE_WHITE;
    D3D12Sampler sampler(samplerDesc);
    const RenderSampler* fixed[] = {&sampler, &sampler};
    // The 64 textures start at binding 1 because the constant buffer uses binding 0.
    RenderDescriptorRange set0[] = {descriptorRange(T::CONSTANT_BUFFER, 1), descriptorRange(T::SAMPLER, 1),
                                    descriptorRange(T::TEXTURE, 64, 1)};
    RenderDescriptorRange set1[] = {descriptorRange(T::READ_WRITE_TEXTURE, 1),
                                    descriptorRange(T::SAMPLER, 2, 3, fixed)};
    RenderDescriptorSetDesc sets[] = {{set0, 3, false, 0}, {set1, 2, false, 0}};
    RenderRootDescriptorDesc root;
    root.type = RenderRootDescriptorType::SHADER_RESOURCE;
    root.shaderRegister = 5;
    RenderPipelineLayoutDesc desc;
    desc.pushConstantRanges = &push;
    desc.pushConstantRangesCount = 1;
    desc.descriptorSetDescs = sets;
    desc.descriptorSetDescsCount = 2;
    desc.rootDescriptorDescs = &root;
    desc.rootDescriptorDescsCount = 1;
    desc.allowInputLayout = true;
    D3D12PipelineLayout layout(device, desc);
    EXPECT_NE(layout.rootSignature, nullptr);
    // The checked indices put the set tables from root index 1 on, so index 0 is left for the push
    // range. Five parameters in all, with the root descriptor at 4, means set 1's fixed samplers
    // add no root parameter of their own.
    EXPECT_EQ(layout.rootCount, 5u);
    EXPECT_EQ(layout.setViewRootIndices, (std::vector<uint32_t>{1, 3}));
    EXPECT_EQ(layout.setSamplerRootIndices, (std::vector<uint32_t>{2, 4}));
    ASSERT_EQ(layout.rootDescriptors.size(), 1u);
    EXPECT_EQ(layout.rootDescriptors[0].first, 4u);

    // A description with nothing in it still yields a root signature, with zero parameters.
    D3D12PipelineLayout empty(device, RenderPipelineLayoutDesc{});
    EXPECT_NE(empty.rootSignature, nullptr);
    EXPECT_EQ(empty.rootCount, 0u);
}

// Builds a root signature whose single set ends in a boundless range; per the skip message it runs
// only on Windows.
TEST_F(D3D12DeviceTest, BoundlessRangeRootSignature) {
#ifndef _WIN32
    GTEST_SKIP() << "vkd3d 1.2 cannot create root signatures with unbounded descriptor ranges";
#endif
    using T = RenderDescriptorRangeType;
    RenderDescriptorRange ranges[] = {descriptorRange(T::CONSTANT_BUFFER, 1), descriptorRange(T::TEXTURE, 64, 1)};
    // The last range, the 64 textures, is marked boundless with a size of 64.
    RenderDescriptorSetDesc set{ranges, 2, true, 64};
    RenderPipelineLayoutDesc desc;
    desc.descriptorSetDescs = &set;
    desc.descriptorSetDescsCount = 1;
    D3D12PipelineLayout layout(device, desc);
    EXPECT_NE(layout.rootSignature, nullptr);
}

// Checks the barriers that buildBarriers produces and the state it tracks on the resources.
TEST_F(D3D12DeviceTest, BarriersTransitionTrackAndRepeatUnorderedAccess) {
    RenderTextureDesc textureDesc;
    textureDesc.dimension = RenderTextureDimension::TEXTURE_2D;
    textureDesc.width = textureDesc.height = 4;
    textureDesc.depth = textureDesc.mipLevels = textureDesc.arraySize = 1;
    textureDesc.format = static_cast<RenderFormat>(20);
    textureDesc.flags = RenderTextureFlag::UNORDERED_ACCESS;
    D3D12Texture texture(*allocator, nullptr, textureDesc);
    D3D12Buffer storage(*allocator, nullptr, {256, RenderHeapType::DEFAULT, RenderBufferFlag::UNORDERED_ACCESS, false});
    ASSERT_NE(texture.resource, nullptr);
    ASSERT_NE(storage.resource, nullptr);

    std::vector<D3D12_RESOURCE_BARRIER> barriers;
    RenderBufferBarrier bufferBarrier{&storage, RenderBufferAccess::WRITE};
    RenderTextureBarrier textureBarrier{&texture, RenderTextureLayout::GENERAL};
    // The first argument is false for a direct queue. The buffer's barrier comes first and the
    // texture's second, both as transitions because each resource starts in another state.
    d3d12::buildBarriers(false, RenderBarrierStage::COMPUTE, &bufferBarrier, 1, &textureBarrier, 1, barriers);
    ASSERT_EQ(barriers.size(), 2u);
    EXPECT_EQ(barriers[0].Type, D3D12_RESOURCE_BARRIER_TYPE_TRANSITION);
    EXPECT_EQ(barriers[0].Transition.StateAfter, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
    EXPECT_EQ(barriers[1].Transition.pResource, texture.resource);
    list->ResourceBarrier(static_cast<UINT>(barriers.size()), barriers.data());
    // The layout is updated as soon as the barriers are built, before the list runs.
    EXPECT_EQ(texture.currentLayout, RenderTextureLayout::GENERAL);

    // The same states again: unordered-access barriers only.
    d3d12::buildBarriers(false, RenderBarrierStage::COMPUTE, &bufferBarrier, 1, &textureBarrier, 1, barriers);
    // The vector is refilled, not appended to: the size is 2 again. Since the states did not
    // change, each resource gets an unordered-access barrier, which orders its writes.
    ASSERT_EQ(barriers.size(), 2u);
    EXPECT_EQ(barriers[0].Type, D3D12_RESOURCE_BARRIER_TYPE_UAV);
    EXPECT_EQ(barriers[1].Type, D3D12_RESOURCE_BARRIER_TYPE_UAV);
    list->ResourceBarrier(static_cast<UINT>(barriers.size()), barriers.data());

    // Back to COMMON so that the copy-queue case below starts from a known state.
    RenderTextureBarrier toCopy{&texture, RenderTextureLayout::COPY_SOURCE};
    // A single texture transition to the copy-source state; the submission then runs every
    // recorded barrier.
    d3d12::buildBarriers(false, RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1, barriers);
    ASSERT_EQ(barriers.size(), 1u);
    list->ResourceBarrier(1, barriers.data());
    submitAndWait();

    // A copy queue's list records nothing but keeps tracking.
    RenderTextureBarrier toDest{&texture, RenderTextureLayout::COPY_DEST};
    // With true for a copy queue, no barriers are emitted, but the texture's tracked state and
    // layout still move to the copy destination.
    d3d12::buildBarriers(true, RenderBarrierStage::COPY, nullptr, 0, &toDest, 1, barriers);
    EXPECT_TRUE(barriers.empty());
    EXPECT_EQ(texture.currentState, d3d12::State::COPY_DEST);
    EXPECT_EQ(texture.currentLayout, RenderTextureLayout::COPY_DEST);
}

// No device needed: what the graphics pipeline hands to CreateGraphicsPipelineState.
TEST(D3D12GraphicsPipelineState, TranslatesTheDescription) {
    // Slot 0 carries per-vertex data and slot 1 per-instance data. Each element names its slot in
    // its fifth field.
    RenderInputSlot slots[] = {{0, 16, RenderInputSlotClassification::PER_VERTEX_DATA},
                               {1, 8, RenderInputSlotClassification::PER_INSTANCE_DATA}};
    RenderInputElement elements[] = {{"POSITION", 0, 0, static_cast<RenderFormat>(6), 0, 0},
                                     {"TEXCOORD", 1, 0, static_cast<RenderFormat>(16), 1, 0},
                                     {"COLOR", 0, 0, static_cast<RenderFormat>(20), 5, 12}};
    RenderGraphicsPipelineDesc desc;
    desc.cullMode = RenderCullMode::BACK;
    desc.frontFace = RenderFrontFace::COUNTER_CLOCKWISE;
    desc.primitiveTopology = RenderPrimitiveTopology::TRIANGLE_STRIP;
    desc.depthTargetFormat = static_cast<RenderFormat>(33);
    desc.depthFunction = RenderComparisonFunction::UNKNOWN;
    desc.stencilReadMask = 0x1FF;
    desc.renderTargetCount = 1;
    desc.renderTargetFormat[0] = static_cast<RenderFormat>(24);
    desc.renderTargetBlend[0].blendEnabled = true;
    desc.renderTargetBlend[0].srcBlend = RenderBlend::SRC_ALPHA;
    desc.renderTargetBlend[0].dstBlend = RenderBlend::INV_SRC1_COLOR;
    desc.renderTargetBlend[0].renderTargetWriteMask = 0xF;
    desc.logicOp = RenderLogicOperation::XOR;
    desc.inputSlots = slots;
    desc.inputSlotsCount = 2;
    desc.inputElements = elements;
    desc.inputElementsCount = 3;
    desc.multisampling.sampleCount = 4;

    // The translation needs no device, and valid reports whether the description could be
    // translated.
    d3d12::GraphicsPipelineState state = d3d12::translateGraphicsPipeline(desc);
    ASSERT_TRUE(state.valid);
    const auto& d = state.desc;
    // A triangle strip gets a strip-cut value of 0xFFFF and the triangle topology type.
    EXPECT_EQ(d.IBStripCutValue, D3D12_INDEX_BUFFER_STRIP_CUT_VALUE_0xFFFF);
    EXPECT_EQ(d.PrimitiveTopologyType, D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE);
    EXPECT_EQ(d.DSVFormat, DXGI_FORMAT_D32_FLOAT_S8X24_UINT);
    EXPECT_EQ(d.RTVFormats[0], DXGI_FORMAT_B8G8R8A8_UNORM);
    EXPECT_EQ(d.NumRenderTargets, 1u);
    EXPECT_EQ(d.RasterizerState.CullMode, D3D12_CULL_MODE_BACK);
    EXPECT_TRUE(d.RasterizerState.FrontCounterClockwise);
    // An UNKNOWN depth function comes out as NEVER.
    EXPECT_EQ(d.DepthStencilState.DepthFunc, D3D12_COMPARISON_FUNC_NEVER);
    // Only the low 8 bits of the stencil mask are kept: 0x1FF becomes 0xFF.
    EXPECT_EQ(d.DepthStencilState.StencilReadMask, 0xFF);
    EXPECT_EQ(d.DepthStencilState.FrontFace.StencilPassOp, D3D12_STENCIL_OP_KEEP);
    EXPECT_EQ(d.BlendState.RenderTarget[0].SrcBlend, D3D12_BLEND_SRC_ALPHA);
    EXPECT_EQ(d.BlendState.RenderTarget[0].DestBlend, D3D12_BLEND_INV_SRC1_COLOR);
    // The blend operation was never set, so the default comes out as ADD.
    EXPECT_EQ(d.BlendState.RenderTarget[0].BlendOp, D3D12_BLEND_OP_ADD);
    EXPECT_EQ(d.BlendState.RenderTarget[0].LogicOp, static_cast<D3D12_LOGIC_OP>(10)); // XOR
    // All samples are enabled, and the sample count of 4 is passed through.
    EXPECT_EQ(d.SampleMask, 0xFFFFFFFFu);
    EXPECT_EQ(d.SampleDesc.Count, 4u);
    ASSERT_EQ(d.InputLayout.NumElements, 3u);
    // Each element takes its classification from the slot it names. The per-instance element gets
    // a step rate of 1 and the format R32G32_FLOAT.
    EXPECT_EQ(state.inputElements[0].InputSlotClass, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA);
    EXPECT_EQ(state.inputElements[1].InputSlotClass, D3D12_INPUT_CLASSIFICATION_PER_INSTANCE_DATA);
    EXPECT_EQ(state.inputElements[1].InstanceDataStepRate, 1u);
    EXPECT_EQ(state.inputElements[1].Format, DXGI_FORMAT_R32G32_FLOAT);
    // Element 2 names slot 5, which no slot describes; it comes out per-vertex with its offset of
    // 12 unchanged.
    EXPECT_EQ(state.inputElements[2].InputSlotClass, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA);
    EXPECT_EQ(state.inputElements[2].AlignedByteOffset, 12u);

    // A fan turns off the strip cut but still maps to the triangle topology type.
    desc.primitiveTopology = RenderPrimitiveTopology::TRIANGLE_FAN;
    state = d3d12::translateGraphicsPipeline(desc);
    EXPECT_EQ(state.desc.IBStripCutValue, D3D12_INDEX_BUFFER_STRIP_CUT_VALUE_DISABLED);
    EXPECT_EQ(state.desc.PrimitiveTopologyType, D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE);

    desc.cullMode = RenderCullMode::UNKNOWN;
    // An UNKNOWN cull mode makes the whole translation invalid.
    EXPECT_FALSE(d3d12::translateGraphicsPipeline(desc).valid);
}

// A pipeline built from a description with the default cull mode and a null device.
TEST(D3D12GraphicsPipelineState, UnknownCullModeKeepsNoStateButTheTopology) {
    RenderGraphicsPipelineDesc desc;
    desc.primitiveTopology = RenderPrimitiveTopology::TRIANGLE_FAN;
    desc.stencilReference = 7;
    RenderInputSlot slot{0, 16, RenderInputSlotClassification::PER_VERTEX_DATA};
    desc.inputSlots = &slot;
    desc.inputSlotsCount = 1;
    // Per the checks below, construction ends before any state object is made.
    D3D12GraphicsPipeline pipeline(nullptr, desc); // stops before touching the device
    EXPECT_EQ(pipeline.pipelineState, nullptr);
    EXPECT_TRUE(pipeline.inputSlots.empty());
    // The topology stays 0 and no input slots are kept, yet the stencil reference of 7 is stored.
    EXPECT_EQ(pipeline.primitiveTopology, 0u);
    EXPECT_EQ(pipeline.stencilReference, 7u);
}

// Checks that a framebuffer takes views from its heaps, that those views clear the textures, and
// how its size and a full heap are handled.
TEST_F(D3D12DeviceTest, FramebufferViewsClearTheirTextures) {
    // Two render-target slots and two depth slots, small enough to fill in the last case.
    D3D12DescriptorHeapAllocator targets(device, 2, D3D12_DESCRIPTOR_HEAP_TYPE_RTV);
    D3D12DescriptorHeapAllocator depths(device, 2, D3D12_DESCRIPTOR_HEAP_TYPE_DSV);
    RenderTextureDesc colorDesc;
    colorDesc.dimension = RenderTextureDimension::TEXTURE_2D;
    colorDesc.width = 16;
    colorDesc.height = 4;
    colorDesc.depth = colorDesc.mipLevels = colorDesc.arraySize = 1;
    colorDesc.format = static_cast<RenderFormat>(20); // R8G8B8A8_UNORM
    colorDesc.flags = RenderTextureFlag::RENDER_TARGET;
    RenderTextureDesc depthDesc = colorDesc;
    // The depth texture is wider than the colour texture (32 against 16), so the size each
    // framebuffer reports shows where it came from.
    depthDesc.width = 32;
    depthDesc.format = static_cast<RenderFormat>(33); // D32_FLOAT_S8_UINT
    depthDesc.flags = RenderTextureFlag::DEPTH_TARGET;
    D3D12Texture color(*allocator, nullptr, colorDesc);
    D3D12Texture depth(*allocator, nullptr, depthDesc);
    ASSERT_NE(color.resource, nullptr);
    ASSERT_NE(depth.resource, nullptr);

    const RenderTexture* attachments[] = {&color};
    {
        // The size comes from the colour attachment, 16 by 4, and one of the two render-target
        // slots is taken.
        D3D12Framebuffer framebuffer(device, targets, depths, {attachments, nullptr, 1, &depth, nullptr, false});
        EXPECT_EQ(framebuffer.getWidth(), 16u);
        EXPECT_EQ(framebuffer.getHeight(), 4u);
        ASSERT_EQ(framebuffer.colorHandles.size(), 1u);
        EXPECT_NE(framebuffer.depthIndex, d3d12::InvalidOffset);
        EXPECT_EQ(targets.freeCount(), 1u);

        // Transitions act on local copies of the states, so the textures' own tracked states stay
        // as they were.
        uint32_t colorState = color.currentState, depthState = depth.currentState;
        transition(color.resource, colorState, d3d12::State::RENDER_TARGET);
        transition(depth.resource, depthState, d3d12::State::DEPTH_WRITE);
        // Clearing to (1, 0, 1, 0) gives the bytes 255, 0, 255, 0 in each pixel.
        const float clear[4] = {1.0f, 0.0f, 1.0f, 0.0f};
        list->ClearRenderTargetView(framebuffer.colorHandles[0], clear, 0, nullptr);
        list->ClearDepthStencilView(framebuffer.depthHandle, D3D12_CLEAR_FLAG_DEPTH | D3D12_CLEAR_FLAG_STENCIL, 1.0f, 0,
                                    0, nullptr);
        transition(color.resource, colorState, d3d12::State::COPY_SOURCE);
        // The readback buffer holds 4 rows at a 256-byte pitch, 1024 bytes, and each 16-pixel row
        // uses 64 of them.
        D3D12Buffer readback(*allocator, nullptr, {256 * 4, RenderHeapType::READBACK, 0, false});
        D3D12_TEXTURE_COPY_LOCATION source = {}, destination = {};
        source.pResource = color.resource;
        source.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
        destination.pResource = readback.resource;
        destination.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
        destination.PlacedFootprint.Footprint = {DXGI_FORMAT_R8G8B8A8_UNORM, 16, 4, 1, 256};
        list->CopyTextureRegion(&destination, 0, 0, 0, &source, nullptr);
        submitAndWait();
        const auto* pixels = static_cast<const uint8_t*>(readback.map());
        ASSERT_NE(pixels, nullptr);
        EXPECT_EQ(pixels[0], 255);
        EXPECT_EQ(pixels[1], 0);
        EXPECT_EQ(pixels[2], 255);
        // The blue byte of the last pixel: row 3 at 3*256, column 15 at 15*4, channel 2, which is
        // byte 830.
        EXPECT_EQ(pixels[3 * 256 + 15 * 4 + 2], 255);
        readback.unmap();
    }
    // Destroying the framebuffer returned its colour and depth slots.
    EXPECT_EQ(targets.freeCount(), 2u);
    EXPECT_EQ(depths.freeCount(), 2u);

    // Without colour the depth texture gives the size; a full heap is reported and skipped.
    D3D12Framebuffer depthOnly(device, targets, depths, {nullptr, nullptr, 0, &depth, nullptr, true});
    // Without colour attachments, the width comes from the 32-wide depth texture.
    EXPECT_EQ(depthOnly.getWidth(), 32u);
    const RenderTexture* three[] = {&color, &color, &color};
    testing::internal::CaptureStderr();
    // Three colour attachments meet a heap of 2: the first two get slots and the third is reported
    // on stderr.
    D3D12Framebuffer crowded(device, targets, depths, {three, nullptr, 3, nullptr, nullptr, false});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Allocator was unable to find free space for the set.");
    // Only the two views that were made are kept, and the size still comes from the colour
    // texture.
    EXPECT_EQ(crowded.colorIndices.size(), 2u);
    EXPECT_EQ(crowded.getWidth(), 16u);
}

// Converts between UTF-8 and UTF-16 and back, including empty, counted and truncated input.
TEST(D3D12Names, Utf8AndUtf16ConvertBothWays) {
    const std::string text = "Gr\xC3\xA4"
                             "fik \xE2\x82\xAC \xF0\x9F\x8E\xAE"; // a-umlaut, euro sign, game controller
    std::wstring wide = Utf8ToUtf16(text.data(), text.size());
    // The last character lies outside the 16-bit range, so it takes two UTF-16 units, the
    // surrogate pair at indices 9 and 10, which brings the length to 11.
    ASSERT_EQ(wide.size(), 11u);
    EXPECT_EQ(static_cast<uint32_t>(wide[2]), 0xE4u);
    EXPECT_EQ(static_cast<uint32_t>(wide[7]), 0x20ACu);
    EXPECT_EQ(static_cast<uint32_t>(wide[9]), 0xD83Cu);
    EXPECT_EQ(static_cast<uint32_t>(wide[10]), 0xDFAEu);
    // Converting back gives the original bytes exactly.
    EXPECT_EQ(Utf16ToUtf8(wide.data(), wide.size()), text);
    // Empty input with a count of 0 gives an empty result.
    EXPECT_TRUE(Utf8ToUtf16("", 0).empty());
    // Only the given count is converted: no terminator is needed or counted.
    EXPECT_EQ(Utf8ToUtf16("abc", 2).size(), 2u);
#ifndef _WIN32
    // A truncated sequence does not read past the end.
    const char truncated[] = {'a', '\xE2', '\x82'};
    // One ASCII byte followed by the first two bytes of a three-byte sequence.
    std::wstring partial = Utf8ToUtf16(truncated, sizeof(truncated));
    ASSERT_FALSE(partial.empty());
    EXPECT_EQ(static_cast<uint32_t>(partial[0]), uint32_t('a'));
    // The incomplete sequence becomes the replacement character U+FFFD after the 'a'.
    EXPECT_EQ(static_cast<uint32_t>(partial[1]), 0xFFFDu);
#endif
}

} // namespace
