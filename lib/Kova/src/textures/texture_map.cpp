/*
 * Keeps cached textures in slots spread over parallel arrays, found by texture hash through
 * hashMap, each slot able to carry one replacement texture. add fills a freed or new slot, replace
 * attaches or detaches a replacement and keeps replacementMap's use counts, use looks a hash up
 * for drawing and moves its slot to the front of useList, and evict walks useList from the back,
 * freeing slots left idle too long. Each change bumps the slot's entry in versions and
 * globalVersion, and TextureListCopy::copyFrom copies both along with raw texture and replacement
 * pointers.
 */
#include "kova/texture_map.h"
#include "kova/texture_services.h"

#include <algorithm>

namespace Kova {

// Stores a new cached texture under hash with no replacement and a scale of 1, and makes
// creationFrame its first use in useList.
void TextureMap::add(uint64_t hash, uint64_t creationFrame, std::unique_ptr<Texture> texture) {
    uint32_t index;
    // Freed slots are reused last freed first; only when none is left do all the parallel arrays
    // grow by one, so every array keeps textures.size() entries.
    if (!freeSpaces.empty()) {
        index = freeSpaces.back();
        freeSpaces.pop_back();
    } else {
        index = uint32_t(textures.size());
        textures.emplace_back();
        cachedTextureDimensions.emplace_back();
        textureReplacements.push_back(nullptr);
        replacementDimensions.emplace_back();
        textureReplacementShiftedByHalf.push_back(false);
        textureReplacementReferenceCounted.push_back(false);
        textureScales.emplace_back(1.0f, 1.0f);
        hashes.push_back(0);
        versions.push_back(0);
        creationFrames.push_back(0);
        // useList.end() marks a slot that has no node in useList.
        useListPositions.push_back(useList.end());
    }
    // A hash already in hashMap is pointed at the new slot.
    hashMap[hash] = index;
    // The cached size carries 1 as its third value, where replacementDimensions carries the mip
    // count.
    cachedTextureDimensions[index] = float3(float(texture->width), float(texture->height), 1.0f);
    textures[index] = std::move(texture);
    textureReplacements[index] = nullptr;
    textureReplacementShiftedByHalf[index] = false;
    textureReplacementReferenceCounted[index] = false;
    textureScales[index] = float2(1.0f, 1.0f);
    hashes[index] = hash;
    // versions is not reset when a slot is reused, so the slot's version keeps rising past any
    // value copied for it earlier.
    versions[index]++;
    creationFrames[index] = creationFrame;
    globalVersion++;
    // With the creation frame stored as the first use, a texture never used again has an age of 0
    // in evict and is freed after 8 idle frames.
    useList.emplace_front(index, creationFrame);
    useListPositions[index] = useList.begin();
}

void TextureMap::replace(uint64_t hash, Texture* replacement, bool halfTexelShift, bool counted) {
    const auto found = hashMap.find(hash);
    if (found == hashMap.end()) {
        return;
    }
    const uint32_t index = found->second;
    // The same pointer again only updates the shift flag, leaving use counts, scale and versions
    // untouched.
    if (textureReplacements[index] == replacement) {
        textureReplacementShiftedByHalf[index] = halfTexelShift;
        return;
    }
    // The old counted replacement is released before the new one is counted.
    if (textureReplacements[index] != nullptr && textureReplacementReferenceCounted[index]) {
        replacementMap.releaseReference(textureReplacements[index]);
    }
    // A permanent texture has no use count: it is shown uncounted whatever was asked, so
    // that it is never released (and never evicted) on its behalf.
    const bool holdsReference = counted && replacement != nullptr && replacementMap.addReference(replacement);
    textureReplacements[index] = replacement;
    textureReplacementShiftedByHalf[index] = halfTexelShift;
    textureReplacementReferenceCounted[index] = holdsReference;
    const Texture* cached = textures[index].get();
    if (replacement != nullptr) {
        // The scale maps cached texel sizes to replacement ones: a 32x32 cached texture replaced
        // by 128x64 gets (4, 2).
        textureScales[index] = float2(float(replacement->width) / float(cached->width),
                                      float(replacement->height) / float(cached->height));
        replacementDimensions[index] =
            float3(float(replacement->width), float(replacement->height), float(replacement->mipmaps));
    } else {
        textureScales[index] = float2(1.0f, 1.0f);
        replacementDimensions[index] = float3();
    }
    versions[index]++;
    globalVersion++;
}

bool TextureMap::use(uint64_t hash, uint64_t submissionFrame, uint32_t& index, float2& scale, float3& dimensions,
                     bool& hasReplacement, bool& hasMipmaps, bool& halfTexelShift) {
    scale = float2(1.0f, 1.0f);
    hasMipmaps = false;
    halfTexelShift = false;
    const auto found = hashMap.find(hash);
    if (found == hashMap.end()) {
        index = 0;
        return false;
    }
    index = found->second;
    // With replacements disabled the cached texture is described, though the replacement stays
    // stored in its slot.
    const Texture* replacement = replacementsEnabled ? textureReplacements[index] : nullptr;
    hasReplacement = replacement != nullptr;
    if (replacement != nullptr) {
        scale = textureScales[index];
        dimensions = replacementDimensions[index];
        // hasMipmaps is set only for a replacement with more than one mip level.
        hasMipmaps = replacement->mipmaps > 1;
        halfTexelShift = textureReplacementShiftedByHalf[index];
    } else {
        dimensions = cachedTextureDimensions[index];
    }
    // The texture's node moves to the front: no allocation for a texture used before.
    if (useListPositions[index] != useList.end()) {
        // splice moves the existing node without reallocating it, so the front of useList always
        // holds the texture used last.
        useList.splice(useList.begin(), useList, useListPositions[index]);
        useList.front().second = submissionFrame;
    } else {
        useList.emplace_front(index, submissionFrame);
    }
    useListPositions[index] = useList.begin();
    return true;
}

// Frees every slot idle for at least its threshold, the slot's age from creation to last use
// clamped to 8..128 frames. For example, created at frame 100 and last used at 150 gives an age of
// 50, so the slot goes once submissionFrame reaches 200; a texture used a thousand frames waits
// 128. Returns whether any hash was evicted, listing them in evictedHashes.
bool TextureMap::evict(uint64_t submissionFrame, std::vector<uint64_t>& evictedHashes) {
    evictedHashes.clear();
    auto position = useList.end();
    while (position != useList.begin()) {
        const auto node = std::prev(position);
        const uint32_t index = node->first;
        const uint64_t lastUse = node->second;
        const uint64_t age = lastUse - creationFrames[index];
        const uint64_t threshold = std::clamp<uint64_t>(age, 8, 128);
        if (submissionFrame - lastUse >= threshold) {
            // The texture moves to evictedTextures rather than being destroyed here, and the
            // slot's unique_ptr is left null.
            evictedTextures.push_back(std::move(textures[index]));
            textureScales[index] = float2(1.0f, 1.0f);
            const uint64_t hash = hashes[index];
            hashes[index] = 0;
            creationFrames[index] = 0;
            freeSpaces.push_back(index);
            useListPositions[index] = useList.end();
            hashMap.erase(hash);
            evictedHashes.push_back(hash);
            // Erasing the node just before position leaves position valid, so the next pass looks
            // at the node before the erased one.
            useList.erase(node);
            if (textureReplacements[index] != nullptr && textureReplacementReferenceCounted[index]) {
                replacementMap.releaseReference(textureReplacements[index]);
            }
            textureReplacements[index] = nullptr;
            textureReplacementShiftedByHalf[index] = false;
            textureReplacementReferenceCounted[index] = false;
        } else if (lastUse == submissionFrame) {
            break;
        } else {
            position = node;
        }
    }
    return !evictedHashes.empty();
}

void TextureMap::removeAllReplacements() {
    for (uint32_t index = 0; index < textures.size(); index++) {
        if (textureReplacements[index] != nullptr) {
            textureReplacements[index] = nullptr;
            textureReplacementShiftedByHalf[index] = false;
            textureReplacementReferenceCounted[index] = false;
            textureScales[index] = float2(1.0f, 1.0f);
            // Only slots that held a replacement get a new version; globalVersion is bumped once
            // in any case.
            versions[index]++;
        }
    }
    globalVersion++;
    // The map's clear receives evictedTextures, the same list evict moves cached textures into.
    replacementMap.clear(evictedTextures);
    // The packs' resolved maps go too: nothing may answer that a hash still has a
    // replacement once every pack is unloaded.
    replacementMap.requestedPaths.clear();
    replacementMap.pendingRequests.clear();
    replacementMap.resolvedMaps.clear();
    replacementMap.packHashVersions.clear();
}

Texture* TextureMap::getTexture(uint32_t index) const {
    // Returns null both for an index past the end and for a slot whose texture was evicted.
    return index < textures.size() ? textures[index].get() : nullptr;
}

// Copies pointers only; the map keeps owning every texture and replacement, and slotCount counts
// freed slots too.
void TextureListCopy::copyFrom(const TextureMap& map) {
    const size_t count = map.textures.size();
    versions.assign(map.versions.begin(), map.versions.end());
    textures.resize(count);
    for (size_t i = 0; i < count; i++) {
        textures[i] = map.textures[i].get();
    }
    replacements.assign(map.textureReplacements.begin(), map.textureReplacements.end());
    freeSpaces.assign(map.freeSpaces.begin(), map.freeSpaces.end());
    slotCount = uint32_t(count);
    globalVersion = map.globalVersion;
    replacementsEnabled = map.replacementsEnabled.load();
}

} // namespace Kova
