// Draw-call presets on the recording path: the key of every recorded draw call and the look-up
// of its already resolved material presets, and the first resolution of a key against many
// draw-call presets.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "kova/presets.h"
#include "kova/rdp.h"

namespace {

std::vector<Kova::DrawCallTileRecord> twoTiles() {
    std::vector<Kova::DrawCallTileRecord> tiles(2, Kova::DrawCallTileRecord{});
    for (size_t i = 0; i < tiles.size(); i++) {
        Kova::DrawCallTile tile;
        tile.textureHash = 0x1234567890ABCDEFull + i;
        std::memcpy(&tiles[i], &tile, sizeof(tile));
    }
    return tiles;
}

// 500 presets, each testing a texture and the combiner; every tenth one matches.
void fillLibrary(Kova::PresetDrawCallLibrary& library, Kova::MaterialPresetMap& materials) {
    Kova::PresetMaterial material;
    material.description.enabledAttributes = 1u << 8;
    materials["Material"] = material;
    for (uint32_t i = 0; i < 500; i++) {
        Kova::PresetDrawCall preset;
        preset.enabled = true;
        preset.key.tmemHashes[0] = (i % 10 == 0) ? 0x1234567890ABCDEFull : 0x1000 + i;
        preset.key.combineL = 0xFC000020u;
        preset.mask.attribute = (1ull << 7) | (1ull << 8);
        preset.materialPresetName = "Material";
        library.presets["preset " + std::to_string(i)] = preset;
    }
}

void BM_KeyAndResolvedLookup(benchmark::State& state) {
    const std::vector<Kova::DrawCallTileRecord> tiles = twoTiles();
    Kova::DrawCall call;
    call.combine = 0xFC000020u;
    call.otherMode = 0x00300000ull << 32;
    call.tileIndex = 0;
    call.tileCount = 2;
    Kova::PresetDrawCallLibrary library;
    Kova::MaterialPresetMap materials;
    fillLibrary(library, materials);
    library.findMaterialPresets(Kova::makeDrawCallKey(call, tiles), materials);
    for (auto _ : state) {
        const Kova::DrawCallKey key = Kova::makeDrawCallKey(call, tiles);
        const auto indices = library.findMaterialPresets(key, materials);
        benchmark::DoNotOptimize(indices.data());
        benchmark::DoNotOptimize(indices.size());
    }
}
BENCHMARK(BM_KeyAndResolvedLookup);

void BM_FirstResolution500Presets(benchmark::State& state) {
    Kova::PresetDrawCallLibrary library;
    Kova::MaterialPresetMap materials;
    fillLibrary(library, materials);
    Kova::DrawCallKey key;
    key.tmemHashes[0] = 0x1234567890ABCDEFull;
    key.combineL = 0xFC000020u;
    for (auto _ : state) {
        // A new key every time: the geometry mode counts up.
        key.geometryMode++;
        const auto indices = library.findMaterialPresets(key, materials);
        benchmark::DoNotOptimize(indices.size());
    }
}
BENCHMARK(BM_FirstResolution500Presets);

} // namespace
