// The texture cache's side of texture packs: loading and unloading packs, finding the
// replacement of a texture, the upload thread's handling of replacement requests, and the
// stream threads that read replacement images in the background.
#include "kova/texture_cache.h"

#include "kova/file_system.h"
#include "kova/render_worker.h"
#include "kova/timing.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>

namespace Kova {

namespace texture_packs_detail {

// A file larger than this is treated as unreadable: a pack archive's entry may state any
// size, and the bytes are allocated before they are read.
constexpr uint64_t MaxReplacementFileSize = uint64_t(1) << 30;

// Both names are looked up at the root of each pack by loadReplacementDirectories, and the
// database name is also the file saveReplacementDatabase writes into a single folder pack.
const char* const DatabaseFileName = "kova.json";
const char* const LowMipCacheFileName = "kova-low-mip-cache.bin";

// The bytes of a pack's file; false when it is empty, too large or cannot be read.
bool readPackFile(const FileSystem& fileSystem, const std::string& path, std::vector<uint8_t>& bytes) {
    // The size is checked before any allocation: 0 and anything above 1 GiB are refused, so an
    // archive entry stating a huge size never reaches resize.
    const uint64_t size = fileSystem.getSize(path);
    if (size == 0 || size > MaxReplacementFileSize) {
        return false;
    }
    bytes.resize(size_t(size));
    return fileSystem.load(path, bytes.data(), size);
}

} // namespace texture_packs_detail

// Each stream thread owns a worker with a COPY command list on the direct worker's device; the
// worker exists before the thread starts, since loop records into its list.
TextureCache::StreamThread::StreamThread(TextureCache* cache) : cache(cache) {
    worker = std::make_unique<RenderWorker>(cache->directWorker->device, "Kova Stream Worker",
                                            nerith::RenderCommandListType::COPY);
    thread = std::thread(&StreamThread::loop, this);
}

TextureCache::StreamThread::~StreamThread() {
    {
        // running changes under streamMutex so the predicate in loop cannot miss it between its
        // check and its wait.
        std::lock_guard<std::mutex> lock(cache->streamMutex);
        running = false;
    }
    // All stream threads wait on the same condition variable, so all wake; only this one finds its
    // running false and leaves, the others wait again.
    cache->streamChanged.notify_all();
    // The thread is joined before its upload buffer and worker go, because loop uses both until it
    // returns.
    thread.join();
    uploadBuffer.reset();
    worker.reset();
}

void TextureCache::StreamThread::loop() {
    using namespace texture_packs_detail;
    setCurrentThreadName("Kova Stream");
    setCurrentThreadPriority(2);
    // Reused for every read so its capacity carries over between files.
    std::vector<uint8_t> bytes;
    while (running) {
        StreamRequest request;
        bool taken = false;
        {
            std::unique_lock<std::mutex> lock(cache->streamMutex);
            // The counter drops while this thread waits and rises once it wakes, both under
            // streamMutex, so waitForStreams and the preload wait see how many threads are working
            // outside the wait.
            cache->activeStreamThreads--;
            cache->streamChanged.wait(lock, [this] { return !running || !cache->streamQueue.empty(); });
            cache->activeStreamThreads++;
            // Woken with running false and an empty queue, nothing is taken and the while
            // condition ends the loop.
            if (!cache->streamQueue.empty()) {
                // Newest first: the textures asked for most recently appear first.
                request = std::move(cache->streamQueue.back());
                cache->streamQueue.pop_back();
                taken = true;
            }
        }
        // A request of packs unloaded since would read another pack's file of that index.
        if (!taken || request.generation != cache->packGeneration) {
            continue;
        }
        // The timed span covers finding the file system and reading the file, not decoding or
        // uploading; failed reads are timed and counted too.
        const auto start = std::chrono::steady_clock::now();
        std::shared_ptr<const FileSystem> fileSystem;
        {
            // The shared_ptr is copied under replacementPathsMutex, so the pack's file system
            // stays alive through the read even if the packs are replaced meanwhile.
            std::lock_guard<std::mutex> lock(cache->replacementPathsMutex);
            const auto& fileSystems = cache->textureMap.replacementMap.fileSystems;
            if (request.directoryIndex < fileSystems.size()) {
                fileSystem = fileSystems[request.directoryIndex];
            }
        }
        const bool read = fileSystem != nullptr && readPackFile(*fileSystem, request.relativePath, bytes);
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
        {
            std::lock_guard<std::mutex> lock(cache->statisticsMutex);
            cache->streamLoadTime += uint64_t(elapsed.count());
            cache->streamLoadCount++;
        }
        if (!read) {
            continue;
        }
        // The upload is recorded, executed and waited for on this thread, so the texture handed
        // over below is already filled.
        nerith::RenderCommandList* list = worker->commandList.get();
        list->begin();
        std::unique_ptr<Texture> texture =
            TextureCache::loadTextureFromBytes(worker->device, list, bytes, uploadBuffer);
        list->end();
        // When decoding fails the ended list is not executed and the read is dropped.
        if (texture == nullptr) {
            continue;
        }
        worker->execute();
        worker->wait();
        {
            // The result carries the request's pack index, path, preload flag and generation to
            // the upload thread, which uploadQueueChanged wakes.
            std::lock_guard<std::mutex> lock(cache->uploadQueueMutex);
            cache->streamResults.push_back({std::move(texture), request.directoryIndex, request.relativePath,
                                            request.preload, request.generation});
        }
        cache->uploadQueueChanged.notify_all();
    }
}

// With clearQueue, requests not yet taken are dropped; either way this polls every millisecond
// until no stream thread is counted as working, so reads already taken still finish.
void TextureCache::waitForStreams(bool clearQueue) {
    if (clearQueue) {
        std::lock_guard<std::mutex> lock(streamMutex);
        streamQueue.clear();
    }
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(streamMutex);
            if (activeStreamThreads <= 0) {
                return;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

uint64_t TextureCache::getAverageStreamLoadTime() {
    std::lock_guard<std::mutex> lock(statisticsMutex);
    // Mean read time in microseconds, such as 3 reads totalling 4500 µs giving 1500; with no reads
    // it is 0 instead of a division by zero.
    return streamLoadTime == 0 || streamLoadCount == 0 ? 0 : streamLoadTime / streamLoadCount;
}

void TextureCache::queueStreamRequest(uint32_t directoryIndex, const std::string& relativePath, bool preload,
                                      uint64_t generation) {
    {
        std::lock_guard<std::mutex> lock(streamMutex);
        // Appended at the back, where loop takes from, so the newest request is read first.
        streamQueue.push_back({directoryIndex, relativePath, preload, generation});
    }
    streamChanged.notify_all();
}

// Looks for the replacement of one cached texture in the loaded packs and appends at most one
// request. A pack may key its entries by an older hash version, so the texture's hash is computed
// once per version in use: versions below TMEM_HASH_VERSION are recomputed from its TMEM bytes
// when decode is set and at least TMEM_BYTES are kept, and otherwise the given hash is used.
void TextureCache::findReplacement(uint64_t hash, uint32_t width, uint32_t height, uint32_t tlut,
                                   const LoadTile& loadTile, const std::vector<uint8_t>& bytes, bool decode,
                                   std::vector<ReplacementResolvedPath>& requests, uint64_t hashFilter) {
    const ReplacementMap& replacementMap = textureMap.replacementMap;
    uint64_t hashes[TMEM_HASH_VERSION + 1] = {};
    const bool canHashAgain = decode && bytes.size() >= TMEM_BYTES;
    for (uint32_t version : replacementMap.hashVersions) {
        if (version > TMEM_HASH_VERSION) {
            continue;
        }
        hashes[version] = canHashAgain && version < TMEM_HASH_VERSION
                              ? hashTMEM(bytes.data(), loadTile, uint16_t(width), uint16_t(height), tlut, version)
                              : hash;
    }
    // Packs are tried from the highest index down, the highest priority first, and the first match
    // wins; min keeps the walk inside both vectors.
    const size_t packs = std::min(replacementMap.resolvedMaps.size(), replacementMap.packHashVersions.size());
    for (size_t pack = packs; pack-- > 0;) {
        const uint32_t version = replacementMap.packHashVersions[pack];
        if (version > TMEM_HASH_VERSION) {
            continue;
        }
        const uint64_t packHash = hashes[version];
        // A non-zero hashFilter limits the search to packs where this texture's hash, in that
        // pack's version, equals it; 0 searches all.
        if (hashFilter != 0 && packHash != hashFilter) {
            continue;
        }
        const auto found = replacementMap.resolvedMaps[pack].find(packHash);
        if (found != replacementMap.resolvedMaps[pack].end()) {
            ReplacementResolvedPath request = found->second;
            // Applied to the cached texture, which is known by its current hash.
            request.hash = hash;
            requests.push_back(std::move(request));
            return;
        }
    }
}

// Handles one resolved request on the upload thread, with copyList collecting the batch's copies.
// An already loaded texture is applied at once, a load request reads and uploads its file here,
// and a stream request is queued for the stream threads while the low-mip texture, if the cache
// has one, is shown.
void TextureCache::handleReplacementRequest(const ReplacementResolvedPath& request, uint64_t generation,
                                            nerith::RenderCommandList* copyList,
                                            std::vector<nerith::RenderTextureBarrier>& shaderReadBarriers,
                                            std::vector<ReplacementToApply>& apply) {
    using namespace texture_packs_detail;
    ReplacementMap& replacementMap = textureMap.replacementMap;
    const bool halfTexelShift = request.shift == ReplacementShift::Half;
    std::shared_ptr<const FileSystem> fileSystem;
    Texture* lowMip = nullptr;
    {
        // Every nesting of locks in this code takes textureMapMutex outside replacementPathsMutex,
        // as here.
        std::lock_guard<std::mutex> lock(textureMapMutex);
        // The request was looked up in packs unloaded since; the reload asks again.
        if (packGeneration != generation) {
            return;
        }
        if (Texture* loaded = replacementMap.getLoadedTexture(request.directoryIndex, request.relativePath)) {
            // Counted whenever the map counts it, so that nothing evicts what a slot shows.
            apply.push_back({request.hash, loaded, halfTexelShift, true});
            return;
        }
        {
            std::lock_guard<std::mutex> pathsLock(replacementPathsMutex);
            if (request.directoryIndex < replacementMap.fileSystems.size()) {
                fileSystem = replacementMap.fileSystems[request.directoryIndex];
            }
        }
        if (request.operation == ReplacementOperation::Stream) {
            const auto found = replacementMap.lowMipTextures.find(request.relativePath);
            if (found != replacementMap.lowMipTextures.end() && found->second.texture != nullptr) {
                lowMip = found->second.texture.get();
                // The low-mip texture's move to SHADER_READ goes into a batch only the first time
                // any request uses it; barrierRecorded remembers that.
                if (!found->second.barrierRecorded) {
                    shaderReadBarriers.push_back({lowMip->texture.get(), nerith::RenderTextureLayout::SHADER_READ});
                    found->second.barrierRecorded = true;
                }
            }
        }
    }
    // A pack index past the loaded file systems leaves nothing to read.
    if (fileSystem == nullptr) {
        return;
    }

    if (request.operation != ReplacementOperation::Stream) {
        std::vector<uint8_t> bytes;
        // The file is read and its upload recorded outside textureMapMutex, so the generation must
        // be checked again once the lock is retaken.
        if (!readPackFile(*fileSystem, request.relativePath, bytes)) {
            return;
        }
        // Each load gets its own upload buffer, kept in replacementUploadBuffers because the copy
        // is only recorded into copyList here, not run.
        replacementUploadBuffers.emplace_back();
        std::unique_ptr<Texture> texture =
            loadTextureFromBytes(copyWorker->device, copyList, bytes, replacementUploadBuffers.back());
        if (texture == nullptr) {
            return;
        }
        std::lock_guard<std::mutex> lock(textureMapMutex);
        if (packGeneration != generation) {
            // The file was read from a pack unloaded meanwhile: registered, it would stand
            // for the file of the pack that has its index and path now. The batch's copy
            // into it is recorded already, so it goes with the evicted textures.
            textureMap.evictedTextures.push_back(std::move(texture));
            return;
        }
        shaderReadBarriers.push_back({texture->texture.get(), nerith::RenderTextureLayout::SHADER_READ});
        // registerLoadedTexture may return a texture registered earlier for the same pack and
        // path, which is then the one applied.
        Texture* kept = registerLoadedTexture(std::move(texture), request.directoryIndex, request.relativePath, true);
        apply.push_back({request.hash, kept, halfTexelShift, true});
        return;
    }

    {
        std::lock_guard<std::mutex> lock(replacementPathsMutex);
        // The paths and requests of the next packs must not take this one.
        if (packGeneration != generation) {
            return;
        }
        if (request.directoryIndex < replacementMap.requestedPaths.size() &&
            request.directoryIndex < replacementMap.pendingRequests.size()) {
            // insert reports whether the path is new, so a path already streaming, or queued as a
            // preload at load time, is not read twice; the request is still handed to
            // pendingRequests.
            if (replacementMap.requestedPaths[request.directoryIndex].insert(request.relativePath).second) {
                queueStreamRequest(request.directoryIndex, request.relativePath, false, generation);
            }
            replacementMap.pendingRequests[request.directoryIndex].emplace(request.relativePath, request);
        }
    }
    if (lowMip != nullptr) {
        // The low-mip texture is applied uncounted, unlike the loaded ones above.
        apply.push_back({request.hash, lowMip, halfTexelShift, false});
    }
}

// Callers here hold textureMapMutex. When the pack's file at this path is already registered, the
// newer copy goes to evictedTextures and the first is returned, so a path keeps one texture.
Texture* TextureCache::registerLoadedTexture(std::unique_ptr<Texture> texture, uint32_t directoryIndex,
                                             const std::string& relativePath, bool counted) {
    ReplacementMap& replacementMap = textureMap.replacementMap;
    if (Texture* first = replacementMap.getLoadedTexture(directoryIndex, relativePath)) {
        textureMap.evictedTextures.push_back(std::move(texture));
        return first;
    }
    Texture* kept = texture.get();
    replacementMap.addLoadedTexture(std::move(texture), directoryIndex, relativePath, counted);
    return kept;
}

// Adds an entry for hash to the single folder pack's database, resolves it into pack 0 and hands
// the texture to the upload queue; zip packs and loads of several packs give false. A relativePath
// of sub\a.png is read as sub/a.png.
bool TextureCache::addReplacement(uint64_t hash, const std::string& relativePath, ReplacementShift shiftHint) {
    waitForStreams(false);
    waitForUploads();
    std::lock_guard<std::mutex> cacheLock(textureMapMutex);
    ReplacementMap& replacementMap = textureMap.replacementMap;
    if (!replacementMap.singleDirectory || replacementMap.resolvedMaps.empty()) {
        return false;
    }
    std::shared_ptr<const FileSystem> fileSystem;
    {
        std::lock_guard<std::mutex> pathsLock(replacementPathsMutex);
        if (!replacementMap.fileSystems.empty()) {
            fileSystem = replacementMap.fileSystems[0];
        }
    }
    // Pack paths use forward slashes, on every platform.
    std::string path = relativePath;
    std::replace(path.begin(), path.end(), '\\', '/');
    std::vector<uint8_t> bytes;
    // The file is read even when already loaded, so a missing or empty file gives false before the
    // database changes.
    if (fileSystem == nullptr || !texture_packs_detail::readPackFile(*fileSystem, path, bytes)) {
        return false;
    }

    Texture* loaded = replacementMap.getLoadedTexture(0, path);
    std::unique_ptr<Texture> built;
    // A texture not loaded yet is built on loaderCommandList and this thread waits on the fence
    // until its copy is done.
    if (loaded == nullptr) {
        std::unique_ptr<nerith::RenderBuffer> uploadBuffer;
        loaderCommandList->begin();
        built = loadTextureFromBytes(copyWorker->device, loaderCommandList.get(), bytes, uploadBuffer);
        loaderCommandList->end();
        if (built != nullptr) {
            const nerith::RenderCommandList* lists[] = {loaderCommandList.get()};
            copyWorker->commandQueue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, loaderCommandFence.get());
            copyWorker->commandQueue->waitForCommandFence(loaderCommandFence.get());
        }
        if (built == nullptr) {
            return false;
        }
    }

    ReplacementTexture entry;
    // The entry is keyed by the path without its known extension and by the hash as a string; the
    // entry keeps Auto, while the resolved record holds the database's resolution, the shift
    // resolved from shiftHint.
    entry.path = ReplacementDatabase::removeKnownExtension(path);
    entry.hashes.kova = ReplacementDatabase::hashToString(hash);
    entry.operation = ReplacementOperation::Auto;
    entry.shift = ReplacementShift::Auto;
    replacementMap.database.addReplacement(entry);
    ReplacementResolvedPath resolved;
    resolved.directoryIndex = 0;
    resolved.hash = hash;
    resolved.relativePath = path;
    resolved.operation = replacementMap.database.resolveOperation(entry.path, ReplacementOperation::Auto);
    resolved.entryOperation = ReplacementOperation::Auto;
    resolved.shift = replacementMap.database.resolveShift(entry.path, shiftHint);
    resolved.entryShift = shiftHint;
    // Replaces any earlier record for this hash in pack 0.
    replacementMap.resolvedMaps[0][hash] = resolved;

    {
        std::lock_guard<std::mutex> uploadLock(uploadQueueMutex);
        // A loaded texture only needs the request; a new one is handed over as a stream result of
        // the current generation, and its request is filed as pending under its path, as
        // handleReplacementRequest files the ones it streams.
        if (loaded != nullptr) {
            replacementRequests.push_back(resolved);
        } else {
            streamResults.push_back({std::move(built), 0, path, false, packGeneration});
            std::lock_guard<std::mutex> pathsLock(replacementPathsMutex);
            if (!replacementMap.pendingRequests.empty()) {
                replacementMap.pendingRequests[0].emplace(path, resolved);
            }
        }
    }
    uploadQueueChanged.notify_all();
    return true;
}

void TextureCache::removeAllReplacements() {
    // Queued reads are dropped and running ones finish before the statistics and packs are
    // cleared.
    waitForStreams(true);
    {
        std::lock_guard<std::mutex> lock(statisticsMutex);
        streamLoadTime = 0;
        streamLoadCount = 0;
    }
    std::lock_guard<std::mutex> lock(textureMapMutex);
    {
        // Results and requests of the packs being unloaded must not be applied later: those
        // queued so far go now, those made meanwhile carry the old generation. Both change
        // together, so that nothing taken with the new generation was made for the old.
        std::lock_guard<std::mutex> uploadLock(uploadQueueMutex);
        streamResults.clear();
        replacementRequests.clear();
        packGeneration++;
    }
    // textureMap.removeAllReplacements clears the requested paths and pending requests, which are
    // otherwise touched only under replacementPathsMutex.
    std::lock_guard<std::mutex> pathsLock(replacementPathsMutex);
    textureMap.removeAllReplacements();
}

bool TextureCache::loadReplacementDirectory(const ReplacementDirectory& directory) {
    return loadReplacementDirectories({directory});
}

// Unloads every pack, opens each directory as a folder or zip pack, reads its database and low-mip
// cache, installs the results, streams in every path the databases mark for preloading, and then
// asks again for replacements of all cached textures. It returns false only when a path cannot be
// opened; a pack with a missing or bad database loads with no entries.
bool TextureCache::loadReplacementDirectories(const std::vector<ReplacementDirectory>& directories) {
    removeAllReplacements();
    std::unique_lock<std::mutex> cacheLock(textureMapMutex);
    ReplacementMap& replacementMap = textureMap.replacementMap;
    replacementMap.directories = directories;

    std::vector<std::shared_ptr<FileSystem>> fileSystems;
    bool singleDirectory = false;
    for (const ReplacementDirectory& directory : directories) {
        std::error_code error;
        const std::filesystem::file_status status = std::filesystem::status(directory.dirOrZipPath, error);
        // A missing path is no error here but falls to the last branch below, since its status is
        // neither a file nor a folder; any false return leaves all packs unloaded.
        if (error && error != std::errc::no_such_file_or_directory) {
            // A failing status query (a folder that may not be read) is reported, not thrown
            // out of the graphics thread.
            std::fprintf(stderr, "%s\n", error.message().c_str());
            return false;
        }
        std::shared_ptr<FileSystem> fileSystem;
        if (std::filesystem::is_regular_file(status)) {
            fileSystem = FileSystemZip::create(directory.dirOrZipPath, directory.zipBasePath);
            if (fileSystem == nullptr) {
                std::fprintf(stderr, "Failed to load file system as a pack for replacements.\n");
                return false;
            }
        } else if (std::filesystem::is_directory(status)) {
            fileSystem = std::make_unique<FileSystemDirectory>(directory.dirOrZipPath);
            // Only one folder pack counts as single; a zip or a second pack leaves singleDirectory
            // false.
            singleDirectory = directories.size() == 1;
        } else {
            std::fprintf(stderr, "Failed to identify what type of filesystem the path is.\n");
            return false;
        }
        fileSystems.push_back(std::move(fileSystem));
    }

    const size_t packCount = fileSystems.size();
    std::vector<ReplacementResolvedMap> resolvedMaps(packCount);
    std::vector<uint32_t> packHashVersions(packCount, 0);
    std::vector<ReplacementRequestedPaths> requestedPaths(packCount);
    std::set<uint32_t> hashVersions;
    replacementMap.singleDirectory = singleDirectory;
    loaderCommandList->begin();
    uint64_t lowMipBytes = 0;
    std::vector<std::unique_ptr<nerith::RenderBuffer>> lowMipUploadBuffers;
    for (size_t pack = packCount; pack-- > 0;) {
        std::vector<uint8_t> bytes;
        if (texture_packs_detail::readPackFile(*fileSystems[pack], texture_packs_detail::DatabaseFileName, bytes)) {
            try {
                const nlohmann::json json = nlohmann::json::parse(bytes.begin(), bytes.end());
                ReplacementDatabase database(json);
                // A database of a hash version newer than TMEM_HASH_VERSION is skipped whole: the
                // pack keeps an empty map and version 0.
                if (database.configuration.hashVersion <= TMEM_HASH_VERSION) {
                    // resolvePaths fills the pack's hash-to-path map and its requested paths,
                    // which are queued as preloads below.
                    database.resolvePaths(*fileSystems[pack], uint32_t(pack), resolvedMaps[pack],
                                          requestedPaths[pack]);
                    packHashVersions[pack] = database.configuration.hashVersion;
                    hashVersions.insert(database.configuration.hashVersion);
                    if (singleDirectory) {
                        // Only a single folder's database is kept, for the editing and saving
                        // calls.
                        replacementMap.database = std::move(database);
                    }
                }
            } catch (const nlohmann::json::exception& error) {
                // After a JSON error the pack's low-mip cache below is still read.
                std::fprintf(stderr, "JSON parsing error: %s\n", error.what());
            } catch (const std::filesystem::filesystem_error& error) {
                // A folder the walk cannot go through (a link to itself, a subfolder that may
                // not be read): this pack loads nothing; the others still load. Its folder
                // has no database to edit or save.
                std::fprintf(stderr, "%s\n", error.what());
                resolvedMaps[pack].clear();
                requestedPaths[pack].clear();
                singleDirectory = false;
                replacementMap.singleDirectory = false;
                continue;
            }
        }
        // Packs of higher priority come first, so their low-mip textures are the ones kept.
        if (texture_packs_detail::readPackFile(*fileSystems[pack], texture_packs_detail::LowMipCacheFileName, bytes)) {
            // Every cache gets its own upload buffer, all recorded into the one list and run
            // together after the loop, so the buffers must outlive the loop.
            lowMipUploadBuffers.emplace_back();
            if (!loadLowMipCache(copyWorker->device, loaderCommandList.get(), bytes.data(), bytes.size(),
                                 lowMipUploadBuffers.back(), replacementMap.lowMipTextures, lowMipBytes)) {
                std::fprintf(stderr, "Failed to load low mip cache.\n");
            }
        }
    }

    loaderCommandList->end();
    // The list runs only when some low-mip texture was loaded, and their bytes are added to both
    // counters once the copy has finished.
    if (!replacementMap.lowMipTextures.empty()) {
        const nerith::RenderCommandList* lists[] = {loaderCommandList.get()};
        copyWorker->commandQueue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, loaderCommandFence.get());
        copyWorker->commandQueue->waitForCommandFence(loaderCommandFence.get());
        replacementMap.usedBytes += lowMipBytes;
        replacementMap.cachedBytes += lowMipBytes;
    }
    // The upload buffers are released only after the fence wait.
    lowMipUploadBuffers.clear();

    replacementMap.hashVersions.assign(hashVersions.begin(), hashVersions.end());
    // These are replaced under textureMapMutex alone; the file systems, requested paths and
    // pending requests also take replacementPathsMutex, which the stream threads hold when reading
    // the file systems.
    replacementMap.resolvedMaps = std::move(resolvedMaps);
    replacementMap.packHashVersions = std::move(packHashVersions);
    bool preloads = false;
    {
        std::lock_guard<std::mutex> pathsLock(replacementPathsMutex);
        replacementMap.fileSystems = std::move(fileSystems);
        replacementMap.requestedPaths = std::move(requestedPaths);
        replacementMap.pendingRequests.assign(packCount, {});
        std::lock_guard<std::mutex> streamLock(streamMutex);
        for (size_t pack = 0; pack < packCount; pack++) {
            for (const std::string& path : replacementMap.requestedPaths[pack]) {
                // Each preload carries the generation removeAllReplacements just advanced; packs
                // are queued from index 0 up and taken newest first, so the last pack's files are
                // read first.
                streamQueue.push_back({uint32_t(pack), path, true, packGeneration});
                preloads = true;
            }
        }
    }
    if (preloads) {
        streamChanged.notify_all();
        // Preloaded replacements are read before the load returns.
        for (;;) {
            {
                // The stream threads never take textureMapMutex in loop, so this wait can end
                // while holding it; it ends once the queue is empty and no thread is counted as
                // working, with the results left in streamResults.
                std::lock_guard<std::mutex> lock(streamMutex);
                if (streamQueue.empty() && activeStreamThreads <= 0) {
                    break;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Old requests are dropped and every cached texture is looked up in the new packs while
    // textureMapMutex is still held.
    refreshReplacements(true, 0);
    return true;
}

// Writes the single folder's database to kova.json.new, moves any kova.json to kova.json.old after
// removing an older one, then renames the new file into place; the first error stops the sequence,
// is printed and gives false.
bool TextureCache::saveReplacementDatabase() {
    std::lock_guard<std::mutex> lock(textureMapMutex);
    const ReplacementMap& replacementMap = textureMap.replacementMap;
    if (!replacementMap.singleDirectory || replacementMap.directories.empty()) {
        return false;
    }
    const std::filesystem::path target =
        replacementMap.directories[0].dirOrZipPath / texture_packs_detail::DatabaseFileName;
    std::filesystem::path newPath = target;
    newPath += ".new";
    std::filesystem::path oldPath = target;
    oldPath += ".old";
    {
        // The stream closes at the end of this scope, before the renames.
        std::ofstream file(newPath, std::ios::trunc);
        if (!file.is_open() || !replacementMap.saveDatabase(file)) {
            return false;
        }
    }
    std::error_code error;
    if (std::filesystem::exists(target, error)) {
        if (std::filesystem::exists(oldPath, error)) {
            std::filesystem::remove(oldPath, error);
        }
        if (!error) {
            std::filesystem::rename(target, oldPath, error);
        }
    }
    if (!error) {
        std::filesystem::rename(newPath, target, error);
    }
    if (error) {
        std::fprintf(stderr, "%s\n", error.message().c_str());
        return false;
    }
    return true;
}

// Changes the default and re-resolves every record of pack 0, then asks again for all textures
// without dropping queued requests.
void TextureCache::setDefaultOperation(ReplacementOperation operation) {
    std::lock_guard<std::mutex> lock(textureMapMutex);
    ReplacementMap& replacementMap = textureMap.replacementMap;
    if (!replacementMap.singleDirectory || replacementMap.resolvedMaps.empty()) {
        return;
    }
    replacementMap.database.configuration.defaultOperation = operation;
    replacementMap.database.resolveOperations(replacementMap.resolvedMaps[0]);
    refreshReplacements(false, 0);
}

// Does the same for the default shift.
void TextureCache::setDefaultShift(ReplacementShift shift) {
    std::lock_guard<std::mutex> lock(textureMapMutex);
    ReplacementMap& replacementMap = textureMap.replacementMap;
    if (!replacementMap.singleDirectory || replacementMap.resolvedMaps.empty()) {
        return;
    }
    replacementMap.database.configuration.defaultShift = shift;
    replacementMap.database.resolveShifts(replacementMap.resolvedMaps[0]);
    refreshReplacements(false, 0);
}

void TextureCache::setReplacementOperation(uint64_t hash, ReplacementOperation operation) {
    std::lock_guard<std::mutex> lock(textureMapMutex);
    if (!textureMap.replacementMap.singleDirectory) {
        return;
    }
    ReplacementTexture entry = textureMap.replacementMap.database.getReplacement(hash);
    // An entry whose hash string is empty means the database has nothing for this hash, so nothing
    // changes.
    if (!entry.hashes.kova.empty()) {
        entry.operation = operation;
        updateReplacement(hash, entry);
    }
}

void TextureCache::setReplacementShift(uint64_t hash, ReplacementShift shift) {
    std::lock_guard<std::mutex> lock(textureMapMutex);
    if (!textureMap.replacementMap.singleDirectory) {
        return;
    }
    ReplacementTexture entry = textureMap.replacementMap.database.getReplacement(hash);
    if (!entry.hashes.kova.empty()) {
        entry.shift = shift;
        updateReplacement(hash, entry);
    }
}

// Callers hold textureMapMutex. entryOperation and entryShift keep the entry's own choice,
// possibly Auto, while operation and shift hold what the database resolves it to; only textures
// whose hash matches are looked up again.
void TextureCache::updateReplacement(uint64_t hash, const ReplacementTexture& entry) {
    ReplacementMap& replacementMap = textureMap.replacementMap;
    replacementMap.database.addReplacement(entry);
    if (replacementMap.resolvedMaps.empty()) {
        return;
    }
    const auto found = replacementMap.resolvedMaps[0].find(hash);
    if (found == replacementMap.resolvedMaps[0].end()) {
        return;
    }
    ReplacementResolvedPath& record = found->second;
    record.entryOperation = entry.operation;
    record.entryShift = entry.shift;
    record.operation = replacementMap.database.resolveOperation(record.relativePath, entry.operation);
    record.shift = replacementMap.database.resolveShift(record.relativePath, entry.shift);
    refreshReplacements(false, hash);
}

void TextureCache::removeUnusedEntriesFromDatabase() {
    std::lock_guard<std::mutex> lock(textureMapMutex);
    if (textureMap.replacementMap.singleDirectory) {
        textureMap.replacementMap.removeUnusedEntriesFromDatabase();
    }
}

// Callers here hold textureMapMutex, taken before uploadQueueMutex. Every slot holding a texture
// is looked up with its kept bytes and load tile so older hash versions can be computed; evicted
// slots are null and skipped, and onlyHash 0 lets any hash match.
void TextureCache::refreshReplacements(bool clearRequests, uint64_t onlyHash) {
    {
        std::lock_guard<std::mutex> lock(uploadQueueMutex);
        if (clearRequests) {
            replacementRequests.clear();
        }
        for (uint32_t index = 0; index < textureMap.slotCount(); index++) {
            const Texture* texture = textureMap.textures[index].get();
            if (texture != nullptr) {
                findReplacement(textureMap.hashes[index], texture->width, texture->height, texture->tlut,
                                texture->loadTile, texture->bytes, texture->decode, replacementRequests, onlyHash);
            }
        }
    }
    uploadQueueChanged.notify_all();
}

bool TextureCache::hasReplacement(uint64_t hash) {
    std::lock_guard<std::mutex> lock(textureMapMutex);
    return textureMap.replacementMap.hasReplacement(hash);
}

} // namespace Kova
