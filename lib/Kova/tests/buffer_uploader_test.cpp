/*
 * Checks the buffer uploader's batch cycle against a null device that records its events,
 * command-list traces, buffer contents and fence counts. The fixture owns a NullDevice and a
 * RenderWorker built on it, and `runBatch` drives one batch: submit, the three recording phases
 * inside one command list, then the wait. Tests read the results by casting the worker's command
 * list and each pair's buffers back to their null types, and compare the traces as strings built
 * from the buffers' labels. The capacity rule is checked directly through `capacityFor`.
 */
#include "kova/render_worker.h"

#include <nerith_null/null_device.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <numeric>

namespace {

using nerith_null::labelOf;
using nerith_null::NullBuffer;
using nerith_null::NullCommandList;
using nerith_null::NullCommandQueue;
using nerith_null::NullDevice;

// `device` is declared before `worker`, so it is built first; the worker is made from `&device`,
// and its queue, list and fence are the first events the device records.
class BufferUploaderTest : public ::testing::Test {
protected:
    NullDevice device;
    Kova::RenderWorker worker{&device, "Test Worker", nerith::RenderCommandListType::DIRECT};

    // These casts hold because every object here is created by the NullDevice.
    NullCommandList& list() { return static_cast<NullCommandList&>(*worker.commandList); }
    static NullBuffer& upload(const Kova::BufferPair& pair) { return static_cast<NullBuffer&>(*pair.uploadBuffer); }
    static NullBuffer& gpu(const Kova::BufferPair& pair) { return static_cast<NullBuffer&>(*pair.gpuBuffer); }

    // submit, then the three recording phases inside one command list, then the wait.
    void runBatch(Kova::BufferUploader& uploader, const std::vector<Kova::BufferUpload>& uploads) {
        uploader.submit(&worker, uploads);
        worker.commandList->begin();
        uploader.recordBarriersBeforeCopy(&worker);
        uploader.recordCopies(&worker);
        uploader.recordBarriersAfterCopy(&worker);
        worker.commandList->end();
        uploader.waitForUploads();
    }
};

TEST(BufferUploaderCapacity, GrowsByHalfInStepsOf256) {
    // The cases fit the need plus half of it (integer halving), rounded up to a multiple of 256
    // with 256 as the least: 171 + 85 = 256 stays 256, 172 + 86 = 258 becomes 512, 1537 + 768 =
    // 2305 becomes 2560, and 0 still gets 256.
    const std::pair<uint64_t, uint64_t> cases[] = {{0, 256},     {1, 256},     {171, 256},   {172, 512},
                                                   {1000, 1536}, {1024, 1536}, {1537, 2560}, {4096, 6144}};
    for (const auto& [required, capacity] : cases) {
        EXPECT_EQ(Kova::BufferUploader::capacityFor(required), capacity) << required;
    }
}

TEST_F(BufferUploaderTest, RenderWorkerCreatesInOrderAndExecutesWithItsFence) {
    // Creation order is queue, list, fence; the numbers after `#` are the device's running object
    // labels.
    const std::vector<std::string> expected = {"create commandQueue#1 type=1", "create commandList#2",
                                               "create fence#3"};
    EXPECT_EQ(device.events(), expected);
    {
        // Leaving the scope ends the list and executes it with the worker's fence: one trace
        // ending in "end", one fence signal and one wait.
        Kova::RenderWorkerScope scope(&worker);
        worker.commandList->dispatch(1, 2, 3);
    }
    auto& queue = static_cast<NullCommandQueue&>(*worker.commandQueue);
    ASSERT_EQ(queue.executed.size(), 1u);
    EXPECT_EQ(queue.executed[0], (nerith_null::NullTrace{"dispatch 1 2 3", "end"}));
    auto& fence = static_cast<nerith_null::NullFence&>(*worker.commandFence);
    EXPECT_EQ(fence.signalCount, 1u);
    EXPECT_EQ(fence.waitCount, 1u);
}

TEST_F(BufferUploaderTest, CopiesDataAndRecordsBarriersAndCopies) {
    std::vector<uint32_t> values(100);
    std::iota(values.begin(), values.end(), 1u);
    Kova::BufferPair pair;
    Kova::BufferUploader uploader(&device);
    // The fields are data, start, end, stride, flags, view formats and the pair. 100 elements of
    // stride 4 make 400 bytes, and 400 + 200 = 600 rounds up to the 768 asserted below.
    runBatch(uploader, {{values.data(),
                         0,
                         100,
                         4,
                         nerith::RenderBufferFlag::STORAGE,
                         {nerith::RenderFormat::R32_UINT, nerith::RenderFormat::R8_UINT},
                         &pair}});

    EXPECT_EQ(pair.capacity, 768u);
    EXPECT_EQ(upload(pair).desc.heapType, nerith::RenderHeapType::UPLOAD);
    // Only the GPU buffer takes the requested flags; the upload buffer is created with none.
    EXPECT_EQ(upload(pair).desc.flags, 0u);
    EXPECT_EQ(gpu(pair).desc.heapType, nerith::RenderHeapType::DEFAULT);
    EXPECT_EQ(gpu(pair).desc.flags, nerith::RenderBufferFlag::STORAGE);
    ASSERT_EQ(pair.views.size(), 2u);
    EXPECT_EQ(static_cast<nerith_null::NullBufferFormattedView&>(*pair.views[1]).format, nerith::RenderFormat::R8_UINT);
    // 400 bytes are the 100 `uint32_t` values, 1 to 100.
    EXPECT_EQ(std::memcmp(upload(pair).memory.data(), values.data(), 400), 0);
    ASSERT_EQ(upload(pair).writtenRanges.size(), 1u);
    EXPECT_EQ(upload(pair).writtenRanges[0].end, 400u);

    const std::string g = labelOf(pair.gpuBuffer.get());
    const std::string u = labelOf(pair.uploadBuffer.get());
    // One batch records barriers on the GPU buffer, the single 400-byte copy from upload offset 0
    // to GPU offset 0, barriers back, and the list's own "end".
    EXPECT_EQ(list().trace,
              (nerith_null::NullTrace{"barriers 4 " + g + ":2", "copyBufferRegion " + g + "+0 " + u + "+0 400",
                                      "barriers 7 " + g + ":1", "end"}));
}

TEST_F(BufferUploaderTest, NullDataCreatesBuffersButRecordsNothing) {
    Kova::BufferPair empty, nullData;
    std::vector<uint8_t> bytes(64, 7);
    Kova::BufferUploader uploader(&device);
    // An empty range (end 0) and null data both still get buffers: 0 bytes give 256, and 40 × 16 =
    // 640 bytes give 640 + 320 = 960, rounded to 1024. Null data never maps the upload buffer, and
    // neither upload records a barrier or a copy.
    runBatch(uploader, {{bytes.data(), 0, 0, 16, 0, {}, &empty}, {nullptr, 0, 40, 16, 0, {}, &nullData}});
    ASSERT_NE(empty.gpuBuffer, nullptr);
    EXPECT_EQ(empty.capacity, 256u);
    ASSERT_NE(nullData.gpuBuffer, nullptr);
    EXPECT_EQ(nullData.capacity, 1024u);
    EXPECT_EQ(upload(nullData).mapCount, 0u);
    EXPECT_EQ(list().trace, (nerith_null::NullTrace{"end"}));
}

TEST_F(BufferUploaderTest, RecreatedPairCopiesFromZeroAndAnExactFitIsKept) {
    std::vector<uint8_t> bytes(2000);
    std::iota(bytes.begin(), bytes.end(), uint8_t(0));
    Kova::BufferPair pair;
    Kova::BufferUploader uploader(&device);
    // 1024 bytes give 1024 + 512 = 1536.
    runBatch(uploader, {{bytes.data(), 0, 1024, 1, 0, {}, &pair}});
    ASSERT_EQ(pair.capacity, 1536u);
    const NullBuffer* firstGpu = &gpu(pair);

    // A need of exactly the capacity keeps the pair and copies only [start, end).
    runBatch(uploader, {{bytes.data(), 1000, 1536, 1, 0, {}, &pair}});
    // The same GPU buffer object means the pair was not recreated.
    EXPECT_EQ(&gpu(pair), firstGpu);
    const std::string g = labelOf(pair.gpuBuffer.get());
    const std::string u = labelOf(pair.uploadBuffer.get());
    // `trace[0]` holds the barriers before the copy, so the copy is `trace[1]`: bytes 1000 up to
    // 1536, that is 536 bytes at the same offset in both buffers.
    EXPECT_EQ(list().trace[1], "copyBufferRegion " + g + "+1000 " + u + "+1000 536");

    // One byte more recreates it at 1.5 times the need, and the whole range is copied
    // although the request starts at 1500.
    runBatch(uploader, {{bytes.data(), 1500, 1537, 1, 0, {}, &pair}});
    // 1537 + 768 = 2305, rounded up to 2560.
    EXPECT_EQ(pair.capacity, 2560u);
    const std::string g2 = labelOf(pair.gpuBuffer.get());
    const std::string u2 = labelOf(pair.uploadBuffer.get());
    EXPECT_NE(g2, g);
    EXPECT_EQ(list().trace[1], "copyBufferRegion " + g2 + "+0 " + u2 + "+0 1537");
    EXPECT_EQ(std::memcmp(upload(pair).memory.data(), bytes.data(), 1537), 0);
    // The old buffers are gone.
    EXPECT_NE(std::find(device.events().begin(), device.events().end(), "destroy " + g), device.events().end());
}

TEST_F(BufferUploaderTest, RefusedBuffersLeaveThePairEmptyAndAreRetried) {
    std::vector<uint8_t> bytes(100, 3);
    Kova::BufferPair pair;
    Kova::BufferUploader uploader(&device);
    // With creation refused, the pair keeps null buffers and no views, and nothing is recorded;
    // the null `gpuBuffer` is what makes the next batch try again.
    device.failBufferCreation = true;
    runBatch(uploader, {{bytes.data(), 0, 100, 1, 0, {nerith::RenderFormat::R8_UINT}, &pair}});
    EXPECT_EQ(pair.gpuBuffer, nullptr);
    EXPECT_EQ(pair.uploadBuffer, nullptr);
    EXPECT_TRUE(pair.views.empty());
    EXPECT_EQ(list().trace, (nerith_null::NullTrace{"end"}));

    device.failBufferCreation = false;
    runBatch(uploader, {{bytes.data(), 0, 100, 1, 0, {nerith::RenderFormat::R8_UINT}, &pair}});
    ASSERT_NE(pair.gpuBuffer, nullptr);
    EXPECT_EQ(pair.views.size(), 1u);
    EXPECT_EQ(upload(pair).memory[99], 3);
}

TEST_F(BufferUploaderTest, WaitWithoutSubmitReturnsAtOnce) {
    Kova::BufferUploader uploader(&device);
    // Without a submit, the wait returns and the three recording phases add nothing. `end` is
    // never called here, so the trace stays fully empty.
    uploader.waitForUploads();
    worker.commandList->begin();
    uploader.recordBarriersBeforeCopy(&worker);
    uploader.recordCopies(&worker);
    uploader.recordBarriersAfterCopy(&worker);
    EXPECT_TRUE(list().trace.empty());
}

// Destruction must end the thread whether it has started, is waiting, or never ran.
TEST_F(BufferUploaderTest, DestroyedPromptlyInEveryState) {
    // A destructor that never returns cannot be waited out; the process ends instead.
    const auto destroyWithin = [](auto make) {
        // A future from `std::async` blocks in its destructor until the task ends, so a hung
        // destructor could not be abandoned by returning; `_Exit` ends the process without running
        // that destructor.
        auto done = std::async(std::launch::async, make);
        if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            std::fprintf(stderr, "a buffer uploader's destructor did not return\n");
            std::fflush(stderr);
            std::_Exit(1);
        }
        return true;
    };
    // Repeated immediate destruction gives the uploader's thread many chances to be caught before
    // it has started.
    for (int i = 0; i < 200; i++) {
        ASSERT_TRUE(destroyWithin([this] { Kova::BufferUploader uploader(&device); })) << i;
    }
    ASSERT_TRUE(destroyWithin([this] {
        Kova::BufferUploader uploader(&device);
        // The sleep lets the thread reach its wait before destruction.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }));
    std::vector<uint8_t> bytes(32, 1);
    Kova::BufferPair pair;
    ASSERT_TRUE(destroyWithin([&] {
        Kova::BufferUploader uploader(&device);
        // Destruction after a finished submit and wait.
        uploader.submit(&worker, {{bytes.data(), 0, 32, 1, 0, {}, &pair}});
        uploader.waitForUploads();
    }));
}

} // namespace
