#pragma once

// The texture cache's map from TMEM hash to a dense texture index: the cached textures,
// their replacements, versions for rebinding, and the use list that eviction walks from
// the least recently used end.

#include "kova/math.h"
#include "kova/replacement_map.h"
#include "kova/texture.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Kova {

struct TextureMap {
    using UseList = std::list<std::pair<uint32_t, uint64_t>>;

    std::unordered_map<uint64_t, uint32_t> hashMap;
    std::vector<std::unique_ptr<Texture>> textures;
    std::vector<float3> cachedTextureDimensions;
    std::vector<Texture*> textureReplacements;
    std::vector<float3> replacementDimensions;
    std::vector<bool> textureReplacementShiftedByHalf;
    std::vector<bool> textureReplacementReferenceCounted;
    std::vector<float2> textureScales;
    std::vector<uint64_t> hashes;
    std::vector<uint32_t> freeSpaces;
    std::vector<uint32_t> versions;
    std::vector<uint64_t> creationFrames;
    uint32_t globalVersion = 0;
    UseList useList;
    std::vector<UseList::iterator> useListPositions;
    std::vector<std::unique_ptr<Texture>> evictedTextures;
    ReplacementMap replacementMap;
    // Flipped by a key handler without the cache mutex.
    std::atomic<bool> replacementsEnabled{true};

    TextureMap() = default;
    TextureMap(const TextureMap&) = delete;
    TextureMap& operator=(const TextureMap&) = delete;

    // A new slot for the hash, reusing the slot freed last if any.
    void add(uint64_t hash, uint64_t creationFrame, std::unique_ptr<Texture> texture);
    // Shows replacement (owned by the replacement map) for the hash's texture. A counted
    // replacement holds a use reference while it is shown; a permanent texture asked for
    // counted is shown uncounted.
    void replace(uint64_t hash, Texture* replacement, bool halfTexelShift, bool counted);
    // Looks the hash up for a draw in submissionFrame and moves it to the front of the use
    // list; false (index 0) when the hash is not cached.
    bool use(uint64_t hash, uint64_t submissionFrame, uint32_t& index, float2& scale, float3& dimensions,
             bool& hasReplacement, bool& hasMipmaps, bool& halfTexelShift);
    // Evicts textures unused for longer than their age allows; the evicted hashes go to
    // evictedHashes. True when something was evicted.
    bool evict(uint64_t submissionFrame, std::vector<uint64_t>& evictedHashes);
    // Takes every replacement off the slots and unloads all packs: afterwards no hash has
    // a replacement, in the slots or in the packs' resolved maps.
    void removeAllReplacements();
    Texture* getTexture(uint32_t index) const;
    uint32_t slotCount() const { return uint32_t(textures.size()); }
};

} // namespace Kova
