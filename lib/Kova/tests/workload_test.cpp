/*
 * Exercises the Kova workload pipeline against a null render device. A Workload is reset, then
 * begun each frame. It gathers draw arrays and framebuffer pairs, then turns the appended array
 * ranges into upload entries and output buffers. The address multimap is checked against
 * std::multimap, and the four-slot WorkloadQueue is checked for its cursor handoff between
 * producer and consumer. The FramebufferManager is checked for per-frame height growth, overlap
 * lookups by write timestamp and RAM-hash change detection. Each test builds its own objects, so
 * no state carries between tests.
 */
#include <kova/framebuffer_manager.h>
#include <kova/workload.h>

#include <nerith_null/null_device.h>

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <thread>
#include <vector>

namespace {

using Kova::DrawCall;
using Kova::FramebufferPair;
using Kova::Projection;
using Kova::Workload;

// These sizes are checked at compile time, so any field change that alters a record's byte size
// stops the build here.
static_assert(sizeof(Kova::RDPParams) == 128);
static_assert(sizeof(Kova::SceneLight) == 80);
static_assert(sizeof(Kova::MaterialRecord) == 108);

// The cycle type goes at bit 52 of otherMode, above the 32-bit low word. For example, cycleType 3
// with low word 0x30 gives 0x0030000000000030. The default scissor is the value-initialized
// rectangle.
DrawCall callWith(uint32_t otherModeLow, uint32_t cycleType, Kova::QuarterPixelRect scissor = {}) {
    DrawCall call;
    call.otherMode = (uint64_t(cycleType) << 52) | otherModeLow;
    call.scissor = scissor;
    call.triangleCount = 1;
    return call;
}

// After reset, one framebuffer pair is allocated but pairCount stays 0. The draw data then holds
// one world transform and the default clip ratios and transform group.
TEST(WorkloadTest, ResetKeepsOnePairAndTheDefaultRecords) {
    Workload workload;
    workload.reset();
    EXPECT_EQ(workload.framebufferPairs.size(), 1u);
    EXPECT_EQ(workload.pairCount, 0u);
    EXPECT_EQ(workload.currentFramebufferPairIndex(), 0u);
    EXPECT_EQ(workload.drawData.worldTransforms.size(), 1u);
    EXPECT_EQ(workload.drawData.viewportClipRatios, (std::vector<int16_t>{1, 1, -1, -1}));
    EXPECT_EQ(workload.drawData.transformGroups[0].id, 0xFFFFFFFFu);
    EXPECT_EQ(workload.drawData.transformGroups[0].position, 2);

    // Filling the array before begin lets the test check that begin empties it but keeps its
    // capacity. It also checks that begin stamps the frame and zeroes the call count.
    workload.drawData.posFloats.assign(30, 1.0f);
    workload.drawCallCount = 4;
    workload.begin(17);
    EXPECT_EQ(workload.submissionFrame, 17u);
    EXPECT_TRUE(workload.drawData.posFloats.empty());
    EXPECT_GE(workload.drawData.posFloats.capacity(), 30u);
    EXPECT_EQ(workload.drawCallCount, 0u);
}

// Two values are stored under key 5 so the test can show they come back in the order they were
// inserted (1 before 3). Iteration is sorted by key, and count on an absent key is 0.
TEST(WorkloadTest, AddressMapKeepsKeyOrderAndInsertionOrderOfEqualKeys) {
    Kova::AddressMultimap map;
    map.emplace(5, 1);
    map.emplace(3, 2);
    map.emplace(5, 3);
    map.emplace(4, 4);
    const std::vector<Kova::AddressMultimap::Entry> entries(map.begin(), map.end());
    EXPECT_EQ(entries, (std::vector<Kova::AddressMultimap::Entry>{{3, 2}, {4, 4}, {5, 1}, {5, 3}}));
    std::vector<uint32_t> values;
    map.forEach(5, [&](uint32_t value) { values.push_back(value); });
    EXPECT_EQ(values, (std::vector<uint32_t>{1, 3}));
    EXPECT_EQ(map.count(6), 0u);
}

// Inserts in any key order, lookups in between (the unsorted tail scanned, then merged once
// it is long), against an ordered multimap.
TEST(WorkloadTest, AddressMapAnswersLikeAnOrderedMultimap) {
    // The fixed seed makes the sequence repeatable, so a failure reported at a given step recurs
    // at that same step.
    std::mt19937 rng(137);
    Kova::AddressMultimap map;
    std::multimap<uint32_t, uint32_t> model;
    for (uint32_t step = 0; step < 5000; step++) {
        // Mostly rising keys, as a frame loads its matrices, with runs of a few old ones.
        const uint32_t key = rng() % 4 == 0 ? rng() % 16 : step / 8;
        map.emplace(key, step);
        model.emplace(key, step);
        if (rng() % 3 == 0) {
            // Half the lookups ask for the key just inserted. The rest ask for any key below 32,
            // which also reaches keys that hold no entries.
            const uint32_t asked = rng() % 2 == 0 ? key : rng() % 32;
            std::vector<uint32_t> values, expected;
            map.forEach(asked, [&](uint32_t value) { values.push_back(value); });
            const auto [first, last] = model.equal_range(asked);
            for (auto it = first; it != last; ++it) {
                expected.push_back(it->second);
            }
            // ASSERT stops the test at the first mismatch, and the message names the step and the
            // key.
            ASSERT_EQ(values, expected) << "step " << step << " key " << asked;
        }
    }
    // A full iteration after all 5000 inserts must match the model's sorted order. After that,
    // clear must leave the map empty and still usable.
    const std::vector<Kova::AddressMultimap::Entry> entries(map.begin(), map.end());
    EXPECT_EQ(entries, (std::vector<Kova::AddressMultimap::Entry>(model.begin(), model.end())));
    map.clear();
    EXPECT_EQ(map.size(), 0u);
    map.emplace(2, 0);
    EXPECT_EQ(map.count(2), 1u);
}

// The first add returns true and fills the slot that reset left in place. The second returns false
// because that pair is still empty, so its address and width are overwritten and pairCount stays
// 1.
TEST(WorkloadTest, EmptyLastPairIsReused) {
    Workload workload;
    workload.reset();
    EXPECT_TRUE(workload.addFramebufferPair(0x100, 0, 2, 320, 0x200));
    EXPECT_FALSE(workload.addFramebufferPair(0x300, 0, 3, 640, 0x400));
    EXPECT_EQ(workload.pairCount, 1u);
    EXPECT_EQ(workload.framebufferPairs[0].colorImageAddress, 0x300u);
    EXPECT_EQ(workload.framebufferPairs[0].colorImageWidth, 640u);

    // A pair with only an operation is not empty.
    workload.framebufferPairs[0].startOperations.push_back({Kova::FramebufferOperation::WriteChanges, 0x300, 1});
    // Once the pair holds an operation, a new pair is started, so pairCount becomes 2 and the
    // current index moves to 1.
    EXPECT_TRUE(workload.addFramebufferPair(0x500, 0, 2, 320, 0x600));
    EXPECT_EQ(workload.pairCount, 2u);
    EXPECT_EQ(workload.currentFramebufferPairIndex(), 1u);
}

// fillOnly is 1 after a cycle-type-3 call under a rectangle projection. It drops to 0 after a call
// under a perspective projection, and a later rectangle projection does not restore it.
TEST(WorkloadTest, PairCountsCallsAndKeepsFillOnlyForFillRectangles) {
    FramebufferPair pair;
    pair.reset();
    EXPECT_FALSE(pair.lastProjectionIs(0, Projection::Rectangle));
    EXPECT_EQ(pair.addProjection(0, Projection::Rectangle), 0u);
    EXPECT_TRUE(pair.lastProjectionIs(0, Projection::Rectangle));
    pair.addDrawCall(callWith(0, 3, {0, 0, 40, 40}));
    EXPECT_EQ(pair.fillOnly, 1);
    // An inverted scissor leaves the projection's scissor alone.
    pair.addDrawCall(callWith(0x30, 3, Kova::QuarterPixelRect::resetState()));
    EXPECT_EQ(pair.lastProjection().scissor, Kova::QuarterPixelRect(0, 0, 40, 40));
    // Only the sum is checked: the call with low word 0x30 adds to the depth counters, for a total
    // of 2.
    EXPECT_EQ(pair.depthRead + pair.depthWrite, 2);
    EXPECT_EQ(pair.addProjection(1, Projection::Perspective), 1u);
    pair.addDrawCall(callWith(0, 3));
    EXPECT_EQ(pair.fillOnly, 0);
    pair.addProjection(0, Projection::Rectangle);
    pair.addDrawCall(callWith(0, 3));
    EXPECT_EQ(pair.fillOnly, 0);
    // All four calls used cycle type 3, so both the total and cycleTypeCalls[3] are 4. Index 9
    // gets the fallback reason text.
    EXPECT_EQ(pair.drawCallCount, 4u);
    EXPECT_EQ(pair.cycleTypeCalls[3], 4u);
    EXPECT_STREQ(FramebufferPair::flushReasonText(9), "No valid reason provided.");
}

// Each case builds a fresh pair with one projection of the given type and the given number of
// identical calls. Within this table, low words that differ only in bit 0x4000 give opposite
// results under cycle types 0 and 1, but 0x0C844000 is still a candidate under cycle type 3.
TEST(WorkloadTest, PresentCandidates) {
    struct Case {
        uint32_t type;
        uint32_t calls;
        uint32_t low;
        uint32_t cycle;
        bool candidate;
    } cases[] = {
        {Projection::Rectangle, 2, 0x0C840000, 0, true},
        {Projection::Perspective, 1, 0x0C840000, 0, true},
        // One-cycle needs force blend for its single cycle to blend.
        {Projection::Rectangle, 1, 0x0C840000, 0, true},
        {Projection::Rectangle, 1, 0x0C844000, 0, false},
        {Projection::Rectangle, 1, 0x0C840000, 1, false},
        {Projection::Rectangle, 1, 0x03214000, 1, false},
        {Projection::Rectangle, 1, 0x03210000, 1, true},
        {Projection::Rectangle, 1, 0x0C844000, 3, true},
    };
    for (const Case& c : cases) {
        FramebufferPair pair;
        pair.reset();
        pair.addProjection(0, c.type);
        for (uint32_t i = 0; i < c.calls; i++) {
            pair.addDrawCall(callWith(c.low, c.cycle));
        }
        // std::hex makes a failing low word print in hex, the same form as the table.
        EXPECT_EQ(pair.isPresentCandidate(), c.candidate) << std::hex << c.low << " cycle " << c.cycle;
    }
}

// Three arrays are filled, and updateDrawRanges turns their sizes into the ranges that
// drawDataUploads reports.
TEST(WorkloadTest, UploadsTheAppendedRangesThroughTheTable) {
    nerith_null::NullDevice device;
    Kova::RenderWorker worker(&device, "Test", nerith::RenderCommandListType::DIRECT);
    Kova::BufferUploader uploader(&device);
    Workload workload;
    workload.reset();
    workload.drawData.posFloats.assign(30, 2.0f);
    workload.drawData.colBytes.assign(40, 7);
    workload.drawData.worldIndices.assign(10, 1);
    workload.updateDrawRanges();

    const std::vector<Kova::BufferUpload> uploads = workload.drawDataUploads(false);
    ASSERT_EQ(uploads.size(), size_t(Workload::UploadCount));
    // Positions end at 30, which is an element count, not a byte count.
    EXPECT_EQ(uploads[0].end, 30u);
    EXPECT_EQ(uploads[4].formats,
              (std::vector<nerith::RenderFormat>{nerith::RenderFormat::R8_UINT, nerith::RenderFormat::R8_SINT}));
    EXPECT_EQ(uploads[4].bufferFlags, 0x14u);
    EXPECT_EQ(uploads[6].formats, std::vector<nerith::RenderFormat>{nerith::RenderFormat::R16_UINT});
    EXPECT_EQ(uploads[11].bufferFlags, 0x6u);
    // Passing true adds 0x40 to entry 11's flags, turning 0x6 into 0x46.
    EXPECT_EQ(workload.drawDataUploads(true)[11].bufferFlags, 0x46u);
    // Table entries and draw buffers are not numbered alike: entry 15 writes buffer 17 and entry
    // 22 writes buffer 29.
    EXPECT_EQ(uploads[15].target, &workload.drawBuffers[17]);
    // Entry 16 ends at 1 without being filled here, from the one default record that reset leaves.
    EXPECT_EQ(uploads[16].end, 1u);
    EXPECT_EQ(uploads[22].target, &workload.drawBuffers[29]);

    workload.uploadDrawData(&worker, &uploader);
    worker.commandList->begin();
    uploader.recordCopies(&worker);
    worker.commandList->end();
    uploader.waitForUploads();
    // Copies of the arrays that hold data, in table order: positions (120 bytes), colours
    // (40), world indices (20) and the default viewport (24).
    std::vector<std::string> copies;
    // rfind with position 0 works as a prefix test. The last space-separated token of each
    // matching trace line is the copy size.
    for (const std::string& line : static_cast<nerith_null::NullCommandList&>(*worker.commandList).trace) {
        if (line.rfind("copyBufferRegion", 0) == 0) {
            copies.push_back(line.substr(line.rfind(' ') + 1));
        }
    }
    EXPECT_EQ(copies, (std::vector<std::string>{"120", "40", "20", "24"}));
    // Buffer 0 gets capacity 256 even though only 120 bytes were copied into it.
    EXPECT_EQ(workload.drawBuffers[0].capacity, 256u);
    ASSERT_EQ(workload.drawBuffers[4].views.size(), 2u);

    // After marking, only what is appended next is uploaded.
    workload.markDrawDataUploaded();
    workload.drawData.posFloats.resize(36, 3.0f);
    workload.updateDrawRanges();
    const std::vector<Kova::BufferUpload> next = workload.drawDataUploads(false);
    // The new range begins at 30, where the marked upload ended, and stops at the new size of 36.
    EXPECT_EQ(next[0].start, 30u);
    EXPECT_EQ(next[0].end, 36u);
    // The colour bytes did not grow after marking, so their entry carries no data.
    EXPECT_FALSE(next[4].hasData());
}

TEST(WorkloadTest, OutputBuffersGrowWithHeadroomAndNeverShrink) {
    nerith_null::NullDevice device;
    Kova::RenderWorker worker(&device, "Test", nerith::RenderCommandListType::DIRECT);
    Workload workload;
    workload.reset();
    workload.ensureOutputBuffers(&worker);
    // With no world indices, no output buffer is created yet.
    EXPECT_EQ(workload.outputBuffers[0].buffer, nullptr);

    workload.drawData.worldIndices.assign(10, 0);
    workload.ensureOutputBuffers(&worker);
    // Ten indices produce buffer 0 with capacity 256, flags 0x205 and the default heap. Buffer 6
    // stays null while vertexTestZIndexCount is 0.
    ASSERT_NE(workload.outputBuffers[0].buffer, nullptr);
    EXPECT_EQ(workload.outputBuffers[0].capacity, 256u);
    const auto& first = static_cast<nerith_null::NullBuffer&>(*workload.outputBuffers[0].buffer);
    EXPECT_EQ(first.desc.flags, 0x205u);
    EXPECT_EQ(first.desc.heapType, nerith::RenderHeapType::DEFAULT);
    EXPECT_EQ(workload.outputBuffers[6].buffer, nullptr);

    workload.drawData.worldIndices.assign(100, 0);
    workload.vertexTestZIndexCount = 3;
    // Growing to 100 indices raises buffers 0 and 1 to 2560 and 1280. A nonzero
    // vertexTestZIndexCount creates buffer 6 with flags 0x206.
    workload.ensureOutputBuffers(&worker);
    EXPECT_EQ(workload.outputBuffers[0].capacity, 2560u);
    EXPECT_EQ(workload.outputBuffers[1].capacity, 1280u);
    EXPECT_EQ(workload.outputBuffers[6].capacity, 256u);
    EXPECT_EQ(static_cast<nerith_null::NullBuffer&>(*workload.outputBuffers[6].buffer).desc.flags, 0x206u);

    workload.drawData.worldIndices.assign(5, 0);
    workload.ensureOutputBuffers(&worker);
    // Dropping to 5 indices keeps the capacity at 2560.
    EXPECT_EQ(workload.outputBuffers[0].capacity, 2560u);
}

// A new queue starts with readCursor 0 and releaseCursor 3, one slot behind 0 in a ring of four.
// repeatLastWorkload moves readCursor onto that last slot.
TEST(WorkloadQueueTest, RingOfFour) {
    Kova::WorkloadQueue queue;
    EXPECT_EQ(queue.readCursor, 0u);
    EXPECT_EQ(queue.releaseCursor, 3u);
    EXPECT_EQ(queue.lastWorkloadIndex(), 3u);
    queue.repeatLastWorkload();
    EXPECT_EQ(queue.readCursor, 3u);

    queue.running = true;
    queue.submitCurrentWorkload();
    queue.submitCurrentWorkload();
    EXPECT_EQ(queue.writeCursor, 2u);
    // The third submission waits until the consumer releases a slot.
    std::thread consumer([&queue] {
        // The consumer moves releaseCursor under ringMutex, the same lock that guards the cursor
        // the blocked submission waits on. It advances from 3 to 0 by wrapping modulo Size.
        std::lock_guard<std::mutex> lock(queue.ringMutex);
        queue.releaseCursor = (queue.releaseCursor + 1) % Kova::WorkloadQueue::Size;
    });
    queue.submitCurrentWorkload();
    consumer.join();
    EXPECT_EQ(queue.writeCursor, 3u);
    EXPECT_EQ(queue.releaseCursor, 0u);
}

// running is never set here, so no submission blocks. After nine submissions writeCursor is 9 mod
// 4 = 1, and releaseCursor trails one slot behind it at 0.
TEST(WorkloadQueueTest, WithoutConsumerSubmittedSlotsCountAsProcessed) {
    Kova::WorkloadQueue queue;
    for (uint32_t i = 0; i < 9; i++) {
        queue.submitCurrentWorkload();
    }
    EXPECT_EQ(queue.writeCursor, 1u);
    EXPECT_EQ(queue.releaseCursor, 0u);
}

TEST(FramebufferManagerTest, HeightsGrowWithinAFrame) {
    Kova::FramebufferManager manager;
    // The returned reference is kept, and later calls with the same address update that same
    // record.
    Kova::Framebuffer& record = manager.get(0x1000, 2, 320, 120);
    manager.get(0x1000, 2, 320, 240);
    EXPECT_EQ(record.height, 240u);
    // addressEnd is the start plus rows times the row size: 0x1000 + 320 × 2 × 240, where 2 is the
    // per-pixel size passed in.
    EXPECT_EQ(record.addressEnd, 0x1000u + 640 * 240);
    // A smaller height within the same frame does not shrink the record.
    manager.get(0x1000, 2, 320, 100);
    EXPECT_EQ(record.height, 240u);
    EXPECT_EQ(record.widthChanged, 0);

    record.rowsUploaded = 50;
    // A width change sets widthChanged, resets maxHeight to the new height of 100 and zeroes
    // rowsUploaded.
    manager.get(0x1000, 2, 160, 100);
    EXPECT_EQ(record.widthChanged, 1);
    EXPECT_EQ(record.maxHeight, 100u);
    EXPECT_EQ(record.rowsUploaded, 0u);

    manager.get(0x1000, 2, 160, 200);
    manager.resetFrameCounters();
    // After resetFrameCounters, height follows the next request (100) instead of the earlier 200.
    EXPECT_EQ(manager.get(0x1000, 2, 160, 100).height, 100u);
}

TEST(FramebufferManagerTest, OverlapsAndLatestWrites) {
    Kova::FramebufferManager manager;
    // 16 × 16 × 2 = 0x200 bytes, which gives the ranges noted for a and b.
    Kova::Framebuffer& a = manager.get(0x1000, 2, 16, 16); // [0x1000, 0x1200)
    Kova::Framebuffer& b = manager.get(0x1100, 2, 16, 16); // [0x1100, 0x1300)
    Kova::Framebuffer& c = manager.get(0x4000, 2, 16, 16);
    // nextWriteTimestamp counts up from 1, so b is newer than a.
    a.writeTimestamp = manager.nextWriteTimestamp();
    b.writeTimestamp = manager.nextWriteTimestamp();
    EXPECT_EQ(b.writeTimestamp, 2u);
    // Both a and b overlap the first query, and b wins as the newer write. The second query ends
    // at 0x1100, where b begins, so only a matches.
    EXPECT_EQ(manager.findLatestOverlapping(0x1000, 0x1400), &b);
    EXPECT_EQ(manager.findLatestOverlapping(0x1000, 0x1100), &a);
    // Half-open ranges: the byte at addressEnd belongs to nothing.
    EXPECT_EQ(manager.findLatestOverlapping(0x4200, 0x4201), nullptr);

    // Only records other than the one passed in are flagged: b overlaps a's range, while a itself
    // and the distant c stay unflagged.
    manager.markOverlapping(a, 0x1000, 0x1200);
    EXPECT_EQ(a.overlapped, 0);
    EXPECT_EQ(b.overlapped, 1);
    EXPECT_EQ(c.overlapped, 0);

    // The unknown address 0x9999 is ignored, and a survives the discard.
    manager.discardFramebuffers({0x1100, 0x9999});
    EXPECT_EQ(manager.find(0x1100), nullptr);
    EXPECT_NE(manager.find(0x1000), nullptr);
}

TEST(FramebufferManagerTest, RamHashesFindChangedFramebuffers) {
    std::vector<uint8_t> memory(0x10000, 0);
    Kova::FramebufferManager manager;
    Kova::Framebuffer& record = manager.get(0x1000, 2, 16, 4);
    // Only the first 128 bytes are hashed, so the change at offset 127 is the last byte still
    // covered.
    record.hashedBytes = 128;
    manager.storeRAMHashes(memory.data());

    std::vector<Kova::Framebuffer*> changed;
    manager.collectChangedRAM(memory.data(), changed, true);
    EXPECT_TRUE(changed.empty());
    memory[0x1000 + 127] = 1;
    // With true, the changed record is reported once. The repeat call with the same memory finds
    // nothing, and the vector holds only that call's results.
    manager.collectChangedRAM(memory.data(), changed, true);
    EXPECT_EQ(changed, std::vector<Kova::Framebuffer*>{&record});
    manager.collectChangedRAM(memory.data(), changed, true);
    EXPECT_TRUE(changed.empty());

    Kova::RDRAMSnapshot snapshot;
    // The snapshot takes one entry tagged with pair index 3, copies the 128 hashed bytes and
    // includes the changed byte.
    manager.snapshotRAM(snapshot, memory.data(), 3);
    ASSERT_EQ(snapshot.entries.size(), 1u);
    EXPECT_EQ(snapshot.entries[0].pairIndex, 3u);
    EXPECT_EQ(snapshot.used, 128u);
    EXPECT_EQ(snapshot.bytes[127], 1);
}

} // namespace
