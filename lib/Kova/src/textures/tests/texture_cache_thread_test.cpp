// The texture cache's upload thread against the threads that queue and look up: batches,
// uploads that arrive while a batch runs, and look-ups during batches.
#include "kova/texture_cache.h"

#include "kova/replacement_database.h"
#include "recording_cache.h"
#include "temp_folder.h"
#include "test_images.h"
#include "zip_writer.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace texture_cache_thread_test {

using kova_test::RecordedSubmission;
using kova_test::RecordingCache;

// Holds the upload thread at the direct submission of its first batch (the first after
// arming, when installed disarmed) until released.
struct FirstBatchGate {
    std::atomic<bool> armed{true};
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    bool released = false;
    bool passed = false;

    void install(kova_test::RecordingDevice& device) {
        device.onSubmit = [this](const RecordedSubmission& submission) {
            if (!armed || submission.type != nerith::RenderCommandListType::DIRECT) {
                return;
            }
            std::unique_lock<std::mutex> lock(mutex);
            if (passed) {
                return;
            }
            held = true;
            changed.notify_all();
            changed.wait(lock, [this] { return released; });
            passed = true;
        };
    }
    void waitUntilHeld() {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return held; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }
};

TEST(TextureCacheBatches, UploadsQueuedDuringABatchFormTheNextOneWithOneSubmissionPerQueue) {
    RecordingCache fixture;
    FirstBatchGate gate;
    gate.install(fixture.device);
    std::array<uint8_t, 4096> tmem{};
    tmem[17] = 0x5A;
    Kova::LoadTile tile;
    tile.siz = 2;
    tile.line = 8;

    fixture.cache->queueGPUUploadTMEM(1000, 0, tmem.data(), 4096, 16, 16, 0, tile, true);
    gate.waitUntilHeld();
    // The first batch's GPU work is not done: its texture is not in the map yet.
    EXPECT_EQ(fixture.find(1000), nullptr);
    for (uint64_t hash = 1; hash <= 40; hash++) {
        fixture.cache->queueGPUUploadTMEM(hash, 0, tmem.data(), 4096, 16, 16, 0, tile, true);
    }
    gate.release();
    fixture.cache->waitForUploads();

    const auto submissions = fixture.device.takeSubmissions();
    ASSERT_EQ(submissions.size(), 4u);
    const RecordedSubmission& copy = submissions[2];
    const RecordedSubmission& direct = submissions[3];
    EXPECT_EQ(copy.type, nerith::RenderCommandListType::COPY);
    EXPECT_EQ(copy.copies.size(), 40u);
    EXPECT_EQ(copy.signalSemaphores, 1u);
    EXPECT_FALSE(copy.signalsFence);
    EXPECT_EQ(direct.type, nerith::RenderCommandListType::DIRECT);
    EXPECT_EQ(direct.dispatches, 40u);
    EXPECT_EQ(direct.waitSemaphores, 1u);
    EXPECT_TRUE(direct.signalsFence);

    EXPECT_NE(fixture.find(1000), nullptr);
    std::vector<bool> indexTaken(41, false);
    for (uint64_t hash = 1; hash <= 40; hash++) {
        uint32_t index = 0;
        ASSERT_TRUE(fixture.cache->useTextureIndex(hash, 0, index)) << hash;
        ASSERT_LT(index, 41u);
        EXPECT_FALSE(indexTaken[index]) << hash;
        indexTaken[index] = true;
    }
}

TEST(TextureCacheBatches, QueueingAndLookingUpFromTwoThreadsLosesNothing) {
    RecordingCache fixture;
    Kova::TextureCache& cache = *fixture.cache;
    constexpr uint64_t Count = 300;
    auto producer = [&cache](uint64_t first) {
        for (uint64_t hash = first; hash < first + Count; hash++) {
            cache.queueGPUUploadTMEM(hash, 1, nullptr, 0, 8, 8, 0, Kova::LoadTile(), false);
            if (hash % 50 == 0) {
                cache.waitForUploads();
            }
            uint32_t index = 0;
            if (cache.useTextureIndex(hash - 25, 2, index)) {
                EXPECT_NE(cache.getTexture(index), nullptr);
            }
        }
        cache.waitForUploads();
    };
    std::thread a(producer, 1);
    std::thread b(producer, 1 + Count);
    a.join();
    b.join();
    for (uint64_t hash = 1; hash < 1 + 2 * Count; hash++) {
        ASSERT_NE(fixture.find(hash, 3), nullptr) << hash;
    }
}

// Packs load and unload on one thread while another draws and queues textures whose
// replacements stream in. With the application's smallest limit replacements stay loaded
// while unused; with a limit of 0 every unused one is evicted after each batch, and a
// batch of new textures often spans a reload.
class PackReloads : public ::testing::TestWithParam<uint64_t> {};

TEST_P(PackReloads, PacksLoadAndUnloadWhileStreamsRun) {
    RecordingCache fixture;
    Kova::TextureCache& cache = *fixture.cache;
    cache.setMemoryLimit(GetParam());
    kova_test::TempFolder folder;
    constexpr uint64_t Count = 24;
    std::string json = R"({"textures": [)";
    const std::vector<uint8_t> image = kova_test::encodePNG(4, 4, std::vector<uint8_t>(64, 9));
    for (uint64_t i = 1; i <= Count; i++) {
        const std::string name = "t" + std::to_string(i);
        kova_test::writeFile(folder.path / (name + ".png"), image);
        json += std::string(i > 1 ? "," : "") + R"({"path": ")" + name + R"(", "hashes": {"kova": ")" +
                Kova::ReplacementDatabase::hashToString(i) + R"("}, "operation": ")" +
                (i % 3 == 0 ? "preload" : "stream") + R"("})";
    }
    json += "]}";
    kova_test::writeFile(folder.path / "kova.json", std::vector<uint8_t>(json.begin(), json.end()));

    std::atomic<bool> done{false};
    std::thread drawing([&] {
        uint64_t frame = 1;
        while (!done) {
            for (uint64_t hash = 1; hash <= Count; hash++) {
                if (frame == 1) {
                    cache.queueGPUUploadTMEM(hash, 0, nullptr, 0, 2, 2, 0, Kova::LoadTile(), false);
                }
                uint32_t index = 0;
                Kova::float2 scale;
                Kova::float3 dimensions;
                bool replaced = false, mipmaps = false, half = false;
                cache.useTexture(hash, frame, index, scale, dimensions, replaced, mipmaps, half);
            }
            cache.waitForUploads();
            frame++;
        }
    });
    for (int round = 0; round < 8; round++) {
        ASSERT_TRUE(cache.loadReplacementDirectory({folder.path, ""}));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        cache.removeAllReplacements();
    }
    ASSERT_TRUE(cache.loadReplacementDirectory({folder.path, ""}));
    done = true;
    drawing.join();
    // With the pack loaded last, every texture gets its replacement.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (uint64_t hash = 1; hash <= Count; hash++) {
        uint32_t index = 0;
        Kova::float2 scale;
        Kova::float3 dimensions;
        bool replaced = false, mipmaps = false, half = false;
        while (cache.useTexture(hash, 1000, index, scale, dimensions, replaced, mipmaps, half) && !replaced &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(replaced) << hash;
        EXPECT_EQ(dimensions.x, 4.0f) << hash;
    }
}

INSTANTIATE_TEST_SUITE_P(TextureCacheBatches, PackReloads, ::testing::Values(uint64_t(0x20000000), uint64_t(0)));

// A batch is held at its GPU submission while the pack loads again: its textures enter the
// map after the reload looked up the textures it found there, and must still get the
// replacements of the pack loaded now, not those of the load the batch began in.
TEST(TextureCacheBatches, TexturesOfABatchThatSpansAReloadGetTheReloadedPacksReplacements) {
    const std::vector<uint8_t> image = kova_test::encodePNG(4, 4, std::vector<uint8_t>(64, 9));
    kova_test::TempFolder folder;
    std::string json = R"({"textures": [)";
    for (uint64_t i = 1; i <= 2; i++) {
        const std::string name = "t" + std::to_string(i);
        kova_test::writeFile(folder.path / (name + ".png"), image);
        json += std::string(i > 1 ? "," : "") + R"({"path": ")" + name + R"(", "hashes": {"kova": ")" +
                Kova::ReplacementDatabase::hashToString(i) + R"("}, "operation": ")" + (i == 1 ? "stream" : "preload") +
                R"("})";
    }
    json += "]}";
    kova_test::writeFile(folder.path / "kova.json", std::vector<uint8_t>(json.begin(), json.end()));

    for (const bool loadedBefore : {false, true}) {
        SCOPED_TRACE(loadedBefore ? "batch began with the pack loaded" : "batch began with no pack");
        RecordingCache fixture;
        Kova::TextureCache& cache = *fixture.cache;
        cache.setMemoryLimit(0);
        // Installed before the upload thread submits anything, armed once it is idle.
        FirstBatchGate gate;
        gate.armed = false;
        gate.install(fixture.device);
        if (loadedBefore) {
            ASSERT_TRUE(cache.loadReplacementDirectory({folder.path, ""}));
            // A texture without replacement, published after the load's preloaded results.
            cache.queueGPUUploadTMEM(99, 0, nullptr, 0, 2, 2, 0, Kova::LoadTile(), false);
            cache.waitForUploads();
        }
        gate.armed = true;
        cache.queueGPUUploadTMEM(1, 0, nullptr, 0, 2, 2, 0, Kova::LoadTile(), false);
        cache.queueGPUUploadTMEM(2, 0, nullptr, 0, 2, 2, 0, Kova::LoadTile(), false);
        gate.waitUntilHeld();
        ASSERT_TRUE(cache.loadReplacementDirectory({folder.path, ""}));
        gate.release();
        cache.waitForUploads();

        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (uint64_t hash = 1; hash <= 2; hash++) {
            const std::string path = "t" + std::to_string(hash) + ".png";
            Kova::Texture* shown = nullptr;
            Kova::Texture* loaded = nullptr;
            while (std::chrono::steady_clock::now() < deadline) {
                {
                    std::lock_guard<std::mutex> lock(cache.textureMapMutex);
                    const auto found = cache.textureMap.hashMap.find(hash);
                    ASSERT_NE(found, cache.textureMap.hashMap.end()) << hash;
                    shown = cache.textureMap.textureReplacements[found->second];
                    loaded = cache.textureMap.replacementMap.getLoadedTexture(0, path);
                }
                if (shown != nullptr && shown == loaded) {
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            EXPECT_NE(shown, nullptr) << hash;
            EXPECT_EQ(shown, loaded) << hash;
        }
    }
}

} // namespace texture_cache_thread_test
