// What every implementation of the renderer's texture services does, checked on the
// renderer's texture cache and on the synchronous test cache, both on the null device.
#include "kova/texture_cache.h"

#include <kova/testing/fake_texture_cache.h>
#include <nerith_null/null_device.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <string>

namespace texture_services_test {

// Implementations borrow these members by pointer; the device is declared first, so it is built
// before the two workers that take its address and is destroyed after them.
struct Environment {
    nerith_null::NullDevice device;
    Kova::ShaderLibrary library{false, false};
    Kova::RenderWorker direct{&device, "Texture Direct", nerith::RenderCommandListType::DIRECT};
    Kova::RenderWorker copy{&device, "Texture Copy", nerith::RenderCommandListType::COPY};
};

// One row of the parameter table: the name labels the test instances and failure output, and make
// builds a fresh service over the fixture's environment.
struct Implementation {
    const char* name;
    std::function<std::unique_ptr<Kova::TextureServices>(Environment&)> make;
};

// Lets GoogleTest print a parameter by its name instead of its raw bytes.
std::ostream& operator<<(std::ostream& stream, const Implementation& implementation) {
    return stream << implementation.name;
}

class TextureServicesContract : public testing::TestWithParam<Implementation> {
protected:
    // Each test gets its own environment and a service built on it, so no texture, lock or version
    // carries over between tests.
    void SetUp() override { services = GetParam().make(environment); }
    // Destroys the service first, so it is gone while the device and workers it points to still
    // exist.
    void TearDown() override { services.reset(); }

    // A texture handed over in `frame` with 4 x 4 texels and no bytes.
    void handOver(uint64_t hash, uint64_t frame) {
        // With the decode flag false the entry holds a raw TMEM texture rather than a decoded one,
        // which is the GPU object the lock test labels.
        services->queueGPUUploadTMEM(hash, frame, nullptr, 0, 4, 4, 0, Kova::LoadTile(), false);
    }
    // Searches the null device's event log for "destroy <label>". It shows whether a GPU object
    // was released, not whether the cache entry was dropped.
    bool destroyed(const std::string& label) const {
        const std::string event = "destroy " + label;
        const auto& events = environment.device.events();
        return std::find(events.begin(), events.end(), event) != events.end();
    }

    Environment environment;
    std::unique_ptr<Kova::TextureServices> services;
};

TEST_P(TextureServicesContract, HandedOverTexturesAreFoundWithTheirDimensionsAfterTheWait) {
    std::array<uint8_t, 4096> tmem{};
    for (uint32_t i = 0; i < tmem.size(); i++) {
        tmem[i] = uint8_t(i * 5 + 1);
    }
    Kova::LoadTile tile;
    tile.fmt = 0;
    tile.siz = 2;
    tile.line = 8;
    // Hash 7 is handed over at frame 3 as 32 x 16 and decoded. Hash 8 uses the same bytes with
    // width 0, TLUT 0x8000 and no decode.
    services->queueGPUUploadTMEM(7, 3, tmem.data(), 4096, 32, 16, 0, tile, true);
    services->queueGPUUploadTMEM(8, 3, tmem.data(), 4096, 0, 4, 0x8000, tile, false);
    // The lookups below depend on this wait having finished both uploads.
    services->waitForUploads();

    // The outputs start with values the calls must overwrite (99, 3.0, true), so each expectation
    // proves that a value was written.
    uint32_t index = 99;
    Kova::float2 scale(3.0f, 3.0f);
    Kova::float3 dimensions;
    bool hasReplacement = true, hasMipmaps = true, halfTexel = true;
    ASSERT_TRUE(services->useTexture(7, 4, index, scale, dimensions, hasReplacement, hasMipmaps, halfTexel));
    EXPECT_EQ(dimensions.x, 32.0f);
    EXPECT_EQ(dimensions.y, 16.0f);
    EXPECT_EQ(dimensions.z, 1.0f);
    EXPECT_EQ(scale.x, 1.0f);
    EXPECT_FALSE(hasReplacement);
    EXPECT_FALSE(hasMipmaps);
    const Kova::Texture* decoded = services->getTexture(index);
    ASSERT_NE(decoded, nullptr);
    EXPECT_NE(decoded->texture, nullptr);
    EXPECT_EQ(decoded->format, nerith::RenderFormat::R8G8B8A8_UNORM);

    // A load that is not decoded keeps its raw TMEM; a width of 0 counts as 1.
    ASSERT_TRUE(services->useTexture(8, 4, index, scale, dimensions, hasReplacement, hasMipmaps, halfTexel));
    EXPECT_EQ(dimensions.x, 1.0f);
    const Kova::Texture* raw = services->getTexture(index);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->texture, nullptr);
    EXPECT_NE(raw->tmemTexture, nullptr);
    EXPECT_EQ(raw->bytes.size(), 4096u);
    EXPECT_EQ(raw->tlut, 0x8000u);

    // An unknown hash fails and still resets the index to 0.
    EXPECT_FALSE(services->useTexture(9, 4, index, scale, dimensions, hasReplacement, hasMipmaps, halfTexel));
    EXPECT_EQ(index, 0u);
    EXPECT_FALSE(services->hasReplacement(7));
}

// Threshold max(8, min(age, 128)) frames after the last use, age = last use - creation.
TEST_P(TextureServicesContract, EvictionAfterTheAgeOfTheTexture) {
    struct Case {
        uint64_t created, used, kept, evicted;
    };
    // A texture goes once the frame minus its last use reaches the threshold. Created at 10 and
    // used at 60 gives age 50, so frame 109 (49 later) keeps it and frame 110 evicts it. An age of
    // 1 rises to 8, and an age of 500 is capped at 128.
    const Case cases[] = {{100, 101, 108, 109}, {0, 500, 627, 628}, {10, 60, 109, 110}};
    uint64_t hash = 1;
    for (const Case& c : cases) {
        handOver(hash, c.created);
        services->waitForUploads();
        uint32_t index = 0;
        ASSERT_TRUE(services->useTextureIndex(hash, c.used, index));
        std::vector<uint64_t> evicted;
        EXPECT_FALSE(services->evict(c.kept, evicted)) << c.created;
        EXPECT_TRUE(evicted.empty());
        EXPECT_TRUE(services->evict(c.evicted, evicted)) << c.created;
        EXPECT_EQ(evicted, std::vector<uint64_t>{hash});
        EXPECT_FALSE(services->useTextureIndex(hash, c.evicted, index));
        hash++;
    }
}

TEST_P(TextureServicesContract, ALockedCacheKeepsEvictedTexturesUntilTheLastUnlock) {
    handOver(1, 0);
    services->waitForUploads();
    uint32_t index = 0;
    ASSERT_TRUE(services->useTextureIndex(1, 0, index));
    const std::string gpuTexture = nerith_null::labelOf(services->getTexture(index)->tmemTexture.get());

    // Two locks, so the texture must also survive the first unlock.
    services->incrementLock();
    services->incrementLock();
    std::vector<uint64_t> evicted;
    // Created and used at frame 0, the texture has age 0 and threshold 8. Frame 8 evicts it from
    // the cache while its GPU texture stays alive.
    ASSERT_TRUE(services->evict(8, evicted));
    EXPECT_FALSE(destroyed(gpuTexture));
    services->decrementLock();
    EXPECT_FALSE(destroyed(gpuTexture));
    services->decrementLock();
    EXPECT_TRUE(destroyed(gpuTexture));
}

TEST_P(TextureServicesContract, ListCopiesShowVersionChanges) {
    Kova::TextureListCopy lists;
    services->copyTextureLists(lists);
    EXPECT_EQ(lists.slotCount, 0u);
    const uint32_t emptyVersion = lists.globalVersion;

    handOver(1, 0);
    handOver(2, 0);
    services->waitForUploads();
    services->copyTextureLists(lists);
    ASSERT_EQ(lists.slotCount, 2u);
    ASSERT_EQ(lists.textures.size(), 2u);
    EXPECT_NE(lists.textures[0], nullptr);
    EXPECT_EQ(lists.replacements, (std::vector<Kova::Texture*>{nullptr, nullptr}));
    EXPECT_EQ(lists.versions, (std::vector<uint32_t>{1, 1}));
    EXPECT_NE(lists.globalVersion, emptyVersion);
    EXPECT_TRUE(lists.replacementsEnabled);

    // Slot 0 is freed and taken by the next texture: its version moves on.
    uint32_t index = 0;
    // Using hash 2 at frame 5 keeps it, since it is only 3 frames short of 8 with a threshold of
    // 8. Hash 1, handed over at frame 0, reaches the threshold and frees slot 0.
    ASSERT_TRUE(services->useTextureIndex(2, 5, index));
    std::vector<uint64_t> evicted;
    ASSERT_TRUE(services->evict(8, evicted));
    services->copyTextureLists(lists);
    EXPECT_EQ(lists.textures[0], nullptr);
    EXPECT_EQ(lists.freeSpaces, std::vector<uint32_t>{0});
    const uint32_t beforeReuse = lists.globalVersion;
    // Hash 3 fills the freed slot 0, so that slot's version goes from 1 to 2 and the free list
    // empties.
    handOver(3, 8);
    services->waitForUploads();
    services->copyTextureLists(lists);
    EXPECT_EQ(lists.versions, (std::vector<uint32_t>{2, 1}));
    EXPECT_TRUE(lists.freeSpaces.empty());
    EXPECT_NE(lists.globalVersion, beforeReuse);
}

// Every contract test runs once per implementation, and each run is named after its
// implementation.
INSTANTIATE_TEST_SUITE_P(
    Implementations, TextureServicesContract,
    testing::Values(Implementation{"TextureCache",
                                   [](Environment& e) -> std::unique_ptr<Kova::TextureServices> {
                                       return std::make_unique<Kova::TextureCache>(&e.direct, &e.copy, 1, &e.library);
                                   }},
                    Implementation{"FakeTextureCache",
                                   [](Environment& e) -> std::unique_ptr<Kova::TextureServices> {
                                       return std::make_unique<kova_testing::FakeTextureCache>(&e.device, &e.library);
                                   }}),
    [](const testing::TestParamInfo<Implementation>& info) { return std::string(info.param.name); });

} // namespace texture_services_test
