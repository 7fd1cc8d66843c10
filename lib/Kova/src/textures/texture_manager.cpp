/*
 * Hashes the RDP's TMEM for a tile and queues its bytes to the texture cache the first time each
 * hash appears. hashSet records queued hashes, so repeated draws of the same contents queue
 * nothing, and removeHashes lets listed hashes be queued again. When dumpingTexturesPath is set,
 * dumpTexture writes each hash once. It writes the whole TMEM and the RDRAM bytes and JSON of the
 * load that filled the tile's TMEM address. With a TLUT it also writes the palette's load, and it
 * always writes a JSON of the tile.
 */
#include "kova/texture_manager.h"

#include "kova/rdp.h"
#include "kova/state.h"
#include "kova/texture_cache.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <string>

namespace Kova {

namespace texture_manager_detail {

nlohmann::json tileJson(const LoadTile& tile) {
    nlohmann::json json;
    json["fmt"] = uint32_t(tile.fmt);
    json["siz"] = uint32_t(tile.siz);
    json["line"] = uint32_t(tile.line);
    json["tmem"] = uint32_t(tile.tmem);
    json["palette"] = uint32_t(tile.palette);
    json["cms"] = uint32_t(tile.cms);
    json["cmt"] = uint32_t(tile.cmt);
    json["masks"] = uint32_t(tile.masks);
    json["maskt"] = uint32_t(tile.maskt);
    json["shifts"] = uint32_t(tile.shifts);
    json["shiftt"] = uint32_t(tile.shiftt);
    json["uls"] = uint32_t(tile.uls);
    json["ult"] = uint32_t(tile.ult);
    json["lrs"] = uint32_t(tile.lrs);
    json["lrt"] = uint32_t(tile.lrt);
    return json;
}

nlohmann::json imageJson(const TextureImage& image) {
    nlohmann::json json;
    json["address"] = image.address;
    json["fmt"] = uint32_t(image.fmt);
    json["siz"] = uint32_t(image.siz);
    json["width"] = uint32_t(image.width);
    return json;
}

// Any type other than Block or TLUT is named Tile.
const char* loadTypeName(uint32_t type) {
    switch (type) {
    case LoadOperation::Block: return "Block";
    case LoadOperation::TLUT: return "TLUT";
    default: return "Tile";
    }
}

// Every value other than the two listed, including 0, is named None.
const char* tlutName(uint32_t tlut) {
    switch (tlut) {
    case 0xC000: return "IA16";
    case 0x8000: return "RGBA16";
    default: return "None";
    }
}

nlohmann::json loadJson(const LoadOperation& load) {
    nlohmann::json json;
    json["texture"] = imageJson(load.textureImage);
    json["tile"] = tileJson(load.tile);
    json["type"] = loadTypeName(load.type);
    return json;
}

// Files that cannot be opened are skipped: dumping never stops the draw.
void writeBinary(const std::filesystem::path& path, const uint8_t* bytes, size_t count) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (file.is_open()) {
        file.write(reinterpret_cast<const char*>(bytes), std::streamsize(count));
    }
}

void writeJson(const std::filesystem::path& path, const nlohmann::json& json) {
    std::ofstream file(path, std::ios::trunc);
    if (file.is_open()) {
        file << json.dump(4) << '\n';
    }
}

// Bytes [position, position + count) of the memory image, limited to the part of it that
// may be read: the range comes from game state, where a load whose lower right lies before
// its upper left gives a negative (huge) size. Nothing is written for a range wholly
// outside the image.
void writeMemoryRange(const std::filesystem::path& path, const State& state, uint32_t position, uint32_t count) {
    // Example: with an rdramSize of 0x800000, a position of 0x7FFFF0 and a count of 0x100, only
    // the last 0x10 bytes are written.
    if (position >= state.rdramSize) {
        return;
    }
    const uint32_t available = state.rdramSize - position;
    writeBinary(path, state.rdram + position, std::min(count, available));
}

// Example: width 64 and siz 2 give (64 << 2) >> 1 = 128 bytes. siz is masked to 0–3 so the shift
// stays small.
uint32_t imageStride(const TextureImage& image) {
    return (uint32_t(image.width) << (image.siz & 3)) >> 1;
}

} // namespace texture_manager_detail

uint64_t TextureManager::uploadTMEM(const State& state, const LoadTile& tile, TextureServices* cache,
                                    uint64_t submissionFrame, uint16_t width, uint16_t height, uint32_t tlut) {
    const uint8_t* tmem = state.rdp->tmem;
    // The hash includes TMEM_HASH_VERSION, which is also written into dump names.
    const uint64_t hash = TextureCache::hashTMEM(tmem, tile, width, height, tlut, TMEM_HASH_VERSION);
    // insert reports true only the first time, so each distinct hash is queued once, until
    // removeHashes erases it.
    if (hashSet.insert(hash).second) {
        cache->queueGPUUploadTMEM(hash, submissionFrame, tmem, TMEM_BYTES, width, height, tlut, tile, true);
    }
    if (!state.dumpingTexturesPath.empty()) {
        dumpTexture(hash, state, tile, width, height, tlut);
    }
    return hash;
}

uint64_t TextureManager::uploadRawTMEM(const State& state, const LoadTile& tile, TextureServices* cache,
                                       uint64_t submissionFrame, uint16_t start, uint16_t count, uint16_t width,
                                       uint16_t height, uint32_t tlut) {
    const uint8_t* tmem = state.rdp->tmem;
    // Hashes only count bytes from start, but still queues the whole TMEM with decode off, tlut 0
    // and a default tile, so the cache makes no RGBA8 texture for it.
    const uint64_t hash = hashTMEMRange(tmem, start, count);
    if (hashSet.insert(hash).second) {
        cache->queueGPUUploadTMEM(hash, submissionFrame, tmem, TMEM_BYTES, width, height, 0, LoadTile(), false);
    }
    // Dumps only when each dimension is in 1–4096.
    const bool dumpable = width >= 1 && width <= 4096 && height >= 1 && height <= 4096;
    if (!state.dumpingTexturesPath.empty() && dumpable) {
        dumpTexture(hash, state, tile, width, height, tlut);
    }
    return hash;
}

void TextureManager::uploadTMEMHash(const State& state, const LoadTile& tile, TextureServices* cache,
                                    uint64_t submissionFrame, uint16_t width, uint16_t height, uint32_t tlut,
                                    uint64_t hash) {
    if (hashSet.insert(hash).second) {
        cache->queueGPUUploadTMEM(hash, submissionFrame, state.rdp->tmem, TMEM_BYTES, width, height, tlut, tile, true);
    }
    if (!state.dumpingTexturesPath.empty()) {
        dumpTexture(hash, state, tile, width, height, tlut);
    }
}

// Queues a null snapshot, which the cache turns into a one-texel TMEM texture with no data.
void TextureManager::uploadEmpty(const State&, TextureServices* cache, uint64_t submissionFrame, uint16_t width,
                                 uint16_t height, uint64_t hash) {
    if (hashSet.insert(hash).second) {
        cache->queueGPUUploadTMEM(hash, submissionFrame, nullptr, 0, width, height, 0, LoadTile(), false);
    }
}

void TextureManager::removeHashes(const std::vector<uint64_t>& hashes) {
    for (uint64_t hash : hashes) {
        hashSet.erase(hash);
    }
}

void TextureManager::dumpTexture(uint64_t hash, const State& state, const LoadTile& tile, uint16_t width,
                                 uint16_t height, uint32_t tlut) {
    using namespace texture_manager_detail;
    // Each hash is dumped once per manager, even if its texture is later uploaded again.
    if (!dumpedHashSet.insert(hash).second) {
        return;
    }
    char name[64];
    // Sixteen hex digits, ".v" and the version fit easily in 64 bytes.
    std::snprintf(name, sizeof(name), "%016" PRIx64 ".v%u", hash, TMEM_HASH_VERSION);
    const std::filesystem::path base = state.dumpingTexturesPath / name;
    auto file = [&](const char* suffix) {
        std::filesystem::path path = base;
        path += suffix;
        return path;
    };
    const RDP& rdp = *state.rdp;
    writeBinary(file(".tmem"), rdp.tmem, TMEM_BYTES);

    // Where the texels came from: the load that last started at the tile's TMEM address.
    const LoadOperation& load = rdp.tmemLoads[tile.tmem & 511];
    {
        const LoadTile& t = load.tile;
        const TextureImage& image = load.textureImage;
        uint32_t stride = imageStride(image);
        // Example: uls 32 (column 8) with siz 2 gives ((32 >> 2) << 2) >> 1 = 16 bytes.
        const uint32_t columnBytes = ((uint32_t(t.uls) >> 2) << (image.siz & 3)) >> 1;
        uint32_t position = image.address;
        uint32_t size = 0;
        // A tile load covers rows ult>>2 through lrt>>2 inclusive: with an ult of 0, an lrt of 124
        // and a stride of 128, that is 32 rows, or 4096 bytes.
        if (load.type == LoadOperation::Tile) {
            position = image.address + columnBytes + (uint32_t(t.ult) >> 2) * stride;
            // Unsigned 32-bit arithmetic: a difference below zero wraps as the game's would.
            size = ((uint32_t(t.lrt) >> 2) - (uint32_t(t.ult) >> 2) + 1) * stride;
        } else if (load.type == LoadOperation::Block) {
            position = image.address + columnBytes + uint32_t(t.ult) * stride;
            // Example: uls 0, lrs 2047 and siz 2 give (2047 >> 2) * 8 + 8 = 4096 bytes. Here t.ult
            // is used without the >> 2.
            size = uint32_t((int32_t(t.lrs) - int32_t(t.uls)) >> (4 - (t.siz & 3))) * 8 + 8;
            stride = std::max(stride, uint32_t(tile.line) * 8);
        }
        // The count is the larger of the load's size and the drawn tile's rows, so the dump covers
        // at least width × height texels at the stride.
        const uint32_t rowBytes = std::max((uint32_t(width) << (tile.siz & 3)) >> 1, stride);
        const uint32_t count = std::max(size, rowBytes * height);
        if (count != 0) {
            writeMemoryRange(file(".rice.rdram"), state, position, count);
            writeJson(file(".rice.json"), loadJson(load));
        }
    }

    if (tlut != 0) {
        // The palette's load is looked up at 256 when siz is nonzero, else at 256 plus 16 per
        // palette index: palette 3 gives 304.
        const uint32_t paletteAddress = tile.siz != 0 ? 256 : 256 + uint32_t(tile.palette) * 16;
        const LoadOperation& palette = rdp.tmemLoads[paletteAddress & 511];
        const LoadTile& t = palette.tile;
        const TextureImage& image = palette.textureImage;
        const uint32_t stride = imageStride(image);
        const uint32_t position =
            image.address + (((uint32_t(t.uls) >> 2) << (image.siz & 3)) >> 1) + (uint32_t(t.ult) >> 2) * stride;
        // Example: a single-row palette load with uls 0 and lrs 60 gives 0 + (15 * 8) + 8 = 128
        // bytes.
        const uint32_t size = ((uint32_t(t.lrt) >> 2) - (uint32_t(t.ult) >> 2)) * stride +
                              ((uint32_t(t.lrs) >> 2) - (uint32_t(t.uls) >> 2)) * 8 + 8;
        if (size != 0) {
            writeMemoryRange(file(".rice.palette.rdram"), state, position, size);
        }
        // The palette JSON is written even when the size is zero and no bytes were dumped.
        writeJson(file(".rice.palette.json"), loadJson(palette));
    }

    // Describes the tile as drawn, not as loaded, with the TLUT mode as a name.
    nlohmann::json description;
    description["height"] = uint32_t(height);
    description["tile"] = tileJson(tile);
    description["tlut"] = tlutName(tlut);
    description["width"] = uint32_t(width);
    writeJson(file(".tile.json"), description);
}

} // namespace Kova
