/*
 * A NullDevice makes one NullLog and passes a shared pointer to it into every object it creates.
 * Buffers, textures and queues pass the same pointer on to the views and command lists they
 * create, so every number comes from one counter. Because each object holds the log, the log lives
 * as long as any object does, even after the device. A test drives the device through the nerith
 * interfaces, then downcasts the returned pointers to these types to read their public fields:
 * buffer memory and written ranges, descriptor bindings, command-list traces, the queue's executed
 * traces and fence counters. Traces name objects through labelOf, so an object of any other back
 * end shows as "null".
 */
#pragma once

// A recording null back end of the render hardware interface for tests: buffers live in
// host memory, fences signal at once, command lists record a trace of their calls, and
// the device reports the capabilities and sample counts a test chooses. Every object
// carries a number that appears in the traces; creations and destructions go to the
// device's event log in order.

#include <nerith/rhi.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace nerith_null {

// What every null object shares: a kind, a number and the log it reports to.
// Objects may be created and destroyed on several threads: the mutex guards both fields.
struct NullLog {
    // Each entry is one "create ..." or "destroy ..." line, appended in the order the locks were
    // taken.
    std::vector<std::string> events;
    // The next id to hand out. It is taken and advanced under the mutex, so ids are unique and
    // start at 1.
    uint32_t nextId = 1;
    std::mutex mutex;
};

// A base class that each null type inherits beside its nerith interface. Construction takes the
// next id and logs a create line, and destruction logs the matching destroy line.
class NullObject {
public:
    // `detail` goes after the label in the create line when it is not empty, e.g. "create buffer#3
    // size=256 heap=2 flags=0x0".
    NullObject(std::shared_ptr<NullLog> log, const char* kind, const std::string& detail = std::string());
    // Virtual, so a null object destroyed through its NullObject base still runs its derived
    // destructor.
    virtual ~NullObject();
    uint32_t id() const { return objectId; }
    const char* kind() const { return objectKind; }
    // "<kind>#<id>"
    std::string label() const;

protected:
    // Shared with the device and every other object, so an object destroyed after its device can
    // still log its destruction.
    std::shared_ptr<NullLog> log;

private:
    // Kept as the pointer given, not copied. Every caller here passes a string literal.
    const char* objectKind;
    // Zero until the constructor takes a number under the log's lock.
    uint32_t objectId;
};

// The label of the null object behind an interface pointer; "null" for a null pointer.
template <typename T> std::string labelOf(const T* object) {
    // The dynamic_cast crosses from the nerith interface to its NullObject sibling base inside the
    // final class. A null pointer, or an object that has no NullObject base, yields nullptr and so
    // "null".
    const NullObject* nullObject = dynamic_cast<const NullObject*>(object);
    return nullObject != nullptr ? nullObject->label() : std::string("null");
}

// Made only by NullBuffer::createBufferFormattedView. It records its format and holds no link back
// to its buffer.
class NullBufferFormattedView final : public nerith::RenderBufferFormattedView, public NullObject {
public:
    NullBufferFormattedView(std::shared_ptr<NullLog> log, nerith::RenderFormat format);
    nerith::RenderFormat format;
};

// The buffer's contents are the `memory` vector in host memory, so data mapped and written is
// visible to the test at once.
class NullBuffer final : public nerith::RenderBuffer, public NullObject {
public:
    NullBuffer(std::shared_ptr<NullLog> log, const nerith::RenderBufferDesc& desc);
    void* map(uint32_t subresource, const nerith::RenderRange* readRange) override;
    void unmap(uint32_t subresource, const nerith::RenderRange* writtenRange) override;
    std::unique_ptr<nerith::RenderBufferFormattedView> createBufferFormattedView(nerith::RenderFormat format) override;
    void setName(const std::string& name) override { this->name = name; }
    uint64_t getDeviceAddress() const override { return 0; }

    // The full description as given. Its size fixed the length of `memory`.
    nerith::RenderBufferDesc desc;
    // `desc.size` bytes, zero-filled at creation. map returns its data pointer and copyBuffer
    // writes into it.
    std::vector<uint8_t> memory;
    std::string name;
    // Counts calls to map only, so a test can compare it with writtenRanges.size() to check that
    // maps and unmaps pair up.
    uint32_t mapCount = 0;
    // One entry for each unmap, in order. A null written range is stored as the range from 0 to
    // desc.size.
    std::vector<nerith::RenderRange> writtenRanges;
};

// Made only by NullTexture::createTextureView. It keeps a copy of the view description for the
// test to inspect.
class NullTextureView final : public nerith::RenderTextureView, public NullObject {
public:
    NullTextureView(std::shared_ptr<NullLog> log, const nerith::RenderTextureViewDesc& desc);
    nerith::RenderTextureViewDesc desc;
};

// The texture has no storage, only its description and name. Copies and resolves of it are only
// traced.
class NullTexture final : public nerith::RenderTexture, public NullObject {
public:
    NullTexture(std::shared_ptr<NullLog> log, const nerith::RenderTextureDesc& desc);
    std::unique_ptr<nerith::RenderTextureView> createTextureView(const nerith::RenderTextureViewDesc& desc) override;
    void setName(const std::string& name) override { this->name = name; }

    // Its width and height also give a NullFramebuffer its size.
    nerith::RenderTextureDesc desc;
    std::string name;
};

// Keeps a copy of the shader bytes, so a pipeline can report the size after the caller's buffer is
// gone.
class NullShader final : public nerith::RenderShader, public NullObject {
public:
    NullShader(std::shared_ptr<NullLog> log, const void* data, uint64_t size, const char* entryPoint,
               nerith::RenderShaderFormat format);
    // Empty when the constructor is given null data.
    std::vector<uint8_t> code;
    std::string entryPoint;
    nerith::RenderShaderFormat format;
};

class NullSampler final : public nerith::RenderSampler, public NullObject {
public:
    NullSampler(std::shared_ptr<NullLog> log, const nerith::RenderSamplerDesc& desc);
    nerith::RenderSamplerDesc desc;
};

// A copy of a descriptor-set description with its own storage.
struct NullDescriptorRange {
    // Copied from the range's type; UNKNOWN only for a default-made range.
    nerith::RenderDescriptorRangeType type = nerith::RenderDescriptorRangeType::UNKNOWN;
    uint32_t count = 0;
    uint32_t binding = 0;
    // Holds `count` sampler pointers when the source range had an immutable-sampler array, and
    // stays empty otherwise. Only the pointers are copied; the samplers are not owned.
    std::vector<const nerith::RenderSampler*> immutableSamplers;
};

// The owned form of a RenderDescriptorSetDesc. Descriptor sets and pipeline layouts keep it, so
// they do not depend on the caller's arrays.
struct NullDescriptorSetLayout {
    std::vector<NullDescriptorRange> ranges;
    bool lastRangeIsBoundless = false;
    uint32_t boundlessRangeSize = 0;
};
// Copies every range in order, together with the boundless flag and size.
NullDescriptorSetLayout copyDescriptorSetDesc(const nerith::RenderDescriptorSetDesc& desc);

// Binding records only labels: each set call overwrites the entry at its index, and the other
// arguments are dropped.
class NullDescriptorSet final : public nerith::RenderDescriptorSet, public NullObject {
public:
    NullDescriptorSet(std::shared_ptr<NullLog> log, const nerith::RenderDescriptorSetDesc& desc);
    void setBuffer(uint32_t descriptorIndex, const nerith::RenderBuffer* buffer, uint64_t bufferSize,
                   const nerith::RenderBufferStructuredView* bufferStructuredView,
                   const nerith::RenderBufferFormattedView* bufferFormattedView) override;
    void setTexture(uint32_t descriptorIndex, const nerith::RenderTexture* texture,
                    nerith::RenderTextureLayout textureLayout, const nerith::RenderTextureView* textureView) override;
    void setSampler(uint32_t descriptorIndex, const nerith::RenderSampler* sampler) override;
    void setAccelerationStructure(uint32_t descriptorIndex,
                                  const nerith::RenderAccelerationStructure* accelerationStructure) override;

    // The copied description from creation. Binding calls do not consult it, so no index is
    // range-checked.
    NullDescriptorSetLayout layout;
    // What each descriptor index holds now: the label of the bound object.
    std::map<uint32_t, std::string> bound;
};

// Copies every array from its description: push constant ranges, descriptor set descriptions and
// root descriptors.
class NullPipelineLayout final : public nerith::RenderPipelineLayout, public NullObject {
public:
    NullPipelineLayout(std::shared_ptr<NullLog> log, const nerith::RenderPipelineLayoutDesc& desc);
    std::vector<nerith::RenderPushConstantRange> pushConstantRanges;
    // One copied layout for each entry of descriptorSetDescs, in the same order.
    std::vector<NullDescriptorSetLayout> descriptorSets;
    std::vector<nerith::RenderRootDescriptorDesc> rootDescriptors;
    bool allowInputLayout = false;
};

// What a pipeline saw of one of its shaders when it was created (shaders may be
// destroyed right after).
struct NullShaderInfo {
    std::string label;
    std::string entryPoint;
    nerith::RenderShaderFormat format = nerith::RenderShaderFormat::UNKNOWN;
    uint64_t size = 0;
};

// One type serves both compute and graphics pipelines. `compute` tells them apart, and only the
// graphics constructor fills `graphics`.
class NullPipeline final : public nerith::RenderPipeline, public NullObject {
public:
    NullPipeline(std::shared_ptr<NullLog> log, const nerith::RenderComputePipelineDesc& desc);
    NullPipeline(std::shared_ptr<NullLog> log, const nerith::RenderGraphicsPipelineDesc& desc);
    // setName is const in the interface, so `name` is mutable.
    void setName(const std::string& name) const override { this->name = name; }
    // Always returns a default-made program, whatever the name.
    nerith::RenderPipelineProgram getProgram(const std::string& name) const override;

    // True only when built from a compute description.
    bool compute = false;
    // The layout pointer as given. Nothing here keeps that layout alive.
    const nerith::RenderPipelineLayout* pipelineLayout = nullptr;
    // Vertex, geometry and pixel shader of a graphics pipeline (label "null" when absent),
    // or the one compute shader.
    std::vector<NullShaderInfo> shaders;
    // Copied from the description's array, so the caller's array may be freed.
    std::vector<nerith::RenderSpecConstant> specConstants;
    // A copy of the graphics description with its shader and array pointers cleared. A
    // default-made description for a compute pipeline.
    nerith::RenderGraphicsPipelineDesc graphics;
    mutable std::string name;
};

// Nothing waits: executeCommandLists counts signals and waitForCommandFence counts waits, and both
// return at once.
class NullFence final : public nerith::RenderCommandFence, public NullObject {
public:
    explicit NullFence(std::shared_ptr<NullLog> log);
    uint32_t signalCount = 0;
    uint32_t waitCount = 0;
};

class NullSemaphore final : public nerith::RenderCommandSemaphore, public NullObject {
public:
    explicit NullSemaphore(std::shared_ptr<NullLog> log);
};

// The size comes from the first color attachment, else from the depth attachment, when that is a
// NullTexture. Otherwise it stays 0×0.
class NullFramebuffer final : public nerith::RenderFramebuffer, public NullObject {
public:
    NullFramebuffer(std::shared_ptr<NullLog> log, const nerith::RenderFramebufferDesc& desc);
    uint32_t getWidth() const override { return width; }
    uint32_t getHeight() const override { return height; }
    uint32_t width = 0;
    uint32_t height = 0;
};

// `count` results, all zero. queryResults does nothing, so they stay zero unless a test writes
// them.
class NullQueryPool final : public nerith::RenderQueryPool, public NullObject {
public:
    NullQueryPool(std::shared_ptr<NullLog> log, uint32_t count);
    void queryResults() override {}
    const uint64_t* getResults() const override { return results.data(); }
    uint32_t getCount() const override { return uint32_t(results.size()); }
    std::vector<uint64_t> results;
};

// One recorded call: its name and its arguments as text, e.g.
// "copyBufferRegion buffer#3+0 buffer#2+0 64".
using NullTrace = std::vector<std::string>;

// Each recording call appends one line to `trace`, made of the method name and its arguments
// turned to text. Pointers appear as labels, and data blobs such as push constants are left out.
class NullCommandList final : public nerith::RenderCommandList, public NullObject {
public:
    explicit NullCommandList(std::shared_ptr<NullLog> log);

    void begin() override;
    void end() override;
    void barriers(nerith::RenderBarrierStages stages, const nerith::RenderBufferBarrier* bufferBarriers,
                  uint32_t bufferBarriersCount, const nerith::RenderTextureBarrier* textureBarriers,
                  uint32_t textureBarriersCount) override;
    void dispatch(uint32_t x, uint32_t y, uint32_t z) override;
    void traceRays(uint32_t width, uint32_t height, uint32_t depth, nerith::RenderBufferReference shaderBindingTable,
                   const nerith::RenderShaderBindingGroupsInfo& shaderBindingGroupsInfo) override;
    void drawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount, uint32_t startVertexLocation,
                       uint32_t startInstanceLocation) override;
    void drawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount, uint32_t startIndexLocation,
                              int32_t baseVertexLocation, uint32_t startInstanceLocation) override;
    void setPipeline(const nerith::RenderPipeline* pipeline) override;
    void setComputePipelineLayout(const nerith::RenderPipelineLayout* pipelineLayout) override;
    void setComputePushConstants(uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) override;
    void setComputeDescriptorSet(nerith::RenderDescriptorSet* descriptorSet, uint32_t setIndex) override;
    void setGraphicsPipelineLayout(const nerith::RenderPipelineLayout* pipelineLayout) override;
    void setGraphicsPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) override;
    void setGraphicsDescriptorSet(nerith::RenderDescriptorSet* descriptorSet, uint32_t setIndex) override;
    void setGraphicsRootDescriptor(nerith::RenderBufferReference bufferReference,
                                   uint32_t rootDescriptorIndex) override;
    void setRaytracingPipelineLayout(const nerith::RenderPipelineLayout* pipelineLayout) override;
    void setRaytracingPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) override;
    void setRaytracingDescriptorSet(nerith::RenderDescriptorSet* descriptorSet, uint32_t setIndex) override;
    void setIndexBuffer(const nerith::RenderIndexBufferView* view) override;
    void setVertexBuffers(uint32_t startSlot, const nerith::RenderVertexBufferView* views, uint32_t viewCount,
                          const nerith::RenderInputSlot* inputSlots) override;
    void setViewports(const nerith::RenderViewport* viewports, uint32_t count) override;
    void setScissors(const nerith::RenderRect* scissorRects, uint32_t count) override;
    void setFramebuffer(const nerith::RenderFramebuffer* framebuffer) override;
    void setDepthBias(float depthBias, float depthBiasClamp, float slopeScaledDepthBias) override;
    void clearColor(uint32_t attachmentIndex, nerith::RenderColor colorValue, const nerith::RenderRect* clearRects,
                    uint32_t clearRectsCount) override;
    void clearDepth(bool clearDepth, bool clearStencil, float depthValue, uint32_t stencilValue,
                    const nerith::RenderRect* clearRects, uint32_t clearRectsCount) override;
    void copyBufferRegion(nerith::RenderBufferReference dstBuffer, nerith::RenderBufferReference srcBuffer,
                          uint64_t size) override;
    void copyTextureRegion(const nerith::RenderTextureCopyLocation& dstLocation,
                           const nerith::RenderTextureCopyLocation& srcLocation, uint32_t dstX, uint32_t dstY,
                           uint32_t dstZ, const nerith::RenderBox* srcBox) override;
    void copyBuffer(const nerith::RenderBuffer* dstBuffer, const nerith::RenderBuffer* srcBuffer) override;
    void copyTexture(const nerith::RenderTexture* dstTexture, const nerith::RenderTexture* srcTexture) override;
    void resolveTexture(const nerith::RenderTexture* dstTexture, const nerith::RenderTexture* srcTexture) override;
    void resolveTextureRegion(const nerith::RenderTexture* dstTexture, uint32_t dstX, uint32_t dstY,
                              const nerith::RenderTexture* srcTexture, const nerith::RenderRect* srcRect,
                              nerith::RenderResolveMode resolveMode) override;
    void buildBottomLevelAS(const nerith::RenderAccelerationStructure* dstAccelerationStructure,
                            nerith::RenderBufferReference scratchBuffer,
                            const nerith::RenderBottomLevelASBuildInfo& buildInfo) override;
    void buildTopLevelAS(const nerith::RenderAccelerationStructure* dstAccelerationStructure,
                         nerith::RenderBufferReference scratchBuffer, nerith::RenderBufferReference instancesBuffer,
                         const nerith::RenderTopLevelASBuildInfo& buildInfo) override;
    void discardTexture(const nerith::RenderTexture* texture) override;
    void resetQueryPool(const nerith::RenderQueryPool* queryPool, uint32_t queryFirstIndex,
                        uint32_t queryCount) override;
    void writeTimestamp(const nerith::RenderQueryPool* queryPool, uint32_t queryIndex) override;

    // The calls since the last `begin`.
    NullTrace trace;
    // Set by begin and cleared by end. Recording calls do not check it, so calls made outside
    // begin/end are traced too.
    bool open = false;
    // Counts every begin, including those that reset a list for reuse.
    uint32_t beginCount = 0;

private:
    // Appends to the trace whether or not the list is open.
    void record(std::string text) { trace.push_back(std::move(text)); }
};

// Command lists run nowhere: executing them only copies their traces into `executed`.
class NullCommandQueue final : public nerith::RenderCommandQueue, public NullObject {
public:
    NullCommandQueue(std::shared_ptr<NullLog> log, nerith::RenderCommandListType type);
    // The new list shares the queue's log, so its number continues the device's sequence.
    std::unique_ptr<nerith::RenderCommandList> createCommandList() override;
    // No swap chain exists here; always null.
    std::unique_ptr<nerith::RenderSwapChain> createSwapChain(const nerith::RenderSwapChainDesc& desc) override;
    // Semaphores are ignored. A NullFence given as signalFence has its signalCount raised after
    // the traces are stored.
    void executeCommandLists(const nerith::RenderCommandList** commandLists, uint32_t commandListCount,
                             nerith::RenderCommandSemaphore** waitSemaphores, uint32_t waitSemaphoreCount,
                             nerith::RenderCommandSemaphore** signalSemaphores, uint32_t signalSemaphoreCount,
                             nerith::RenderCommandFence* signalFence) override;
    // Raises waitCount of a NullFence and returns at once. Any other fence is left alone.
    void waitForCommandFence(nerith::RenderCommandFence* fence) override;

    // The list type the queue was created with. The lists it makes do not use it.
    nerith::RenderCommandListType type;
    // The traces of the command lists executed, in order of execution.
    std::vector<NullTrace> executed;
};

// The factory for every null object. It owns no object it creates; each creation hands its shared
// log to the new object.
class NullDevice final : public nerith::RenderDevice {
public:
    // Makes the log, names the description "Null Device" and sets baseFeatures. Everything else
    // keeps its default for the test to change.
    NullDevice();
    // The device holds only its log pointer, so objects created from it may outlive it.
    ~NullDevice() override;

    std::unique_ptr<nerith::RenderDescriptorSet>
    createDescriptorSet(const nerith::RenderDescriptorSetDesc& desc) override;
    std::unique_ptr<nerith::RenderShader> createShader(const void* data, uint64_t size, const char* entryPointName,
                                                       nerith::RenderShaderFormat format) override;
    std::unique_ptr<nerith::RenderSampler> createSampler(const nerith::RenderSamplerDesc& desc) override;
    std::unique_ptr<nerith::RenderPipeline>
    createComputePipeline(const nerith::RenderComputePipelineDesc& desc) override;
    std::unique_ptr<nerith::RenderPipeline>
    createGraphicsPipeline(const nerith::RenderGraphicsPipelineDesc& desc) override;
    // Raytracing is not supported; always null.
    std::unique_ptr<nerith::RenderPipeline>
    createRaytracingPipeline(const nerith::RenderRaytracingPipelineDesc& desc,
                             const nerith::RenderPipeline* previousPipeline) override;
    std::unique_ptr<nerith::RenderCommandQueue> createCommandQueue(nerith::RenderCommandListType type) override;
    std::unique_ptr<nerith::RenderBuffer> createBuffer(const nerith::RenderBufferDesc& desc) override;
    std::unique_ptr<nerith::RenderTexture> createTexture(const nerith::RenderTextureDesc& desc) override;
    // Always null, and so is createPool. Neither logs an event.
    std::unique_ptr<nerith::RenderAccelerationStructure>
    createAccelerationStructure(const nerith::RenderAccelerationStructureDesc& desc) override;
    std::unique_ptr<nerith::RenderPool> createPool(const nerith::RenderPoolDesc& desc) override;
    std::unique_ptr<nerith::RenderPipelineLayout>
    createPipelineLayout(const nerith::RenderPipelineLayoutDesc& desc) override;
    std::unique_ptr<nerith::RenderCommandFence> createCommandFence() override;
    std::unique_ptr<nerith::RenderCommandSemaphore> createCommandSemaphore() override;
    std::unique_ptr<nerith::RenderFramebuffer> createFramebuffer(const nerith::RenderFramebufferDesc& desc) override;
    std::unique_ptr<nerith::RenderQueryPool> createQueryPool(uint32_t queryCount) override;
    // These three only return: the build and table infos keep whatever the caller put in them.
    void setBottomLevelASBuildInfo(nerith::RenderBottomLevelASBuildInfo& buildInfo,
                                   const nerith::RenderBottomLevelASMesh* meshes, uint32_t meshCount,
                                   bool preferFastBuild, bool preferFastTrace) override;
    void setTopLevelASBuildInfo(nerith::RenderTopLevelASBuildInfo& buildInfo,
                                const nerith::RenderTopLevelASInstance* instances, uint32_t instanceCount,
                                bool preferFastBuild, bool preferFastTrace) override;
    void setShaderBindingTableInfo(nerith::RenderShaderBindingTableInfo& tableInfo,
                                   const nerith::RenderShaderBindingGroups& groups,
                                   const nerith::RenderPipeline* pipeline, nerith::RenderDescriptorSet** descriptorSets,
                                   uint32_t descriptorSetCount) override;
    const nerith::RenderDeviceCapabilities& getCapabilities() const override { return capabilities; }
    const nerith::RenderDeviceDescription& getDescription() const override { return description; }
    // The mask chosen for the format, else `defaultSampleCounts`.
    uint32_t getSampleCountsSupported(nerith::RenderFormat format) const override;

    // Chosen by the test.
    nerith::RenderDeviceCapabilities capabilities;
    // Only the name is set by the constructor.
    nerith::RenderDeviceDescription description;
    // Masks that override defaultSampleCounts for the formats listed.
    std::map<nerith::RenderFormat, uint32_t> sampleCounts;
    // Bit 0 set: one sample only, unless a test says otherwise.
    uint32_t defaultSampleCounts = 0x1;
    // createBuffer returns null, as a back end does when the API refuses.
    bool failBufferCreation = false;
    // When set, called at the start of every graphics pipeline creation, on the creating
    // thread (a test holds a pipeline thread there, as a slow compiler would).
    std::function<void()> beforeGraphicsPipeline;

    // Creations and destructions in order: "create buffer#3 size=256 heap=2 flags=0x0",
    // "destroy buffer#3".
    const std::vector<std::string>& events() const { return log->events; }
    // Shared with every object created here. events() reads it without taking the mutex, so read
    // it only while no object is being created or destroyed.
    std::shared_ptr<NullLog> log;
};

// The entry point a test hands to code that expects a render interface. It reports SPIR-V as its
// shader format and one device name.
class NullInterface final : public nerith::RenderInterface {
public:
    NullInterface();
    // Ignores the preferred name. Each call makes a separate device with its own log and
    // numbering.
    std::unique_ptr<nerith::RenderDevice> createDevice(const std::string& preferredDeviceName) override;
    const std::vector<std::string>& getDeviceNames() const override { return deviceNames; }
    const nerith::RenderInterfaceCapabilities& getCapabilities() const override { return capabilities; }

    nerith::RenderInterfaceCapabilities capabilities;
    // The single name that createDevice answers to, whatever the caller asks for.
    std::vector<std::string> deviceNames = {"Null Device"};
};

} // namespace nerith_null
