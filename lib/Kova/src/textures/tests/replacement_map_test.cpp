/*
 * Tests two layers of the texture cache. ReplacementMap counts the bytes of counted replacement
 * textures. Those bytes are in cachedBytes while the texture is loaded and in usedBytes while it
 * holds references, and evictUnused hands unreferenced textures over until the limit is met.
 * TextureMap keeps cached textures in numbered slots with a use list, evicts them by age, reuses
 * freed slots and bumps slot and global versions when a replacement changes. Each test builds its
 * maps directly and checks fields after each call, so it depends on the order of the calls it
 * makes.
 */
#include "kova/replacement_map.h"
#include "kova/texture_map.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using Kova::ReplacementMap;
using Kova::Texture;
using Kova::TextureMap;

// Builds a bare texture with only its size fields set; the default memorySize of 0 means it adds
// no bytes to any count.
std::unique_ptr<Texture> dummy(uint32_t width, uint32_t height, uint64_t memorySize = 0, uint32_t mipmaps = 1) {
    auto texture = std::make_unique<Texture>();
    texture->width = width;
    texture->height = height;
    texture->memorySize = memorySize;
    texture->mipmaps = mipmaps;
    return texture;
}

// Adds a counted texture for the path of pack 0 and returns it.
Texture* addCounted(ReplacementMap& map, const std::string& path, uint64_t size) {
    // The last argument true loads the texture as counted, so its memorySize goes into
    // cachedBytes; false, as used elsewhere in this file, loads it as permanent.
    map.addLoadedTexture(dummy(4, 4, size), 0, path, true);
    return map.getLoadedTexture(0, path);
}

// Matches by pointer identity, so a result of 1 shows that a texture was handed over exactly once
// and not twice.
size_t countOf(const std::vector<std::unique_ptr<Texture>>& evicted, const Texture* texture) {
    return size_t(std::count_if(evicted.begin(), evicted.end(), [&](const auto& t) { return t.get() == texture; }));
}

// With a limit of 250 and 300 bytes cached, handing over a (100 bytes, released first) leaves 200,
// which is within the limit, so b stays.
TEST(ReplacementMap, UnusedTexturesAreEvictedLeastRecentlyReleasedFirst) {
    ReplacementMap map;
    // Pack 0 needs a set of requested paths so that eviction has a path to drop.
    map.requestedPaths.resize(1);
    map.requestedPaths[0] = {"a.dds", "b.dds"};
    Texture* a = addCounted(map, "a.dds", 100);
    Texture* b = addCounted(map, "b.dds", 200);
    // Loading a counted texture adds its bytes to cachedBytes only; usedBytes grows only as
    // references are added.
    EXPECT_EQ(map.cachedBytes, 300u);
    EXPECT_EQ(map.usedBytes, 0u);
    // The test expects true from the first reference and from the release that drops the last one.
    EXPECT_TRUE(map.addReference(a));
    EXPECT_TRUE(map.addReference(b));
    EXPECT_EQ(map.usedBytes, 300u);
    EXPECT_TRUE(map.releaseReference(a));
    EXPECT_TRUE(map.releaseReference(b));
    EXPECT_EQ(map.usedBytes, 0u);

    std::vector<std::unique_ptr<Texture>> evicted;
    map.memoryLimit = 250;
    map.evictUnused(evicted);
    ASSERT_EQ(evicted.size(), 1u);
    EXPECT_EQ(evicted[0].get(), a);
    EXPECT_EQ(map.cachedBytes, 200u);
    EXPECT_EQ(map.getLoadedTexture(0, "a.dds"), nullptr);
    EXPECT_EQ(map.getLoadedTexture(0, "b.dds"), b);
    // The path can be streamed again.
    EXPECT_EQ(map.requestedPaths[0], (Kova::ReplacementRequestedPaths{"b.dds"}));
}

// No limit is set, so the test relies on the default limit being 0: every texture without a
// reference goes.
TEST(ReplacementMap, ALimitOfZeroEvictsEverythingUnused) {
    ReplacementMap map;
    Texture* used = addCounted(map, "used.dds", 10);
    Texture* neverUsed = addCounted(map, "never.dds", 20);
    Texture* twice = addCounted(map, "twice.dds", 40);
    map.addReference(used);
    map.addReference(twice);
    map.addReference(twice);
    // Two references and one release leave twice with one reference, so its 40 bytes stay in
    // usedBytes with used's 10.
    map.releaseReference(twice);
    EXPECT_EQ(map.usedBytes, 50u);
    EXPECT_EQ(map.cachedBytes, 70u);
    std::vector<std::unique_ptr<Texture>> evicted;
    map.evictUnused(evicted);
    ASSERT_EQ(evicted.size(), 1u);
    EXPECT_EQ(evicted[0].get(), neverUsed);
    EXPECT_EQ(map.cachedBytes, 50u);
    EXPECT_EQ(map.usedBytes, 50u);
    EXPECT_EQ(map.getLoadedTexture(0, "twice.dds"), twice);
}

// The texture is loaded for pack 1 as permanent; a lookup matches only when both the pack index
// and the path agree.
TEST(ReplacementMap, KeysTellPacksApart) {
    ReplacementMap map;
    map.addLoadedTexture(dummy(1, 1), 1, "tex/a.dds", false);
    EXPECT_NE(map.getLoadedTexture(1, "tex/a.dds"), nullptr);
    EXPECT_EQ(map.getLoadedTexture(0, "tex/a.dds"), nullptr);
    EXPECT_EQ(map.getLoadedTexture(1, "tex/b.dds"), nullptr);
    EXPECT_NE(ReplacementMap::keyOf(0, "a"), ReplacementMap::keyOf(1, "a"));
}

// Fills every kind of state that clear handles. The test then checks which state is reset and
// which is kept.
TEST(ReplacementMap, ClearHandsEveryTextureOverAndKeepsLimitDatabaseAndResolvedMaps) {
    ReplacementMap map;
    Texture* counted = addCounted(map, "a.dds", 100);
    map.addReference(counted);
    map.addLoadedTexture(dummy(2, 2, 50), 0, "p.dds", false);
    map.lowMipTextures["low.dds"].texture = dummy(1, 1);
    map.resolvedMaps.resize(1);
    map.resolvedMaps[0][7] = {};
    map.directories.push_back({"pack", ""});
    map.hashVersions = {5};
    map.singleDirectory = true;
    map.memoryLimit = 1000;
    map.database.extraFiles = {"x"};
    std::vector<std::unique_ptr<Texture>> evicted;
    map.clear(evicted);
    // The three are the counted a.dds, which still holds a reference, the permanent p.dds and the
    // low-mip texture.
    EXPECT_EQ(evicted.size(), 3u);
    EXPECT_EQ(countOf(evicted, counted), 1u);
    EXPECT_EQ(map.usedBytes, 0u);
    EXPECT_EQ(map.cachedBytes, 0u);
    EXPECT_EQ(map.memoryLimit, 1000u);
    EXPECT_EQ(map.database.extraFiles.size(), 1u);
    EXPECT_EQ(map.resolvedMaps.size(), 1u);
    EXPECT_TRUE(map.directories.empty() && map.hashVersions.empty() && map.lowMipTextures.empty());
    EXPECT_FALSE(map.singleDirectory);
    EXPECT_EQ(map.getLoadedTexture(0, "a.dds"), nullptr);
}

// A cached texture of 16 x 8 for the texture map.
void addCached(TextureMap& map, uint64_t hash, uint64_t creationFrame) {
    // Every texture in the texture map tests is 16 x 8, so a replacement's scale is its size
    // divided by that.
    map.add(hash, creationFrame, dummy(16, 8));
}

// The defaults set the flags to true so that a lookup which fails must visibly write false into
// them.
struct UseResult {
    bool found = false;
    uint32_t index = 0;
    Kova::float2 scale;
    Kova::float3 dimensions;
    bool hasReplacement = false;
    bool hasMipmaps = true;
    bool halfShift = true;
};

UseResult use(TextureMap& map, uint64_t hash, uint64_t frame) {
    UseResult r;
    // 99 is a marker: the unknown-hash test sees it overwritten with 0.
    r.index = 99;
    r.found = map.use(hash, frame, r.index, r.scale, r.dimensions, r.hasReplacement, r.hasMipmaps, r.halfShift);
    return r;
}

// The cases fit a rule in which a texture goes once the frame minus its last use reaches its age
// (last use minus creation), with the age held between 8 and 128. For example, age 1 gives 8 and
// 101 + 8 = 109; age 500 gives 128 and 500 + 128 = 628; age 50 gives 50 + 50 = 100.
TEST(TextureMap, EvictionByAge) {
    const struct {
        const char* name;
        uint64_t created;
        uint64_t used;
        uint64_t frame;
        bool evicted;
    } cases[] = {
        {"age 1 kept at 108", 100, 101, 108, false},    {"age 1 evicted at 109", 100, 101, 109, true},
        {"age 500 kept at 627", 0, 500, 627, false},    {"age 500 evicted at 628", 0, 500, 628, true},
        {"age 50 kept 49 frames on", 0, 50, 99, false}, {"age 50 evicted 50 frames on", 0, 50, 100, true},
        {"never used, age 0", 10, 10, 18, true},
    };
    for (const auto& c : cases) {
        TextureMap map;
        addCached(map, 0xAB, c.created);
        // A texture that is never used keeps its creation frame as its last use, so its age is 0.
        if (c.used != c.created) {
            use(map, 0xAB, c.used);
        }
        std::vector<uint64_t> hashes;
        EXPECT_EQ(map.evict(c.frame, hashes), c.evicted) << c.name;
        EXPECT_EQ(hashes, c.evicted ? std::vector<uint64_t>{0xAB} : std::vector<uint64_t>{}) << c.name;
        EXPECT_EQ(use(map, 0xAB, c.frame).found, !c.evicted) << c.name;
        // An evicted texture is kept in evictedTextures, not destroyed at once.
        EXPECT_EQ(map.evictedTextures.size(), c.evicted ? 1u : 0u) << c.name;
    }
}

// Hash 2 (age 0, threshold 8) is old enough at frame 100 but survives; hash 1 (age 100) is not due
// at 101, so only hash 2 goes then.
TEST(TextureMap, TheEvictionWalkStopsAtTheCurrentFrame) {
    TextureMap map;
    addCached(map, 1, 0);
    use(map, 1, 100);
    // Added after the use with an old creation frame: old enough to go, but in front of a
    // texture used in this frame.
    addCached(map, 2, 0);
    std::vector<uint64_t> hashes;
    EXPECT_FALSE(map.evict(100, hashes));
    EXPECT_TRUE(map.evict(101, hashes));
    EXPECT_EQ(hashes, std::vector<uint64_t>{2});
}

// Hash 103 (age 1) and hash 107 (age 2) are both well past 8 frames at frame 50; the other six
// were used in frame 50 and stay.
TEST(TextureMap, FreedSlotsAreReusedLastFreedFirst) {
    TextureMap map;
    for (uint64_t hash = 0; hash < 8; hash++) {
        addCached(map, 100 + hash, 0);
    }
    // Slot 3 is the least recently used, then slot 7; the others were used in frame 50.
    use(map, 103, 1);
    use(map, 107, 2);
    for (uint64_t hash : {100, 101, 102, 104, 105, 106}) {
        use(map, hash, 50);
    }
    std::vector<uint64_t> hashes;
    EXPECT_TRUE(map.evict(50, hashes));
    EXPECT_EQ(hashes, (std::vector<uint64_t>{103, 107}));
    // Slots are pushed in the order they were freed; new textures take them from the back.
    EXPECT_EQ(map.freeSpaces, (std::vector<uint32_t>{3, 7}));
    const uint32_t versionOf7 = map.versions[7];
    addCached(map, 200, 60);
    addCached(map, 201, 60);
    EXPECT_EQ(use(map, 200, 60).index, 7u);
    EXPECT_EQ(use(map, 201, 60).index, 3u);
    // Reusing slot 7 raises its version by one, so anything that cached the old slot contents can
    // tell them apart.
    EXPECT_EQ(map.versions[7], versionOf7 + 1);
    // No new slot is made while freed ones remain.
    EXPECT_EQ(map.slotCount(), 8u);
}

// The replacement is 64 x 16 with 3 mips over a 16 x 8 cached texture, so the scale is 64 / 16 = 4
// and 16 / 8 = 2.
TEST(TextureMap, ReplacementsChangeVersionsAndWhatUseReports) {
    TextureMap map;
    addCached(map, 5, 0);
    UseResult r = use(map, 5, 1);
    EXPECT_TRUE(r.found);
    EXPECT_FALSE(r.hasReplacement);
    EXPECT_EQ(r.dimensions, Kova::float3(16, 8, 1));
    EXPECT_EQ(r.scale, Kova::float2(1, 1));

    map.replacementMap.addLoadedTexture(dummy(64, 16, 4096, 3), 0, "r.dds", true);
    Texture* replacement = map.replacementMap.getLoadedTexture(0, "r.dds");
    const uint32_t version = map.versions[0];
    const uint32_t global = map.globalVersion;
    // The third argument is what use later reports as halfShift; the counted texture gains a
    // reference, so usedBytes becomes 4096.
    map.replace(5, replacement, true, true);
    EXPECT_EQ(map.versions[0], version + 1);
    EXPECT_EQ(map.globalVersion, global + 1);
    EXPECT_EQ(map.replacementMap.usedBytes, 4096u);
    r = use(map, 5, 2);
    EXPECT_TRUE(r.hasReplacement);
    EXPECT_TRUE(r.hasMipmaps);
    EXPECT_TRUE(r.halfShift);
    EXPECT_EQ(r.scale, Kova::float2(4, 2));
    EXPECT_EQ(r.dimensions, Kova::float3(64, 16, 3));

    // The same texture again only changes the shift flag.
    map.replace(5, replacement, false, true);
    EXPECT_EQ(map.versions[0], version + 1);
    EXPECT_EQ(map.globalVersion, global + 1);
    EXPECT_EQ(map.replacementMap.usedBytes, 4096u);
    EXPECT_FALSE(use(map, 5, 3).halfShift);

    // With replacements disabled, use reports the cached texture's own size and scale even though
    // the slot still holds its replacement.
    map.replacementsEnabled = false;
    r = use(map, 5, 4);
    EXPECT_FALSE(r.hasReplacement);
    EXPECT_FALSE(r.hasMipmaps);
    EXPECT_EQ(r.scale, Kova::float2(1, 1));
    EXPECT_EQ(r.dimensions, Kova::float3(16, 8, 1));

    // Eviction releases the counted replacement.
    std::vector<uint64_t> hashes;
    // Last use at frame 4 gives age 4, held at 8, and 200 - 4 is far past that; eviction drops the
    // slot's reference, so the replacement moves to unusedTextures.
    EXPECT_TRUE(map.evict(200, hashes));
    EXPECT_EQ(map.replacementMap.usedBytes, 0u);
    EXPECT_EQ(map.replacementMap.unusedTextures.size(), 1u);
}

// A failed lookup writes neutral outputs and must not add the unknown hash to the use list.
TEST(TextureMap, UnknownHashesAreNotFoundAndLeaveTheUseListAlone) {
    TextureMap map;
    addCached(map, 1, 0);
    const UseResult r = use(map, 2, 1);
    EXPECT_FALSE(r.found);
    EXPECT_EQ(r.index, 0u);
    EXPECT_EQ(r.scale, Kova::float2(1, 1));
    EXPECT_FALSE(r.hasMipmaps);
    EXPECT_FALSE(r.halfShift);
    ASSERT_EQ(map.useList.size(), 1u);
    // The only entry is hash 1, whose last-use frame is still its creation frame 0.
    EXPECT_EQ(map.useList.front().second, 0u);
    map.replace(2, nullptr, false, false);
    EXPECT_EQ(map.globalVersion, 1u);
}

// The permanent texture is applied with the counted argument set, but it must gain no reference;
// the counted texture is loaded yet unreferenced, so it waits in unusedTextures.
TEST(TextureMap, APermanentTextureShownAsCountedIsNeverReleasedOrFreedTwice) {
    TextureMap map;
    // Read while the packs loaded (a preload): permanent.
    map.replacementMap.addLoadedTexture(dummy(32, 16, 512), 0, "shared.dds", false);
    Texture* permanent = map.replacementMap.getLoadedTexture(0, "shared.dds");
    map.replacementMap.addLoadedTexture(dummy(32, 16, 256), 0, "other.dds", true);
    Texture* counted = map.replacementMap.getLoadedTexture(0, "other.dds");
    addCached(map, 1, 0);
    addCached(map, 2, 0);
    // Entries with a Stream or Stall operation that share the path apply it counted.
    map.replace(1, permanent, false, true);
    map.replace(2, permanent, false, true);
    // Slots 0 and 1 belong to hashes 1 and 2, in the order they were added.
    EXPECT_FALSE(map.textureReplacementReferenceCounted[0]);
    EXPECT_FALSE(map.textureReplacementReferenceCounted[1]);
    EXPECT_EQ(map.replacementMap.usedBytes, 0u);
    EXPECT_EQ(map.replacementMap.unusedTextures, std::list<Texture*>{counted});
    // Swapping to a counted replacement and evicting both slots releases only that one.
    map.replace(1, counted, false, true);
    EXPECT_EQ(map.replacementMap.usedBytes, 256u);
    std::vector<uint64_t> hashes;
    EXPECT_TRUE(map.evict(100, hashes));
    EXPECT_EQ(map.replacementMap.usedBytes, 0u);
    // Handing over into the texture map's own list lets the later checks count both handovers in
    // one place.
    map.replacementMap.evictUnused(map.evictedTextures);
    EXPECT_EQ(map.replacementMap.getLoadedTexture(0, "shared.dds"), permanent);
    EXPECT_EQ(countOf(map.evictedTextures, counted), 1u);
    EXPECT_EQ(countOf(map.evictedTextures, permanent), 0u);
    // Releasing a texture that holds no count changes nothing.
    EXPECT_FALSE(map.replacementMap.releaseReference(permanent));
    // Only removing all replacements hands over the permanent texture, and the counted one is not
    // handed over a second time.
    map.removeAllReplacements();
    EXPECT_EQ(countOf(map.evictedTextures, permanent), 1u);
    EXPECT_EQ(countOf(map.evictedTextures, counted), 1u);
}

// Pack 1 resolves hash 0x42 to a.dds as a streamed, half-shift replacement; hash 0x43 has no
// entry.
TEST(TextureMap, RemovingAllReplacementsStopsEveryPackAnswering) {
    TextureMap map;
    ReplacementMap& packs = map.replacementMap;
    packs.resolvedMaps.resize(2);
    packs.resolvedMaps[1][0x42] = {1,
                                   0x42,
                                   "a.dds",
                                   Kova::ReplacementOperation::Stream,
                                   Kova::ReplacementOperation::Auto,
                                   Kova::ReplacementShift::Half,
                                   Kova::ReplacementShift::Auto};
    packs.requestedPaths.resize(2);
    packs.requestedPaths[1].insert("a.dds");
    packs.pendingRequests.resize(2);
    packs.packHashVersions = {5, 5};
    packs.addLoadedTexture(dummy(8, 8, 64), 1, "a.dds", true);
    Texture* replacement = packs.getLoadedTexture(1, "a.dds");
    addCached(map, 0x42, 0);
    addCached(map, 0x43, 0);
    map.replace(0x42, replacement, true, true);
    EXPECT_TRUE(packs.hasReplacement(0x42));
    EXPECT_FALSE(packs.hasReplacement(0x43));
    const uint32_t replaced = map.versions[0];
    const uint32_t plain = map.versions[1];
    const uint32_t global = map.globalVersion;

    // Only slot 0 held a replacement, so only its version rises, along with the global version.
    map.removeAllReplacements();
    EXPECT_FALSE(packs.hasReplacement(0x42));
    EXPECT_FALSE(use(map, 0x42, 1).hasReplacement);
    EXPECT_EQ(map.versions[0], replaced + 1);
    EXPECT_EQ(map.versions[1], plain);
    EXPECT_EQ(map.globalVersion, global + 1);
    EXPECT_EQ(countOf(map.evictedTextures, replacement), 1u);
    EXPECT_EQ(packs.usedBytes, 0u);
    // Both per-pack lists are emptied, not just cleared pack by pack.
    EXPECT_TRUE(packs.requestedPaths.empty() && packs.pendingRequests.empty());
    // The cached textures stay.
    EXPECT_TRUE(use(map, 0x43, 1).found);
}

} // namespace
