// Texture packs in the texture cache on the recording device: loading folder and archive
// packs, which pack wins, preloaded and streamed replacements, and unloading.
#include "kova/file_system.h"
#include "kova/replacement_database.h"
#include <nlohmann/json.hpp>
#include "kova/texture_cache.h"

#include "recording_cache.h"
#include "temp_folder.h"
#include "test_images.h"
#include "zip_writer.h"

#include <gtest/gtest.h>
#include <test_support/files.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include <unistd.h>

namespace texture_pack_test {

using Kova::ReplacementDatabase;
using Kova::ReplacementDirectory;

constexpr uint64_t H1 = 0x1111222233334444ull;
constexpr uint64_t H2 = 0x5555666677778888ull;

std::vector<uint8_t> textOf(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// A database replacing H1 by "a" (Preload) and H2 by "b" (Stream).
std::string database(uint32_t hashVersion = 5) {
    return R"({"configuration": {"hashVersion": )" + std::to_string(hashVersion) + R"(},
        "textures": [
            {"path": "a", "hashes": {"kova": ")" +
           ReplacementDatabase::hashToString(H1) + R"("}, "operation": "preload"},
            {"path": "b", "hashes": {"kova": ")" +
           ReplacementDatabase::hashToString(H2) + R"("}, "operation": "stream"}
        ]})";
}

std::vector<uint8_t> png(uint32_t width, uint32_t height) {
    return kova_test::encodePNG(width, height, std::vector<uint8_t>(size_t(width) * height * 4, 0x80));
}

struct Shown {
    bool found = false;
    bool hasReplacement = false;
    Kova::float2 scale;
    Kova::float3 dimensions;
};

class TexturePackTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Two 2 x 1 textures, known by their hashes.
        cache().queueGPUUploadTMEM(H1, 0, nullptr, 0, 2, 1, 0, Kova::LoadTile(), false);
        cache().queueGPUUploadTMEM(H2, 0, nullptr, 0, 2, 1, 0, Kova::LoadTile(), false);
        cache().waitForUploads();
    }

    Kova::TextureCache& cache() { return *recording.cache; }

    Shown shown(uint64_t hash) {
        Shown result;
        uint32_t index = 0;
        bool mipmaps = false, half = false;
        result.found =
            cache().useTexture(hash, 1, index, result.scale, result.dimensions, result.hasReplacement, mipmaps, half);
        return result;
    }

    // Replacements reach the map through the upload thread, streamed ones later still.
    Shown shownOnceReplaced(uint64_t hash) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        Shown result = shown(hash);
        while (!result.hasReplacement && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            result = shown(hash);
        }
        return result;
    }

    // Makes the file system pack 0 of the replacement map, as a load would.
    void installPack(std::shared_ptr<Kova::FileSystem> pack) {
        std::lock_guard<std::mutex> lock(cache().replacementPathsMutex);
        Kova::ReplacementMap& map = cache().textureMap.replacementMap;
        map.fileSystems = {std::move(pack)};
        map.requestedPaths.resize(1);
        map.pendingRequests.resize(1);
    }

    static Kova::ReplacementResolvedPath request(uint64_t hash, const std::string& path,
                                                 Kova::ReplacementOperation operation) {
        Kova::ReplacementResolvedPath result;
        result.hash = hash;
        result.relativePath = path;
        result.operation = operation;
        return result;
    }

    // A stream result of a width x 2 image for pack 0's path.
    Kova::StreamResult streamResult(uint32_t width, const std::string& path, uint64_t generation) {
        std::unique_ptr<nerith::RenderBuffer> upload;
        kova_test::RecordingCommandList list;
        return {Kova::TextureCache::loadTextureFromBytes(&recording.device, &list, png(width, 2), upload), 0, path,
                false, generation};
    }

    // Hands requests and a stream result to the upload thread at once: one batch takes them.
    void handOver(const std::vector<Kova::ReplacementResolvedPath>& requests,
                  std::optional<Kova::StreamResult> result = std::nullopt) {
        {
            std::lock_guard<std::mutex> lock(cache().uploadQueueMutex);
            cache().replacementRequests.insert(cache().replacementRequests.end(), requests.begin(), requests.end());
            if (result) {
                cache().streamResults.push_back(std::move(*result));
            }
        }
        cache().uploadQueueChanged.notify_all();
    }

    // Returns once a batch that begins after the call is done.
    void waitForALaterBatch() {
        cache().queueGPUUploadTMEM(laterHash++, 0, nullptr, 0, 1, 1, 0, Kova::LoadTile(), false);
        cache().waitForUploads();
    }

    std::filesystem::path folderPack(const std::string& name, const std::string& json, uint32_t aWidth) {
        const std::filesystem::path path = folder.path / name;
        kova_test::writeFile(path / "kova.json", textOf(json));
        kova_test::writeFile(path / "a.png", png(aWidth, 2));
        kova_test::writeFile(path / "b.png", png(8, 4));
        return path;
    }

    kova_test::RecordingCache recording;
    kova_test::TempFolder folder;
    uint64_t laterHash = 0x900;
};

TEST_F(TexturePackTest, FolderAndArchivePacksReplaceCachedTextures) {
    const std::filesystem::path packFolder = folderPack("pack", database(), 4);
    const std::filesystem::path archive = folder.path / "p.kvz";
    for (uint16_t method : {uint16_t(0), uint16_t(8), uint16_t(93)}) {
        kova_test::writeFile(archive, kova_test::buildZip({{"kova.json", textOf(database()), method, false},
                                                           {"a.png", png(4, 2), method, false},
                                                           {"b.png", png(8, 4), method, false}})
                                          .bytes);
        for (const std::filesystem::path& pack : {packFolder, archive}) {
            const std::string name = pack.filename().string() + " method " + std::to_string(method);
            ASSERT_TRUE(cache().loadReplacementDirectory({pack, ""})) << name;
            EXPECT_EQ(cache().textureMap.replacementMap.singleDirectory, pack == packFolder) << name;
            EXPECT_TRUE(cache().hasReplacement(H1)) << name;
            const Shown a = shownOnceReplaced(H1);
            ASSERT_TRUE(a.hasReplacement) << name;
            EXPECT_EQ(a.scale.x, 2.0f) << name;
            EXPECT_EQ(a.scale.y, 2.0f) << name;
            EXPECT_EQ(a.dimensions.x, 4.0f) << name;
            EXPECT_EQ(a.dimensions.y, 2.0f) << name;
            // The streamed one arrives from a stream thread.
            const Shown b = shownOnceReplaced(H2);
            ASSERT_TRUE(b.hasReplacement) << name;
            EXPECT_EQ(b.dimensions.x, 8.0f) << name;

            cache().removeAllReplacements();
            EXPECT_FALSE(shown(H1).hasReplacement) << name;
            EXPECT_FALSE(shown(H2).hasReplacement) << name;
            EXPECT_TRUE(shown(H1).found) << name;
        }
    }
}

TEST_F(TexturePackTest, TheLaterPackWinsAndAFailedListLoadsNothing) {
    const std::filesystem::path first = folderPack("first", database(), 4);
    const std::filesystem::path second = folderPack("second", database(), 6);
    ASSERT_TRUE(cache().loadReplacementDirectories({{first, ""}, {second, ""}}));
    EXPECT_FALSE(cache().textureMap.replacementMap.singleDirectory);
    EXPECT_EQ(shownOnceReplaced(H1).dimensions.x, 6.0f);
    ASSERT_TRUE(cache().loadReplacementDirectories({{second, ""}, {first, ""}}));
    EXPECT_EQ(shownOnceReplaced(H1).dimensions.x, 4.0f);

    testing::internal::CaptureStderr();
    EXPECT_FALSE(cache().loadReplacementDirectories({{first, ""}, {folder.path / "missing", ""}}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to identify what type of filesystem the path is.\n");
    EXPECT_FALSE(shown(H1).hasReplacement);
    EXPECT_FALSE(cache().hasReplacement(H1));
}

TEST_F(TexturePackTest, DatabasesOfUnknownHashVersionsOrBrokenJsonResolveNothing) {
    const std::filesystem::path newer = folderPack("newer", database(6), 4);
    ASSERT_TRUE(cache().loadReplacementDirectory({newer, ""}));
    EXPECT_FALSE(cache().hasReplacement(H1));

    const std::filesystem::path broken = folderPack("broken", "{\"textures\": [", 4);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(cache().loadReplacementDirectory({broken, ""}));
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("JSON parsing error: ", 0), 0u);
    EXPECT_FALSE(cache().hasReplacement(H1));
}

// The streamed image never arrives (it does not decode): the texture shows the pack's low
// mip meanwhile, without a use reference.
TEST_F(TexturePackTest, AStreamedReplacementShowsItsLowMipUntilItArrives) {
    const std::filesystem::path pack = folderPack("pack", database(), 4);
    kova_test::writeFile(pack / "b.png", textOf("not an image"));
    kova_test::writeFile(pack / "kova-low-mip-cache.bin",
                         kova_test::encodeLowMipCache({{"b.png", 2, 2, 28, {16, 4}, {8, 4}}}));
    ASSERT_TRUE(cache().loadReplacementDirectory({pack, ""}));
    ASSERT_TRUE(shownOnceReplaced(H1).hasReplacement);
    const Shown b = shownOnceReplaced(H2);
    ASSERT_TRUE(b.hasReplacement);
    EXPECT_EQ(b.dimensions.x, 2.0f);
    EXPECT_EQ(b.dimensions.z, 2.0f);
    uint32_t index = 0;
    ASSERT_TRUE(cache().useTextureIndex(H2, 1, index));
    EXPECT_FALSE(cache().textureMap.textureReplacementReferenceCounted[index]);
    // In use: the low mip's 20 bytes and the preloaded 4 x 2 image's two 256-byte rows.
    uint64_t used = 0, cached = 0, limit = 0;
    cache().getMemoryStats(used, cached, limit);
    EXPECT_EQ(used, 20u + 512u);
    EXPECT_EQ(cached, 20u + 512u);
}

// A 64 x 64 level of 16 bytes at a pitch of 256: its copy would read 16 KiB past the
// level. The file is refused with one line; the pack loads without it.
TEST_F(TexturePackTest, ALowMipCacheWhoseLevelsDoNotFitTheirDataIsRefused) {
    const std::filesystem::path pack = folderPack("pack", database(), 4);
    kova_test::writeFile(pack / "kova-low-mip-cache.bin",
                         kova_test::encodeLowMipCache({{"b.png", 64, 64, 28, {16}, {256}}}));
    testing::internal::CaptureStderr();
    ASSERT_TRUE(cache().loadReplacementDirectory({pack, ""}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to load low mip cache.\n");
    EXPECT_TRUE(cache().hasReplacement(H1));
    std::lock_guard<std::mutex> lock(cache().textureMapMutex);
    EXPECT_TRUE(cache().textureMap.replacementMap.lowMipTextures.empty());
}

TEST_F(TexturePackTest, AddReplacementNeedsOneFolderPackAndAFileOfIt) {
    const std::filesystem::path pack = folderPack("pack", database(), 4);
    kova_test::writeFile(pack / "sub" / "c.png", png(6, 3));
    // Nothing loaded, then an archive: no single folder pack.
    EXPECT_FALSE(cache().addReplacement(H1, "sub/c.png", Kova::ReplacementShift::None));
    const std::filesystem::path archive = folder.path / "p.kvz";
    kova_test::writeFile(archive, kova_test::buildZip({{"sub/c.png", png(6, 3), 0, false}}).bytes);
    ASSERT_TRUE(cache().loadReplacementDirectory({archive, ""}));
    EXPECT_FALSE(cache().addReplacement(H1, "sub/c.png", Kova::ReplacementShift::None));

    ASSERT_TRUE(cache().loadReplacementDirectory({pack, ""}));
    EXPECT_FALSE(cache().addReplacement(H1, "sub/missing.png", Kova::ReplacementShift::None));
    EXPECT_EQ(shownOnceReplaced(H1).dimensions.x, 4.0f);
    EXPECT_TRUE(cache().addReplacement(H1, "sub\\c.png", Kova::ReplacementShift::None));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (shown(H1).dimensions.x != 6.0f && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(shown(H1).dimensions.x, 6.0f);
    const Kova::ReplacementTexture entry = cache().textureMap.replacementMap.database.getReplacement(H1);
    EXPECT_EQ(entry.path, "sub/c");
}

// The same path registered twice (a stream request that was still queued when the image
// was built another way): the first texture, which a slot shows, stays.
TEST_F(TexturePackTest, APathLoadedTwiceKeepsTheTextureAlreadyShown) {
    const std::filesystem::path pack = folderPack("pack", database(), 4);
    kova_test::writeFile(pack / "b.png", textOf("not an image"));
    ASSERT_TRUE(cache().loadReplacementDirectory({pack, ""}));
    // H2's stream request for "b.png" stays pending: the file does not decode.
    EXPECT_FALSE(shown(H2).hasReplacement);
    handOver({}, streamResult(10, "b.png", cache().packGeneration));
    ASSERT_EQ(shownOnceReplaced(H2).dimensions.x, 10.0f);
    handOver({}, streamResult(12, "b.png", cache().packGeneration));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (std::chrono::steady_clock::now() < deadline) {
        ASSERT_EQ(shown(H2).dimensions.x, 10.0f);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

TEST_F(TexturePackTest, TheFolderPackDatabaseIsSavedKeepingThePreviousOne) {
    const std::filesystem::path first = folderPack("first", database(), 4);
    const std::filesystem::path second = folderPack("second", database(), 4);
    kova_test::writeFile(first / "kova.json.old", textOf("stale"));
    const std::string previous = database();

    // Two packs: nothing is edited or saved.
    ASSERT_TRUE(cache().loadReplacementDirectories({{first, ""}, {second, ""}}));
    cache().setReplacementOperation(H1, Kova::ReplacementOperation::Stall);
    EXPECT_FALSE(cache().saveReplacementDatabase());

    ASSERT_TRUE(cache().loadReplacementDirectory({first, ""}));
    cache().setReplacementOperation(H1, Kova::ReplacementOperation::Stall);
    EXPECT_EQ(cache().textureMap.replacementMap.resolvedMaps[0].at(H1).operation, Kova::ReplacementOperation::Stall);
    ASSERT_TRUE(cache().saveReplacementDatabase());
    EXPECT_EQ(test_support::read_text(first / "kova.json.old"), previous);
    std::ifstream saved(first / "kova.json");
    const nlohmann::json json = nlohmann::json::parse(saved);
    EXPECT_EQ(json["textures"][0]["operation"], "stall") << json.dump();
    EXPECT_FALSE(std::filesystem::exists(first / "kova.json.new"));
}

// A pack whose file reads are recorded; reads (of heldPath only, when it is set) wait until
// the test releases them, so that requests pile up behind them. It holds only the files
// given; the other paths state 16 bytes and cannot be read.
class GatedFileSystem final : public Kova::FileSystem {
public:
    std::shared_ptr<Kova::FileSystemIteratorImplementation> begin() override { return nullptr; }
    std::shared_ptr<Kova::FileSystemIteratorImplementation> end() override { return nullptr; }
    bool load(const std::string& path, uint8_t* destination, uint64_t size) const override {
        std::unique_lock<std::mutex> lock(mutex);
        reads.push_back(path);
        changed.notify_all();
        if (heldPath.empty() || path == heldPath) {
            changed.wait(lock, [this] { return released; });
        }
        const auto file = files.find(path);
        if (file == files.end() || file->second.size() != size) {
            return false;
        }
        std::copy(file->second.begin(), file->second.end(), destination);
        return true;
    }
    uint64_t getSize(const std::string& path) const override {
        const auto file = files.find(path);
        return file != files.end() ? file->second.size() : 16;
    }
    bool exists(const std::string&) const override { return true; }
    std::string makeCanonical(const std::string& path) const override { return path; }

    void waitForReads(size_t count) const {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return reads.size() >= count; });
    }
    void waitForRead(const std::string& path) const {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return std::find(reads.begin(), reads.end(), path) != reads.end(); });
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    mutable std::vector<std::string> reads;
    bool released = false;
    std::map<std::string, std::vector<uint8_t>> files;
    std::string heldPath;
};

// Pack A stands at index 0 while the upload thread reads A's "a.png" for a Stall request;
// meanwhile pack B, which has its own "a.png" at the same index, replaces it. A's image
// must not be taken for B's file.
TEST_F(TexturePackTest, AStallImageReadWhileItsPackIsReplacedIsNotShownForTheNewPack) {
    // Unused replacements stay loaded, as in the application.
    cache().setMemoryLimit(uint64_t(512) << 20);
    auto packA = std::make_shared<GatedFileSystem>();
    packA->files["a.png"] = png(4, 4);
    installPack(packA);
    handOver({request(H1, "a.png", Kova::ReplacementOperation::Stall)});
    packA->waitForReads(1);

    const std::string stall = R"({"textures": [{"path": "a", "hashes": {"kova": ")" +
                              ReplacementDatabase::hashToString(H1) + R"("}, "operation": "stall"}]})";
    ASSERT_TRUE(cache().loadReplacementDirectory({folderPack("b", stall, 8), ""}));
    packA->release();
    waitForALaterBatch();
    const Shown a = shown(H1);
    ASSERT_TRUE(a.hasReplacement);
    EXPECT_EQ(a.dimensions.x, 8.0f);
    EXPECT_EQ(a.dimensions.y, 2.0f);
}

// A batch holds a stream result and a low-mip texture for its shader-read barriers while it
// reads a Stall file; meanwhile the packs are unloaded, which hands both to the evicted
// textures, and the lock count returns to 0, which deletes the evicted textures.
TEST_F(TexturePackTest, NoBarrierNamesATextureThatAnUnloadDeletedDuringTheBatch) {
    auto pack = std::make_shared<GatedFileSystem>();
    pack->heldPath = "a.png";
    pack->files["a.png"] = png(4, 4);
    installPack(pack);
    {
        std::lock_guard<std::mutex> lock(cache().textureMapMutex);
        auto lowMip = std::make_unique<Kova::Texture>();
        lowMip->width = lowMip->height = 2;
        lowMip->texture = recording.device.createTexture(
            nerith::RenderTextureDesc::Texture2D(2, 2, nerith::RenderFormat::R8G8B8A8_UNORM));
        cache().textureMap.replacementMap.lowMipTextures["s.png"].texture = std::move(lowMip);
    }
    handOver({request(H2, "s.png", Kova::ReplacementOperation::Stream),
              request(H1, "a.png", Kova::ReplacementOperation::Stall)},
             streamResult(6, "r.png", cache().packGeneration));
    pack->waitForRead("a.png");
    cache().removeAllReplacements();
    cache().incrementLock();
    cache().decrementLock();
    pack->release();
    waitForALaterBatch();
    std::lock_guard<std::mutex> lock(recording.device.live->mutex);
    EXPECT_EQ(recording.device.live->barriersOnDeletedTextures, 0u);
}

// A stream result of packs unloaded since (its request was queued before the reload) is
// dropped; one of the packs loaded now is shown.
TEST_F(TexturePackTest, AStreamResultOfUnloadedPacksIsDropped) {
    const std::filesystem::path pack = folderPack("pack", database(), 4);
    kova_test::writeFile(pack / "b.png", textOf("not an image"));
    ASSERT_TRUE(cache().loadReplacementDirectory({pack, ""}));
    // H2's stream request for "b.png" stays pending: the file does not decode.
    const uint64_t current = cache().packGeneration;
    for (const uint64_t generation : {current - 1, current}) {
        handOver({}, streamResult(10, "b.png", generation));
        waitForALaterBatch();
        std::lock_guard<std::mutex> lock(cache().textureMapMutex);
        EXPECT_EQ(cache().textureMap.replacementMap.getLoadedTexture(0, "b.png") != nullptr, generation == current)
            << generation;
    }
    EXPECT_EQ(shownOnceReplaced(H2).dimensions.x, 10.0f);
}

TEST_F(TexturePackTest, StreamsServeTheNewestRequestFirstAndAskForAPathOnce) {
    auto pack = std::make_shared<GatedFileSystem>();
    installPack(pack);
    EXPECT_EQ(cache().getAverageStreamLoadTime(), 0u);
    // Two textures drawn with the same streamed file ask for it once.
    handOver({request(H1, "shared.png", Kova::ReplacementOperation::Stream),
              request(H2, "shared.png", Kova::ReplacementOperation::Stream)});
    pack->waitForReads(1);
    // The stream thread is held in the read of "shared.png"; A, B and C wait behind it.
    {
        std::lock_guard<std::mutex> lock(cache().streamMutex);
        for (const char* path : {"A", "B", "C"}) {
            cache().streamQueue.push_back({0, path, false});
        }
    }
    pack->release();
    cache().waitForStreams(false);
    EXPECT_EQ(pack->reads, (std::vector<std::string>{"shared.png", "C", "B", "A"}));
    // Both textures wait for the one file.
    auto pending = [&] {
        std::lock_guard<std::mutex> lock(cache().replacementPathsMutex);
        return cache().textureMap.replacementMap.pendingRequests[0].count("shared.png");
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (pending() < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(pending(), 2u);
}

// Packs made with older hash versions are searched with the TMEM image hashed their way
// when the texture can be decoded, and with its own hash otherwise; the last pack wins.
TEST_F(TexturePackTest, FindReplacementHashesWithEachPacksVersion) {
    std::vector<uint8_t> tmem(4096);
    for (size_t i = 0; i < tmem.size(); i++) {
        tmem[i] = uint8_t(i * 3);
    }
    // A 4-bit palette texture: version 3 hashes the whole palette, version 5 only the
    // entries it uses.
    Kova::LoadTile tile;
    tile.fmt = 2;
    tile.line = 1;
    tile.palette = 1;
    const uint64_t v5 = Kova::TextureCache::hashTMEM(tmem.data(), tile, 4, 1, 0x8000, 5);
    const uint64_t v3 = Kova::TextureCache::hashTMEM(tmem.data(), tile, 4, 1, 0x8000, 3);
    ASSERT_NE(v3, v5);
    std::lock_guard<std::mutex> lock(cache().textureMapMutex);
    Kova::ReplacementMap& map = cache().textureMap.replacementMap;
    map.hashVersions = {3, 5};
    map.packHashVersions = {3, 5};
    map.resolvedMaps.resize(2);
    map.resolvedMaps[0][v3].relativePath = "v3.png";
    map.resolvedMaps[0][v5].relativePath = "own hash in the v3 pack.png";
    struct Case {
        const char* name;
        bool decode;
        bool inLastPack;
        const char* found;
    };
    const Case cases[] = {
        {"decoded, v3 pack", true, false, "v3.png"},
        {"not decoded, own hash", false, false, "own hash in the v3 pack.png"},
        {"the v5 pack comes last", true, true, "v5.png"},
    };
    for (const Case& c : cases) {
        if (c.inLastPack) {
            map.resolvedMaps[1][v5].relativePath = "v5.png";
        }
        std::vector<Kova::ReplacementResolvedPath> requests;
        cache().findReplacement(v5, 4, 1, 0x8000, tile, tmem, c.decode, requests, 0);
        ASSERT_EQ(requests.size(), 1u) << c.name;
        EXPECT_EQ(requests[0].relativePath, c.found) << c.name;
        EXPECT_EQ(requests[0].hash, v5) << c.name;
    }
}

// A pack file (an archive entry, say) that states 4 GiB: dropped before anything is
// allocated for it, by the stream threads and by the upload thread alike.
TEST_F(TexturePackTest, AFileStatingFourGibibytesIsNotRead) {
    class HugeFileSystem final : public Kova::FileSystem {
    public:
        std::shared_ptr<Kova::FileSystemIteratorImplementation> begin() override { return nullptr; }
        std::shared_ptr<Kova::FileSystemIteratorImplementation> end() override { return nullptr; }
        bool load(const std::string&, uint8_t*, uint64_t) const override {
            loads++;
            return false;
        }
        uint64_t getSize(const std::string&) const override { return uint64_t(4) << 30; }
        bool exists(const std::string&) const override { return true; }
        std::string makeCanonical(const std::string& path) const override { return path; }
        mutable std::atomic<int> loads{0};
    };
    auto pack = std::make_shared<HugeFileSystem>();
    installPack(pack);
    {
        std::lock_guard<std::mutex> lock(cache().streamMutex);
        cache().streamQueue.push_back({0, "huge.png", true});
    }
    cache().streamChanged.notify_all();
    handOver({request(H1, "huge.dds", Kova::ReplacementOperation::Stall)});
    waitForALaterBatch();
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(cache().streamMutex);
            if (cache().streamQueue.empty()) {
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    cache().waitForStreams(false);
    EXPECT_EQ(pack->loads.load(), 0);
    EXPECT_FALSE(shown(H1).hasReplacement);
}

// A folder pack that the walk cannot go through loads nothing, raises nothing and leaves
// the other packs loaded; its error is printed on one line.
TEST_F(TexturePackTest, APackFolderTheWalkCannotGoThroughLoadsNothing) {
    constexpr uint64_t H3 = 0x9999aaaabbbbccccull;
    const std::filesystem::path good = folderPack("good", database(), 4);
    struct Case {
        const char* name;
        bool needsUser;
        std::function<void(const std::filesystem::path&)> spoil;
    };
    const Case cases[] = {
        {"a link to itself", false,
         [](const std::filesystem::path& pack) { std::filesystem::create_directory_symlink("loop", pack / "loop"); }},
        {"a subfolder that may not be read", true,
         [](const std::filesystem::path& pack) {
             kova_test::writeFile(pack / "locked" / "d.png", png(2, 2));
             std::filesystem::permissions(pack / "locked", std::filesystem::perms::none);
         }},
    };
    for (const Case& c : cases) {
        if (c.needsUser && geteuid() == 0) {
            continue; // root may read every folder
        }
        const std::filesystem::path bad = folder.path / c.name;
        kova_test::writeFile(bad / "kova.json",
                             textOf(R"({"textures": [{"path": "c", "hashes": {"kova": ")" +
                                    ReplacementDatabase::hashToString(H3) + R"("}}]})"));
        kova_test::writeFile(bad / "c.png", png(2, 2));
        kova_test::writeFile(bad / "kova-low-mip-cache.bin",
                             kova_test::encodeLowMipCache({{"c.png", 2, 2, 28, {16, 4}, {8, 4}}}));
        c.spoil(bad);
        for (const bool alone : {true, false}) {
            const std::string name = std::string(c.name) + (alone ? ", alone" : ", after a good pack");
            std::vector<ReplacementDirectory> packs = {{bad, ""}};
            if (!alone) {
                packs.insert(packs.begin(), {good, ""});
            }
            testing::internal::CaptureStderr();
            bool loaded = false;
            EXPECT_NO_THROW(loaded = cache().loadReplacementDirectories(packs)) << name;
            const std::string err = testing::internal::GetCapturedStderr();
            EXPECT_TRUE(loaded) << name;
            EXPECT_FALSE(err.empty()) << name;
            EXPECT_EQ(err.find('\n'), err.size() - 1) << name << ": " << err;
            EXPECT_FALSE(cache().textureMap.replacementMap.singleDirectory) << name;
            EXPECT_FALSE(cache().hasReplacement(H3)) << name;
            EXPECT_EQ(cache().hasReplacement(H1), !alone) << name;
            std::lock_guard<std::mutex> lock(cache().textureMapMutex);
            EXPECT_TRUE(cache().textureMap.replacementMap.lowMipTextures.empty()) << name;
        }
        std::error_code error;
        std::filesystem::permissions(bad / "locked", std::filesystem::perms::owner_all, error);
    }
}

// A path whose status cannot be read (here: a name too long for the system) is reported
// and ends the load; the error is not thrown at the graphics thread.
TEST_F(TexturePackTest, APathWhoseStatusCannotBeReadEndsTheLoad) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(cache().loadReplacementDirectory({folder.path / std::string(5000, 'p'), ""}));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(err.empty());
    EXPECT_EQ(err.find("Failed to identify"), std::string::npos) << err;
}

} // namespace texture_pack_test
