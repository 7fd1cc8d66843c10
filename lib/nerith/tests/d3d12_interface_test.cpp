// The Direct3D 12 back end driven only through the abstract interface, as the renderer uses it:
// factory, device, queues, command lists, fences and semaphores (vkd3d on Linux).

#include "d3d12/d3d12_device.h"

#include <nerith/d3d12_interop.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iterator>

using namespace nerith;

namespace {

// Shorthand for the colour format used by the sample-count, framebuffer and copy tests below.
constexpr RenderFormat RGBA8 = RenderFormat::R8G8B8A8_UNORM;

// Fixture giving each test a fresh interface, device, direct queue, one command list made from
// that queue and one fence, so fence values in every test start from zero.
class D3D12InterfaceTest : public ::testing::Test {
protected:
    // ASSERT_NE inside SetUp only returns from SetUp, so a null interface ends setup early and the
    // test is then reported as failed.
    void SetUp() override {
        renderInterface = CreateD3D12Interface();
        ASSERT_NE(renderInterface, nullptr);
        device = renderInterface->createDevice();
        if (device == nullptr) {
            // GTEST_SKIP here returns from SetUp and stops the test body from running, so no test
            // dereferences the null device or the queue, list and fence that were never made.
            GTEST_SKIP() << "no Direct3D 12 device on this system";
        }
        queue = device->createCommandQueue(RenderCommandListType::DIRECT);
        list = queue->createCommandList();
        fence = device->createCommandFence();
    }

    // Submits one list with no semaphores and signals the fixture fence, then blocks on that
    // fence. The tests below expect each such submission to raise the fence's completed value by
    // exactly one, and they count submissions that way.
    void submitAndWait(RenderCommandList* commandList) {
        const RenderCommandList* lists[] = {commandList};
        queue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, fence.get());
        queue->waitForCommandFence(fence.get());
    }

    // Downcast to the back-end device so tests can read its internal fields; it is valid only
    // because the device came from CreateD3D12Interface.
    D3D12Device& d3d12Device() { return static_cast<D3D12Device&>(*device); }

    // Members are destroyed in reverse order of declaration, so the fence, list and queue go
    // before the device, and the device before the interface.
    std::unique_ptr<RenderInterface> renderInterface;
    std::unique_ptr<RenderDevice> device;
    std::unique_ptr<RenderCommandQueue> queue;
    std::unique_ptr<RenderCommandList> list;
    std::unique_ptr<RenderCommandFence> fence;
};

TEST_F(D3D12InterfaceTest, DeviceReportsItsCapabilitiesAndHeaps) {
    EXPECT_EQ(renderInterface->getCapabilities().shaderFormat, RenderShaderFormat::DXIL);
    const RenderDeviceCapabilities& caps = device->getCapabilities();
    EXPECT_TRUE(caps.geometryShader);
    EXPECT_TRUE(caps.baseFeatures);
    EXPECT_TRUE(caps.descriptorIndexing);
    EXPECT_FALSE(caps.displayTiming);
    EXPECT_FALSE(caps.triangleFan);
    // Device-wide limits and the descriptor heap sizes of a fresh device; the descriptor-set test
    // later counts down from the 65536 view descriptors checked here.
    EXPECT_EQ(caps.maxTextureSize, 16384u);
    EXPECT_EQ(caps.gpuUploadHeap, caps.uma);
    EXPECT_FALSE(caps.raytracing); // vkd3d offers no ray tracing
    EXPECT_EQ(d3d12Device().rtGlobalPipelineLayout, nullptr);
    EXPECT_GE(d3d12Device().shaderModel, 0x51u);
    EXPECT_GT(d3d12Device().timestampFrequency, 1u);
    EXPECT_EQ(d3d12Device().viewHeapAllocator->freeCount(), 65536u);
    EXPECT_EQ(d3d12Device().samplerHeapAllocator->freeCount(), 1024u);
    EXPECT_EQ(d3d12Device().colorTargetHeapAllocator->freeCount(), 16384u);
    EXPECT_EQ(d3d12Device().depthTargetHeapAllocator->freeCount(), 16384u);

    // The sample counts come back as a bit mask. Bit 0 (single sampling) must be set, and nothing
    // above the low seven bits may be; an unknown format may report at most bit 0.
    uint32_t counts = device->getSampleCountsSupported(RGBA8);
    EXPECT_TRUE(counts & 1u);
    EXPECT_EQ(counts & ~0x7Fu, 0u);
    EXPECT_EQ(device->getSampleCountsSupported(RenderFormat::UNKNOWN) & ~1u, 0u);
}

TEST_F(D3D12InterfaceTest, BufferCopiedThroughTheInterfaceReadsBackEqual) {
    constexpr uint32_t size = 4096;
    // Upload to default to readback: data goes in by mapping the upload buffer, passes through a
    // GPU-only buffer and comes out by mapping the readback buffer.
    auto upload = device->createBuffer({size, RenderHeapType::UPLOAD, 0, false});
    auto middle = device->createBuffer({size, RenderHeapType::DEFAULT, 0, false});
    auto readback = device->createBuffer({size, RenderHeapType::READBACK, 0, false});
    auto* source = static_cast<uint8_t*>(upload->map());
    ASSERT_NE(source, nullptr);
    for (uint32_t i = 0; i < size; i++) {
        // The byte pattern truncates to uint8_t, so neighbouring bytes differ and a shifted or
        // misplaced copy fails the memcmp; for example byte 16 holds 16 * 13 + 5 = 213.
        source[i] = static_cast<uint8_t>(i * 13 + 5);
    }
    upload->unmap();

    list->begin();
    // The middle buffer must be a copy destination before the two region copies and a copy source
    // before the whole-buffer copy out of it.
    RenderBufferBarrier toDest = {middle.get(), RenderBufferAccess::WRITE};
    list->barriers(RenderBarrierStage::COPY, &toDest, 1, nullptr, 0);
    // Two halves by region, then the whole buffer back in one copy.
    list->copyBufferRegion({middle.get(), 0}, {upload.get(), 0}, size / 2);
    list->copyBufferRegion({middle.get(), size / 2}, {upload.get(), size / 2}, size / 2);
    RenderBufferBarrier toSource = {middle.get(), RenderBufferAccess::READ};
    list->barriers(RenderBarrierStage::COPY, &toSource, 1, nullptr, 0);
    list->copyBuffer(readback.get(), middle.get());
    list->end();
    submitAndWait(list.get());

    const auto* result = static_cast<const uint8_t*>(readback->map());
    ASSERT_NE(result, nullptr);
    // The upload buffer is mapped again so the readback can be compared against the bytes written
    // earlier.
    source = static_cast<uint8_t*>(upload->map());
    EXPECT_EQ(std::memcmp(result, source, size), 0);
    upload->unmap();
    readback->unmap();

    // The list can be recorded again after submission.
    list->begin();
    // Copies 16 bytes starting at upload offset 16 to readback offset 0, so the first readback
    // byte must equal source byte 16, which is 213.
    list->copyBufferRegion({readback.get(), 0}, {upload.get(), 16}, 16);
    list->end();
    submitAndWait(list.get());
    result = static_cast<const uint8_t*>(readback->map());
    EXPECT_EQ(result[0], static_cast<uint8_t>(16 * 13 + 5));
    readback->unmap();
}

TEST_F(D3D12InterfaceTest, QueueFollowsTheFenceAndSemaphoreProtocol) {
    auto semaphore = device->createCommandSemaphore();
    auto* d3dFence = static_cast<D3D12CommandFence*>(fence.get());
    auto* d3dSemaphore = static_cast<D3D12CommandSemaphore*>(semaphore.get());
    ASSERT_NE(d3dFence->fence, nullptr);
    ASSERT_NE(d3dSemaphore->fence, nullptr);

    // No lists: the waits and signals still happen; a fresh semaphore is already satisfied.
    RenderCommandSemaphore* semaphores[] = {semaphore.get()};
    // No lists at all: the semaphore is waited on and then signalled, and the fixture fence is
    // signalled. Afterwards the fence reads 1 and the semaphore's fence reads 2.
    queue->executeCommandLists(nullptr, 0, semaphores, 1, semaphores, 1, fence.get());
    queue->waitForCommandFence(fence.get());
    EXPECT_EQ(d3dFence->fence->GetCompletedValue(), 1u);
    EXPECT_EQ(d3dSemaphore->fence->GetCompletedValue(), 2u);

    // A second queue waits on exactly that signal; submit, wait, submit, wait.
    auto other = device->createCommandQueue(RenderCommandListType::COMPUTE);
    auto otherFence = device->createCommandFence();
    // Each round waits on the semaphore on a compute queue and signals that queue's own fence. Its
    // completed value therefore equals the round number.
    for (uint64_t round = 1; round <= 2; round++) {
        other->executeCommandLists(nullptr, 0, semaphores, 1, nullptr, 0, otherFence.get());
        other->waitForCommandFence(otherFence.get());
        EXPECT_EQ(static_cast<D3D12CommandFence*>(otherFence.get())->fence->GetCompletedValue(), round);
    }
    // After two signals the fence's fenceValue is 3, one above the last completed value.
    EXPECT_EQ(static_cast<D3D12CommandFence*>(otherFence.get())->fenceValue, 3u);
}

TEST_F(D3D12InterfaceTest, QueueOfUnknownTypeHasNoDirect3DQueueAndSaysNothing) {
    testing::internal::CaptureStderr();
    // A queue of UNKNOWN type is still returned, prints nothing and holds a null Direct3D queue.
    auto unknown = device->createCommandQueue(RenderCommandListType::UNKNOWN);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(static_cast<D3D12CommandQueue*>(unknown.get())->queue, nullptr);
    // Submitting to it is reported instead of crashing.
    testing::internal::CaptureStderr();
    // The short form with only lists and a count, sent to the queue without a Direct3D queue, must
    // write an error to stderr.
    unknown->executeCommandLists(nullptr, 0);
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
}

TEST_F(D3D12InterfaceTest, FramebufferClearAndTextureRegionCopiesThroughTheList) {
    RenderTextureDesc desc;
    desc.dimension = RenderTextureDimension::TEXTURE_2D;
    desc.width = 16;
    desc.height = 4;
    desc.depth = desc.mipLevels = desc.arraySize = 1;
    desc.format = RGBA8;
    desc.flags = RenderTextureFlag::RENDER_TARGET;
    auto color = device->createTexture(desc);
    const RenderTexture* attachments[] = {color.get()};
    RenderFramebufferDesc framebufferDesc;
    framebufferDesc.colorAttachments = attachments;
    framebufferDesc.colorAttachmentsCount = 1;
    auto framebuffer = device->createFramebuffer(framebufferDesc);
    // Both buffers hold 4 rows at a 256-byte row pitch, the pitch the pixel lambda below reads
    // with, although a row of 16 RGBA8 texels needs only 64 bytes.
    auto readback = device->createBuffer({256 * 4, RenderHeapType::READBACK, 0, false});
    auto upload = device->createBuffer({256 * 4, RenderHeapType::UPLOAD, 0, false});
    auto* texels = static_cast<uint8_t*>(upload->map());
    // 0x40 differs from both clear values, 0 and 255, so texels from the copy can be told apart
    // from cleared ones.
    std::memset(texels, 0x40, 256 * 4);
    upload->unmap();

    list->begin();
    RenderTextureBarrier toTarget = {color.get(), RenderTextureLayout::COLOR_WRITE};
    list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toTarget, 1);
    list->setFramebuffer(framebuffer.get());
    // First the whole target is cleared to (1, 0, 1, 0), then only the rectangle to (0, 1, 0, 1).
    // The checks at pixels (0, 0) and (2, 0) show that the rectangle's right edge, 2, is
    // exclusive.
    list->clearColor(0, {1.0f, 0.0f, 1.0f, 0.0f});
    RenderRect corner = {0, 0, 2, 1};
    list->clearColor(0, {0.0f, 1.0f, 0.0f, 1.0f}, &corner, 1);
    // The framebuffer is unbound before the target is moved into copy layouts.
    list->setFramebuffer(nullptr);
    RenderTextureBarrier toDest = {color.get(), RenderTextureLayout::COPY_DEST};
    list->barriers(RenderBarrierStage::COPY, nullptr, 0, &toDest, 1);
    // A 2x2 block from the upload buffer lands at (4, 2).
    RenderBox box = {0, 0, 0, 2, 2, 1};
    list->copyTextureRegion(RenderTextureCopyLocation::Subresource(color.get()),
                            RenderTextureCopyLocation::PlacedFootprint(upload.get(), RGBA8, 16, 4, 1, 64), 4, 2, 0,
                            &box);
    RenderTextureBarrier toSource = {color.get(), RenderTextureLayout::COPY_SOURCE};
    list->barriers(RenderBarrierStage::COPY, nullptr, 0, &toSource, 1);
    // Copies the whole texture out to the readback buffer in the same footprint shape that the
    // upload used.
    list->copyTextureRegion(RenderTextureCopyLocation::PlacedFootprint(readback.get(), RGBA8, 16, 4, 1, 64),
                            RenderTextureCopyLocation::Subresource(color.get()));
    list->end();
    submitAndWait(list.get());

    const auto* pixels = static_cast<const uint8_t*>(readback->map());
    ASSERT_NE(pixels, nullptr);
    // Texel (x, y) starts at byte y * 256 + x * 4; for example pixel(5, 3) is byte 788.
    auto pixel = [pixels](uint32_t x, uint32_t y) { return pixels + y * 256 + x * 4; };
    EXPECT_EQ(pixel(0, 0)[0], 0);
    EXPECT_EQ(pixel(0, 0)[1], 255); // the rectangle clear
    EXPECT_EQ(pixel(2, 0)[0], 255); // outside it: the full clear
    EXPECT_EQ(pixel(2, 0)[1], 0);
    // (15, 3) shows the full clear's blue. (4, 2) and (5, 3) are opposite corners of the copied
    // block. (6, 2), just right of the block, still holds the full clear's red.
    EXPECT_EQ(pixel(15, 3)[2], 255);
    EXPECT_EQ(pixel(4, 2)[0], 0x40);
    EXPECT_EQ(pixel(5, 3)[3], 0x40);
    EXPECT_EQ(pixel(6, 2)[0], 255);
    readback->unmap();
    // The texture's tracked layout follows the last barrier recorded on it.
    EXPECT_EQ(static_cast<D3D12Texture*>(color.get())->currentLayout, RenderTextureLayout::COPY_SOURCE);
}

TEST_F(D3D12InterfaceTest, TimestampsWrittenByTheListIncrease) {
    // A pool of 4 queries has valid indices 0 to 3. Two 1 MiB buffers give the GPU a copy to time
    // between the two timestamps.
    auto pool = device->createQueryPool(4);
    auto a = device->createBuffer({1 << 20, RenderHeapType::DEFAULT, 0, false});
    auto b = device->createBuffer({1 << 20, RenderHeapType::DEFAULT, 0, false});
    list->begin();
    list->resetQueryPool(pool.get(), 0, 4);
    list->writeTimestamp(pool.get(), 2);
    list->copyBuffer(b.get(), a.get());
    list->writeTimestamp(pool.get(), 3); // resolves into bytes 24 to 31
    testing::internal::CaptureStderr();
    // Index 4 is one past the end: it is reported and left out of the list, and recording goes on.
    list->writeTimestamp(pool.get(), 4);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "writeTimestamp: query 4 is outside the pool.\n");
    list->end();
    submitAndWait(list.get());
    // queryResults is called after the fence wait, so both timestamps are complete. A later query
    // must not read earlier than an earlier one.
    pool->queryResults();
    ASSERT_EQ(pool->getCount(), 4u);
    EXPECT_GT(pool->getResults()[2], 0u);
    EXPECT_GE(pool->getResults()[3], pool->getResults()[2]);
}

TEST_F(D3D12InterfaceTest, DescriptorSetsBindThroughTheirLayout) {
    // Root signatures and descriptor tables are recorded (vkd3d 1.2 takes no DXIL, so no draw).
    RenderDescriptorRange range;
    // Each set holds two constant-buffer descriptors, so the two sets take 4 descriptors from the
    // view heap.
    range.type = RenderDescriptorRangeType::CONSTANT_BUFFER;
    range.count = 2;
    RenderDescriptorSetDesc setDesc;
    setDesc.descriptorRanges = &range;
    setDesc.descriptorRangesCount = 1;
    auto first = device->createDescriptorSet(setDesc);
    auto second = device->createDescriptorSet(setDesc);
    EXPECT_EQ(d3d12Device().viewHeapAllocator->freeCount(), 65536u - 4u);
    RenderDescriptorSetDesc setDescs[] = {setDesc, setDesc};
    RenderPipelineLayoutDesc layoutDesc;
    layoutDesc.descriptorSetDescs = setDescs;
    layoutDesc.descriptorSetDescsCount = 2;
    auto layout = device->createPipelineLayout(layoutDesc);
    ASSERT_NE(static_cast<D3D12PipelineLayout*>(layout.get())->rootSignature, nullptr);

    auto* d3dList = static_cast<D3D12CommandList*>(list.get());
    list->begin();
    list->setGraphicsPipelineLayout(layout.get());
    // Binding the first set also binds the descriptor heaps on the list.
    list->setGraphicsDescriptorSet(first.get(), 0);
    EXPECT_TRUE(d3dList->descriptorHeapsSet);
    list->setGraphicsDescriptorSet(second.get(), 1);
    testing::internal::CaptureStderr();
    // The layout has sets 0 and 1 only, so binding at index 2 is reported and not recorded.
    list->setGraphicsDescriptorSet(second.get(), 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Descriptor set 2 bound without a pipeline layout that has it.\n");
    RenderViewport viewport = {0, 0, 16, 16, 0, 1};
    list->setViewports(&viewport, 1);
    RenderRect scissor = {0, 0, 16, 16};
    list->setScissors(&scissor, 1);
    // (vkd3d 1.2 crashes on unbinding with null views, which Direct3D allows: bind real ones.)
    auto vertices = device->createBuffer({256, RenderHeapType::DEFAULT, RenderBufferFlag::VERTEX, false});
    // Two 128-byte views cover the two halves of one 256-byte vertex buffer.
    RenderVertexBufferView views[2] = {{{vertices.get(), 0}, 128, 0}, {{vertices.get(), 128}, 128, 0}};
    RenderInputSlot slots[2] = {{2, 16, RenderInputSlotClassification::PER_VERTEX_DATA},
                                {1, 8, RenderInputSlotClassification::PER_VERTEX_DATA}};
    list->setVertexBuffers(1, views, 2, slots);
    list->setIndexBuffer(nullptr);
    list->end();
    // end() clears the heaps-bound flag and the active graphics layout, so the next recording
    // binds them again.
    EXPECT_FALSE(d3dList->descriptorHeapsSet);
    EXPECT_EQ(d3dList->activeGraphicsPipelineLayout, nullptr);
    submitAndWait(list.get());
    // Destroying the sets gives their 4 view descriptors back, so the heap is full again.
    first.reset();
    second.reset();
    EXPECT_EQ(d3d12Device().viewHeapAllocator->freeCount(), 65536u);
}

TEST_F(D3D12InterfaceTest, CopyQueueBarriersRecordNothingButTrackStates) {
    auto copyQueue = device->createCommandQueue(RenderCommandListType::COPY);
    auto copyList = copyQueue->createCommandList();
    auto source = device->createBuffer({256, RenderHeapType::UPLOAD, 0, false});
    auto target = device->createBuffer({256, RenderHeapType::DEFAULT, RenderBufferFlag::UNORDERED_ACCESS, false});
    auto* tracked = static_cast<D3D12Buffer*>(target.get());
    copyList->begin();
    RenderBufferBarrier toDest = {target.get(), RenderBufferAccess::WRITE};
    // On a copy-queue list the barrier still moves the buffer's tracked state to COPY_DEST, so
    // later lists start from the state it really has.
    copyList->barriers(RenderBarrierStage::COPY, &toDest, 1, nullptr, 0);
    EXPECT_EQ(tracked->currentState, d3d12::State::COPY_DEST);
    copyList->copyBuffer(target.get(), source.get());
    copyList->end();
    const RenderCommandList* lists[] = {copyList.get()};
    // The fixture fence is used on the copy queue here, so its first signal makes it 1 and the
    // direct submission later makes it 2.
    copyQueue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, fence.get());
    copyQueue->waitForCommandFence(fence.get());
    EXPECT_EQ(static_cast<D3D12CommandFence*>(fence.get())->fence->GetCompletedValue(), 1u);

    // On a direct list the same buffer moves from the state the copy list left.
    list->begin();
    RenderBufferBarrier toWrite = {target.get(), RenderBufferAccess::WRITE};
    // A write at the compute stage on a buffer that allows unordered access moves it from
    // COPY_DEST to UNORDERED_ACCESS.
    list->barriers(RenderBarrierStage::COMPUTE, &toWrite, 1, nullptr, 0);
    EXPECT_EQ(tracked->currentState, d3d12::State::UNORDERED_ACCESS);
    list->barriers(RenderBarrierStage::COMPUTE, &toWrite, 1, nullptr, 0); // a UAV barrier
    list->end();
    submitAndWait(list.get());
    EXPECT_EQ(static_cast<D3D12CommandFence*>(fence.get())->fence->GetCompletedValue(), 2u);
}

TEST_F(D3D12InterfaceTest, RecordingMistakesAreReportedAndLeftOut) {
    struct Case {
        const char* expected;
        std::function<void(RenderCommandList&)> record;
    };
    auto buffer = device->createBuffer({256, RenderHeapType::DEFAULT, 0, false});
    // Each case records one mistake into an otherwise empty list and states the exact stderr text
    // it must produce.
    const Case cases[] = {
        {"Draw recorded without a graphics pipeline.\n", [](RenderCommandList& l) { l.drawInstanced(3, 1, 0, 0); }},
        {"Draw recorded without a graphics pipeline.\n",
         [](RenderCommandList& l) { l.drawIndexedInstanced(3, 1, 0, 0, 0); }},
        {"clearColor: no colour attachment 0 in the current framebuffer.\n",
         [](RenderCommandList& l) { l.clearColor(0, {}); }},
        {"clearDepth: the current framebuffer has no depth attachment.\n",
         [](RenderCommandList& l) { l.clearDepth(true, false, 1.0f, 0); }},
        {"Root descriptor 0 set without a pipeline layout that has it.\n",
         [&](RenderCommandList& l) {
             // The lambda captures buffer by reference; it stays alive because cases do not
             // outlive this test body.
             l.setGraphicsRootDescriptor({buffer.get(), 0}, 0);
         }},
        {"traceRays: ray tracing is not supported by the Direct3D 12 back end.\n",
         [](RenderCommandList& l) { l.traceRays(1, 1, 1, {}, {}); }},
        {"buildBottomLevelAS: ray tracing is not supported by the Direct3D 12 back end.\n",
         [](RenderCommandList& l) { l.buildBottomLevelAS(nullptr, {}, RenderBottomLevelASBuildInfo()); }},
        {"buildTopLevelAS: ray tracing is not supported by the Direct3D 12 back end.\n",
         [](RenderCommandList& l) { l.buildTopLevelAS(nullptr, {}, {}, RenderTopLevelASBuildInfo()); }},
    };
    for (const Case& c : cases) {
        list->begin();
        testing::internal::CaptureStderr();
        c.record(*list);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expected);
        list->end();
        submitAndWait(list.get()); // the list stays valid
    }
    // Each case does one submitAndWait, so after all eight cases the fence reads 8.
    EXPECT_EQ(static_cast<D3D12CommandFence*>(fence.get())->fence->GetCompletedValue(), std::size(cases));
}

TEST_F(D3D12InterfaceTest, RaytracingOperationsSayTheyAreMissingAndChangeNothing) {
    RenderRaytracingPipelineDesc pipelineDesc;
    testing::internal::CaptureStderr();
    // Pipeline creation fails with a null result and one message.
    EXPECT_EQ(device->createRaytracingPipeline(pipelineDesc, nullptr), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "createRaytracingPipeline: ray tracing is not supported by the Direct3D 12 back end.\n");

    RenderBottomLevelASMesh mesh;
    RenderBottomLevelASBuildInfo bottom;
    RenderTopLevelASInstance instance;
    RenderTopLevelASBuildInfo top;
    RenderShaderBindingTableInfo table;
    testing::internal::CaptureStderr();
    // Each of the three info setters prints its own line, in call order, and leaves its output
    // structure untouched, as the checks that follow show.
    device->setBottomLevelASBuildInfo(bottom, &mesh, 1);
    device->setTopLevelASBuildInfo(top, &instance, 1);
    device->setShaderBindingTableInfo(table, {}, nullptr, nullptr, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "setBottomLevelASBuildInfo: ray tracing is not supported by the Direct3D 12 back end.\n"
              "setTopLevelASBuildInfo: ray tracing is not supported by the Direct3D 12 back end.\n"
              "setShaderBindingTableInfo: ray tracing is not supported by the Direct3D 12 back end.\n");
    EXPECT_TRUE(bottom.buildData.empty());
    EXPECT_EQ(bottom.meshCount, 0u);
    EXPECT_TRUE(top.instancesBufferData.empty());
    EXPECT_TRUE(table.tableBufferData.empty());
}

TEST_F(D3D12InterfaceTest, CustomSamplePositionsLastOnlyWhileNeeded) {
    // vkd3d 1.2 takes SetSamplePositions as a stub: the list's own state is what is checked here.
    RenderTextureDesc desc;
    desc.dimension = RenderTextureDimension::TEXTURE_2D;
    desc.width = desc.height = 8;
    desc.depth = desc.mipLevels = desc.arraySize = 1;
    desc.format = RenderFormat::D32_FLOAT;
    desc.flags = RenderTextureFlag::DEPTH_TARGET;
    // Four custom positions (i * 2 - 4, 3 - i * 2): (-4, 3), (-2, 1), (0, -1) and (2, -3).
    desc.multisampling.sampleCount = 4;
    desc.multisampling.sampleLocationsEnabled = true;
    for (int i = 0; i < 4; i++) {
        desc.multisampling.sampleLocations[i] = {static_cast<int8_t>(i * 2 - 4), static_cast<int8_t>(3 - i * 2)};
    }
    auto depth = device->createTexture(desc);
    ASSERT_NE(static_cast<D3D12Texture*>(depth.get())->resource, nullptr);
    RenderFramebufferDesc framebufferDesc;
    framebufferDesc.depthAttachment = depth.get();
    auto framebuffer = device->createFramebuffer(framebufferDesc);
    auto* d3dList = static_cast<D3D12CommandList*>(list.get());

    list->begin();
    // The depth barrier is recorded under the texture's positions, which are dropped right after.
    RenderTextureBarrier toDepth = {depth.get(), RenderTextureLayout::DEPTH_WRITE};
    // After the barrier no custom positions are left active on the list.
    list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toDepth, 1);
    EXPECT_FALSE(d3dList->activeSamplePositions);
    // Binding a framebuffer clears the flag saying its sample positions were checked.
    list->setFramebuffer(framebuffer.get());
    EXPECT_FALSE(d3dList->targetFramebufferSamplePositionsChecked);
    // The clear applies the depth target's positions, but only when the list has commandList1; in
    // both cases the framebuffer counts as checked.
    list->clearDepth(true, false, 1.0f, 0);
    EXPECT_EQ(d3dList->activeSamplePositions, d3dList->commandList1 != nullptr);
    EXPECT_TRUE(d3dList->targetFramebufferSamplePositionsChecked);
    // end() drops the active positions and the checked flag, so the next recording starts with
    // default positions.
    list->end();
    EXPECT_FALSE(d3dList->activeSamplePositions);
    EXPECT_FALSE(d3dList->targetFramebufferSamplePositionsChecked);
    submitAndWait(list.get());
}

} // namespace

namespace {

// What code recording with Direct3D itself gets: the device and its view heap, a texture
// descriptor's handles inside that heap (none for a sampler), and the list with the heaps bound.
TEST_F(D3D12InterfaceTest, InteropHandsOverTheDeviceHeapDescriptorsAndList) {
    D3D12DeviceHandles handles;
    // The handles come from the device's own Direct3D device and view heap; a null device gives
    // false.
    ASSERT_TRUE(d3d12DeviceHandles(device.get(), handles));
    EXPECT_EQ(handles.device, d3d12Device().d3d);
    EXPECT_EQ(handles.viewHeap, d3d12Device().viewHeapAllocator->heap());
    EXPECT_FALSE(d3d12DeviceHandles(nullptr, handles));

    // A set ahead of the one asked about, so that its place is not the heap's start.
    const RenderDescriptorRange two[] = {{RenderDescriptorRangeType::TEXTURE, 2, 0, nullptr}};
    // The set made first holds two texture descriptors at the start of the view heap, so the next
    // set's views begin after them.
    const std::unique_ptr<RenderDescriptorSet> before = device->createDescriptorSet({two, 1});
    // The sampler at binding 0 goes to the sampler part, so the texture at binding 1 is the first
    // view of the set and sits at viewOffset.
    const RenderDescriptorRange ranges[] = {{RenderDescriptorRangeType::SAMPLER, 1, 0, nullptr},
                                            {RenderDescriptorRangeType::TEXTURE, 1, 1, nullptr}};
    const std::unique_ptr<RenderDescriptorSet> set = device->createDescriptorSet({ranges, 2});
    const auto& d3d12Set = static_cast<const D3D12DescriptorSet&>(*set);
    D3D12_CPU_DESCRIPTOR_HANDLE cpu = {};
    D3D12_GPU_DESCRIPTOR_HANDLE gpu = {};
    ASSERT_TRUE(d3d12DescriptorHandles(set.get(), 1, cpu, gpu));
    EXPECT_NE(d3d12Set.viewOffset, 0u);
    EXPECT_EQ(cpu.ptr, d3d12Device().viewHeapAllocator->getCPUHandleAt(d3d12Set.viewOffset).ptr);
    EXPECT_EQ(gpu.ptr, d3d12Device().viewHeapAllocator->getGPUHandleAt(d3d12Set.viewOffset).ptr);
    // Binding 0 is a sampler, and a null set gives false; neither yields view handles.
    EXPECT_FALSE(d3d12DescriptorHandles(set.get(), 0, cpu, gpu));
    EXPECT_FALSE(d3d12DescriptorHandles(nullptr, 0, cpu, gpu));

    list->begin();
    auto& d3d12List = static_cast<D3D12CommandList&>(*list);
    // Asking for the Direct3D list binds the descriptor heaps on it as a side effect, so code
    // recording with Direct3D directly finds them in place.
    EXPECT_FALSE(d3d12List.descriptorHeapsSet);
    EXPECT_EQ(d3d12GraphicsCommandList(list.get()), d3d12List.commandList);
    EXPECT_TRUE(d3d12List.descriptorHeapsSet);
    list->end();
    EXPECT_EQ(d3d12GraphicsCommandList(nullptr), nullptr);
}

} // namespace
