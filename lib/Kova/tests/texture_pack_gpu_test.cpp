// Texture packs on the machine's Vulkan driver: a folder pack and the same pack as archives
// replace two textures drawn from TMEM, and the replacements read back as their files hold
// them.
#include "kova/render_worker.h"
#include "kova/replacement_database.h"
#include "kova/shader_library.h"
#include "kova/texture_cache.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "temp_folder.h"
#include "test_images.h"
#include "texture_cache_gpu_fixture.h"
#include "zip_writer.h"

namespace texture_pack_gpu_test {

using nerith::RenderFormat;
using nerith::RenderTextureLayout;

// The string's characters as bytes, with no terminating zero.
std::vector<uint8_t> textOf(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

class TexturePackGpu : public kova_test::TextureCacheGpuFixture {
protected:
    // Both hashes come from the same TMEM bytes and tile, so they differ only in the dimensions
    // that each upload gives.
    void SetUp() override {
        setUpCache(2);
        // GTEST_SKIP inside setUpCache leaves only that helper, so SetUp has to stop here by
        // itself.
        if (IsSkipped()) {
            return;
        }
        for (uint32_t i = 0; i < tmem.size(); i++) {
            tmem[i] = uint8_t(i * 11 + 5);
        }
        // A 16-bit tile with rows of 4 words. The uploads below use the same tile, so their hashes
        // match h1 and h2.
        tile.siz = 2;
        tile.line = 4;
        // h1 is for a 16 x 8 texture and h2 for an 8 x 8 one, both with tlut 0 and the current
        // hash version.
        h1 = Kova::TextureCache::hashTMEM(tmem.data(), tile, 16, 8, 0, Kova::TMEM_HASH_VERSION);
        h2 = Kova::TextureCache::hashTMEM(tmem.data(), tile, 8, 8, 0, Kova::TMEM_HASH_VERSION);
    }

    // What useTexture reports for a hash, plus the replacement texture found in the slot it gives.
    struct Shown {
        bool hasReplacement = false;
        Kova::float2 scale;
        Kova::float3 dimensions;
        Kova::Texture* replacement = nullptr;
    };

    // What the hash shows once its replacement's width is the one wanted (streams arrive
    // later than the batch that asked for them).
    Shown shownWhenWidthIs(uint64_t hash, float width) {
        Shown shown;
        // Polls every millisecond for at most 20 seconds. When the deadline passes it returns
        // whatever it last saw, so the assertions fail instead of the test hanging.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            uint32_t index = 0;
            bool mipmaps = false, half = false;
            cache->useTexture(hash, 1, index, shown.scale, shown.dimensions, shown.hasReplacement, mipmaps, half);
            if ((shown.hasReplacement && shown.dimensions.x == width) || std::chrono::steady_clock::now() > deadline) {
                // textureReplacements is read under textureMapMutex because the cache's threads
                // may change it while a stream arrives.
                std::lock_guard<std::mutex> lock(cache->textureMapMutex);
                shown.replacement = cache->textureMap.textureReplacements[index];
                return shown;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    std::array<uint8_t, 4096> tmem{};
    Kova::LoadTile tile;
    uint64_t h1 = 0, h2 = 0;
    kova_test::TempFolder folder;
};

TEST_F(TexturePackGpu, FolderAndArchivePacksReplaceTexturesWithTheirImages) {
    // "a" is loaded up front and "b" is streamed. Each entry names its texture by the hash string
    // that the replacement database makes from h1 or h2.
    const std::string json = R"({"textures": [
        {"path": "a", "hashes": {"kova": ")" +
                             Kova::ReplacementDatabase::hashToString(h1) +
                             R"("}, "operation": "preload"},
        {"path": "b", "hashes": {"kova": ")" +
                             Kova::ReplacementDatabase::hashToString(h2) + R"("}, "operation": "stream"}]})";
    // A 4 x 2 RGBA8 image: 32 bytes.
    std::vector<uint8_t> pixels(4 * 2 * 4);
    for (size_t i = 0; i < pixels.size(); i++) {
        pixels[i] = uint8_t(i * 9 + 1);
    }
    const std::vector<uint8_t> png = kova_test::encodePNG(4, 2, pixels);
    const std::vector<uint8_t> dds = kova_test::makeBC1DDS(16, 16, 1);
    // The DDS file's 128-byte header is dropped. What remains is the BC1 data, 4 x 4 blocks of 8
    // bytes each for 16 x 16, which is what the replacement texture must hold.
    const std::vector<uint8_t> ddsBlocks(dds.begin() + 128, dds.end());
    // The low mip of "b.dds": one 4 x 4 block of level bytes (zeros).
    const std::vector<uint8_t> lowMips = kova_test::encodeLowMipCache({{"b.dds", 4, 4, 71, {8}, {256}}});

    // The same four files go in the folder and in each archive, so every pack must give the same
    // results.
    const std::filesystem::path pack = folder.path / "pack";
    kova_test::writeFile(pack / "kova.json", textOf(json));
    kova_test::writeFile(pack / "a.png", png);
    kova_test::writeFile(pack / "b.dds", dds);
    kova_test::writeFile(pack / "kova-low-mip-cache.bin", lowMips);
    std::vector<std::filesystem::path> packs = {pack};
    // One archive per compression method that buildZip is given, each holding the same files.
    for (uint16_t method : {uint16_t(0), uint16_t(8), uint16_t(93)}) {
        const std::filesystem::path archive = folder.path / ("p" + std::to_string(method) + ".kvz");
        kova_test::writeFile(archive, kova_test::buildZip({{"kova.json", textOf(json), method, false},
                                                           {"a.png", png, method, false},
                                                           {"b.dds", dds, method, false},
                                                           {"kova-low-mip-cache.bin", lowMips, method, false}})
                                          .bytes);
        packs.push_back(archive);
    }
    // Both textures are uploaded before any pack loads, so the cache knows both hashes.
    cache->queueGPUUploadTMEM(h1, 1, tmem.data(), 4096, 16, 8, 0, tile, true);
    cache->queueGPUUploadTMEM(h2, 1, tmem.data(), 4096, 8, 8, 0, tile, true);
    cache->waitForUploads();

    for (const std::filesystem::path& path : packs) {
        const std::string name = path.filename().string();
        ASSERT_TRUE(cache->loadReplacementDirectory({path, ""})) << name;
        // "a" is 4 x 2 over a 16 x 8 texture, so each scale is 4 / 16 = 2 / 8 = 0.25.
        const Shown a = shownWhenWidthIs(h1, 4.0f);
        ASSERT_TRUE(a.hasReplacement) << name;
        EXPECT_EQ(a.scale.x, 0.25f) << name;
        EXPECT_EQ(a.scale.y, 0.25f) << name;
        EXPECT_EQ(a.dimensions.y, 2.0f) << name;
        EXPECT_EQ(readBack(a.replacement->texture.get(), RenderFormat::R8G8B8A8_UNORM, 4, 2, pixels.size()), pixels)
            << name;

        // "b" is 16 x 16 over an 8 x 8 texture, so the scale is 2.
        const Shown b = shownWhenWidthIs(h2, 16.0f);
        ASSERT_TRUE(b.hasReplacement) << name;
        EXPECT_EQ(b.scale.x, 2.0f) << name;
        EXPECT_EQ(readBack(b.replacement->texture.get(), RenderFormat::BC1_UNORM, 16, 16, ddsBlocks.size()), ddsBlocks)
            << name;
        // Clears this pack's replacements so the next pack's cannot be confused with them.
        cache->removeAllReplacements();
    }

    // While its image does not arrive (the file does not decode) the streamed texture shows
    // its low mip.
    kova_test::writeFile(pack / "b.dds", textOf("not an image"));
    // Only the folder pack is reloaded. Its "b.dds" no longer decodes, but its low-mip cache entry
    // is still there.
    ASSERT_TRUE(cache->loadReplacementDirectory({pack, ""}));
    // A width of 4 is the low mip's, not the 16 of the full image.
    const Shown low = shownWhenWidthIs(h2, 4.0f);
    ASSERT_TRUE(low.hasReplacement);
    // One BC1 block of zeros, as the low-mip cache was built with.
    EXPECT_EQ(readBack(low.replacement->texture.get(), RenderFormat::BC1_UNORM, 4, 4, 8), std::vector<uint8_t>(8, 0));
}

} // namespace texture_pack_gpu_test
