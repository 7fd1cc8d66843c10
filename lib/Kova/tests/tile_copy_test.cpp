// Framebuffers sampled as textures: TMEM regions, the rectangle a load covers, tile-copy
// allocation and matching, and the recording of copy and reinterpretation operations on the
// recording null back end.
#include <kova/framebuffer_manager.h>
#include <kova/render_target.h>
#include <kova/render_target_manager.h>
#include <kova/render_worker.h>
#include <kova/s2dex.h>
#include <kova/shader_library.h>
#include <kova/state.h>
#include <kova/workload.h>

#include <nerith_null/null_device.h>

#include "rsp_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <string>
#include <vector>

namespace tile_copy_test {

using Kova::FramebufferManager;
using Kova::FramebufferOperation;
using Kova::TileCopyKey;
using Kova::TMEMRegion;

// RDRAM address of every framebuffer and key in these tests.
constexpr uint32_t Image = 0x100000;

// A region's TMEM word range and whether its key is valid, comparable as a whole.
struct Span {
    uint32_t start;
    uint32_t end;
    bool keyed;
    bool operator==(const Span&) const = default;
};

// Regions in the manager's list order.
std::vector<Span> spans(const FramebufferManager& manager) {
    std::vector<Span> result;
    for (const TMEMRegion& region : manager.TMEMRegions) {
        result.push_back({region.start, region.end, region.key.isValid()});
    }
    return result;
}

// Left and top keep their defaults; right and bottom are the width and height given.
TileCopyKey keyOf(uint8_t siz, uint8_t fmt, uint32_t lineWidth, uint32_t width = 32, uint32_t height = 8) {
    TileCopyKey key;
    key.address = Image;
    key.siz = siz;
    key.fmt = fmt;
    key.right = width;
    key.bottom = height;
    key.lineWidth = lineWidth;
    return key;
}

// A keyed region [start, end) of tile copy `id`.
void addRegion(FramebufferManager& manager, uint32_t start, uint32_t end, uint64_t id, const TileCopyKey& key) {
    // Mask 511 and both flags false. The test treats inserted[0] as the one region covering the
    // range.
    std::vector<TMEMRegion*> inserted;
    manager.insertTMEMRegions(Image, start, end - start, 511, false, false, &inserted);
    inserted[0]->key = key;
    inserted[0]->id = id;
}

TEST(TMEMRegions, ErasingTrimsSplitsAndWraps) {
    FramebufferManager manager;
    addRegion(manager, 0, 64, 1, keyOf(2, 0, 32));
    // Erasing [10, 20) splits [0, 64) into two parts, and neither part keeps the key.
    manager.eraseTMEMRange(10, 10, 511);
    EXPECT_EQ(spans(manager), (std::vector<Span>{{0, 10, false}, {20, 64, false}}));
    EXPECT_EQ(manager.TMEMRegions.front().id, 1u); // the id stays
    // Erasing the whole range removes the last region.
    manager.eraseTMEMRange(0, 64, 511);
    EXPECT_TRUE(manager.TMEMRegions.empty());

    // [500, 530) with mask 511 is [500, 512) and [0, 18).
    addRegion(manager, 480, 512, 2, keyOf(2, 0, 32));
    addRegion(manager, 0, 64, 3, keyOf(2, 0, 32));
    // Region 3 keeps [18, 64) and region 2 keeps [480, 500). The list order is the one expected
    // here.
    manager.eraseTMEMRange(500, 30, 511);
    EXPECT_EQ(spans(manager), (std::vector<Span>{{18, 64, false}, {480, 500, false}}));

    // Both halves: a second region 256 words higher; flags cleared on every region.
    FramebufferManager halves;
    // 0x210 under mask 255 is word 0x10. With both flags on, a second region at 0x110 comes before
    // it, and neither is keyed.
    halves.insertTMEMRegions(Image, 0x210, 16, 255, true, true, nullptr);
    EXPECT_EQ(spans(halves), (std::vector<Span>{{0x110, 0x120, false}, {0x10, 0x20, false}}));
    // Clearing the flags zeroes fromDrawnRows but keeps each key's address.
    halves.clearTMEMRegionFlags();
    for (const TMEMRegion& region : halves.TMEMRegions) {
        EXPECT_EQ(region.fromDrawnRows, 0);
        EXPECT_EQ(region.key.address, Image);
    }
}

TEST(TileRegions, ALoadCoversARectangleOfWholePixels) {
    FramebufferManager manager;
    // 320 16-bit pixels make rows of 640 bytes.
    Kova::Framebuffer& fb = manager.get(Image, 2, 320, 240); // rows of 640 bytes
    fb.fmt = 0;
    const uint32_t counts[4] = {0, 3, 0, 1};
    fb.addDitherCounts(counts);
    struct Case {
        const char* name;
        uint32_t start;
        uint32_t end;
        uint32_t lineWidth;
        uint32_t rows;
        bool found;
        uint32_t left = 0, top = 0, right = 0, bottom = 0, keyLineWidth = 0;
    };
    // Found cases, traced. Row 3 plus 100 bytes is pixel 50; with no line width the rectangle runs
    // to the end of the row, so right is 320 and the line width is 270. Row 10 plus 64 bytes to
    // row 17 plus 128 bytes gives x from 32 to 64, rows 10 to 18. Image - 632 is row -1 pixel 4,
    // so top is clamped to 0, left is 4 and the line width is 316.
    const Case cases[] = {
        {"two rows from mid-row", Image + 100, Image + 100 + 1280, 0, 0, false},
        {"part of a row from mid-row", Image + 3 * 640 + 100, Image + 3 * 640 + 300, 0, 0, true, 50, 3, 320, 4, 270},
        {"rows of a tile load", Image + 10 * 640 + 64, Image + 17 * 640 + 128, 32, 8, true, 32, 10, 64, 18, 32},
        {"from before the image", Image - 632, Image + 200, 0, 0, true, 4, 0, 320, 1, 316},
        {"odd byte of 16-bit pixels", Image + 3, Image + 40, 0, 0, false},
        {"past the end", Image + 240 * 640, Image + 241 * 640, 0, 0, false},
    };
    for (const Case& c : cases) {
        TileCopyKey key;
        // Not found: two rows starting mid-row make no rectangle, byte 3 is not the start of a
        // 16-bit pixel, and row 240 lies past the last of 240 rows.
        ASSERT_EQ(manager.computeTileRegion(fb, c.start, c.end, c.lineWidth, c.rows, key), c.found) << c.name;
        if (!c.found) {
            continue;
        }
        EXPECT_EQ(key.left, c.left) << c.name;
        EXPECT_EQ(key.top, c.top) << c.name;
        EXPECT_EQ(key.right, c.right) << c.name;
        EXPECT_EQ(key.bottom, c.bottom) << c.name;
        EXPECT_EQ(key.lineWidth, c.keyLineWidth) << c.name;
        EXPECT_EQ(key.address, Image);
        // Every key takes the framebuffer's address and the dither pattern that its counts give.
        EXPECT_EQ(key.ditherPattern, 1u);
    }
}

TEST(TileCopies, AllocationReusesIdsOfEarlierGenerations) {
    FramebufferManager manager;
    // Ids start at 1 within a workload.
    EXPECT_EQ(manager.allocateTileCopy(100, 50), 1u);
    EXPECT_EQ(manager.allocateTileCopy(100, 50), 2u);
    // After the reset, id 1 from the earlier generation is handed out again for the same size.
    manager.resetForWorkload();
    EXPECT_EQ(manager.allocateTileCopy(100, 50), 1u);
    // 100 x 50 is allocated as 128 x 64.
    EXPECT_EQ(manager.tileCopies[1].allocatedWidth, 128u);
    EXPECT_EQ(manager.tileCopies[1].allocatedHeight, 64u);
    // Id 2 still holds the earlier 100 x 50 allocation, so 40 x 40 takes a new id, 3.
    EXPECT_EQ(manager.allocateTileCopy(40, 40), 3u); // another size
}

TEST(TileCopies, TilesMatchRegionsOfTheirSizeAndFormat) {
    struct Case {
        const char* name;
        TileCopyKey key;
        uint8_t tileSiz, tileFmt;
        uint32_t tileLineWidth;
        bool partner;
        bool matched;
        uint8_t reinterpret;
        uint32_t width, lineWidth;
    };
    // Each tile reads words [0, 32) of a region over [0, 64) with id 7. An 8-bit reading of 16-bit
    // rows doubles the width to 64, and a 32-bit reading halves it to 16. A different line width
    // finds nothing. RGBA32 matches only with a second region 256 words higher.
    const Case cases[] = {
        {"16-bit RGBA over a depth copy", keyOf(2, 5, 32), 2, 0, 32, false, true, 0, 32, 32},
        {"16-bit CI over RGBA", keyOf(2, 0, 32), 2, 2, 32, false, true, 1, 32, 32},
        {"8-bit over 16-bit", keyOf(2, 0, 32), 1, 2, 64, false, true, 1, 64, 64},
        {"32-bit over 16-bit", keyOf(2, 0, 32), 3, 4, 16, false, true, 1, 16, 16},
        {"other line width", keyOf(2, 0, 32), 2, 0, 40, false, false, 0, 0, 0},
        {"RGBA32 alone", keyOf(3, 0, 32), 3, 0, 32, false, false, 0, 0, 0},
        {"RGBA32 with its upper half", keyOf(3, 0, 32), 3, 0, 32, true, true, 0, 32, 32},
    };
    for (const Case& c : cases) {
        FramebufferManager manager;
        addRegion(manager, 0, 64, 7, c.key);
        if (c.partner) {
            // The partner has the same id and key, 256 words above the first region.
            addRegion(manager, 256, 320, 7, c.key);
        }
        const Kova::TileCopyMatch match =
            manager.findTileCopyForTile(0, 32, c.tileLineWidth, c.tileSiz, c.tileFmt, false, 0);
        EXPECT_EQ(match.id != 0, c.matched) << c.name;
        if (!c.matched) {
            continue;
        }
        EXPECT_EQ(match.id, 7u) << c.name;
        EXPECT_EQ(match.needsReinterpretation, c.reinterpret) << c.name;
        EXPECT_EQ(match.width, c.width) << c.name;
        EXPECT_EQ(match.lineWidth, c.lineWidth) << c.name;
        // Every match is 8 rows high, from the key's top of 0 and bottom of 8.
        EXPECT_EQ(match.height, 8u) << c.name;
    }

    // Rows drawn this frame are reported for a tile over them, and for a palette read from
    // them, without a copy.
    FramebufferManager drawn;
    // A region over words [256, 272) with the second flag on; it has no key.
    drawn.insertTMEMRegions(Image, 256, 16, 511, false, true, nullptr);
    // Words [0, 32) miss the drawn words.
    EXPECT_EQ(drawn.findTileCopyForTile(0, 32, 16, 2, 0, false, 0).readsDrawnRows, 0);
    // With the palette flag on and a last argument of 0, a tile over [0, 32) still reports the
    // drawn rows at 256.
    EXPECT_EQ(drawn.findTileCopyForTile(0, 32, 16, 1, 2, true, 0).readsDrawnRows, 1);
    EXPECT_EQ(drawn.findTileCopyForTile(0, 32, 16, 0, 2, true, 2).readsDrawnRows, 0);
    // Words [260, 262) lie inside [256, 272).
    EXPECT_EQ(drawn.findTileCopyForTile(260, 262, 16, 2, 0, false, 0).readsDrawnRows, 1);
}

TEST(TileCopies, OperationRecordsKeepTheirLayout) {
    const TileCopyKey key = keyOf(2, 0, 32);
    // A copy operation keeps its type, address, id and the full key.
    const FramebufferOperation copy = FramebufferManager::makeTileCopyOperation(9, key);
    EXPECT_EQ(copy.type, uint32_t(FramebufferOperation::CreateTileCopy));
    EXPECT_EQ(copy.address, Image);
    EXPECT_EQ(copy.id, 9u);
    EXPECT_EQ(copy.key(), key);

    Kova::ReinterpretParams p;
    p.sourceId = 0x1122334455667788ull;
    p.sourceSiz = 2;
    p.sourceFmt = 0;
    p.destinationId = 12;
    p.destinationSiz = 1;
    p.destinationFmt = 2;
    p.texelShift[0] = 3;
    p.texelMask[1] = 0xFF;
    p.tlutHash = 0xABCDEF;
    p.paletteFormat = 2;
    const FramebufferOperation reinterpret = FramebufferManager::makeReinterpretOperation(p);
    // The record is read raw: source id at byte 8, destination id at 24, TLUT hash at 56, 2 at
    // bytes 16 and 33. Moving a field changes these offsets.
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&reinterpret);
    uint64_t sourceId, destinationId, tlutHash;
    std::memcpy(&sourceId, bytes + 8, 8);
    std::memcpy(&destinationId, bytes + 24, 8);
    std::memcpy(&tlutHash, bytes + 56, 8);
    EXPECT_EQ(sourceId, p.sourceId);
    EXPECT_EQ(destinationId, 12u);
    EXPECT_EQ(tlutHash, 0xABCDEFu);
    EXPECT_EQ(bytes[16], 2);
    EXPECT_EQ(bytes[33], 2);
    const Kova::ReinterpretParams back = reinterpret.reinterpretParams();
    EXPECT_EQ(back.sourceId, p.sourceId);
    EXPECT_EQ(back.texelShift[0], 3u);
    // A mask that was never set reads back as all ones.
    EXPECT_EQ(back.texelMask[0], 0xFFFFFFFFu);
    EXPECT_EQ(back.texelMask[1], 0xFFu);
    EXPECT_EQ(back.paletteFormat, 2);
}

// Fixture on the null device, whose command list records each call as text in its trace.
class NullTileCopies : public ::testing::Test {
protected:
    NullTileCopies() { library.setup(&renderInterface, &device); }

    // A 16-bit 320 x 240 framebuffer marked as used, for copy operations to find.
    Kova::Framebuffer& framebuffer() {
        Kova::Framebuffer& fb = manager.get(Image, 2, 320, 240);
        fb.lastUse = 1;
        return fb;
    }
    const nerith_null::NullTrace& trace() {
        return dynamic_cast<nerith_null::NullCommandList&>(*worker.commandList).trace;
    }
    // Counts trace entries that begin with the prefix. rfind at position 0 matches only at the
    // start.
    size_t count(const std::string& prefix) {
        return size_t(std::count_if(trace().begin(), trace().end(),
                                    [&](const std::string& call) { return call.rfind(prefix, 0) == 0; }));
    }

    nerith_null::NullInterface renderInterface;
    nerith_null::NullDevice device;
    Kova::ShaderLibrary library{false, false};
    Kova::RenderWorker worker{&device, "Framebuffer Graphics", nerith::RenderCommandListType::DIRECT};
    Kova::ScratchTexturePool pool;
    Kova::RenderTargetManager targets;
    FramebufferManager manager;
};

TEST_F(NullTileCopies, PreparedCopiesAreScaledAndTheirTargetsSized) {
    framebuffer();
    struct Case {
        float scale;
        uint32_t left, right;
        uint32_t width, x;
    };
    // Scale 2 on x from 10 to 13 gives width 6 at x 20. Scale 0.4 on 10 to 11 gives width 1 at x
    // 4. Scale 1 copies all 320 columns from x 0.
    for (const Case& c : {Case{2.0f, 10, 13, 6, 20}, Case{0.4f, 10, 11, 1, 4}, Case{1.0f, 0, 320, 320, 0}}) {
        TileCopyKey key = keyOf(2, 0, c.right - c.left);
        key.left = c.left;
        key.right = c.right;
        const uint64_t id = manager.allocateTileCopy(c.right - c.left, 8);
        const std::vector<FramebufferOperation> operations = {FramebufferManager::makeTileCopyOperation(id, key)};
        const float scale[2] = {c.scale, c.scale};
        std::unordered_set<Kova::RenderTarget*> resized;
        // Prepares each copy and sizes its target, collecting resized targets in `resized`.
        manager.prepareOperations(&worker, operations, scale, targets, &resized);
        const Kova::TileCopy& copy = manager.tileCopies[id];
        EXPECT_EQ(copy.width, c.width) << c.scale;
        EXPECT_EQ(copy.left, c.x) << c.scale;
        EXPECT_NE(copy.texture, nullptr);
        EXPECT_EQ(copy.invalid, 0);
    }
    // The colour target was made for the first scale and re-made for none of the smaller.
    Kova::RenderTarget* target = targets.get(Kova::RenderTargetKey(Image, 320, 2, 1));
    // 640 is 320 at scale 2, from the first case. The later scales of 0.4 and 1 did not shrink it.
    EXPECT_EQ(target->width, 640u);

    // A copy of a framebuffer no longer tracked cannot be made.
    const uint64_t id = manager.allocateTileCopy(8, 8);
    TileCopyKey key = keyOf(2, 0, 8, 8, 8);
    // No framebuffer is tracked at 0x300000.
    key.address = 0x300000;
    const float one[2] = {1.0f, 1.0f};
    FramebufferOperation lost = FramebufferManager::makeTileCopyOperation(id, key);
    manager.prepareOperations(&worker, {lost}, one, targets, nullptr);
    EXPECT_EQ(manager.tileCopies[id].invalid, 1);
}

// Two copies of one target and a reinterpretation: new textures discarded once, one barrier
// batch before and after the copy draws, the copy set bound once, and a palette that the
// cache does not hold replaced by the dummy palette.
TEST_F(NullTileCopies, RecordingBatchesCopiesAndReinterpretations) {
    framebuffer();
    const float one[2] = {1.0f, 1.0f};
    std::vector<FramebufferOperation> operations;
    TileCopyKey first = keyOf(2, 0, 32);
    // A 16 x 4 copy of rows 20 to 24, from the same target as the first.
    TileCopyKey second = keyOf(2, 0, 16, 16, 4);
    second.top = 20;
    second.bottom = 24;
    const uint64_t a = manager.allocateTileCopy(32, 8);
    const uint64_t b = manager.allocateTileCopy(16, 4);
    operations.push_back(FramebufferManager::makeTileCopyOperation(a, first));
    operations.push_back(FramebufferManager::makeTileCopyOperation(b, second));
    Kova::ReinterpretParams p;
    p.sourceId = a;
    p.sourceSiz = 2;
    p.destinationId = manager.allocateTileCopy(64, 8);
    p.destinationSiz = 1;
    p.destinationFmt = 2;
    p.tlutHash = 0x1234; // not in any cache
    operations.push_back(FramebufferManager::makeReinterpretOperation(p));

    // Recording needs an open command list.
    worker.commandList->begin();
    manager.prepareAndRecordOperations(&worker, pool, nullptr, &library, nullptr, operations, targets, one, 0, 1);
    // Three new textures, for the two copies and the reinterpretation's destination.
    EXPECT_EQ(count("discardTexture"), 3u);
    // One draw per copy.
    EXPECT_EQ(count("drawInstanced 3 1"), 2u);
    EXPECT_EQ(count("setGraphicsDescriptorSet"), 1u);
    // The reinterpretation is one dispatch.
    EXPECT_EQ(count("dispatch"), 1u);
    // Barriers: the new target's clear, the dummy palette's transition, the new textures,
    // before and after the copies, before and after the dispatch.
    EXPECT_EQ(count("barriers"), 7u);
    const Kova::TileCopy& destination = manager.tileCopies[p.destinationId];
    EXPECT_EQ(destination.width, 64u); // a 16-bit copy read as 8-bit pixels is twice as wide
    // Sampled at half scale, against a source copy 32 wide.
    EXPECT_FLOAT_EQ(destination.sampleScale, 0.5f);
    ASSERT_EQ(manager.reinterpretSetsUsed, 1u);
    const auto& set = dynamic_cast<const nerith_null::NullDescriptorSet&>(*manager.reinterpretSets[0]->descriptorSet);
    // No cache was passed and 0x1234 is not known, so the dummy TLUT is made and bound to the
    // set's TLUT input.
    ASSERT_NE(manager.dummyTLUT, nullptr);
    EXPECT_EQ(set.bound.at(manager.reinterpretSets[0]->gInputTLUT), nerith_null::labelOf(manager.dummyTLUT.get()));

    // Recorded again: nothing new to discard, and the pooled set is reused.
    worker.commandList->begin();
    // The same operations recorded a second time, with a last argument of 2 instead of 1.
    manager.prepareAndRecordOperations(&worker, pool, nullptr, &library, nullptr, operations, targets, one, 0, 2);
    // The textures from the first recording are not discarded again, and the single pooled set is
    // enough.
    EXPECT_EQ(count("discardTexture"), 0u);
    EXPECT_EQ(manager.reinterpretSets.size(), 1u);

    manager.clearTileCopies();
    EXPECT_TRUE(manager.tileCopies.empty());
}

// Loads from a tracked 320 x 240 16-bit framebuffer: a tile load of the 32 x 8 pixels at
// (64, 16) into TMEM words [0, 64).
class TrackedLoads : public kova_test::RSPTest {
protected:
    // The framebuffer is given a write timestamp, and the texture image is set to its address as
    // 16-bit RGBA, 320 wide. Tile 7 is 16-bit with rows of 8 words at TMEM word 0.
    void SetUp() override {
        RSPTest::SetUp();
        Kova::Framebuffer& fb = manager().get(Image, 2, 320, 240);
        fb.writeTimestamp = manager().nextWriteTimestamp();
        state->rdp->setTextureImage(0, 2, 320, Image);
        state->rdp->setTile(7, 0, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0);
    }

    FramebufferManager& manager() { return state->framebufferManager; }
    // Coordinates are shifted left by 2. Pixels 64 to 95 by 16 to 23 are 32 x 8 16-bit pixels: 512
    // bytes, or 64 words.
    void loadRows() { state->rdp->loadTile(7, 64 << 2, 16 << 2, 95 << 2, 23 << 2); }
    // Counts only the copy operations queued on the state.
    size_t copies() {
        return size_t(std::count_if(state->framebufferOperations.begin(), state->framebufferOperations.end(),
                                    [](const FramebufferOperation& operation) {
                                        return operation.type == FramebufferOperation::CreateTileCopy;
                                    }));
    }
};

TEST_F(TrackedLoads, WithoutCopiesOnTheGPUNothingIsTracked) {
    state->context.emulatorConfig->copyWithGPU = false;
    // With the switch off, a load leaves no region and queues no operation.
    loadRows();
    EXPECT_TRUE(manager().TMEMRegions.empty());
    EXPECT_TRUE(state->framebufferOperations.empty());
}

TEST_F(TrackedLoads, ALoadQueuesOneCopyOfItsRectangle) {
    loadRows();
    ASSERT_EQ(manager().TMEMRegions.size(), 1u);
    const TMEMRegion& region = manager().TMEMRegions.front();
    EXPECT_EQ(region.start, 0u);
    EXPECT_EQ(region.end, 64u);
    EXPECT_EQ(region.key.left, 64u);
    EXPECT_EQ(region.key.top, 16u);
    EXPECT_EQ(region.key.right, 96u);
    EXPECT_EQ(region.key.bottom, 24u);
    EXPECT_EQ(region.key.lineWidth, 32u);
    ASSERT_EQ(copies(), 1u);
    // The queued copy carries the region's id and key, which is how later tiles name it.
    EXPECT_EQ(state->framebufferOperations[0].id, region.id);
    EXPECT_EQ(state->framebufferOperations[0].key(), region.key);

    // The same load again replaces the region and takes the cached copy.
    loadRows();
    EXPECT_EQ(manager().TMEMRegions.size(), 1u);
    EXPECT_EQ(copies(), 1u);

    // A palette from the framebuffer gets a region but no copy.
    state->rdp->setTile(6, 0, 0, 0, 256, 0, 0, 0, 0, 0, 0, 0);
    state->rdp->loadTLUT(6, 0, 0, 15 << 2, 0);
    ASSERT_EQ(manager().TMEMRegions.size(), 2u);
    EXPECT_EQ(manager().TMEMRegions.front().start, 256u);
    EXPECT_EQ(manager().TMEMRegions.front().end, 260u);
    EXPECT_FALSE(manager().TMEMRegions.front().key.isValid());
    EXPECT_EQ(copies(), 1u);
}

TEST_F(TrackedLoads, ALoadOfRowsDrawnInThePairEndsItFirst) {
    // Fills the whole framebuffer within the current pair before its rows are loaded.
    state->rdp->setOtherMode(0x300000, 0);
    state->rdp->fillRect(0, 0, 319 << 2, 239 << 2);
    const uint32_t pair = workload().currentFramebufferPairIndex();
    loadRows();
    const Kova::FramebufferPair& ended = workload().framebufferPairs[pair];
    // The load ends the pair with SamplingFromColorImage, and the ended pair keeps no start
    // operations.
    EXPECT_EQ(ended.flushReason, uint32_t(Kova::FramebufferPair::SamplingFromColorImage));
    EXPECT_TRUE(ended.startOperations.empty());
    EXPECT_EQ(copies(), 1u);
}

// Whether a background's region can be taken from the framebuffer: a rectangle of whole
// pixels of it, with the switch on. Asking registers no region and queues no copy.
TEST_F(TrackedLoads, CanLoadFromFramebufferAsksWithoutRegistering) {
    struct Case {
        const char* name;
        uint8_t imageSiz;
        uint16_t imageWidth;
        uint16_t uls, ult, lrs, lrt;
        bool copyWithGPU;
        bool expected;
    };
    // Each case loads tile 7 from the given image. The inverted cases put the right edge or the
    // bottom before the start. Rows 240 to 247 lie below the framebuffer. An 8-bit image 640 wide
    // has the same 640-byte rows, but its byte 1 falls inside a 16-bit pixel.
    const Case cases[] = {
        {"rows of the framebuffer", 2, 320, 64 << 2, 16 << 2, 95 << 2, 23 << 2, true, true},
        {"switch off", 2, 320, 64 << 2, 16 << 2, 95 << 2, 23 << 2, false, false},
        {"right edge left of the left one", 2, 320, 95 << 2, 16 << 2, 64 << 2, 23 << 2, true, false},
        {"bottom above the top", 2, 320, 64 << 2, 23 << 2, 95 << 2, 16 << 2, true, false},
        {"below the framebuffer", 2, 320, 0, 240 << 2, 31 << 2, 247 << 2, true, false},
        {"odd byte of its 16-bit pixels", 1, 640, 1 << 2, 16 << 2, 64 << 2, 23 << 2, true, false},
    };
    for (const Case& c : cases) {
        state->context.emulatorConfig->copyWithGPU = c.copyWithGPU;
        state->rdp->setTextureImage(0, c.imageSiz, c.imageWidth, Image);
        EXPECT_EQ(state->rdp->canLoadFromFramebuffer(7, c.uls, c.ult, c.lrs, c.lrt), c.expected) << c.name;
    }
    // The questions alone left no region and queued no copy.
    EXPECT_TRUE(manager().TMEMRegions.empty());
    EXPECT_TRUE(state->framebufferOperations.empty());

    // Rows drawn in the current pair end it, as a load of them would.
    state->context.emulatorConfig->copyWithGPU = true;
    state->rdp->setTextureImage(0, 2, 320, Image);
    state->rdp->setOtherMode(0x300000, 0);
    state->rdp->fillRect(0, 0, 319 << 2, 239 << 2);
    const uint32_t pair = workload().currentFramebufferPairIndex();
    // Asking about rows drawn in the pair ends the pair, as a load does.
    EXPECT_TRUE(state->rdp->canLoadFromFramebuffer(7, 64 << 2, 16 << 2, 95 << 2, 23 << 2));
    EXPECT_EQ(workload().framebufferPairs[pair].flushReason, uint32_t(Kova::FramebufferPair::SamplingFromColorImage));
}

// A copied background whose image lies in the tracked framebuffer is drawn with one load of
// the whole image (which queues its tile copy); with the switch off it goes strip by strip.
TEST_F(TrackedLoads, ACopiedBackgroundInTheFramebufferTakesOneLoad) {
    constexpr uint32_t Record = 0x300000;
    putHalf(Record + 0, 0);
    putHalf(Record + 2, 320 << 2); // image width
    putHalf(Record + 4, 0);
    putHalf(Record + 6, 320 << 2);
    putHalf(Record + 8, 0);
    putHalf(Record + 10, 16 << 2); // image height
    putHalf(Record + 12, 0);
    putHalf(Record + 14, 16 << 2);
    putWord(Record + 16, Image);
    putHalf(Record + 20, 0);
    putByte(Record + 22, 0); // RGBA
    putByte(Record + 23, 2); // 16-bit
    putHalf(Record + 24, 0);
    putHalf(Record + 26, 0);
    putHalf(Record + 28, 0);
    putHalf(Record + 30, 4 << 2); // strips of 4 rows
    // 16 rows in strips of 4 take 4 loads with the switch off, but 1 load with it on.
    for (const bool copyWithGPU : {false, true}) {
        state->context.emulatorConfig->copyWithGPU = copyWithGPU;
        const size_t before = data().loadOperations.size();
        Kova::drawBackgroundCopy(*state, Record);
        EXPECT_EQ(data().loadOperations.size() - before, copyWithGPU ? 1u : 4u) << copyWithGPU;
    }
    // Only the pass with the switch on queued a copy.
    EXPECT_EQ(copies(), 1u);
}

// A tile over the loaded words samples the tile copy (with the switch on) instead of TMEM.
TEST_F(TrackedLoads, TilesOverLoadedWordsSampleTheCopy) {
    for (const bool copyWithGPU : {true, false}) {
        state->context.emulatorConfig->copyWithGPU = copyWithGPU;
        loadRows();
        // Tile 0 has the same format and line as the loaded tile, over TMEM word 0, and is sized
        // 32 x 8.
        state->rdp->setTile(0, 0, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0);
        state->rdp->setTileSize(0, 0, 0, 31 << 2, 7 << 2);
        state->rdp->setOtherMode(0x200000, 0); // copy mode samples texel 0
        state->rdp->texRect(0, 0, 31 << 2, 7 << 2, 0, 0, 0, 4096, 1024, false);
        state->finishDrawCall();
        const Kova::DrawCall& call = workload().currentFramebufferPair().lastProjection().drawCalls.back();
        Kova::DrawCallTile tile;
        // The record is copied into a DrawCallTile byte for byte to read its fields.
        std::memcpy(static_cast<void*>(&tile), &data().callTiles[call.tileIndex], sizeof(tile));
        Kova::RDPTile gpu;
        std::memcpy(static_cast<void*>(&gpu), &data().rdpTiles[call.tileIndex], sizeof(gpu));
        if (copyWithGPU) {
            EXPECT_EQ(tile.fromFramebuffer, 1);
            // The tile names the copy by the region's id, with the copy's 32 x 8 size and no TLUT.
            EXPECT_EQ(tile.textureHash, manager().TMEMRegions.front().id);
            EXPECT_EQ(tile.framebufferWidth, 32);
            EXPECT_EQ(tile.framebufferHeight, 8);
            EXPECT_EQ(tile.framebufferTLUT, 0);
            EXPECT_EQ(gpu.nativeSampler, 0u);
        } else {
            EXPECT_EQ(tile.fromFramebuffer, 0);
            // Sampling TMEM uses a native sampler, and the copy does not.
            EXPECT_NE(gpu.nativeSampler, 0u);
        }
    }
}

// 8-bit readings of the 16-bit copy: one reinterpretation per distinct reading (format and
// palette mode included), queued in the pair after the copy and named by the call tiles.
TEST_F(TrackedLoads, ReadingsOfACopyAsOtherFormatsAreReinterpretedOnce) {
    loadRows();
    const uint64_t source = manager().TMEMRegions.front().id;
    // An 8-bit tile of 64 x 8 over the same 8-word rows: each 16-bit pixel becomes two texels.
    const auto draw = [&](uint8_t fmt, uint32_t tlutMode) {
        state->rdp->setTile(0, fmt, 1, 8, 0, 0, 0, 0, 0, 0, 0, 0);
        state->rdp->setTileSize(0, 0, 0, 63 << 2, 7 << 2);
        state->rdp->setOtherMode(0x200000 | tlutMode, 0);
        state->rdp->texRect(0, 0, 63 << 2, 7 << 2, 0, 0, 0, 1024, 1024, false);
        state->finishDrawCall();
    };
    draw(2, 0x8000); // CI8 through an RGBA16 palette
    draw(3, 0);      // IA8
    draw(2, 0x8000);
    draw(4, 0); // I8: differs from IA8 in its format only
    Kova::FramebufferPair& pair = workload().currentFramebufferPair();
    // The queued operations become the pair's start operations before loadTextures, which adds the
    // reinterpretations after the copy.
    pair.startOperations = state->framebufferOperations;
    uint32_t loadCursor = 0, tileCursor = 0;
    state->loadTextures(workload(), pair, loadCursor, tileCursor);

    std::vector<Kova::ReinterpretParams> readings;
    for (const FramebufferOperation& operation : pair.startOperations) {
        if (operation.type == FramebufferOperation::ReinterpretTile) {
            readings.push_back(operation.reinterpretParams());
        }
    }
    ASSERT_EQ(pair.startOperations.front().type, uint32_t(FramebufferOperation::CreateTileCopy));
    // Four draws make three readings, because the second CI8 draw repeats the first.
    ASSERT_EQ(readings.size(), 3u);
    EXPECT_EQ(readings[0].sourceId, source);
    EXPECT_EQ(readings[0].sourceSiz, 2);
    EXPECT_EQ(readings[0].destinationSiz, 1);
    EXPECT_EQ(readings[0].destinationFmt, 2);
    EXPECT_EQ(readings[0].paletteFormat, 0x8000);
    // Only the palette reading carries a TLUT hash.
    EXPECT_NE(readings[0].tlutHash, 0u);
    EXPECT_EQ(readings[1].destinationFmt, 3);
    EXPECT_EQ(readings[1].tlutHash, 0u);
    EXPECT_EQ(readings[2].destinationFmt, 4);

    std::vector<uint64_t> named;
    for (const Kova::DrawCallTileRecord& record : data().callTiles) {
        Kova::DrawCallTile tile;
        std::memcpy(static_cast<void*>(&tile), &record, sizeof(tile));
        named.push_back(tile.textureHash);
    }
    ASSERT_EQ(named.size(), 4u);
    EXPECT_EQ(named[0], readings[0].destinationId);
    EXPECT_EQ(named[1], readings[1].destinationId);
    // The repeated CI8 draw names the first reading's destination.
    EXPECT_EQ(named[2], readings[0].destinationId);
    EXPECT_EQ(named[3], readings[2].destinationId);
    // An 8-bit reading of the 32-pixel copy is 64 texels wide.
    EXPECT_EQ(manager().tileCopies[readings[0].destinationId].allocatedWidth, 64u);
}

} // namespace tile_copy_test
