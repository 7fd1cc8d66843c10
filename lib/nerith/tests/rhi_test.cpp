/*
 * Tests cover the backend-independent descriptions: bytes per format element and the default
 * values of the description structs. Defaults are checked by default-constructing each struct and
 * comparing its fields, so a changed default initializer shows up here.
 */
#include "nerith/rhi.h"

#include <gtest/gtest.h>

using namespace nerith;

TEST(RenderFormatElementSize, TableOfGroups) {
    struct Case {
        RenderFormat format;
        uint32_t size;
    };
    // Uncompressed formats report bytes per pixel, for example R32G32B32_FLOAT at 3 × 4 = 12 and
    // D32_FLOAT_S8_UINT at 8. Block-compressed formats report bytes per block: 8 for BC1 and BC4,
    // and 16 for BC2, BC3, BC5, BC6H and BC7. UNKNOWN and the raw values 75 and 1000 give 1 rather
    // than 0.
    const Case cases[] = {
        {RenderFormat::UNKNOWN, 1},
        {RenderFormat::R32G32B32A32_TYPELESS, 16},
        {RenderFormat::R32G32B32A32_SINT, 16},
        {RenderFormat::R32G32B32_FLOAT, 12},
        {RenderFormat::R16G16B16A16_SINT, 8},
        {RenderFormat::R32G32_UINT, 8},
        {RenderFormat::D32_FLOAT_S8_UINT, 8},
        {RenderFormat::R8G8B8A8_UNORM, 4},
        {RenderFormat::B8G8R8A8_UNORM, 4},
        {RenderFormat::R16G16_SINT, 4},
        {RenderFormat::R32_TYPELESS, 4},
        {RenderFormat::D32_FLOAT, 4},
        {RenderFormat::R32_SINT, 4},
        {RenderFormat::R8G8_SINT, 2},
        {RenderFormat::R16_TYPELESS, 2},
        {RenderFormat::D16_UNORM, 2},
        {RenderFormat::R16_SINT, 2},
        {RenderFormat::R8_TYPELESS, 1},
        {RenderFormat::R8_SINT, 1},
        {RenderFormat::BC1_TYPELESS, 8},
        {RenderFormat::BC1_UNORM_SRGB, 8},
        {RenderFormat::BC2_UNORM, 16},
        {RenderFormat::BC3_UNORM_SRGB, 16},
        {RenderFormat::BC4_SNORM, 8},
        {RenderFormat::BC5_TYPELESS, 16},
        {RenderFormat::BC6H_SF16, 16},
        {RenderFormat::BC7_UNORM_SRGB, 16},
        {RenderFormat(75), 1},
        {RenderFormat(1000), 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RenderFormatElementSize(c.format), c.size) << "format " << uint32_t(c.format);
    }
}

TEST(RenderDescriptions, DefaultsCoverEverything) {
    RenderTextureDesc texture;
    EXPECT_EQ(texture.multisampling.sampleCount, 1u);
    EXPECT_FALSE(texture.multisampling.sampleLocationsEnabled);
    // Every sample location starts at (0, 0), whether or not sample locations are enabled.
    for (const auto& location : texture.multisampling.sampleLocations) {
        EXPECT_EQ(location.x, 0);
        EXPECT_EQ(location.y, 0);
    }
    RenderTextureViewDesc view;
    EXPECT_EQ(view.mipSlice, 0u);
    // All-ones mipLevels and arraySize are what computeTextureViewRange expands to the rest of the
    // texture, as the view range table shows.
    EXPECT_EQ(view.mipLevels, 0xFFFFFFFFu);
    EXPECT_EQ(view.arrayIndex, 0u);
    EXPECT_EQ(view.arraySize, 0xFFFFFFFFu);
    for (RenderSwizzle swizzle : view.componentMapping) {
        EXPECT_EQ(swizzle, RenderSwizzle::IDENTITY);
    }
    RenderDeviceDescription description;
    // An unset device name reads "Unknown" rather than being empty.
    EXPECT_EQ(description.name, "Unknown");
}

// Fields without a stated default are zero, so a renderer that forgets to set one gets a value
// the back end rejects instead of a silently chosen filter, blend or mask.
TEST(RenderDescriptions, OtherFieldsAreZero) {
    RenderTextureDesc texture;
    EXPECT_EQ(texture.depth, 0u);
    EXPECT_EQ(texture.mipLevels, 0u);
    EXPECT_EQ(texture.arraySize, 0u);

    RenderSamplerDesc sampler;
    EXPECT_EQ(sampler.minFilter, RenderFilter::UNKNOWN);
    EXPECT_EQ(sampler.magFilter, RenderFilter::UNKNOWN);
    EXPECT_EQ(sampler.mipmapMode, RenderMipmapMode::UNKNOWN);
    EXPECT_EQ(sampler.addressU, RenderTextureAddressMode::UNKNOWN);
    EXPECT_EQ(sampler.addressV, RenderTextureAddressMode::UNKNOWN);
    EXPECT_EQ(sampler.addressW, RenderTextureAddressMode::UNKNOWN);
    EXPECT_EQ(sampler.maxAnisotropy, 0u);
    EXPECT_EQ(sampler.comparisonFunction, RenderComparisonFunction::UNKNOWN);
    EXPECT_EQ(sampler.borderColor, RenderBorderColor::UNKNOWN);
    EXPECT_EQ(sampler.maxLOD, 0.0f);
    EXPECT_EQ(sampler.shaderVisibility, RenderShaderVisibility::UNKNOWN);

    EXPECT_EQ(RenderInputSlot().classification, RenderInputSlotClassification::UNKNOWN);

    RenderStencilOpDesc stencil;
    EXPECT_EQ(stencil.passOp, RenderStencilOp::UNKNOWN);
    EXPECT_EQ(stencil.failOp, RenderStencilOp::UNKNOWN);
    EXPECT_EQ(stencil.depthFailOp, RenderStencilOp::UNKNOWN);
    EXPECT_EQ(stencil.compareFunction, RenderComparisonFunction::UNKNOWN);

    RenderGraphicsPipelineDesc pipeline;
    EXPECT_EQ(pipeline.depthFunction, RenderComparisonFunction::UNKNOWN);
    EXPECT_EQ(pipeline.stencilReadMask, 0u);
    EXPECT_EQ(pipeline.stencilWriteMask, 0u);
    EXPECT_EQ(pipeline.primitiveTopology, RenderPrimitiveTopology::UNKNOWN);
    EXPECT_EQ(pipeline.cullMode, RenderCullMode::UNKNOWN);
    EXPECT_EQ(pipeline.frontFace, RenderFrontFace::UNKNOWN);
    EXPECT_EQ(pipeline.logicOp, RenderLogicOperation::UNKNOWN);
    // The sample count of 1 is the one pipeline default here that is not zero.
    EXPECT_EQ(pipeline.multisampling.sampleCount, 1u);
    // Every render target's blend entry is zeroed, including its write mask.
    for (const RenderBlendDesc& blend : pipeline.renderTargetBlend) {
        EXPECT_EQ(blend.srcBlend, RenderBlend::UNKNOWN);
        EXPECT_EQ(blend.dstBlend, RenderBlend::UNKNOWN);
        EXPECT_EQ(blend.blendOp, RenderBlendOperation::UNKNOWN);
        EXPECT_EQ(blend.srcBlendAlpha, RenderBlend::UNKNOWN);
        EXPECT_EQ(blend.dstBlendAlpha, RenderBlend::UNKNOWN);
        EXPECT_EQ(blend.blendOpAlpha, RenderBlendOperation::UNKNOWN);
        EXPECT_EQ(blend.renderTargetWriteMask, 0u);
    }
}
