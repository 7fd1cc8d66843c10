#pragma once
// The draws both workload benchmarks record: 100 calls a pair of perspective draws with depth
// (one in six decal), texture rectangles and fills, each with two tiles of the eight textures
// the benchmarks' texture cache holds (hashes 1 to 8).
#include <cstdint>
#include <cstring>

#include "kova/rdp.h"
#include "kova/render_worker.h"
#include "kova/shader_cache.h"
#include "kova/shader_library.h"
#include "kova/testing/fake_texture_cache.h"
#include "kova/workload.h"
#include "nerith_null/null_device.h"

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

// The renderer's services on the null device, set up in this order: the shader library, the
// shader cache with its ubershader pipelines ready, a worker, and a texture cache that holds
// the eight textures of hashes 1 to 8.
struct NullRenderServices {
    nerith_null::NullInterface renderInterface;
    nerith_null::NullDevice device;
    Kova::ShaderLibrary library{false, false};
    const bool librarySetUp = (library.setup(&renderInterface, &device), true);
    Kova::ShaderCache shaderCache{0, 1, {}, noCompiler};
    const bool shaderCacheSetUp =
        (shaderCache.setup(&device, nerith::RenderShaderFormat::SPIRV, &library, nerith::RenderMultisampling()),
         shaderCache.getUbershaderPipelines()->waitForPipelines(), true);
    Kova::RenderWorker worker{&device, "Workload Graphics", nerith::RenderCommandListType::DIRECT};
    kova_testing::FakeTextureCache textures{&device, &library};

    NullRenderServices() {
        for (uint64_t hash = 1; hash <= 8; hash++) {
            textures.queueGPUUploadTMEM(hash, 0, nullptr, 0, 32, 32, 0, Kova::LoadTile(), true);
        }
    }
};

} // namespace kova_bench
