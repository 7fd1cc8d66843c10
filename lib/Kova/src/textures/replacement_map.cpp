/*
 * Keeps the replacement textures loaded from packs and tracks which ones are in use, so that
 * memory can be reclaimed. Each texture is keyed by an XXH3 hash of its directory index and
 * relative path. A texture added as counted goes to the front of an unused list and into a lookup
 * by texture pointer. addReference takes it off that list and releaseReference puts it back at the
 * front, so evictUnused, which takes from the back, frees the textures that have gone unused
 * longest. Evicted and cleared textures are moved into the caller's vector rather than destroyed
 * here.
 */
#include "kova/replacement_map.h"

#include <nlohmann/json.hpp>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <cstdio>
#include <ostream>

namespace Kova {

// The index is fed as four little-endian bytes before the path, so the key does not depend on host
// byte order; index 1, for example, hashes as bytes 01 00 00 00.
uint64_t ReplacementMap::keyOf(uint32_t directoryIndex, const std::string& relativePath) {
    XXH3_state_t state;
    XXH3_INITSTATE(&state);
    XXH3_64bits_reset(&state);
    const uint8_t index[4] = {uint8_t(directoryIndex), uint8_t(directoryIndex >> 8), uint8_t(directoryIndex >> 16),
                              uint8_t(directoryIndex >> 24)};
    XXH3_64bits_update(&state, index, sizeof(index));
    XXH3_64bits_update(&state, relativePath.data(), relativePath.size());
    return XXH3_64bits_digest(&state);
}

void ReplacementMap::addLoadedTexture(std::unique_ptr<Texture> texture, uint32_t directoryIndex,
                                      const std::string& relativePath, bool counted) {
    // Callers add a pack's path once between two clears (the requested paths guard this).
    LoadedTexture& record = loadedTextures[keyOf(directoryIndex, relativePath)];
    record.directoryIndex = directoryIndex;
    record.relativePath = relativePath;
    record.texture = std::move(texture);
    // Uncounted textures can be found by path only: the reference calls find nothing for them,
    // eviction never takes them, and cachedBytes leaves out their size, though clear still hands
    // them back.
    if (counted) {
        unusedTextures.push_front(record.texture.get());
        // The position is stored so that addReference can remove this entry without searching the
        // list.
        record.unusedPosition = unusedTextures.begin();
        loadedByTexture[record.texture.get()] = &record;
        cachedBytes += record.texture->memorySize;
    }
}

Texture* ReplacementMap::getLoadedTexture(uint32_t directoryIndex, const std::string& relativePath) const {
    const auto found = loadedTextures.find(keyOf(directoryIndex, relativePath));
    return found != loadedTextures.end() ? found->second.texture.get() : nullptr;
}

// Returns false for textures not added as counted. The first reference takes the texture off the
// unused list, so eviction cannot pick it, and adds its size to usedBytes once; later references
// only raise the count.
bool ReplacementMap::addReference(const Texture* texture) {
    const auto found = loadedByTexture.find(texture);
    if (found == loadedByTexture.end()) {
        return false;
    }
    LoadedTexture& record = *found->second;
    if (record.useCount == 0) {
        unusedTextures.erase(record.unusedPosition);
        usedBytes += record.texture->memorySize;
    }
    record.useCount++;
    return true;
}

// Fails on an unknown texture or a count already at zero, so an extra release cannot wrap the
// count. When the last reference goes, the texture returns to the front of the unused list, the
// last place eviction reaches.
bool ReplacementMap::releaseReference(const Texture* texture) {
    const auto found = loadedByTexture.find(texture);
    if (found == loadedByTexture.end() || found->second->useCount == 0) {
        return false;
    }
    LoadedTexture& record = *found->second;
    record.useCount--;
    if (record.useCount == 0) {
        unusedTextures.push_front(record.texture.get());
        record.unusedPosition = unusedTextures.begin();
        usedBytes -= record.texture->memorySize;
    }
    return true;
}

// Takes from the back until cachedBytes is within memoryLimit or nothing unused is left. With a
// limit of 100, 150 bytes cached and a 60-byte texture at the back, one eviction leaves 90 and
// stops.
void ReplacementMap::evictUnused(std::vector<std::unique_ptr<Texture>>& evicted) {
    while (cachedBytes > memoryLimit && !unusedTextures.empty()) {
        Texture* texture = unusedTextures.back();
        unusedTextures.pop_back();
        const auto found = loadedByTexture.find(texture);
        LoadedTexture& record = *found->second;
        // Dropping the path from its directory's requested set lets it be requested and loaded
        // again; indexes past the set are skipped.
        if (record.directoryIndex < requestedPaths.size()) {
            requestedPaths[record.directoryIndex].erase(record.relativePath);
        }
        // Read before the move, which leaves record.texture null.
        const uint64_t size = texture->memorySize;
        evicted.push_back(std::move(record.texture));
        loadedByTexture.erase(found);
        // Both key arguments are evaluated before erase destroys the record they belong to.
        loadedTextures.erase(keyOf(record.directoryIndex, record.relativePath));
        cachedBytes -= size;
    }
}

// Resets the byte counters and all state here except requestedPaths and resolvedMaps, which are
// left as they are.
void ReplacementMap::clear(std::vector<std::unique_ptr<Texture>>& evicted) {
    for (auto& [key, record] : loadedTextures) {
        if (record.texture) {
            evicted.push_back(std::move(record.texture));
        }
    }
    for (auto& [path, lowMip] : lowMipTextures) {
        if (lowMip.texture) {
            evicted.push_back(std::move(lowMip.texture));
        }
    }
    loadedTextures.clear();
    loadedByTexture.clear();
    unusedTextures.clear();
    lowMipTextures.clear();
    directories.clear();
    hashVersions.clear();
    pendingRequests.clear();
    singleDirectory = false;
    usedBytes = 0;
    cachedBytes = 0;
}

bool ReplacementMap::hasReplacement(uint64_t hash) const {
    for (auto it = resolvedMaps.rbegin(); it != resolvedMaps.rend(); ++it) {
        if (it->find(hash) != it->end()) {
            return true;
        }
    }
    return false;
}

// Keeps an entry that has a path, or whose kova hash resolves in the first resolved map to a
// non-empty relative path. The hash index is then rebuilt to match the new order. With no resolved
// maps, nothing changes.
void ReplacementMap::removeUnusedEntriesFromDatabase() {
    if (resolvedMaps.empty()) {
        return;
    }
    const ReplacementResolvedMap& resolved = resolvedMaps[0];
    std::vector<ReplacementTexture> kept;
    for (ReplacementTexture& texture : database.textures) {
        bool keep = !texture.path.empty();
        if (!keep) {
            const auto found = resolved.find(ReplacementDatabase::stringToHash(texture.hashes.kova));
            keep = found != resolved.end() && !found->second.relativePath.empty();
        }
        if (keep) {
            kept.push_back(std::move(texture));
        }
    }
    database.textures = std::move(kept);
    database.buildHashToIndex();
}

bool ReplacementMap::saveDatabase(std::ostream& stream) const {
    std::string text;
    try {
        // Strict error handling makes invalid UTF-8 throw rather than be replaced, so nothing is
        // written in that case.
        text = database.toJson().dump(4, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const nlohmann::json::exception& error) {
        std::fprintf(stderr, "JSON writing error: %s\n", error.what());
        return false;
    }
    stream << text << std::endl;
    // Only a bad stream counts as a failure; failbit alone still returns true.
    return !stream.bad();
}

} // namespace Kova
