// The texture cache on the machine's Vulkan driver: queued TMEM uploads come back as TMEM
// textures holding the snapshot and RGBA32 textures decoded as the reference decodes them.
#include "kova/render_worker.h"
#include "kova/shader_library.h"
#include "kova/texture_cache.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <string>

#include "n64_pixels_reference.h"
#include "texture_cache_gpu_fixture.h"

namespace texture_cache_gpu_test {

using nerith::RenderFormat;
using nerith::RenderTextureLayout;
namespace ref = n64_reference;

// Fixture for the cache tests. It has a cache with one upload thread, a helper that reads back a
// texture's first rows, and a helper that looks a hash up in the cache.
class TextureCacheGpu : public kova_test::TextureCacheGpuFixture {
protected:
    // One upload thread. If there is no device, setUpCache skips the test, and nothing follows
    // here, so SetUp ends with it.
    void SetUp() override { setUpCache(1); }

    // The byte count is width * height * texelBytes, computed in 64 bits. A 4096 x 1 R8 read gives
    // the whole 4096-byte TMEM snapshot, and a 16 x 8 RGBA8 read gives 512 bytes.
    std::vector<uint8_t> readTexels(nerith::RenderTexture* source, RenderFormat format, uint32_t width, uint32_t height,
                                    uint32_t texelBytes) {
        return readBack(source, format, width, height, uint64_t(width) * height * texelBytes);
    }

    // Gives null when useTextureIndex does not know the hash. Otherwise it gives the texture in
    // the slot that the call wrote into `index`.
    Kova::Texture* find(uint64_t hash) {
        uint32_t index = 0;
        return cache->useTextureIndex(hash, 1, index) ? cache->getTexture(index) : nullptr;
    }
};

TEST_F(TextureCacheGpu, DecodedUploadsMatchTheReferenceAndKeepTheirSnapshot) {
    struct Case {
        const char* name;
        uint8_t fmt, siz;
        uint16_t line, tmem;
        uint8_t palette;
        uint32_t tlut;
        uint32_t width, height;
    };
    // Each case names its format and size. `line` and `tmem` count 8-byte words, and they become
    // byte offsets for the reference decoder below. Only the CI4 case has a non-zero `tlut` and
    // palette.
    const Case cases[] = {
        {"RGBA16", 0, 2, 4, 0, 0, 0, 16, 8},
        {"CI4 with palette 3", 2, 0, 2, 0x40, 3, 0x8000, 32, 6},
        {"IA8", 3, 1, 3, 0x10, 0, 0, 24, 7},
        {"I4", 4, 0, 1, 0x100, 0, 0, 16, 4},
        {"RGBA32 in half TMEM", 0, 3, 4, 0, 0, 0, 16, 10},
        {"YUV", 1, 2, 4, 0x20, 0, 0, 16, 5},
    };
    // A fixed seed, so every run uploads the same snapshots and a failure can be reproduced.
    std::mt19937 random(74);
    // One 4096-byte snapshot per case. This is the full TMEM size given to each upload.
    std::vector<std::array<uint8_t, 4096>> snapshots(std::size(cases));
    for (size_t i = 0; i < std::size(cases); i++) {
        for (uint8_t& byte : snapshots[i]) {
            byte = uint8_t(random());
        }
        const Case& c = cases[i];
        Kova::LoadTile tile;
        tile.fmt = c.fmt;
        tile.siz = c.siz;
        tile.line = c.line;
        tile.tmem = c.tmem;
        tile.palette = c.palette;
        // Hashes 100, 101 and so on keep the cases apart. The final `true` asks for a decoded
        // image; in the next test, `false` leaves the texture without one.
        cache->queueGPUUploadTMEM(100 + i, 1, snapshots[i].data(), 4096, c.width, c.height, c.tlut, tile, true);
    }
    // The lookups below depend on the queued uploads having finished.
    cache->waitForUploads();

    for (size_t i = 0; i < std::size(cases); i++) {
        const Case& c = cases[i];
        Kova::Texture* texture = find(100 + i);
        ASSERT_NE(texture, nullptr) << c.name;
        ASSERT_NE(texture->texture, nullptr) << c.name;
        // The TMEM texture must hold the uploaded snapshot byte for byte.
        EXPECT_EQ(readTexels(texture->tmemTexture.get(), RenderFormat::R8_UINT, 4096, 1, 1),
                  std::vector<uint8_t>(snapshots[i].begin(), snapshots[i].end()))
            << c.name;
        const std::vector<uint8_t> pixels =
            readTexels(texture->texture.get(), RenderFormat::R8G8B8A8_UNORM, c.width, c.height, 4);
        const ref::TmemTexture reference{snapshots[i].data(),  c.fmt,  c.siz,    uint32_t(c.tmem) * 8,
                                         uint32_t(c.line) * 8, c.tlut, c.palette};
        for (uint32_t y = 0; y < c.height; y++) {
            for (uint32_t x = 0; x < c.width; x++) {
                const auto expected = reference.texel(x, y);
                for (uint32_t k = 0; k < 4; k++) {
                    // Channel k of texel (x, y) sits at (y * width + x) * 4 + k. For RGBA16, which
                    // is 16 wide, channel 1 of texel (3, 2) is byte 141.
                    ASSERT_EQ(pixels[(y * c.width + x) * 4 + k], expected[k])
                        << c.name << " at " << x << "," << y << " channel " << k;
                }
            }
        }
    }
}

TEST_F(TextureCacheGpu, RawAndHashOnlyUploadsHaveNoDecodedImage) {
    std::array<uint8_t, 4096> snapshot;
    for (uint32_t i = 0; i < snapshot.size(); i++) {
        snapshot[i] = uint8_t(i * 5 + 1);
    }
    // Without decoding, only the TMEM snapshot is kept.
    cache->queueGPUUploadTMEM(1, 1, snapshot.data(), 4096, 16, 16, 0, Kova::LoadTile(), false);
    // No data and size 0: the cache learns the hash only.
    cache->queueGPUUploadTMEM(2, 1, nullptr, 0, 16, 16, 0, Kova::LoadTile(), false);
    cache->waitForUploads();

    Kova::Texture* raw = find(1);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->texture, nullptr);
    EXPECT_EQ(readTexels(raw->tmemTexture.get(), RenderFormat::R8_UINT, 4096, 1, 1),
              std::vector<uint8_t>(snapshot.begin(), snapshot.end()));

    // Known by its hash only: a one-texel TMEM texture and a slot.
    Kova::Texture* empty = find(2);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->texture, nullptr);
    EXPECT_NE(empty->tmemTexture, nullptr);
}

} // namespace texture_cache_gpu_test
