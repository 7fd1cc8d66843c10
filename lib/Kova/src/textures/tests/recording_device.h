#pragma once

// A render device that keeps buffers in host memory and records what texture code asks
// of it: created textures, the barriers, copies and dispatches recorded into a command
// list, and every submission to its queues. A hook called at each submission lets a test
// hold the submitting thread there.

#include "nerith/rhi.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace kova_test {

// The textures of a device that are not deleted yet; shared with the textures, which may
// outlive the device.
struct LiveTextures {
    // Sits beside the set and the counter for callers that reach them from several threads through
    // the shared pointer.
    std::mutex mutex;
    // Holds bare addresses, compared as values, so checking whether a pointer is still listed
    // never dereferences it and works after the texture is freed.
    std::set<const nerith::RenderTexture*> textures;
    // Barriers recorded, by the device's command lists, on textures deleted before.
    uint32_t barriersOnDeletedTextures = 0;
};

// A texture with no device memory: it keeps a copy of its description, the last name given, and a
// share of the device's live-texture record, and asking it for a view yields null.
class RecordedTexture : public nerith::RenderTexture {
public:
    RecordedTexture(const nerith::RenderTextureDesc& desc, std::shared_ptr<LiveTextures> live);
    ~RecordedTexture() override;
    std::unique_ptr<nerith::RenderTextureView> createTextureView(const nerith::RenderTextureViewDesc&) override {
        return nullptr;
    }
    // Overwrites any earlier name, so only the most recent call is visible to a test.
    void setName(const std::string& name) override { this->name = name; }
    nerith::RenderTextureDesc desc;
    std::string name;
    // Each texture's share keeps the record alive even after the device that made it is destroyed.
    std::shared_ptr<LiveTextures> live;
};

// Backs the buffer with a host vector of desc.size bytes, all set to one fill byte at creation;
// map ignores the subresource and range and returns the vector's start, so a caller's writes land
// directly in bytes, and unmap has nothing to do.
class RecordedBuffer : public nerith::RenderBuffer {
public:
    explicit RecordedBuffer(const nerith::RenderBufferDesc& desc) : desc(desc), bytes(desc.size, 0xCD) {}
    void* map(uint32_t, const nerith::RenderRange*) override { return bytes.data(); }
    void unmap(uint32_t, const nerith::RenderRange*) override {}
    std::unique_ptr<nerith::RenderBufferFormattedView> createBufferFormattedView(nerith::RenderFormat) override {
        return nullptr;
    }
    void setName(const std::string&) override {}
    // Reports address zero for every buffer, so nothing here can be reached by device address.
    uint64_t getDeviceAddress() const override { return 0; }
    nerith::RenderBufferDesc desc;
    std::vector<uint8_t> bytes;
};

// The two location descriptions passed to copyTextureRegion; the destination offsets and the
// source box are not kept.
struct RecordedCopy {
    nerith::RenderTextureCopyLocation destination;
    nerith::RenderTextureCopyLocation source;
};

// One barriers call: its stage mask and copies of its texture barriers; there is no field for
// buffer barriers.
struct RecordedBarrier {
    nerith::RenderBarrierStages stages = 0;
    std::vector<nerith::RenderTextureBarrier> textures;
};

// Keeps only what texture code is checked for: each barriers call, each copyTextureRegion as a
// RecordedCopy, and a dispatch count; begin and end do nothing, and every other command just adds
// one to otherCalls, so a test can assert that no other command was issued by checking that
// counter stays zero.
class RecordingCommandList : public nerith::RenderCommandList {
public:
    // Leaves live empty, so such a list has no record to compare barrier textures against.
    RecordingCommandList() = default;
    // A queue's list counts the barriers it records on deleted textures of the device.
    explicit RecordingCommandList(std::shared_ptr<LiveTextures> live) : live(std::move(live)) {}

    std::shared_ptr<LiveTextures> live;
    std::vector<RecordedBarrier> barrierCalls;
    std::vector<RecordedCopy> copies;
    // Counts calls, not thread groups: dispatch(8, 8, 1) adds one.
    uint32_t dispatches = 0;
    uint32_t otherCalls = 0;

    void begin() override {}
    void end() override {}
    void barriers(nerith::RenderBarrierStages stages, const nerith::RenderBufferBarrier*, uint32_t,
                  const nerith::RenderTextureBarrier* textureBarriers, uint32_t count) override;
    void copyTextureRegion(const nerith::RenderTextureCopyLocation& destination,
                           const nerith::RenderTextureCopyLocation& source, uint32_t, uint32_t, uint32_t,
                           const nerith::RenderBox*) override {
        // Brace order follows RecordedCopy's fields, destination first, matching the argument
        // order; the extent arguments are dropped.
        copies.push_back({destination, source});
    }
    void dispatch(uint32_t, uint32_t, uint32_t) override { dispatches++; }
    void traceRays(uint32_t, uint32_t, uint32_t, nerith::RenderBufferReference,
                   const nerith::RenderShaderBindingGroupsInfo&) override {
        otherCalls++;
    }
    void drawInstanced(uint32_t, uint32_t, uint32_t, uint32_t) override { otherCalls++; }
    void drawIndexedInstanced(uint32_t, uint32_t, uint32_t, int32_t, uint32_t) override { otherCalls++; }
    void setPipeline(const nerith::RenderPipeline*) override { otherCalls++; }
    void setComputePipelineLayout(const nerith::RenderPipelineLayout*) override { otherCalls++; }
    void setComputePushConstants(uint32_t, const void*, uint32_t, uint32_t) override { otherCalls++; }
    void setComputeDescriptorSet(nerith::RenderDescriptorSet*, uint32_t) override { otherCalls++; }
    void setGraphicsPipelineLayout(const nerith::RenderPipelineLayout*) override { otherCalls++; }
    void setGraphicsPushConstants(uint32_t, const void*, uint32_t, uint32_t) override { otherCalls++; }
    void setGraphicsDescriptorSet(nerith::RenderDescriptorSet*, uint32_t) override { otherCalls++; }
    void setGraphicsRootDescriptor(nerith::RenderBufferReference, uint32_t) override { otherCalls++; }
    void setRaytracingPipelineLayout(const nerith::RenderPipelineLayout*) override { otherCalls++; }
    void setRaytracingPushConstants(uint32_t, const void*, uint32_t, uint32_t) override { otherCalls++; }
    void setRaytracingDescriptorSet(nerith::RenderDescriptorSet*, uint32_t) override { otherCalls++; }
    void setIndexBuffer(const nerith::RenderIndexBufferView*) override { otherCalls++; }
    void setVertexBuffers(uint32_t, const nerith::RenderVertexBufferView*, uint32_t,
                          const nerith::RenderInputSlot*) override {
        otherCalls++;
    }
    void setViewports(const nerith::RenderViewport*, uint32_t) override { otherCalls++; }
    void setScissors(const nerith::RenderRect*, uint32_t) override { otherCalls++; }
    void setFramebuffer(const nerith::RenderFramebuffer*) override { otherCalls++; }
    void setDepthBias(float, float, float) override { otherCalls++; }
    void clearColor(uint32_t, nerith::RenderColor, const nerith::RenderRect*, uint32_t) override { otherCalls++; }
    void clearDepth(bool, bool, float, uint32_t, const nerith::RenderRect*, uint32_t) override { otherCalls++; }
    void copyBufferRegion(nerith::RenderBufferReference, nerith::RenderBufferReference, uint64_t) override {
        otherCalls++;
    }
    void copyBuffer(const nerith::RenderBuffer*, const nerith::RenderBuffer*) override { otherCalls++; }
    void copyTexture(const nerith::RenderTexture*, const nerith::RenderTexture*) override { otherCalls++; }
    void resolveTexture(const nerith::RenderTexture*, const nerith::RenderTexture*) override { otherCalls++; }
    void resolveTextureRegion(const nerith::RenderTexture*, uint32_t, uint32_t, const nerith::RenderTexture*,
                              const nerith::RenderRect*, nerith::RenderResolveMode) override {
        otherCalls++;
    }
    void buildBottomLevelAS(const nerith::RenderAccelerationStructure*, nerith::RenderBufferReference,
                            const nerith::RenderBottomLevelASBuildInfo&) override {
        otherCalls++;
    }
    void buildTopLevelAS(const nerith::RenderAccelerationStructure*, nerith::RenderBufferReference,
                         nerith::RenderBufferReference, const nerith::RenderTopLevelASBuildInfo&) override {
        otherCalls++;
    }
    void discardTexture(const nerith::RenderTexture*) override { otherCalls++; }
    void resetQueryPool(const nerith::RenderQueryPool*, uint32_t, uint32_t) override { otherCalls++; }
    void writeTimestamp(const nerith::RenderQueryPool*, uint32_t) override { otherCalls++; }
};

// Keeps only which texture each index was bound to; buffer, sampler and acceleration-structure
// bindings are dropped. A later setTexture at the same index replaces the earlier entry, and a
// null texture is stored as null rather than removing the index.
class RecordedDescriptorSet : public nerith::RenderDescriptorSet {
public:
    void setBuffer(uint32_t, const nerith::RenderBuffer*, uint64_t, const nerith::RenderBufferStructuredView*,
                   const nerith::RenderBufferFormattedView*) override {}
    void setTexture(uint32_t index, const nerith::RenderTexture* texture, nerith::RenderTextureLayout,
                    const nerith::RenderTextureView*) override {
        textures[index] = texture;
    }
    void setSampler(uint32_t, const nerith::RenderSampler*) override {}
    void setAccelerationStructure(uint32_t, const nerith::RenderAccelerationStructure*) override {}
    std::map<uint32_t, const nerith::RenderTexture*> textures;
};

// One executeCommandLists call, with what its lists recorded since the previous one.
struct RecordedSubmission {
    nerith::RenderCommandListType type = nerith::RenderCommandListType::DIRECT;
    // Numbers of semaphores passed, not the semaphores themselves.
    uint32_t waitSemaphores = 0;
    uint32_t signalSemaphores = 0;
    bool signalsFence = false;
    std::vector<RecordedCopy> copies;
    uint32_t dispatches = 0;
};

// The capabilities and description handed out are default-constructed private members returned by
// reference, and every format reports 1 from getSampleCountsSupported.
class RecordingDevice : public nerith::RenderDevice {
public:
    // Guards the vectors below and is held by their writers; tests read them once the code
    // under test is done.
    std::mutex mutex;
    // Raw pointers: these entries do not keep the textures alive, so one must not be dereferenced
    // once the texture's owner has deleted it.
    std::vector<RecordedTexture*> textures;
    // Made together with the device, so it exists before the first texture is created.
    std::shared_ptr<LiveTextures> live = std::make_shared<LiveTextures>();
    std::vector<RecordedBuffer*> buffers;
    std::vector<RecordedSubmission> submissions;
    // Called, without the mutex, after each submission is recorded.
    std::function<void(const RecordedSubmission&)> onSubmit;

    // The submissions since the last call, under the mutex.
    std::vector<RecordedSubmission> takeSubmissions();

    std::unique_ptr<nerith::RenderTexture> createTexture(const nerith::RenderTextureDesc& desc) override;
    std::unique_ptr<nerith::RenderBuffer> createBuffer(const nerith::RenderBufferDesc& desc) override;

    std::unique_ptr<nerith::RenderDescriptorSet> createDescriptorSet(const nerith::RenderDescriptorSetDesc&) override;
    std::unique_ptr<nerith::RenderShader> createShader(const void*, uint64_t, const char*,
                                                       nerith::RenderShaderFormat) override;
    std::unique_ptr<nerith::RenderSampler> createSampler(const nerith::RenderSamplerDesc&) override;
    std::unique_ptr<nerith::RenderPipeline> createComputePipeline(const nerith::RenderComputePipelineDesc&) override;
    std::unique_ptr<nerith::RenderPipeline> createGraphicsPipeline(const nerith::RenderGraphicsPipelineDesc&) override;
    std::unique_ptr<nerith::RenderPipeline> createRaytracingPipeline(const nerith::RenderRaytracingPipelineDesc&,
                                                                     const nerith::RenderPipeline*) override;
    std::unique_ptr<nerith::RenderCommandQueue> createCommandQueue(nerith::RenderCommandListType) override;
    std::unique_ptr<nerith::RenderAccelerationStructure>
    createAccelerationStructure(const nerith::RenderAccelerationStructureDesc&) override;
    std::unique_ptr<nerith::RenderPool> createPool(const nerith::RenderPoolDesc&) override;
    std::unique_ptr<nerith::RenderPipelineLayout>
    createPipelineLayout(const nerith::RenderPipelineLayoutDesc&) override;
    std::unique_ptr<nerith::RenderCommandFence> createCommandFence() override;
    std::unique_ptr<nerith::RenderCommandSemaphore> createCommandSemaphore() override;
    std::unique_ptr<nerith::RenderFramebuffer> createFramebuffer(const nerith::RenderFramebufferDesc&) override;
    std::unique_ptr<nerith::RenderQueryPool> createQueryPool(uint32_t) override;
    // Acceleration-structure and binding-table setup are no-ops, leaving the info structures
    // exactly as the caller passed them.
    void setBottomLevelASBuildInfo(nerith::RenderBottomLevelASBuildInfo&, const nerith::RenderBottomLevelASMesh*,
                                   uint32_t, bool, bool) override {}
    void setTopLevelASBuildInfo(nerith::RenderTopLevelASBuildInfo&, const nerith::RenderTopLevelASInstance*, uint32_t,
                                bool, bool) override {}
    void setShaderBindingTableInfo(nerith::RenderShaderBindingTableInfo&, const nerith::RenderShaderBindingGroups&,
                                   const nerith::RenderPipeline*, nerith::RenderDescriptorSet**, uint32_t) override {}
    const nerith::RenderDeviceCapabilities& getCapabilities() const override { return capabilities; }
    const nerith::RenderDeviceDescription& getDescription() const override { return description; }
    uint32_t getSampleCountsSupported(nerith::RenderFormat) const override { return 1; }

private:
    nerith::RenderDeviceCapabilities capabilities;
    nerith::RenderDeviceDescription description;
};

} // namespace kova_test
