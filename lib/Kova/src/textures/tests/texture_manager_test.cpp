// The texture manager: which draws queue uploads, and the texture dump files.
#include "kova/texture_manager.h"

#include "kova/state.h"
#include "recording_cache.h"
#include "temp_folder.h"

#include <gtest/gtest.h>
#include <test_support/files.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>

namespace texture_manager_test {

using Kova::LoadOperation;
using Kova::LoadTile;
using Kova::TextureImage;

constexpr uint32_t MemorySize = 0x10000;
constexpr uint64_t Hash = 0xABC; // below 2^60: written with leading zeros
const std::string Name = "0000000000000abc.v5";

LoadOperation loadRecord(uint32_t type, TextureImage image, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt,
                         uint8_t siz = 0) {
    LoadOperation load;
    load.type = type;
    load.textureImage = image;
    load.tile.siz = siz;
    load.tile.uls = uls;
    load.tile.ult = ult;
    load.tile.lrs = lrs;
    load.tile.lrt = lrt;
    return load;
}

class TextureManagerTest : public ::testing::Test {
protected:
    TextureManagerTest() : memory(MemorySize), state(memory.data(), &interrupts, [] {}) {
        for (uint32_t i = 0; i < MemorySize; i++) {
            memory[i] = uint8_t(i ^ (i >> 8));
        }
        state.rdramSize = MemorySize;
        for (uint32_t i = 0; i < 4096; i++) {
            state.rdp->tmem[i] = uint8_t(i * 13);
        }
    }

    Kova::TextureManager& manager() { return state.textureManager; }
    Kova::TextureCache* cache() { return recording.cache.get(); }

    // TMEM copies recorded so far: one per upload with bytes.
    size_t uploadsWithBytes() {
        cache()->waitForUploads();
        size_t count = 0;
        for (const auto& submission : recording.device.takeSubmissions()) {
            count += submission.copies.size();
        }
        return count;
    }

    std::set<std::string> dumpedFiles() {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    std::string memoryRange(uint32_t position, uint32_t count) {
        return std::string(reinterpret_cast<const char*>(memory.data() + position), count);
    }

    std::vector<uint8_t> memory;
    uint32_t interrupts = 0;
    Kova::State state;
    kova_test::RecordingCache recording;
    kova_test::TempFolder folder;
};

TEST_F(TextureManagerTest, AHashIsQueuedOnceUntilTheCacheEvictsIt) {
    LoadTile tile;
    tile.siz = 2;
    tile.line = 4;
    uint64_t hash = 0;
    for (uint64_t frame = 1; frame <= 5; frame++) {
        const uint64_t drawn = manager().uploadTMEM(state, tile, cache(), frame, 8, 8, 0);
        EXPECT_TRUE(hash == 0 || drawn == hash);
        hash = drawn;
    }
    EXPECT_EQ(uploadsWithBytes(), 1u);
    // A texture known by its hash is not queued again either.
    manager().uploadEmpty(state, cache(), 6, 8, 8, hash);
    EXPECT_EQ(uploadsWithBytes(), 0u);

    std::vector<uint64_t> evicted;
    ASSERT_TRUE(cache()->evict(100, evicted));
    EXPECT_EQ(evicted, std::vector<uint64_t>{hash});
    manager().removeHashes(evicted);
    EXPECT_EQ(manager().uploadTMEM(state, tile, cache(), 101, 8, 8, 0), hash);
    EXPECT_EQ(uploadsWithBytes(), 1u);
    EXPECT_NE(recording.find(hash, 101), nullptr);

    // An unknown hash given to uploadEmpty gets a slot without bytes.
    manager().uploadEmpty(state, cache(), 102, 4, 4, 0x77);
    EXPECT_EQ(uploadsWithBytes(), 0u);
    EXPECT_NE(recording.find(0x77, 102), nullptr);
}

TEST_F(TextureManagerTest, DumpsOnlyWhileOnAndAgainAfterEachStart) {
    LoadTile tile;
    tile.siz = 1;
    const uint64_t hash = manager().uploadTMEM(state, tile, cache(), 1, 8, 8, 0);
    EXPECT_TRUE(dumpedFiles().empty());

    // Starting dumping: a hash uploaded before is still dumped when drawn.
    state.dumpingTexturesPath = folder.path;
    manager().dumpedHashSet.clear();
    manager().uploadTMEM(state, tile, cache(), 2, 8, 8, 0);
    char name[32];
    std::snprintf(name, sizeof(name), "%016llx.v5.tmem", static_cast<unsigned long long>(hash));
    ASSERT_EQ(dumpedFiles().count(name), 1u);
    EXPECT_EQ(test_support::read_text(folder.path / name), std::string(reinterpret_cast<const char*>(state.rdp->tmem), 4096));

    // Dumped once per start.
    std::filesystem::remove(folder.path / name);
    manager().uploadTMEM(state, tile, cache(), 3, 8, 8, 0);
    EXPECT_EQ(dumpedFiles().count(name), 0u);
    manager().dumpedHashSet.clear();
    manager().uploadTMEM(state, tile, cache(), 4, 8, 8, 0);
    EXPECT_EQ(dumpedFiles().count(name), 1u);

    // Palette regions are hashed as raw TMEM with no size and never dumped; neither are
    // textures known only by their hash.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path)) {
        std::filesystem::remove(entry.path());
    }
    manager().uploadRawTMEM(state, LoadTile(), cache(), 5, 2048, 256, 0, 0, 0);
    manager().uploadEmpty(state, cache(), 5, 8, 8, 0x999);
    EXPECT_TRUE(dumpedFiles().empty());
    // A raw TMEM texture with a size is dumped.
    manager().uploadRawTMEM(state, LoadTile(), cache(), 5, 0, 4096, 16, 16, 0);
    EXPECT_FALSE(dumpedFiles().empty());
}

TEST_F(TextureManagerTest, TileLoadDumpWithPalette) {
    state.dumpingTexturesPath = folder.path;
    LoadTile tile;
    tile.fmt = 2;
    tile.siz = 1;
    tile.line = 4;
    tile.tmem = 16;
    tile.cms = 1;
    tile.masks = 3;
    tile.shifts = 2;
    tile.lrs = 28;
    tile.lrt = 12;
    // Texels from a tile load of columns 4.. and rows 2..5 of a 32-texel 8-bit image.
    state.rdp->tmemLoads[16] = loadRecord(LoadOperation::Tile, {0x1000, 2, 1, 32}, 4 << 2, 2 << 2, 11 << 2, 5 << 2, 1);
    state.rdp->tmemLoads[16].tile.fmt = 2;
    state.rdp->tmemLoads[16].tile.line = 4;
    state.rdp->tmemLoads[16].tile.tmem = 16;
    // An 8-bit texture's palette is the load at word 256: 256 16-bit entries.
    state.rdp->tmemLoads[256] = loadRecord(LoadOperation::TLUT, {0x2000, 0, 2, 256}, 0, 0, 255 << 2, 0);
    manager().dumpTexture(Hash, state, tile, 8, 4, 0xC000);

    EXPECT_EQ(dumpedFiles(),
              (std::set<std::string>{Name + ".tmem", Name + ".rice.rdram", Name + ".rice.json",
                                     Name + ".rice.palette.rdram", Name + ".rice.palette.json", Name + ".tile.json"}));
    // Four rows of 32 bytes from column byte 4 of row 2.
    EXPECT_EQ(test_support::read_text(folder.path / (Name + ".rice.rdram")), memoryRange(0x1044, 128));
    EXPECT_EQ(test_support::read_text(folder.path / (Name + ".rice.palette.rdram")), memoryRange(0x2000, 2048));
    EXPECT_EQ(test_support::read_text(folder.path / (Name + ".tile.json")), R"({
    "height": 4,
    "tile": {
        "cms": 1,
        "cmt": 0,
        "fmt": 2,
        "line": 4,
        "lrs": 28,
        "lrt": 12,
        "masks": 3,
        "maskt": 0,
        "palette": 0,
        "shifts": 2,
        "shiftt": 0,
        "siz": 1,
        "tmem": 16,
        "uls": 0,
        "ult": 0
    },
    "tlut": "IA16",
    "width": 8
}
)");
    EXPECT_EQ(test_support::read_text(folder.path / (Name + ".rice.json")), R"({
    "texture": {
        "address": 4096,
        "fmt": 2,
        "siz": 1,
        "width": 32
    },
    "tile": {
        "cms": 0,
        "cmt": 0,
        "fmt": 2,
        "line": 4,
        "lrs": 44,
        "lrt": 20,
        "masks": 0,
        "maskt": 0,
        "palette": 0,
        "shifts": 0,
        "shiftt": 0,
        "siz": 1,
        "tmem": 16,
        "uls": 16,
        "ult": 8
    },
    "type": "Tile"
}
)");
    const std::string palette = test_support::read_text(folder.path / (Name + ".rice.palette.json"));
    EXPECT_NE(palette.find(R"("type": "TLUT")"), std::string::npos) << palette;
    EXPECT_NE(palette.find(R"("address": 8192)"), std::string::npos) << palette;
}

TEST_F(TextureManagerTest, BlockAndPaletteLoadRecordsGiveTheirSources) {
    state.dumpingTexturesPath = folder.path;
    struct Case {
        const char* name;
        LoadTile tile;
        LoadOperation load;
        uint16_t width, height;
        uint32_t tlut;
        const char* tlutName;
        uint32_t position, count;
    };
    LoadTile block;
    block.siz = 2;
    block.line = 2;
    LoadTile paletteTexture;
    paletteTexture.fmt = 2;
    paletteTexture.tmem = 256;
    const Case cases[] = {
        // 64 16-bit texels from row 2 of a 16-texel image; six rows of 32 bytes are more.
        {"block", block, loadRecord(LoadOperation::Block, {0x3000, 0, 2, 16}, 0, 2, 63, 0x800, 2), 4, 6, 0x8000,
         "RGBA16", 0x3040, 192},
        // The last load at the texture's address is a palette load: the image address and
        // the texture's rows.
        {"palette load", paletteTexture, loadRecord(LoadOperation::TLUT, {0x4000, 0, 2, 16}, 0, 0, 15 << 2, 0), 16, 2,
         0, "None", 0x4000, 64},
    };
    uint64_t hash = 1;
    for (const Case& c : cases) {
        for (const auto& entry : std::filesystem::directory_iterator(folder.path)) {
            std::filesystem::remove(entry.path());
        }
        state.rdp->tmemLoads[c.tile.tmem] = c.load;
        state.rdp->tmemLoads[256 + (c.tile.tmem == 256 ? 16 : 0)] =
            loadRecord(LoadOperation::TLUT, {0x2000, 0, 2, 256}, 0, 0, 255 << 2, 0);
        manager().dumpTexture(hash, state, c.tile, c.width, c.height, c.tlut);
        char prefix[32];
        std::snprintf(prefix, sizeof(prefix), "%016llx.v5", static_cast<unsigned long long>(hash++));
        const std::filesystem::path base = folder.path / prefix;
        EXPECT_EQ(test_support::read_text(base.string() + ".rice.rdram"), memoryRange(c.position, c.count)) << c.name;
        const std::string description = test_support::read_text(base.string() + ".tile.json");
        EXPECT_NE(description.find(std::string("\"tlut\": \"") + c.tlutName + "\""), std::string::npos) << c.name;
        const std::string source = test_support::read_text(base.string() + ".rice.json");
        const char* type = c.load.type == LoadOperation::Block ? R"("type": "Block")" : R"("type": "TLUT")";
        EXPECT_NE(source.find(type), std::string::npos) << c.name;
        const bool palette = c.tlut != 0;
        EXPECT_EQ(std::filesystem::exists(base.string() + ".rice.palette.rdram"), palette) << c.name;
        EXPECT_EQ(std::filesystem::exists(base.string() + ".rice.palette.json"), palette) << c.name;
    }
}

// The load's lower-right row lies before its upper-left one: the size is negative, and the
// range must stop at the end of the memory image (AddressSanitizer would see the read).
TEST_F(TextureManagerTest, RangesFromGameStateStayInsideTheMemoryImage) {
    state.dumpingTexturesPath = folder.path;
    LoadTile tile;
    tile.siz = 1;
    state.rdp->tmemLoads[0] = loadRecord(LoadOperation::Tile, {0xF000, 0, 1, 32}, 0, 40 << 2, 31 << 2, 8 << 2);
    manager().dumpTexture(Hash, state, tile, 8, 4, 0);
    EXPECT_EQ(test_support::read_text(folder.path / (Name + ".rice.rdram")), memoryRange(0xF500, MemorySize - 0xF500));

    // A source wholly outside the image writes no memory file; its description stays.
    state.rdp->tmemLoads[0] = loadRecord(LoadOperation::Tile, {0x20000, 0, 1, 32}, 0, 0, 31 << 2, 3 << 2);
    manager().dumpTexture(Hash + 1, state, tile, 8, 4, 0);
    EXPECT_FALSE(std::filesystem::exists(folder.path / "0000000000000abd.v5.rice.rdram"));
    EXPECT_TRUE(std::filesystem::exists(folder.path / "0000000000000abd.v5.rice.json"));
}

TEST_F(TextureManagerTest, FilesThatCannotBeWrittenAreSkipped) {
    LoadTile tile;
    tile.siz = 1;
    // A dump folder that is a file: nothing can be written, nothing fails.
    const std::filesystem::path notAFolder = folder.path / "file";
    std::ofstream(notAFolder) << "x";
    state.dumpingTexturesPath = notAFolder;
    manager().dumpTexture(Hash, state, tile, 8, 4, 0x8000);
    EXPECT_EQ(dumpedFiles(), std::set<std::string>{"file"});

    // One file whose name is taken by a folder: the others are still written.
    state.dumpingTexturesPath = folder.path;
    std::filesystem::create_directory(folder.path / (Name + ".tmem"));
    manager().dumpedHashSet.clear();
    manager().dumpTexture(Hash, state, tile, 8, 4, 0);
    EXPECT_TRUE(std::filesystem::is_directory(folder.path / (Name + ".tmem")));
    EXPECT_TRUE(std::filesystem::exists(folder.path / (Name + ".tile.json")));
}

} // namespace texture_manager_test
