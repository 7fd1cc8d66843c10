/*
 * Exercises the Vulkan command-list backend end to end on a real device. Each test builds
 * resources through the RenderDevice interface, records one list, submits it with a fence and
 * waits. It then checks either mapped read-back buffers or state the backend tracks, reached by
 * downcasting to the Vulkan types. TriangleScene bundles a target, framebuffer, pipeline and
 * vertex buffer that several tests record into, and RenderPassCounter swaps the loaded
 * vkCmdBeginRenderPass pointer to count render passes. The interface has no texture-to-buffer
 * copy, so tests record vkCmdCopyImageToBuffer straight into the list's command buffer, after a
 * barrier has put the image in COPY_SOURCE.
 */
#include "vulkan_fixture.h"

#include <chrono>
#include <cstring>
#include <time.h>

#include <test_support/files.h>

using namespace nerith;
using nerith_test::VulkanTest;

namespace vulkan_commands_test {

// Loads a compiled shader from the build's shader directory as raw bytes in a string. An empty
// result means the file was not found, which the compute test asserts against.
std::string readShader(const char* name) {
    return test_support::read_text(std::string(NERITH_SHADER_DIR) + "/" + name);
}

// Fills the three fields the tests vary and leaves every other field of the descriptor at its
// default.
RenderBufferDesc bufferDesc(uint64_t size, RenderHeapType heap, RenderBufferFlags flags = 0) {
    RenderBufferDesc desc;
    desc.size = size;
    desc.heapType = heap;
    desc.flags = flags;
    return desc;
}

// Counts the render passes a list begins, by wrapping the loaded entry point.
struct RenderPassCounter {
    // Static, so the hook needs no instance pointer; only one counter can be active at a time, and
    // each construction resets the count to zero.
    static inline int begins = 0;
    // The entry point that was installed before this counter, called from the hook and put back by
    // the destructor.
    static inline PFN_vkCmdBeginRenderPass original = nullptr;
    // Has the signature of vkCmdBeginRenderPass so it can be stored in the same pointer; it counts
    // the call, then forwards it unchanged so recording still works.
    static VKAPI_ATTR void VKAPI_CALL counting(VkCommandBuffer commandBuffer, const VkRenderPassBeginInfo* info,
                                               VkSubpassContents contents) {
        begins++;
        original(commandBuffer, info, contents);
    }
    // Must be constructed before the list records anything, because the backend calls through
    // nerith::vkCmdBeginRenderPass at record time.
    RenderPassCounter() {
        begins = 0;
        original = nerith::vkCmdBeginRenderPass;
        nerith::vkCmdBeginRenderPass = counting;
    }
    // Restores the saved pointer; a counter that outlives its test would leave every later test
    // recording through the hook.
    ~RenderPassCounter() { nerith::vkCmdBeginRenderPass = original; }
};

// An offscreen colour target with its framebuffer and a graphics pipeline drawing a
// flat-coloured triangle from a vertex buffer into it.
struct TriangleScene {
    std::unique_ptr<RenderTexture> target;
    std::unique_ptr<RenderFramebuffer> framebuffer;
    std::unique_ptr<RenderShader> vertexShader, pixelShader;
    std::unique_ptr<RenderPipelineLayout> layout;
    std::unique_ptr<RenderPipeline> pipeline;
    std::unique_ptr<RenderBuffer> vertices;
    // Width and height of the square target in pixels; the viewport, scissor and read-back size
    // all derive from it.
    static constexpr uint32_t Size = 64;

    // Builds everything needed to record a draw: the target and a framebuffer over it, both
    // shaders, and a layout with a 16-byte pixel-stage push-constant range. The same input slot
    // and element must be passed again when vertex buffers are bound.
    explicit TriangleScene(RenderDevice* device) {
        target = device->createTexture(
            RenderTextureDesc::Texture2D(Size, Size, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlag::RENDER_TARGET));
        // createFramebuffer receives a pointer to this stack array, so it must have read it before
        // the constructor returns.
        const RenderTexture* attachments[] = {target.get()};
        RenderFramebufferDesc framebufferDesc;
        framebufferDesc.colorAttachments = attachments;
        framebufferDesc.colorAttachmentsCount = 1;
        framebuffer = device->createFramebuffer(framebufferDesc);

        const std::string vertexCode = readShader("triangle.vert.spv");
        const std::string pixelCode = readShader("triangle.frag.spv");
        vertexShader = device->createShader(vertexCode.data(), vertexCode.size(), "main", RenderShaderFormat::SPIRV);
        pixelShader = device->createShader(pixelCode.data(), pixelCode.size(), "main", RenderShaderFormat::SPIRV);
        // 16 bytes hold the four floats of the fill colour that record() pushes at offset 0.
        RenderPushConstantRange push = {0, 0, 0, 16, RenderShaderStage::PIXEL};
        RenderPipelineLayoutDesc layoutDesc;
        layoutDesc.pushConstantRanges = &push;
        layoutDesc.pushConstantRangesCount = 1;
        layout = device->createPipelineLayout(layoutDesc);

        // Stride 8 is one R32G32_FLOAT position, so the vertex buffer below holds 48 / 8 = 6
        // vertices.
        const RenderInputSlot slot = {0, 8, RenderInputSlotClassification::PER_VERTEX_DATA};
        const RenderInputElement element = {"POSITION", 0, 0, RenderFormat::R32G32_FLOAT, 0, 0};
        RenderGraphicsPipelineDesc pipelineDesc = nerith_test::pipelineDesc();
        pipelineDesc.pipelineLayout = layout.get();
        pipelineDesc.vertexShader = vertexShader.get();
        pipelineDesc.pixelShader = pixelShader.get();
        pipelineDesc.renderTargetFormat[0] = RenderFormat::R8G8B8A8_UNORM;
        pipelineDesc.renderTargetCount = 1;
        pipelineDesc.inputSlots = &slot;
        pipelineDesc.inputSlotsCount = 1;
        pipelineDesc.inputElements = &element;
        pipelineDesc.inputElementsCount = 1;
        pipeline = device->createGraphicsPipeline(pipelineDesc);

        // A triangle over the left half: x from -1 to 0 across the whole height.
        const float positions[] = {-1.0f, -1.0f, 0.0f, -1.0f, -1.0f, 1.0f, 0.0f, -1.0f, 0.0f, 1.0f, -1.0f, 1.0f};
        // The six positions form two triangles, (-1,-1),(0,-1),(-1,1) and (0,-1),(0,1),(-1,1),
        // which together cover x from -1 to 0 over the full height. On the 64-pixel target that is
        // columns 0 to 31. The buffer sits in the UPLOAD heap so the CPU can map it and write it
        // directly.
        vertices =
            device->createBuffer(bufferDesc(sizeof(positions), RenderHeapType::UPLOAD, RenderBufferFlag::VERTEX));
        memcpy(vertices->map(), positions, sizeof(positions));
        vertices->unmap();
    }

    // Draws through 8-bit indices when the device offers them (16-bit otherwise).
    void recordIndexed(RenderCommandList* list, RenderDevice* device, bool uint8Indices) {
        // Both tables list the six vertices in order, so the indexed draw produces the same
        // picture as the direct one.
        const uint8_t bytes[6] = {0, 1, 2, 3, 4, 5};
        const uint16_t shorts[6] = {0, 1, 2, 3, 4, 5};
        // 16 bytes is enough for either table: 6 one-byte indices or 6 two-byte indices take 12
        // bytes.
        indices = device->createBuffer(bufferDesc(16, RenderHeapType::UPLOAD, RenderBufferFlag::INDEX));
        // Copies 6 bytes for R8_UINT or 12 bytes for R16_UINT, so the buffer holds exactly the
        // data the chosen index format reads.
        memcpy(indices->map(), uint8Indices ? static_cast<const void*>(bytes) : shorts, uint8Indices ? 6 : 12);
        indices->unmap();
        // Records all the state with draw=false, so the only draw in this path is the indexed one
        // below.
        record(list, false);
        // The view size stays 12 bytes for both formats; with 8-bit indices only the first 6 of
        // those bytes are read.
        const RenderIndexBufferView view = {
            {indices.get(), 0}, 12, uint8Indices ? RenderFormat::R8_UINT : RenderFormat::R16_UINT};
        list->setIndexBuffer(&view);
        list->drawIndexedInstanced(6, 1, 0, 0, 0);
    }
    // Kept as a member so the index buffer outlives recording; the GPU reads it when the list
    // executes, after recordIndexed has returned.
    std::unique_ptr<RenderBuffer> indices;

    // The barrier comes first so the target is in COLOR_WRITE before the framebuffer is bound and
    // cleared. The clear fills the target with blue (0,0,1,1), then the draw paints red where the
    // triangles cover.
    void record(RenderCommandList* list, bool draw = true) {
        RenderTextureBarrier toColor = {target.get(), RenderTextureLayout::COLOR_WRITE};
        list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toColor, 1);
        list->setFramebuffer(framebuffer.get());
        list->clearColor(0, {0.0f, 0.0f, 1.0f, 1.0f});
        list->setPipeline(pipeline.get());
        list->setGraphicsPipelineLayout(layout.get());
        const float fill[4] = {1.0f, 0.0f, 0.0f, 1.0f};
        // Sends the four floats of fill into the 16-byte pixel-stage range declared in the layout;
        // the shader outputs it as the triangle colour.
        list->setGraphicsPushConstants(0, fill);
        const RenderViewport viewport = {0, 0, float(Size), float(Size), 0, 1};
        const RenderRect scissor = {0, 0, int32_t(Size), int32_t(Size)};
        list->setViewports(&viewport, 1);
        list->setScissors(&scissor, 1);
        // Offset 0, 48 bytes (six positions of 8 bytes), stride 8.
        const RenderVertexBufferView view = {{vertices.get(), 0}, 48, 8};
        const RenderInputSlot slot = {0, 8, RenderInputSlotClassification::PER_VERTEX_DATA};
        list->setVertexBuffers(0, &view, 1, &slot);
        // Passing false leaves the list fully set up for a caller that issues its own draw, as
        // recordIndexed does.
        if (draw) {
            list->drawInstanced(6, 1, 0, 0);
        }
    }
};

// The expected value of each word is i * 3 + 7 + 1000: the first two push constants and the
// specialization constant 1000. The shader runs once over the storage buffer, which is then copied
// to a mappable READBACK buffer.
TEST_F(VulkanTest, ComputeShaderFillsABufferThatIsReadBack) {
    const std::string code = readShader("fill.comp.spv");
    ASSERT_FALSE(code.empty());
    auto shader = device->createShader(code.data(), code.size(), "main", RenderShaderFormat::SPIRV);
    const RenderDescriptorRange range = {RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER, 1, 0, nullptr};
    RenderDescriptorSetDesc setDesc;
    setDesc.descriptorRanges = &range;
    setDesc.descriptorRangesCount = 1;
    // 12 bytes cover the three uint32 push constants {3, 7, count} set before the dispatch.
    RenderPushConstantRange push = {0, 0, 0, 12, RenderShaderStage::COMPUTE};
    RenderPipelineLayoutDesc layoutDesc;
    layoutDesc.pushConstantRanges = &push;
    layoutDesc.pushConstantRangesCount = 1;
    layoutDesc.descriptorSetDescs = &setDesc;
    layoutDesc.descriptorSetDescsCount = 1;
    auto layout = device->createPipelineLayout(layoutDesc);
    // Specialization constant 0 gets the value 1000, the last term of the expected result.
    const RenderSpecConstant extra = {0, 1000};
    RenderComputePipelineDesc pipelineDesc = {layout.get(), shader.get(), &extra, 1};
    auto pipeline = device->createComputePipeline(pipelineDesc);
    // A non-null handle shows the compute pipeline really compiled.
    ASSERT_NE(static_cast<VulkanPipeline*>(pipeline.get())->vk, VK_NULL_HANDLE);
    // A Vulkan pipeline has a single entry per shader here, so any program name maps to index 0.
    EXPECT_EQ(pipeline->getProgram("anything").programIndex, 0u);

    const uint32_t count = 1000;
    // The shader cannot write host-visible memory directly in this test: it writes a DEFAULT-heap
    // STORAGE buffer, and a copy moves the data into the READBACK buffer.
    auto storage = device->createBuffer(bufferDesc(count * 4, RenderHeapType::DEFAULT, RenderBufferFlag::STORAGE));
    auto readback = device->createBuffer(bufferDesc(count * 4, RenderHeapType::READBACK));
    auto set = device->createDescriptorSet(setDesc);
    set->setBuffer(0, storage.get());

    auto queue = device->createCommandQueue(RenderCommandListType::DIRECT);
    auto list = queue->createCommandList();
    auto fence = device->createCommandFence();
    list->begin();
    RenderBufferBarrier toCompute = {storage.get(), RenderBufferAccess::WRITE};
    // Makes the storage buffer writable by the compute stage before the dispatch.
    list->barriers(RenderBarrierStage::COMPUTE, &toCompute, 1, nullptr, 0);
    list->setPipeline(pipeline.get());
    list->setComputePipelineLayout(layout.get());
    list->setComputeDescriptorSet(set.get(), 0);
    const uint32_t constants[3] = {3, 7, count};
    list->setComputePushConstants(0, constants);
    // Rounds up to whole groups of 64: (1000 + 63) / 64 = 16 groups, covering 1000 items.
    list->dispatch((count + 63) / 64, 1, 1);
    RenderBufferBarrier toCopy[] = {{storage.get(), RenderBufferAccess::READ},
                                    {readback.get(), RenderBufferAccess::WRITE}};
    // Makes the shader's writes visible to the copy, with storage as its source and readback as
    // its destination.
    list->barriers(RenderBarrierStage::COPY, toCopy, 2, nullptr, 0);
    list->copyBuffer(readback.get(), storage.get());
    // A second barrier on readback after the copy, recorded before end().
    list->barriers(RenderBarrierStage::COPY, &toCopy[1], 1, nullptr, 0);
    list->end();
    const RenderCommandList* lists[] = {list.get()};
    // No semaphores; the fence alone tells the host when the results can be mapped.
    queue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, fence.get());
    queue->waitForCommandFence(fence.get());

    const uint32_t* values = static_cast<const uint32_t*>(readback->map());
    ASSERT_NE(values, nullptr);
    for (uint32_t i = 0; i < count; i++) {
        // Example: word 2 must hold 2 * 3 + 7 + 1000 = 1013. The streamed index names the first
        // word that differs.
        ASSERT_EQ(values[i], i * 3 + 7 + 1000) << i;
    }
    readback->unmap();
}

// The bool parameter picks between the direct draw (false) and the indexed draw (true).
class TriangleTest : public VulkanTest, public testing::WithParamInterface<bool> {};

TEST_P(TriangleTest, DrawnOffscreenReadsBack) {
    const bool indexed = GetParam();
    TriangleScene scene(device.get());
    ASSERT_NE(static_cast<VulkanPipeline*>(scene.pipeline.get())->vk, VK_NULL_HANDLE);
    const uint32_t size = TriangleScene::Size;
    // One RGBA8 texel is 4 bytes, so the 64x64 target reads back into 64 * 64 * 4 = 16384 bytes.
    auto readback = device->createBuffer(bufferDesc(size * size * 4, RenderHeapType::READBACK));
    auto queue = device->createCommandQueue(RenderCommandListType::DIRECT);
    auto list = queue->createCommandList();
    auto fence = device->createCommandFence();
    list->begin();
    if (indexed) {
        // 8-bit indices are used only when the device reports support for them; otherwise the draw
        // falls back to 16-bit indices.
        scene.recordIndexed(list.get(), device.get(), vulkanDevice()->indexTypeUint8Supported);
    } else {
        scene.record(list.get());
    }
    // This moves the target out of COLOR_WRITE, which also ends the render pass that the draw
    // opened.
    RenderTextureBarrier toCopy = {scene.target.get(), RenderTextureLayout::COPY_SOURCE};
    list->barriers(RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
    // Reading a texture back into a buffer is not an operation of the interface; the test
    // records it directly.
    VkBufferImageCopy region = {};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {size, size, 1};
    // The layout passed must match the COPY_SOURCE layout the barrier just set; region fields left
    // at zero mean a tightly packed copy into the buffer starting at offset 0.
    vkCmdCopyImageToBuffer(static_cast<VulkanCommandList*>(list.get())->vk,
                           static_cast<VulkanTexture*>(scene.target.get())->vk, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                           static_cast<VulkanBuffer*>(readback.get())->vk, 1, &region);
    list->end();
    const RenderCommandList* lists[] = {list.get()};
    queue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, fence.get());
    queue->waitForCommandFence(fence.get());

    const uint8_t* pixels = static_cast<const uint8_t*>(readback->map());
    ASSERT_NE(pixels, nullptr);
    auto pixel = [&](uint32_t x, uint32_t y) {
        // Rows are tightly packed: texel (x, y) begins at byte (y * 64 + x) * 4.
        const uint8_t* p = pixels + (y * size + x) * 4;
        return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    };
    // The lambda packs the bytes as R, G, B, A from the high byte down, so the red fill (1,0,0,1)
    // reads 0xFF0000FF. x = 8 lies in columns 0 to 31, inside the triangles.
    EXPECT_EQ(pixel(8, 8), 0xFF0000FFu);
    EXPECT_EQ(pixel(8, 56), 0xFF0000FFu);
    // x = 56 lies outside the triangles, so these pixels keep the blue clear (0,0,1,1), which
    // packs to 0x0000FFFF.
    EXPECT_EQ(pixel(56, 8), 0x0000FFFFu);
    EXPECT_EQ(pixel(56, 56), 0x0000FFFFu);
    readback->unmap();
}

// Runs the triangle test twice, with GetParam() false and true.
INSTANTIATE_TEST_SUITE_P(DirectAndIndexed, TriangleTest, testing::Bool());

TEST_F(VulkanTest, RenderPassIsOpenedLazilyAndClosedByBarriers) {
    TriangleScene scene(device.get());
    auto queue = device->createCommandQueue(RenderCommandListType::DIRECT);
    auto list = queue->createCommandList();
    auto* vulkanList = static_cast<VulkanCommandList*>(list.get());
    // Installed after the scene is built but before begin(), so only render passes begun by this
    // list are counted.
    RenderPassCounter counter;
    list->begin();
    // The framebuffer is set, but the pass begins only at the clear or draw, so the count goes
    // from 0 to 1 here.
    scene.record(list.get()); // clear and first draw share one render pass
    EXPECT_EQ(RenderPassCounter::begins, 1);
    list->drawInstanced(3, 1, 0, 0);
    EXPECT_EQ(RenderPassCounter::begins, 1);
    // With no buffer or texture entries there is nothing to record, so the open pass stays active.
    list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, nullptr, 0); // empty: records nothing
    EXPECT_NE(vulkanList->activeRenderPass, VK_NULL_HANDLE);
    RenderTextureBarrier again = {scene.target.get(), RenderTextureLayout::COLOR_WRITE};
    // Any texture barrier has to be recorded outside a render pass, so the backend closes the pass
    // first.
    list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &again, 1);
    EXPECT_EQ(vulkanList->activeRenderPass, VK_NULL_HANDLE);
    // The next draw reopens a pass on the same framebuffer, which brings the count to 2.
    list->drawInstanced(3, 1, 0, 0);
    EXPECT_EQ(RenderPassCounter::begins, 2);
    // Unbinding the framebuffer also closes the pass.
    list->setFramebuffer(nullptr);
    EXPECT_EQ(vulkanList->activeRenderPass, VK_NULL_HANDLE);
    list->end();
    // end() drops the bound framebuffer, so the list keeps no pointer into the scene.
    EXPECT_EQ(vulkanList->targetFramebuffer, nullptr);
    auto fence = device->createCommandFence();
    const RenderCommandList* lists[] = {list.get()};
    queue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, fence.get());
    queue->waitForCommandFence(fence.get());
}

TEST_F(VulkanTest, BarriersRememberStagesAndLayouts) {
    // Nothing is submitted that reads these resources; the test only checks the state the backend
    // records on them at barrier time.
    auto buffer = device->createBuffer(bufferDesc(256, RenderHeapType::DEFAULT, RenderBufferFlag::STORAGE));
    auto texture = device->createTexture(RenderTextureDesc::Texture2D(4, 4, RenderFormat::R8G8B8A8_UNORM));
    auto* vulkanBuffer = static_cast<VulkanBuffer*>(buffer.get());
    auto* vulkanTexture = static_cast<VulkanTexture*>(texture.get());
    auto queue = device->createCommandQueue(RenderCommandListType::DIRECT);
    auto list = queue->createCommandList();
    list->begin();
    RenderBufferBarrier bufferBarrier = {buffer.get(), RenderBufferAccess::WRITE};
    RenderTextureBarrier textureBarrier = {texture.get(), RenderTextureLayout::COPY_DEST};
    // The backend updates each resource's remembered stage and layout while recording, before the
    // list executes.
    list->barriers(RenderBarrierStage::COPY, &bufferBarrier, 1, &textureBarrier, 1);
    EXPECT_EQ(vulkanBuffer->barrierStages, RenderBarrierStage::COPY);
    EXPECT_EQ(vulkanTexture->textureLayout, RenderTextureLayout::COPY_DEST);
    EXPECT_EQ(vulkanTexture->barrierStages, RenderBarrierStage::COPY);
    textureBarrier.layout = RenderTextureLayout::SHADER_READ;
    // Stages combine as flags; the buffer keeps the whole mask GRAPHICS | COMPUTE rather than a
    // single stage.
    list->barriers(RenderBarrierStage::GRAPHICS | RenderBarrierStage::COMPUTE, &bufferBarrier, 1, &textureBarrier, 1);
    EXPECT_EQ(vulkanBuffer->barrierStages, RenderBarrierStage::GRAPHICS | RenderBarrierStage::COMPUTE);
    EXPECT_EQ(vulkanTexture->textureLayout, RenderTextureLayout::SHADER_READ);
    list->end();
    auto fence = device->createCommandFence();
    const RenderCommandList* lists[] = {list.get()};
    queue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, fence.get());
    queue->waitForCommandFence(fence.get());
}

TEST_F(VulkanTest, TimestampsComeBackInNanoseconds) {
    // Two query slots, one for each timestamp.
    auto pool = device->createQueryPool(2);
    EXPECT_EQ(pool->getCount(), 2u);
    auto queue = device->createCommandQueue(RenderCommandListType::DIRECT);
    auto list = queue->createCommandList();
    auto fence = device->createCommandFence();
    list->begin();
    // The slots are reset inside the same list before they are written.
    list->resetQueryPool(pool.get(), 0, 2);
    list->writeTimestamp(pool.get(), 0);
    list->writeTimestamp(pool.get(), 1);
    list->end();
    timespec before, after;
    // The host clock is read around submit and wait only, so the GPU work between the stamps falls
    // inside the host interval.
    clock_gettime(CLOCK_MONOTONIC, &before);
    const RenderCommandList* lists[] = {list.get()};
    queue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, fence.get());
    queue->waitForCommandFence(fence.get());
    clock_gettime(CLOCK_MONOTONIC, &after);
    pool->queryResults();
    const uint64_t* results = pool->getResults();
    // The period is only checked to be positive here; the comparison below uses the pool's results
    // as they are returned.
    const double period = vulkanDevice()->physicalDeviceProperties.limits.timestampPeriod;
    ASSERT_GT(period, 0.0);
    EXPECT_GT(results[0], 0u);
    EXPECT_GE(results[1], results[0]);
    // The two stamps lie within the host's interval around the submission, measured in
    // nanoseconds (the driver's ticks come from the same kind of clock scaled by the period).
    const uint64_t hostElapsed =
        uint64_t(after.tv_sec - before.tv_sec) * 1'000'000'000ull + uint64_t(after.tv_nsec) - uint64_t(before.tv_nsec);
    // The seconds term is added before the nanoseconds are subtracted, so the unsigned sum stays
    // correct when after.tv_nsec < before.tv_nsec. Example: before {1 s, 900000000}, after {2 s,
    // 100000000} gives 1000000000 + 100000000 - 900000000 = 200000000 ns.
    EXPECT_LE(results[1] - results[0], hostElapsed);
}

TEST_F(VulkanTest, FramebuffersAndPipelineEdgeCases) {
    RenderTextureDesc depthDesc =
        RenderTextureDesc::Texture2D(40, 20, RenderFormat::D32_FLOAT, RenderTextureFlag::DEPTH_TARGET);
    auto depth = device->createTexture(depthDesc);
    RenderFramebufferDesc framebufferDesc;
    framebufferDesc.depthAttachment = depth.get();
    auto framebuffer = device->createFramebuffer(framebufferDesc);
    // A framebuffer with only a depth attachment still gets a valid handle.
    EXPECT_NE(static_cast<VulkanFramebuffer*>(framebuffer.get())->vk, VK_NULL_HANDLE);
    // With no colour attachments the size comes from the depth texture, 40 x 20.
    EXPECT_EQ(framebuffer->getWidth(), 40u);
    EXPECT_EQ(framebuffer->getHeight(), 20u);

    depthDesc.format = RenderFormat::D32_FLOAT_S8_UINT;
    auto depthStencil = device->createTexture(depthDesc);
    framebufferDesc.depthAttachment = depthStencil.get();
    // The depth-stencil texture is attached read-only to exercise that path; the backend still
    // builds a depth-stencil view for it.
    framebufferDesc.depthAttachmentReadOnly = true;
    auto stencilFramebuffer = device->createFramebuffer(framebufferDesc);
    auto* vulkanStencil = static_cast<VulkanFramebuffer*>(stencilFramebuffer.get());
    EXPECT_NE(vulkanStencil->vk, VK_NULL_HANDLE);
    EXPECT_NE(vulkanStencil->depthStencilView, nullptr);

    // A pipeline with neither colour nor depth target is still valid (one viewport).
    const std::string vertexCode = readShader("triangle.vert.spv");
    auto vertexShader = device->createShader(vertexCode.data(), vertexCode.size(), "main", RenderShaderFormat::SPIRV);
    auto layout = device->createPipelineLayout(RenderPipelineLayoutDesc());
    const RenderInputSlot slot = {0, 8, RenderInputSlotClassification::PER_VERTEX_DATA};
    const RenderInputElement element = {"POSITION", 0, 0, RenderFormat::R32G32_FLOAT, 0, 0};
    RenderGraphicsPipelineDesc pipelineDesc = nerith_test::pipelineDesc();
    pipelineDesc.pipelineLayout = layout.get();
    pipelineDesc.vertexShader = vertexShader.get();
    pipelineDesc.inputSlots = &slot;
    pipelineDesc.inputSlotsCount = 1;
    pipelineDesc.inputElements = &element;
    pipelineDesc.inputElementsCount = 1;
    // Only a vertex shader and no render targets; creation must still give a handle.
    auto pipeline = device->createGraphicsPipeline(pipelineDesc);
    EXPECT_NE(static_cast<VulkanPipeline*>(pipeline.get())->vk, VK_NULL_HANDLE);

    // A depth-only pipeline with dynamic depth bias, drawn into the depth framebuffer.
    pipelineDesc.depthTargetFormat = RenderFormat::D32_FLOAT;
    // The same description gains a D32_FLOAT depth target, so it matches the depth-only
    // framebuffer bound below.
    pipelineDesc.depthEnabled = true;
    pipelineDesc.depthWriteEnabled = true;
    pipelineDesc.depthFunction = RenderComparisonFunction::LESS;
    // With depth bias dynamic, the list must set it with setDepthBias before drawing.
    pipelineDesc.dynamicDepthBiasEnabled = true;
    auto depthPipeline = device->createGraphicsPipeline(pipelineDesc);
    EXPECT_NE(static_cast<VulkanPipeline*>(depthPipeline.get())->vk, VK_NULL_HANDLE);

    auto queue = device->createCommandQueue(RenderCommandListType::DIRECT);
    auto list = queue->createCommandList();
    auto fence = device->createCommandFence();
    auto vertices = device->createBuffer(bufferDesc(48, RenderHeapType::UPLOAD, RenderBufferFlag::VERTEX));
    // All six positions are zero, so the draw covers no pixels; it is recorded and run to exercise
    // the calls, and nothing is read back.
    memset(vertices->map(), 0, 48);
    vertices->unmap();
    list->begin();
    RenderTextureBarrier toDepth = {depth.get(), RenderTextureLayout::DEPTH_WRITE};
    list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toDepth, 1);
    list->setFramebuffer(framebuffer.get());
    list->clearDepth(true, false, 1.0f, 0);
    list->setPipeline(depthPipeline.get());
    list->setGraphicsPipelineLayout(layout.get());
    const RenderViewport viewport = {0, 0, 40, 20, 0, 1};
    const RenderRect scissor = {0, 0, 40, 20};
    list->setViewports(&viewport, 1);
    list->setScissors(&scissor, 1);
    // Required before the draw because depthPipeline was built with dynamic depth bias.
    list->setDepthBias(1.0f, 0.0f, 1.0f);
    const RenderVertexBufferView view = {{vertices.get(), 0}, 48, 8};
    list->setVertexBuffers(0, &view, 1, &slot);
    // Passing null to setIndexBuffer is accepted before a non-indexed draw.
    list->setIndexBuffer(nullptr);
    list->drawInstanced(3, 1, 0, 0);
    list->end();
    const RenderCommandList* lists[] = {list.get()};
    queue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, fence.get());
    queue->waitForCommandFence(fence.get());
}

TEST_F(VulkanTest, TextureUploadThroughAFootprintAndCopies) {
    const RenderTextureDesc desc = RenderTextureDesc::Texture2D(8, 8, RenderFormat::R8G8B8A8_UNORM);
    auto source = device->createTexture(desc);
    auto destination = device->createTexture(desc);
    auto upload = device->createBuffer(bufferDesc(8 * 8 * 4, RenderHeapType::UPLOAD));
    uint32_t* texels = static_cast<uint32_t*>(upload->map());
    // Texel i holds 0x01020304 * i, so every texel differs; i = 2 gives 0x02040608.
    for (uint32_t i = 0; i < 64; i++) texels[i] = 0x01020304u * i;
    upload->unmap();
    auto readback = device->createBuffer(bufferDesc(8 * 8 * 4, RenderHeapType::READBACK));
    // 128 bytes, half of upload, to show that copyBuffer copies the destination's size.
    auto copyTarget = device->createBuffer(bufferDesc(128, RenderHeapType::READBACK));

    auto queue = device->createCommandQueue(RenderCommandListType::DIRECT);
    auto list = queue->createCommandList();
    auto fence = device->createCommandFence();
    list->begin();
    RenderTextureBarrier toDest = {source.get(), RenderTextureLayout::COPY_DEST};
    list->barriers(RenderBarrierStage::COPY, nullptr, 0, &toDest, 1);
    // Fills source from the upload buffer described as a placed 8x8 R8G8B8A8_UNORM footprint;
    // source must already be in COPY_DEST.
    list->copyTextureRegion(
        RenderTextureCopyLocation::Subresource(source.get()),
        RenderTextureCopyLocation::PlacedFootprint(upload.get(), RenderFormat::R8G8B8A8_UNORM, 8, 8, 1, 8));
    RenderTextureBarrier toCopy[] = {{source.get(), RenderTextureLayout::COPY_SOURCE},
                                     {destination.get(), RenderTextureLayout::COPY_DEST}};
    list->barriers(RenderBarrierStage::COPY, nullptr, 0, toCopy, 2);
    // Both layouts were set by the barrier just before: source as COPY_SOURCE and destination as
    // COPY_DEST.
    list->copyTexture(destination.get(), source.get());
    RenderTextureBarrier destToSource = {destination.get(), RenderTextureLayout::COPY_SOURCE};
    list->barriers(RenderBarrierStage::COPY, nullptr, 0, &destToSource, 1);
    VkBufferImageCopy region = {};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {8, 8, 1};
    vkCmdCopyImageToBuffer(static_cast<VulkanCommandList*>(list.get())->vk,
                           static_cast<VulkanTexture*>(destination.get())->vk, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                           static_cast<VulkanBuffer*>(readback.get())->vk, 1, &region);
    // copyBuffer copies exactly the destination's size (smaller than the source).
    list->copyBuffer(copyTarget.get(), upload.get());
    list->end();
    const RenderCommandList* lists[] = {list.get()};
    queue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, fence.get());
    queue->waitForCommandFence(fence.get());
    const uint32_t* result = static_cast<const uint32_t*>(readback->map());
    for (uint32_t i = 0; i < 64; i++) {
        ASSERT_EQ(result[i], 0x01020304u * i) << i;
    }
    readback->unmap();
    const uint32_t* copied = static_cast<const uint32_t*>(copyTarget->map());
    // 128 bytes hold 128 / 4 = 32 words, the first 32 texels of upload.
    for (uint32_t i = 0; i < 32; i++) {
        ASSERT_EQ(copied[i], 0x01020304u * i) << i;
    }
    copyTarget->unmap();
}

// A depth-stencil attachment is cleared in both aspects, and a texture with mips is drawn into
// one level at a time (level 0 by default, a view's first level otherwise); the validation
// layer watches every step.
TEST_F(VulkanTest, DepthStencilAndMipAttachmentsClear) {
    // Both aspects are cleared in one pass, then copied back one aspect at a time, because a
    // Vulkan image-to-buffer region copies a single aspect of a depth-stencil image.
    auto depthStencil = device->createTexture(
        RenderTextureDesc::Texture2D(16, 16, RenderFormat::D32_FLOAT_S8_UINT, RenderTextureFlag::DEPTH_TARGET));
    RenderFramebufferDesc depthDesc;
    depthDesc.depthAttachment = depthStencil.get();
    auto depthFramebuffer = device->createFramebuffer(depthDesc);

    RenderTextureDesc mippedDesc =
        RenderTextureDesc::Texture2D(16, 16, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlag::RENDER_TARGET);
    mippedDesc.mipLevels = 3;
    auto mipped = device->createTexture(mippedDesc);
    const RenderTexture* colorTextures[] = {mipped.get()};
    RenderFramebufferDesc levelZeroDesc;
    levelZeroDesc.colorAttachments = colorTextures;
    levelZeroDesc.colorAttachmentsCount = 1;
    auto levelZero = device->createFramebuffer(levelZeroDesc);
    RenderTextureViewDesc fromLevelOne;
    fromLevelOne.format = RenderFormat::R8G8B8A8_UNORM;
    fromLevelOne.dimension = RenderTextureViewDimension::TEXTURE_2D;
    fromLevelOne.mipSlice = 1; // and every level after it
    auto levelOneView = mipped->createTextureView(fromLevelOne);
    const RenderTextureView* colorViews[] = {levelOneView.get()};
    RenderFramebufferDesc levelOneDesc = levelZeroDesc;
    levelOneDesc.colorAttachmentViews = colorViews;
    // The copied description keeps the texture list; the view array is added so the attachment
    // starts at level 1.
    auto levelOne = device->createFramebuffer(levelOneDesc);
    EXPECT_EQ(levelZero->getWidth(), 16u);
    // Level 1 of a 16x16 texture is 16 >> 1 = 8 pixels wide and high.
    EXPECT_EQ(levelOne->getWidth(), 8u);
    EXPECT_EQ(levelOne->getHeight(), 8u);

    // One stencil byte per texel: 16 * 16 = 256 bytes, while depth is 4 bytes per texel.
    auto stencilBack = device->createBuffer(bufferDesc(16 * 16, RenderHeapType::READBACK));
    auto depthBack = device->createBuffer(bufferDesc(16 * 16 * 4, RenderHeapType::READBACK));
    auto colorBack = device->createBuffer(bufferDesc(8 * 8 * 4, RenderHeapType::READBACK));
    auto queue = device->createCommandQueue(RenderCommandListType::DIRECT);
    auto list = queue->createCommandList();
    auto fence = device->createCommandFence();
    list->begin();
    RenderTextureBarrier toTargets[] = {{depthStencil.get(), RenderTextureLayout::DEPTH_WRITE},
                                        {mipped.get(), RenderTextureLayout::COLOR_WRITE}};
    list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, toTargets, 2);
    list->setFramebuffer(depthFramebuffer.get());
    // Clears depth to 0.5 and stencil to 0x5A; both flags are true, so both aspects are written.
    list->clearDepth(true, true, 0.5f, 0x5A);
    list->setFramebuffer(levelZero.get());
    list->clearColor(0, {1.0f, 0.0f, 0.0f, 1.0f});
    list->setFramebuffer(levelOne.get());
    list->clearColor(0, {0.0f, 1.0f, 0.0f, 1.0f});
    // Closes the pass before the copy barriers and leaves no framebuffer bound for the raw copies
    // recorded below.
    list->setFramebuffer(nullptr);
    RenderTextureBarrier toCopy[] = {{depthStencil.get(), RenderTextureLayout::COPY_SOURCE},
                                     {mipped.get(), RenderTextureLayout::COPY_SOURCE}};
    list->barriers(RenderBarrierStage::COPY, nullptr, 0, toCopy, 2);
    const VkCommandBuffer commands = static_cast<VulkanCommandList*>(list.get())->vk;
    VkBufferImageCopy region = {};
    // The stencil aspect is copied first; the same region is reused, with only its aspect changed
    // for depth.
    region.imageSubresource = {VK_IMAGE_ASPECT_STENCIL_BIT, 0, 0, 1};
    region.imageExtent = {16, 16, 1};
    vkCmdCopyImageToBuffer(commands, static_cast<VulkanTexture*>(depthStencil.get())->vk,
                           VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, static_cast<VulkanBuffer*>(stencilBack.get())->vk, 1,
                           &region);
    // Depth is copied as 4-byte floats, matching the D32 part of the format.
    region.imageSubresource.aspectMask = VK_IMAGE_ASPECT_DEPTH_BIT;
    vkCmdCopyImageToBuffer(commands, static_cast<VulkanTexture*>(depthStencil.get())->vk,
                           VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, static_cast<VulkanBuffer*>(depthBack.get())->vk, 1,
                           &region);
    // Mip level 1 only, with its 8x8 extent, which is the level the levelOne framebuffer cleared.
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 1, 0, 1};
    region.imageExtent = {8, 8, 1};
    vkCmdCopyImageToBuffer(commands, static_cast<VulkanTexture*>(mipped.get())->vk,
                           VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, static_cast<VulkanBuffer*>(colorBack.get())->vk, 1,
                           &region);
    list->end();
    const RenderCommandList* lists[] = {list.get()};
    queue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, fence.get());
    queue->waitForCommandFence(fence.get());

    const uint8_t* stencil = static_cast<const uint8_t*>(stencilBack->map());
    const float* depth = static_cast<const float*>(depthBack->map());
    // Every texel must hold exactly the cleared values; 0.5 is representable in a 32-bit float, so
    // an exact comparison works.
    for (uint32_t i = 0; i < 16 * 16; i++) {
        ASSERT_EQ(stencil[i], 0x5A) << i;
        ASSERT_EQ(depth[i], 0.5f) << i;
    }
    stencilBack->unmap();
    depthBack->unmap();
    const uint32_t* color = static_cast<const uint32_t*>(colorBack->map());
    for (uint32_t i = 0; i < 8 * 8; i++) {
        // Bytes R=00, G=FF, B=00, A=FF read as a little-endian uint32 give 0xFF00FF00.
        ASSERT_EQ(color[i], 0xFF00FF00u) << i; // green in level 1, the red clear went to level 0
    }
    colorBack->unmap();
}

} // namespace vulkan_commands_test
