// The texture cache on the recording device: what one upload becomes, eviction with the
// lock count, and the stopped upload thread.
#include "kova/texture_cache.h"

#include "recording_cache.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace texture_cache_test {

using kova_test::RecordedTexture;
using kova_test::RecordingCache;

// Byte i is i * 7 + 3 mod 256, so each position within a run of 256 bytes holds a different value
// and a shifted or truncated copy shows up.
std::array<uint8_t, 4096> patternTMEM() {
    std::array<uint8_t, 4096> tmem{};
    for (uint32_t i = 0; i < tmem.size(); i++) {
        tmem[i] = uint8_t(i * 7 + 3);
    }
    return tmem;
}

// The recording device creates RecordedTexture objects, which is what makes this cast valid.
const RecordedTexture* recorded(const std::unique_ptr<nerith::RenderTexture>& texture) {
    return static_cast<const RecordedTexture*>(texture.get());
}

// Decoding gives an RGBA texture and one compute dispatch; raw TMEM keeps only the R8 TMEM
// texture; with no bytes the TMEM texture is 1 wide and nothing is copied; a zero width or height
// is stored as 1.
TEST(TextureCacheUpload, EachKindOfUploadBecomesItsTexturesAndSlot) {
    struct Case {
        const char* name;
        bool withBytes;
        bool decode;
        uint32_t width, height;
        uint32_t storedWidth, storedHeight; // what the texture and its decoded image get
        uint32_t tmemWidth;
    };
    const Case cases[] = {
        {"tile load", true, true, 32, 16, 32, 16, 4096},
        {"raw TMEM", true, false, 32, 16, 32, 16, 4096},
        {"hash only, no bytes", false, false, 8, 8, 8, 8, 1},
        // No width or height would be an image of no size and infinite replacement scales.
        {"zero width", true, true, 0, 5, 1, 5, 4096},
        {"zero height", true, true, 7, 0, 7, 1, 4096},
    };
    const auto tmem = patternTMEM();
    for (const Case& c : cases) {
        RecordingCache fixture;
        Kova::LoadTile tile;
        tile.fmt = 2;
        tile.siz = 1;
        tile.line = 4;
        tile.tmem = 0x20;
        tile.palette = 3;
        // The arguments are the hash, creation frame 7, the TMEM bytes and their size, the width
        // and height, tlut 0x8000, the tile and the decode flag.
        fixture.cache->queueGPUUploadTMEM(0x1234, 7, c.withBytes ? tmem.data() : nullptr, c.withBytes ? 4096 : 0,
                                          c.width, c.height, 0x8000, tile, c.decode);
        // Waiting makes the upload thread publish the texture before find looks for it.
        fixture.cache->waitForUploads();

        Kova::Texture* texture = fixture.find(0x1234);
        ASSERT_NE(texture, nullptr) << c.name;
        EXPECT_EQ(texture->width, c.storedWidth) << c.name;
        EXPECT_EQ(texture->height, c.storedHeight) << c.name;
        EXPECT_EQ(texture->creationFrame, 7u) << c.name;
        EXPECT_EQ(texture->tlut, 0x8000u) << c.name;
        EXPECT_EQ(texture->loadTile.tmem, 0x20) << c.name;
        EXPECT_EQ(texture->bytes.size(), c.withBytes ? 4096u : 0u) << c.name;

        const RecordedTexture* tmemTexture = recorded(texture->tmemTexture);
        ASSERT_NE(tmemTexture, nullptr) << c.name;
        EXPECT_EQ(tmemTexture->desc.dimension, nerith::RenderTextureDimension::TEXTURE_1D) << c.name;
        EXPECT_EQ(tmemTexture->desc.width, c.tmemWidth) << c.name;
        EXPECT_EQ(tmemTexture->desc.format, nerith::RenderFormat::R8_UINT) << c.name;
        // rfind with position 0 checks only for the name prefix; a number follows it.
        EXPECT_EQ(tmemTexture->name.rfind("Texture Cache TMEM #", 0), 0u) << c.name;

        if (c.decode) {
            const RecordedTexture* decoded = recorded(texture->texture);
            ASSERT_NE(decoded, nullptr) << c.name;
            EXPECT_EQ(decoded->desc.width, c.storedWidth) << c.name;
            EXPECT_EQ(decoded->desc.height, c.storedHeight) << c.name;
            EXPECT_EQ(decoded->desc.format, nerith::RenderFormat::R8G8B8A8_UNORM) << c.name;
            EXPECT_EQ(decoded->name.rfind("Texture Cache RGBA32 #", 0), 0u) << c.name;
            EXPECT_EQ(texture->format, nerith::RenderFormat::R8G8B8A8_UNORM) << c.name;
        } else {
            EXPECT_EQ(texture->texture, nullptr) << c.name;
            EXPECT_EQ(texture->format, nerith::RenderFormat::R8_UINT) << c.name;
        }

        // Cached dimensions and scale come from the stored size.
        uint32_t index = 0;
        Kova::float2 scale;
        Kova::float3 dimensions;
        bool hasReplacement = true, hasMipmaps = true, halfTexel = true;
        ASSERT_TRUE(
            fixture.cache->useTexture(0x1234, 8, index, scale, dimensions, hasReplacement, hasMipmaps, halfTexel));
        EXPECT_EQ(dimensions.x, float(c.storedWidth)) << c.name;
        EXPECT_EQ(dimensions.y, float(c.storedHeight)) << c.name;
        EXPECT_EQ(scale.x, 1.0f) << c.name;
        EXPECT_FALSE(hasReplacement) << c.name;

        const auto submissions = fixture.device.takeSubmissions();
        // Each upload batch submits twice, first the copies and then the dispatches, even when one
        // of the two is empty.
        ASSERT_EQ(submissions.size(), 2u) << c.name;
        ASSERT_EQ(submissions[0].copies.size(), c.withBytes ? 1u : 0u) << c.name;
        if (c.withBytes) {
            const auto& source = submissions[0].copies[0].source;
            EXPECT_EQ(source.placedFootprint.width, 4096u) << c.name;
            const auto* buffer = static_cast<const kova_test::RecordedBuffer*>(source.buffer);
            EXPECT_EQ(std::vector<uint8_t>(buffer->bytes.begin(), buffer->bytes.begin() + 4096),
                      std::vector<uint8_t>(tmem.begin(), tmem.end()))
                << c.name;
        }
        EXPECT_EQ(submissions[1].dispatches, c.decode ? 1u : 0u) << c.name;
    }
}

// A failed lookup must still write an index of 0, a scale of 1 and false flags over the caller's
// earlier values.
TEST(TextureCacheUpload, UnknownHashesAndIndexesGiveNothing) {
    RecordingCache fixture;
    uint32_t index = 99;
    Kova::float2 scale(5.0f, 5.0f);
    Kova::float3 dimensions;
    bool hasReplacement = false, hasMipmaps = true, halfTexel = true;
    EXPECT_FALSE(fixture.cache->useTexture(42, 1, index, scale, dimensions, hasReplacement, hasMipmaps, halfTexel));
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(scale.x, 1.0f);
    EXPECT_EQ(scale.y, 1.0f);
    EXPECT_FALSE(hasMipmaps);
    EXPECT_FALSE(halfTexel);
    EXPECT_EQ(fixture.cache->getTexture(0), nullptr);
    fixture.cache->queueGPUUploadTMEM(1, 0, nullptr, 0, 4, 4, 0, Kova::LoadTile(), false);
    fixture.cache->waitForUploads();
    // The first upload takes index 0; indexes past the last slot give null rather than failing.
    EXPECT_NE(fixture.cache->getTexture(0), nullptr);
    EXPECT_EQ(fixture.cache->getTexture(1), nullptr);
    EXPECT_EQ(fixture.cache->getTexture(0xFFFFFFFFu), nullptr);
}

TEST(TextureCacheUpload, WaitingAfterTheUploadThreadStoppedReturns) {
    RecordingCache fixture;
    // After the stop, nothing takes queued uploads.
    fixture.cache->stopUploadThread();
    fixture.cache->queueGPUUploadTMEM(5, 0, nullptr, 0, 4, 4, 0, Kova::LoadTile(), false);
    // Nothing will take the upload: the wait must not hang.
    fixture.cache->waitForUploads();
    EXPECT_EQ(fixture.find(5), nullptr);
}

// Textures created in frame 0 and drawn in frame 1 (threshold 8) are evicted in frame 9;
// their GPU textures live until the lock count returns to zero.
TEST(TextureCacheEviction, EvictedTexturesAreDeletedOnlyWhenTheLockCountReturnsToZero) {
    RecordingCache fixture;
    Kova::TextureCache& cache = *fixture.cache;
    for (uint64_t hash = 1; hash <= 3; hash++) {
        cache.queueGPUUploadTMEM(hash, 0, nullptr, 0, 4, 4, 0, Kova::LoadTile(), false);
    }
    cache.waitForUploads();
    uint32_t index = 0;
    for (uint64_t hash = 1; hash <= 3; hash++) {
        ASSERT_TRUE(cache.useTextureIndex(hash, 1, index));
    }
    cache.incrementLock();
    cache.incrementLock();
    std::vector<uint64_t> evicted;
    // Last use at frame 1 gives age 1, held at 8, so 8 - 1 = 7 is not yet enough; at frame 9 the
    // difference reaches 8.
    EXPECT_FALSE(cache.evict(8, evicted));
    // Hash 3 is drawn in frame 9 too and stays.
    ASSERT_TRUE(cache.useTextureIndex(3, 9, index));
    ASSERT_TRUE(cache.evict(9, evicted));
    EXPECT_EQ(evicted, (std::vector<uint64_t>{1, 2}));
    EXPECT_EQ(fixture.find(1, 9), nullptr);
    EXPECT_NE(fixture.find(3, 9), nullptr);
    ASSERT_EQ(cache.textureMap.evictedTextures.size(), 2u);

    // A lock count above zero keeps evicted textures alive, since the GPU may still be using them.
    cache.decrementLock(); // 2 -> 1: still in flight
    EXPECT_EQ(cache.textureMap.evictedTextures.size(), 2u);
    cache.decrementLock(); // 1 -> 0
    EXPECT_TRUE(cache.textureMap.evictedTextures.empty());

    // Freed slots are reused, the last freed first.
    cache.queueGPUUploadTMEM(10, 9, nullptr, 0, 4, 4, 0, Kova::LoadTile(), false);
    cache.waitForUploads();
    ASSERT_TRUE(cache.useTextureIndex(10, 9, index));
    // Hashes 1 and 2 held slots 0 and 1 and were freed in that order, so slot 1 is taken first.
    EXPECT_EQ(index, 1u);
}

} // namespace texture_cache_test
