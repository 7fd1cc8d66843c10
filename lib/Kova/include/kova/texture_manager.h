#pragma once

// The renderer state's link to the texture cache: hashes the textures of a submitted
// workload, queues each new hash for upload once while it stays cached, and, while
// texture dumping is on, writes the dump files from which pack authors build replacements.

#include "kova/load_tile.h"

#include <cstdint>
#include <set>
#include <vector>

namespace Kova {

class State;
class TextureServices;

struct TextureManager {
    // Hashes queued for upload and not evicted since.
    std::set<uint64_t> hashSet;
    // Hashes dumped since dumping was last started.
    std::set<uint64_t> dumpedHashSet;

    // The texture the tile samples from the state's TMEM, queued for upload and decode
    // when its hash is new, and dumped when dumping is on.
    uint64_t uploadTMEM(const State& state, const LoadTile& tile, TextureServices* cache, uint64_t submissionFrame,
                        uint16_t width, uint16_t height, uint32_t tlut);
    // A texture known by the hash of the TMEM bytes [start, start + count): the whole of
    // TMEM is uploaded without decode.
    uint64_t uploadRawTMEM(const State& state, const LoadTile& tile, TextureServices* cache, uint64_t submissionFrame,
                           uint16_t start, uint16_t count, uint16_t width, uint16_t height, uint32_t tlut);
    // The current TMEM handed over under a hash given by the game (decoded like a tile
    // load) when the hash is new; dumped when dumping is on.
    void uploadTMEMHash(const State& state, const LoadTile& tile, TextureServices* cache, uint64_t submissionFrame,
                        uint16_t width, uint16_t height, uint32_t tlut, uint64_t hash);
    // A texture known only by its hash; never dumped.
    void uploadEmpty(const State& state, TextureServices* cache, uint64_t submissionFrame, uint16_t width,
                     uint16_t height, uint64_t hash);
    // Forgets hashes the cache evicted, so that they are uploaded again when drawn.
    void removeHashes(const std::vector<uint64_t>& hashes);
    // Writes the dump files of the hash into the state's dumping folder unless it was
    // dumped since dumping started. Files that cannot be written are skipped.
    void dumpTexture(uint64_t hash, const State& state, const LoadTile& tile, uint16_t width, uint16_t height,
                     uint32_t tlut);
};

} // namespace Kova
