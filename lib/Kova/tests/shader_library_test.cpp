/*
 * Checks the pipeline records of Kova::ShaderLibrary against a null rendering device that keeps
 * what each pipeline and layout was created with and logs every destruction. The tests call setup
 * for the fixed records, then setupMultisampling for the records that depend on the sample count.
 * They read the results back by casting the records' pipeline and layout pointers to the null
 * types. HDR formats, the reuse of multisample records when the count drops to one, and the order
 * of destruction are checked against those stored descriptions and the device's event log.
 */
#include "kova/shader_library.h"

#include <nerith_null/null_device.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "kova/shader_programs.h"
#include "kova/target_size.h"

namespace {

using nerith::RenderFormat;
using nerith_null::NullPipeline;
using nerith_null::NullPipelineLayout;

// The static cast holds only because every pipeline here comes from the null device.
const NullPipeline& pipelineOf(const Kova::PipelineRecord& record) {
    return static_cast<const NullPipeline&>(*record.pipeline);
}

const NullPipelineLayout& layoutOf(const Kova::PipelineRecord& record) {
    return static_cast<const NullPipelineLayout&>(*record.pipelineLayout);
}

// The 25 records filled by setup alone; the layout count below relies on this list.
std::vector<const Kova::PipelineRecord*> setupRecords(const Kova::ShaderLibrary& l) {
    return {&l.bicubicScaling,
            &l.boxFilter,
            &l.compose,
            &l.emptyCompute,
            &l.fbChangesClear,
            &l.fbChangesCompare,
            &l.fbChangesAll,
            &l.fbReinterpret,
            &l.fbWriteColor,
            &l.fbWriteDepth,
            &l.fbWriteDepthMS,
            &l.lowPassFilter,
            &l.histogramAverage,
            &l.histogramClear,
            &l.histogramSet,
            &l.luminanceHistogram,
            &l.rspModify,
            &l.rspProcess,
            &l.rspSmoothNormal,
            &l.rspWorld,
            &l.textureCopy,
            &l.textureDecode,
            &l.videoInterfaceNearest,
            &l.videoInterfaceLinear,
            &l.videoInterfacePixel};
}

// A fresh interface and device for each test, so each test starts with its own event log.
class ShaderLibraryNull : public ::testing::Test {
protected:
    nerith_null::NullInterface renderInterface;
    nerith_null::NullDevice device;
};

TEST_F(ShaderLibraryNull, SetupCreatesEveryRecordWithItsOwnLayout) {
    Kova::ShaderLibrary library(false, true);
    library.setup(&renderInterface, &device);
    std::set<const nerith::RenderPipelineLayout*> layouts;
    for (const Kova::PipelineRecord* record : setupRecords(library)) {
        ASSERT_NE(record->pipeline, nullptr);
        ASSERT_NE(record->pipelineLayout, nullptr);
        // Each pipeline was created against its own record's layout.
        EXPECT_EQ(pipelineOf(*record).pipelineLayout, record->pipelineLayout.get());
        layouts.insert(record->pipelineLayout.get());
    }
    // 25 distinct layout pointers for 25 records means no two records share a layout.
    EXPECT_EQ(layouts.size(), 25u);
    // These two records are filled only by setupMultisampling.
    EXPECT_EQ(library.visualization.pipeline, nullptr);
    EXPECT_EQ(library.textureResolve.pipeline, nullptr);

    // Records that share one description hold equal, separate layouts.
    const NullPipelineLayout& writeColor = layoutOf(library.fbWriteColor);
    const NullPipelineLayout& writeDepthMS = layoutOf(library.fbWriteDepthMS);
    // The two layouts have different addresses, yet their set and range counts match.
    EXPECT_NE(&writeColor, &writeDepthMS);
    ASSERT_EQ(writeColor.descriptorSets.size(), 2u);
    EXPECT_EQ(writeDepthMS.descriptorSets.size(), 2u);
    ASSERT_EQ(writeColor.pushConstantRanges.size(), 1u);
    EXPECT_EQ(writeColor.pushConstantRanges[0].size, 36u);
    EXPECT_EQ(writeColor.pushConstantRanges[0].stageFlags, nerith::RenderShaderStage::COMPUTE);
    EXPECT_EQ(writeColor.descriptorSets[0].ranges[0].type,
              nerith::RenderDescriptorRangeType::READ_WRITE_FORMATTED_BUFFER);
    // emptyCompute has no push constants, while the video-interface records push their constants
    // to the pixel stage.
    EXPECT_TRUE(layoutOf(library.emptyCompute).pushConstantRanges.empty());
    EXPECT_EQ(layoutOf(library.videoInterfaceLinear).pushConstantRanges[0].stageFlags,
              nerith::RenderShaderStage::PIXEL);

    // The video-interface layouts carry the border sampler of their filter.
    EXPECT_EQ(layoutOf(library.videoInterfaceNearest).descriptorSets[0].ranges[1].immutableSamplers[0],
              library.nearestSamplers.borderBorder.get());
    // The pixel variant takes its border sampler from the linear set, not the nearest one.
    EXPECT_EQ(layoutOf(library.videoInterfacePixel).descriptorSets[0].ranges[1].immutableSamplers[0],
              library.linearSamplers.borderBorder.get());

    // Shaders are SPIR-V with the entry point of their stage, and temporary.
    const NullPipeline& copy = pipelineOf(library.textureCopy);
    const nerith_null::NullShaderInfo& vs = copy.shaders[0];
    EXPECT_EQ(vs.entryPoint, "VSMain");
    EXPECT_EQ(vs.format, nerith::RenderShaderFormat::SPIRV);
    // Shader index 0 is the vertex stage and index 2 the pixel stage. The size matches the
    // program's SPIR-V bytes.
    EXPECT_EQ(vs.size, Kova::ShaderPrograms::FullScreenVS.spirvSize);
    EXPECT_EQ(copy.shaders[2].entryPoint, "PSMain");
    EXPECT_EQ(pipelineOf(library.boxFilter).shaders[0].entryPoint, "CSMain");
    const auto& events = device.events();
    // Each shader label already has a destroy event while its pipeline record lives on, so shaders
    // are released once the pipeline is built.
    EXPECT_NE(std::find(events.begin(), events.end(), "destroy " + vs.label), events.end());
    EXPECT_NE(std::find(events.begin(), events.end(), "destroy " + copy.shaders[2].label), events.end());
}

TEST_F(ShaderLibraryNull, FormatsFollowHDR) {
    // Under both HDR settings the listed records switch between 16-bit and 8-bit colour targets.
    // videoInterfaceLinear and compose keep fixed formats either way.
    for (const bool hdr : {false, true}) {
        Kova::ShaderLibrary library(hdr, false);
        library.setup(&renderInterface, &device);
        // Records such as visualization exist only after setupMultisampling, so it runs here with
        // one sample.
        library.setupMultisampling(&renderInterface, &device, Kova::makeMultisampling(1, false));
        const RenderFormat color = hdr ? RenderFormat::R16G16B16A16_UNORM : RenderFormat::R8G8B8A8_UNORM;
        for (const Kova::PipelineRecord* record :
             {&library.textureCopy, &library.fbChangesDrawColor, &library.fbChangesDrawDepth, &library.depthToColor,
              &library.colorToDepth, &library.postProcess, &library.visualization}) {
            EXPECT_EQ(pipelineOf(*record).graphics.renderTargetFormat[0], color) << hdr;
        }
        EXPECT_EQ(pipelineOf(library.videoInterfaceLinear).graphics.renderTargetFormat[0],
                  RenderFormat::B8G8R8A8_UNORM);
        EXPECT_EQ(pipelineOf(library.compose).graphics.renderTargetFormat[0], RenderFormat::R32G32B32A32_FLOAT);
        EXPECT_TRUE(pipelineOf(library.compose).graphics.renderTargetBlend[0].blendEnabled);
        EXPECT_FALSE(pipelineOf(library.textureCopy).graphics.renderTargetBlend[0].blendEnabled);
        // colorToDepth writes a 32-bit float depth target, and its depth test always passes.
        EXPECT_EQ(pipelineOf(library.colorToDepth).graphics.depthTargetFormat, RenderFormat::D32_FLOAT);
        EXPECT_EQ(pipelineOf(library.colorToDepth).graphics.depthFunction, nerith::RenderComparisonFunction::ALWAYS);
    }
}

TEST_F(ShaderLibraryNull, FourThenOneSampleKeepsTheMultisampleRecords) {
    Kova::ShaderLibrary library(false, false);
    library.setup(&renderInterface, &device);
    // Four samples with sample locations on; the draw record takes both settings.
    nerith::RenderMultisampling four = Kova::makeMultisampling(4, true);
    library.setupMultisampling(&renderInterface, &device, four);
    ASSERT_NE(library.textureResolve.pipeline, nullptr);
    const nerith::RenderPipeline* resolve = library.textureResolve.pipeline.get();
    const nerith::RenderPipeline* depthToColorMS = library.depthToColorMS.pipeline.get();
    EXPECT_EQ(pipelineOf(library.fbChangesDrawColor).graphics.multisampling.sampleCount, 4u);
    EXPECT_TRUE(pipelineOf(library.fbChangesDrawColor).graphics.multisampling.sampleLocationsEnabled);
    EXPECT_EQ(pipelineOf(library.depthToColorMS).graphics.multisampling.sampleCount, 4u);
    EXPECT_EQ(pipelineOf(library.depthToColor).graphics.multisampling.sampleCount, 1u);
    // The resolve and depth-to-colour records draw at one sample even when the library is set up
    // for four.
    EXPECT_EQ(pipelineOf(library.textureResolve).graphics.multisampling.sampleCount, 1u);
    // The multisample conversion is made against the single-sample record's layout.
    EXPECT_EQ(pipelineOf(library.depthToColorMS).pipelineLayout, library.depthToColor.pipelineLayout.get());
    // Their pixel shaders are the four-sample variants, as the SPIR-V sizes show.
    EXPECT_EQ(pipelineOf(library.textureResolve).shaders[2].size, Kova::ShaderPrograms::TextureResolvePS4.spirvSize);
    EXPECT_EQ(pipelineOf(library.depthToColorMS).shaders[2].size, Kova::ShaderPrograms::DepthToColorMSPS4.spirvSize);

    // Switching to one sample rebuilds the draw record but keeps the resolve and multisample
    // conversion pipelines at their old addresses.
    const nerith::RenderPipeline* drawColor = library.fbChangesDrawColor.pipeline.get();
    library.setupMultisampling(&renderInterface, &device, Kova::makeMultisampling(1, true));
    EXPECT_EQ(library.textureResolve.pipeline.get(), resolve);
    EXPECT_EQ(library.depthToColorMS.pipeline.get(), depthToColorMS);
    EXPECT_NE(library.fbChangesDrawColor.pipeline.get(), drawColor);
    EXPECT_EQ(pipelineOf(library.fbChangesDrawColor).graphics.multisampling.sampleCount, 1u);
    // rspVertexTestZMS is still present after the one-sample call.
    ASSERT_NE(library.rspVertexTestZMS.pipeline, nullptr);
    EXPECT_EQ(layoutOf(library.visualization).descriptorSets.size(), 4u);
    // Without descriptor indexing the texture sets are bounded.
    EXPECT_EQ(layoutOf(library.visualization).descriptorSets[1].ranges[0].count, 32u);
}

TEST_F(ShaderLibraryNull, ReleasesRecordsInReverseOrderThenSamplers) {
    auto library = std::make_unique<Kova::ShaderLibrary>(false, false);
    library->setup(&renderInterface, &device);
    library->setupMultisampling(&renderInterface, &device, Kova::makeMultisampling(1, false));
    const std::string pixelPipeline = nerith_null::labelOf(library->videoInterfacePixel.pipeline.get());
    const std::string pixelLayout = nerith_null::labelOf(library->videoInterfacePixel.pipelineLayout.get());
    const std::string bicubicLayout = nerith_null::labelOf(library->bicubicScaling.pipelineLayout.get());
    const std::string nearestBorder = nerith_null::labelOf(library->nearestSamplers.borderBorder.get());
    const std::string linearWrap = nerith_null::labelOf(library->linearSamplers.wrapWrap.get());
    // The creation events are cleared so that only the destruction events remain.
    device.log->events.clear();
    library.reset();
    const auto& events = device.events();
    ASSERT_GE(events.size(), 4u);
    // videoInterfacePixel, last in the setupRecords list, is destroyed first, its pipeline before
    // its layout.
    EXPECT_EQ(events[0], "destroy " + pixelPipeline);
    EXPECT_EQ(events[1], "destroy " + pixelLayout);
    // Index of a label's destroy event; a label with no such event gives events.size().
    const auto position = [&events](const std::string& label) {
        return std::find(events.begin(), events.end(), "destroy " + label) - events.begin();
    };
    // Record layouts go before samplers, and the linear wrap sampler is the last object destroyed.
    EXPECT_LT(position(bicubicLayout), position(nearestBorder));
    EXPECT_EQ(events.back(), "destroy " + linearWrap);
}

// A library that was never set up makes no device calls when it is destroyed.
TEST_F(ShaderLibraryNull, NeverSetUpDestroysCleanly) {
    { Kova::ShaderLibrary library(true, true); }
    EXPECT_TRUE(device.events().empty());
}

} // namespace
