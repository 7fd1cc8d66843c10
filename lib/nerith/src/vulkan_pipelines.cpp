/*
 * Turns the interface's shader, pipeline-layout and pipeline descriptions into Vulkan objects.
 * Each wrapper constructor fills create-info structs, calls the matching vkCreate function, and on
 * failure reports it and leaves its handle VK_NULL_HANDLE; destructors destroy only non-null
 * handles, and the device's create methods always hand back the wrapper even when its handle is
 * null. Graphics pipelines pass through translateGraphicsState into per-thread scratch state and
 * get a render pass of their own. Ray tracing pipelines record a name-to-group-index map that
 * getProgram and setShaderBindingTableInfo use to place shader group handles in the table buffer.
 * Scratch storage is thread_local and cleared on each use.
 */
#include "vulkan.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace nerith {

namespace {

// Specialization constants: entry i is constant `index` at byte offset 4 x i.
struct SpecializationData {
    // One map entry per constant; entry i reads the i-th 32-bit word of values.
    std::vector<VkSpecializationMapEntry> entries;
    // Packed constant values, in the same order as entries.
    std::vector<uint32_t> values;
    // Points into entries and values, so the pointer returned by fill is valid only until the next
    // fill or until this object is destroyed.
    VkSpecializationInfo info = {};

    // Rebuilds both vectors from the caller's array and returns info, or nullptr when there are no
    // constants. Example: {index 3, value 7} and {index 9, value 1} give entries {3, 0, 4} and {9,
    // 4, 4}, values [7, 1] and a dataSize of 8.
    const VkSpecializationInfo* fill(const RenderSpecConstant* constants, uint32_t count) {
        entries.clear();
        values.clear();
        // The vectors are cleared before this return, so info still holds stale pointers from an
        // earlier fill but is never handed out in this case.
        if (count == 0) {
            return nullptr;
        }
        for (uint32_t i = 0; i < count; i++) {
            // Every constant is 4 bytes wide; the offset addresses its slot in values.
            entries.push_back({constants[i].index, 4 * i, 4});
            values.push_back(constants[i].value);
        }
        info.mapEntryCount = count;
        info.pMapEntries = entries.data();
        info.dataSize = values.size() * sizeof(uint32_t);
        info.pData = values.data();
        return &info;
    }
};

// Anything not listed, including out-of-range values, becomes VK_BLEND_FACTOR_MAX_ENUM, which
// Vulkan does not accept as a blend factor.
VkBlendFactor toBlendFactor(RenderBlend blend) {
    switch (blend) {
    case RenderBlend::ZERO: return VK_BLEND_FACTOR_ZERO;
    case RenderBlend::ONE: return VK_BLEND_FACTOR_ONE;
    case RenderBlend::SRC_COLOR: return VK_BLEND_FACTOR_SRC_COLOR;
    case RenderBlend::INV_SRC_COLOR: return VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR;
    case RenderBlend::SRC_ALPHA: return VK_BLEND_FACTOR_SRC_ALPHA;
    case RenderBlend::INV_SRC_ALPHA: return VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    case RenderBlend::DEST_ALPHA: return VK_BLEND_FACTOR_DST_ALPHA;
    case RenderBlend::INV_DEST_ALPHA: return VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA;
    case RenderBlend::DEST_COLOR: return VK_BLEND_FACTOR_DST_COLOR;
    case RenderBlend::INV_DEST_COLOR: return VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR;
    case RenderBlend::SRC_ALPHA_SAT: return VK_BLEND_FACTOR_SRC_ALPHA_SATURATE;
    // The blend-factor entries map to the constant-colour factors, whose colour comes from the
    // pipeline's blend constants.
    case RenderBlend::BLEND_FACTOR: return VK_BLEND_FACTOR_CONSTANT_COLOR;
    case RenderBlend::INV_BLEND_FACTOR: return VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_COLOR;
    case RenderBlend::SRC1_COLOR: return VK_BLEND_FACTOR_SRC1_COLOR;
    case RenderBlend::INV_SRC1_COLOR: return VK_BLEND_FACTOR_ONE_MINUS_SRC1_COLOR;
    case RenderBlend::SRC1_ALPHA: return VK_BLEND_FACTOR_SRC1_ALPHA;
    case RenderBlend::INV_SRC1_ALPHA: return VK_BLEND_FACTOR_ONE_MINUS_SRC1_ALPHA;
    default: return VK_BLEND_FACTOR_MAX_ENUM;
    }
}

// Same scheme as toBlendFactor: unlisted values become VK_LOGIC_OP_MAX_ENUM.
VkLogicOp toLogicOp(RenderLogicOperation op) {
    switch (op) {
    case RenderLogicOperation::CLEAR: return VK_LOGIC_OP_CLEAR;
    case RenderLogicOperation::SET: return VK_LOGIC_OP_SET;
    case RenderLogicOperation::COPY: return VK_LOGIC_OP_COPY;
    case RenderLogicOperation::COPY_INVERTED: return VK_LOGIC_OP_COPY_INVERTED;
    case RenderLogicOperation::NOOP: return VK_LOGIC_OP_NO_OP;
    case RenderLogicOperation::INVERT: return VK_LOGIC_OP_INVERT;
    case RenderLogicOperation::AND: return VK_LOGIC_OP_AND;
    case RenderLogicOperation::NAND: return VK_LOGIC_OP_NAND;
    case RenderLogicOperation::OR: return VK_LOGIC_OP_OR;
    case RenderLogicOperation::NOR: return VK_LOGIC_OP_NOR;
    case RenderLogicOperation::XOR: return VK_LOGIC_OP_XOR;
    case RenderLogicOperation::EQUIV: return VK_LOGIC_OP_EQUIVALENT;
    case RenderLogicOperation::AND_REVERSE: return VK_LOGIC_OP_AND_REVERSE;
    case RenderLogicOperation::AND_INVERTED: return VK_LOGIC_OP_AND_INVERTED;
    case RenderLogicOperation::OR_REVERSE: return VK_LOGIC_OP_OR_REVERSE;
    case RenderLogicOperation::OR_INVERTED: return VK_LOGIC_OP_OR_INVERTED;
    default: return VK_LOGIC_OP_MAX_ENUM;
    }
}

// Enumerations whose Vulkan values are the interface's values minus one; values outside
// the known range become the largest enumerant so that the API rejects them.
template <typename VkEnum> VkEnum minusOne(uint32_t value, uint32_t count) {
    // Example with count 8: value 3 becomes VkEnum(2); value 0 or 9 becomes 0x7FFFFFFF. Interface
    // value 0 is therefore always treated as out of range.
    return ((value >= 1) && (value <= count)) ? VkEnum(value - 1) : VkEnum(0x7FFFFFFF);
}

// Converts one face's operations with eight known enumerants each; the compare mask, write mask
// and reference come from desc, so front and back faces always share them.
VkStencilOpState toStencilState(const RenderStencilOpDesc& face, const RenderGraphicsPipelineDesc& desc) {
    VkStencilOpState state = {};
    state.failOp = minusOne<VkStencilOp>(uint32_t(face.failOp), 8);
    state.passOp = minusOne<VkStencilOp>(uint32_t(face.passOp), 8);
    state.depthFailOp = minusOne<VkStencilOp>(uint32_t(face.depthFailOp), 8);
    state.compareOp = minusOne<VkCompareOp>(uint32_t(face.compareFunction), 8);
    state.compareMask = desc.stencilReadMask;
    state.writeMask = desc.stencilWriteMask;
    state.reference = desc.stencilReference;
    return state;
}

} // namespace

// The four raster and compute stages are tested one bit at a time; the ray tracing bits are
// shifted as one block, e.g. RAYGEN 0x10 becomes 0x100, which is VK_SHADER_STAGE_RAYGEN_BIT_KHR.
// Bits of the input outside those tested and outside 0x3F0 are dropped.
VkShaderStageFlags toStageFlags(RenderShaderStageFlags stages) {
    VkShaderStageFlags flags = 0;
    if (stages & RenderShaderStage::VERTEX) flags |= VK_SHADER_STAGE_VERTEX_BIT;
    if (stages & RenderShaderStage::GEOMETRY) flags |= VK_SHADER_STAGE_GEOMETRY_BIT;
    if (stages & RenderShaderStage::PIXEL) flags |= VK_SHADER_STAGE_FRAGMENT_BIT;
    if (stages & RenderShaderStage::COMPUTE) flags |= VK_SHADER_STAGE_COMPUTE_BIT;
    // RAYGEN to CALLABLE (0x10 to 0x200) sit four places below their Vulkan bits.
    flags |= (stages & 0x3F0u) << 4;
    return flags;
}

// Shader

VulkanShader::VulkanShader(VulkanDevice* owner, const void* data, uint64_t size, const char* entryPoint,
                           RenderShaderFormat shaderFormat)
    : entryPointName((entryPoint != nullptr) ? entryPoint : ""), device(owner), format(shaderFormat) {
    // codeSize is the caller's byte count; Vulkan requires it to be a multiple of 4 and pCode to
    // hold SPIR-V words, so data must be SPIR-V whatever the format argument says.
    VkShaderModuleCreateInfo createInfo = {};
    createInfo.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    createInfo.pCode = static_cast<const uint32_t*>(data);
    createInfo.codeSize = size;
    VkResult res = vkCreateShaderModule(device->vk, &createInfo, nullptr, &vk);
    if (res != VK_SUCCESS) {
        vulkanReportFailure("vkCreateShaderModule", res);
        // Resetting the handle makes the destructor skip vkDestroyShaderModule for a module that
        // never existed.
        vk = VK_NULL_HANDLE;
    }
}

VulkanShader::~VulkanShader() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroyShaderModule(device->vk, vk, nullptr);
    }
}

// make_unique never yields null, so a failed module shows up only as the shader's vk being
// VK_NULL_HANDLE.
std::unique_ptr<RenderShader> VulkanDevice::createShader(const void* data, uint64_t size, const char* entryPointName,
                                                         RenderShaderFormat format) {
    return std::make_unique<VulkanShader>(this, data, size, entryPointName, format);
}

// Pipeline layout

VulkanPipelineLayout::VulkanPipelineLayout(VulkanDevice* owner, const RenderPipelineLayoutDesc& desc) : device(owner) {
    // Scratch for the raw handles passed to Vulkan; the set layout objects themselves are owned by
    // descriptorSetLayouts, which keeps them alive with the pipeline layout.
    thread_local std::vector<VkDescriptorSetLayout> setLayouts;
    setLayouts.clear();
    // Ranges are kept in a member with their stage flags translated through toStageFlags.
    for (uint32_t i = 0; i < desc.pushConstantRangesCount; i++) {
        const RenderPushConstantRange& range = desc.pushConstantRanges[i];
        pushConstantRanges.push_back({toStageFlags(range.stageFlags), range.offset, range.size});
    }
    for (uint32_t i = 0; i < desc.descriptorSetDescsCount; i++) {
        // Set layout i becomes descriptor set i of the pipeline layout, because the handle order
        // follows the description order.
        descriptorSetLayouts.push_back(std::make_unique<VulkanDescriptorSetLayout>(device, desc.descriptorSetDescs[i]));
        setLayouts.push_back(descriptorSetLayouts.back()->vk);
    }
    VkPipelineLayoutCreateInfo createInfo = {};
    createInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    createInfo.setLayoutCount = uint32_t(setLayouts.size());
    createInfo.pSetLayouts = setLayouts.data();
    createInfo.pushConstantRangeCount = uint32_t(pushConstantRanges.size());
    createInfo.pPushConstantRanges = pushConstantRanges.data();
    // If this fails, the set layouts built above stay owned by this object and are released by the
    // destructor.
    VkResult res = vkCreatePipelineLayout(device->vk, &createInfo, nullptr, &vk);
    if (res != VK_SUCCESS) {
        vulkanReportFailure("vkCreatePipelineLayout", res);
        vk = VK_NULL_HANDLE;
    }
}

VulkanPipelineLayout::~VulkanPipelineLayout() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroyPipelineLayout(device->vk, vk, nullptr);
    }
    // Cleared only after the pipeline layout is gone, so the set layouts it was built from outlive
    // it.
    descriptorSetLayouts.clear();
}

std::unique_ptr<RenderPipelineLayout> VulkanDevice::createPipelineLayout(const RenderPipelineLayoutDesc& desc) {
    return std::make_unique<VulkanPipelineLayout>(this, desc);
}

// Pipelines

void VulkanPipeline::setName(const std::string&) const {}

// The base version returns program 0 for any name; the ray tracing pipeline overrides it with a
// real lookup.
RenderPipelineProgram VulkanPipeline::getProgram(const std::string&) const {
    return {0};
}

VulkanComputePipeline::VulkanComputePipeline(VulkanDevice* owner, const RenderComputePipelineDesc& desc)
    : VulkanPipeline(owner, Type::Compute) {
    // The specialization pointers only need to live until vkCreateComputePipelines returns, which
    // the per-thread object guarantees.
    thread_local SpecializationData specialization;
    // Both the compute shader and the layout are dereferenced, so desc must name non-null objects
    // created by this Vulkan device.
    const auto* shader = static_cast<const VulkanShader*>(desc.computeShader);
    const auto* layout = static_cast<const VulkanPipelineLayout*>(desc.pipelineLayout);
    VkComputePipelineCreateInfo createInfo = {};
    createInfo.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
    createInfo.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    createInfo.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    createInfo.stage.module = shader->vk;
    createInfo.stage.pName = shader->entryPointName.c_str();
    createInfo.stage.pSpecializationInfo = specialization.fill(desc.specConstants, desc.specConstantsCount);
    createInfo.layout = layout->vk;
    // Created one at a time and without a pipeline cache.
    VkResult res = vkCreateComputePipelines(device->vk, VK_NULL_HANDLE, 1, &createInfo, nullptr, &vk);
    if (res != VK_SUCCESS) {
        vulkanReportFailure("vkCreateComputePipelines", res);
        vk = VK_NULL_HANDLE;
    }
}

// Pipelines whose creation failed hold VK_NULL_HANDLE and are skipped.
VulkanComputePipeline::~VulkanComputePipeline() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroyPipeline(device->vk, vk, nullptr);
    }
}

std::unique_ptr<RenderPipeline> VulkanDevice::createComputePipeline(const RenderComputePipelineDesc& desc) {
    return std::make_unique<VulkanComputePipeline>(this, desc);
}

// Fills state from desc; every vector is cleared first so the per-thread state can be reused.
// colorBlend.pAttachments points into state.blendAttachments, so it stays valid only while that
// vector is unchanged.
void translateGraphicsState(const RenderGraphicsPipelineDesc& desc, VulkanGraphicsState& state) {
    state.bindings.clear();
    state.attributes.clear();
    state.blendAttachments.clear();
    state.dynamicStates.clear();
    for (uint32_t i = 0; i < desc.inputSlotsCount; i++) {
        const RenderInputSlot& slot = desc.inputSlots[i];
        // PER_INSTANCE_DATA advances per instance; every other classification advances per vertex.
        const VkVertexInputRate rate = (slot.classification == RenderInputSlotClassification::PER_INSTANCE_DATA)
                                           ? VK_VERTEX_INPUT_RATE_INSTANCE
                                           : VK_VERTEX_INPUT_RATE_VERTEX;
        // The slot's index is used directly as the Vulkan binding number.
        state.bindings.push_back({slot.index, slot.stride, rate});
    }
    for (uint32_t i = 0; i < desc.inputElementsCount; i++) {
        const RenderInputElement& element = desc.inputElements[i];
        // Attribute location, binding slot, translated format and byte offset within the slot's
        // stride.
        state.attributes.push_back(
            {element.location, element.slotIndex, toVkFormat(element.format), element.alignedByteOffset});
    }

    state.inputAssembly = {};
    state.inputAssembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
    // Six known topologies; interface value 1 becomes Vulkan enumerant 0, and anything outside 1
    // to 6 becomes an invalid enumerant.
    state.inputAssembly.topology = minusOne<VkPrimitiveTopology>(uint32_t(desc.primitiveTopology), 6);
    // Primitive restart is switched on only for line strips and triangle strips.
    state.inputAssembly.primitiveRestartEnable = (desc.primitiveTopology == RenderPrimitiveTopology::LINE_STRIP) ||
                                                 (desc.primitiveTopology == RenderPrimitiveTopology::TRIANGLE_STRIP);

    // Every rasterising pipeline draws through at least one viewport and scissor, even one
    // with neither colour nor depth target (it may write storage resources or count
    // samples); only the count follows the render targets.
    state.viewport = {};
    state.viewport.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
    // Example: renderTargetCount 0 gives one viewport and one scissor, 3 gives three each. The
    // viewport and scissor pointers stay null because both are dynamic states.
    state.viewport.viewportCount = std::max<uint32_t>(desc.renderTargetCount, 1);
    state.viewport.scissorCount = state.viewport.viewportCount;

    state.rasterization = {};
    state.rasterization.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
    // Depth clamping is the inverse of depth clipping: clip disabled means fragments are clamped
    // instead of discarded.
    state.rasterization.depthClampEnable = !desc.depthClipEnabled;
    state.rasterization.rasterizerDiscardEnable = VK_FALSE;
    state.rasterization.polygonMode = VK_POLYGON_MODE_FILL;
    // Three known modes: interface values 1 to 3 become flag values 0 to 2.
    state.rasterization.cullMode = minusOne<VkCullModeFlags>(uint32_t(desc.cullMode), 3);
    state.rasterization.frontFace = (desc.frontFace == RenderFrontFace::COUNTER_CLOCKWISE)
                                        ? VK_FRONT_FACE_COUNTER_CLOCKWISE
                                        : VK_FRONT_FACE_CLOCKWISE;
    // Fixed at 1.0, the only width allowed without the wideLines feature, since line width is not
    // a dynamic state here.
    state.rasterization.lineWidth = 1.0f;
    // With dynamic depth bias the static factors stay zero, because the command buffer supplies
    // them at draw time.
    if (desc.dynamicDepthBiasEnabled) {
        state.rasterization.depthBiasEnable = VK_TRUE;
    } else if ((desc.depthBias != 0) || (desc.depthBiasClamp != 0.0f) || (desc.slopeScaledDepthBias != 0.0f)) {
        state.rasterization.depthBiasEnable = VK_TRUE;
        state.rasterization.depthBiasConstantFactor = float(desc.depthBias);
        state.rasterization.depthBiasClamp = desc.depthBiasClamp;
        state.rasterization.depthBiasSlopeFactor = desc.slopeScaledDepthBias;
    }

    state.multisample = {};
    state.multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
    // The sample count is cast straight to a flag bit, so it must be 1, 2, 4, 8, 16, 32 or 64;
    // e.g. 4 becomes VK_SAMPLE_COUNT_4_BIT.
    state.multisample.rasterizationSamples = VkSampleCountFlagBits(desc.multisampling.sampleCount);
    state.multisample.alphaToCoverageEnable = desc.alphaToCoverageEnabled;

    state.depthStencil = {};
    state.depthStencil.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
    state.depthStencil.depthTestEnable = desc.depthEnabled;
    state.depthStencil.depthWriteEnable = desc.depthWriteEnabled;
    state.depthStencil.depthCompareOp = minusOne<VkCompareOp>(uint32_t(desc.depthFunction), 8);
    // The depth bounds test is left disabled; the bounds are just the full 0 to 1 range.
    state.depthStencil.minDepthBounds = 0.0f;
    state.depthStencil.maxDepthBounds = 1.0f;
    state.depthStencil.stencilTestEnable = desc.stencilEnabled;
    // Both faces are built with the same masks and reference from desc.
    state.depthStencil.front = toStencilState(desc.stencilFrontFace, desc);
    state.depthStencil.back = toStencilState(desc.stencilBackFace, desc);

    // At most eight colour attachments get blend state; targets past the eighth are ignored.
    for (uint32_t i = 0; i < std::min<uint32_t>(desc.renderTargetCount, 8); i++) {
        const RenderBlendDesc& blend = desc.renderTargetBlend[i];
        VkPipelineColorBlendAttachmentState attachment = {};
        attachment.blendEnable = blend.blendEnabled;
        attachment.srcColorBlendFactor = toBlendFactor(blend.srcBlend);
        attachment.dstColorBlendFactor = toBlendFactor(blend.dstBlend);
        // Five known blend operations, translated with the same minus-one rule for colour and
        // alpha.
        attachment.colorBlendOp = minusOne<VkBlendOp>(uint32_t(blend.blendOp), 5);
        attachment.srcAlphaBlendFactor = toBlendFactor(blend.srcBlendAlpha);
        attachment.dstAlphaBlendFactor = toBlendFactor(blend.dstBlendAlpha);
        attachment.alphaBlendOp = minusOne<VkBlendOp>(uint32_t(blend.blendOpAlpha), 5);
        // The write mask is passed through bitwise unchanged, so its bits must already match
        // Vulkan's R, G, B, A bits.
        attachment.colorWriteMask = blend.renderTargetWriteMask;
        state.blendAttachments.push_back(attachment);
    }
    state.colorBlend = {};
    state.colorBlend.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
    state.colorBlend.logicOpEnable = desc.logicOpEnabled;
    // Translated even when logic ops are disabled; an unknown value then still yields
    // VK_LOGIC_OP_MAX_ENUM in the struct.
    state.colorBlend.logicOp = toLogicOp(desc.logicOp);
    // The count comes from the capped vector, so it matches the render pass's colour attachment
    // count built from the same cap.
    state.colorBlend.attachmentCount = uint32_t(state.blendAttachments.size());
    state.colorBlend.pAttachments = state.blendAttachments.data();

    // Viewport and scissor are always dynamic, so command lists must set them before drawing;
    // depth bias is dynamic only on request.
    state.dynamicStates.push_back(VK_DYNAMIC_STATE_VIEWPORT);
    state.dynamicStates.push_back(VK_DYNAMIC_STATE_SCISSOR);
    if (desc.dynamicDepthBiasEnabled) {
        state.dynamicStates.push_back(VK_DYNAMIC_STATE_DEPTH_BIAS);
    }
}

VulkanGraphicsPipeline::VulkanGraphicsPipeline(VulkanDevice* owner, const RenderGraphicsPipelineDesc& desc)
    : VulkanPipeline(owner, Type::Graphics) {
    // Per-thread scratch reused across creations; everything pointed to by the create info must
    // stay alive until vkCreateGraphicsPipelines returns.
    thread_local VulkanGraphicsState state;
    thread_local SpecializationData specialization;
    thread_local std::vector<VkPipelineShaderStageCreateInfo> stages;
    thread_local std::vector<VkSampleLocationEXT> sampleLocations;
    stages.clear();
    sampleLocations.clear();

    // One specialization block is shared by every stage of the pipeline.
    const VkSpecializationInfo* specInfo = specialization.fill(desc.specConstants, desc.specConstantsCount);
    // Null shaders are skipped, so stages holds only the stages present, in vertex, geometry,
    // pixel order.
    auto addStage = [specInfo](const RenderShader* shader, VkShaderStageFlagBits stage) {
        if (shader == nullptr) return;
        const auto* vulkanShader = static_cast<const VulkanShader*>(shader);
        VkPipelineShaderStageCreateInfo info = {};
        info.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
        info.stage = stage;
        info.module = vulkanShader->vk;
        info.pName = vulkanShader->entryPointName.c_str();
        info.pSpecializationInfo = specInfo;
        stages.push_back(info);
    };
    addStage(desc.vertexShader, VK_SHADER_STAGE_VERTEX_BIT);
    addStage(desc.geometryShader, VK_SHADER_STAGE_GEOMETRY_BIT);
    addStage(desc.pixelShader, VK_SHADER_STAGE_FRAGMENT_BIT);

    translateGraphicsState(desc, state);

    // Points into state's binding and attribute vectors filled by translateGraphicsState just
    // above.
    VkPipelineVertexInputStateCreateInfo vertexInput = {};
    vertexInput.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    vertexInput.vertexBindingDescriptionCount = uint32_t(state.bindings.size());
    vertexInput.pVertexBindingDescriptions = state.bindings.data();
    vertexInput.vertexAttributeDescriptionCount = uint32_t(state.attributes.size());
    vertexInput.pVertexAttributeDescriptions = state.attributes.data();

    VkPipelineSampleLocationsStateCreateInfoEXT sampleLocationsState = {};
    if (desc.multisampling.sampleLocationsEnabled) {
        // The coordinate range reported by the device's sample-location properties.
        const float rangeMin = device->sampleLocationProperties.sampleLocationCoordinateRange[0];
        const float rangeMax = device->sampleLocationProperties.sampleLocationCoordinateRange[1];
        // At most sixteen locations are read from the description.
        const uint32_t count = std::min<uint32_t>(desc.multisampling.sampleCount, 16);
        for (uint32_t i = 0; i < count; i++) {
            const RenderMultisampling::Location& location = desc.multisampling.sampleLocations[i];
            // Maps a grid coordinate so that -8 lands on rangeMin and 7 on rangeMax. Example with
            // range 0 to 0.9375: x -8 gives 0, x 0 gives 8 × 0.9375 / 15 = 0.5, x 7 gives 0.9375.
            sampleLocations.push_back({(location.x + 8) * (rangeMax - rangeMin) / 15.0f + rangeMin,
                                       (location.y + 8) * (rangeMax - rangeMin) / 15.0f + rangeMin});
        }
        sampleLocationsState.sType = VK_STRUCTURE_TYPE_PIPELINE_SAMPLE_LOCATIONS_STATE_CREATE_INFO_EXT;
        sampleLocationsState.sampleLocationsEnable = VK_TRUE;
        sampleLocationsState.sampleLocationsInfo.sType = VK_STRUCTURE_TYPE_SAMPLE_LOCATIONS_INFO_EXT;
        sampleLocationsState.sampleLocationsInfo.sampleLocationsPerPixel =
            VkSampleCountFlagBits(desc.multisampling.sampleCount);
        // A one-pixel grid, so the location count equals the per-pixel sample count.
        sampleLocationsState.sampleLocationsInfo.sampleLocationGridSize = {1, 1};
        sampleLocationsState.sampleLocationsInfo.sampleLocationsCount = uint32_t(sampleLocations.size());
        sampleLocationsState.sampleLocationsInfo.pSampleLocations = sampleLocations.data();
        // Chained onto the multisample state; sampleLocationsState is a local, so the link is
        // cleared after pipeline creation.
        state.multisample.pNext = &sampleLocationsState;
    }

    VkPipelineDynamicStateCreateInfo dynamicState = {};
    dynamicState.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
    dynamicState.dynamicStateCount = uint32_t(state.dynamicStates.size());
    dynamicState.pDynamicStates = state.dynamicStates.data();

    // Colour formats are capped at eight, matching the blend attachment cap.
    VkFormat colorFormats[8];
    const uint32_t colorCount = std::min<uint32_t>(desc.renderTargetCount, 8);
    for (uint32_t i = 0; i < colorCount; i++) {
        colorFormats[i] = toVkFormat(desc.renderTargetFormat[i]);
    }
    // Each graphics pipeline builds its own compatible render pass, owned by the pipeline and
    // destroyed with it.
    renderPass = VulkanDevice::createRenderPass(device, colorFormats, colorCount, toVkFormat(desc.depthTargetFormat),
                                                VkSampleCountFlagBits(desc.multisampling.sampleCount));
    if (renderPass == VK_NULL_HANDLE) {
        // The render pass failure has already been reported; the pipeline is left without a Vulkan
        // pipeline.
        return;
    }

    VkGraphicsPipelineCreateInfo createInfo = {};
    createInfo.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
    createInfo.stageCount = uint32_t(stages.size());
    createInfo.pStages = stages.data();
    createInfo.pVertexInputState = &vertexInput;
    createInfo.pInputAssemblyState = &state.inputAssembly;
    createInfo.pViewportState = &state.viewport;
    createInfo.pRasterizationState = &state.rasterization;
    createInfo.pMultisampleState = &state.multisample;
    createInfo.pDepthStencilState = &state.depthStencil;
    createInfo.pColorBlendState = &state.colorBlend;
    createInfo.pDynamicState = &dynamicState;
    // The layout is dereferenced, so desc.pipelineLayout must be a non-null layout from this
    // device.
    createInfo.layout = static_cast<const VulkanPipelineLayout*>(desc.pipelineLayout)->vk;
    createInfo.renderPass = renderPass;
    // Subpass 0 is the only subpass createRenderPass builds.
    createInfo.subpass = 0;
    VkResult res = vkCreateGraphicsPipelines(device->vk, VK_NULL_HANDLE, 1, &createInfo, nullptr, &vk);
    // Cleared so the per-thread state keeps no pointer to this constructor's local
    // sample-locations struct.
    state.multisample.pNext = nullptr;
    if (res != VK_SUCCESS) {
        vulkanReportFailure("vkCreateGraphicsPipelines", res);
        vk = VK_NULL_HANDLE;
    }
}

// Pipeline first, then the render pass it was created against.
VulkanGraphicsPipeline::~VulkanGraphicsPipeline() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroyPipeline(device->vk, vk, nullptr);
    }
    if (renderPass != VK_NULL_HANDLE) {
        vkDestroyRenderPass(device->vk, renderPass, nullptr);
    }
}

std::unique_ptr<RenderPipeline> VulkanDevice::createGraphicsPipeline(const RenderGraphicsPipelineDesc& desc) {
    return std::make_unique<VulkanGraphicsPipeline>(this, desc);
}

// Builds a single-subpass render pass: colour attachments take indices 0 to count-1 and the depth
// attachment, if any, takes index count. Example: two colours and a depth format give colour
// references 0 and 1 and a depth reference 2. Every attachment loads and stores and keeps the same
// initial and final layout, so the pass never clears or transitions images.
VkRenderPass VulkanDevice::createRenderPass(VulkanDevice* device, const VkFormat* colorAttachmentFormats,
                                            uint32_t colorAttachmentFormatsCount, VkFormat depthAttachmentFormat,
                                            VkSampleCountFlagBits sampleCount) {
    thread_local std::vector<VkAttachmentDescription> attachments;
    thread_local std::vector<VkAttachmentReference> colorReferences;
    attachments.clear();
    colorReferences.clear();
    for (uint32_t i = 0; i < colorAttachmentFormatsCount; i++) {
        VkAttachmentDescription attachment = {};
        attachment.format = colorAttachmentFormats[i];
        attachment.samples = sampleCount;
        attachment.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
        attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        // Colour attachments have no stencil aspect, so their stencil operations are don't-care.
        attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
        attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
        attachment.initialLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        attachment.finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        attachments.push_back(attachment);
        colorReferences.push_back({i, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL});
    }
    // Declared outside the depth branch so the pointer stored in subpass stays valid through
    // vkCreateRenderPass.
    VkAttachmentReference depthReference = {};
    VkSubpassDescription subpass = {};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = uint32_t(colorReferences.size());
    subpass.pColorAttachments = colorReferences.data();
    // VK_FORMAT_UNDEFINED means there is no depth attachment.
    if (depthAttachmentFormat != VK_FORMAT_UNDEFINED) {
        VkAttachmentDescription attachment = {};
        attachment.format = depthAttachmentFormat;
        attachment.samples = sampleCount;
        attachment.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
        attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
        attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_STORE;
        attachment.initialLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
        attachment.finalLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
        depthReference = {colorAttachmentFormatsCount, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
        attachments.push_back(attachment);
        subpass.pDepthStencilAttachment = &depthReference;
    }
    VkRenderPassCreateInfo createInfo = {};
    createInfo.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    createInfo.attachmentCount = uint32_t(attachments.size());
    createInfo.pAttachments = attachments.data();
    createInfo.subpassCount = 1;
    createInfo.pSubpasses = &subpass;
    VkRenderPass renderPass = VK_NULL_HANDLE;
    VkResult res = vkCreateRenderPass(device->vk, &createInfo, nullptr, &renderPass);
    if (res != VK_SUCCESS) {
        vulkanReportFailure("vkCreateRenderPass", res);
        // Returns VK_NULL_HANDLE on failure, which the graphics pipeline constructor checks.
        return VK_NULL_HANDLE;
    }
    return renderPass;
}

// Ray tracing

VulkanRaytracingPipeline::VulkanRaytracingPipeline(VulkanDevice* owner, const RenderRaytracingPipelineDesc& desc)
    : VulkanPipeline(owner, Type::Raytracing) {
    const auto* layout = static_cast<const VulkanPipelineLayout*>(desc.pipelineLayout);
    // Unlike compute and graphics, the layout may be null here; the set count is then 0 and the
    // layout handle VK_NULL_HANDLE.
    descriptorSetCount = (layout != nullptr) ? uint32_t(layout->descriptorSetLayouts.size()) : 0;

    std::vector<VkPipelineShaderStageCreateInfo> stages;
    std::vector<VkRayTracingShaderGroupCreateInfoKHR> groups;
    // Held through unique_ptr so each stage's pSpecializationInfo keeps pointing at a fixed object
    // while the vector grows.
    std::vector<std::unique_ptr<SpecializationData>> specializations;
    std::unordered_map<std::string, uint32_t> stageIndices;
    // A general group references one stage and marks the hit-shader slots unused; raygen and miss
    // symbols each get one.
    auto generalGroup = [](uint32_t stage) {
        VkRayTracingShaderGroupCreateInfoKHR group = {};
        group.sType = VK_STRUCTURE_TYPE_RAY_TRACING_SHADER_GROUP_CREATE_INFO_KHR;
        group.type = VK_RAY_TRACING_SHADER_GROUP_TYPE_GENERAL_KHR;
        group.generalShader = stage;
        group.closestHitShader = VK_SHADER_UNUSED_KHR;
        group.anyHitShader = VK_SHADER_UNUSED_KHR;
        group.intersectionShader = VK_SHADER_UNUSED_KHR;
        return group;
    };
    for (uint32_t i = 0; i < desc.librariesCount; i++) {
        const RenderRaytracingPipelineLibrary& library = desc.libraries[i];
        // Every symbol of a library shares the library's shader module and is distinguished by its
        // entry-point name.
        const auto* shader = static_cast<const VulkanShader*>(library.shader);
        for (uint32_t j = 0; j < library.symbolsCount; j++) {
            const RenderRaytracingPipelineLibrarySymbol& symbol = library.symbols[j];
            VkPipelineShaderStageCreateInfo stage = {};
            stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
            switch (symbol.type) {
            case RenderRaytracingSymbolType::RAYGEN: stage.stage = VK_SHADER_STAGE_RAYGEN_BIT_KHR; break;
            case RenderRaytracingSymbolType::MISS: stage.stage = VK_SHADER_STAGE_MISS_BIT_KHR; break;
            case RenderRaytracingSymbolType::CLOSEST_HIT: stage.stage = VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR; break;
            case RenderRaytracingSymbolType::ANY_HIT: stage.stage = VK_SHADER_STAGE_ANY_HIT_BIT_KHR; break;
            case RenderRaytracingSymbolType::INTERSECTION: stage.stage = VK_SHADER_STAGE_INTERSECTION_BIT_KHR; break;
            case RenderRaytracingSymbolType::CALLABLE: stage.stage = VK_SHADER_STAGE_CALLABLE_BIT_KHR; break;
            // An unknown symbol type becomes an invalid stage bit.
            default: stage.stage = VK_SHADER_STAGE_FLAG_BITS_MAX_ENUM; break;
            }
            stage.module = shader->vk;
            // The import name is the entry point inside the module; the export name is what hit
            // groups and getProgram use.
            stage.pName = symbol.importName;
            specializations.push_back(std::make_unique<SpecializationData>());
            stage.pSpecializationInfo = specializations.back()->fill(symbol.specConstants, symbol.specConstantsCount);
            const uint32_t stageIndex = uint32_t(stages.size());
            const std::string exportName = (symbol.exportName != nullptr) ? symbol.exportName : symbol.importName;
            // A repeated export name overwrites the earlier index, so later hit groups resolve to
            // the last stage of that name.
            stageIndices[exportName] = stageIndex;
            stages.push_back(stage);
            if ((symbol.type == RenderRaytracingSymbolType::RAYGEN) ||
                (symbol.type == RenderRaytracingSymbolType::MISS)) {
                // The program for a raygen or miss symbol is the index of its group.
                nameProgramMap[exportName] = {uint32_t(groups.size())};
                groups.push_back(generalGroup(stageIndex));
            }
        }
    }
    // A null or unknown name resolves to VK_SHADER_UNUSED_KHR, leaving that slot of the hit group
    // empty.
    auto stageOf = [&stageIndices](const char* name) {
        if (name == nullptr) return VK_SHADER_UNUSED_KHR;
        auto it = stageIndices.find(name);
        return (it != stageIndices.end()) ? it->second : VK_SHADER_UNUSED_KHR;
    };
    for (uint32_t i = 0; i < desc.hitGroupsCount; i++) {
        const RenderRaytracingPipelineHitGroup& hitGroup = desc.hitGroups[i];
        VkRayTracingShaderGroupCreateInfoKHR group = {};
        group.sType = VK_STRUCTURE_TYPE_RAY_TRACING_SHADER_GROUP_CREATE_INFO_KHR;
        // Every hit group is created as a triangles hit group.
        group.type = VK_RAY_TRACING_SHADER_GROUP_TYPE_TRIANGLES_HIT_GROUP_KHR;
        group.generalShader = VK_SHADER_UNUSED_KHR;
        group.closestHitShader = stageOf(hitGroup.closestHitName);
        group.anyHitShader = stageOf(hitGroup.anyHitName);
        group.intersectionShader = stageOf(hitGroup.intersectionName);
        // Hit groups follow the general groups; e.g. one raygen and two miss symbols use groups 0
        // to 2, so the first hit group is program 3.
        nameProgramMap[hitGroup.hitGroupName] = {uint32_t(groups.size())};
        groups.push_back(group);
    }

    VkRayTracingPipelineCreateInfoKHR createInfo = {};
    createInfo.sType = VK_STRUCTURE_TYPE_RAY_TRACING_PIPELINE_CREATE_INFO_KHR;
    createInfo.stageCount = uint32_t(stages.size());
    createInfo.pStages = stages.data();
    createInfo.groupCount = uint32_t(groups.size());
    createInfo.pGroups = groups.data();
    createInfo.maxPipelineRayRecursionDepth = desc.maxRecursionDepth;
    createInfo.layout = (layout != nullptr) ? layout->vk : VK_NULL_HANDLE;
    // When the extension entry point was not loaded, this reports VK_ERROR_EXTENSION_NOT_PRESENT
    // instead of calling it.
    VkResult res =
        (vkCreateRayTracingPipelinesKHR != nullptr)
            ? vkCreateRayTracingPipelinesKHR(device->vk, VK_NULL_HANDLE, VK_NULL_HANDLE, 1, &createInfo, nullptr, &vk)
            : VK_ERROR_EXTENSION_NOT_PRESENT;
    if (res != VK_SUCCESS) {
        vulkanReportFailure("vkCreateRayTracingPipelinesKHR", res);
        vk = VK_NULL_HANDLE;
        return;
    }
    // Set only after a successful creation; setShaderBindingTableInfo sizes its handle buffer from
    // this count.
    groupCount = uint32_t(groups.size());
}

VulkanRaytracingPipeline::~VulkanRaytracingPipeline() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroyPipeline(device->vk, vk, nullptr);
    }
}

RenderPipelineProgram VulkanRaytracingPipeline::getProgram(const std::string& name) const {
    auto it = nameProgramMap.find(name);
    // Unknown names give program 0, which is also the index of the first group.
    return (it != nameProgramMap.end()) ? it->second : RenderPipelineProgram{0};
}

std::unique_ptr<RenderPipeline> VulkanDevice::createRaytracingPipeline(const RenderRaytracingPipelineDesc& desc,
                                                                       const RenderPipeline*) {
    // The library pipeline argument is ignored.
    return std::make_unique<VulkanRaytracingPipeline>(this, desc);
}

// Fetches the handles of all groups, lays out the four table regions, then copies each requested
// program's handle into its record.
void VulkanDevice::setShaderBindingTableInfo(RenderShaderBindingTableInfo& tableInfo,
                                             const RenderShaderBindingGroups& groups, const RenderPipeline* pipeline,
                                             RenderDescriptorSet**, uint32_t) {
    const auto* raytracingPipeline = static_cast<const VulkanRaytracingPipeline*>(pipeline);
    // Handle size from the device's ray tracing pipeline properties.
    const uint32_t handleSize = rtPipelineProperties.shaderGroupHandleSize;
    thread_local std::vector<uint8_t> handles;
    // One handle per group, e.g. 5 groups with 32-byte handles need 160 bytes.
    handles.resize(size_t(raytracingPipeline->groupCount) * handleSize);
    VkResult res =
        (vkGetRayTracingShaderGroupHandlesKHR != nullptr)
            ? vkGetRayTracingShaderGroupHandlesKHR(vk, raytracingPipeline->vk, 0, raytracingPipeline->groupCount,
                                                   handles.size(), handles.data())
            : VK_ERROR_EXTENSION_NOT_PRESENT;
    if (res != VK_SUCCESS) {
        vulkanReportFailure("vkGetRayTracingShaderGroupHandlesKHR", res);
        return;
    }
    // layoutShaderBindingTable fills the offset and stride of each region in tableInfo.groups and
    // returns the bytes needed.
    const uint64_t total = layoutShaderBindingTable(groups, handleSize, rtPipelineProperties.shaderGroupHandleAlignment,
                                                    rtPipelineProperties.shaderGroupBaseAlignment, tableInfo.groups);
    // Zero-filled, so records that receive no handle stay all zero.
    tableInfo.tableBufferData.assign(alignUp(total, 256), 0);
    // Both arrays list the regions in the same order, so index g pairs an input group with its
    // layout.
    const RenderShaderBindingGroup* inputs[4] = {&groups.rayGen, &groups.miss, &groups.hitGroup, &groups.callable};
    const RenderShaderBindingGroupInfo* layouts[4] = {&tableInfo.groups.rayGen, &tableInfo.groups.miss,
                                                      &tableInfo.groups.hitGroup, &tableInfo.groups.callable};
    for (int g = 0; g < 4; g++) {
        for (uint32_t i = 0; i < inputs[g]->pipelineProgramsCount; i++) {
            const uint32_t program = inputs[g]->pipelinePrograms[i].programIndex;
            // Program indices past the pipeline's group count are skipped, leaving their records
            // zeroed.
            if (program >= raytracingPipeline->groupCount) {
                continue;
            }
            // Record i of region g starts at the region's offset plus i times its stride; only
            // handleSize bytes are written, the rest of the record stays zero.
            memcpy(tableInfo.tableBufferData.data() + layouts[g]->offset + uint64_t(i) * layouts[g]->stride,
                   handles.data() + size_t(program) * handleSize, handleSize);
        }
    }
}

} // namespace nerith
