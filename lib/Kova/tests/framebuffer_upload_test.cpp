// Framebuffer records, their uploads and readbacks, RDRAM snapshots and the state's checks
// for framebuffers the game changed, on the recording null back end.
#include <kova/framebuffer_manager.h>
#include <kova/present_queue.h>
#include <kova/render_target.h>
#include <kova/render_worker.h>
#include <kova/scratch_texture.h>
#include <kova/shader_library.h>
#include <kova/state.h>
#include <kova/workload.h>

#include <nerith_null/null_device.h>

#include <gtest/gtest.h>

#include <xxhash.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "rsp_fixture.h"
#include "vi_fixture.h"

namespace framebuffer_upload_test {

using Kova::Framebuffer;
using Kova::FramebufferOperation;

// Builds a 320x240 record at the given address. With siz 2, bytesForWidth(320) is 640, so
// addressEnd is address + 640 * 240 = address + 153600, and hashedBytes covers exactly that span.
Framebuffer record320(uint32_t address = 0x100000, uint8_t siz = 2) {
    Framebuffer fb;
    fb.addressStart = address;
    fb.siz = siz;
    fb.width = 320;
    fb.height = 240;
    fb.maxHeight = 240;
    fb.addressEnd = address + fb.bytesForWidth(320) * 240;
    fb.hashedBytes = fb.addressEnd - address;
    return fb;
}

// Checks the values a record derives from its fields, and the half-open address ranges it claims.
TEST(FramebufferRecord, DerivedValues) {
    struct WidthCase {
        uint8_t siz;
        uint32_t width;
        uint32_t bytes;
    };
    // Bytes per row by siz: 0 halves the width (320 gives 160), 1 gives one byte per pixel, 2
    // gives two and 3 gives four. A width of 3 at siz 0 gives 1, so the half is rounded down.
    for (const WidthCase& c : {WidthCase{2, 320, 640}, WidthCase{0, 320, 160}, WidthCase{1, 320, 320},
                               WidthCase{3, 320, 1280}, WidthCase{0, 3, 1}}) {
        EXPECT_EQ(Kova::bytesForWidth(c.siz, c.width), c.bytes) << int(c.siz) << " " << c.width;
    }

    struct UseCase {
        int32_t lastUse;
        int32_t use;
        bool differs;
    };
    // A lastUse of 0 never differs, and neither does an equal value. Only a nonzero lastUse that
    // differs from the use differs (2 against 1, 1 against 2).
    for (const UseCase& c :
         {UseCase{0, 1, false}, UseCase{0, 2, false}, UseCase{1, 1, false}, UseCase{2, 1, true}, UseCase{1, 2, true}}) {
        Framebuffer fb;
        fb.lastUse = c.lastUse;
        EXPECT_EQ(fb.lastUseDiffers(c.use), c.differs) << c.lastUse << " " << c.use;
    }

    struct DitherCase {
        uint32_t counts[4];
        uint32_t dominant;
    };
    // The dominant dither is the index of the largest count. A tie goes to the lower index ({2, 5,
    // 5, 1} gives 1), and all-zero counts give 0.
    for (const DitherCase& c :
         {DitherCase{{0, 0, 0, 0}, 0}, DitherCase{{2, 5, 5, 1}, 1}, DitherCase{{1, 1, 1, 3}, 3}}) {
        Framebuffer fb;
        fb.addDitherCounts(c.counts);
        EXPECT_EQ(fb.dominantDither(), c.dominant);
    }

    // Ranges are half-open: touching the byte at addressEnd is no overlap.
    const Framebuffer fb = record320();
    // The range starting at addressEnd lies wholly past the record.
    EXPECT_FALSE(fb.overlaps(fb.addressEnd, fb.addressEnd + 4));
    // Starting one byte earlier takes in the record's last byte.
    EXPECT_TRUE(fb.overlaps(fb.addressEnd - 1, fb.addressEnd + 4));
    // A range that ends at addressStart stops just before the record.
    EXPECT_FALSE(fb.overlaps(fb.addressStart - 4, fb.addressStart));
}

// clearChangeFlags resets only the width, siz and overlap flags. usedAsDepth and lastUse survive
// it, and clearModified is what zeroes lastUse and empties the modified region.
TEST(FramebufferRecord, ClearingKeepsWhatItShould) {
    Framebuffer fb = record320();
    fb.lastUse = 2;
    fb.modifiedRegion = Kova::QuarterPixelRect{0, 0, 40, 40};
    fb.widthChanged = fb.sizChanged = fb.overlapped = fb.usedAsDepth = 1;
    fb.clearChangeFlags();
    EXPECT_EQ(fb.widthChanged + fb.sizChanged + fb.overlapped, 0);
    EXPECT_EQ(fb.usedAsDepth, 1);
    EXPECT_EQ(fb.lastUse, 2);
    fb.clearModified();
    EXPECT_EQ(fb.lastUse, 0);
    EXPECT_TRUE(fb.modifiedRegion.isEmpty());
}

// find(pair, address) returns the entry at that address with the greatest pair not above the one
// asked for. Pair 3 at 0x1000 yields 'b' (added at pair 2). Pair 0 at 0x2000 yields nothing,
// because its only entry is at pair 1. Entries added out of pair order (1 after 2) are still found
// by address.
TEST(RDRAMSnapshot, FindTakesTheLastEntryOfThePairOrAnEarlierOne) {
    Kova::RDRAMSnapshot snapshot;
    const uint8_t a[4] = {'a'}, b[4] = {'b'}, c[4] = {'c'}, d[4] = {'d'};
    snapshot.add(0, 0x1000, a, 4);
    snapshot.add(2, 0x1000, b, 4);
    snapshot.add(1, 0x2000, d, 4);
    snapshot.add(4, 0x1000, c, 4);
    const auto found = [&](uint32_t pair, uint32_t address) {
        const Kova::RDRAMSnapshot::Entry* entry = snapshot.find(pair, address);
        return entry != nullptr ? char(snapshot.bytesOf(*entry)[0]) : '-';
    };
    EXPECT_EQ(found(3, 0x1000), 'b');
    EXPECT_EQ(found(4, 0x1000), 'c');
    EXPECT_EQ(found(1, 0x1000), 'a');
    EXPECT_EQ(found(0, 0x2000), '-');
    EXPECT_EQ(found(9, 0x3000), '-');

    // The bytes grow to 1.5 times what is used, and keep their storage over a reset.
    Kova::RDRAMSnapshot grown;
    // Growth trace: the first add of 100 bytes grows storage to 150. Adding 40 makes 140 used,
    // which still fits. Adding 20 makes 160 used, which exceeds 150 and grows storage to 240 (160
    // * 1.5). reset drops the entries but keeps the 240 bytes.
    const std::vector<uint8_t> data(100, 7);
    grown.add(0, 0, data.data(), 100);
    EXPECT_EQ(grown.bytes.size(), 150u);
    grown.add(0, 0, data.data(), 40);
    EXPECT_EQ(grown.bytes.size(), 150u);
    grown.add(0, 0, data.data(), 20);
    EXPECT_EQ(grown.bytes.size(), 240u);
    grown.reset();
    EXPECT_EQ(grown.bytes.size(), 240u);
    EXPECT_EQ(grown.find(0, 0), nullptr);
}

// Of 11 bytes, the first 8 form two whole words and each word's bytes are reversed. The last three
// bytes pass through unchanged.
TEST(RDRAMBytes, CopySwappedSwapsWholeWordsOnly) {
    // Host words of RDRAM; N64 byte k of a word lies at host byte k ^ 3. The bytes past the
    // last whole word are copied as they are.
    const uint8_t host[11] = {0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55, 0x99, 0xAA, 0xBB};
    uint8_t n64[11] = {};
    Kova::copySwapped(n64, host, 11);
    const uint8_t expected[11] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB};
    EXPECT_EQ(std::memcmp(n64, expected, 11), 0);
}

// storeRAMHashes hashes hashedBytes from each record's address, but skips the record whose
// maxHeight is 0, leaving its RAMHash at 0.
TEST(FramebufferManagerHashes, StoringSkipsRecordsNotDrawnThisFrame) {
    std::vector<uint8_t> rdram(0x4000, 0x5A);
    Kova::FramebufferManager manager;
    Framebuffer& drawn = manager.get(0x1000, 2, 16, 8);
    drawn.hashedBytes = 256;
    Framebuffer& idle = manager.get(0x2000, 2, 16, 8);
    idle.hashedBytes = 256;
    idle.maxHeight = 0;
    manager.storeRAMHashes(rdram.data());
    EXPECT_EQ(drawn.RAMHash, XXH3_64bits(rdram.data() + 0x1000, 256));
    EXPECT_EQ(idle.RAMHash, 0u);

    std::vector<Framebuffer*> changed;
    // The idle record's stored 0 differs from the hash of its bytes, so only it is reported. The
    // drawn record's stored hash matches.
    manager.collectChangedRAM(rdram.data(), changed, false);
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0], &idle);
    // Collecting changes does not store the new hash.
    EXPECT_EQ(idle.RAMHash, 0u);
}

// Hashes, snapshots, uploads and readbacks of a framebuffer that reaches past the readable
// image touch only the bytes inside it (past it lies no-access memory).
TEST(FramebufferManagerHashes, RangesAreCutAtTheEndOfTheImage) {
    // With rdramLimit at 0x1000, a record at 0xF00 with 0x200 hashed bytes has only 0x100 bytes
    // inside. The hash and the snapshot entry cover just those bytes, and bytesPastImage keeps the
    // 0x100 that were cut.
    std::vector<uint8_t> rdram(0x1000, 0x33);
    Kova::FramebufferManager manager;
    manager.rdramLimit = 0x1000;
    Framebuffer& fb = manager.get(0xF00, 2, 64, 4);
    fb.hashedBytes = 0x200;
    EXPECT_EQ(manager.hashRAM(fb, rdram.data()), XXH3_64bits(rdram.data() + 0xF00, 0x100));
    EXPECT_EQ(fb.bytesPastImage, 0x100u);
    Kova::RDRAMSnapshot snapshot;
    manager.snapshotRAM(snapshot, rdram.data(), 0);
    ASSERT_EQ(snapshot.entries.size(), 1u);
    EXPECT_EQ(snapshot.entries[0].size, 0x100u);

    Framebuffer& outside = manager.get(0x2000, 2, 64, 4);
    outside.hashedBytes = 0x200;
    // A record that starts beyond the limit hashes zero bytes, which equals XXH3 of an empty
    // input.
    EXPECT_EQ(manager.hashRAM(outside, rdram.data()), XXH3_64bits(nullptr, 0));
}

// Runs uploads and readbacks on the null back end so their effects can be read back. list and
// queue cast the worker's objects to their null types. setWord plays the GPU by writing a 32-bit
// value straight into a null buffer, and traced searches every executed submission for a recorded
// call.
class NullUploads : public kova_test::RSPTest {
protected:
    void SetUp() override {
        RSPTest::SetUp();
        library.setup(&renderInterface, &device);
    }

    nerith_null::NullCommandList& list() { return dynamic_cast<nerith_null::NullCommandList&>(*worker.commandList); }
    nerith_null::NullCommandQueue& queue() {
        return dynamic_cast<nerith_null::NullCommandQueue&>(*worker.commandQueue);
    }
    static void setWord(nerith::RenderBuffer* buffer, uint32_t value) {
        std::memcpy(dynamic_cast<nerith_null::NullBuffer&>(*buffer).memory.data(), &value, 4);
    }
    static std::vector<uint8_t>& memoryOf(nerith::RenderBuffer* buffer) {
        return dynamic_cast<nerith_null::NullBuffer&>(*buffer).memory;
    }
    bool traced(const std::string& call) {
        for (const nerith_null::NullTrace& executed : queue().executed) {
            if (std::find(executed.begin(), executed.end(), call) != executed.end()) {
                return true;
            }
        }
        return false;
    }
    Kova::ScratchTexture* scratch(const Framebuffer& fb) {
        // Asks the pool for a texture of the record's size; the first flag is true only when fmt
        // is 5.
        return pool.useTexture(&worker, fb.fmt == 5, fb.width, fb.height, false);
    }

    nerith_null::NullInterface renderInterface;
    nerith_null::NullDevice device;
    Kova::ShaderLibrary library{false, false};
    Kova::RenderWorker worker{&device, "Framebuffer Graphics", nerith::RenderCommandListType::DIRECT};
    Kova::ScratchTexturePool pool;
    // Pixel data for a 320x240 image at 2 bytes per pixel, all zero.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(320 * 240 * 2, 0);
};

// The first upload of a record reports all 320 * 240 = 76800 pixels as changed and submits nothing
// to the queue.
TEST_F(NullUploads, TheFirstUploadOfAFrameDecodesEverythingAndTheNextCompares) {
    Framebuffer fb = record320();
    list().begin();
    Kova::FramebufferUploader& uploader = fb.uploader;
    EXPECT_EQ(uploader.upload(&worker, scratch(fb), 320, 240, 2, 0, bytes.data(), false, &library), 320u * 240u);
    EXPECT_TRUE(queue().executed.empty());

    // The changed-pixel count is what the counter holds when the GPU is done.
    setWord(uploader.counterBuffer.get(), 100);
    // The second upload compares against the first. It submits once, waits, and returns the
    // counter's 100. The compare runs as 40x30 groups, which is 320/40 = 8 by 240/30 = 8 pixels
    // each.
    EXPECT_EQ(uploader.upload(&worker, scratch(fb), 320, 240, 2, 0, bytes.data(), false, &library), 100u);
    ASSERT_EQ(queue().executed.size(), 1u);
    EXPECT_TRUE(traced("dispatch 1 1 1")); // the counter cleared
    EXPECT_TRUE(traced("dispatch 40 30 1"));
    // The command list is left open after the submission, so later work can still be recorded.
    EXPECT_TRUE(list().open);

    // With the flag set to true, the upload reports all pixels again and nothing new is submitted.
    // Each of the three uploads used its own entry.
    EXPECT_EQ(uploader.upload(&worker, scratch(fb), 320, 240, 2, 0, bytes.data(), true, &library), 320u * 240u);
    EXPECT_EQ(queue().executed.size(), 1u);
    EXPECT_EQ(uploader.uploadEntriesUsed, 3u);
}

// resetFrame moves the newest upload entry to the front and counts it as the only one used. The
// entries vector never shrinks: three entries made in the first round are reused by the second
// round, so its size stays 3.
TEST_F(NullUploads, ResetFrameKeepsTheLatestUploadInFront) {
    Framebuffer fb = record320();
    Kova::FramebufferUploader& uploader = fb.uploader;
    list().begin();
    const auto uploadOnce = [&] {
        uploader.upload(&worker, scratch(fb), 320, 240, 2, 0, bytes.data(), true, &library);
        return uploader.uploadEntries[uploader.uploadEntriesUsed - 1].gpuBuffer.get();
    };
    uploadOnce();
    uploadOnce();
    nerith::RenderBuffer* latest = uploadOnce();
    uploader.resetFrame();
    EXPECT_EQ(uploader.uploadEntriesUsed, 1u);
    EXPECT_EQ(uploader.uploadEntries[0].gpuBuffer.get(), latest);

    uploadOnce();
    latest = uploadOnce();
    uploader.resetFrame();
    EXPECT_EQ(uploader.uploadEntriesUsed, 1u);
    EXPECT_EQ(uploader.uploadEntries[0].gpuBuffer.get(), latest);
    EXPECT_EQ(uploader.uploadEntries.size(), 3u);
}

// A readback of fewer than 4 bytes merges into its RDRAM word (byte i of the copy at
// position i ^ 3); longer ones come back word by word in host order.
TEST_F(NullUploads, ReadbacksComeBackInHostWordOrder) {
    // An 8x2-pixel colour target to read back from.
    Kova::RenderTarget target(0x100000, Kova::RenderTarget::UsageColor, {}, false);
    target.resize(&worker, 8, 2);
    list().begin();

    Framebuffer narrow = record320();
    narrow.width = 1;
    // A width-1 readback. Per this file's comment, a readback under 4 bytes is merged into its
    // RDRAM word.
    narrow.readback(&worker, &target, 1, 0, 1, 0, 0, &library);
    std::vector<uint8_t>& twoBytes = memoryOf(narrow.uploader.readbackEntries[0].buffer.get());
    twoBytes[0] = 0xAA;
    twoBytes[1] = 0xBB;
    uint32_t word = 0x11223344;
    // The copy's bytes 0 and 1 land at word positions 3 and 2 (i ^ 3). On a little-endian host
    // those are the two high bytes, giving 0xAABB3344 with the low half kept.
    narrow.copyReadbackToRAM(reinterpret_cast<uint8_t*>(&word), 4, 1, 0, 1);
    EXPECT_EQ(word, 0xAABB3344u);

    Framebuffer wide = record320();
    wide.width = 4;
    // The readback buffer holds 16 bytes; only its bytes 8 to 15 are set, to the values 1 to 8.
    wide.readback(&worker, &target, 4, 1, 2, 0, 0, &library);
    std::vector<uint8_t>& row = memoryOf(wide.uploader.readbackEntries[0].buffer.get());
    ASSERT_EQ(row.size(), 16u);
    for (uint32_t i = 0; i < 8; i++) {
        row[8 + i] = uint8_t(i + 1);
    }
    uint32_t ram[5] = {0, 0, 0, 0, 0xCAFEF00D};
    // Those bytes reach RAM words 2 and 3 as 0x01020304 and 0x05060708. Word 0 and the word past
    // them, ram[4], are not written.
    wide.copyReadbackToRAM(reinterpret_cast<uint8_t*>(ram), sizeof(ram), 4, 1, 2);
    EXPECT_EQ(ram[0], 0u);
    EXPECT_EQ(ram[2], 0x01020304u);
    EXPECT_EQ(ram[3], 0x05060708u);
    EXPECT_EQ(ram[4], 0xCAFEF00Du);

    // The same row with only 14 bytes of the image writable past the start: word 3 is cut.
    Framebuffer cut = record320();
    cut.width = 4;
    cut.readback(&worker, &target, 4, 1, 2, 0, 0, &library);
    std::vector<uint8_t>& cutRow = memoryOf(cut.uploader.readbackEntries[0].buffer.get());
    std::copy(row.begin(), row.end(), cutRow.begin());
    uint32_t edge[4] = {0, 0, 0, 0xCAFEF00D};
    // With a RAM size of 14, word 3 has only bytes 12 and 13 writable. Only its low half is
    // written (on a little-endian host), and the 2 bytes that are cut are counted in
    // bytesPastImage.
    cut.copyReadbackToRAM(reinterpret_cast<uint8_t*>(edge), 14, 4, 1, 2);
    EXPECT_EQ(edge[2], 0x01020304u);
    EXPECT_EQ(edge[3] & 0xFFFF0000u, 0xCAFE0000u);
    EXPECT_EQ(cut.bytesPastImage, 2u);
}

// Changed bytes of a quarter of the hashed bytes discard (>=); a record never uploaded
// counts all its pixels on its first change.
TEST_F(NullUploads, ChangesOfAQuarterOfTheHashedBytesDiscard) {
    // One case per line: how many pixels the GPU counter reports, whether discarding is on, and
    // whether the record should be discarded.
    struct Case {
        uint32_t changedPixels;
        bool discardEnabled;
        bool discarded;
    };
    // A quarter of the 153600 hashed bytes is 38400 bytes, which is 19200 pixels at 2 bytes each.
    const uint32_t quarter = 320 * 240 * 2 / 4 / 2;
    for (const Case& c : {Case{quarter, true, true}, Case{quarter - 1, true, false}, Case{quarter, false, false}}) {
        Kova::FramebufferManager manager;
        Framebuffer& fb = manager.get(0x100000, 2, 320, 240);
        fb.hashedBytes = 320 * 240 * 2;
        list().begin();
        // A first upload is made so the next one compares; the preset counter then becomes that
        // compare's changed-pixel count.
        fb.uploadRAM(&worker, scratch(fb), rdram + fb.addressStart, fb.hashedBytes, true, &library);
        setWord(fb.uploader.counterBuffer.get(), c.changedPixels);
        std::vector<FramebufferOperation> operations;
        std::vector<uint32_t> discards;
        Framebuffer* records[1] = {&fb};
        manager.uploadChangedRAM(&worker, records, 1, pool, rdram, c.discardEnabled, operations, discards, &library);
        // changedBytes is the pixel count times 2 bytes. For example, 19200 pixels give 38400
        // bytes, which is exactly a quarter and so discards.
        EXPECT_EQ(fb.changedBytes, int32_t(c.changedPixels * 2));
        if (c.discarded) {
            EXPECT_EQ(discards, std::vector<uint32_t>{0x100000});
            EXPECT_TRUE(operations.empty());
        } else {
            EXPECT_TRUE(discards.empty());
            ASSERT_EQ(operations.size(), 1u);
            EXPECT_EQ(operations[0].type, uint32_t(FramebufferOperation::WriteChanges));
            EXPECT_EQ(operations[0].address, 0x100000u);
            // A kept change is queued as one WriteChanges operation, and its id names a texture
            // held by the pool.
            EXPECT_NE(pool.find(operations[0].id), nullptr);
        }
    }

    Kova::FramebufferManager manager;
    Framebuffer& fresh = manager.get(0x100000, 2, 320, 240);
    // The record was never uploaded, so all 76800 pixels count: 153600 bytes, exactly a quarter of
    // 614400. It is discarded.
    fresh.hashedBytes = 4 * 320 * 240 * 2; // drawn wider once; its current rows are a quarter
    std::vector<FramebufferOperation> operations;
    std::vector<uint32_t> discards;
    Framebuffer* records[1] = {&fresh};
    manager.uploadChangedRAM(&worker, records, 1, pool, rdram, true, operations, discards, &library);
    EXPECT_EQ(discards.size(), 1u);
}

// Hands the fixture's worker and shader library to the state, so its checks upload and submit
// through the null back end.
class StateChecks : public NullUploads {
protected:
    void SetUp() override {
        NullUploads::SetUp();
        state->context.framebufferWorker = &worker;
        state->context.shaderLibrary = &library;
    }

    // A framebuffer drawn this frame whose RDRAM hash is stored.
    Framebuffer& tracked(uint32_t address) {
        Framebuffer& fb = state->framebufferManager.get(address, 2, 320, 240);
        fb.hashedBytes = 320 * 240 * 2;
        // The hash is stored from rdram as it is now, so only later writes count as changes.
        state->framebufferManager.storeRAMHashes(rdram);
        return fb;
    }
};

// After tracked, a check is pending. Running it with unchanged RAM submits no GPU work, clears the
// pending flag and takes one snapshot entry for the record.
TEST_F(StateChecks, TheCheckRunsOncePerArmingAndDiscardsAFramebufferSeenChangedFirst) {
    tracked(0x100000);
    ASSERT_TRUE(state->framebufferCheckPending);
    state->checkFramebufferChanges();
    EXPECT_FALSE(state->framebufferCheckPending);
    EXPECT_TRUE(queue().executed.empty()); // nothing changed: no GPU work
    EXPECT_EQ(workload().ramSnapshot.entries.size(), 1u);

    rdram[0x100010] = 0x7F;
    // The write is not noticed here because the check is not pending; the record stays.
    state->checkFramebufferChanges(); // not armed
    EXPECT_NE(state->framebufferManager.find(0x100000), nullptr);

    state->framebufferCheckPending = true;
    // Once re-armed, the check submits once and removes the changed record. Its address goes to
    // framebufferDiscards, with no operation and no changed-framebuffer entry left, and the
    // pending flag is cleared.
    state->checkFramebufferChanges();
    EXPECT_EQ(queue().executed.size(), 1u);
    EXPECT_EQ(state->framebufferManager.find(0x100000), nullptr);
    EXPECT_EQ(state->framebufferDiscards, std::vector<uint32_t>{0x100000});
    EXPECT_TRUE(state->framebufferOperations.empty());
    EXPECT_TRUE(state->changedFramebuffers.empty());
    EXPECT_FALSE(state->framebufferCheckPending);
}

// With extended addressing a framebuffer may lie at the top of the 512 MiB image; the check
// reads only what lies inside (past it the image is not readable).
TEST_F(StateChecks, AFramebufferAtTheTopOfTheImageIsCheckedInside) {
    // Only 0x100 of the record's bytes lie below ReadableRDRAMBytes, so bytesPastImage holds the
    // remaining hashedBytes - 0x100.
    Framebuffer& fb = tracked(Kova::ReadableRDRAMBytes - 0x100);
    EXPECT_EQ(fb.bytesPastImage, fb.hashedBytes - 0x100);
    state->framebufferCheckPending = true;
    // The changed byte lies inside the readable part, so the check sees the change and removes the
    // record.
    rdram[Kova::ReadableRDRAMBytes - 4] = 1;
    state->checkFramebufferChanges();
    EXPECT_EQ(state->framebufferManager.find(Kova::ReadableRDRAMBytes - 0x100), nullptr);
}

TEST_F(StateChecks, TheDisplayedFramebufferIsUploadedOnlyWhenItsRAMChanged) {
    std::mutex mutex;
    std::vector<FramebufferOperation> operations;
    Framebuffer& fb = tracked(0x100000);
    // The displayed record's stored hash still matches RAM, so there is nothing to upload and no
    // GPU work.
    EXPECT_FALSE(state->checkDisplayedFramebuffer(kova_test::viShowing(0x100000), pool, mutex, operations));
    EXPECT_TRUE(queue().executed.empty());

    // Another width than the output's counts as untracked.
    Framebuffer& wide = state->framebufferManager.get(0x200000, 2, 640, 240);
    wide.hashedBytes = 640 * 240 * 2;
    rdram[0x200000] = 1;
    EXPECT_FALSE(state->checkDisplayedFramebuffer(kova_test::viShowing(0x200000), pool, mutex, operations));

    // Changed at every screen update: one write each, and no more than the latest two
    // uploads kept.
    for (uint32_t i = 0; i < 3; i++) {
        // Each pass writes a different word, so the hash differs every time. Each call yields one
        // WriteChanges operation and stores the new hash.
        rdram[0x100000 + i * 4] = uint8_t(i + 1);
        operations.clear();
        EXPECT_TRUE(state->checkDisplayedFramebuffer(kova_test::viShowing(0x100000), pool, mutex, operations));
        ASSERT_EQ(operations.size(), 1u);
        EXPECT_EQ(operations[0].type, uint32_t(FramebufferOperation::WriteChanges));
        EXPECT_EQ(fb.RAMHash, XXH3_64bits(rdram + 0x100000, fb.hashedBytes));
    }
    // Three changed updates in a row still leave at most two upload entries.
    EXPECT_LE(fb.uploader.uploadEntries.size(), 2u);
    // RAM has not changed since the last store, so nothing is uploaded.
    EXPECT_FALSE(state->checkDisplayedFramebuffer(kova_test::viShowing(0x100000), pool, mutex, operations));
}

// The screen update with the present queue (not running: each present counts as shown at
// once) on the null back end.
class ScreenUpdates : public StateChecks {
protected:
    void SetUp() override {
        StateChecks::SetUp();
        state->context.presentQueue = &presents;
        state->context.enhancementConfig->presentationMode =
            Kova::EnhancementConfiguration::PresentationMode::Console;
    }
    // The newest present in the queue.
    const Kova::Present& last() { return presents.presents[presents.lastPresentIndex()]; }

    Kova::PresentQueue presents;
};

// The game wrote into the shown framebuffer below the rows the VI shows: the copy of the
// screen is unchanged, yet the upload alone presents, and its write goes with the present.
TEST_F(ScreenUpdates, AFramebufferTheCPUWroteReachesThePresent) {
    Framebuffer& fb = tracked(0x100000);
    // Hashing 320 * 250 * 2 = 160000 bytes covers 10 rows below the 240 that the VI shows; the
    // hashes are stored again over this larger span.
    fb.hashedBytes = 320 * 250 * 2;
    state->framebufferManager.storeRAMHashes(rdram);
    const Kova::VI vi = kova_test::viShowing(0x100000);
    // The first screen update presents with no framebuffer operation. The second sees no change
    // and does not present.
    ASSERT_TRUE(state->updateScreen(vi, false));
    EXPECT_TRUE(last().framebufferOperations.empty());
    ASSERT_FALSE(state->updateScreen(vi, false));

    // Offset 320 * 245 * 2 = 156800 falls in row 245. That row is hashed but not shown.
    rdram[0x100000 + 320 * 245 * 2] = 0x5A;
    // The changed hash makes the upload present on its own. Its WriteChanges rides with that
    // present, the new hash is stored and one submission runs.
    EXPECT_TRUE(state->updateScreen(vi, false));
    ASSERT_EQ(last().framebufferOperations.size(), 1u);
    EXPECT_EQ(last().framebufferOperations[0].type, uint32_t(FramebufferOperation::WriteChanges));
    EXPECT_EQ(fb.RAMHash, XXH3_64bits(rdram + 0x100000, fb.hashedBytes));
    EXPECT_EQ(queue().executed.size(), 1u);
    // The present's RDRAM copy still holds only the 240 shown rows: 153600 bytes.
    EXPECT_EQ(last().rdramCopy.size(), 320u * 240u * 2u);

    // Nothing changed since: neither uploaded nor presented.
    EXPECT_FALSE(state->updateScreen(vi, false));
    EXPECT_EQ(queue().executed.size(), 1u);
}

// A framebuffer tracked at 640 pixels shown with an output width of 320 is only copied.
TEST_F(ScreenUpdates, ATrackedFramebufferOfAnotherWidthIsOnlyCopied) {
    // The stored hash of this 640-wide record is kept so the next lines can check it is left
    // alone.
    Framebuffer& wide = state->framebufferManager.get(0x100000, 2, 640, 240);
    wide.hashedBytes = 640 * 240 * 2;
    state->framebufferManager.storeRAMHashes(rdram);
    const uint64_t hash = wide.RAMHash;
    rdram[0x100000 + 8] = 0x5A;
    // The screen still presents with a 153600-byte copy, but adds no operation, does no GPU work
    // and leaves the record's hash as stored.
    EXPECT_TRUE(state->updateScreen(kova_test::viShowing(0x100000), false));
    EXPECT_TRUE(last().framebufferOperations.empty());
    EXPECT_EQ(last().rdramCopy.size(), 320u * 240u * 2u);
    EXPECT_EQ(wide.RAMHash, hash);
    EXPECT_TRUE(queue().executed.empty());
}

} // namespace framebuffer_upload_test
