#pragma once
// What the renderer asks of its texture cache: hand-over of TMEM contents as textures,
// look-ups by hash for drawing, eviction by age with a lock count that keeps evicted
// textures alive while recorded GPU work may use them, and a copy of the texture lists for
// binding. The texture cache implements it; tests use a synchronous stand-in.
#include <cstdint>
#include <vector>

#include <kova/load_tile.h>
#include <kova/math.h>

namespace Kova {

struct Texture;
struct TextureMap;

// The texture lists as frame drawing binds them, copied in one step.
struct TextureListCopy {
    std::vector<uint32_t> versions;
    std::vector<Texture*> textures;
    // Null where a texture has no replacement.
    std::vector<Texture*> replacements;
    std::vector<uint32_t> freeSpaces;
    uint32_t slotCount = 0;
    // Changes whenever the lists change.
    uint32_t globalVersion = 0;
    bool replacementsEnabled = true;

    // Copies the map's lists, reusing this record's storage. The caller holds the map's
    // mutex.
    void copyFrom(const TextureMap& map);
};

class TextureServices {
public:
    virtual ~TextureServices() = default;

    // Hands the TMEM bytes over as the texture of the hash (a width or height of 0 counts
    // as 1). decode: an ordinary tile load, also decoded to RGBA32; otherwise the raw TMEM
    // is kept. Without bytes the texture is known by its hash only.
    virtual void queueGPUUploadTMEM(uint64_t hash, uint64_t creationFrame, const uint8_t* bytes, uint32_t byteCount,
                                    uint32_t width, uint32_t height, uint32_t tlut, const LoadTile& loadTile,
                                    bool decode) = 0;
    // Returns once every texture handed over so far can be found.
    virtual void waitForUploads() = 0;
    // The per-draw look-up; index 0 when the hash is not cached.
    virtual bool useTexture(uint64_t hash, uint64_t submissionFrame, uint32_t& index, float2& scale, float3& dimensions,
                            bool& hasReplacement, bool& hasMipmaps, bool& halfTexelShift) = 0;
    virtual bool useTextureIndex(uint64_t hash, uint64_t submissionFrame, uint32_t& index) = 0;
    virtual Texture* getTexture(uint32_t index) = 0;
    // Evicts textures unused for max(8, min(age, 128)) frames; their hashes go to
    // evictedHashes. True when something was evicted.
    virtual bool evict(uint64_t submissionFrame, std::vector<uint64_t>& evictedHashes) = 0;
    // While the count is above 0, evicted textures stay alive.
    virtual void incrementLock() = 0;
    virtual void decrementLock() = 0;
    virtual bool hasReplacement(uint64_t hash) = 0;
    virtual void copyTextureLists(TextureListCopy& copy) = 0;
};

} // namespace Kova
