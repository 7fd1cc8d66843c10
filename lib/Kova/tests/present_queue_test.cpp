#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <imgui.h>

#include <kova/testing/headless_imgui.h>

#include <nerith_null/null_device.h>

#include <kova/frame_interpolation.h>
#include <kova/present_queue.h>
#include <kova/queue_shared_state.h>
#include <kova/shader_library.h>
#include <kova/state.h>
#include <kova/workload.h>
#include <kova/render_target.h>
#include <kova/render_worker.h>

#include "vi_fixture.h"

namespace {

using Kova::PresentQueue;

// A swap chain of two null textures; `empty` stands for a minimised window. Each call
// notes its thread: the swap chain belongs to the present thread, which resizes it.
class FakeSwapChain final : public nerith::RenderSwapChain {
public:
    explicit FakeSwapChain(nerith::RenderDevice* device) {
        nerith::RenderTextureDesc desc;
        desc.dimension = nerith::RenderTextureDimension::TEXTURE_2D;
        desc.width = 64;
        desc.height = 48;
        desc.depth = 1;
        desc.mipLevels = 1;
        desc.format = nerith::RenderFormat::B8G8R8A8_UNORM;
        for (auto& texture : textures) {
            texture = device->createTexture(desc);
        }
    }
    bool present(uint32_t, nerith::RenderCommandSemaphore**, uint32_t) override {
        note();
        presents++;
        return true;
    }
    void wait() override { note(); }
    bool resize() override {
        note();
        resizes++;
        resizeWanted = false;
        return true;
    }
    bool needsResize() const override {
        note();
        return resizeWanted;
    }
    void setVsyncEnabled(bool) override { note(); }
    bool isVsyncEnabled() const override {
        note();
        return true;
    }
    uint32_t getWidth() const override {
        note();
        return empty ? 0 : 64;
    }
    uint32_t getHeight() const override {
        note();
        return empty ? 0 : 48;
    }
    nerith::RenderTexture* getTexture(uint32_t index) override {
        note();
        return textures[index].get();
    }
    uint32_t getTextureCount() const override {
        note();
        return 2;
    }
    bool acquireTexture(nerith::RenderCommandSemaphore*, uint32_t* index) override {
        note();
        *index = acquired++ % 2;
        return true;
    }
    nerith::RenderWindow getWindow() const override {
        note();
        return {};
    }
    bool isEmpty() const override {
        note();
        return empty;
    }
    uint32_t getRefreshRate() const override {
        note();
        return refreshRate;
    }

    size_t callingThreads() const {
        std::lock_guard<std::mutex> lock(callersMutex);
        return callers.size();
    }

    std::unique_ptr<nerith::RenderTexture> textures[2];
    std::atomic<bool> empty{false};
    std::atomic<bool> resizeWanted{false};
    std::atomic<int> presents{0};
    std::atomic<int> resizes{0};
    uint32_t refreshRate = 0;
    uint32_t acquired = 0;

private:
    void note() const {
        std::lock_guard<std::mutex> lock(callersMutex);
        callers.insert(std::this_thread::get_id());
    }
    mutable std::mutex callersMutex;
    mutable std::set<std::thread::id> callers;
};

struct PresentFixture : ::testing::Test {
    nerith_null::NullDevice device;
    Kova::RenderWorker worker{&device, "Present Graphics", nerith::RenderCommandListType::DIRECT};
    FakeSwapChain swapChain{&device};
    std::atomic<int> uiDraws{0};
    PresentQueue queue;

    void start(Kova::QueueSharedState* shared = nullptr, Kova::ShaderLibrary* library = nullptr) {
        Kova::PresentQueueSetup setup;
        setup.sharedQueueState = shared;
        setup.shaderLibrary = library;
        setup.device = &device;
        setup.swapChain = &swapChain;
        setup.worker = &worker;
        setup.drawUi = [this](nerith::RenderCommandList* list, nerith::RenderFramebuffer* framebuffer) {
            EXPECT_NE(list, nullptr);
            EXPECT_NE(framebuffer, nullptr);
            uiDraws++;
        };
        queue.start(setup);
    }

    void publish(uint64_t id, bool paused = false) {
        Kova::Present& present = queue.currentPresent();
        present.presentId = id;
        present.paused = paused;
        queue.submitCurrentPresent();
    }

    uint32_t readCursor() {
        std::lock_guard<std::mutex> lock(queue.cursorMutex);
        return queue.readCursor;
    }
    uint32_t releaseCursor() {
        std::lock_guard<std::mutex> lock(queue.cursorMutex);
        return queue.releaseCursor;
    }
};

TEST_F(PresentFixture, OnlyTheNewestPendingPresentIsShownAndIdsAdvance) {
    start();
    std::unique_lock<std::mutex> busy(queue.presentMutex);
    publish(1);
    // The thread has taken present 1 and waits to handle it.
    while (readCursor() != 1) {
        std::this_thread::yield();
    }
    publish(2);
    publish(3);
    busy.unlock();
    queue.waitForPresentId(3);
    queue.waitForIdle();
    EXPECT_EQ(queue.getPresentedId(), 3u);
    // 1 was alone when taken; 2 was followed by 3 and skipped.
    EXPECT_EQ(uiDraws.load(), 2);
    EXPECT_EQ(swapChain.presents.load(), 2);
    EXPECT_EQ(releaseCursor(), 3u);
}

TEST_F(PresentFixture, MinimisedWindowSkipsPresentsButReleasesAndAdvances) {
    swapChain.empty = true;
    start();
    for (uint64_t id = 1; id <= 6; id++) {
        publish(id);
    }
    queue.waitForPresentId(6);
    queue.waitForIdle();
    EXPECT_EQ(queue.getPresentedId(), 6u);
    EXPECT_EQ(uiDraws.load(), 0);
    EXPECT_EQ(swapChain.presents.load(), 0);
    EXPECT_EQ(releaseCursor(), 6u % PresentQueue::Size);
}

TEST_F(PresentFixture, PausedPresentIsShownButNotReleased) {
    start();
    publish(1, true);
    queue.waitForPresentId(1);
    queue.waitForIdle();
    EXPECT_EQ(uiDraws.load(), 1);
    EXPECT_EQ(releaseCursor(), 0u);
    // Shown again after repeating it.
    queue.repeatLastPresent();
    while (uiDraws.load() != 2) {
        std::this_thread::yield();
    }
    queue.waitForIdle();
    EXPECT_EQ(releaseCursor(), 0u);
}

TEST_F(PresentFixture, RepeatAfterTheFirstSlotGoesBackToTheLast) {
    EXPECT_EQ(queue.writeCursor, 0u);
    queue.repeatLastPresent();
    EXPECT_EQ(queue.readCursor, 3u);
    EXPECT_EQ(queue.lastPresentIndex(), 3u);
}

TEST_F(PresentFixture, StoppedQueueCountsPresentsAsShown) {
    // Nobody consumes: the producer must never wait for room.
    for (uint64_t id = 1; id <= 9; id++) {
        publish(id);
    }
    EXPECT_EQ(queue.getPresentedId(), 9u);
    queue.waitForPresentId(9);
}

TEST_F(PresentFixture, WaitersAndAWaitingProducerReturnWhenTheQueueStops) {
    // A consumer that never takes anything: the ring fills up.
    queue.running = true;
    publish(1);
    publish(2);
    publish(3);
    std::atomic<bool> producerDone{false};
    std::atomic<bool> waiterDone{false};
    std::thread producer([&] {
        publish(4);
        producerDone = true;
    });
    std::thread waiter([&] {
        queue.waitForPresentId(1);
        waiterDone = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(producerDone.load());
    EXPECT_FALSE(waiterDone.load());
    queue.stop();
    producer.join();
    waiter.join();
    EXPECT_TRUE(producerDone.load());
    EXPECT_TRUE(waiterDone.load());
}

TEST_F(PresentFixture, ProducerWaitingForRoomContinuesWhenASlotIsReleased) {
    start();
    std::unique_lock<std::mutex> busy(queue.presentMutex);
    publish(1);
    while (readCursor() != 1) {
        std::this_thread::yield();
    }
    publish(2);
    publish(3);
    std::atomic<bool> producerDone{false};
    std::thread producer([&] {
        publish(4);
        producerDone = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(producerDone.load());
    busy.unlock();
    producer.join();
    queue.waitForPresentId(4);
    EXPECT_EQ(queue.getPresentedId(), 4u);
}

// The workload thread waits for presents and the present thread for workloads: stopping
// the workload queue ends both waits, so that shutdown cannot hang on either.
TEST_F(PresentFixture, StoppingTheWorkloadQueueEndsBothThreadsWaits) {
    nerith_null::NullInterface renderInterface;
    Kova::ShaderLibrary library(false, false);
    library.setup(&renderInterface, &device);
    Kova::RenderWorker workloadWorker(&device, "Workload Graphics", nerith::RenderCommandListType::DIRECT);
    Kova::QueueSharedState shared;
    Kova::WorkloadQueue workloads;
    Kova::WorkloadQueueSetup workloadSetup;
    workloadSetup.device = &device;
    workloadSetup.worker = &workloadWorker;
    workloadSetup.presentQueue = &queue;
    workloadSetup.sharedQueueState = &shared;
    workloadSetup.shaderLibrary = &library;
    workloads.start(workloadSetup);

    Kova::PresentQueueSetup setup;
    setup.device = &device;
    setup.swapChain = &swapChain;
    setup.worker = &worker;
    setup.workloadQueue = &workloads;
    setup.sharedQueueState = &shared;
    queue.start(setup);

    // A workload whose present never comes, and a present whose workload is never drawn.
    workloads.currentWorkload().presentId = 5;
    workloads.submitCurrentWorkload();
    Kova::Present& present = queue.currentPresent();
    present.presentId = 1;
    present.workloadId = 9;
    queue.submitCurrentPresent();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(queue.getPresentedId(), 0u);

    workloads.stop();
    EXPECT_EQ(workloads.getProcessedId(), 0u);
    queue.waitForPresentId(1);
    EXPECT_EQ(queue.getPresentedId(), 1u);
    queue.stop();
}

// What the present thread shows: the drawn target of the VI's framebuffer, with
// SkipBuffering the last drawn one that the VI showed lately, the RDRAM copy when asked, and
// nothing for an invisible VI.
TEST_F(PresentFixture, TheShownTargetFollowsTheVIAndThePresentationMode) {
    constexpr uint32_t A = 0x100000, B = 0x140000;
    Kova::QueueSharedState shared;
    queue.setup.sharedQueueState = &shared;
    queue.setup.worker = &worker;
    for (uint32_t address : {A, B}) {
        shared.framebufferManager.get(address, 2, 320, 240);
        shared.renderTargetManager.get(Kova::RenderTargetKey(address, 320, 2, 1))->resize(&worker, 640, 480);
    }
    // B drawn last, A before it.
    shared.presentedFramebuffers = {B, A};
    shared.interpolation[0].total = 1;
    queue.viHistory.push(kova_test::viShowing(B), 320);
    const auto choose = [&](const Kova::VI& vi) {
        Kova::Present present;
        present.vi = vi;
        uint32_t count = 0;
        std::unique_lock<std::mutex> lock(shared.targetsMutex, std::defer_lock);
        Kova::RenderTarget* target = queue.chooseFrameTarget(present, count, lock);
        EXPECT_EQ(count, 1u);
        return target;
    };
    const auto targetOf = [&](uint32_t address) {
        return shared.renderTargetManager.get(Kova::RenderTargetKey(address, 320, 2, 1), true);
    };

    struct Case {
        Kova::EnhancementConfiguration::PresentationMode mode;
        uint32_t shown;
    };
    using Mode = Kova::EnhancementConfiguration::PresentationMode;
    for (const Case& c : {Case{Mode::SkipBuffering, B}, Case{Mode::Console, A}}) {
        shared.enhancementConfig.presentationMode = c.mode;
        EXPECT_EQ(choose(kova_test::viShowing(A)), targetOf(c.shown)) << int(c.mode);
        EXPECT_EQ(shared.framebufferManager.find(c.shown)->presented, 1) << int(c.mode);
    }
    // The VI showed A this time: it joined the history.
    EXPECT_EQ(queue.viHistory.current().vi.origin, kova_test::viShowing(A).origin);

    // The RDRAM switch: a target of the output size at scale 1 for the RDRAM copy.
    queue.presentFromRAM = true;
    Kova::RenderTarget* copy = choose(kova_test::viShowing(A));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy, targetOf(A));
    EXPECT_EQ(copy->resolutionScale[0], 1.0f);
    EXPECT_EQ(copy->downsampleMultiplier, 1u);
    queue.presentFromRAM = false;

    // A blank VI shows nothing but the cleared screen.
    Kova::VI blank = kova_test::viShowing(A);
    blank.status = 0;
    EXPECT_EQ(choose(blank), nullptr);
}

// A framebuffer the workloads never drew is shown from the screen update's RDRAM copy,
// decoded into a target of the output size.
TEST_F(PresentFixture, AnUntrackedFramebufferShowsTheRDRAMCopy) {
    nerith_null::NullInterface renderInterface;
    Kova::ShaderLibrary library{false, false};
    library.setup(&renderInterface, &device);
    Kova::QueueSharedState shared;
    queue.setup.sharedQueueState = &shared;
    queue.setup.worker = &worker;
    queue.setup.shaderLibrary = &library;

    Kova::Present present;
    present.vi = kova_test::viShowing(0x100000);
    present.rdramCopy.resize(320 * 240 * 2);
    for (size_t i = 0; i < present.rdramCopy.size(); i++) {
        present.rdramCopy[i] = uint8_t(i * 5);
    }
    uint32_t count = 0;
    std::unique_lock<std::mutex> lock(shared.targetsMutex, std::defer_lock);
    Kova::RenderTarget* target = queue.chooseFrameTarget(present, count, lock);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target, shared.renderTargetManager.get(Kova::RenderTargetKey(0x100000, 320, 2, 1), true));
    EXPECT_EQ(target->width, 320u);
    EXPECT_EQ(target->height, 240u);
    // The copy's words went up in N64 byte order and were drawn into the target.
    const std::vector<uint8_t>& uploaded = queue.ramFramebuffer.RAMBytes;
    ASSERT_EQ(uploaded.size(), present.rdramCopy.size());
    EXPECT_EQ(uploaded[0], present.rdramCopy[3]);
    EXPECT_EQ(uploaded[7], present.rdramCopy[4]);
    auto& commands = dynamic_cast<nerith_null::NullCommandQueue&>(*worker.commandQueue);
    ASSERT_FALSE(commands.executed.empty());
    const nerith_null::NullTrace& trace = commands.executed.back();
    const std::string copyDraw = "setPipeline " + nerith_null::labelOf(library.fbChangesDrawColor.pipeline.get());
    EXPECT_NE(std::find(trace.begin(), trace.end(), copyDraw), trace.end());
}

// The screen update's write of the game's own changes to the shown framebuffer travels with
// the present: the present thread draws it into the shown target, before it shows that target
// or when a newer present makes it skip this one (the RAM hash of the changes is stored
// already: nothing writes them again).
struct ChangesFixture : PresentFixture {
    static constexpr uint32_t A = 0x100000;
    nerith_null::NullInterface renderInterface;
    Kova::ShaderLibrary library{false, false};
    Kova::QueueSharedState shared;
    Kova::RenderTarget* shown = nullptr;
    const Kova::ScratchTexture* changes = nullptr;

    void SetUp() override {
        library.setup(&renderInterface, &device);
        shared.framebufferManager.get(A, 2, 320, 240).lastUse = 1;
        shown = shared.renderTargetManager.get(Kova::RenderTargetKey(A, 320, 2, 1));
        shown->resize(&worker, 320, 240);
        shared.presentedFramebuffers = {A};
        shared.enhancementConfig.presentationMode = Kova::EnhancementConfiguration::PresentationMode::Console;
        changes = queue.operationScratchPool.useTexture(&worker, false, 320, 240, false);
        start(&shared, &library);
    }
    // The thread reads the shared state, which goes before the fixture's queue.
    void TearDown() override { queue.stop(); }

    Kova::Present& fill(uint64_t id, bool withChanges) {
        Kova::Present& present = queue.currentPresent();
        present.presentId = id;
        present.vi = kova_test::viShowing(A);
        present.framebufferOperations.clear();
        if (withChanges) {
            Kova::FramebufferOperation write;
            write.type = Kova::FramebufferOperation::WriteChanges;
            write.address = A;
            write.id = changes->id;
            present.framebufferOperations = {write};
        }
        return present;
    }

    // Some submitted command list draws the changes into the shown target.
    bool changesWritten() {
        auto& commands = dynamic_cast<nerith_null::NullCommandQueue&>(*worker.commandQueue);
        const std::string intoTarget = "setFramebuffer " + nerith_null::labelOf(shown->textureFramebuffer.get());
        const std::string changesDraw =
            "setPipeline " + nerith_null::labelOf(library.fbChangesDrawColor.pipeline.get());
        bool written = false;
        for (const nerith_null::NullTrace& trace : commands.executed) {
            const auto target = std::find(trace.begin(), trace.end(), intoTarget);
            written = written || (target != trace.end() && std::find(target, trace.end(), changesDraw) != trace.end());
        }
        return written;
    }
};

TEST_F(ChangesFixture, TheGamesChangesReachTheShownTarget) {
    Kova::Present& present = fill(1, true);
    queue.submitCurrentPresent();
    queue.waitForPresentId(1);
    queue.waitForIdle();
    EXPECT_TRUE(changesWritten());
    EXPECT_EQ(swapChain.presents.load(), 1);
    // The slot let its scratch texture go.
    EXPECT_TRUE(present.framebufferOperations.empty());
}

TEST_F(ChangesFixture, TheChangesOfASkippedPresentReachTheTargetTheNextOneShows) {
    std::unique_lock<std::mutex> busy(queue.presentMutex);
    fill(1, false);
    queue.submitCurrentPresent();
    while (readCursor() != 1) {
        std::this_thread::yield();
    }
    // Present 2 carries the changes; 3, published behind it, makes the thread skip it.
    Kova::Present& skipped = fill(2, true);
    queue.submitCurrentPresent();
    fill(3, false);
    queue.submitCurrentPresent();
    busy.unlock();
    queue.waitForPresentId(3);
    queue.waitForIdle();
    EXPECT_EQ(swapChain.presents.load(), 2) << "1 and 3 shown, 2 skipped";
    EXPECT_TRUE(changesWritten());
    EXPECT_TRUE(skipped.framebufferOperations.empty());
}

// A present of a drawn framebuffer shows as many frames as the workload thread produces for
// it, each once it is produced; stopping the queue ends a wait for a frame that never comes.
TEST_F(PresentFixture, EachProducedFrameOfTheRecordIsPresentedInTurn) {
    constexpr uint32_t A = 0x100000;
    Kova::QueueSharedState shared;
    shared.framebufferManager.get(A, 2, 320, 240);
    shared.presentedFramebuffers = {A};
    shared.enhancementConfig.presentationMode = Kova::EnhancementConfiguration::PresentationMode::Console;
    // The workload thread's side: two frames for each present.
    Kova::FrameDelivery producer(shared);
    producer.beginWorkload(1, true, 2);
    start(&shared);

    Kova::Present& first = queue.currentPresent();
    first.presentId = 1;
    first.vi = kova_test::viShowing(A);
    queue.submitCurrentPresent();
    queue.waitForPresentId(1);
    EXPECT_EQ(producer.record(producer.currentIndex()).presented, 0u);
    producer.frameProduced(1, 2, false);
    producer.waitUntilPresented();
    queue.waitForIdle();
    EXPECT_EQ(swapChain.presents.load(), 2);
    EXPECT_EQ(producer.record(producer.currentIndex()).presented, 1u);

    // The second frame of the next present is never drawn.
    producer.beginWorkload(2, true, 2);
    Kova::Present& second = queue.currentPresent();
    second.presentId = 2;
    second.vi = kova_test::viShowing(A);
    queue.submitCurrentPresent();
    queue.waitForPresentId(2);
    queue.stop();
    EXPECT_EQ(swapChain.presents.load(), 3);
    EXPECT_EQ(producer.record(producer.currentIndex()).presented, 2u);
}

// The game editor's Render tab, drawn while the present thread resizes the swap chain again
// and again, shows the swap chain's refresh rate that the present thread read: no call from
// the tab's thread reaches the swap chain.
TEST_F(PresentFixture, TheRenderTabShowsTheRateThePresentThreadReadWhileItResizes) {
    device.capabilities.displayTiming = true;
    swapChain.refreshRate = 75;
    Kova::QueueSharedState shared;
    start(&shared);
    std::vector<uint8_t> rdram(0x1000);
    uint32_t interrupts = 0;
    Kova::State state(rdram.data(), &interrupts, [] {});
    // What the application hands the state.
    state.context.device = &device;
    state.context.swapChain = &swapChain;
    state.context.sharedQueueState = &shared;

    kova_testing::HeadlessImGui imgui(800, 600);
    const auto tab = [&] {
        ImGui::NewFrame();
        ImGui::Begin("Game editor");
        ImGui::LogToClipboard();
        state.drawRenderTab(&device, 1);
        ImGui::LogFinish();
        ImGui::End();
        ImGui::Render();
        return std::string(ImGui::GetClipboardText());
    };
    for (uint64_t id = 1; id <= 20; id++) {
        swapChain.resizeWanted = true;
        publish(id);
        tab();
        queue.waitForPresentId(id);
    }
    queue.waitForIdle();
    const std::string text = tab();
    queue.stop();

    EXPECT_GE(swapChain.resizes.load(), 1);
    EXPECT_EQ(swapChain.callingThreads(), 1u) << "the swap chain was called from outside the present thread";
    EXPECT_NE(text.find("Display Refresh Rate (RHI): 75"), std::string::npos) << text;
}

// A clock that moves 0.1 ms at each reading and by the length of each sleep.
class ManualClock final : public Kova::Clock {
public:
    int64_t now() const override {
        time += 100000;
        return time;
    }
    void sleepFor(int64_t nanoseconds) const override {
        sleeps++;
        time += nanoseconds;
    }
    mutable int64_t time = 1000;
    mutable int sleeps = 0;
};

TEST(PresentPacingTest, SleepsOnlyWhenPresentsOutpaceTheGame) {
    struct Case {
        int64_t lastPresent;
        uint32_t target, game;
        int64_t deadline;
    };
    const Case cases[] = {
        {0, 120, 30, 0},                 // nothing presented yet
        {1000, 0, 30, 0},                // original rate: no target
        {1000, 60, 60, 0},               // same rate as the game
        {1000, 30, 60, 0},               // slower than the game
        {1000, 120, 30, 1000 + 8333333}, // interpolated frames
        {1000, 144, 0, 1000 + 1000000000 / 144},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.target << " over " << c.game);
        EXPECT_EQ(Kova::presentPacingDeadline(c.lastPresent, c.target, c.game), c.deadline);
        ManualClock clock;
        const bool slept = PresentQueue::pace(clock, c.lastPresent, c.target, c.game);
        EXPECT_EQ(slept, c.deadline != 0);
        if (c.deadline != 0) {
            EXPECT_GE(clock.time, c.deadline);
        } else {
            EXPECT_EQ(clock.sleeps, 0);
        }
    }
}

} // namespace
