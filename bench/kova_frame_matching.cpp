// Matching one game frame against the previous one: two workloads of 2,000 world transforms
// (half paired by group id, half through draw calls), 6,000 vertices with velocities,
// 300 draw calls over three transforms each and 400 texture tiles, grouped and matched in
// turn as the workload thread does. Reports the time per frame and the allocations per frame
// once both states have matched a frame against a matched one.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "allocation_count.h"
#include "kova/frame_matching.h"
#include "kova/rdp.h"

namespace {

// The world-transform loop below starts at 1, so world indices run from 1 to 1999 and each of them
// gets three vertices; index 0 is left to the view side.
constexpr uint32_t TransformCount = 2000;
constexpr uint32_t CallCount = 300;
constexpr uint32_t TileCount = 400;

// Resets the workload and rebuilds it in full, so a ring slot can be recorded again. The layout
// never depends on time: time only turns the rotations and shifts positions, so the two workloads
// recorded at 0 and 0.1 pair up entry for entry.
void record(Kova::Workload& w, float time) {
    w.reset();
    w.screenOffset[0] = 8092.0f;
    w.screenOffset[1] = 8092.0f;
    Kova::DrawData& d = w.drawData;
    // Group 1: ids matched by index with vertex velocities; the default group 0 matches
    // through calls.
    for (uint32_t i = 0; i < 1000; i++) {
        Kova::TransformGroup g;
        g.id = 100 + i;
        g.order = 0;
        g.vertex = 1;
        d.transformGroups.push_back(g);
    }
    // At time 0 these give c = 1 and s = 0, so both the view rotation (about z) and the world
    // rotation (about y) are identities.
    const float c = std::cos(time);
    const float s = std::sin(time);
    d.viewTransforms.push_back({{c, s, 0, 0}, {-s, c, 0, 0}, {0, 0, 1, 0}, {0, 0, -10, 1}});
    d.projTransforms.push_back({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, -1}, {0, 0, -2, 0}});
    d.viewProjTransforms.push_back(Kova::mul(d.viewTransforms.back(), d.projTransforms.back()));
    d.viewProjTransformGroups.push_back(0);
    for (uint32_t t = 1; t < TransformCount; t++) {
        const float x = float(t % 50) + time;
        d.worldTransforms.push_back({{c, 0, -s, 0}, {0, 1, 0, 0}, {s, 0, c, 0}, {x, float(t / 50), 0, 1}});
        // Even t go to group 1 + (t / 2) % 1000 and odd t stay in group 0: t = 2 goes to 1, t = 4
        // to 2, and t = 1998 to 999.
        d.worldTransformGroups.push_back(t % 2 == 0 ? 1 + (t / 2) % 1000 : 0);
        // This is taken before this transform's three vertices are appended, so it names the first
        // of them.
        d.worldTransformVertexIndices.push_back(d.vertexCount());
        d.worldTransformSegmentedAddresses.push_back(0);
        d.worldTransformPhysicalAddresses.push_back(0);
        for (uint32_t v = 0; v < 3; v++) {
            d.posFloats.insert(d.posFloats.end(), {float(v) + time, float(t), 0.0f});
            d.velFloats.insert(d.velFloats.end(), {0.0f, 0.0f, 0.0f});
            d.tcFloats.insert(d.tcFloats.end(), {float(v), 0.0f});
            d.tcVelFloats.insert(d.tcVelFloats.end(), {0.0f, 0.0f});
            d.worldIndices.push_back(uint16_t(t));
            d.lookAtIndices.push_back(0);
        }
    }
    w.addFramebufferPair(0x100000, 0, 2, 320, 0x200000);
    Kova::FramebufferPair& pair = w.currentFramebufferPair();
    pair.addProjection(1, Kova::Projection::Perspective);
    uint32_t tiles = 0;
    for (uint32_t k = 0; k < CallCount; k++) {
        Kova::DrawCall call;
        // Call k covers world indices 1 + 6k to 3 + 6k: k = 0 gives 1..3 and k = 299 gives
        // 1795..1797. Every call reuses the face indices 0, 1, 2.
        call.minWorldIndex = uint16_t(1 + k * 6);
        call.maxWorldIndex = uint16_t(3 + k * 6);
        call.triangleCount = 2 + k % 7;
        call.combine = k % 5;
        call.faceIndexStart = uint32_t(d.faceIndices.size());
        d.faceIndices.insert(d.faceIndices.end(), {0, 1, 2});
        call.tileIndex = tiles;
        // Two tiles per call until the 400 are used up: after k calls 2k tiles are taken, so calls
        // 0 to 199 get two each and calls 200 to 299 get none.
        call.tileCount = tiles + 2 <= TileCount ? 2 : 0;
        for (uint32_t i = 0; i < call.tileCount; i++) {
            Kova::RDPTile tile;
            tile.masks = 32;
            tile.maskt = 32;
            // floor(0 * 8) and floor(0.1 * 8) are both 0, so the tiles have the same coordinates
            // in both recorded workloads.
            tile.uls = std::floor(time * 8.0f);
            tile.lrs = tile.uls + 124;
            tile.lrt = 124;
            Kova::RDPTileRecord rdp;
            std::memcpy(&rdp, &tile, sizeof(tile));
            d.rdpTiles.push_back(rdp);
            Kova::DrawCallTile callTile;
            // The hash is 0x1000 plus the tile's running index, so each of the 400 tiles has its
            // own hash.
            callTile.textureHash = 0x1000 + tiles + i;
            Kova::DrawCallTileRecord callRecord;
            std::memcpy(&callRecord, static_cast<const void*>(&callTile), sizeof(callTile));
            d.callTiles.push_back(callRecord);
        }
        tiles += call.tileCount;
        pair.addDrawCall(call);
    }
}

void BM_MatchFrame(benchmark::State& state) {
    auto ring = std::make_unique<Kova::WorkloadRing>();
    record((*ring)[0], 0.0f);
    record((*ring)[1], 0.1f);
    // One state per ring slot. The frame that uses one slot is matched against the other state,
    // which holds the previous frame's result.
    Kova::FrameMatchState states[2];
    uint32_t frame = 0;
    bool uploads = false, tiles = false, lookAts = false;
    const auto matchFrame = [&] {
        // Frame 0 uses slot 0 and matches against states[1]; frame 1 uses slot 1 and matches
        // against states[0], and so on in turn.
        const uint32_t slot = frame % 2;
        Kova::FrameMatchState& current = states[slot];
        current.groupProjections(*ring, &slot, 1);
        current.matchPrevious(nullptr, *ring, states[1 - slot], nullptr, uploads, tiles, lookAts);
        frame++;
    };
    // Each state is warm once it has matched against a matched previous state.
    for (int i = 0; i < 4; i++) {
        // Frames 0 and 1 match against states that were never matched. Frames 2 and 3 are the
        // first in which each state meets one that was.
        matchFrame();
    }
    // The count is read after warm-up, so only steady-state allocations reach the counter.
    const uint64_t allocations = bench::allocationCount();
    for (auto _ : state) {
        matchFrame();
        benchmark::DoNotOptimize(states[0].workloadMatches[0].worldTransforms.data());
    }
    // The max with 1 keeps the division defined when the loop ran zero iterations.
    state.counters["allocations_per_frame"] =
        double(bench::allocationCount() - allocations) / double(std::max<int64_t>(state.iterations(), 1));
    // Counts the world-transform entries in states[1] for workload 1 whose matched flag is set, as
    // the state was left after the last iteration.
    state.counters["matched_world"] = double(std::count_if(
        states[1].workloadMatches[1].worldTransforms.begin(), states[1].workloadMatches[1].worldTransforms.end(),
        [](const Kova::TransformInterpolation& e) { return e.matched != 0; }));
}
BENCHMARK(BM_MatchFrame)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
