// Texture hot paths: hashing TMEM for every new texture load, reading replacement images
// out of a pack archive into upload buffers, the texture cache's per-draw look-up, and a
// texture drawn again.
#include "kova/file_system.h"
#include "kova/texture_cache.h"
#include "kova/texture_cache.h"
#include "recording_device.h"
#include "temp_folder.h"
#include "test_images.h"
#include "zip_writer.h"

#include <benchmark/benchmark.h>

#include <array>

namespace {

std::array<uint8_t, 4096> filledTMEM() {
    std::array<uint8_t, 4096> tmem{};
    for (uint32_t i = 0; i < tmem.size(); i++) {
        tmem[i] = uint8_t(i * 31 + (i >> 5));
    }
    return tmem;
}

// A 64 x 32 RGBA16 texture: all 4096 bytes of TMEM in one span.
void BM_HashTMEM_Contiguous(benchmark::State& state) {
    const auto tmem = filledTMEM();
    Kova::LoadTile tile;
    tile.siz = 2;
    tile.line = 16;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Kova::TextureCache::hashTMEM(tmem.data(), tile, 64, 32, 0, Kova::TMEM_HASH_VERSION));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 4096);
}
BENCHMARK(BM_HashTMEM_Contiguous);

// A 64 x 32 8-bit palette texture with padded rows: 2048 texel bytes row by row, odd rows
// word-swapped, plus the referenced palette entries.
void BM_HashTMEM_PaletteRows(benchmark::State& state) {
    const auto tmem = filledTMEM();
    Kova::LoadTile tile;
    tile.fmt = 2;
    tile.siz = 1;
    tile.line = 9;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            Kova::TextureCache::hashTMEM(tmem.data(), tile, 64, 28, 0x8000, Kova::TMEM_HASH_VERSION));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * (64 * 28 + 2048));
}
BENCHMARK(BM_HashTMEM_PaletteRows);

// 100 BC1 DDS files of 256 x 256 in a zstd-compressed pack, each read from the archive and
// laid out in its upload buffer.
void BM_LoadDdsFromZipPack(benchmark::State& state) {
    kova_test::TempFolder folder;
    std::vector<kova_test::ZipEntrySource> entries;
    for (int i = 0; i < 100; i++) {
        entries.push_back({"tex/" + std::to_string(i) + ".dds", kova_test::makeBC1DDS(256, 256, 9), 93, false});
    }
    kova_test::writeFile(folder.path / "pack.kvz", kova_test::buildZip(entries).bytes);
    auto pack = Kova::FileSystemZip::create(folder.path / "pack.kvz");
    kova_test::RecordingDevice device;
    std::vector<uint8_t> bytes;
    for (auto _ : state) {
        kova_test::RecordingCommandList list;
        for (const auto& entry : entries) {
            bytes.resize(pack->getSize(entry.name));
            pack->load(entry.name, bytes.data(), bytes.size());
            std::unique_ptr<nerith::RenderBuffer> upload;
            auto texture = Kova::TextureCache::loadTextureFromBytes(&device, &list, bytes, upload);
            benchmark::DoNotOptimize(texture.get());
        }
        device.textures.clear();
        device.buffers.clear();
    }
}
BENCHMARK(BM_LoadDdsFromZipPack)->Unit(benchmark::kMillisecond);

} // namespace

#include "kova/replacement_database.h"
#include "kova/texture_map.h"

namespace {

// A folder pack of 50,000 images: half are named by their hash and found by auto path,
// half are named by the database (probing ".dds" before finding ".png").
struct LargePack {
    kova_test::TempFolder folder;
    Kova::ReplacementDatabase database;

    LargePack() {
        for (uint32_t i = 0; i < 50000; i++) {
            const std::string hash = Kova::ReplacementDatabase::hashToString(0x1000000ull + i);
            if (i % 2 == 0) {
                kova_test::writeFile(folder.path / "auto" / std::to_string(i % 100) / (hash + ".dds"), {});
                database.textures.push_back(
                    {"", {hash, ""}, Kova::ReplacementOperation::Auto, Kova::ReplacementShift::Auto});
            } else {
                const std::string path = "named/" + std::to_string(i % 100) + "/t" + std::to_string(i);
                kova_test::writeFile(folder.path / (path + ".png"), {});
                database.textures.push_back(
                    {path, {hash, ""}, Kova::ReplacementOperation::Auto, Kova::ReplacementShift::Auto});
            }
        }
        database.operationFilters = {{"named/*", Kova::ReplacementOperation::Stall}};
    }
};

void BM_ResolveLargeDatabase(benchmark::State& state) {
    static LargePack pack;
    Kova::FileSystemDirectory fileSystem(pack.folder.path);
    for (auto _ : state) {
        Kova::ReplacementResolvedMap resolved;
        Kova::ReplacementRequestedPaths requested;
        pack.database.resolvePaths(fileSystem, 0, resolved, requested);
        if (resolved.size() != pack.database.textures.size()) {
            state.SkipWithError("not every entry resolved");
        }
    }
}
BENCHMARK(BM_ResolveLargeDatabase)->Unit(benchmark::kMillisecond);

// One look-up of a cached texture for a draw, in a map of 4096 textures.
void BM_TextureMapUse(benchmark::State& state) {
    Kova::TextureMap map;
    for (uint64_t i = 0; i < 4096; i++) {
        auto texture = std::make_unique<Kova::Texture>();
        texture->width = 32;
        texture->height = 32;
        map.add(i * 0x9E3779B97F4A7C15ull, 0, std::move(texture));
    }
    uint64_t i = 0;
    uint32_t index = 0;
    Kova::float2 scale;
    Kova::float3 dimensions;
    bool hasReplacement = false, hasMipmaps = false, halfShift = false;
    for (auto _ : state) {
        const uint64_t hash = (i++ & 4095) * 0x9E3779B97F4A7C15ull;
        benchmark::DoNotOptimize(map.use(hash, 1, index, scale, dimensions, hasReplacement, hasMipmaps, halfShift));
    }
}
BENCHMARK(BM_TextureMapUse);

} // namespace

#include "kova/state.h"
#include "kova/texture_manager.h"
#include "recording_cache.h"

namespace {

// The per-draw look-up through the cache (its mutex included), among 4,000 cached hashes.
void BM_TextureCacheUse(benchmark::State& state) {
    kova_test::RecordingCache recording;
    constexpr uint64_t Count = 4000;
    for (uint64_t i = 0; i < Count; i++) {
        recording.cache->queueGPUUploadTMEM(i * 0x9E3779B97F4A7C15ull, 0, nullptr, 0, 32, 32, 0, Kova::LoadTile(),
                                            false);
    }
    recording.cache->waitForUploads();
    uint64_t i = 0;
    uint32_t index = 0;
    Kova::float2 scale;
    Kova::float3 dimensions;
    bool hasReplacement = false, hasMipmaps = false, halfShift = false;
    for (auto _ : state) {
        const uint64_t hash = (i++ % Count) * 0x9E3779B97F4A7C15ull;
        benchmark::DoNotOptimize(
            recording.cache->useTexture(hash, 1, index, scale, dimensions, hasReplacement, hasMipmaps, halfShift));
    }
}
BENCHMARK(BM_TextureCacheUse);

// A texture drawn again: hashed, found among the queued hashes, not queued.
void BM_UploadTMEMAlreadyQueued(benchmark::State& state) {
    kova_test::RecordingCache recording;
    std::vector<uint8_t> memory(0x10000);
    uint32_t interrupts = 0;
    Kova::State renderState(memory.data(), &interrupts, [] {});
    const auto tmem = filledTMEM();
    std::copy(tmem.begin(), tmem.end(), renderState.rdp->tmem);
    Kova::LoadTile tile;
    tile.siz = 2;
    tile.line = 8;
    Kova::TextureManager& manager = renderState.textureManager;
    manager.uploadTMEM(renderState, tile, recording.cache.get(), 1, 32, 32, 0);
    recording.cache->waitForUploads();
    for (auto _ : state) {
        benchmark::DoNotOptimize(manager.uploadTMEM(renderState, tile, recording.cache.get(), 2, 32, 32, 0));
    }
}
BENCHMARK(BM_UploadTMEMAlreadyQueued);

} // namespace

#include "kova/render_worker.h"
#include "nerith/rhi.h"
#include <thread>
#include "kova/shader_library.h"

namespace {

// The replacement look-up of a new decoded texture with three packs loaded, of hash
// versions 3, 4 and 5: two older hashes of the TMEM image are computed, and the first pack
// has it.
void BM_FindReplacementThreePacks(benchmark::State& state) {
    kova_test::RecordingCache recording;
    Kova::TextureCache& cache = *recording.cache;
    const auto tmem = filledTMEM();
    const std::vector<uint8_t> bytes(tmem.begin(), tmem.end());
    Kova::LoadTile tile;
    tile.siz = 2;
    tile.line = 16;
    const uint64_t hash = Kova::TextureCache::hashTMEM(tmem.data(), tile, 64, 32, 0, 5);
    Kova::ReplacementMap& map = cache.textureMap.replacementMap;
    map.hashVersions = {3, 4, 5};
    map.packHashVersions = {3, 4, 5};
    map.resolvedMaps.resize(3);
    for (uint32_t pack = 0; pack < 3; pack++) {
        for (uint64_t i = 1; i <= 1000; i++) {
            map.resolvedMaps[pack][i * 0x9E3779B97F4A7C15ull].relativePath = "other.png";
        }
    }
    map.resolvedMaps[0][Kova::TextureCache::hashTMEM(tmem.data(), tile, 64, 32, 0, 3)].relativePath = "found.png";
    std::vector<Kova::ReplacementResolvedPath> requests;
    std::lock_guard<std::mutex> lock(cache.textureMapMutex);
    for (auto _ : state) {
        requests.clear();
        cache.findReplacement(hash, 64, 32, 0, tile, bytes, true, requests, 0);
        if (requests.size() != 1) {
            state.SkipWithError("not found");
        }
    }
}
BENCHMARK(BM_FindReplacementThreePacks);

// Loading a folder pack of 200 preloaded 64 x 64 PNG images on the machine's Vulkan driver:
// the database, the reads on the stream threads and the uploads, until the load returns.
void BM_LoadFolderPackOf200PreloadedImages(benchmark::State& state) {
    auto renderInterface = nerith::CreateVulkanInterface();
    auto device = renderInterface ? renderInterface->createDevice() : nullptr;
    if (device == nullptr) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    kova_test::TempFolder folder;
    std::string json = R"({"textures": [)";
    for (uint32_t i = 0; i < 200; i++) {
        std::vector<uint8_t> pixels(64 * 64 * 4);
        for (size_t b = 0; b < pixels.size(); b++) {
            pixels[b] = uint8_t(b * 7 + i);
        }
        kova_test::writeFile(folder.path / ("t" + std::to_string(i) + ".png"), kova_test::encodePNG(64, 64, pixels));
        json += std::string(i > 0 ? "," : "") + R"({"path": "t)" + std::to_string(i) + R"(", "hashes": {"kova": ")" +
                Kova::ReplacementDatabase::hashToString(i + 1) + R"("}, "operation": "preload"})";
    }
    json += "]}";
    kova_test::writeFile(folder.path / "kova.json", std::vector<uint8_t>(json.begin(), json.end()));
    Kova::ShaderLibrary library(false, false);
    Kova::RenderWorker direct(device.get(), "Texture Direct", nerith::RenderCommandListType::DIRECT);
    Kova::RenderWorker copy(device.get(), "Texture Copy", nerith::RenderCommandListType::COPY);
    const uint32_t streams = std::max(1u, std::thread::hardware_concurrency() / 4);
    auto cache = std::make_unique<Kova::TextureCache>(&direct, &copy, streams, &library);
    for (auto _ : state) {
        if (!cache->loadReplacementDirectory({folder.path, ""})) {
            state.SkipWithError("the pack did not load");
        }
        state.PauseTiming();
        cache->removeAllReplacements();
        cache->incrementLock();
        cache->decrementLock();
        state.ResumeTiming();
    }
    cache.reset();
}
BENCHMARK(BM_LoadFolderPackOf200PreloadedImages)->Unit(benchmark::kMillisecond);

} // namespace
