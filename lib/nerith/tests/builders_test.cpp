/*
 * Tests the builders that assemble descriptor-set and pipeline-layout descriptions. A
 * DescriptorSetBuilder is opened with begin and filled by add calls that each return a running
 * descriptor offset. Its end call fills descriptorSetDesc so that it points into the builder's own
 * storage. A PipelineLayoutBuilder takes finished sets and copies their ranges and immutable
 * sampler lists, so the set builders may be destroyed before the layout description is read.
 */
#include "nerith/builders.h"

#include <gtest/gtest.h>

namespace {

// Stand-ins whose addresses the builders copy; never dereferenced.
class FakeSampler final : public nerith::RenderSampler {};

// The names a and b only supply distinct addresses; the test compares pointers and never calls
// into the samplers.
TEST(DescriptorSetBuilder, IndicesCountDescriptorsAndSamplersAreCopied) {
    FakeSampler a, b;
    nerith::DescriptorSetBuilder builder;
    builder.begin();
    // Each add returns the count of descriptors added before it in the set: a texture of 1 gives
    // 0, a read-write texture of 4 gives 1, two samplers give 1+4=5, and the structured buffer
    // gives 5+2=7.
    EXPECT_EQ(builder.addTexture(1), 0u);
    EXPECT_EQ(builder.addReadWriteTexture(2, 4), 1u);
    const nerith::RenderSampler* samplers[] = {&a, &b};
    EXPECT_EQ(builder.addImmutableSampler(3, samplers, 2), 5u);
    // Clearing the caller's first entry after the add call is what the checks on the sampler range
    // below rely on.
    samplers[0] = nullptr;
    EXPECT_EQ(builder.addStructuredBuffer(9), 7u);
    // The arguments mark the last range, the structured buffer, as boundless with room for 12
    // descriptors.
    builder.end(true, 12);

    const nerith::RenderDescriptorSetDesc& desc = builder.descriptorSetDesc;
    ASSERT_EQ(desc.descriptorRangesCount, 4u);
    // The description points into the builder's vector, so it stays valid only while the builder
    // is alive and unchanged.
    EXPECT_EQ(desc.descriptorRanges, builder.descriptorRanges.data());
    EXPECT_TRUE(desc.lastRangeIsBoundless);
    EXPECT_EQ(desc.boundlessRangeSize, 12u);
    EXPECT_EQ(desc.descriptorRanges[1].type, nerith::RenderDescriptorRangeType::READ_WRITE_TEXTURE);
    EXPECT_EQ(desc.descriptorRanges[1].count, 4u);
    const nerith::RenderDescriptorRange& samplerRange = desc.descriptorRanges[2];
    EXPECT_EQ(samplerRange.type, nerith::RenderDescriptorRangeType::SAMPLER);
    EXPECT_EQ(samplerRange.binding, 3u);
    // The builder kept its own copy: changing the caller's array does not reach it.
    ASSERT_NE(samplerRange.immutableSampler, nullptr);
    EXPECT_EQ(samplerRange.immutableSampler[0], &a);
    EXPECT_EQ(samplerRange.immutableSampler[1], &b);
    // A range added without samplers keeps a null sampler pointer.
    EXPECT_EQ(desc.descriptorRanges[0].immutableSampler, nullptr);

    // begin starts over.
    builder.begin();
    // Offsets restart at 0 after begin, and end with no arguments leaves the set bounded.
    EXPECT_EQ(builder.addConstantBuffer(0), 0u);
    builder.end();
    EXPECT_EQ(builder.descriptorSetDesc.descriptorRangesCount, 1u);
    EXPECT_FALSE(builder.descriptorSetDesc.lastRangeIsBoundless);
}

// Each set builder lives in its own block and is gone before the layout is ended and read, so the
// checks only pass if the layout copied what it needs.
TEST(PipelineLayoutBuilder, CopiesSetsSoThatTheirBuildersMayGo) {
    FakeSampler sampler;
    nerith::PipelineLayoutBuilder layout;
    layout.begin();
    layout.addPushConstant(0, 0, 36, nerith::RenderShaderStage::COMPUTE);
    {
        nerith::DescriptorSetBuilder first;
        first.begin();
        first.addTexture(1);
        first.addImmutableSampler(3, &sampler);
        first.end();
        // addDescriptorSet returns the set's index in the layout, 0 here and 1 for the next set.
        EXPECT_EQ(layout.addDescriptorSet(first), 0u);
    }
    {
        nerith::DescriptorSetBuilder second;
        second.begin();
        // Forty single-descriptor ranges, one per binding; the last one is checked for its binding
        // and its type.
        for (uint32_t binding = 0; binding < 40; binding++) {
            second.addByteAddressBuffer(binding);
        }
        second.end();
        EXPECT_EQ(layout.addDescriptorSet(second), 1u);
    }
    layout.end();

    const nerith::RenderPipelineLayoutDesc& desc = layout.layoutDesc;
    ASSERT_EQ(desc.pushConstantRangesCount, 1u);
    EXPECT_EQ(desc.pushConstantRanges[0].size, 36u);
    EXPECT_EQ(desc.pushConstantRanges[0].offset, 0u);
    EXPECT_EQ(desc.pushConstantRanges[0].stageFlags, nerith::RenderShaderStage::COMPUTE);
    ASSERT_EQ(desc.descriptorSetDescsCount, 2u);
    const nerith::RenderDescriptorSetDesc& set0 = desc.descriptorSetDescs[0];
    ASSERT_EQ(set0.descriptorRangesCount, 2u);
    EXPECT_EQ(set0.descriptorRanges[0].binding, 1u);
    EXPECT_EQ(set0.descriptorRanges[1].immutableSampler[0], &sampler);
    const nerith::RenderDescriptorSetDesc& set1 = desc.descriptorSetDescs[1];
    ASSERT_EQ(set1.descriptorRangesCount, 40u);
    EXPECT_EQ(set1.descriptorRanges[39].binding, 39u);
    EXPECT_EQ(set1.descriptorRanges[39].type, nerith::RenderDescriptorRangeType::BYTE_ADDRESS_BUFFER);
}

} // namespace
