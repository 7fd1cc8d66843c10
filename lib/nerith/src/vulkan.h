/*
 * Declares the Vulkan back end: one class per abstract type of rhi.h, plus free functions that
 * translate interface values into Vulkan values or make choices (device, queue families, image
 * count, binding-table layout) from plain inputs. Each object keeps its Vulkan handle in a public
 * field and a raw pointer to the VulkanDevice or VulkanCommandQueue it came from, so the back
 * end's classes read each other's handles directly. Command queues are virtual: several can bind
 * to one hardware VulkanQueue, which carries its own mutex. Command lists and swap chains are made
 * by a command queue and keep a pointer to it.
 */
#pragma once
// The Vulkan back end of the render hardware interface, private to nerith: users see the
// abstract classes of rhi.h and create the interface with CreateVulkanInterface. nerith's
// own tests and benchmarks reach these internals through the nerith_vulkan_internals
// target.
#include "nerith/rhi.h"
#include "vulkan_loader.h"
#include "vulkan_memory.h"

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace nerith {

// Forward declarations let earlier declarations hold pointers to classes defined later, such as
// VulkanCommandQueue's set of VulkanSwapChain pointers.
class VulkanInterface;
class VulkanDevice;
class VulkanCommandQueue;
class VulkanPool;
class VulkanTexture;
class VulkanSwapChain;

// Prints "<function> failed with error code 0x%X.\n" to the standard error stream.
void vulkanReportFailure(const char* function, VkResult result);

// Free translators from interface values to Vulkan values. toBufferUsage takes the
// buffer-device-address choice as an argument rather than reading it from a device.
VkFormat toVkFormat(RenderFormat format);
VkImageLayout toImageLayout(RenderTextureLayout layout);
VkBufferUsageFlags toBufferUsage(RenderBufferFlags flags, bool bufferDeviceAddress);
VkImageUsageFlags toImageUsage(RenderTextureFlags flags);
VkImageCreateFlags toImageCreateFlags(const RenderTextureDesc& desc);
bool isDepthFormat(RenderFormat format);

// The subresource range and view type of a texture view over a texture.
struct VulkanViewRange {
    // The view type plus the four counts of a VkImageSubresourceRange; no aspect mask is part of
    // it.
    VkImageViewType viewType;
    uint32_t baseMipLevel;
    uint32_t levelCount;
    uint32_t baseArrayLayer;
    uint32_t layerCount;
};
// Takes only the two descriptions, so it can be computed without a device.
VulkanViewRange computeTextureViewRange(const RenderTextureDesc& texture, const RenderTextureViewDesc& view);
VkComponentSwizzle toComponentSwizzle(RenderSwizzle swizzle);

// Device choice: the device named exactly, else the first of the best type; a device of
// type OTHER is taken only by name. -1 when none is taken.
struct VulkanDeviceCandidate {
    std::string name;
    // The candidate's type is Vulkan's own VkPhysicalDeviceType value.
    VkPhysicalDeviceType type;
};
// A non-negative result indexes devices, so an empty list can only give -1.
int chooseVulkanDevice(const std::vector<VulkanDeviceCandidate>& devices, const std::string& preferredDeviceName);

// Queue family choice for the direct, compute and copy kinds.
struct VulkanQueueFamilyChoice {
    // Queue family indices into the list the choice was made from; all three default to family 0.
    uint32_t direct = 0;
    uint32_t compute = 0;
    uint32_t copy = 0;
};
// Works on the family properties alone, so no device is needed to make the choice.
VulkanQueueFamilyChoice chooseVulkanQueueFamilies(const std::vector<VkQueueFamilyProperties>& families);

// Resources are shared between the queues of all chosen families by concurrent sharing:
// this is the sorted list of distinct families; more than one means CONCURRENT sharing.
std::vector<uint32_t> vulkanSharingFamilies(const VulkanQueueFamilyChoice& choice);

// Prints one "Missing required extension: %s.\n" line per required name absent from
// `available`, then `failureLine` when any was missing; true when none was.
bool checkRequiredExtensions(const std::vector<std::string>& required, const std::set<std::string>& available,
                             const char* failureLine);

class VulkanInterface : public RenderInterface {
public:
    explicit VulkanInterface(const VulkanInterfaceOptions& options);
    ~VulkanInterface() override;
    // The caller owns the returned device, which is built with a raw pointer back to this
    // interface (its renderInterface field), so the interface must outlive it.
    std::unique_ptr<RenderDevice> createDevice(const std::string& preferredDeviceName) override;
    const std::vector<std::string>& getDeviceNames() const override;
    const RenderInterfaceCapabilities& getCapabilities() const override;

    VkInstance instance = VK_NULL_HANDLE;
    VkApplicationInfo appInfo = {};
    RenderInterfaceCapabilities capabilities;
    std::vector<std::string> deviceNames;
    // Held by value, so the options the constructor received need not outlive the interface.
    VulkanInterfaceOptions options;
    // Stays VK_NULL_HANDLE when no debug messenger is made.
    VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
};

// One hardware queue of a family, shared by the virtual queues bound to it.
struct VulkanQueue {
    VkQueue queue = VK_NULL_HANDLE;
    // Held through unique_ptr because std::mutex can be neither copied nor moved, while
    // VulkanQueue lives in a std::vector that moves its elements when it grows.
    std::unique_ptr<std::mutex> mutex;
    // Raw pointers to the virtual queues bound here; bindVirtualQueue and unbindVirtualQueue add
    // and remove them.
    std::set<VulkanCommandQueue*> virtualQueues;
};

// Binds a virtual queue to the least loaded hardware queue of the list (the lowest index
// among equals) and returns that index; unbind removes it again.
uint32_t bindVirtualQueue(std::vector<VulkanQueue>& queues, VulkanCommandQueue* virtualQueue);
// queueIndex must be the index bindVirtualQueue returned for the same virtual queue and the same
// list.
void unbindVirtualQueue(std::vector<VulkanQueue>& queues, uint32_t queueIndex, VulkanCommandQueue* virtualQueue);

class VulkanDevice : public RenderDevice {
public:
    VulkanDevice(VulkanInterface* renderInterface, const std::string& preferredDeviceName);
    ~VulkanDevice() override;
    // Each create method hands the caller an owning unique_ptr, while the objects keep a raw
    // VulkanDevice pointer, so the device must outlive everything it made.
    std::unique_ptr<RenderDescriptorSet> createDescriptorSet(const RenderDescriptorSetDesc& desc) override;
    std::unique_ptr<RenderShader> createShader(const void* data, uint64_t size, const char* entryPointName,
                                               RenderShaderFormat format) override;
    std::unique_ptr<RenderSampler> createSampler(const RenderSamplerDesc& desc) override;
    std::unique_ptr<RenderPipeline> createComputePipeline(const RenderComputePipelineDesc& desc) override;
    std::unique_ptr<RenderPipeline> createGraphicsPipeline(const RenderGraphicsPipelineDesc& desc) override;
    std::unique_ptr<RenderPipeline> createRaytracingPipeline(const RenderRaytracingPipelineDesc& desc,
                                                             const RenderPipeline* previousPipeline) override;
    std::unique_ptr<RenderCommandQueue> createCommandQueue(RenderCommandListType type) override;
    std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc& desc) override;
    std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc& desc) override;
    std::unique_ptr<RenderAccelerationStructure>
    createAccelerationStructure(const RenderAccelerationStructureDesc& desc) override;
    std::unique_ptr<RenderPool> createPool(const RenderPoolDesc& desc) override;
    std::unique_ptr<RenderPipelineLayout> createPipelineLayout(const RenderPipelineLayoutDesc& desc) override;
    std::unique_ptr<RenderCommandFence> createCommandFence() override;
    std::unique_ptr<RenderCommandSemaphore> createCommandSemaphore() override;
    std::unique_ptr<RenderFramebuffer> createFramebuffer(const RenderFramebufferDesc& desc) override;
    std::unique_ptr<RenderQueryPool> createQueryPool(uint32_t queryCount) override;
    // Fills buildInfo in place from the meshes and takes no command list;
    // VulkanCommandList::buildBottomLevelAS later reads the filled record.
    void setBottomLevelASBuildInfo(RenderBottomLevelASBuildInfo& buildInfo, const RenderBottomLevelASMesh* meshes,
                                   uint32_t meshCount, bool preferFastBuild, bool preferFastTrace) override;
    // The top-level counterpart: the filled record is what VulkanCommandList::buildTopLevelAS
    // reads, together with the instances buffer.
    void setTopLevelASBuildInfo(RenderTopLevelASBuildInfo& buildInfo, const RenderTopLevelASInstance* instances,
                                uint32_t instanceCount, bool preferFastBuild, bool preferFastTrace) override;
    // Fills tableInfo in place from the groups, the pipeline and the descriptor sets; nothing is
    // recorded here.
    void setShaderBindingTableInfo(RenderShaderBindingTableInfo& tableInfo, const RenderShaderBindingGroups& groups,
                                   const RenderPipeline* pipeline, RenderDescriptorSet** descriptorSets,
                                   uint32_t descriptorSetCount) override;
    const RenderDeviceCapabilities& getCapabilities() const override;
    const RenderDeviceDescription& getDescription() const override;
    uint32_t getSampleCountsSupported(RenderFormat format) const override;

    // Builds a render pass with one subpass over the given attachments (colour attachments
    // loaded and stored in COLOR_ATTACHMENT_OPTIMAL, the depth attachment after them).
    // The caller owns the result; VK_NULL_HANDLE on failure.
    static VkRenderPass createRenderPass(VulkanDevice* device, const VkFormat* colorAttachmentFormats,
                                         uint32_t colorAttachmentFormatsCount, VkFormat depthAttachmentFormat,
                                         VkSampleCountFlagBits sampleCount);
    // A descriptor pool for one set with the given counts per type.
    static VkDescriptorPool createDescriptorPool(VulkanDevice* device,
                                                 const std::unordered_map<VkDescriptorType, uint32_t>& typeCounts,
                                                 bool updateAfterBind);

    // Sharing of buffers and images between the queue families in use.
    void fillSharing(VkSharingMode& mode, uint32_t& familyCount, const uint32_t*& families) const;

    // The logical device handle that every child object's creation and destruction goes through.
    VkDevice vk = VK_NULL_HANDLE;
    VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
    VulkanInterface* renderInterface = nullptr;
    // The device and memory properties start zeroed.
    VkPhysicalDeviceProperties physicalDeviceProperties = {};
    VkPhysicalDeviceMemoryProperties memoryProperties = {};
    RenderDeviceCapabilities capabilities;
    RenderDeviceDescription description;
    VulkanQueueFamilyChoice queueFamilies;
    std::vector<uint32_t> sharingFamilies;
    std::vector<std::vector<VulkanQueue>> queues;
    // Owned by the device and destroyed with it; buffers and textures hold only raw
    // VulkanAllocation pointers.
    std::unique_ptr<VulkanMemoryAllocator> allocator;
    // The ray tracing and sample location property structs start zeroed.
    VkPhysicalDeviceRayTracingPipelinePropertiesKHR rtPipelineProperties = {};
    VkPhysicalDeviceSampleLocationsPropertiesEXT sampleLocationProperties = {};
    // All three support flags start false.
    bool loadStoreOpNoneSupported = false;
    bool nullDescriptorSupported = false;
    bool indexTypeUint8Supported = false;
    std::unique_ptr<RenderBuffer> nullBuffer;
};

// The command buffer of a Vulkan command list.
VkCommandBuffer vulkanCommandBufferOf(const RenderCommandList* commandList);

class VulkanCommandQueue : public RenderCommandQueue {
public:
    VulkanCommandQueue(VulkanDevice* device, RenderCommandListType type);
    ~VulkanCommandQueue() override;
    // The command list is built with a raw pointer to this queue (VulkanCommandList's
    // constructor), so the queue must outlive its lists.
    std::unique_ptr<RenderCommandList> createCommandList() override;
    // The swap chain keeps a raw commandQueue pointer, and this queue's swapChains set holds raw
    // pointers to swap chains.
    std::unique_ptr<RenderSwapChain> createSwapChain(const RenderSwapChainDesc& desc) override;
    // Waits, lists and signals come as pointer arrays with separate counts.
    void executeCommandLists(const RenderCommandList** commandLists, uint32_t commandListCount,
                             RenderCommandSemaphore** waitSemaphores, uint32_t waitSemaphoreCount,
                             RenderCommandSemaphore** signalSemaphores, uint32_t signalSemaphoreCount,
                             RenderCommandFence* signalFence) override;
    void waitForCommandFence(RenderCommandFence* fence) override;

    VulkanQueue* queue = nullptr;
    VulkanDevice* device = nullptr;
    std::set<VulkanSwapChain*> swapChains;
    uint32_t familyIndex = 0;
    uint32_t queueIndex = 0;
    // UNKNOWN until a type is set.
    RenderCommandListType type = RenderCommandListType::UNKNOWN;
};

class VulkanCommandFence : public RenderCommandFence {
public:
    explicit VulkanCommandFence(VulkanDevice* device);
    ~VulkanCommandFence() override;
    // The Vulkan fence this object wraps; VK_NULL_HANDLE by default.
    VkFence vk = VK_NULL_HANDLE;
    VulkanDevice* device = nullptr;
};

class VulkanCommandSemaphore : public RenderCommandSemaphore {
public:
    explicit VulkanCommandSemaphore(VulkanDevice* device);
    ~VulkanCommandSemaphore() override;
    VkSemaphore vk = VK_NULL_HANDLE;
    VulkanDevice* device = nullptr;
};

// The allocation request of a buffer of a heap type (and whether it gets memory of its
// own), and the usage the heap type adds to the buffer.
VulkanAllocationRequest bufferAllocationRequest(RenderHeapType heapType, bool committed);
// Usage flags that depend only on the heap type, kept apart from toBufferUsage's flag translation.
VkBufferUsageFlags heapTypeBufferUsage(RenderHeapType heapType);

class VulkanBuffer : public RenderBuffer {
public:
    // The constructor takes both the device and a pool pointer, and the same class serves
    // VulkanDevice::createBuffer and VulkanPool::createBuffer.
    VulkanBuffer(VulkanDevice* device, VulkanPool* pool, const RenderBufferDesc& desc);
    ~VulkanBuffer() override;
    void* map(uint32_t subresource, const RenderRange* readRange) override;
    void unmap(uint32_t subresource, const RenderRange* writtenRange) override;
    std::unique_ptr<RenderBufferFormattedView> createBufferFormattedView(RenderFormat format) override;
    void setName(const std::string& name) override;
    uint64_t getDeviceAddress() const override;

    VkBuffer vk = VK_NULL_HANDLE;
    VulkanDevice* device = nullptr;
    VulkanPool* pool = nullptr;
    // A raw pointer, null by default; the memory itself belongs to the device's allocator.
    VulkanAllocation* allocation = nullptr;
    // A copy of the description, so the caller's record need not outlive the buffer.
    RenderBufferDesc desc;
    // Starts at 0, meaning no barrier stages recorded.
    RenderBarrierStages barrierStages = 0;
};

class VulkanBufferFormattedView : public RenderBufferFormattedView {
public:
    // Keeps a raw pointer to its buffer, so the buffer must outlive the view.
    VulkanBufferFormattedView(VulkanBuffer* buffer, RenderFormat format);
    ~VulkanBufferFormattedView() override;
    VkBufferView vk = VK_NULL_HANDLE;
    VulkanBuffer* buffer = nullptr;
};

class VulkanTexture : public RenderTexture {
public:
    // Default construction leaves every handle VK_NULL_HANDLE, every pointer null and ownership
    // false; the fields are then set by whoever builds the texture.
    VulkanTexture() = default;
    VulkanTexture(VulkanDevice* device, VulkanPool* pool, const RenderTextureDesc& desc);
    ~VulkanTexture() override;
    std::unique_ptr<RenderTextureView> createTextureView(const RenderTextureViewDesc& desc) override;
    void setName(const std::string& name) override;
    // Creates the default view over the whole texture; false (with the message) on failure.
    bool createImageView(VkFormat format);
    void releaseImageView();
    void fillSubresourceRange();

    VkImage vk = VK_NULL_HANDLE;
    VkImageView imageView = VK_NULL_HANDLE;
    VkFormat imageFormat = VK_FORMAT_UNDEFINED;
    // Zeroed until set.
    VkImageSubresourceRange imageSubresourceRange = {};
    VulkanDevice* device = nullptr;
    VulkanPool* pool = nullptr;
    VulkanAllocation* allocation = nullptr;
    // A new texture starts in the UNKNOWN layout with no barrier stages.
    RenderTextureLayout textureLayout = RenderTextureLayout::UNKNOWN;
    RenderBarrierStages barrierStages = 0;
    // False unless set, including for default-constructed textures.
    bool ownership = false;
    RenderTextureDesc desc;
};

class VulkanTextureView : public RenderTextureView {
public:
    // Keeps a raw pointer to its texture, so the texture must outlive the view.
    VulkanTextureView(VulkanTexture* texture, const RenderTextureViewDesc& desc);
    // A view with its own aspect mask (a framebuffer's depth-stencil attachment needs both).
    VulkanTextureView(VulkanTexture* texture, const RenderTextureViewDesc& desc, VkImageAspectFlags aspect);
    ~VulkanTextureView() override;
    VkImageView vk = VK_NULL_HANDLE;
    VulkanTexture* texture = nullptr;
    // A copy of the view description.
    RenderTextureViewDesc desc;
};

class VulkanPool : public RenderPool {
public:
    VulkanPool(VulkanDevice* device, const RenderPoolDesc& desc);
    ~VulkanPool() override;
    std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc& desc) override;
    std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc& desc) override;
    // A raw pointer to the memory pool from the allocator.
    VulkanMemoryPool* pool = nullptr;
    VulkanDevice* device = nullptr;
};

class VulkanAccelerationStructure : public RenderAccelerationStructure {
public:
    VulkanAccelerationStructure(VulkanDevice* device, const RenderAccelerationStructureDesc& desc);
    ~VulkanAccelerationStructure() override;
    VkAccelerationStructureKHR vk = VK_NULL_HANDLE;
    VulkanDevice* device = nullptr;
    // UNKNOWN until the constructor sets it from the description.
    RenderAccelerationStructureType type = RenderAccelerationStructureType::UNKNOWN;
};

class VulkanSampler : public RenderSampler {
public:
    VulkanSampler(VulkanDevice* device, const RenderSamplerDesc& desc);
    ~VulkanSampler() override;
    VkSampler vk = VK_NULL_HANDLE;
    VulkanDevice* device = nullptr;
};
// Returns the create info by value, so the translation can run without creating a sampler.
VkSamplerCreateInfo toSamplerCreateInfo(const RenderSamplerDesc& desc);

VkDescriptorType toDescriptorType(RenderDescriptorRangeType type);

// The binding and array element of each descriptor index of a set, and the descriptor
// counts per type its pool needs (with the variable count of a boundless last range).
struct DescriptorSetShape {
    std::vector<uint32_t> indexBase;    // first descriptor index of the index's range
    std::vector<uint32_t> bindingIndex; // the index's range
    std::unordered_map<VkDescriptorType, uint32_t> poolSizes;
    uint32_t variableCount = 0; // 0: no variable-count range
};
// Whether descriptor indexing is in use is an argument, so the shape can be computed without a
// device.
DescriptorSetShape computeDescriptorSetShape(const RenderDescriptorSetDesc& desc, bool descriptorIndexing);

class VulkanDescriptorSetLayout {
public:
    VulkanDescriptorSetLayout(VulkanDevice* device, const RenderDescriptorSetDesc& desc);
    ~VulkanDescriptorSetLayout();
    VkDescriptorSetLayout vk = VK_NULL_HANDLE;
    // The layout bindings kept alongside the Vulkan layout handle.
    std::vector<VkDescriptorSetLayoutBinding> setBindings;
    std::vector<uint32_t> descriptorIndexBases;
    std::vector<uint32_t> descriptorBindingIndices;
    VulkanDevice* device = nullptr;
};

class VulkanDescriptorSet : public RenderDescriptorSet {
public:
    VulkanDescriptorSet(VulkanDevice* device, const RenderDescriptorSetDesc& desc);
    ~VulkanDescriptorSet() override;
    void setBuffer(uint32_t descriptorIndex, const RenderBuffer* buffer, uint64_t bufferSize,
                   const RenderBufferStructuredView* bufferStructuredView,
                   const RenderBufferFormattedView* bufferFormattedView) override;
    void setTexture(uint32_t descriptorIndex, const RenderTexture* texture, RenderTextureLayout textureLayout,
                    const RenderTextureView* textureView) override;
    void setSampler(uint32_t descriptorIndex, const RenderSampler* sampler) override;
    void setAccelerationStructure(uint32_t descriptorIndex,
                                  const RenderAccelerationStructure* accelerationStructure) override;
    // Where descriptor `descriptorIndex` lives: binding number, array element and type.
    bool locate(uint32_t descriptorIndex, uint32_t& binding, uint32_t& arrayElement, VkDescriptorType& type) const;

    VkDescriptorSet vk = VK_NULL_HANDLE;
    // Each set owns its own layout object and, through descriptorPool, its own pool, in line with
    // createDescriptorPool making a pool for one set.
    std::unique_ptr<VulkanDescriptorSetLayout> setLayout;
    VkDescriptorPool descriptorPool = VK_NULL_HANDLE;
    VulkanDevice* device = nullptr;

private:
    // Private: fills the caller's VkWriteDescriptorSet for one descriptor index.
    void write(VkWriteDescriptorSet& write, uint32_t descriptorIndex);
};

class VulkanShader : public RenderShader {
public:
    VulkanShader(VulkanDevice* device, const void* data, uint64_t size, const char* entryPointName,
                 RenderShaderFormat format);
    ~VulkanShader() override;
    VkShaderModule vk = VK_NULL_HANDLE;
    // Copied into a std::string, so the caller's entryPointName pointer need not outlive the
    // shader.
    std::string entryPointName;
    VulkanDevice* device = nullptr;
    RenderShaderFormat format = RenderShaderFormat::UNKNOWN;
};

VkShaderStageFlags toStageFlags(RenderShaderStageFlags stages);

class VulkanPipelineLayout : public RenderPipelineLayout {
public:
    VulkanPipelineLayout(VulkanDevice* device, const RenderPipelineLayoutDesc& desc);
    ~VulkanPipelineLayout() override;
    VkPipelineLayout vk = VK_NULL_HANDLE;
    // Push constant ranges and descriptor set layouts are kept by the layout; the set layouts are
    // owned through unique_ptr.
    std::vector<VkPushConstantRange> pushConstantRanges;
    std::vector<std::unique_ptr<VulkanDescriptorSetLayout>> descriptorSetLayouts;
    VulkanDevice* device = nullptr;
};

class VulkanPipeline : public RenderPipeline {
public:
    // Explicit values for each pipeline kind; Unknown is 0 and is the default of type.
    enum class Type { Unknown = 0, Compute = 1, Graphics = 2, Raytracing = 3 };
    // Stores the device and kind only; vk stays VK_NULL_HANDLE, because this constructor creates
    // no pipeline.
    VulkanPipeline(VulkanDevice* device, Type type) : device(device), type(type) {}
    void setName(const std::string& name) const override;
    // Virtual; VulkanRaytracingPipeline overrides it.
    RenderPipelineProgram getProgram(const std::string& name) const override;
    VkPipeline vk = VK_NULL_HANDLE;
    VulkanDevice* device = nullptr;
    Type type = Type::Unknown;
};

class VulkanComputePipeline : public VulkanPipeline {
public:
    VulkanComputePipeline(VulkanDevice* device, const RenderComputePipelineDesc& desc);
    ~VulkanComputePipeline() override;
};

// The fixed-function state a graphics pipeline description turns into; computed apart
// from pipeline creation so the translation can be checked on its own.
struct VulkanGraphicsState {
    std::vector<VkVertexInputBindingDescription> bindings;
    std::vector<VkVertexInputAttributeDescription> attributes;
    VkPipelineInputAssemblyStateCreateInfo inputAssembly = {};
    VkPipelineViewportStateCreateInfo viewport = {};
    VkPipelineRasterizationStateCreateInfo rasterization = {};
    VkPipelineMultisampleStateCreateInfo multisample = {};
    VkPipelineDepthStencilStateCreateInfo depthStencil = {};
    std::vector<VkPipelineColorBlendAttachmentState> blendAttachments;
    VkPipelineColorBlendStateCreateInfo colorBlend = {};
    std::vector<VkDynamicState> dynamicStates;
};
// Fills state in place from the description and takes no device.
void translateGraphicsState(const RenderGraphicsPipelineDesc& desc, VulkanGraphicsState& state);

class VulkanGraphicsPipeline : public VulkanPipeline {
public:
    VulkanGraphicsPipeline(VulkanDevice* device, const RenderGraphicsPipelineDesc& desc);
    ~VulkanGraphicsPipeline() override;
    // A render pass held by the graphics pipeline itself; VK_NULL_HANDLE by default.
    VkRenderPass renderPass = VK_NULL_HANDLE;
};

class VulkanRaytracingPipeline : public VulkanPipeline {
public:
    VulkanRaytracingPipeline(VulkanDevice* device, const RenderRaytracingPipelineDesc& desc);
    ~VulkanRaytracingPipeline() override;
    RenderPipelineProgram getProgram(const std::string& name) const override;
    // Programs by name for the raytracing getProgram override.
    std::unordered_map<std::string, RenderPipelineProgram> nameProgramMap;
    uint32_t groupCount = 0;
    uint32_t descriptorSetCount = 0;
};

class VulkanFramebuffer : public RenderFramebuffer {
public:
    VulkanFramebuffer(VulkanDevice* device, const RenderFramebufferDesc& desc);
    ~VulkanFramebuffer() override;
    uint32_t getWidth() const override;
    uint32_t getHeight() const override;
    VulkanDevice* device = nullptr;
    VkFramebuffer vk = VK_NULL_HANDLE;
    VkRenderPass renderPass = VK_NULL_HANDLE;
    // Raw const pointers to the attachment textures, which must outlive the framebuffer;
    // depthAttachment is null by default.
    std::vector<const VulkanTexture*> colorAttachments;
    const VulkanTexture* depthAttachment = nullptr;
    // Views the framebuffer made for itself: an attachment takes a single mip level, and a
    // depth-stencil attachment both aspects, where the given or default view has more.
    std::vector<std::unique_ptr<VulkanTextureView>> colorAttachmentViews;
    std::unique_ptr<VulkanTextureView> depthStencilView;
    bool depthAttachmentReadOnly = false;
    // Both start at 0.
    uint32_t width = 0;
    uint32_t height = 0;
};

// Ticks to nanoseconds: (ticks x floor(period x 65536)) >> 16 over the full 128-bit product.
uint64_t timestampTicksToNanoseconds(uint64_t ticks, float timestampPeriod);

class VulkanQueryPool : public RenderQueryPool {
public:
    VulkanQueryPool(VulkanDevice* device, uint32_t queryCount);
    ~VulkanQueryPool() override;
    void queryResults() override;
    const uint64_t* getResults() const override;
    uint32_t getCount() const override;
    VulkanDevice* device = nullptr;
    VkQueryPool vk = VK_NULL_HANDLE;
    // The query values kept by the pool.
    std::vector<uint64_t> results;
};

// Pipeline stages of a set of barrier stages, as the source or destination of a barrier.
VkPipelineStageFlags barrierSourceStages(RenderBarrierStages stages, bool geometryShader, bool raytracing);
// The geometryShader and raytracing arguments are passed in by the caller rather than read from a
// device.
VkPipelineStageFlags barrierDestinationStages(RenderBarrierStages stages, bool geometryShader, bool raytracing);

class VulkanCommandList : public RenderCommandList {
public:
    // The list keeps a raw pointer to the queue it was made from.
    explicit VulkanCommandList(VulkanCommandQueue* queue);
    ~VulkanCommandList() override;
    void begin() override;
    void end() override;
    void barriers(RenderBarrierStages stages, const RenderBufferBarrier* bufferBarriers, uint32_t bufferBarriersCount,
                  const RenderTextureBarrier* textureBarriers, uint32_t textureBarriersCount) override;
    void dispatch(uint32_t threadGroupCountX, uint32_t threadGroupCountY, uint32_t threadGroupCountZ) override;
    void traceRays(uint32_t width, uint32_t height, uint32_t depth, RenderBufferReference shaderBindingTable,
                   const RenderShaderBindingGroupsInfo& shaderBindingGroupsInfo) override;
    void drawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount, uint32_t startVertexLocation,
                       uint32_t startInstanceLocation) override;
    void drawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount, uint32_t startIndexLocation,
                              int32_t baseVertexLocation, uint32_t startInstanceLocation) override;
    void setPipeline(const RenderPipeline* pipeline) override;
    void setComputePipelineLayout(const RenderPipelineLayout* pipelineLayout) override;
    void setComputePushConstants(uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) override;
    void setComputeDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) override;
    void setGraphicsPipelineLayout(const RenderPipelineLayout* pipelineLayout) override;
    void setGraphicsPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) override;
    void setGraphicsDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) override;
    void setGraphicsRootDescriptor(RenderBufferReference bufferReference, uint32_t rootDescriptorIndex) override;
    void setRaytracingPipelineLayout(const RenderPipelineLayout* pipelineLayout) override;
    void setRaytracingPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) override;
    void setRaytracingDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) override;
    void setIndexBuffer(const RenderIndexBufferView* view) override;
    void setVertexBuffers(uint32_t startSlot, const RenderVertexBufferView* views, uint32_t viewCount,
                          const RenderInputSlot* inputSlots) override;
    void setViewports(const RenderViewport* viewports, uint32_t count) override;
    void setScissors(const RenderRect* scissorRects, uint32_t count) override;
    void setFramebuffer(const RenderFramebuffer* framebuffer) override;
    void setDepthBias(float depthBias, float depthBiasClamp, float slopeScaledDepthBias) override;
    void clearColor(uint32_t attachmentIndex, RenderColor colorValue, const RenderRect* clearRects,
                    uint32_t clearRectsCount) override;
    void clearDepth(bool clearDepth, bool clearStencil, float depthValue, uint32_t stencilValue,
                    const RenderRect* clearRects, uint32_t clearRectsCount) override;
    void copyBufferRegion(RenderBufferReference dstBuffer, RenderBufferReference srcBuffer, uint64_t size) override;
    void copyTextureRegion(const RenderTextureCopyLocation& dstLocation, const RenderTextureCopyLocation& srcLocation,
                           uint32_t dstX, uint32_t dstY, uint32_t dstZ, const RenderBox* srcBox) override;
    void copyBuffer(const RenderBuffer* dstBuffer, const RenderBuffer* srcBuffer) override;
    void copyTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) override;
    void resolveTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) override;
    void resolveTextureRegion(const RenderTexture* dstTexture, uint32_t dstX, uint32_t dstY,
                              const RenderTexture* srcTexture, const RenderRect* srcRect,
                              RenderResolveMode resolveMode) override;
    void buildBottomLevelAS(const RenderAccelerationStructure* dstAccelerationStructure,
                            RenderBufferReference scratchBuffer,
                            const RenderBottomLevelASBuildInfo& buildInfo) override;
    void buildTopLevelAS(const RenderAccelerationStructure* dstAccelerationStructure,
                         RenderBufferReference scratchBuffer, RenderBufferReference instancesBuffer,
                         const RenderTopLevelASBuildInfo& buildInfo) override;
    void discardTexture(const RenderTexture* texture) override;
    void resetQueryPool(const RenderQueryPool* queryPool, uint32_t queryFirstIndex, uint32_t queryCount) override;
    void writeTimestamp(const RenderQueryPool* queryPool, uint32_t queryIndex) override;

    VkCommandBuffer vk = VK_NULL_HANDLE;
    VkCommandPool commandPool = VK_NULL_HANDLE;
    VulkanDevice* device = nullptr;
    VulkanCommandQueue* queue = nullptr;
    // Null until a framebuffer is set.
    const VulkanFramebuffer* targetFramebuffer = nullptr;
    // Null until the matching layout setter is called.
    const VulkanPipelineLayout* activeComputePipelineLayout = nullptr;
    const VulkanPipelineLayout* activeGraphicsPipelineLayout = nullptr;
    const VulkanPipelineLayout* activeRaytracingPipelineLayout = nullptr;
    // VK_NULL_HANDLE by default.
    VkRenderPass activeRenderPass = VK_NULL_HANDLE;

    // Begins the bound framebuffer's render pass unless one is open.
    void checkActiveRenderPass();

private:
    // Returns a reference into storage the list keeps, not a new vector.
    const std::vector<VkClearRect>& clearRectsFor(const RenderRect* clearRects, uint32_t clearRectsCount) const;
    void endActiveRenderPass();
    // The layout is passed in explicitly rather than read from the active layout fields.
    void pushConstants(const VulkanPipelineLayout* layout, VkShaderStageFlags stageMask, uint32_t rangeIndex,
                       const void* data, uint32_t offset, uint32_t size);
    void bindDescriptorSet(VkPipelineBindPoint bindPoint, const VulkanPipelineLayout* layout,
                           RenderDescriptorSet* descriptorSet, uint32_t setIndex);
};

// The number of swap-chain images for a request and the surface's limits; a maximum of 0
// means the surface sets no maximum.
uint32_t chooseSwapChainImageCount(uint32_t requested, uint32_t minImageCount, uint32_t maxImageCount);

class VulkanSwapChain : public RenderSwapChain {
public:
    VulkanSwapChain(VulkanCommandQueue* commandQueue, const RenderSwapChainDesc& desc);
    ~VulkanSwapChain() override;
    bool present(uint32_t textureIndex, RenderCommandSemaphore** waitSemaphores, uint32_t waitSemaphoreCount) override;
    void wait() override;
    bool resize() override;
    bool needsResize() const override;
    void setVsyncEnabled(bool vsyncEnabled) override;
    bool isVsyncEnabled() const override;
    uint32_t getWidth() const override;
    uint32_t getHeight() const override;
    RenderTexture* getTexture(uint32_t textureIndex) override;
    uint32_t getTextureCount() const override;
    bool acquireTexture(RenderCommandSemaphore* signalSemaphore, uint32_t* textureIndex) override;
    RenderWindow getWindow() const override;
    bool isEmpty() const override;
    uint32_t getRefreshRate() const override;

    // The window's current client size.
    void getWindowSize(uint32_t& width, uint32_t& height) const;
    void releaseSwapChain();

    // A copy of the description.
    RenderSwapChainDesc desc;
    VkSwapchainKHR vk = VK_NULL_HANDLE;
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    VulkanCommandQueue* commandQueue = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    VkSurfaceFormatKHR pickedSurfaceFormat = {};
    VkCompositeAlphaFlagBitsKHR pickedAlphaFlag = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    // Both present modes start as FIFO.
    VkPresentModeKHR createdPresentMode = VK_PRESENT_MODE_FIFO_KHR;
    VkPresentModeKHR requiredPresentMode = VK_PRESENT_MODE_FIFO_KHR;
    // False until set.
    bool immediatePresentModeSupported = false;
    bool mailboxPresentModeSupported = false;
    // Starts at 0.
    uint64_t currentPresentId = 0;
    // Owned by the swap chain through unique_ptr.
    std::vector<std::unique_ptr<VulkanTexture>> textures;
};

// Offsets of the groups of a shader binding table and its total size before rounding.
uint64_t layoutShaderBindingTable(const RenderShaderBindingGroups& groups, uint32_t handleSize,
                                  uint32_t handleAlignment, uint32_t baseAlignment,
                                  RenderShaderBindingGroupsInfo& info);

} // namespace nerith
