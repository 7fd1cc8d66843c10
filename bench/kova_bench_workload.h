#pragma once
// The draws both workload benchmarks record: 100 calls a pair of perspective draws with depth
// (one in six decal), texture rectangles and fills, each with two tiles of the eight textures
// the benchmarks' texture cache holds (hashes 1 to 8).
#include <cstdint>
#include <cstring>

#include "kova/rdp.h"
#include "kova/shader_cache.h"
#include "kova/workload.h"

namespace kova_bench {

inline Kova::dxc::HResult noCompiler(const Kova::dxc::Guid&, const Kova::dxc::Guid&, void**) {
    return Kova::dxc::Fail;
}

// Adds `calls` draws to the pair; `tiles` is the next call tile and advances by two a call.
inline void addDrawCalls(Kova::FramebufferPair& pair, uint32_t calls, uint32_t& tiles) {
    for (uint32_t c = 0; c < calls; c++) {
        const uint32_t kind = c % 10;
        const uint32_t type = kind < 6 ? Kova::Projection::Perspective : Kova::Projection::Rectangle;
        if (!pair.lastProjectionIs(0, type)) {
            pair.addProjection(0, type);
        }
        Kova::DrawCall call;
        const uint32_t omH = kind == 9 ? 3u << 20 : 0;
        const uint32_t omL = kind < 6 ? (kind == 5 ? 0xC10u : 0x30u) : 0;
        call.otherMode = (uint64_t(omH) << 32) | omL;
        call.shaderDescription = {c, 0, omL, omH, 0};
        call.scissor = {0, 0, 320 << 2, 240 << 2};
        call.rect = {int32_t(c % 20) << 4, 16, (int32_t(c % 20) << 4) + 128, 144};
        call.triangleCount = 2;
        call.tileIndex = tiles;
        call.tileCount = 2;
        tiles += 2;
        pair.addDrawCall(call);
    }
}

// Gives the workload `tiles` valid call tiles (and as many GPU tiles) of the eight textures.
inline void fillCallTiles(Kova::Workload& workload, uint32_t tiles) {
    workload.drawData.callTiles.resize(tiles);
    workload.drawData.gpuTiles.resize(tiles);
    for (uint32_t t = 0; t < tiles; t++) {
        Kova::DrawCallTile tile;
        tile.valid = 1;
        tile.textureHash = 1 + t % 8;
        std::memcpy(&workload.drawData.callTiles[t], &tile, sizeof(tile));
    }
}

} // namespace kova_bench
