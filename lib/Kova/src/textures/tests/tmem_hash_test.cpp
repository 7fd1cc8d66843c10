#include "kova/texture_cache.h"

#include <gtest/gtest.h>
#include <xxhash.h>

#include <array>
#include <string>
#include <vector>

namespace {

using Kova::LoadTile;

// TMEM filled with a pattern in which every byte differs from its neighbours.
std::array<uint8_t, 4096> patternTMEM() {
    std::array<uint8_t, 4096> tmem{};
    for (uint32_t i = 0; i < tmem.size(); i++) {
        tmem[i] = uint8_t(i * 7 + (i >> 8) * 13 + 1);
    }
    return tmem;
}

// The bytes a hash is expected to be fed, assembled piece by piece from TMEM spans and
// little-endian values, then hashed in one go.
struct Expected {
    const std::array<uint8_t, 4096>& tmem;
    std::vector<uint8_t> bytes;

    Expected& span(uint32_t from, uint32_t to) {
        bytes.insert(bytes.end(), tmem.begin() + from, tmem.begin() + to);
        return *this;
    }
    Expected& le(uint64_t value, int size) {
        for (int i = 0; i < size; i++) {
            bytes.push_back(uint8_t(value >> (8 * i)));
        }
        return *this;
    }
    Expected& trailer(uint16_t width, uint16_t height, uint32_t tlut, const LoadTile& tile) {
        return le(width, 2).le(height, 2).le(tlut, 4).le(tile.line, 2).le(tile.siz, 1).le(tile.fmt, 1);
    }
    uint64_t hash() const { return XXH3_64bits(bytes.data(), bytes.size()); }
};

LoadTile makeTile(uint8_t fmt, uint8_t siz, uint16_t line, uint16_t tmem, uint8_t palette = 0) {
    LoadTile tile;
    tile.fmt = fmt;
    tile.siz = siz;
    tile.line = line;
    tile.tmem = tmem;
    tile.palette = palette;
    return tile;
}

struct HashCase {
    std::string name;
    LoadTile tile;
    uint16_t width;
    uint16_t height;
    uint32_t tlut;
    uint32_t version;
    std::vector<uint8_t> expected;
};

TEST(TMEMHash, StreamedHashEqualsOneShotHashOfTheBytesFed) {
    const auto tmem = patternTMEM();
    std::vector<HashCase> cases;
    auto add = [&](std::string name, LoadTile tile, uint16_t width, uint16_t height, uint32_t tlut, uint32_t version,
                   auto&& build) {
        Expected expected{tmem, {}};
        build(expected);
        expected.trailer(width, height, tlut, tile);
        cases.push_back({std::move(name), tile, width, height, tlut, version, expected.bytes});
    };

    // 8-bit palette texture at word 200 (byte 1600) with 512-byte rows: the row wraps at the
    // end of the lower half and then the whole 256-entry palette follows.
    const LoadTile wrapTile = makeTile(2, 1, 64, 200);
    for (uint32_t version : {3u, 4u}) {
        add("wrap v" + std::to_string(version), wrapTile, 512, 1, 0x8000, version,
            [](Expected& e) { e.span(1600, 2048).span(0, 64).span(2048, 4096); });
    }
    // Without half TMEM (version 2) the same row runs on into the upper half.
    add("no wrap v2", wrapTile, 512, 1, 0x8000, 2, [](Expected& e) { e.span(1600, 2112).span(2048, 4096); });

    // 16-bit rows of 6 bytes with a 64-byte stride: row 1 sits at byte 64 and is word-swapped
    // from version 4 on.
    const LoadTile oddTile = makeTile(0, 2, 8, 0);
    add("odd row v4", oddTile, 3, 2, 0, 4, [](Expected& e) { e.span(0, 6).span(64, 66).span(68, 72); });
    add("odd row v3", oddTile, 3, 2, 0, 3, [](Expected& e) { e.span(0, 6).span(64, 70); });
    // A 4-byte odd row feeds only the swapped upper word.
    add("odd row of 4 v5", makeTile(0, 2, 8, 0), 2, 2, 0, 5, [](Expected& e) { e.span(0, 4).span(68, 72); });
    // A 12-byte odd row: one aligned word, then the 4-byte tail from the upper half.
    add("odd row of 12 v4", makeTile(0, 2, 8, 0), 6, 2, 0, 4,
        [](Expected& e) { e.span(0, 12).span(64, 72).span(76, 80); });
    // Before version 2, or when the stride is no longer than a row: one contiguous span.
    add("contiguous v1", oddTile, 3, 2, 0, 1, [](Expected& e) { e.span(0, 70); });
    add("contiguous stride <= row", makeTile(0, 2, 1, 0), 8, 3, 0, 5, [](Expected& e) { e.span(0, 32); });
    add("height 0 feeds no rows", oddTile, 3, 0, 0, 5, [](Expected&) {});

    // RGBA32: each row from the lower half and again from the upper half.
    add("rgba32 twice", makeTile(0, 3, 1, 2), 2, 1, 0, 5, [](Expected& e) { e.span(16, 20).span(2064, 2068); });
    // A width of 0 still feeds one byte per row.
    add("width 0", makeTile(4, 1, 1, 1), 0, 1, 0, 5, [](Expected& e) { e.span(8, 9); });

    // Version 4 feeds the 16 entries of 4-bit palette 2 whole.
    add("4-bit palette v4", makeTile(2, 0, 1, 0, 2), 4, 1, 0x8000, 4,
        [](Expected& e) { e.span(0, 2).span(2048 + 256, 2048 + 384); });

    for (const HashCase& c : cases) {
        const uint64_t want = XXH3_64bits(c.expected.data(), c.expected.size());
        EXPECT_EQ(Kova::TextureCache::hashTMEM(tmem.data(), c.tile, c.width, c.height, c.tlut, c.version), want)
            << c.name;
    }
}

TEST(TMEMHash, Version5FeedsOnlyReferencedPaletteEntriesInOrder) {
    auto tmem = patternTMEM();
    // A 4-bit texture of 4 texels referencing entries 5 and 3 of palette 1.
    tmem[0] = 0x53;
    tmem[1] = 0x35;
    const LoadTile tile = makeTile(2, 0, 1, 0, 1);
    const uint32_t palette = 2048 + 128;
    Expected expected{tmem, {}};
    expected.span(0, 2).span(palette + 3 * 8, palette + 4 * 8).span(palette + 5 * 8, palette + 6 * 8);
    expected.trailer(4, 1, 0x8000, tile);
    EXPECT_EQ(Kova::TextureCache::hashTMEM(tmem.data(), tile, 4, 1, 0x8000, 5), expected.hash());

    const uint64_t v5 = Kova::TextureCache::hashTMEM(tmem.data(), tile, 4, 1, 0x8000, 5);
    const uint64_t v4 = Kova::TextureCache::hashTMEM(tmem.data(), tile, 4, 1, 0x8000, 4);
    // Entry 7 is not referenced: version 5 ignores it, version 4 does not.
    auto changed = tmem;
    changed[palette + 7 * 8] ^= 0xFF;
    EXPECT_EQ(Kova::TextureCache::hashTMEM(changed.data(), tile, 4, 1, 0x8000, 5), v5);
    EXPECT_NE(Kova::TextureCache::hashTMEM(changed.data(), tile, 4, 1, 0x8000, 4), v4);
    // Entry 5 is referenced: both see it.
    changed = tmem;
    changed[palette + 5 * 8 + 7] ^= 0xFF;
    EXPECT_NE(Kova::TextureCache::hashTMEM(changed.data(), tile, 4, 1, 0x8000, 5), v5);
    EXPECT_NE(Kova::TextureCache::hashTMEM(changed.data(), tile, 4, 1, 0x8000, 4), v4);
}

TEST(TMEMHash, Version5EightBitPaletteRunsGiveTheSameHashAsSingleEntries) {
    auto tmem = patternTMEM();
    // Texel bytes 0..63 (a whole mask word), 100 and 255.
    for (uint32_t i = 0; i < 64; i++) {
        tmem[i] = uint8_t(i);
    }
    tmem[64] = 100;
    tmem[65] = 255;
    const LoadTile tile = makeTile(2, 1, 9, 0);
    Expected expected{tmem, {}};
    expected.span(0, 66);
    expected.span(2048, 2048 + 64 * 8).span(2048 + 100 * 8, 2048 + 101 * 8).span(2048 + 255 * 8, 4096);
    expected.trailer(66, 1, 0xC000, tile);
    EXPECT_EQ(Kova::TextureCache::hashTMEM(tmem.data(), tile, 66, 1, 0xC000, 5), expected.hash());
}

TEST(TMEMHash, TexturesOnTheSameBytesDifferByEveryTrailerField) {
    const auto tmem = patternTMEM();
    struct Variant {
        const char* name;
        LoadTile tile;
        uint16_t width;
        uint16_t height;
        uint32_t tlut;
    };
    // Rows of 32 bytes from byte 0; each variant changes one field.
    const Variant variants[] = {
        {"base", makeTile(0, 2, 4, 0), 16, 4, 0},
        {"width", makeTile(0, 2, 4, 0), 15, 4, 0},
        {"height", makeTile(0, 2, 4, 0), 16, 3, 0},
        {"tlut mode", makeTile(0, 2, 4, 0), 16, 4, 0x8000},
        {"other tlut mode", makeTile(0, 2, 4, 0), 16, 4, 0xC000},
        {"line", makeTile(0, 2, 3, 0), 16, 4, 0},
        {"siz", makeTile(0, 1, 4, 0), 32, 4, 0},
        {"fmt", makeTile(3, 2, 4, 0), 16, 4, 0},
    };
    std::vector<uint64_t> hashes;
    for (const Variant& v : variants) {
        const uint64_t hash = Kova::TextureCache::hashTMEM(tmem.data(), v.tile, v.width, v.height, v.tlut, 5);
        for (size_t i = 0; i < hashes.size(); i++) {
            EXPECT_NE(hash, hashes[i]) << v.name << " vs " << variants[i].name;
        }
        hashes.push_back(hash);
    }
    // Only the trailer tells "fmt" and "siz" from "base": all three feed bytes 0 to 127.
    for (size_t i : {size_t(0), size_t(6), size_t(7)}) {
        Expected expected{tmem, {}};
        expected.span(0, 128).trailer(variants[i].width, 4, 0, variants[i].tile);
        EXPECT_EQ(hashes[i], expected.hash()) << variants[i].name;
    }
}

TEST(TMEMHash, RangeHashIsLimitedToTMEM) {
    const auto tmem = patternTMEM();
    Expected inside{tmem, {}};
    inside.span(2048, 2048 + 256).le(2048, 2).le(256, 2);
    EXPECT_EQ(Kova::hashTMEMRange(tmem.data(), 2048, 256), inside.hash());

    // The 4-bit palette 15 range asks for 256 bytes from 3968: only the 128 inside TMEM are
    // hashed, so bytes beyond TMEM cannot change the key.
    Expected clamped{tmem, {}};
    clamped.span(3968, 4096).le(3968, 2).le(256, 2);
    std::vector<uint8_t> larger(tmem.begin(), tmem.end());
    larger.resize(8192, 0xAA);
    EXPECT_EQ(Kova::hashTMEMRange(larger.data(), 3968, 256), clamped.hash());
    larger.assign(8192, 0x55);
    std::copy(tmem.begin(), tmem.end(), larger.begin());
    EXPECT_EQ(Kova::hashTMEMRange(larger.data(), 3968, 256), clamped.hash());
}

} // namespace
