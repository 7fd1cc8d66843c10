// Acceleration structures and the build-information records the device fills for them,
// and the layout of shader binding tables.
#include "vulkan.h"

#include <cstring>

namespace nerith {

namespace {

// Turns a buffer reference into a GPU address: the buffer's device address plus the reference's
// byte offset. For example, address 65536 with offset 256 gives 65792. A reference with no buffer
// yields 0.
VkDeviceAddress addressOf(const RenderBufferReference& reference) {
    if (reference.ref == nullptr) {
        return 0;
    }
    return static_cast<const VulkanBuffer*>(reference.ref)->getDeviceAddress() + reference.offset;
}

// Both hints may be set at once. With neither, no preference bit is set and the flags stay 0.
VkBuildAccelerationStructureFlagsKHR buildFlags(bool preferFastBuild, bool preferFastTrace) {
    VkBuildAccelerationStructureFlagsKHR flags = 0;
    if (preferFastBuild) flags |= VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_BUILD_BIT_KHR;
    if (preferFastTrace) flags |= VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_TRACE_BIT_KHR;
    return flags;
}

} // namespace

VulkanAccelerationStructure::VulkanAccelerationStructure(VulkanDevice* owner,
                                                         const RenderAccelerationStructureDesc& desc)
    : device(owner), type(desc.type) {
    VkAccelerationStructureCreateInfoKHR createInfo = {};
    createInfo.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_CREATE_INFO_KHR;
    // The structure lives inside the given buffer, at desc.buffer.offset, and takes desc.size
    // bytes. A reference with no buffer passes VK_NULL_HANDLE.
    createInfo.buffer =
        (desc.buffer.ref != nullptr) ? static_cast<const VulkanBuffer*>(desc.buffer.ref)->vk : VK_NULL_HANDLE;
    createInfo.offset = desc.buffer.offset;
    createInfo.size = desc.size;
    switch (desc.type) {
    case RenderAccelerationStructureType::TOP_LEVEL:
        createInfo.type = VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR;
        break;
    case RenderAccelerationStructureType::BOTTOM_LEVEL:
        createInfo.type = VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR;
        break;
    default: createInfo.type = VK_ACCELERATION_STRUCTURE_TYPE_MAX_ENUM_KHR; break;
    }
    // This entry point is an extension function pointer and is null when it was not loaded. That
    // case is reported as VK_ERROR_EXTENSION_NOT_PRESENT and leaves vk null, which the destructor
    // checks for.
    VkResult res = (vkCreateAccelerationStructureKHR != nullptr)
                       ? vkCreateAccelerationStructureKHR(device->vk, &createInfo, nullptr, &vk)
                       : VK_ERROR_EXTENSION_NOT_PRESENT;
    if (res != VK_SUCCESS) {
        vulkanReportFailure("vkCreateAccelerationStructureKHR", res);
        vk = VK_NULL_HANDLE;
    }
}

VulkanAccelerationStructure::~VulkanAccelerationStructure() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroyAccelerationStructureKHR(device->vk, vk, nullptr);
    }
}

std::unique_ptr<RenderAccelerationStructure>
VulkanDevice::createAccelerationStructure(const RenderAccelerationStructureDesc& desc) {
    return std::make_unique<VulkanAccelerationStructure>(this, desc);
}

void VulkanDevice::setBottomLevelASBuildInfo(RenderBottomLevelASBuildInfo& buildInfo,
                                             const RenderBottomLevelASMesh* meshes, uint32_t meshCount,
                                             bool preferFastBuild, bool preferFastTrace) {
    // buildData is zero-filled raw storage holding one VkAccelerationStructureGeometryKHR per
    // mesh, so every field not set below is zero, such as the index data of unindexed meshes. The
    // records stay in buildInfo after the call returns.
    buildInfo.buildData.assign(sizeof(VkAccelerationStructureGeometryKHR) * meshCount, 0);
    auto* geometries = reinterpret_cast<VkAccelerationStructureGeometryKHR*>(buildInfo.buildData.data());
    // One count is kept per mesh, in mesh order, as the size query expects. The vector is
    // thread_local to reuse capacity and is cleared because it still holds the last call's counts.
    thread_local std::vector<uint32_t> primitiveCounts;
    primitiveCounts.clear();
    uint32_t primitiveTotal = 0;
    for (uint32_t i = 0; i < meshCount; i++) {
        const RenderBottomLevelASMesh& mesh = meshes[i];
        VkAccelerationStructureGeometryKHR& geometry = geometries[i];
        geometry.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR;
        geometry.geometryType = VK_GEOMETRY_TYPE_TRIANGLES_KHR;
        // Every mesh gets NO_DUPLICATE_ANY_HIT, so any-hit shaders run at most once per primitive
        // per ray. Opaque meshes also add the OPAQUE bit.
        geometry.flags = VK_GEOMETRY_NO_DUPLICATE_ANY_HIT_INVOCATION_BIT_KHR;
        if (mesh.isOpaque) geometry.flags |= VK_GEOMETRY_OPAQUE_BIT_KHR;
        VkAccelerationStructureGeometryTrianglesDataKHR& triangles = geometry.geometry.triangles;
        triangles.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_TRIANGLES_DATA_KHR;
        triangles.vertexFormat = toVkFormat(mesh.vertexFormat);
        triangles.vertexData.deviceAddress = addressOf(mesh.vertexBuffer);
        triangles.vertexStride = mesh.vertexStride;
        triangles.maxVertex = mesh.vertexCount - 1;
        uint32_t primitives;
        // Indexed meshes count indexCount / 3 triangles and unindexed ones vertexCount / 3,
        // dropping any remainder. For example, 300 indices give 100 triangles and 10 unindexed
        // vertices give 3.
        if (mesh.indexBuffer.ref != nullptr) {
            // R32_UINT and R16_UINT map to the core index types, and R8_UINT to the extension type
            // VK_INDEX_TYPE_UINT8_EXT.
            switch (mesh.indexFormat) {
            case RenderFormat::R32_UINT: triangles.indexType = VK_INDEX_TYPE_UINT32; break;
            case RenderFormat::R16_UINT: triangles.indexType = VK_INDEX_TYPE_UINT16; break;
            case RenderFormat::R8_UINT: triangles.indexType = VK_INDEX_TYPE_UINT8_EXT; break;
            default: triangles.indexType = VK_INDEX_TYPE_MAX_ENUM; break;
            }
            triangles.indexData.deviceAddress = addressOf(mesh.indexBuffer);
            primitives = mesh.indexCount / 3;
        } else {
            triangles.indexType = VK_INDEX_TYPE_NONE_KHR;
            primitives = mesh.vertexCount / 3;
        }
        primitiveCounts.push_back(primitives);
        primitiveTotal += primitives;
    }

    VkAccelerationStructureBuildGeometryInfoKHR geometryInfo = {};
    geometryInfo.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR;
    geometryInfo.type = VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR;
    geometryInfo.flags = buildFlags(preferFastBuild, preferFastTrace);
    geometryInfo.geometryCount = meshCount;
    geometryInfo.pGeometries = geometries;
    VkAccelerationStructureBuildSizesInfoKHR sizes = {};
    sizes.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_SIZES_INFO_KHR;
    // If the size-query entry point is absent, sizes stays zeroed and both sizes stored below come
    // out 0. The query takes the largest primitive count each geometry will be built with, which
    // here are the exact counts.
    if (vkGetAccelerationStructureBuildSizesKHR != nullptr) {
        vkGetAccelerationStructureBuildSizesKHR(vk, VK_ACCELERATION_STRUCTURE_BUILD_TYPE_DEVICE_KHR, &geometryInfo,
                                                primitiveCounts.data(), &sizes);
    }
    buildInfo.meshCount = meshCount;
    buildInfo.primitiveCount = primitiveTotal;
    buildInfo.preferFastBuild = preferFastBuild;
    buildInfo.preferFastTrace = preferFastTrace;
    // Both sizes are rounded up to a multiple of 256, so a scratch size of 1000 becomes 1024.
    buildInfo.scratchSize = alignUp(sizes.buildScratchSize, 256);
    buildInfo.accelerationStructureSize = alignUp(sizes.accelerationStructureSize, 256);
}

void VulkanDevice::setTopLevelASBuildInfo(RenderTopLevelASBuildInfo& buildInfo,
                                          const RenderTopLevelASInstance* instances, uint32_t instanceCount,
                                          bool preferFastBuild, bool preferFastTrace) {
    // Each record must match the 64-byte instance layout the GPU reads from instancesBufferData: a
    // 48-byte 3x4 transform, two 32-bit words of packed fields and an 8-byte structure address.
    static_assert(sizeof(VkAccelerationStructureInstanceKHR) == 64);
    buildInfo.instancesBufferData.assign(sizeof(VkAccelerationStructureInstanceKHR) * instanceCount, 0);
    auto* records = reinterpret_cast<VkAccelerationStructureInstanceKHR*>(buildInfo.instancesBufferData.data());
    for (uint32_t i = 0; i < instanceCount; i++) {
        const RenderTopLevelASInstance& instance = instances[i];
        VkAccelerationStructureInstanceKHR& record = records[i];
        // Copies the twelve floats of the row-major 3x4 transform, so instance.transform must hold
        // at least 48 bytes.
        memcpy(record.transform.matrix, instance.transform, sizeof(record.transform.matrix));
        // The custom index and the binding-table offset are 24-bit fields, and mask and flags are
        // 8-bit fields, so each value is cut to its width. For example, an instanceID of 16777221
        // keeps only 5.
        record.instanceCustomIndex = instance.instanceID & 0xFFFFFF;
        record.mask = instance.instanceMask & 0xFF;
        record.instanceShaderBindingTableRecordOffset = instance.instanceContributionToHitGroupIndex & 0xFFFFFF;
        // cullDisable is used as the raw instance flag byte, so a value of 1 sets bit 0, the
        // triangle-facing cull-disable flag.
        record.flags = instance.cullDisable & 0xFF;
        // The bottom-level structure is referenced by the device address of its buffer plus
        // offset, and a reference with no buffer gives 0.
        record.accelerationStructureReference = addressOf(instance.bottomLevelAS);
    }

    VkAccelerationStructureGeometryKHR geometry = {};
    geometry.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR;
    geometry.geometryType = VK_GEOMETRY_TYPE_INSTANCES_KHR;
    geometry.geometry.instances.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_INSTANCES_DATA_KHR;
    // arrayOfPointers is false because the records are packed back to back, 64 bytes apart.
    geometry.geometry.instances.arrayOfPointers = VK_FALSE;
    VkAccelerationStructureBuildGeometryInfoKHR geometryInfo = {};
    geometryInfo.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR;
    geometryInfo.type = VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR;
    geometryInfo.flags = buildFlags(preferFastBuild, preferFastTrace);
    geometryInfo.geometryCount = 1;
    geometryInfo.pGeometries = &geometry;
    VkAccelerationStructureBuildSizesInfoKHR sizes = {};
    sizes.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_SIZES_INFO_KHR;
    // The size is queried for one instances geometry whose count is instanceCount. Without the
    // query function the sizes stay 0.
    if (vkGetAccelerationStructureBuildSizesKHR != nullptr) {
        vkGetAccelerationStructureBuildSizesKHR(vk, VK_ACCELERATION_STRUCTURE_BUILD_TYPE_DEVICE_KHR, &geometryInfo,
                                                &instanceCount, &sizes);
    }
    buildInfo.instanceCount = instanceCount;
    buildInfo.preferFastBuild = preferFastBuild;
    buildInfo.preferFastTrace = preferFastTrace;
    buildInfo.scratchSize = alignUp(sizes.buildScratchSize, 256);
    buildInfo.accelerationStructureSize = alignUp(sizes.accelerationStructureSize, 256);
}

uint64_t layoutShaderBindingTable(const RenderShaderBindingGroups& groups, uint32_t handleSize,
                                  uint32_t handleAlignment, uint32_t baseAlignment,
                                  RenderShaderBindingGroupsInfo& info) {
    // Each record takes stride bytes: the handle size rounded up to handleAlignment, then up to
    // baseAlignment. For example, a 32-byte handle with alignments 32 and 64 gives a stride of 64.
    const uint32_t stride = uint32_t(alignUp(alignUp(handleSize, handleAlignment), baseAlignment));
    uint64_t total = 0;
    const RenderShaderBindingGroup* inputs[4] = {&groups.rayGen, &groups.miss, &groups.hitGroup, &groups.callable};
    RenderShaderBindingGroupInfo* outputs[4] = {&info.rayGen, &info.miss, &info.hitGroup, &info.callable};
    // Regions are laid out in the order rayGen, miss, hitGroup, callable. Each size is a whole
    // number of strides, so every offset is a multiple of baseAlignment. For example, with stride
    // 64, one rayGen and two miss programs give rayGen at 0 with size 64, miss at 64 with size
    // 128, and a total of 192.
    for (int i = 0; i < 4; i++) {
        if (inputs[i]->pipelineProgramsCount > 0) {
            outputs[i]->offset = total;
            outputs[i]->size = uint64_t(inputs[i]->pipelineProgramsCount) * stride;
            outputs[i]->stride = stride;
            outputs[i]->startIndex = 0;
            total += outputs[i]->size;
        } else {
            *outputs[i] = RenderShaderBindingGroupInfo();
        }
    }
    return total;
}

} // namespace nerith
