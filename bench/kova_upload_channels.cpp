// The upload channels for one displayed frame: a workload of 5,000 matched world transforms
// (blended through their decompositions), 300 matched view transforms in 300 perspective
// projections, 400 scrolled tiles and 20 look-at records, each channel's interpolate and
// submit in the queue's order, its uploads copied by its uploader on the null device.
// Reports the time per displayed frame and the allocations per frame after the first.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>

#include <nerith_null/null_device.h>

#include "allocation_count.h"
#include "kova/rdp.h"
#include "kova/upload_channels.h"

namespace {

// The workload sizes for each channel. Both `record` and the match set-up below read them, so the
// matched records and the recorded transforms have the same counts.
constexpr uint32_t WorldCount = 5000;
constexpr uint32_t ViewCount = 300;
constexpr uint32_t TileCount = 400;
constexpr uint32_t LookAtCount = 20;

// Returns a rotation by angle about the z axis in the upper three rows and (x, 1, 2, 1) as the
// last row. For angle 0 and x 3 this is the identity with last row (3, 1, 2, 1).
Kova::float4x4 placed(float angle, float x) {
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    return {{c, s, 0, 0}, {-s, c, 0, 0}, {0, 0, 1, 0}, {x, 1, 2, 1}};
}

// Rebuilds a workload for one game frame at the given time. The two ring slots differ only through
// time: their angles, offsets, tile starts and look-at records.
void record(Kova::Workload& w, float time) {
    w.reset();
    Kova::DrawData& d = w.drawData;
    // Counting from 1 adds WorldCount - 1 transforms after the entry that reset leaves at index 0.
    // The match loop below reads indices 0 to WorldCount - 1 of both slots.
    for (uint32_t i = 1; i < WorldCount; i++) {
        d.worldTransforms.push_back(placed(time + float(i) * 0.01f, float(i) + time));
        d.worldTransformGroups.push_back(0);
    }
    w.addFramebufferPair(0x100000, 0, 2, 320, 0x200000);
    Kova::FramebufferPair& pair = w.currentFramebufferPair();
    pair.scissorRect = {0, 0, 1280, 960};
    // Each view also pushes its projection, their product, a viewport, clip ratios and an origin,
    // and adds a perspective projection to the pair, so index v lines up across all of them.
    for (uint32_t v = 1; v < ViewCount; v++) {
        d.viewTransforms.push_back(placed(time, float(v)));
        d.projTransforms.push_back({{1, 0, 0, 0}, {0, 1.3f, 0, 0}, {0, 0, -1, -1}, {0, 0, -2, 0}});
        d.viewProjTransforms.push_back(Kova::mul(d.viewTransforms.back(), d.projTransforms.back()));
        d.viewProjTransformGroups.push_back(0);
        d.rspViewports.push_back({{160, 120, 1}, {160, 120, 0}});
        d.viewportClipRatios.insert(d.viewportClipRatios.end(), {1, 1, -1, -1});
        d.viewportOrigins.push_back(2048);
        pair.addProjection(v, Kova::Projection::Perspective);
        pair.lastProjection().scissor = {0, 0, 1280, 960};
    }
    for (uint32_t i = 0; i < TileCount; i++) {
        Kova::RDPTile tile;
        tile.masks = 32;
        // At time 0.1, uls is floor(0.8) = 0 and lrs is 124, the same as at time 0.
        tile.uls = std::floor(time * 8.0f);
        tile.lrs = tile.uls + 124;
        Kova::RDPTileRecord rdp;
        // The tile's bytes are copied into the record type that the draw data stores.
        std::memcpy(&rdp, &tile, sizeof(tile));
        d.rdpTiles.push_back(rdp);
    }
    for (uint32_t i = 0; i < LookAtCount; i++) {
        d.rspLookAt.push_back({{time, 0, 1}, {0, 1, 0}});
    }
}

// Builds one matched record. Both step functions run with count 1, then previous and current are
// decomposed in game-frame order, and the record points back to the same index in the previous
// workload.
Kova::TransformInterpolation matched(uint32_t index, const Kova::float4x4& previous, const Kova::float4x4& current) {
    Kova::TransformInterpolation e;
    e.positionStep(previous, current, 1);
    e.rotationScaleSkewStep(previous, current, 1, 1, 1);
    e.decompositionStep(previous, true);
    e.decompositionStep(current, true);
    e.prevIndex = index;
    e.matched = 1;
    return e;
}

void BM_UploadChannelsFrame(benchmark::State& state) {
    nerith_null::NullDevice device;
    Kova::RenderWorker worker(&device, "Channels", nerith::RenderCommandListType::DIRECT);
    auto ring = std::make_unique<Kova::WorkloadRing>();
    record((*ring)[0], 0.0f);
    record((*ring)[1], 0.1f);
    Kova::FrameMatchState previous;
    Kova::FrameMatchState current;
    const uint32_t slot = 1;
    // Only ring slot 1 is grouped, as the current workload.
    current.groupProjections(*ring, &slot, 1);
    previous.matched = 1;
    // The match for slot 1 names slot 0 as its previous workload. Every world and view transform,
    // tile and look-at below is matched one to one by index.
    Kova::WorkloadMatch& rec = current.workloadMatches[1];
    rec.valid = 1;
    rec.prevWorkloadIndex = 0;
    const Kova::DrawData& pd = (*ring)[0].drawData;
    const Kova::DrawData& cd = (*ring)[1].drawData;
    for (uint32_t i = 0; i < WorldCount; i++) {
        rec.worldTransforms.push_back(matched(i, pd.worldTransforms[i], cd.worldTransforms[i]));
    }
    for (uint32_t v = 0; v < ViewCount; v++) {
        rec.viewTransforms.push_back(matched(v, pd.viewTransforms[v], cd.viewTransforms[v]));
    }
    rec.tiles.assign(TileCount, Kova::TileMatch{{8, 0, 8, 0}, {0, 0, 124, 0}, 1});
    rec.lookAts.assign(LookAtCount, Kova::LookAtMatch{{0.1f, 0, 0}, {0, 0, 0}, 1});

    Kova::UploadChannels channels;
    channels.setUploaders(&device);
    std::vector<Kova::BufferUploader*> used;
    uint32_t frame = 0;
    // Weights alternate between 0.5 and 1.0 from frame to frame, and the second weight is 0.5 less
    // (0.0 or 0.5). Each frame waits for every uploader it used, so no copy is still pending when
    // the next frame starts.
    const auto displayFrame = [&] {
        const float weight = (frame++ % 2) == 0 ? 0.5f : 1.0f;
        const Kova::UploadContext context{&worker, ring.get(), &current, &previous, weight, weight - 0.5f, 1.25f};
        used.clear();
        channels.runForFrame(context, true, true, used);
        for (Kova::BufferUploader* uploader : used) {
            uploader->waitForUploads();
        }
    };
    // Two frames run before counting, one at each weight, so buffer growth on first use falls
    // outside the allocation count.
    displayFrame();
    displayFrame();
    const uint64_t allocations = bench::allocationCount();
    for (auto _ : state) {
        displayFrame();
    }
    state.counters["allocations_per_frame"] =
        double(bench::allocationCount() - allocations) / double(std::max<int64_t>(state.iterations(), 1));
    // This is the number of uploaders the last displayed frame used.
    state.counters["channels"] = double(used.size());
}
BENCHMARK(BM_UploadChannelsFrame)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
