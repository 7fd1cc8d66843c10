#pragma once

// The texture cache of the renderer: every texture that draw calls sample from TMEM, known
// by the hash of the TMEM bytes its tile samples and kept under a dense index. Uploads are
// queued by the renderer state and turned into GPU textures in batches by the cache's own
// upload thread ("Kova Texture"): a copy submission that fills the TMEM textures and a
// direct submission that decodes them to RGBA32. A texture enters the map only once its
// GPU work is done.
//
// The static helpers (hashTMEM, loadTextureFromBytes, loadLowMipCache) live in
// kova_textures and serve the user interface as well; the cache object needs the renderer's workers and shader
// library and lives in kova.

#include "kova/load_tile.h"
#include "kova/math.h"
#include "kova/replacement_database.h"
#include "kova/replacement_map.h"
#include "kova/texture.h"
#include "kova/texture_map.h"
#include "kova/texture_services.h"
#include "kova/tmem_hash.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace Kova {

class RenderWorker;
class ShaderLibrary;
class TextureDecodeDescriptorSet;

// One queued TMEM upload; everything is copied into the queue.
struct TextureUpload {
    uint64_t hash = 0;
    uint64_t creationFrame = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t tlut = 0;
    LoadTile loadTile;
    std::vector<uint8_t> bytes;
    // Ordinary tile loads: also decoded to an RGBA32 texture.
    bool decode = false;
};

// The highest version of low-mip cache entries that is read.
constexpr uint32_t LOW_MIP_CACHE_VERSION = 3;

// A replacement image for a stream thread to read.
struct StreamRequest {
    uint32_t directoryIndex = 0;
    std::string relativePath;
    // Asked for by pack loading (Preload) rather than by the upload thread (Stream).
    bool preload = false;
    // The pack generation the request was made in; its image belongs to those packs.
    uint64_t generation = 0;
};

// A replacement image a stream thread has built; the replacement map takes the texture.
struct StreamResult {
    std::unique_ptr<Texture> texture;
    uint32_t directoryIndex = 0;
    std::string relativePath;
    bool preload = false;
    // As in the request: a result of packs unloaded since is dropped, not registered.
    uint64_t generation = 0;
};

class TextureCache : public TextureServices {
public:
    // One stream thread ("Kova Stream") with its own copy-queue worker: reads replacement
    // images of the packs and builds their textures, the newest request first.
    class StreamThread {
    public:
        explicit StreamThread(TextureCache* cache);
        ~StreamThread();
        StreamThread(const StreamThread&) = delete;
        StreamThread& operator=(const StreamThread&) = delete;

        std::unique_ptr<RenderWorker> worker;
        TextureCache* cache;
        std::thread thread;
        std::atomic<bool> running{true};
        std::unique_ptr<nerith::RenderBuffer> uploadBuffer;

    private:
        void loop();
    };

    // Starts the upload thread. The workers belong to the caller and must outlive the
    // cache: the copy worker's queue receives the TMEM copies, the direct worker's the
    // decodes. streamThreadCount stream threads read the images of texture packs.
    TextureCache(RenderWorker* directWorker, RenderWorker* copyWorker, uint32_t streamThreadCount,
                 const ShaderLibrary* shaderLibrary);
    // Ends the upload thread (a batch it has taken is completed, later uploads are
    // dropped) and deletes every texture.
    ~TextureCache() override;
    TextureCache(const TextureCache&) = delete;
    TextureCache& operator=(const TextureCache&) = delete;

    // Queues an upload of the TMEM bytes (copied when given; none makes a one-texel TMEM
    // texture). A width or height of 0 is stored as 1.
    void queueGPUUploadTMEM(uint64_t hash, uint64_t creationFrame, const uint8_t* bytes, uint32_t byteCount,
                            uint32_t width, uint32_t height, uint32_t tlut, const LoadTile& loadTile,
                            bool decode) override;
    // Returns once every upload queued so far is in the texture map, or at once when the
    // upload thread no longer runs.
    void waitForUploads() override;
    // The per-draw look-up: index (0 when not found), coordinate scale and dimensions of
    // what is shown, and the replacement's flags. Moves the texture to the front of the
    // use list.
    bool useTexture(uint64_t hash, uint64_t submissionFrame, uint32_t& index, float2& scale, float3& dimensions,
                    bool& hasReplacement, bool& hasMipmaps, bool& halfTexelShift) override;
    bool useTextureIndex(uint64_t hash, uint64_t submissionFrame, uint32_t& index) override;
    // The texture of a slot; null for a free slot or an index past the slots.
    Texture* getTexture(uint32_t index) override;
    // Evicts textures not used for longer than their age allows; their hashes go to
    // evictedHashes. The textures themselves are deleted when the lock count next returns
    // to 0.
    bool evict(uint64_t submissionFrame, std::vector<uint64_t>& evictedHashes) override;
    // Held while recorded GPU work may still reference cached textures.
    void incrementLock() override;
    void decrementLock() override;
    // The texture lists under the cache mutex.
    void copyTextureLists(TextureListCopy& copy) override;
    void setMemoryLimit(uint64_t limit);
    void getMemoryStats(uint64_t& used, uint64_t& cached, uint64_t& limit);
    // Unloads everything, then loads the packs in ascending priority (a later pack wins);
    // Preload replacements are read before it returns. False, with a message, when a pack
    // cannot be opened: nothing stays loaded then. A folder pack that cannot be walked (a
    // link to itself, a subfolder that may not be read) loads nothing, with its error
    // printed; the other packs load.
    bool loadReplacementDirectories(const std::vector<ReplacementDirectory>& directories);
    bool loadReplacementDirectory(const ReplacementDirectory& directory);
    // Unloads every pack and every replacement; cached textures stay.
    void removeAllReplacements();
    // Looks up the replacement of every cached texture again (only that hash when onlyHash
    // is not 0) and hands the requests to the upload thread. The caller holds the cache
    // mutex.
    void refreshReplacements(bool clearRequests, uint64_t onlyHash);
    bool hasReplacement(uint64_t hash) override;
    // Appends the request of the last loaded pack that replaces the texture, hashed with
    // each pack's hash version; none when no pack does (or when hashFilter, if not 0,
    // differs from the pack's hash). The caller holds the cache mutex.
    void findReplacement(uint64_t hash, uint32_t width, uint32_t height, uint32_t tlut, const LoadTile& loadTile,
                         const std::vector<uint8_t>& bytes, bool decode, std::vector<ReplacementResolvedPath>& requests,
                         uint64_t hashFilter);
    // Replaces the hash with the image at relativePath of the one folder pack loaded, and
    // adds the entry to its database. shiftHint is None or Auto. False, with nothing
    // changed, without a single folder pack or when the path names no file of it.
    bool addReplacement(uint64_t hash, const std::string& relativePath, ReplacementShift shiftHint);
    // Editing the database of the one folder pack loaded; these do nothing (and the save
    // returns false) unless exactly one folder pack is loaded.
    // Writes "kova.json" through "kova.json.new", keeping the previous file as
    // "kova.json.old".
    bool saveReplacementDatabase();
    void setDefaultOperation(ReplacementOperation operation);
    void setDefaultShift(ReplacementShift shift);
    void setReplacementOperation(uint64_t hash, ReplacementOperation operation);
    void setReplacementShift(uint64_t hash, ReplacementShift shift);
    // Stores the entry and resolves the hash's replacement again. The caller holds the
    // cache mutex.
    void updateReplacement(uint64_t hash, const ReplacementTexture& entry);
    void removeUnusedEntriesFromDatabase();
    // Returns once no stream thread is busy, after emptying the stream queue if asked.
    void waitForStreams(bool clearQueue);
    // Microseconds per file read by the stream threads; 0 before the first.
    uint64_t getAverageStreamLoadTime();
    // Ends the upload thread; the destructor's first step. Uploads queued afterwards are
    // never processed and waitForUploads no longer waits for them.
    void stopUploadThread();

    // Hash of the TMEM bytes the tile samples (rows, its half of TMEM, the palette entries
    // it references) followed by width, height, TLUT mode, line, siz and fmt. tmem holds
    // TMEM_BYTES bytes; versions 0 to TMEM_HASH_VERSION.
    static uint64_t hashTMEM(const uint8_t* tmem, const LoadTile& tile, uint16_t width, uint16_t height, uint32_t tlut,
                             uint32_t version);

    // A texture from the bytes of a DDS or PNG file (told apart by their first four bytes,
    // whatever the file is named); null, with nothing recorded, for anything else or data
    // that does not decode.
    static std::unique_ptr<Texture>
    loadTextureFromBytes(nerith::RenderDevice* device, nerith::RenderCommandList* commandList,
                         const std::vector<uint8_t>& bytes, std::unique_ptr<nerith::RenderBuffer>& uploadBuffer,
                         nerith::RenderPool* pool = nullptr, std::mutex* poolMutex = nullptr);

    // Reads a pack's low-mip cache: creates a texture per entry whose path the map does
    // not hold yet, and records the copies of all their levels from one upload buffer (kept
    // by the caller until the list has run). The entries' bytes are added to totalBytes.
    // False, with nothing added, when an entry is bad, the file ends inside an entry, or a
    // level's rows at its stored pitch do not fit the level's data.
    static bool loadLowMipCache(nerith::RenderDevice* device, nerith::RenderCommandList* commandList,
                                const uint8_t* bytes, uint64_t byteCount,
                                std::unique_ptr<nerith::RenderBuffer>& uploadBuffer,
                                std::unordered_map<std::string, ReplacementMap::LowMipTexture>& lowMipTextures,
                                uint64_t& totalBytes);

    const ShaderLibrary* shaderLibrary = nullptr;
    std::vector<TextureUpload> uploadQueue;
    std::vector<std::unique_ptr<nerith::RenderBuffer>> tmemUploadBuffers;
    std::vector<std::unique_ptr<nerith::RenderBuffer>> replacementUploadBuffers;
    std::vector<std::unique_ptr<TextureDecodeDescriptorSet>> descriptorSets;
    std::mutex uploadQueueMutex;
    std::condition_variable uploadQueueChanged;
    std::condition_variable uploadQueueFinished;
    std::unique_ptr<std::thread> uploadThread;
    std::atomic<bool> uploadThreadRunning{false};
    std::vector<ReplacementResolvedPath> replacementRequests;
    std::vector<StreamResult> streamResults;
    std::deque<StreamRequest> streamQueue;
    std::mutex streamMutex;
    std::condition_variable streamChanged;
    int32_t activeStreamThreads = 0;
    std::list<std::unique_ptr<StreamThread>> streamThreads;
    std::mutex statisticsMutex;
    uint64_t streamLoadTime = 0;
    uint64_t streamLoadCount = 0;
    // Guards the replacement map's file systems, requested paths and pending requests,
    // which the upload and stream threads use without the cache mutex. Taken after the
    // cache mutex, never while recording GPU work or reading files.
    std::mutex replacementPathsMutex;
    // Incremented, under the cache mutex and the upload mutex, whenever the packs are
    // unloaded. A batch that sees it change has looked its replacements up in packs that
    // are gone; stream requests and results carry the generation they were made in.
    std::atomic<uint64_t> packGeneration{0};
    TextureMap textureMap;
    std::mutex textureMapMutex;
    RenderWorker* directWorker = nullptr;
    RenderWorker* copyWorker = nullptr;
    std::unique_ptr<nerith::RenderCommandList> loaderCommandList;
    std::unique_ptr<nerith::RenderCommandFence> loaderCommandFence;
    std::unique_ptr<nerith::RenderCommandSemaphore> copyToDirectSemaphore;
    std::unique_ptr<nerith::RenderPool> uploadResourcePool;
    std::mutex uploadResourcePoolMutex;
    int32_t lockCounter = 0;

private:
    struct ReplacementToApply {
        uint64_t hash = 0;
        Texture* texture = nullptr;
        bool halfTexelShift = false;
        bool counted = false;
    };

    void uploadThreadLoop();
    // Records, submits and waits for one batch, then publishes its textures and applies
    // its replacements. generation is the pack generation when the batch took its work.
    void processBatch(const std::vector<TextureUpload>& uploads, std::vector<ReplacementResolvedPath>& requests,
                      std::vector<StreamResult>& results, uint64_t generation);
    // Step of a batch: what one replacement request becomes (a loaded texture, a file read
    // now, or a stream request with the low-mip texture meanwhile).
    // A request of an older pack generation than the current one is dropped.
    void handleReplacementRequest(const ReplacementResolvedPath& request, uint64_t generation,
                                  nerith::RenderCommandList* copyList,
                                  std::vector<nerith::RenderTextureBarrier>& shaderReadBarriers,
                                  std::vector<ReplacementToApply>& apply);
    void queueStreamRequest(uint32_t directoryIndex, const std::string& relativePath, bool preload,
                            uint64_t generation);
    // Hands a loaded replacement texture to the replacement map (cache mutex held). A path
    // loaded twice keeps its first texture, which slots may show already; the second is
    // deleted with the evicted textures, since recorded work may reference it. Returns the
    // texture kept.
    Texture* registerLoadedTexture(std::unique_ptr<Texture> texture, uint32_t directoryIndex,
                                   const std::string& relativePath, bool counted);
};

} // namespace Kova
