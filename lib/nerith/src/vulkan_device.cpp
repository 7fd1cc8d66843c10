/*
 * Creates the Vulkan instance and logical device, and reports what the chosen device can do.
 * VulkanInterface loads the loader library, checks and enables the instance extensions, optionally
 * adds validation with a debug messenger, and lists the names of the physical devices.
 * VulkanDevice then picks a physical device by type score or preferred name. It queries optional
 * extension features through a pNext chain, then re-chains only the usable records to enable them.
 * It picks direct, compute and copy queue families, creates up to four queues per distinct family,
 * and fills the capability and description records. The free helper functions hold the selection
 * rules so they can be run on plain property lists.
 */
#include "vulkan.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

namespace nerith {

namespace {

// Every name here is both checked for presence and enabled on the instance; a missing one stops
// instance creation.
const char* const RequiredInstanceExtensions[] = {"VK_KHR_surface", "VK_KHR_xlib_surface"};

// Each of these that the physical device lists is enabled on the logical device; absent ones are
// skipped without error.
const char* const OptionalDeviceExtensions[] = {
    "VK_EXT_descriptor_indexing",
    "VK_EXT_scalar_block_layout",
    "VK_EXT_robustness2",
    "VK_KHR_buffer_device_address",
    "VK_KHR_sampler_mirror_clamp_to_edge",
    "VK_KHR_acceleration_structure",
    "VK_KHR_ray_tracing_pipeline",
    "VK_KHR_pipeline_library",
    "VK_KHR_deferred_host_operations",
    "VK_EXT_sample_locations",
    "VK_EXT_load_store_op_none",
    "VK_KHR_present_id",
    "VK_KHR_present_wait",
    "VK_GOOGLE_display_timing",
    "VK_KHR_portability_subset",
    "VK_EXT_index_type_uint8",
};

// userData is the VulkanInterface passed as pUserData when the messenger info was built. Messages
// go to the options callback when one is set, otherwise to stderr.
VKAPI_ATTR VkBool32 VKAPI_CALL debugMessengerCallback(VkDebugUtilsMessageSeverityFlagBitsEXT,
                                                      VkDebugUtilsMessageTypeFlagsEXT,
                                                      const VkDebugUtilsMessengerCallbackDataEXT* data,
                                                      void* userData) {
    auto* renderInterface = static_cast<VulkanInterface*>(userData);
    const char* message = (data != nullptr && data->pMessage != nullptr) ? data->pMessage : "";
    if (renderInterface->options.validationMessage) {
        renderInterface->options.validationMessage(message);
    } else {
        fprintf(stderr, "%s\n", message);
    }
    // Returning VK_FALSE tells the layer not to abort the Vulkan call that raised the message.
    return VK_FALSE;
}

// Discrete GPUs rank above integrated, then virtual, then CPU. Any other type scores zero and
// cannot win on score alone.
uint32_t deviceTypeScore(VkPhysicalDeviceType type) {
    switch (type) {
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: return 3;
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: return 4;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU: return 2;
    case VK_PHYSICAL_DEVICE_TYPE_CPU: return 1;
    default: return 0;
    }
}

RenderDeviceType toRenderDeviceType(VkPhysicalDeviceType type) {
    switch (type) {
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: return RenderDeviceType::INTEGRATED;
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: return RenderDeviceType::DISCRETE;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU: return RenderDeviceType::VIRTUAL;
    case VK_PHYSICAL_DEVICE_TYPE_CPU: return RenderDeviceType::CPU;
    default: return RenderDeviceType::UNKNOWN;
    }
}

// Accepts VK_PHYSICAL_DEVICE_TYPE_OTHER through VK_PHYSICAL_DEVICE_TYPE_CPU by numeric value;
// larger values are rejected.
bool isKnownDeviceType(VkPhysicalDeviceType type) {
    return uint32_t(type) <= uint32_t(VK_PHYSICAL_DEVICE_TYPE_CPU);
}

} // namespace

// Prints the result code in hexadecimal; it does not stop or throw.
void vulkanReportFailure(const char* function, VkResult result) {
    fprintf(stderr, "%s failed with error code 0x%X.\n", function, unsigned(result));
}

// With candidates [integrated, discrete] the scores are 3 then 4, so index 1 is chosen. A name
// match is taken at once and ends the search even if a later device scores higher. Equal scores
// keep the earlier device. Returns -1 if nothing scores above zero and no name matches.
int chooseVulkanDevice(const std::vector<VulkanDeviceCandidate>& devices, const std::string& preferredDeviceName) {
    int chosen = -1;
    uint32_t bestScore = 0;
    for (size_t i = 0; i < devices.size(); i++) {
        const VulkanDeviceCandidate& device = devices[i];
        if (!isKnownDeviceType(device.type)) {
            continue;
        }
        const uint32_t score = deviceTypeScore(device.type);
        const bool byName = (device.name == preferredDeviceName);
        // The strict greater-than keeps the first of equally scored devices.
        if ((score > bestScore) || byName) {
            chosen = int(i);
            bestScore = score;
            if (byName) {
                break;
            }
        }
    }
    return chosen;
}

// For each of direct, compute and copy, picks the family that has the required bits with the
// fewest flag bits in total, so more specialized families win. For families G|C|T, C|T and T,
// direct gets 0, compute 1 and copy 2.
VulkanQueueFamilyChoice chooseVulkanQueueFamilies(const std::vector<VkQueueFamilyProperties>& families) {
    const VkQueueFlags required[3] = {
        VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT,
        VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT,
        VK_QUEUE_TRANSFER_BIT,
    };
    std::vector<bool> used(families.size(), false);
    uint32_t chosen[3] = {};
    for (int kind = 0; kind < 3; kind++) {
        int best = -1;
        int bestBits = 0;
        for (size_t i = 0; i < families.size(); i++) {
            const VkQueueFlags flags = families[i].queueFlags;
            if ((flags & required[kind]) != required[kind]) {
                continue;
            }
            // Counts every queue flag, not just the three required ones, so extra bits such as
            // sparse binding also make a family less preferred.
            const int bits = std::popcount(uint32_t(flags));
            bool take = false;
            if ((best < 0) || (bits < bestBits)) {
                take = true;
            } else if (bits == bestBits) {
                // On equal bit counts, a family with more queues wins, or else one not yet used by
                // an earlier kind replaces one that was.
                take = (families[i].queueCount > families[size_t(best)].queueCount) || (!used[i] && used[size_t(best)]);
            }
            if (take) {
                best = int(i);
                bestBits = bits;
            }
        }
        // With no matching family the choice falls back to index 0, which the device constructor
        // skips if there are no families at all.
        chosen[kind] = (best < 0) ? 0 : uint32_t(best);
        if (chosen[kind] < used.size()) {
            used[chosen[kind]] = true;
        }
    }
    return {chosen[0], chosen[1], chosen[2]};
}

// Sorts and removes duplicates, so {0, 1, 0} becomes {0, 1}; the size tells fillSharing whether
// resources need concurrent sharing.
std::vector<uint32_t> vulkanSharingFamilies(const VulkanQueueFamilyChoice& choice) {
    std::vector<uint32_t> families = {choice.direct, choice.compute, choice.copy};
    std::sort(families.begin(), families.end());
    families.erase(std::unique(families.begin(), families.end()), families.end());
    return families;
}

// Reports every missing name, not just the first, then prints the failure line once.
bool checkRequiredExtensions(const std::vector<std::string>& required, const std::set<std::string>& available,
                             const char* failureLine) {
    bool missing = false;
    for (const std::string& name : required) {
        if (available.count(name) == 0) {
            fprintf(stderr, "Missing required extension: %s.\n", name.c_str());
            missing = true;
        }
    }
    if (missing) {
        fputs(failureLine, stderr);
    }
    return !missing;
}

// Balances virtual queues by picking the slot with the fewest bound to it, with the lowest index
// winning ties. queues must not be empty, since slot 0 is read unconditionally. The slot's mutex
// is created on first use and kept afterward.
uint32_t bindVirtualQueue(std::vector<VulkanQueue>& queues, VulkanCommandQueue* virtualQueue) {
    uint32_t best = 0;
    for (uint32_t i = 1; i < queues.size(); i++) {
        if (queues[i].virtualQueues.size() < queues[best].virtualQueues.size()) {
            best = i;
        }
    }
    VulkanQueue& queue = queues[best];
    if (!queue.mutex) {
        queue.mutex = std::make_unique<std::mutex>();
    }
    queue.virtualQueues.insert(virtualQueue);
    return best;
}

// An out-of-range index is ignored; erasing a queue that was never bound does nothing.
void unbindVirtualQueue(std::vector<VulkanQueue>& queues, uint32_t queueIndex, VulkanCommandQueue* virtualQueue) {
    if (queueIndex < queues.size()) {
        queues[queueIndex].virtualQueues.erase(virtualQueue);
    }
}

// VulkanInterface

VulkanInterface::VulkanInterface(const VulkanInterfaceOptions& interfaceOptions) : options(interfaceOptions) {
    // Any early return leaves instance unset; CreateVulkanInterface checks for VK_NULL_HANDLE and
    // returns nullptr in that case.
    capabilities.shaderFormat = RenderShaderFormat::SPIRV;
    appInfo.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    appInfo.pApplicationName = "nerith";
    appInfo.applicationVersion = VK_MAKE_VERSION(1, 0, 0);
    appInfo.pEngineName = "nerith";
    appInfo.engineVersion = VK_MAKE_VERSION(1, 0, 0);
    appInfo.apiVersion = VK_API_VERSION_1_2;

    VkResult res = vulkanLoadLibrary(options.libraryName.c_str());
    if (res != VK_SUCCESS) {
        fprintf(stderr, "volkInitialize failed with error code 0x%X.\n", unsigned(res));
        return;
    }

    uint32_t extensionCount = 0;
    // Standard two-call enumeration: first the count, then the array of that size.
    vkEnumerateInstanceExtensionProperties(nullptr, &extensionCount, nullptr);
    std::vector<VkExtensionProperties> extensionProperties(extensionCount);
    vkEnumerateInstanceExtensionProperties(nullptr, &extensionCount, extensionProperties.data());
    std::set<std::string> available;
    for (const VkExtensionProperties& properties : extensionProperties) {
        available.insert(properties.extensionName);
    }

    std::vector<std::string> required(std::begin(RequiredInstanceExtensions), std::end(RequiredInstanceExtensions));
    if (!checkRequiredExtensions(required, available,
                                 "Unable to create instance. Required extensions are missing.\n")) {
        return;
    }

    std::vector<const char*> enabledExtensions(std::begin(RequiredInstanceExtensions),
                                               std::end(RequiredInstanceExtensions));
    std::vector<const char*> enabledLayers;
    VkDebugUtilsMessengerCreateInfoEXT messengerInfo = {};
    messengerInfo.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT;
    messengerInfo.messageSeverity =
        VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    messengerInfo.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                                VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT |
                                VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT;
    messengerInfo.pfnUserCallback = debugMessengerCallback;
    messengerInfo.pUserData = this;
    // The validation layer and debug-utils extension are added only when validation is requested.
    if (options.validation) {
        enabledLayers.push_back("VK_LAYER_KHRONOS_validation");
        enabledExtensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    }

    VkInstanceCreateInfo createInfo = {};
    createInfo.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    // Chaining the messenger info into instance creation also routes messages raised while the
    // instance is created and destroyed.
    createInfo.pNext = options.validation ? &messengerInfo : nullptr;
    createInfo.pApplicationInfo = &appInfo;
    createInfo.enabledLayerCount = uint32_t(enabledLayers.size());
    createInfo.ppEnabledLayerNames = enabledLayers.data();
    createInfo.enabledExtensionCount = uint32_t(enabledExtensions.size());
    createInfo.ppEnabledExtensionNames = enabledExtensions.data();
    res = vkCreateInstance(&createInfo, nullptr, &instance);
    if (res != VK_SUCCESS) {
        vulkanReportFailure("vkCreateInstance", res);
        instance = VK_NULL_HANDLE;
        return;
    }

    vulkanLoadInstance(instance);
    // The function pointer is loaded only after vulkanLoadInstance and may be null, so it is
    // checked before use.
    if (options.validation && (vkCreateDebugUtilsMessengerEXT != nullptr)) {
        vkCreateDebugUtilsMessengerEXT(instance, &messengerInfo, nullptr, &messenger);
    }

    uint32_t deviceCount = 0;
    vkEnumeratePhysicalDevices(instance, &deviceCount, nullptr);
    std::vector<VkPhysicalDevice> physicalDevices(deviceCount);
    vkEnumeratePhysicalDevices(instance, &deviceCount, physicalDevices.data());
    for (VkPhysicalDevice physicalDevice : physicalDevices) {
        VkPhysicalDeviceProperties properties;
        vkGetPhysicalDeviceProperties(physicalDevice, &properties);
        // Uses the same type filter as chooseVulkanDevice, so the listed names come only from
        // devices that can be selected by type.
        if (isKnownDeviceType(properties.deviceType)) {
            deviceNames.emplace_back(properties.deviceName);
        }
    }
}

// The messenger belongs to the instance and must be destroyed before it.
VulkanInterface::~VulkanInterface() {
    if (instance != VK_NULL_HANDLE) {
        if (messenger != VK_NULL_HANDLE) {
            vkDestroyDebugUtilsMessengerEXT(instance, messenger, nullptr);
        }
        vkDestroyInstance(instance, nullptr);
    }
}

// The device constructor reports its own failures; a device whose vk stayed null is discarded
// here.
std::unique_ptr<RenderDevice> VulkanInterface::createDevice(const std::string& preferredDeviceName) {
    auto device = std::make_unique<VulkanDevice>(this, preferredDeviceName);
    if (device->vk == VK_NULL_HANDLE) {
        return nullptr;
    }
    return device;
}

const std::vector<std::string>& VulkanInterface::getDeviceNames() const {
    return deviceNames;
}

const RenderInterfaceCapabilities& VulkanInterface::getCapabilities() const {
    return capabilities;
}

std::unique_ptr<RenderInterface> CreateVulkanInterface(const VulkanInterfaceOptions& options) {
    auto renderInterface = std::make_unique<VulkanInterface>(options);
    if (renderInterface->instance == VK_NULL_HANDLE) {
        return nullptr;
    }
    return renderInterface;
}

std::unique_ptr<RenderInterface> CreateVulkanInterface() {
    return CreateVulkanInterface(VulkanInterfaceOptions());
}

// VulkanDevice

VulkanDevice::VulkanDevice(VulkanInterface* owner, const std::string& preferredDeviceName) : renderInterface(owner) {
    // Every early return below leaves vk unset, which createDevice treats as failure.
    uint32_t deviceCount = 0;
    vkEnumeratePhysicalDevices(renderInterface->instance, &deviceCount, nullptr);
    std::vector<VkPhysicalDevice> physicalDevices(deviceCount);
    vkEnumeratePhysicalDevices(renderInterface->instance, &deviceCount, physicalDevices.data());
    if (physicalDevices.empty()) {
        fprintf(stderr, "Unable to find devices that support Vulkan.\n");
        return;
    }

    std::vector<VulkanDeviceCandidate> candidates;
    std::vector<VkPhysicalDeviceProperties> candidateProperties(physicalDevices.size());
    for (size_t i = 0; i < physicalDevices.size(); i++) {
        vkGetPhysicalDeviceProperties(physicalDevices[i], &candidateProperties[i]);
        // Candidates are built in physical-device order, so the returned index points straight
        // back into physicalDevices and candidateProperties.
        candidates.push_back({candidateProperties[i].deviceName, candidateProperties[i].deviceType});
    }
    const int chosen = chooseVulkanDevice(candidates, preferredDeviceName);
    if (chosen < 0) {
        fprintf(stderr, "Unable to find a device with the required features.\n");
        return;
    }
    physicalDevice = physicalDevices[size_t(chosen)];
    const VkPhysicalDeviceProperties& chosenProperties = candidateProperties[size_t(chosen)];
    description.name = chosenProperties.deviceName;
    description.type = toRenderDeviceType(chosenProperties.deviceType);
    description.vendorId = chosenProperties.vendorID;
    description.driverVersion = chosenProperties.driverVersion;

    uint32_t extensionCount = 0;
    vkEnumerateDeviceExtensionProperties(physicalDevice, nullptr, &extensionCount, nullptr);
    std::vector<VkExtensionProperties> extensionProperties(extensionCount);
    vkEnumerateDeviceExtensionProperties(physicalDevice, nullptr, &extensionCount, extensionProperties.data());
    std::set<std::string> available;
    for (const VkExtensionProperties& properties : extensionProperties) {
        available.insert(properties.extensionName);
    }
    // Extensions the caller requires must all be present; optional ones are collected next and
    // never cause failure.
    if (!checkRequiredExtensions(renderInterface->options.requiredDeviceExtensions, available,
                                 "Unable to create device. Required extensions are missing.\n")) {
        return;
    }
    std::set<std::string> supported;
    for (const char* name : OptionalDeviceExtensions) {
        if (available.count(name) != 0) {
            supported.insert(name);
        }
    }

    // Kept as members; the limits feed the allocator, sample counts and maxTextureSize.
    vkGetPhysicalDeviceProperties(physicalDevice, &physicalDeviceProperties);
    vkGetPhysicalDeviceMemoryProperties(physicalDevice, &memoryProperties);

    // Descriptor indexing, scalar block layout and buffer device addresses are core from
    // Vulkan 1.2 on, so a 1.2 device offers their features even without listing the
    // extension; the feature bits still decide whether they are used.
    const bool core12 = (physicalDeviceProperties.apiVersion >= VK_API_VERSION_1_2);
    const bool hasDescriptorIndexing = core12 || supported.count("VK_EXT_descriptor_indexing");
    const bool hasScalarBlockLayout = core12 || supported.count("VK_EXT_scalar_block_layout");
    const bool hasBufferDeviceAddress = core12 || supported.count("VK_KHR_buffer_device_address");
    const bool hasPresentWait = supported.count("VK_KHR_present_id") && supported.count("VK_KHR_present_wait");
    const bool hasRobustness2 = supported.count("VK_EXT_robustness2") != 0;
    const bool hasRaytracing =
        supported.count("VK_KHR_ray_tracing_pipeline") && supported.count("VK_KHR_acceleration_structure");
    const bool hasIndexTypeUint8 = supported.count("VK_EXT_index_type_uint8") != 0;
    const bool hasSampleLocations = supported.count("VK_EXT_sample_locations") != 0;

    VkPhysicalDeviceDescriptorIndexingFeatures indexingFeatures = {};
    indexingFeatures.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DESCRIPTOR_INDEXING_FEATURES;
    VkPhysicalDeviceScalarBlockLayoutFeatures scalarFeatures = {};
    scalarFeatures.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SCALAR_BLOCK_LAYOUT_FEATURES;
    VkPhysicalDevicePresentIdFeaturesKHR presentIdFeatures = {};
    presentIdFeatures.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PRESENT_ID_FEATURES_KHR;
    VkPhysicalDevicePresentWaitFeaturesKHR presentWaitFeatures = {};
    presentWaitFeatures.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PRESENT_WAIT_FEATURES_KHR;
    VkPhysicalDeviceRobustness2FeaturesEXT robustnessFeatures = {};
    robustnessFeatures.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ROBUSTNESS_2_FEATURES_EXT;
    VkPhysicalDeviceBufferDeviceAddressFeatures addressFeatures = {};
    addressFeatures.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_BUFFER_DEVICE_ADDRESS_FEATURES;
    VkPhysicalDeviceRayTracingPipelineFeaturesKHR rtPipelineFeatures = {};
    rtPipelineFeatures.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_TRACING_PIPELINE_FEATURES_KHR;
    VkPhysicalDeviceAccelerationStructureFeaturesKHR accelerationFeatures = {};
    accelerationFeatures.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_FEATURES_KHR;
    VkPhysicalDeviceIndexTypeUint8FeaturesEXT uint8Features = {};
    uint8Features.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_INDEX_TYPE_UINT8_FEATURES_EXT;

    VkPhysicalDeviceFeatures2 features = {};
    features.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
    void** chainEnd = &features.pNext;
    // Appends a record to the current chain end and clears its own pNext, so a record can be
    // re-chained into a new list without carrying old links.
    auto chain = [&chainEnd](auto& record) {
        record.pNext = nullptr;
        *chainEnd = &record;
        chainEnd = &record.pNext;
    };
    // Only records whose extension (or core 1.2 support) is present are chained, since the driver
    // may not know the others.
    if (hasDescriptorIndexing) chain(indexingFeatures);
    if (hasScalarBlockLayout) chain(scalarFeatures);
    if (hasPresentWait) {
        chain(presentIdFeatures);
        chain(presentWaitFeatures);
    }
    if (hasRobustness2) chain(robustnessFeatures);
    if (hasBufferDeviceAddress) chain(addressFeatures);
    if (hasRaytracing) {
        chain(rtPipelineFeatures);
        chain(accelerationFeatures);
    }
    if (hasIndexTypeUint8) chain(uint8Features);
    // Fills every chained record with the device's support bits, which are then both tested and
    // passed unchanged to device creation.
    vkGetPhysicalDeviceFeatures2(physicalDevice, &features);

    // Ray-tracing and sample-location properties are queried separately, each into its member
    // record, only when their extensions are present.
    if (hasRaytracing) {
        rtPipelineProperties.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_TRACING_PIPELINE_PROPERTIES_KHR;
        VkPhysicalDeviceProperties2 properties2 = {};
        properties2.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2;
        properties2.pNext = &rtPipelineProperties;
        vkGetPhysicalDeviceProperties2(physicalDevice, &properties2);
    }
    if (hasSampleLocations) {
        sampleLocationProperties.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SAMPLE_LOCATIONS_PROPERTIES_EXT;
        VkPhysicalDeviceProperties2 properties2 = {};
        properties2.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2;
        properties2.pNext = &sampleLocationProperties;
        vkGetPhysicalDeviceProperties2(physicalDevice, &properties2);
    }

    // Enable every core feature, and each extension record whose deciding features are
    // present, with its members as the device reported them.
    const bool raytracingEnabled =
        hasRaytracing && rtPipelineFeatures.rayTracingPipeline && accelerationFeatures.accelerationStructure;
    // Descriptor indexing counts as enabled only when partially bound bindings, variable counts
    // and runtime arrays are all supported, the three features descriptor set layouts use for a
    // boundless range.
    const bool descriptorIndexingEnabled = hasDescriptorIndexing && indexingFeatures.descriptorBindingPartiallyBound &&
                                           indexingFeatures.descriptorBindingVariableDescriptorCount &&
                                           indexingFeatures.runtimeDescriptorArray;
    const bool scalarBlockLayoutEnabled = hasScalarBlockLayout && scalarFeatures.scalarBlockLayout;
    const bool presentWaitEnabled = hasPresentWait && presentIdFeatures.presentId && presentWaitFeatures.presentWait;
    // Robustness2 is enabled only for its null-descriptor feature; without it a fallback buffer is
    // created at the end.
    nullDescriptorSupported = hasRobustness2 && robustnessFeatures.nullDescriptor;
    const bool bufferDeviceAddressEnabled = hasBufferDeviceAddress && addressFeatures.bufferDeviceAddress;
    indexTypeUint8Supported = hasIndexTypeUint8 && uint8Features.indexTypeUint8;

    VkPhysicalDeviceFeatures2 enabledFeatures = {};
    enabledFeatures.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
    // Every core feature the device reports is enabled as reported.
    enabledFeatures.features = features.features;
    // Rebuilds the chain from the same records; records left out are not enabled, and chain resets
    // pNext so no link from the query chain survives.
    chainEnd = &enabledFeatures.pNext;
    if (raytracingEnabled) {
        chain(rtPipelineFeatures);
        chain(accelerationFeatures);
    }
    if (descriptorIndexingEnabled) chain(indexingFeatures);
    if (scalarBlockLayoutEnabled) chain(scalarFeatures);
    if (presentWaitEnabled) {
        chain(presentIdFeatures);
        chain(presentWaitFeatures);
    }
    if (nullDescriptorSupported) chain(robustnessFeatures);
    if (bufferDeviceAddressEnabled) chain(addressFeatures);
    if (indexTypeUint8Supported) chain(uint8Features);

    uint32_t familyCount = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice, &familyCount, nullptr);
    std::vector<VkQueueFamilyProperties> familyProperties(familyCount);
    vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice, &familyCount, familyProperties.data());
    queueFamilies = chooseVulkanQueueFamilies(familyProperties);
    sharingFamilies = vulkanSharingFamilies(queueFamilies);

    // One slot list per family; only the sharing families get queues, others stay empty.
    queues.resize(familyCount);
    // Four entries cover the cap of four queues per family below, all at equal priority.
    static const float priorities[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    std::vector<VkDeviceQueueCreateInfo> queueInfos;
    for (uint32_t family : sharingFamilies) {
        // Skips a fallback index 0 when the device has no queue families.
        if (family >= familyCount) {
            continue;
        }
        // E.g. a family with 16 queues gets 4, one with 1 gets 1.
        const uint32_t count = std::min(familyProperties[family].queueCount, 4u);
        queues[family].resize(count);
        VkDeviceQueueCreateInfo queueInfo = {};
        queueInfo.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
        queueInfo.queueFamilyIndex = family;
        queueInfo.queueCount = count;
        queueInfo.pQueuePriorities = priorities;
        queueInfos.push_back(queueInfo);
    }

    // These pointers refer to strings in the options and the supported set, both alive until
    // vkCreateDevice returns.
    std::vector<const char*> enabledExtensions;
    for (const std::string& name : renderInterface->options.requiredDeviceExtensions) {
        enabledExtensions.push_back(name.c_str());
    }
    for (const std::string& name : supported) {
        enabledExtensions.push_back(name.c_str());
    }

    VkDeviceCreateInfo createInfo = {};
    createInfo.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    createInfo.pNext = &enabledFeatures;
    createInfo.queueCreateInfoCount = uint32_t(queueInfos.size());
    createInfo.pQueueCreateInfos = queueInfos.data();
    createInfo.enabledExtensionCount = uint32_t(enabledExtensions.size());
    createInfo.ppEnabledExtensionNames = enabledExtensions.data();
    // On failure vk is reset and construction stops before the allocator and capabilities are
    // filled.
    VkResult res = vkCreateDevice(physicalDevice, &createInfo, nullptr, &vk);
    if (res != VK_SUCCESS) {
        vulkanReportFailure("vkCreateDevice", res);
        vk = VK_NULL_HANDLE;
        return;
    }

    // Fetches a handle for each slot sized above; empty families are skipped by their zero size.
    for (uint32_t family = 0; family < familyCount; family++) {
        for (uint32_t index = 0; index < queues[family].size(); index++) {
            vkGetDeviceQueue(vk, family, index, &queues[family][index].queue);
        }
    }

    // This extension is enabled when listed but is not part of the features chain, so its presence
    // alone decides support.
    loadStoreOpNoneSupported = supported.count("VK_EXT_load_store_op_none") != 0;
    allocator = std::make_unique<VulkanMemoryAllocator>(
        vk, memoryProperties, physicalDeviceProperties.limits.bufferImageGranularity, bufferDeviceAddressEnabled);

    // Takes the largest device-local heap rather than the sum: heaps of 8 GiB device-local and 16
    // GiB host give 8 GiB.
    uint64_t dedicatedMemory = 0;
    for (uint32_t i = 0; i < memoryProperties.memoryHeapCount; i++) {
        if (memoryProperties.memoryHeaps[i].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) {
            dedicatedMemory = std::max<uint64_t>(dedicatedMemory, memoryProperties.memoryHeaps[i].size);
        }
    }
    description.dedicatedVideoMemory = dedicatedMemory;

    // Looks for any memory type that is both device-local and host-visible; together with an
    // integrated GPU this marks the device as UMA.
    bool sharedMemory = false;
    for (uint32_t i = 0; i < memoryProperties.memoryTypeCount; i++) {
        const VkMemoryPropertyFlags flags = memoryProperties.memoryTypes[i].propertyFlags;
        if ((flags & VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT) && (flags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT)) {
            sharedMemory = true;
        }
    }

    capabilities.geometryShader = features.features.geometryShader;
    capabilities.raytracing = raytracingEnabled;
    capabilities.raytracingStateUpdate = false;
    capabilities.sampleLocations = hasSampleLocations && (sampleLocationProperties.sampleLocationSampleCounts != 0);
    capabilities.optionsQueried = true;
    capabilities.programmableSamplePositions = false;
    capabilities.descriptorIndexing = descriptorIndexingEnabled;
    capabilities.scalarBlockLayout = scalarBlockLayoutEnabled;
    capabilities.bufferDeviceAddress = bufferDeviceAddressEnabled;
    capabilities.samplerMirrorClampToEdge = supported.count("VK_KHR_sampler_mirror_clamp_to_edge") != 0;
    capabilities.presentWait = presentWaitEnabled;
    capabilities.displayTiming = supported.count("VK_GOOGLE_display_timing") != 0;
    capabilities.maxTextureSize = physicalDeviceProperties.limits.maxImageDimension2D;
    // More than 0x20000000 bytes, that is 512 MiB, of device-local heap sets this flag.
    capabilities.preferHDR = dedicatedMemory > 0x20000000ull;
    capabilities.triangleFan = true;
    capabilities.dynamicDepthBias = true;
    capabilities.uma = (description.type == RenderDeviceType::INTEGRATED) && sharedMemory;
    capabilities.gpuUploadHeap = capabilities.uma;
    capabilities.baseFeatures = true;

    // The 16-byte default-heap vertex buffer is created only when null descriptors are
    // unavailable.
    if (!nullDescriptorSupported) {
        RenderBufferDesc nullBufferDesc;
        nullBufferDesc.size = 16;
        nullBufferDesc.heapType = RenderHeapType::DEFAULT;
        nullBufferDesc.flags = RenderBufferFlag::VERTEX;
        nullBuffer = createBuffer(nullBufferDesc);
    }
}

// The buffer and allocator use the device handle, so both are released before vkDestroyDevice.
VulkanDevice::~VulkanDevice() {
    nullBuffer.reset();
    allocator.reset();
    if (vk != VK_NULL_HANDLE) {
        vkDestroyDevice(vk, nullptr);
    }
}

// More than one distinct family means resources are shared concurrently across the whole family
// list. With one family, exclusive mode needs no list.
void VulkanDevice::fillSharing(VkSharingMode& mode, uint32_t& familyCount, const uint32_t*& families) const {
    if (sharingFamilies.size() > 1) {
        mode = VK_SHARING_MODE_CONCURRENT;
        familyCount = uint32_t(sharingFamilies.size());
        families = sharingFamilies.data();
    } else {
        mode = VK_SHARING_MODE_EXCLUSIVE;
        familyCount = 0;
        families = nullptr;
    }
}

std::unique_ptr<RenderCommandQueue> VulkanDevice::createCommandQueue(RenderCommandListType type) {
    return std::make_unique<VulkanCommandQueue>(this, type);
}

std::unique_ptr<RenderCommandFence> VulkanDevice::createCommandFence() {
    return std::make_unique<VulkanCommandFence>(this);
}

std::unique_ptr<RenderCommandSemaphore> VulkanDevice::createCommandSemaphore() {
    return std::make_unique<VulkanCommandSemaphore>(this);
}

const RenderDeviceCapabilities& VulkanDevice::getCapabilities() const {
    return capabilities;
}

const RenderDeviceDescription& VulkanDevice::getDescription() const {
    return description;
}

// Returns a VkSampleCountFlags mask; the three listed depth formats use the depth limit, every
// other format the color limit.
uint32_t VulkanDevice::getSampleCountsSupported(RenderFormat format) const {
    const VkPhysicalDeviceLimits& limits = physicalDeviceProperties.limits;
    if ((format == RenderFormat::D32_FLOAT) || (format == RenderFormat::D32_FLOAT_S8_UINT) ||
        (format == RenderFormat::D16_UNORM)) {
        return limits.framebufferDepthSampleCounts;
    }
    return limits.framebufferColorSampleCounts;
}

} // namespace nerith
