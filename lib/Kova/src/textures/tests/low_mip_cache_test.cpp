// Low-mip cache files read onto the recording device.
#include "kova/texture_cache.h"

#include "recording_device.h"
#include "test_images.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace low_mip_cache_test {

using kova_test::RecordedTexture;
using LowMipMap = std::unordered_map<std::string, Kova::ReplacementMap::LowMipTexture>;

constexpr uint32_t BC1 = 71;
constexpr uint32_t RGBA8 = 28;

using Entry = kova_test::LowMipEntry;

std::vector<uint8_t> lowMipFile(const std::vector<Entry>& entries) {
    return kova_test::encodeLowMipCache(entries);
}

struct Loaded {
    bool result = false;
    LowMipMap map;
    kova_test::RecordingCommandList list;
    std::unique_ptr<nerith::RenderBuffer> upload;
    uint64_t total = 0;
};

void load(Loaded& loaded, const std::vector<uint8_t>& bytes) {
    kova_test::RecordingDevice device;
    loaded.result = Kova::TextureCache::loadLowMipCache(&device, &loaded.list, bytes.data(), bytes.size(),
                                                        loaded.upload, loaded.map, loaded.total);
}

const RecordedTexture* gpuTexture(const LowMipMap& map, const std::string& path) {
    const auto found = map.find(path);
    return found == map.end() ? nullptr : static_cast<const RecordedTexture*>(found->second.texture->texture.get());
}

TEST(LowMipCache, EntriesFollowEachOtherAndLevelsStartAt512ByteBoundaries) {
    // 16 x 8 BC1, five levels, a 256-byte pitch over 8-byte blocks: 128 texels per row.
    // Each level holds exactly what its copy reads: the pitch for every row but the last.
    const Entry first{"ui\\icons\\a.png", 16, 8, BC1, {256 + 32, 16, 8, 8, 8}, {256, 256, 256, 256, 256}};
    const Entry second{"b.png", 2, 2, RGBA8, {256 + 8, 4}, {256, 256}};
    const std::vector<uint8_t> bytes = lowMipFile({first, second});
    Loaded loaded;
    load(loaded, bytes);
    ASSERT_TRUE(loaded.result);
    ASSERT_EQ(loaded.map.size(), 2u);
    const RecordedTexture* a = gpuTexture(loaded.map, "ui/icons/a.png");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->desc.mipLevels, 5u);
    EXPECT_EQ(a->desc.format, nerith::RenderFormat::BC1_UNORM);
    EXPECT_EQ(loaded.total, 288u + 16 + 8 + 8 + 8 + 264 + 4);

    ASSERT_EQ(loaded.list.copies.size(), 7u);
    const uint32_t widths[] = {16, 8, 4, 2, 1}, heights[] = {8, 4, 2, 1, 1};
    for (uint32_t j = 0; j < 5; j++) {
        const auto& copy = loaded.list.copies[j];
        EXPECT_EQ(copy.destination.subresource.index, j);
        EXPECT_EQ(copy.source.placedFootprint.width, widths[j]);
        EXPECT_EQ(copy.source.placedFootprint.height, heights[j]);
        EXPECT_EQ(copy.source.placedFootprint.rowWidth, 128u);
        EXPECT_EQ(copy.source.placedFootprint.offset % 512, 0u);
        EXPECT_EQ(bytes[copy.source.placedFootprint.offset], uint8_t(j));
    }
    // The second entry's levels are its own (level 1 holds ones), read at the offsets they
    // have in the file.
    EXPECT_EQ(loaded.list.copies[6].source.placedFootprint.width, 1u);
    EXPECT_EQ(bytes[loaded.list.copies[6].source.placedFootprint.offset], 1u);
    EXPECT_EQ(loaded.list.copies[6].source.placedFootprint.rowWidth, 64u);
}

// The copy reads rows of the level where the file stores them: each row of the placed
// footprint in the upload buffer holds the bytes of that row in the file.
TEST(LowMipCache, CopiesReadEachRowAtTheStoredPitch) {
    constexpr uint32_t RGB32 = 6;
    struct Case {
        const char* name;
        Entry entry;
        uint32_t texelBytes;
    };
    const Case cases[] = {
        // 12-byte texels: 256 bytes is no whole number of texels.
        {"RGB32 at a pitch of 256", {"c.png", 4, 4, RGB32, {1024}, {256}}, 12},
        {"RGBA8 at a pitch of 32", {"d.png", 4, 4, RGBA8, {128}, {32}}, 4},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = lowMipFile({c.entry});
        for (size_t i = 512; i < bytes.size(); i++) {
            bytes[i] = uint8_t(i * 7 + i / 251);
        }
        Loaded loaded;
        load(loaded, bytes);
        ASSERT_TRUE(loaded.result) << c.name;
        ASSERT_EQ(loaded.list.copies.size(), 1u) << c.name;
        const auto& footprint = loaded.list.copies[0].source.placedFootprint;
        EXPECT_EQ(footprint.offset % c.texelBytes, 0u) << c.name;
        const std::vector<uint8_t>& buffer = static_cast<kova_test::RecordedBuffer*>(loaded.upload.get())->bytes;
        const uint64_t rowBytes = uint64_t(c.entry.width) * c.texelBytes;
        const uint64_t stride = uint64_t(footprint.rowWidth) * c.texelBytes;
        ASSERT_GE(stride, rowBytes) << c.name;
        for (uint32_t row = 0; row < c.entry.height; row++) {
            const uint64_t start = footprint.offset + row * stride;
            ASSERT_LE(start + rowBytes, buffer.size()) << c.name << " row " << row;
            const auto stored = bytes.begin() + 512 + row * c.entry.rowPitches[0];
            EXPECT_TRUE(std::equal(stored, stored + rowBytes, buffer.begin() + start)) << c.name << " row " << row;
        }
    }
}

TEST(LowMipCache, BadOrTruncatedFilesAddNothing) {
    const Entry good{"a.png", 4, 4, RGBA8, {64}, {16}};
    Entry newer = good;
    newer.path = "b.png";
    newer.version = 4;
    const std::vector<uint8_t> whole = lowMipFile({good, good});
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases = {
        {"version 4 in the second entry", lowMipFile({good, newer})},
        {"cut inside the last level", std::vector<uint8_t>(whole.begin(), whole.end() - 10)},
        {"cut inside the second header", std::vector<uint8_t>(whole.begin(), whole.begin() + 512 + 64 + 10)},
        {"bad magic", lowMipFile({good})},
    };
    cases.back().bytes[0] = 'X';
    // A path length running past the end of the file.
    std::vector<uint8_t> longPath = lowMipFile({good});
    longPath[24] = 0xFF;
    longPath[25] = 0xFF;
    cases.push_back({"path past the end", longPath});
    // Levels whose rows, at the stored pitch, do not fit their data.
    const Entry unfit[] = {
        {"64 x 64 at a pitch of 256 in 16 bytes", 64, 64, RGBA8, {16}, {256}},
        {"a pitch shorter than a row", 4, 4, RGBA8, {64}, {8}},
        {"BC1 block rows one byte past the level", 8, 8, BC1, {256 + 15}, {256}},
    };
    for (const Entry& entry : unfit) {
        cases.push_back({entry.path.c_str(), lowMipFile({good, entry})});
    }
    for (const Case& c : cases) {
        Loaded loaded;
        load(loaded, c.bytes);
        EXPECT_FALSE(loaded.result) << c.name;
        EXPECT_TRUE(loaded.map.empty()) << c.name;
        EXPECT_TRUE(loaded.list.copies.empty()) << c.name;
        EXPECT_EQ(loaded.total, 0u) << c.name;
    }
}

TEST(LowMipCache, EntriesThatCannotBeTexturesOrAreHeldAlreadyAreSkipped) {
    const std::vector<Entry> entries = {
        {"unknown format", 4, 4, 0, {64}, {256}},
        {"no width", 0, 4, RGBA8, {64}, {256}},
        {"too wide", 16385, 1, RGBA8, {64}, {256}},
        {"more levels than its chain", 2, 2, RGBA8, {16, 4, 4}, {256, 256, 256}},
        // Held already, so never read: rows that do not fit its data do not matter.
        {"held", 64, 64, RGBA8, {16}, {256}},
        {"twice", 4, 4, RGBA8, {64}, {16}},
        {"kept", 2, 2, RGBA8, {16}, {8}},
        {"twice", 2, 2, RGBA8, {16}, {8}},
    };
    Loaded loaded;
    loaded.map["held"].texture = std::make_unique<Kova::Texture>();
    load(loaded, lowMipFile(entries));
    ASSERT_TRUE(loaded.result);
    EXPECT_EQ(loaded.map.size(), 3u);
    EXPECT_EQ(loaded.map["held"].texture->texture, nullptr);
    ASSERT_NE(gpuTexture(loaded.map, "twice"), nullptr);
    EXPECT_EQ(gpuTexture(loaded.map, "twice")->desc.width, 2u);
    EXPECT_NE(gpuTexture(loaded.map, "kept"), nullptr);
    // Only the textures kept are copied into.
    EXPECT_EQ(loaded.list.copies.size(), 2u);
    EXPECT_EQ(loaded.total, 32u);
}

} // namespace low_mip_cache_test
