#pragma once

// Everything of the texture cache that belongs to the loaded texture packs: per pack its
// file system, resolved map, hash version, requested paths and pending requests; the
// replacement textures loaded so far with their use counts and the list of unused ones;
// the low-mip textures; the byte counters and limit; and the editable database.

#include "kova/file_system.h"
#include "kova/replacement_database.h"
#include "kova/texture.h"

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace Kova {

// One texture pack to load: a folder or ".kvz" archive, and the folder inside the
// archive that forms the pack (empty for the whole archive).
struct ReplacementDirectory {
    std::filesystem::path dirOrZipPath;
    std::string zipBasePath;
};

struct ReplacementMap {
    struct LoadedTexture {
        uint32_t directoryIndex = 0;
        std::string relativePath;
        std::unique_ptr<Texture> texture;
        uint32_t useCount = 0;
        std::list<Texture*>::iterator unusedPosition;
    };

    struct LowMipTexture {
        std::unique_ptr<Texture> texture;
        bool barrierRecorded = false;
    };

    std::unordered_map<uint64_t, LoadedTexture> loadedTextures;
    std::unordered_map<const Texture*, LoadedTexture*> loadedByTexture;
    std::list<Texture*> unusedTextures;
    std::vector<uint32_t> hashVersions;
    std::unordered_map<std::string, LowMipTexture> lowMipTextures;
    // Shared: a thread reading a file keeps the pack's file system alive while a reload
    // replaces the list.
    std::vector<std::shared_ptr<FileSystem>> fileSystems;
    std::vector<ReplacementResolvedMap> resolvedMaps;
    std::vector<uint32_t> packHashVersions;
    std::vector<ReplacementRequestedPaths> requestedPaths;
    std::vector<std::unordered_multimap<std::string, ReplacementResolvedPath>> pendingRequests;
    std::vector<ReplacementDirectory> directories;
    uint64_t usedBytes = 0;
    uint64_t cachedBytes = 0;
    uint64_t memoryLimit = 0;
    ReplacementDatabase database;
    bool singleDirectory = false;

    ReplacementMap() = default;
    ReplacementMap(const ReplacementMap&) = delete;
    ReplacementMap& operator=(const ReplacementMap&) = delete;

    // Takes the texture loaded for a pack's path. A counted texture has a use count and is
    // evicted when unused and over the limit; a permanent one stays until clear().
    void addLoadedTexture(std::unique_ptr<Texture> texture, uint32_t directoryIndex, const std::string& relativePath,
                          bool counted);
    Texture* getLoadedTexture(uint32_t directoryIndex, const std::string& relativePath) const;
    // One more user of a counted texture. False, with nothing changed, for a texture that
    // is not counted here (a permanent one): the caller must then not release it.
    bool addReference(const Texture* texture);
    // One user less of a counted texture; false for a texture that is not counted here.
    bool releaseReference(const Texture* texture);
    // Moves unused counted textures, least recently released first, into evicted while the
    // cached bytes exceed the limit.
    void evictUnused(std::vector<std::unique_ptr<Texture>>& evicted);
    // Hands every loaded and low-mip texture to evicted and empties the per-load state.
    void clear(std::vector<std::unique_ptr<Texture>>& evicted);
    // Whether any loaded pack's resolved map holds the hash (the last pack asked first).
    bool hasReplacement(uint64_t hash) const;
    void removeUnusedEntriesFromDatabase();
    // Writes the database as its file holds it; false when it could not be written.
    bool saveDatabase(std::ostream& stream) const;

    static uint64_t keyOf(uint32_t directoryIndex, const std::string& relativePath);
};

} // namespace Kova
