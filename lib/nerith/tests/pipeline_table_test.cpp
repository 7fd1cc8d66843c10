/*
 * Tests fix how renderer-neutral descriptions become Vulkan values, mostly table-driven with a few
 * stepwise checks. They cover barrier stage masks, graphics pipeline state, vertex input layout,
 * shader stage flags, sampler create info, timestamp tick conversion and swap-chain image counts.
 * Most checks call one translation function per row and compare its result field by field. The
 * graphics test reuses one VulkanGraphicsState across several translateGraphicsState calls, so
 * each later block also shows that a call rewrites the fields it sets from the new description.
 * Out-of-range enum values are cast in to pin the fallback each translation uses.
 */
#include "vulkan.h"

#include <gtest/gtest.h>

using namespace nerith;

TEST(VulkanBarriers, StageMasks) {
    // Expected masks are built from stage groups so each row reads as a union: graphics stages,
    // compute plus ray-tracing stages, and transfer plus host.
    const VkPipelineStageFlags graphics =
        VK_PIPELINE_STAGE_DRAW_INDIRECT_BIT | VK_PIPELINE_STAGE_VERTEX_INPUT_BIT | VK_PIPELINE_STAGE_VERTEX_SHADER_BIT |
        VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT |
        VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    const VkPipelineStageFlags raytracingCompute = VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT |
                                                   VK_PIPELINE_STAGE_RAY_TRACING_SHADER_BIT_KHR |
                                                   VK_PIPELINE_STAGE_ACCELERATION_STRUCTURE_BUILD_BIT_KHR;
    const VkPipelineStageFlags copy = VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_HOST_BIT;
    const VkPipelineStageFlags bottom = VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT;
    struct Case {
        RenderBarrierStages stages;
        bool geometry, raytracing;
        VkPipelineStageFlags source, destination;
    };
    // In every row the destination mask is the source mask plus BOTTOM_OF_PIPE, so an empty stage
    // set gives source 0 but a bottom-only destination. The geometry flag adds the geometry-shader
    // stage only to graphics, and the ray-tracing flag adds ray-tracing and acceleration-structure
    // build only to compute. ALL with both flags off is graphics, compute and copy together.
    const Case cases[] = {
        {0, false, false, 0, bottom},
        {RenderBarrierStage::COPY, false, false, copy, copy | bottom},
        {RenderBarrierStage::GRAPHICS, false, false, graphics, graphics | bottom},
        {RenderBarrierStage::GRAPHICS, true, false, graphics | VK_PIPELINE_STAGE_GEOMETRY_SHADER_BIT,
         graphics | VK_PIPELINE_STAGE_GEOMETRY_SHADER_BIT | bottom},
        {RenderBarrierStage::COMPUTE, false, false, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
         VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | bottom},
        {RenderBarrierStage::COMPUTE, false, true, raytracingCompute, raytracingCompute | bottom},
        {RenderBarrierStage::ALL, false, false, graphics | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | copy,
         graphics | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | copy | bottom},
    };
    for (const Case& c : cases) {
        // The stage set is streamed into the failure message, so a failing row is identified by
        // its stages.
        EXPECT_EQ(barrierSourceStages(c.stages, c.geometry, c.raytracing), c.source) << c.stages;
        EXPECT_EQ(barrierDestinationStages(c.stages, c.geometry, c.raytracing), c.destination) << c.stages;
    }
}

TEST(VulkanPipelines, GraphicsTranslation) {
    VulkanGraphicsState state;
    RenderGraphicsPipelineDesc desc;
    translateGraphicsState(desc, state);
    // No targets at all still rasterises through one viewport and scissor.
    EXPECT_EQ(state.viewport.viewportCount, 1u);
    EXPECT_EQ(state.viewport.scissorCount, 1u);
    EXPECT_FALSE(state.rasterization.depthBiasEnable);
    EXPECT_EQ(state.dynamicStates, (std::vector<VkDynamicState>{VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR}));
    EXPECT_EQ(state.rasterization.frontFace, VK_FRONT_FACE_CLOCKWISE);
    EXPECT_TRUE(state.rasterization.depthClampEnable); // depth clip off

    // The second pass rewrites the same state object. A render target count of 3 sets both the
    // viewport count and the size of the blend attachment list.
    desc.renderTargetCount = 3;
    desc.depthBias = 2;
    // RenderFrontFace(3) is not a named value; the checks below show it translating to clockwise.
    desc.frontFace = RenderFrontFace(3);
    desc.cullMode = RenderCullMode::BACK;
    desc.primitiveTopology = RenderPrimitiveTopology::TRIANGLE_STRIP;
    desc.depthFunction = RenderComparisonFunction::GREATER_EQUAL;
    // The braced values reach passOp, failOp, depthFailOp and compareOp in that order, as the
    // checks below trace.
    desc.stencilFrontFace = {RenderStencilOp::INCREMENT_AND_WRAP, RenderStencilOp::ZERO, RenderStencilOp::INVERT,
                             RenderComparisonFunction::EQUAL};
    // Only attachment 1 gets custom blending. BLEND_FACTOR maps to CONSTANT_COLOR, INV_SRC1_ALPHA
    // to ONE_MINUS_SRC1_ALPHA and REV_SUBTRACT to REVERSE_SUBTRACT, while the 0x5 write mask
    // passes through unchanged.
    desc.renderTargetBlend[1] = {true,
                                 RenderBlend::SRC_ALPHA,
                                 RenderBlend::INV_SRC_ALPHA,
                                 RenderBlendOperation::REV_SUBTRACT,
                                 RenderBlend::BLEND_FACTOR,
                                 RenderBlend::INV_SRC1_ALPHA,
                                 RenderBlendOperation::MAX,
                                 0x5};
    desc.logicOp = RenderLogicOperation::EQUIV;
    // The stencil read mask becomes the front face's compareMask.
    desc.stencilReadMask = 0x3C;
    translateGraphicsState(desc, state);
    EXPECT_EQ(state.viewport.viewportCount, 3u);
    EXPECT_TRUE(state.rasterization.depthBiasEnable);
    // The integer bias 2 becomes the float constant factor 2.0, and this nonzero bias turns depth
    // bias on.
    EXPECT_EQ(state.rasterization.depthBiasConstantFactor, 2.0f);
    EXPECT_EQ(state.rasterization.frontFace, VK_FRONT_FACE_CLOCKWISE);
    EXPECT_EQ(state.rasterization.cullMode, VkCullModeFlags(VK_CULL_MODE_BACK_BIT));
    EXPECT_EQ(state.inputAssembly.topology, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP);
    // A strip topology turns primitive restart on; the fan in the next pass leaves it off.
    EXPECT_TRUE(state.inputAssembly.primitiveRestartEnable);
    EXPECT_EQ(state.depthStencil.depthCompareOp, VK_COMPARE_OP_GREATER_OR_EQUAL);
    EXPECT_EQ(state.depthStencil.front.passOp, VK_STENCIL_OP_INCREMENT_AND_WRAP);
    EXPECT_EQ(state.depthStencil.front.failOp, VK_STENCIL_OP_ZERO);
    EXPECT_EQ(state.depthStencil.front.depthFailOp, VK_STENCIL_OP_INVERT);
    EXPECT_EQ(state.depthStencil.front.compareOp, VK_COMPARE_OP_EQUAL);
    EXPECT_EQ(state.depthStencil.front.compareMask, 0x3Cu);
    ASSERT_EQ(state.blendAttachments.size(), 3u);
    const VkPipelineColorBlendAttachmentState& blend = state.blendAttachments[1];
    EXPECT_TRUE(blend.blendEnable);
    EXPECT_EQ(blend.srcColorBlendFactor, VK_BLEND_FACTOR_SRC_ALPHA);
    EXPECT_EQ(blend.dstColorBlendFactor, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(blend.colorBlendOp, VK_BLEND_OP_REVERSE_SUBTRACT);
    EXPECT_EQ(blend.srcAlphaBlendFactor, VK_BLEND_FACTOR_CONSTANT_COLOR);
    EXPECT_EQ(blend.dstAlphaBlendFactor, VK_BLEND_FACTOR_ONE_MINUS_SRC1_ALPHA);
    EXPECT_EQ(blend.alphaBlendOp, VK_BLEND_OP_MAX);
    EXPECT_EQ(blend.colorWriteMask, 0x5u);
    EXPECT_EQ(state.colorBlend.logicOp, VK_LOGIC_OP_EQUIVALENT);

    desc.primitiveTopology = RenderPrimitiveTopology::TRIANGLE_FAN;
    desc.frontFace = RenderFrontFace::COUNTER_CLOCKWISE;
    // A dynamic depth bias keeps depth bias enabled even at bias 0, and it makes DEPTH_BIAS the
    // last dynamic state.
    desc.dynamicDepthBiasEnabled = true;
    desc.depthBias = 0;
    translateGraphicsState(desc, state);
    EXPECT_EQ(state.inputAssembly.topology, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_FAN);
    EXPECT_FALSE(state.inputAssembly.primitiveRestartEnable);
    EXPECT_EQ(state.rasterization.frontFace, VK_FRONT_FACE_COUNTER_CLOCKWISE);
    EXPECT_TRUE(state.rasterization.depthBiasEnable);
    EXPECT_EQ(state.dynamicStates.back(), VK_DYNAMIC_STATE_DEPTH_BIAS);

    // Topology 9 has no named value; it translates to 0x7FFFFFFF rather than to any real topology.
    desc.primitiveTopology = RenderPrimitiveTopology(9);
    translateGraphicsState(desc, state);
    EXPECT_EQ(uint32_t(state.inputAssembly.topology), 0x7FFFFFFFu);
}

TEST(VulkanPipelines, InputLayoutAndStages) {
    const RenderInputSlot slots[] = {{0, 12, RenderInputSlotClassification::PER_VERTEX_DATA},
                                     {3, 16, RenderInputSlotClassification::PER_INSTANCE_DATA}};
    // For COLOR the values 5, 3 and 4 come out as location 5, binding 3 and offset 4, so the
    // element's slot number is used directly as the Vulkan binding.
    const RenderInputElement elements[] = {{"POSITION", 0, 2, RenderFormat::R32G32B32_FLOAT, 0, 0},
                                           {"COLOR", 0, 5, RenderFormat::R8G8B8A8_UNORM, 3, 4}};
    RenderGraphicsPipelineDesc desc;
    desc.inputSlots = slots;
    desc.inputSlotsCount = 2;
    desc.inputElements = elements;
    desc.inputElementsCount = 2;
    VulkanGraphicsState state;
    translateGraphicsState(desc, state);
    // There is one binding per input slot. The slot index becomes the binding number, the stride
    // passes through, and PER_INSTANCE_DATA selects instance rate.
    ASSERT_EQ(state.bindings.size(), 2u);
    EXPECT_EQ(state.bindings[1].binding, 3u);
    EXPECT_EQ(state.bindings[1].stride, 16u);
    EXPECT_EQ(state.bindings[1].inputRate, VK_VERTEX_INPUT_RATE_INSTANCE);
    ASSERT_EQ(state.attributes.size(), 2u);
    EXPECT_EQ(state.attributes[1].location, 5u);
    EXPECT_EQ(state.attributes[1].binding, 3u);
    EXPECT_EQ(state.attributes[1].format, VK_FORMAT_R8G8B8A8_UNORM);
    EXPECT_EQ(state.attributes[1].offset, 4u);

    // Stage flags translate bit by bit, so a combined mask maps to the union of the matching
    // Vulkan bits, with PIXEL becoming the fragment stage.
    EXPECT_EQ(toStageFlags(RenderShaderStage::PIXEL | RenderShaderStage::COMPUTE),
              VkShaderStageFlags(VK_SHADER_STAGE_FRAGMENT_BIT | VK_SHADER_STAGE_COMPUTE_BIT));
    EXPECT_EQ(toStageFlags(RenderShaderStage::RAYGEN | RenderShaderStage::CALLABLE),
              VkShaderStageFlags(VK_SHADER_STAGE_RAYGEN_BIT_KHR | VK_SHADER_STAGE_CALLABLE_BIT_KHR));
    EXPECT_EQ(toStageFlags(RenderShaderStage::MISS | RenderShaderStage::ANY_HIT | RenderShaderStage::CLOSEST_HIT |
                           RenderShaderStage::INTERSECTION),
              VkShaderStageFlags(VK_SHADER_STAGE_MISS_BIT_KHR | VK_SHADER_STAGE_ANY_HIT_BIT_KHR |
                                 VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR | VK_SHADER_STAGE_INTERSECTION_BIT_KHR));
}

TEST(VulkanSamplers, Translation) {
    RenderSamplerDesc desc;
    desc.minFilter = RenderFilter::NEAREST;
    desc.magFilter = RenderFilter::LINEAR;
    // MIRROR_ONCE maps to mirror-clamp-to-edge, BORDER to clamp-to-border and MIRROR to mirrored
    // repeat.
    desc.addressU = RenderTextureAddressMode::MIRROR_ONCE;
    desc.addressV = RenderTextureAddressMode::BORDER;
    desc.addressW = RenderTextureAddressMode::MIRROR;
    desc.comparisonFunction = RenderComparisonFunction::LESS_EQUAL;
    // The integer anisotropy comes out as the float 8.0 in the create info.
    desc.maxAnisotropy = 8;
    desc.borderColor = RenderBorderColor::OPAQUE_WHITE;
    const VkSamplerCreateInfo info = toSamplerCreateInfo(desc);
    EXPECT_EQ(info.minFilter, VK_FILTER_NEAREST);
    EXPECT_EQ(info.magFilter, VK_FILTER_LINEAR);
    EXPECT_EQ(info.addressModeU, VK_SAMPLER_ADDRESS_MODE_MIRROR_CLAMP_TO_EDGE);
    EXPECT_EQ(info.addressModeV, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER);
    EXPECT_EQ(info.addressModeW, VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT);
    EXPECT_EQ(info.compareOp, VK_COMPARE_OP_LESS_OR_EQUAL);
    EXPECT_EQ(info.maxAnisotropy, 8.0f);
    EXPECT_EQ(info.borderColor, VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE);
    EXPECT_FALSE(info.unnormalizedCoordinates);
}

TEST(VulkanQueries, TicksToNanoseconds) {
    struct Case {
        uint64_t ticks;
        float period;
        uint64_t expected;
    };
    // The period is truncated to 16 fraction bits, multiplied in more than 64 bits and shifted
    // back by 16. For example, 1001 ticks at 0.5 is 1001 x 32768 = 32,800,768, which shifts down
    // to 500, dropping the half. 41.6875 is exactly 2,732,032/65536, so 12,000,000 ticks give
    // 500,250,000 with no rounding. (1<<62)+3 at period 2 gives (1<<63)+6, which still fits the
    // unsigned 64-bit result.
    const Case cases[] = {
        {123456789, 1.0f, 123456789},
        {1000, 0.5f, 500},
        {1001, 0.5f, 500},
        {0, 52.08f, 0},
        // 2^60 ticks x 65536 needs 77 bits: the product must not be cut to 64 bits.
        {1ull << 60, 1.0f, 1ull << 60},
        {(1ull << 62) + 3, 2.0f, (1ull << 63) + 6},
        {12'000'000, 41.6875f, 500'250'000},
        // A period with more precision than 16 fraction bits is truncated to them first.
        {1'000'000, 1.00001f, 1'000'000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(timestampTicksToNanoseconds(c.ticks, c.period), c.expected) << c.ticks << " x " << c.period;
    }
}

TEST(VulkanSwapChainRules, ImageCount) {
    struct Case {
        uint32_t requested, minimum, maximum, expected;
    };
    // The requested count is clamped to the range from minimum to maximum, where a maximum of 0
    // means no upper bound. Thus {5, 4, 4} gives 4, and {0, 3, 0} is raised to 3.
    const Case cases[] = {
        {3, 2, 0, 3},               // no maximum: granted
        {3, 2, 8, 3}, {3, 2, 2, 2}, // capped at the maximum
        {1, 2, 8, 2},               // never below the minimum
        {0, 3, 0, 3}, {16, 2, 0, 16}, {5, 4, 4, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(chooseSwapChainImageCount(c.requested, c.minimum, c.maximum), c.expected)
            << c.requested << " " << c.minimum << " " << c.maximum;
    }
}
