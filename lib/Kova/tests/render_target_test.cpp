// Render targets and the scratch pool on the recording null back end: sizes, names,
// dispatch sizes, viewports and the reuse of scratch pairs.
#include "kova/render_target.h"

#include <nerith_null/null_device.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "kova/render_worker.h"
#include "kova/scratch_texture.h"
#include "kova/shader_library.h"

namespace {

using nerith_null::NullTexture;

const NullTexture* nullTexture(const nerith::RenderTexture* texture) {
    // Null when the texture is not a null-back-end texture, so tests assert on it before reading
    // desc or name.
    return dynamic_cast<const NullTexture*>(texture);
}

class NullTargets : public ::testing::Test {
protected:
    NullTargets() : library(false, false), worker(&device, "Test Worker", nerith::RenderCommandListType::DIRECT) {
        // The shader library is set up on the null interface and device before any test, since
        // resolve, downsample and scratch copies are given it.
        library.setup(&renderInterface, &device);
    }

    const nerith_null::NullTrace& trace() {
        // Valid only while the worker's command list is a NullCommandList; its recorded calls are
        // strings that traced matches exactly.
        return dynamic_cast<nerith_null::NullCommandList*>(worker.commandList.get())->trace;
    }

    bool traced(const std::string& call) {
        const auto& calls = trace();
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }

    static nerith::RenderMultisampling samples(uint32_t count) {
        nerith::RenderMultisampling multisampling;
        multisampling.sampleCount = count;
        return multisampling;
    }

    nerith_null::NullInterface renderInterface;
    nerith_null::NullDevice device;
    Kova::ShaderLibrary library;
    Kova::RenderWorker worker;
};

TEST_F(NullTargets, TargetsOnlyGrow) {
    Kova::RenderTarget target(0x700000, Kova::RenderTarget::UsageColor, samples(1), false);
    EXPECT_TRUE(target.isEmpty());
    EXPECT_TRUE(target.resize(&worker, 320, 240));
    // Each side keeps the larger of old and new: 320 x 240 then 300 x 260 gives 320 x 260, and the
    // texture takes that size.
    EXPECT_TRUE(target.resize(&worker, 300, 260));
    EXPECT_EQ(target.width, 320u);
    EXPECT_EQ(target.height, 260u);
    const NullTexture* texture = nullTexture(target.texture.get());
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->desc.width, 320u);
    EXPECT_EQ(texture->desc.height, 260u);
    EXPECT_EQ(texture->desc.format, nerith::RenderFormat::R8G8B8A8_UNORM);
    // The name ends in the address in decimal: 0x700000 is 7340032.
    EXPECT_EQ(texture->name, "Render Target Color #7340032");
    // A request no larger on either side returns false and keeps the same texture object.
    EXPECT_FALSE(target.resize(&worker, 320, 260));
    EXPECT_EQ(target.texture.get(), texture);

    Kova::RenderTarget depth(0, Kova::RenderTarget::UsageDepth, samples(4), true);
    EXPECT_TRUE(depth.resize(&worker, 8, 8));
    EXPECT_EQ(nullTexture(depth.texture.get())->desc.format, nerith::RenderFormat::D32_FLOAT);
    EXPECT_EQ(nullTexture(depth.texture.get())->name, "Render Target Depth #0");
    EXPECT_EQ(depth.resolvedTexture, nullptr); // depth targets have no resolved copy

    // With four samples and HDR on, a colour target gets a single-sample resolved texture in
    // R16G16B16A16_UNORM.
    Kova::RenderTarget multisampled(0, Kova::RenderTarget::UsageColor, samples(4), true);
    multisampled.resize(&worker, 8, 8);
    ASSERT_NE(multisampled.resolvedTexture, nullptr);
    EXPECT_EQ(nullTexture(multisampled.resolvedTexture.get())->desc.multisampling.sampleCount, 1u);
    EXPECT_EQ(nullTexture(multisampled.resolvedTexture.get())->desc.format, nerith::RenderFormat::R16G16B16A16_UNORM);
    EXPECT_EQ(nullTexture(multisampled.resolvedTexture.get())->name, "Render Target Color Resolved #0");
    EXPECT_EQ(multisampled.getResolvedTexture(), multisampled.resolvedTexture.get());
}

TEST_F(NullTargets, SingleSampleResolveKeepsThePendingFlag) {
    Kova::RenderTarget target(0, Kova::RenderTarget::UsageColor, samples(1), false);
    target.resize(&worker, 16, 16);
    Kova::RenderWorkerScope scope(&worker);
    target.clearColorTarget(&worker);
    EXPECT_TRUE(target.resolvePending);
    target.resolveTarget(&worker, &library);
    // With one sample resolveTarget leaves resolvePending set and makes no resolved texture; the
    // getters hand back the target's own texture and view.
    EXPECT_TRUE(target.resolvePending);
    EXPECT_EQ(target.resolvedTexture, nullptr);
    EXPECT_EQ(target.getResolvedTexture(), target.texture.get());
    EXPECT_EQ(target.getResolvedTextureView(), target.textureView.get());
}

TEST_F(NullTargets, DownsampleSizesAndGroups) {
    struct Case {
        uint32_t width, height, multiplier, outWidth, outHeight;
        const char* dispatch;
    };
    // 1000 x 700 over 3 gives 333 x 233 by integer division, and the expected dispatch is each
    // divided by 8, rounded up (42, 30); 2 x 2 over 3 would be 0, but the output is held at 1 x 1.
    for (const Case& c : {Case{1000, 700, 3, 333, 233, "dispatch 42 30 1"}, Case{2, 2, 3, 1, 1, "dispatch 1 1 1"}}) {
        Kova::RenderTarget target(0, Kova::RenderTarget::UsageColor, samples(1), false);
        target.resize(&worker, c.width, c.height);
        target.downsampleMultiplier = c.multiplier;
        Kova::RenderWorkerScope scope(&worker);
        target.downsampleTarget(&worker, &library);
        const NullTexture* out = nullTexture(target.downsampledTexture.get());
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->desc.width, c.outWidth);
        EXPECT_EQ(out->desc.height, c.outHeight);
        EXPECT_EQ(out->name, "Render Target Downsampled");
        EXPECT_TRUE(traced(c.dispatch)) << c.dispatch;
    }
    // A new multiplier makes the texture again at the next downsample.
    Kova::RenderTarget target(0, Kova::RenderTarget::UsageColor, samples(1), false);
    target.resize(&worker, 64, 64);
    target.downsampleMultiplier = 2;
    Kova::RenderWorkerScope scope(&worker);
    target.downsampleTarget(&worker, &library);
    EXPECT_EQ(nullTexture(target.downsampledTexture.get())->desc.width, 32u);
    target.downsampleMultiplier = 4;
    target.downsampleTarget(&worker, &library);
    EXPECT_EQ(nullTexture(target.downsampledTexture.get())->desc.width, 16u);
    // downsampledTextureMultiplier records the multiplier the current texture was made with.
    EXPECT_EQ(target.downsampledTextureMultiplier, 4u);
}

TEST_F(NullTargets, ScratchDrawKeepsTheAspectAtTheSmallerScale) {
    Kova::ScratchTexturePool pool;
    Kova::ScratchTexture* scratch = pool.useTexture(&worker, false, 320, 240, false);
    struct Case {
        float sx, sy;
        const char* viewport;
        const char* scissor;
    };
    // The 320 x 240 scratch is drawn at the smaller scale (1), covering 320 x 240, offset by half
    // the leftover on the axis with the larger scale: (640 - 320) / 2 = 160 in x for (2, 1), (480
    // - 240) / 2 = 120 in y for (1, 2).
    for (const Case& c :
         {Case{2, 1, "setViewports 160.000000,0.000000,320.000000,240.000000", "setScissors 160,0,480,240"},
          Case{1, 2, "setViewports 0.000000,120.000000,320.000000,240.000000", "setScissors 0,120,320,360"}}) {
        Kova::RenderTarget target(0, Kova::RenderTarget::UsageColor, samples(1), false);
        target.resize(&worker, 640, 480);
        target.resolutionScale[0] = c.sx;
        target.resolutionScale[1] = c.sy;
        Kova::RenderWorkerScope scope(&worker);
        target.copyFromScratchTexture(&worker, scratch, 320, 240, 0, &library);
        EXPECT_TRUE(traced(c.viewport)) << c.viewport;
        EXPECT_TRUE(traced(c.scissor)) << c.scissor;
        // A scratch copy leaves the colour marked as needing a resolve.
        EXPECT_TRUE(target.resolvePending);
    }
}

TEST_F(NullTargets, ScratchPoolReusesFreePairsOfTheSameKind) {
    Kova::ScratchTexturePool pool;
    Kova::ScratchTexture* first = pool.useTexture(&worker, false, 320, 240, false);
    Kova::ScratchTexture* second = pool.useTexture(&worker, false, 310, 230, false);
    // Ids start at 1 and go up by one for each new pair; 310 wide rounds up to 320.
    EXPECT_EQ(first->id, 1u);
    EXPECT_EQ(second->id, 2u);
    EXPECT_EQ(second->width, 320u);
    EXPECT_EQ(second->height, 256u); // 230 rounds up to 256; 240 too
    EXPECT_EQ(nullTexture(first->valueTexture.get())->desc.format, nerith::RenderFormat::R8G8B8A8_UNORM);
    EXPECT_EQ(nullTexture(first->maskTexture.get())->desc.format, nerith::RenderFormat::R8_UINT);
    pool.resetUsage();
    // After resetUsage the 300 x 250 colour request fits in the first pair's 320 x 256 and gets it
    // back.
    EXPECT_EQ(pool.useTexture(&worker, false, 300, 250, false), first);

    // A depth request never takes a free colour pair.
    pool.resetUsage();
    Kova::ScratchTexture* depth = pool.useTexture(&worker, true, 320, 240, false);
    EXPECT_EQ(depth->id, 3u);
    // The new depth pair, id 3, has an R32_FLOAT value texture.
    EXPECT_EQ(nullTexture(depth->valueTexture.get())->desc.format, nerith::RenderFormat::R32_FLOAT);

    // Released pairs come back; ids are never given twice.
    pool.release(depth->id);
    // 99 names no pair; the pool still holds four pairs at the end.
    pool.release(99);
    EXPECT_EQ(pool.useTexture(&worker, true, 320, 240, false), depth);
    // Both colour pairs are free since the last resetUsage, yet this 1 x 1 request gets a new
    // pair, id 4, 32 wide, so a free pair of the same kind is not always reused.
    EXPECT_EQ(pool.useTexture(&worker, false, 1, 1, false)->id, 4u);
    EXPECT_EQ(pool.find(4)->width, 32u);
    // find returns null for an id never given.
    EXPECT_EQ(pool.find(5), nullptr);
    EXPECT_EQ(pool.size(), 4u);
}

TEST_F(NullTargets, ScratchPoolKeepsColourFormatsApart) {
    Kova::ScratchTexturePool pool;
    Kova::ScratchTexture* plain = pool.useTexture(&worker, false, 64, 64, false);
    pool.resetUsage();
    // The last argument picks the HDR format, R16G16B16A16 instead of R8G8B8A8, and the free plain
    // pair is not handed out for it.
    Kova::ScratchTexture* hdr = pool.useTexture(&worker, false, 64, 64, true);
    EXPECT_NE(hdr, plain);
    EXPECT_EQ(nullTexture(hdr->valueTexture.get())->desc.format, nerith::RenderFormat::R16G16B16A16_UNORM);
    pool.resetUsage();
    EXPECT_EQ(pool.useTexture(&worker, false, 64, 64, false), plain);
    EXPECT_EQ(pool.useTexture(&worker, false, 64, 64, true), hdr);
}

} // namespace
