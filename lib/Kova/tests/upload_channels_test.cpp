// The upload channels: blended tiles, look-at vectors, world transforms and view and
// projection transforms for a displayed frame, their uploads, and when each channel runs.
#include "frame_matching_fixture.h"

#include <kova/framebuffer_pair_space.h>
#include <kova/rsp_processor.h>
#include <kova/upload_channels.h>

#include <nerith_null/null_device.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

using namespace frame_matching_testing;
using Kova::Projection;

// Slot 0 is the previous and slot 1 the current workload; the current state covers slot 1
// and its match record is valid unless a test says otherwise.
struct ChannelFixture {
    // The ring is heap-allocated and reached by every context through ring.get(); both match
    // states sit beside it so contexts can point at them for the fixture's lifetime.
    std::unique_ptr<Kova::WorkloadRing> ring = std::make_unique<Kova::WorkloadRing>();
    Kova::FrameMatchState previousState;
    Kova::FrameMatchState currentState;

    // Builders are made for both slots before any test adds to them. The current state then lists
    // only workload 1, and its record names slot 0 as the previous workload, so the channels blend
    // slot 1 against slot 0.
    ChannelFixture() {
        FrameBuilder previousBuilder((*ring)[0]);
        FrameBuilder currentBuilder((*ring)[1]);
        currentState.workloadIndices = {1};
        rec().valid = 1;
        rec().prevWorkloadIndex = 0;
    }

    Kova::Workload& previous() { return (*ring)[0]; }
    Kova::Workload& current() { return (*ring)[1]; }
    // The match record of slot 1 in the current state; tests edit it to decide what counts as
    // matched.
    Kova::WorkloadMatch& rec() { return currentState.workloadMatches[1]; }

    // Arguments fill UploadContext in order: no worker, the ring, current and previous state, the
    // current blend weight, the previous-frame weight and the aspect scale. Tests that submit to a
    // real device set worker afterwards.
    Kova::UploadContext context(float cur, float prev = 0.0f, float aspectScale = 1.0f) {
        return {nullptr, ring.get(), &currentState, &previousState, cur, prev, aspectScale};
    }
};

// Copies sizeof(RDPTile) bytes from the record's start, so the blended tile is read from the
// leading bytes of each lerp record.
Kova::RDPTile readTile(const Kova::RDPTileRecord& record) {
    Kova::RDPTile tile;
    std::memcpy(static_cast<void*>(&tile), &record, sizeof(tile));
    return tile;
}

// Only the first of the two tiles gets a match entry. The expected numbers trace a straight blend
// from the record's origin to the current tile: at weight 0.5, uls = 0 + 0.5 × (8 − 0) = 4 and lrs
// = 124 + 0.5 × (132 − 124) = 128.
TEST(TileChannel, MatchedTilesMoveFromTheirOriginsToTheirCurrentPlace) {
    ChannelFixture f;
    FrameBuilder b(f.current());
    b.pair();
    b.projection(Projection::Perspective, 0);
    b.call(0, 0);
    Kova::RDPTile tile;
    tile.masks = 32;
    tile.uls = 8;
    tile.lrs = 132;
    tile.lrt = 124;
    b.tile(tile, 1);
    b.tile(tile, 2);
    f.rec().tiles.resize(2);
    f.rec().tiles[0] = {{8, 0, 8, 0}, {0, 0, 124, 124}, 1};

    struct Case {
        float weight;
        float uls;
        float lrs;
    };
    // A fresh channel for each weight keeps one case's upload list out of the next; interpolate
    // fills the lerp records, and the upload list is read after submit.
    for (const Case c : {Case{1.0f, 8, 132}, Case{0.0f, 0, 124}, Case{0.5f, 4, 128}}) {
        Kova::RDPTileUploader channel;
        channel.interpolate(f.context(c.weight));
        channel.submit(f.context(c.weight));
        const Kova::RDPTile blended = readTile(f.current().drawData.lerpRdpTiles[0]);
        EXPECT_EQ(blended.uls, c.uls) << c.weight;
        EXPECT_EQ(blended.lrs, c.lrs) << c.weight;
        // No movement on t: the current value at every weight.
        EXPECT_EQ(blended.ult, 0.0f) << c.weight;
        EXPECT_EQ(blended.lrt, 124.0f) << c.weight;
        EXPECT_EQ(blended.masks, 32u);
        // The unmatched tile is copied as it is.
        EXPECT_EQ(readTile(f.current().drawData.lerpRdpTiles[1]).uls, 8.0f);
        ASSERT_EQ(channel.uploads.size(), 1u);
        EXPECT_EQ(channel.uploads[0].target, &f.current().drawBuffers[17]);
        EXPECT_EQ(channel.uploads[0].stride, 64u);
        EXPECT_EQ(channel.uploads[0].end, 2u);
        EXPECT_EQ(channel.uploads[0].bufferFlags, uint32_t(nerith::RenderBufferFlag::STORAGE));
    }
}

// Two ways to have nothing to blend: an invalid match record, or a valid one with no previous
// state. A real null device and worker are attached so that submit could upload if it chose to,
// yet the list stays empty and nothing is submitted.
TEST(TileChannel, WorkloadsWithoutMatchesOrWithoutAPreviousStateUploadNothing) {
    nerith_null::NullDevice device;
    Kova::RenderWorker worker(&device, "Channels", nerith::RenderCommandListType::DIRECT);
    for (const bool validRecord : {false, true}) {
        ChannelFixture f;
        f.rec().valid = validRecord ? 1 : 0;
        Kova::RDPTileUploader channel;
        channel.setUploader(&device);
        Kova::UploadContext context = f.context(0.5f);
        context.worker = &worker;
        if (validRecord) {
            context.previous = nullptr;
        }
        channel.interpolate(context);
        channel.submit(context);
        EXPECT_TRUE(channel.uploads.empty());
        EXPECT_FALSE(channel.submitted);
    }
}

TEST(LookAtChannel, MatchedDirectionsGoBackByTheirDeltas) {
    ChannelFixture f;
    FrameBuilder b(f.current());
    b.lookAt({1, 0, 0}, {0, 1, 0});
    b.lookAt({0, 0, 1}, {0, 1, 0});
    f.rec().lookAts.resize(2);
    f.rec().lookAts[0] = {{0.5f, 0, 0}, {0, 0.25f, 0}, 1};
    for (const float weight : {1.0f, 0.0f}) {
        Kova::RSPLookAtUploader channel;
        channel.interpolate(f.context(weight));
        channel.submit(f.context(weight));
        const auto& blended = f.current().drawData.lerpRspLookAt;
        EXPECT_EQ(blended[0].x.x, weight == 1.0f ? 1.0f : 0.5f);
        EXPECT_EQ(blended[0].y.y, weight == 1.0f ? 1.0f : 0.75f);
        EXPECT_EQ(blended[1].x.z, 1.0f);
        ASSERT_EQ(channel.uploads.size(), 1u);
        EXPECT_EQ(channel.uploads[0].target, &f.current().drawBuffers[Kova::DrawBufferSlot::LookAt]);
        // A stride of 24 fits the two vectors of three 4-byte floats each.
        EXPECT_EQ(channel.uploads[0].stride, 24u);
    }
}

// The previous frame has the transform at x 0 and the current frame at x 10, with a current weight
// of 0.5 and a previous weight of 0.25. So World = 0 + 0.5 × 10 = 5 and PrevWorld = 0 + 0.25 × 10
// = 2.5, while the unmatched transform is copied unchanged into both lists.
TEST(WorldChannel, MatchedTransformsBlendAtBothWeights) {
    ChannelFixture f;
    FrameBuilder p(f.previous());
    const uint32_t previous = p.world(translation(0, 0, 0), 0);
    FrameBuilder c(f.current());
    const uint32_t moved = c.world(translation(10, 0, 0), 0);
    const uint32_t still = c.world(translation(0, 0, 4), 0);
    f.rec().worldTransforms.resize(3);
    Kova::TransformInterpolation& e = f.rec().worldTransforms[moved];
    e.interpolatePosition = true;
    e.prevIndex = previous;
    e.matched = 1;

    Kova::WorldTransformUploader channel;
    channel.interpolate(f.context(0.5f, 0.25f));
    channel.submit(f.context(0.5f, 0.25f));
    const auto& copies = f.current().drawData.worldScratch;
    EXPECT_EQ(copies[Kova::WorldCopy::World][moved][3].x, 5.0f);
    EXPECT_EQ(copies[Kova::WorldCopy::PrevWorld][moved][3].x, 2.5f);
    EXPECT_EQ(copies[Kova::WorldCopy::World][still], translation(0, 0, 4));
    EXPECT_EQ(copies[Kova::WorldCopy::PrevWorld][still], translation(0, 0, 4));
    // The inverse transpose of the blended transform.
    EXPECT_EQ(copies[Kova::WorldCopy::InverseTranspose][moved][0].w, -5.0f);

    // Three uploads in a fixed order, each from its own scratch list: World, PrevWorld, then
    // InverseTranspose. The inverse of a translation by 5 is a translation by −5, which
    // transposing moves into [0].w.
    ASSERT_EQ(channel.uploads.size(), 3u);
    const uint32_t targets[3] = {Kova::DrawBufferSlot::WorldTransforms, Kova::DrawBufferSlot::PrevWorldTransforms,
                                 Kova::DrawBufferSlot::InvTWorldTransforms};
    const uint32_t lists[3] = {Kova::WorldCopy::World, Kova::WorldCopy::PrevWorld, Kova::WorldCopy::InverseTranspose};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(channel.uploads[i].target, &f.current().drawBuffers[targets[i]]);
        EXPECT_EQ(channel.uploads[i].data, copies[lists[i]].data());
        EXPECT_EQ(channel.uploads[i].end, 3u);
        EXPECT_EQ(channel.uploads[i].stride, 64u);
    }
}

// With an invalid record nothing is blended: World and PrevWorld both upload straight from
// drawData.worldTransforms. The inverse-transpose scratch list is still filled, here with 2
// entries.
TEST(WorldChannel, WithoutMatchesTheSourceTransformsAreUploaded) {
    ChannelFixture f;
    f.rec().valid = 0;
    FrameBuilder c(f.current());
    c.world(translation(3, 0, 0), 0);
    Kova::WorldTransformUploader channel;
    channel.interpolate(f.context(0.5f));
    channel.submit(f.context(0.5f));
    const Kova::DrawData& d = f.current().drawData;
    ASSERT_EQ(channel.uploads.size(), 3u);
    EXPECT_EQ(channel.uploads[0].data, d.worldTransforms.data());
    EXPECT_EQ(channel.uploads[1].data, d.worldTransforms.data());
    EXPECT_EQ(d.worldScratch[Kova::WorldCopy::InverseTranspose].size(), 2u);
}

// A singular input (a zero row) and a non-finite input both fall back to identity. A diagonal
// scale of 2 and 4 inverts to 0.5 and 0.25, which transposing leaves in place.
TEST(WorldChannel, ATransformWithoutAnInverseGetsTheIdentityForItsNormals) {
    const float4x4 flattened = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}, {1, 2, 3, 1}};
    const float inf = INFINITY;
    const float4x4 infinite = {{inf, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    EXPECT_EQ(Kova::inverseTransposeOrIdentity(flattened), float4x4::identity());
    EXPECT_EQ(Kova::inverseTransposeOrIdentity(infinite), float4x4::identity());
    const float4x4 scaled = {{2, 0, 0, 0}, {0, 4, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    EXPECT_EQ(Kova::inverseTransposeOrIdentity(scaled)[0].x, 0.5f);
    EXPECT_EQ(Kova::inverseTransposeOrIdentity(scaled)[1].y, 0.25f);
}

// View-projection: one perspective projection with its merged bounds set.
struct ViewFixture : ChannelFixture {
    // Index of the current workload's view, the one the projection uses.
    uint32_t v = 0;
    // Index of the matching view in the previous workload.
    uint32_t u = 0;

    // Both frames put their view in a group with the same aspect mode, the current one at x 10.
    // The scissor of 1280 × 960 quarter pixels (320 × 240 pixels) gives the projection its merged
    // bounds. viewTransforms is sized to v + 1 so tests can index the entry for v.
    explicit ViewFixture(uint8_t aspect = 1) {
        Kova::TransformGroup g;
        g.aspect = aspect;
        FrameBuilder p(previous());
        u = p.view(translation(0, 0, 0), float4x4::identity(), p.group(g));
        FrameBuilder c(current());
        v = c.view(translation(10, 0, 0), float4x4::identity(), c.group(g));
        c.pair();
        c.projection(Projection::Perspective, v);
        projection().scissor = {0, 0, 1280, 960};
        const uint32_t slot = 1;
        // Groups the current workload's projections, given a one-element slot list holding slot 1.
        currentState.groupProjections(*ring, &slot, 1);
        rec().valid = 1;
        rec().prevWorkloadIndex = 0;
        rec().viewTransforms.resize(v + 1);
    }

    Kova::Projection& projection() { return current().framebufferPairs[0].projections[0]; }
    // The row for view v in the chosen view-projection scratch list.
    const float4x4& copy(uint32_t which) { return current().drawData.viewProjScratch[which][v]; }
};

// Aspect mode 1 leaves the projection's [0].x at 1; mode 2 divides it by the aspect scale, 1 /
// 1.25 = 0.8. At weight 1 with no match, PrevMerged equals Merged, and only the Merged list is
// uploaded.
TEST(ViewProjectionChannel, AspectModesScaleTheFirstProjectionColumn) {
    struct Case {
        uint8_t aspect;
        float scale;
    };
    for (const Case c : {Case{1, 1.0f}, Case{2, 0.8f}}) {
        ViewFixture f(c.aspect);
        Kova::ViewProjectionUploader channel;
        channel.interpolate(f.context(1.0f, 0.0f, 1.25f));
        channel.submit(f.context(1.0f, 0.0f, 1.25f));
        const float4x4& projection = f.copy(Kova::ViewProjectionCopy::Projection);
        EXPECT_FLOAT_EQ(projection[0].x, c.scale) << int(c.aspect);
        EXPECT_EQ(projection[1].y, 1.0f);
        EXPECT_EQ(f.copy(Kova::ViewProjectionCopy::Merged), Kova::mul(translation(10, 0, 0), projection));
        EXPECT_EQ(f.copy(Kova::ViewProjectionCopy::PrevMerged), f.copy(Kova::ViewProjectionCopy::Merged));
        ASSERT_EQ(channel.uploads.size(), 1u);
        EXPECT_EQ(channel.uploads[0].target, &f.current().drawBuffers[Kova::DrawBufferSlot::ViewProjTransforms]);
        EXPECT_EQ(channel.uploads[0].data,
                  f.current().drawData.viewProjScratch[Kova::ViewProjectionCopy::Merged].data());
    }
}

// Reset bounds are inverted, so even mode 2 with scale 1.25 makes no change: the projection copy
// stays identity and Merged is the source view-projection. Only interpolate runs here.
TEST(ViewProjectionChannel, InvertedMergedBoundsLeavePlainCopies) {
    ViewFixture f(2);
    f.projection().scissor = Kova::QuarterPixelRect::resetState();
    Kova::ViewProjectionUploader channel;
    channel.interpolate(f.context(1.0f, 0.0f, 1.25f));
    EXPECT_EQ(f.copy(Kova::ViewProjectionCopy::Projection), float4x4::identity());
    EXPECT_EQ(f.copy(Kova::ViewProjectionCopy::Merged), f.current().drawData.viewProjTransforms[f.v]);
}

// The projection blends too: previous [0].x is 3 and current is 1, so weight 0.5 gives 3 + 0.5 ×
// (1 − 3) = 2 and weight 0.25 gives 2.5, while the view's x goes to 5 and 2.5. With the debugger
// camera enabled, its matrices replace both the current and previous copies, so no blend shows. In
// both cases PrevMerged is prevView times prevProjection.
TEST(ViewProjectionChannel, MatchedViewsBlendAndTheOverrideTurnsThatOff) {
    for (const bool overridden : {false, true}) {
        ViewFixture f;
        Kova::TransformInterpolation& e = f.rec().viewTransforms[f.v];
        e.interpolatePosition = true;
        e.prevIndex = f.u;
        e.matched = 1;
        f.previous().drawData.projTransforms[f.u][0].x = 3.0f;
        Kova::DebuggerCamera& camera = f.current().debuggerCamera;
        camera.enabled = overridden ? 1 : 0;
        camera.viewMatrix = translation(0, 7, 0);
        camera.projMatrix = translation(0, 0, 9);
        Kova::ViewProjectionUploader channel;
        channel.interpolate(f.context(0.5f, 0.25f));
        const float4x4& view = f.copy(Kova::ViewProjectionCopy::View);
        const float4x4& prevView = f.copy(Kova::ViewProjectionCopy::PrevView);
        const float4x4& projection = f.copy(Kova::ViewProjectionCopy::Projection);
        const float4x4& prevProjection = f.copy(Kova::ViewProjectionCopy::PrevProjection);
        if (overridden) {
            EXPECT_EQ(view, translation(0, 7, 0));
            EXPECT_EQ(projection, translation(0, 0, 9));
            EXPECT_EQ(prevView, view);
            EXPECT_EQ(prevProjection, projection);
        } else {
            EXPECT_EQ(view[3].x, 5.0f);
            EXPECT_EQ(prevView[3].x, 2.5f);
            // From the previous projection's 3 to the current 1.
            EXPECT_EQ(projection[0].x, 2.0f);
            EXPECT_EQ(prevProjection[0].x, 2.5f);
        }
        EXPECT_EQ(f.copy(Kova::ViewProjectionCopy::PrevMerged), Kova::mul(prevView, prevProjection));
    }
}

// Bounds are in quarter pixels, so 1280 is the viewport's full 320-pixel width. A strip from 0 to
// 400 touches the left edge and spans the height, so it fills; the same strip starting at 100 does
// not; bounds from 1400 lie wholly past 1280. An origin of 0 fails even with full bounds, where
// every other case uses 2048.
TEST(ViewProjectionChannel, TheAutomaticAspectTestLooksAtTheBoundsWithinTheViewport) {
    struct Case {
        const char* name;
        Kova::QuarterPixelRect bounds;
        uint16_t origin;
        bool fills;
    };
    // The viewport spans (0, 0)-(320, 240) pixels; the pair's draw area is the same.
    const Case cases[] = {
        {"covers the width, wider than tall", {0, 0, 1280, 960}, 2048, true},
        {"with an origin", {0, 0, 1280, 960}, 0, false},
        {"taller bounds clipped by the viewport", {0, 0, 1280, 960 * 2}, 2048, true},
        {"left strip covering the height", {0, 0, 400, 960}, 2048, true},
        {"middle strip covering the height", {100, 0, 400, 960}, 2048, false},
        {"nothing inside the viewport", {1400, 0, 1500, 960}, 2048, false},
    };
    // Each case builds a fresh workload directly, without the channel fixture.
    for (const Case& c : cases) {
        Kova::Workload w;
        FrameBuilder b(w);
        const uint32_t v = b.view(float4x4::identity());
        w.drawData.viewportOrigins[v] = c.origin;
        b.pair();
        Kova::FramebufferPair& pair = w.currentFramebufferPair();
        pair.scissorRect = {0, 0, 1280, 960};
        b.projection(Projection::Perspective, v);
        Kova::Projection& projection = pair.lastProjection();
        projection.scissor = c.bounds;
        EXPECT_EQ(Kova::projectionFillsScreen(w, pair, projection), c.fills) << c.name;
    }
}

// runForFrame appends the uploaders it used in a fixed order: view projections, world transforms,
// tiles, look-ats. Per the cases, an aspect scale other than 1 or an enabled debugger camera
// brings in view projections alone. A matched previous state adds world transforms, and with it
// the tile and look-at flags add their channels.
TEST(UploadChannels, EachChannelRunsUnderItsOwnCondition) {
    nerith_null::NullDevice device;
    Kova::RenderWorker worker(&device, "Channels", nerith::RenderCommandListType::DIRECT);
    Kova::UploadChannels channels;
    channels.setUploaders(&device);
    struct Case {
        const char* name;
        float aspectScale;
        bool previousMatched;
        bool overridden;
        bool tilesChanged;
        bool lookAtsMatched;
        std::vector<Kova::BufferUploader*> used;
    };
    const Case cases[] = {
        {"nothing to blend", 1.0f, false, false, false, false, {}},
        {"widened", 1.25f, false, false, false, false, {channels.viewProjections.uploader.get()}},
        {"free camera", 1.0f, false, true, false, false, {channels.viewProjections.uploader.get()}},
        {"previous matched",
         1.0f,
         true,
         false,
         false,
         false,
         {channels.viewProjections.uploader.get(), channels.worldTransforms.uploader.get()}},
        {"everything",
         1.0f,
         true,
         false,
         true,
         true,
         {channels.viewProjections.uploader.get(), channels.worldTransforms.uploader.get(),
          channels.tiles.uploader.get(), channels.lookAts.uploader.get()}},
    };
    for (const Case& c : cases) {
        ChannelFixture f;
        FrameBuilder b(f.current());
        b.lookAt({1, 0, 0}, {0, 1, 0});
        b.pair();
        b.projection(Projection::Perspective, 0);
        b.call(0, 0);
        b.tile({}, 1);
        f.previousState.matched = c.previousMatched ? 1 : 0;
        f.current().debuggerCamera.enabled = c.overridden ? 1 : 0;
        Kova::UploadContext context = f.context(0.5f, 0.0f, c.aspectScale);
        context.worker = &worker;
        std::vector<Kova::BufferUploader*> used;
        channels.runForFrame(context, c.tilesChanged, c.lookAtsMatched, used);
        EXPECT_EQ(used, c.used) << c.name;
        // Waits on each used uploader inside the loop, before this iteration's fixture is
        // destroyed.
        for (Kova::BufferUploader* uploader : used) {
            uploader->waitForUploads();
        }
    }
}

// Two game frames matched, then the frame halfway between them: a rectangle that moved 20
// pixels and a transform-grouped object that moved 20 units both lie 10 along.
TEST(InBetweenFrame, MatchedRectanglesAndTransformsLieHalfwayAtWeightOneHalf) {
    MatchFixture f;
    Kova::TransformGroup object = groupWithId(5);
    object.position = 1;
    object.mode = 0;
    // The rectangle's x goes from 40 to 120 quarter pixels (10 to 30 pixels), and the grouped
    // world transform from x 0 to 80 / 4 = 20.
    for (int frame = 0; frame < 2; frame++) {
        FrameBuilder b(frame == 0 ? f.previous() : f.current());
        const int32_t x = frame == 0 ? 0 : 80;
        b.world(translation(float(x / 4), 0, 0), b.group(object));
        b.pair();
        b.projection(Projection::Rectangle);
        b.rect(40 + x, 40, 120 + x, 80);
    }
    f.match();
    f.previousState.matched = 1;
    const Kova::DrawCall& rect = f.current().framebufferPairs[0].projections[0].drawCalls[0];
    // The delta is previous minus current: 40 − 120 = −80 quarter pixels.
    ASSERT_EQ(rect.rectDeltaX, -80);

    // A 1280 × 960 quarter-pixel space 320 pixels wide: weight 1 puts left at 30 pixels, weight 0
    // moves back by the full 20-pixel delta to 10, and 0.5 lands on 20.
    const auto space =
        Kova::FramebufferPairSpace::make({0, 0, 1280, 960}, 320, {1.0f, 1.0f}, 240, 4.0f / 3.0f, 4.0f / 3.0f, 1.0f);
    const auto place = [&](float weight) {
        return Kova::placeRectangle(space, rect.rect, Kova::NoHorizontalOrigin, Kova::NoHorizontalOrigin,
                                    rect.rectDeltaX, rect.rectDeltaY, weight, 1.0f, 0.0f);
    };
    EXPECT_FLOAT_EQ(place(1.0f).left, 30.0f);
    EXPECT_FLOAT_EQ(place(0.5f).left, 20.0f);
    EXPECT_FLOAT_EQ(place(0.0f).left, 10.0f);

    Kova::WorldTransformUploader channel;
    // Current weight 0.5 blends the grouped transform from 0 to 10; previous weight 0 leaves
    // PrevWorld at the previous frame's 0. The object's transform sits at index 1 in the scratch
    // lists.
    const Kova::UploadContext context{nullptr, f.ring.get(), &f.currentState, &f.previousState, 0.5f, 0.0f, 1.0f};
    channel.interpolate(context);
    const auto& copies = f.current().drawData.worldScratch;
    EXPECT_FLOAT_EQ(copies[Kova::WorldCopy::World][1][3].x, 10.0f);
    EXPECT_FLOAT_EQ(copies[Kova::WorldCopy::PrevWorld][1][3].x, 0.0f);
}

} // namespace
