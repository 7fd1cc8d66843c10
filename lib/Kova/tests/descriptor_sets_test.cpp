/*
 * Checks the descriptor set types against the null device: the index each named member gets, the
 * ranges each layout declares (type, binding, count, immutable samplers), and how a sampler set
 * builds and releases its samplers. Sets built with a device get a descriptor set whose null
 * layout can be read back. Sets built with a null device only fill their builder, so those tests
 * read the builder's ranges instead.
 */
#include "kova/descriptor_sets.h"
#include "kova/shader_library.h"

#include <nerith_null/null_device.h>

#include <gtest/gtest.h>

namespace {

using nerith::RenderDescriptorRangeType;
using nerith_null::NullDescriptorSet;
using nerith_null::NullDevice;

class DescriptorSets : public ::testing::Test {
protected:
    // Both sampler sets must exist before any descriptor set is built, because the sets store
    // these sampler pointers in their layouts and the tests compare them with the library's.
    void SetUp() override {
        library.nearestSamplers.setup(&device, nerith::RenderFilter::NEAREST, false);
        library.linearSamplers.setup(&device, nerith::RenderFilter::LINEAR, true);
    }

    NullDevice device;
    Kova::ShaderLibrary library{false, false};
};

TEST_F(DescriptorSets, BicubicScalingIndicesAndImmutableSampler) {
    Kova::BicubicScalingDescriptorSet set(&library, &device);
    EXPECT_EQ(set.gInput, 0u);
    EXPECT_EQ(set.gOutput, 1u);
    EXPECT_EQ(set.gSampler, 2u);
    ASSERT_NE(set.descriptorSet, nullptr);
    // Casting to the null device's set type exposes the layout the set was created with.
    const auto& layout = static_cast<NullDescriptorSet&>(*set.descriptorSet).layout;
    ASSERT_EQ(layout.ranges.size(), 3u);
    EXPECT_EQ(layout.ranges[0].type, RenderDescriptorRangeType::TEXTURE);
    // Member indices start at 0 while bindings start at 1: gInput is index 0 on binding 1, and
    // gSampler is index 2 on binding 3.
    EXPECT_EQ(layout.ranges[0].binding, 1u);
    EXPECT_EQ(layout.ranges[1].type, RenderDescriptorRangeType::READ_WRITE_TEXTURE);
    EXPECT_EQ(layout.ranges[2].type, RenderDescriptorRangeType::SAMPLER);
    EXPECT_EQ(layout.ranges[2].binding, 3u);
    ASSERT_EQ(layout.ranges[2].immutableSamplers.size(), 1u);
    EXPECT_EQ(layout.ranges[2].immutableSamplers[0], library.nearestSamplers.clampClamp.get());

    // Without a device only the layout exists.
    Kova::BicubicScalingDescriptorSet layoutOnly(&library, nullptr);
    EXPECT_EQ(layoutOnly.descriptorSet, nullptr);
    // A layout-only set still counts all three ranges in its builder.
    EXPECT_EQ(layoutOnly.builder.descriptorSetDesc.descriptorRangesCount, 3u);
}

TEST_F(DescriptorSets, FramebufferRendererWithAndWithoutRayTracing) {
    // Ray tracing adds one range, gRtScene at index 25, so each later index moves up by one: 67
    // ranges against 66.
    Kova::FramebufferRendererDescriptorSet withRT(&library, true, nullptr);
    Kova::FramebufferRendererDescriptorSet withoutRT(&library, false, nullptr);
    EXPECT_EQ(withRT.gRtScene, 25u);
    EXPECT_EQ(withoutRT.gRtScene, 0u);
    // Binding 27 takes the index that binding 26 has with ray tracing.
    EXPECT_EQ(withoutRT.byteAddressBuffers[0], withRT.gRtScene);
    EXPECT_EQ(withRT.byteAddressBuffers[0], 26u);
    EXPECT_EQ(withRT.gTexture67, withoutRT.gTexture67 + 1);
    EXPECT_EQ(withRT.builder.descriptorSetDesc.descriptorRangesCount, 67u);
    EXPECT_EQ(withoutRT.builder.descriptorSetDesc.descriptorRangesCount, 66u);
    EXPECT_EQ(withoutRT.gLinearWrapWrapSampler, 6u);
    EXPECT_EQ(withoutRT.gNearestClampClampSampler, 23u);
    EXPECT_EQ(withoutRT.gDepth(), withoutRT.readWriteTextures[15]);

    const auto& ranges = withoutRT.builder.descriptorRanges;
    for (const auto& range : ranges) {
        EXPECT_NE(range.type, RenderDescriptorRangeType::ACCELERATION_STRUCTURE);
    }
    // The samplers are the sets' members in order.
    EXPECT_EQ(ranges[6].binding, 7u);
    // Linear samplers fill indices 6 to 14 and nearest ones start at 15, with clampClamp ninth in
    // each run (14 and 23).
    EXPECT_EQ(ranges[6].immutableSampler[0], library.linearSamplers.wrapWrap.get());
    EXPECT_EQ(ranges[14].immutableSampler[0], library.linearSamplers.clampClamp.get());
    EXPECT_EQ(ranges[15].binding, 16u);
    EXPECT_EQ(ranges[15].immutableSampler[0], library.nearestSamplers.wrapWrap.get());
    EXPECT_EQ(ranges.back().binding, 67u);
    EXPECT_EQ(ranges.back().type, RenderDescriptorRangeType::TEXTURE);
}

TEST_F(DescriptorSets, TextureSetIsUnbounded) {
    // With 0 as the second argument unboundedSize stays 0, and the layout records a boundless last
    // range of 8192 entries.
    Kova::TextureDescriptorSet set(&device, 0);
    EXPECT_EQ(set.unboundedSize, 0u);
    EXPECT_EQ(set.gTextures, 0u);
    const auto& layout = static_cast<NullDescriptorSet&>(*set.descriptorSet).layout;
    ASSERT_EQ(layout.ranges.size(), 1u);
    EXPECT_EQ(layout.ranges[0].count, 8192u);
    EXPECT_EQ(layout.ranges[0].binding, 0u);
    EXPECT_TRUE(layout.lastRangeIsBoundless);
    EXPECT_EQ(layout.boundlessRangeSize, 0u);

    nerith::RenderDeviceCapabilities capabilities;
    // Default capabilities give 32; descriptor indexing raises the declared count to the 8192 the
    // layout uses.
    EXPECT_EQ(Kova::TextureDescriptorSet::declaredCountFor(capabilities), 32u);
    capabilities.descriptorIndexing = true;
    EXPECT_EQ(Kova::TextureDescriptorSet::declaredCountFor(capabilities), 8192u);
}

TEST_F(DescriptorSets, IndicesFollowRangeOrder) {
    // Indices follow the order ranges are added, each binding one past its index: index 20 is
    // binding 21.
    Kova::RSPProcessDescriptorSet process(nullptr);
    EXPECT_EQ(process.srcPos, 0u);
    EXPECT_EQ(process.rspViewportVector, 12u);
    EXPECT_EQ(process.dstCol, 20u);
    EXPECT_EQ(process.builder.descriptorRanges[20].binding, 21u);
    EXPECT_EQ(process.builder.descriptorRanges[20].type, RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER);

    Kova::TextureDecodeDescriptorSet decode(nullptr);
    EXPECT_EQ(decode.TMEM, 0u);
    EXPECT_EQ(decode.RGBA32, 1u);
    EXPECT_EQ(decode.builder.descriptorRanges[1].binding, 2u);

    // This set takes its sampler as an argument rather than from the library.
    Kova::VideoInterfaceDescriptorSet video(library.linearSamplers.borderBorder.get(), nullptr);
    EXPECT_EQ(video.gSampler, 1u);
    EXPECT_EQ(video.builder.descriptorRanges[1].immutableSampler[0], library.linearSamplers.borderBorder.get());
}

TEST(SamplerSets, DescriptionsAndReleaseOrder) {
    NullDevice device;
    {
        Kova::SamplerSet set;
        set.setup(&device, nerith::RenderFilter::LINEAR, true);
        const auto& mirrorClamp = static_cast<nerith_null::NullSampler&>(*set.mirrorClamp).desc;
        EXPECT_EQ(mirrorClamp.addressU, nerith::RenderTextureAddressMode::MIRROR);
        EXPECT_EQ(mirrorClamp.addressV, nerith::RenderTextureAddressMode::CLAMP);
        EXPECT_EQ(mirrorClamp.addressW, nerith::RenderTextureAddressMode::CLAMP);
        EXPECT_EQ(mirrorClamp.minFilter, nerith::RenderFilter::LINEAR);
        EXPECT_EQ(mirrorClamp.mipLODBias, -0.25f);
        EXPECT_TRUE(mirrorClamp.anisotropyEnabled);
        const auto& border = static_cast<nerith_null::NullSampler&>(*set.borderBorder).desc;
        EXPECT_EQ(border.addressU, nerith::RenderTextureAddressMode::BORDER);
        EXPECT_EQ(border.borderColor, nerith::RenderBorderColor::OPAQUE_BLACK);
        // Clearing the log leaves only the destructions made when the set leaves this block.
        device.log->events.clear();
    }
    // Released from borderBorder back to wrapWrap.
    ASSERT_EQ(device.events().size(), 10u);
    EXPECT_EQ(device.events().front(), "destroy sampler#10");
    EXPECT_EQ(device.events().back(), "destroy sampler#1");
}

} // namespace
