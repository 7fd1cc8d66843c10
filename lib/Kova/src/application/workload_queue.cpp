/*
 * Runs the renderer's workload processing. submitCurrentWorkload fills a ring of workloads, and
 * workloadThreadLoop drains it, waiting for each workload's present before processNext computes
 * frame settings, matches the workload against the previous frame state and draws one or more
 * output frames through drawOutputFrames. processWorkload records one output frame: it prepares
 * color and depth targets for each framebuffer pair, reloads or converts their contents, records
 * the draws and operations on the shared worker, and waits for the GPU. State shared with the
 * present thread lives in QueueSharedState behind its mutexes. A second thread submits empty
 * dispatches while idleWorkActive is set. Three cursors order the ring: writeCursor marks
 * submitted slots, readCursor taken slots and releaseCursor finished ones.
 */
#include "kova/workload.h"

#include <algorithm>
#include <cmath>

#include "kova/frame_interpolation.h"
#include "kova/frame_matching.h"
#include "kova/framebuffer_manager.h"
#include "kova/framebuffer_renderer.h"
#include "kova/present_queue.h"
#include "kova/queue_shared_state.h"
#include "kova/render_target.h"
#include "kova/rsp_processor.h"
#include "kova/shader_cache.h"
#include "kova/shader_library.h"
#include "kova/target_size.h"
#include "kova/texture_services.h"
#include "kova/timing.h"
#include "kova/upload_channels.h"
#include "kova/user_configuration.h"

namespace Kova {

namespace {

// The thread-local scratch of one output frame: what each pair prepared.
struct PreparedPair {
    // Filled twice per frame by prepareFramebufferPair, once before the targets are sized and
    // again just before recording. prepared is false for a pair with an empty draw rectangle, and
    // color and depth are then null.
    bool prepared = false;
    RenderFramebufferKey key;
    RenderTarget* color = nullptr;
    RenderTarget* depth = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
};

// Only ever grown, so allocations from earlier frames are reused. Entries past the current pair
// limit hold stale data and are not read.
thread_local std::vector<PreparedPair> preparedPairs;

} // namespace

// Turns the user configuration and the current output, swap-chain and display sizes into per-frame
// aspects, scales and a target rate. The configuration itself is not modified.
FrameSettings FrameSettings::compute(const UserConfiguration& config, const EmulatorConfiguration& emulator,
                                     uint32_t outputWidth, uint32_t outputHeight, uint32_t swapChainWidth,
                                     uint32_t swapChainHeight, uint32_t displayRefreshRate) {
    using Config = UserConfiguration;
    FrameSettings settings;
    // nativeHeight is used only for WindowIntegerScale. An unknown output height counts as 240,
    // and any height below 60 counts as 60.
    const uint32_t nativeHeight = outputHeight == 0 ? 240 : std::max(outputHeight, 60u);
    float native = outputHeight == 0 ? 4.0f / 3.0f : float(outputWidth) / float(outputHeight);
    // Wide or tall modes are folded back to the display's shape: 640x480 gives 4/3 × 2 / 2 = 4/3,
    // 640x240 gives 8/3 / 2 = 4/3, and 320x240 stays 4/3.
    if (outputHeight >= 301) {
        native *= 2.0f;
    }
    if (outputWidth >= 401) {
        native /= 2.0f;
    }
    const bool haveSwapChain = swapChainWidth != 0 && swapChainHeight != 0;
    float target = native;
    // Expand never narrows below native and needs a known swap chain. For example, a 2560x1080
    // window with native 4/3 targets 2560/1080 ≈ 2.37.
    if (config.aspectRatio == Config::AspectRatio::Manual) {
        target = float(config.aspectTarget);
    } else if (config.aspectRatio == Config::AspectRatio::Expand && haveSwapChain) {
        target = std::max(native, float(swapChainWidth) / float(swapChainHeight));
    }
    // extended is the share of the widening that may show extra content. With native 4/3, target 2
    // and extAspectTarget 1.5, a reach of 1/6 over a span of 2/3 gives 0.25. Expand gives 1, and
    // anything else gives 0.
    float extended = 0.0f;
    if (config.extAspectRatio == Config::AspectRatio::Expand) {
        extended = 1.0f;
    } else if (config.extAspectRatio == Config::AspectRatio::Manual && haveSwapChain) {
        const float reach = float(config.extAspectTarget) - native;
        const float span = target - native;
        if (reach > 0.0f && span > 0.0f) {
            extended = std::min(1.0f, reach / span);
        }
    }
    float scale = 1.0f;
    if (config.resolution == Config::Resolution::Manual) {
        scale = float(config.resolutionMultiplier);
    } else if (config.resolution == Config::Resolution::WindowIntegerScale && swapChainHeight != 0) {
        // The integer multiple that covers the window height, rounded up: a 1080-pixel window over
        // 240 native lines gives (1080 + 239) / 240 = 5.
        scale = std::max(1.0f, float((swapChainHeight + nativeHeight - 1) / nativeHeight));
    }
    settings.nativeAspect = native;
    settings.targetAspect = target;
    // The horizontal stretch is folded into the x scale: native 4/3, target 16/9 and scale 4 give
    // a stretch of 4/3, so the scale becomes 5.33 by 4.
    settings.horizontalStretch = target / native;
    settings.extendedAspectFraction = extended;
    settings.resolutionScale[0] = settings.horizontalStretch * scale;
    settings.resolutionScale[1] = scale;
    // Floored at 1 here as well, so a configuration that skipped validate() still gives at least
    // 1.
    settings.downsampleMultiplier = uint32_t(std::max(1, config.downsampleMultiplier));
    // A manual rate is capped at the display's rate when that rate is known. Original leaves
    // targetRefreshRate at the FrameSettings default.
    if (config.refreshRate == Config::RefreshRate::Manual) {
        const uint32_t manual = uint32_t(std::max(0, config.refreshRateTarget));
        settings.targetRefreshRate = displayRefreshRate != 0 ? std::min(manual, displayRefreshRate) : manual;
    } else if (config.refreshRate == Config::RefreshRate::Display) {
        settings.targetRefreshRate = displayRefreshRate;
    }
    settings.postBlendNoise = emulator.postBlendNoise ? 1 : 0;
    settings.postBlendNoiseNegative = emulator.postBlendNoiseNegative ? 1 : 0;
    return settings;
}

// Every ring slot starts reset, and each frame state is allocated once. processNext swaps
// currentState and previousState instead of reallocating them.
WorkloadQueue::WorkloadQueue() {
    for (Workload& workload : workloads) {
        workload.reset();
    }
    for (std::unique_ptr<FrameMatchState>& state : frameStates) {
        state = std::make_unique<FrameMatchState>();
    }
}

WorkloadQueue::~WorkloadQueue() {
    stop();
}

// Wakes every wait that the workload and idle threads may be blocked in, then joins both threads.
// The destructor calls it too.
void WorkloadQueue::stop() {
    {
        std::lock_guard<std::mutex> lock(ringMutex);
        running = false;
    }
    ringCondition.notify_all();
    { std::lock_guard<std::mutex> lock(idleMutex); }
    idleCondition.notify_all();
    // The workload thread may wait for a present or for the present thread to take frames.
    if (setup.presentQueue != nullptr) {
        { std::lock_guard<std::mutex> lock(setup.presentQueue->presentedMutex); }
        setup.presentQueue->presentedCondition.notify_all();
    }
    // FrameDelivery stops its own waits. Without one, waiters on the shared interpolation
    // condition are woken directly.
    if (delivery != nullptr) {
        delivery->stop();
    } else if (setup.sharedQueueState != nullptr) {
        { std::lock_guard<std::mutex> lock(setup.sharedQueueState->interpolationMutex); }
        setup.sharedQueueState->interpolationCondition.notify_all();
    }
    if (workloadThread.joinable()) {
        workloadThread.join();
    }
    if (idleThread.joinable()) {
        idleThread.join();
    }
    { std::lock_guard<std::mutex> lock(processedMutex); }
    processedCondition.notify_all();
}

// createComponents must finish before the threads start, and running must already be true, or both
// loops would exit on their first check.
void WorkloadQueue::start(const WorkloadQueueSetup& newSetup) {
    createComponents(newSetup);
    running = true;
    workloadThread = std::thread(&WorkloadQueue::workloadThreadLoop, this);
    idleThread = std::thread(&WorkloadQueue::idleThreadLoop, this);
}

// The framebuffer cache lives in the shared state and is created only if it does not exist yet.
// The two-entry query pool holds the begin and end timestamps of each recorded frame.
void WorkloadQueue::createComponents(const WorkloadQueueSetup& newSetup) {
    setup = newSetup;
    nerith::RenderDevice* device = setup.device;
    rspProcessor = std::make_unique<RSPProcessor>(device);
    rspWorld = std::make_unique<RSPWorld>(device);
    framebufferRenderer = std::make_unique<FramebufferRenderer>(device, setup.shaderLibrary);
    uploadChannels = std::make_unique<UploadChannels>();
    uploadChannels->setUploaders(device);
    schedule = std::make_unique<InterpolationSchedule>();
    delivery = std::make_unique<FrameDelivery>(*setup.sharedQueueState);
    if (setup.sharedQueueState->framebufferCache == nullptr) {
        setup.sharedQueueState->framebufferCache = std::make_unique<RenderFramebufferCache>(device);
    }
    queryPool = device->createQueryPool(2);
}

// With no consumer running, the slot is consumed on the spot: all three cursors move, so the ring
// stays consistent. Otherwise the caller loops until the next slot is no longer releaseCursor,
// meaning the ring has room, and only then publishes the new write cursor and wakes the workload
// thread.
void WorkloadQueue::submitCurrentWorkload() {
    const uint32_t next = (writeCursor + 1) % Size;
    if (!running) {
        std::lock_guard<std::mutex> lock(ringMutex);
        releaseCursor = writeCursor;
        writeCursor = next;
        readCursor = next;
        return;
    }
    for (;;) {
        std::lock_guard<std::mutex> lock(ringMutex);
        if (releaseCursor != next || !running) {
            break;
        }
    }
    {
        std::lock_guard<std::mutex> lock(ringMutex);
        writeCursor = next;
    }
    ringCondition.notify_all();
}

// Points the reader back at the last submitted slot, so workloadThreadLoop processes it again
// without a new submission.
void WorkloadQueue::repeatLastWorkload() {
    {
        std::lock_guard<std::mutex> lock(ringMutex);
        readCursor = lastWorkloadIndex();
    }
    ringCondition.notify_all();
}

// Returns once the workload thread is between workloads, because that thread holds processingMutex
// from the present wait to the end of processNext.
void WorkloadQueue::waitForIdle() {
    std::lock_guard<std::mutex> lock(processingMutex);
}

// Also returns on stop, in which case the id may not have been reached.
void WorkloadQueue::waitForWorkloadId(uint64_t id) {
    std::unique_lock<std::mutex> lock(processedMutex);
    processedCondition.wait(lock, [&] { return processedId >= id || !running; });
}

uint64_t WorkloadQueue::getProcessedId() {
    std::lock_guard<std::mutex> lock(processedMutex);
    return processedId;
}

// Drops the cached framebuffers, the shared depth target and the renderer's dummy targets. The
// next processWorkload creates a new shared depth target when a pair needs it.
void WorkloadQueue::releaseTargets() {
    if (setup.sharedQueueState != nullptr && setup.sharedQueueState->framebufferCache != nullptr) {
        setup.sharedQueueState->framebufferCache->destroyAll();
    }
    depthTarget.reset();
    if (framebufferRenderer != nullptr) {
        framebufferRenderer->releaseDummyTargets();
    }
}

// A paused workload shows a blend set by its interpolation weight: v = 0.25 gives {0.75, 0.25}. An
// unpaused workload gives {0, 1}.
FrameWeights WorkloadQueue::singleFrameWeights(const Workload& workload) {
    if (workload.paused != 0) {
        const float v = workload.interpolationWeight;
        return {1.0f - v, v};
    }
    return {0.0f, 1.0f};
}

void WorkloadQueue::workloadThreadLoop() {
    setCurrentThreadName("Kova Workload");
    // Settings start from their defaults. updateFrameSettings replaces them for each workload.
    frameSettings = FrameSettings();
    while (running) {
        uint32_t index = 0;
        {
            std::unique_lock<std::mutex> lock(ringMutex);
            // The slot is taken and readCursor advanced under ringMutex, so repeatLastWorkload and
            // the sink's newerWorkloadWaiting always see a consistent pair of cursors.
            ringCondition.wait(lock, [&] { return readCursor != writeCursor || !running; });
            if (!running) {
                break;
            }
            index = readCursor;
            readCursor = (readCursor + 1) % Size;
        }
        // Held across the present wait and the processing; waitForIdle blocks on it.
        std::lock_guard<std::mutex> processing(processingMutex);
        if (setup.presentQueue != nullptr) {
            setup.presentQueue->waitForPresentId(workloads[index].presentId, &running);
        }
        // The present wait also ends on stop, and the loop then exits at its next check.
        if (!running) {
            continue;
        }
        processNext(index);
    }
}

// Processes one ring slot. It updates settings, matches frames, plans interpolation, draws every
// output frame through the sink, and finally releases the slot unless the workload is paused.
void WorkloadQueue::processNext(uint32_t index) {
    QueueSharedState& shared = *setup.sharedQueueState;
    Workload& workload = workloads[index];
    // The frame budget counts from here, after the wait for the present.
    const Stopwatch stopwatch;
    workloadTimer.start();

    updateFrameSettings(workload);
    // The states rotate for every new workload. A paused workload repeated from the same slot
    // keeps the current pair, so its frames blend against the same previous state.
    if (workload.paused == 0 || frameStates[currentState]->firstWorkloadIndex() != index) {
        std::swap(currentState, previousState);
    }
    frameStates[currentState]->groupProjections(workloads, &index, 1);
    RenderTargetKey displayedKey;
    int32_t displayedPair = -1;
    findDisplayedFramebuffer(workload, displayedKey, displayedPair);
    // Frames are matched while a target refresh rate asks for frames between game frames.
    matchUploads = false;
    tilesChanged = false;
    lookAtsMatched = false;
    // Matching also reports whether uploads, tiles or look-ats changed. processWorkload reads
    // these flags for every output frame of this workload.
    if (frameSettings.targetRefreshRate != 0) {
        frameStates[currentState]->matchPrevious(setup.worker, workloads, *frameStates[previousState],
                                                 setup.uploaders[1], matchUploads, tilesChanged, lookAtsMatched);
    }

    // The output frames of the workload: one, or with a target refresh rate above the game's
    // the frames up to it, drawn into the interpolated targets in turn.
    const uint32_t gameRate = workload.frameRate;
    const bool displayed = !displayedKey.isEmpty();
    const InterpolationSchedule::Plan plan =
        schedule->plan(gameRate, frameSettings.targetRefreshRate, workload.paused != 0, displayed);
    {
        // The game rate is published for the present thread before any output frame is delivered.
        std::lock_guard<std::mutex> lock(shared.mutex);
        shared.gameFrameRate = gameRate;
    }
    const bool newPresent = delivery->beginWorkload(workload.presentId, plan.interpolating, plan.frames);
    lastPresentId = workload.presentId;
    const uint32_t sampleCount = shared.renderTargetManager.multisampling.sampleCount;
    {
        // Interpolation targets are grown, not replaced. This happens under interpolationMutex,
        // which drawFrame also takes when it reads them.
        std::lock_guard<std::mutex> lock(shared.interpolationMutex);
        growInterpolationTargets(shared.interpolationTargets,
                                 interpolationTargetCount(plan.frames, plan.interpolating, sampleCount),
                                 displayedKey.address, shared.renderTargetManager.usesHDR);
    }

    // Adapts the queue to drawOutputFrames. It supplies timing from the workload's stopwatch,
    // checks for newer submissions, makes one processWorkload call per output frame, and sends the
    // processed-id notification.
    struct Sink final : OutputFrameSink {
        WorkloadQueue& queue;
        uint32_t index;
        double frameTime;
        const RenderTargetKey& displayedKey;
        int32_t displayedPair;
        const Stopwatch& stopwatch;

        Sink(WorkloadQueue& queue, uint32_t index, double frameTime, const RenderTargetKey& key, int32_t pair,
             const Stopwatch& stopwatch)
            : queue(queue), index(index), frameTime(frameTime), displayedKey(key), displayedPair(pair),
              stopwatch(stopwatch) {}
        int64_t elapsedMicroseconds() override { return stopwatch.elapsedMicroseconds(); }
        bool newerWorkloadWaiting() override {
            std::lock_guard<std::mutex> lock(queue.ringMutex);
            return queue.readCursor != queue.writeCursor;
        }
        // A negative target means the frame is drawn without an interpolation target.
        void drawFrame(uint32_t, const FrameWeights& weights, int32_t target, uint32_t presentIndex) override {
            RenderTarget* interpolated = nullptr;
            if (target >= 0) {
                std::lock_guard<std::mutex> lock(queue.setup.sharedQueueState->interpolationMutex);
                interpolated = queue.setup.sharedQueueState->interpolationTargets[size_t(target)].get();
            }
            queue.processWorkload(index, weights, frameTime, displayedKey, displayedPair, interpolated, presentIndex);
        }
        // Publishes the workload's id as processed and wakes waitForWorkloadId.
        void firstFrameDone() override {
            {
                std::lock_guard<std::mutex> lock(queue.processedMutex);
                queue.processedId = queue.workloads[index].workloadId;
            }
            queue.processedCondition.notify_all();
        }
    } sink(*this, index, plan.frameTime, displayedKey, displayedPair, stopwatch);
    drawOutputFrames(*schedule, *delivery, plan, newPresent, sampleCount, singleFrameWeights(workload),
                     sink.elapsedMicroseconds(), sink);

    {
        // A pending configuration change is marked applied only after its frames were drawn with
        // the new settings.
        std::lock_guard<std::mutex> lock(shared.mutex);
        if (shared.userConfigChanged) {
            shared.userConfigChanged = false;
            shared.userConfigApplied = true;
        }
    }
    // Paused workloads keep their slot. releaseCursor advances only for normal workloads, and
    // submitCurrentWorkload waits on releaseCursor.
    if (workload.paused == 0) {
        std::lock_guard<std::mutex> lock(ringMutex);
        releaseCursor = (releaseCursor + 1) % Size;
    }
    workloadTimer.end();
    workloadTimer.log();
    workloadTimer.reset();
}

// While idleWorkActive is set, submits an empty compute dispatch roughly every millisecond.
void WorkloadQueue::idleThreadLoop() {
    setCurrentThreadName("Kova Idle");
    while (running) {
        {
            std::unique_lock<std::mutex> lock(idleMutex);
            idleCondition.wait(lock, [&] { return idleWorkActive || !running; });
        }
        if (!running) {
            break;
        }
        // try_lock means that while processWorkload holds the worker, this round is skipped
        // instead of waiting for it.
        if (workerMutex.try_lock()) {
            RenderWorker* worker = setup.worker;
            const PipelineRecord& empty = setup.shaderLibrary->emptyCompute;
            nerith::RenderCommandList* list = worker->commandList.get();
            list->begin();
            list->setPipeline(empty.pipeline.get());
            list->setComputePipelineLayout(empty.pipelineLayout.get());
            list->dispatch(1, 1, 1);
            list->end();
            worker->execute();
            worker->wait();
            workerMutex.unlock();
        }
        sleepMilliseconds(1);
    }
}

// Reads the shared state once under shared.mutex. It then rebuilds the targets if the swap chain
// changed or a discard was requested, and passes the idle flag on when the configuration changed.
void WorkloadQueue::updateFrameSettings(const Workload& workload) {
    QueueSharedState& shared = *setup.sharedQueueState;
    bool sizeChanged = false;
    bool discard = false;
    bool configChanged = false;
    bool idleActive = false;
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        // The size flag is consumed here. discardFramebuffers is cleared only after the targets
        // are gone.
        sizeChanged = shared.swapChainSizeChanged;
        shared.swapChainSizeChanged = false;
        frameSettings = FrameSettings::compute(shared.userConfig, shared.emulatorConfig, workload.outputWidth,
                                               workload.outputHeight, shared.swapChainWidth, shared.swapChainHeight,
                                               shared.displayRefreshRate);
        std::copy(std::begin(frameSettings.resolutionScale), std::end(frameSettings.resolutionScale),
                  shared.resolutionScale);
        shared.targetPresentRate = frameSettings.targetRefreshRate;
        discard = shared.discardFramebuffers;
        configChanged = shared.userConfigChanged;
        idleActive = shared.userConfig.idleWorkActive;
    }
    if (sizeChanged || discard) {
        {
            // The frames already produced are shown before their targets go.
            std::unique_lock<std::mutex> lock(shared.interpolationMutex);
            // Waits until the present thread has shown every produced frame of the current record,
            // or until the queue or the presenter stops.
            shared.interpolationCondition.wait(lock, [&] {
                const InterpolationRecord& record = shared.interpolation[shared.interpolationIndex];
                const bool presenting = setup.presentQueue == nullptr || setup.presentQueue->running;
                return record.presented >= record.produced || !running || !presenting;
            });
        }
        // The present thread reads targets under targetsMutex: none is destroyed under it.
        std::lock_guard<std::mutex> targets(shared.targetsMutex);
        // Within this function the locks are taken in the order targetsMutex,
        // framebufferListMutex, then shared.mutex.
        std::lock_guard<std::mutex> list(shared.framebufferListMutex);
        if (shared.framebufferCache != nullptr) {
            shared.framebufferCache->destroyAll();
        }
        shared.renderTargetManager.destroyAll();
        shared.interpolationTargets.clear();
        std::lock_guard<std::mutex> lock(shared.mutex);
        shared.discardFramebuffers = false;
    }
    // idleWorkActive is guarded by idleMutex for the idle thread, and it is refreshed only when
    // the configuration changed.
    if (configChanged) {
        {
            std::lock_guard<std::mutex> lock(idleMutex);
            idleWorkActive = idleActive;
        }
        idleCondition.notify_all();
    }
}

// Walks the pairs from last to first, so later pairs win. Each address is listed once in
// presentedFramebuffers. The displayed pair is the latest candidate whose framebuffer has been
// presented; if none qualifies, key stays empty and pairIndex stays -1.
void WorkloadQueue::findDisplayedFramebuffer(const Workload& workload, RenderTargetKey& key, int32_t& pairIndex) {
    QueueSharedState& shared = *setup.sharedQueueState;
    key = RenderTargetKey();
    pairIndex = -1;
    std::lock_guard<std::mutex> lock(shared.framebufferListMutex);
    shared.presentedFramebuffers.clear();
    shared.presentedFramebufferSet.clear();
    for (uint32_t i = workload.pairCount; i-- > 0;) {
        const FramebufferPair& pair = workload.framebufferPairs[i];
        // The address is marked as seen before the candidate test. An earlier pair with the same
        // address is therefore skipped even when the later pair was not a candidate. If pairs 0
        // and 2 share an address, only pair 2 is considered.
        if (pair.drawColorRect.isEmpty() || !shared.presentedFramebufferSet.insert(pair.colorImageAddress).second) {
            continue;
        }
        if (!pair.isPresentCandidate()) {
            continue;
        }
        shared.presentedFramebuffers.push_back(pair.colorImageAddress);
        if (pairIndex < 0) {
            const Framebuffer* framebuffer = shared.framebufferManager.find(pair.colorImageAddress);
            if (framebuffer != nullptr && framebuffer->presented != 0) {
                key = RenderTargetKey(pair.colorImageAddress, pair.colorImageWidth, pair.colorImageSiz,
                                      RenderTarget::UsageColor);
                pairIndex = int32_t(i);
            }
        }
    }
}

// Finds or creates the pair's framebuffers and render targets and works out the size and scale to
// draw at. Returns false with null targets for an empty draw rectangle.
bool WorkloadQueue::prepareFramebufferPair(Workload& workload, uint32_t pairIndex, RenderFramebufferKey& pairKey,
                                           RenderTarget*& colorTarget, RenderTarget*& depthTarget,
                                           uint32_t& targetWidth, uint32_t& targetHeight,
                                           RenderTarget* interpolatedTarget, uint32_t presentIndex) {
    QueueSharedState& shared = *setup.sharedQueueState;
    FramebufferManager& manager = shared.framebufferManager;
    RenderTargetManager& targets = shared.renderTargetManager;
    const FramebufferPair& pair = workload.framebufferPairs[pairIndex];
    colorTarget = nullptr;
    depthTarget = nullptr;
    pairKey = RenderFramebufferKey();
    if (pair.drawColorRect.isEmpty()) {
        return false;
    }
    float2 scale{frameSettings.resolutionScale[0], frameSettings.resolutionScale[1]};
    uint32_t downsample = frameSettings.downsampleMultiplier;
    const uint32_t width = pair.colorImageWidth;
    // The height is the draw rectangle's bottom edge, so rows above the drawn area are included.
    const uint32_t height = uint32_t(std::max(0, pair.drawColorRect.bottom(1)));
    // Framebuffers much taller than the output (interlaced or oversized buffers) are drawn at
    // half the scale, so that they end at the same size on screen.
    const uint32_t tall = workload.outputHeight != 0 ? workload.outputHeight * 3 / 2 : 360;
    // Example: an output height of 240 gives a threshold of 360. A 480-row framebuffer at scale 4
    // is then drawn at scale 2 with downsample halved, never below 1.
    if (height >= tall && scale.y >= 2.0f) {
        scale.x = std::max(1.0f, scale.x / 2.0f);
        scale.y = std::max(1.0f, scale.y / 2.0f);
        downsample = std::max(1u, downsample / 2);
    }
    // A depth clear is drawn through the color image's address as a depth framebuffer. Such a pair
    // has no color framebuffer or color target.
    const bool depthClear = (pair.depthClear & 1) != 0;
    Framebuffer* depthFramebuffer = nullptr;
    if (pair.depthRead != 0 || pair.depthWrite != 0 || depthClear) {
        const uint32_t address = depthClear ? pair.colorImageAddress : pair.depthImageAddress;
        depthFramebuffer = &manager.get(address, 2, width, height);
        depthFramebuffer->usedAsDepth = 1;
    }
    Framebuffer* colorFramebuffer = nullptr;
    if (!depthClear) {
        colorFramebuffer = &manager.get(pair.colorImageAddress, pair.colorImageSiz, width, height);
        pairKey.colorKey = RenderTargetKey(colorFramebuffer->addressStart, colorFramebuffer->width,
                                           colorFramebuffer->siz, RenderTarget::UsageColor);
        colorTarget = targets.get(pairKey.colorKey);
        // A color target that is this frame's interpolation target is keyed by the present index,
        // so its cache entries differ per output frame.
        if (interpolatedTarget != nullptr && colorTarget == interpolatedTarget) {
            pairKey.interpolationIndex = presentIndex;
        }
    }
    // The even-width scale is settled before the size is computed, and the depth target receives
    // the same scale.
    scale = computeEvenWidthScale(width, scale);
    const ScaledTargetSize size = computeScaledTargetSize(width, height, scale);
    targetWidth = size.width;
    targetHeight = size.height;
    if (depthFramebuffer != nullptr) {
        pairKey.depthKey = RenderTargetKey(depthFramebuffer->addressStart, depthFramebuffer->width,
                                           depthFramebuffer->siz, RenderTarget::UsageDepth);
        depthTarget = targets.get(pairKey.depthKey);
        depthTarget->resolutionScale[0] = scale.x;
        depthTarget->resolutionScale[1] = scale.y;
        // Taking the maximum means this size never asks a target to shrink.
        targetWidth = std::max(targetWidth, depthTarget->width);
        targetHeight = std::max(targetHeight, depthTarget->height);
    }
    if (colorTarget != nullptr) {
        targetWidth = std::max(targetWidth, colorTarget->width);
        targetHeight = std::max(targetHeight, colorTarget->height);
    }
    RenderTarget* main = colorTarget != nullptr ? colorTarget : depthTarget;
    main->resolutionScale[0] = scale.x;
    main->resolutionScale[1] = scale.y;
    main->downsampleMultiplier = downsample;
    main->horizontalMisalignment = size.misalignment;
    // Example: scale.y 3 with a misalignment of 1 gives a downsample misalignment of 2. No
    // misalignment gives 0.
    main->downsampleMisalignment = size.misalignment != 0 ? uint32_t(std::lround(scale.y)) - size.misalignment : 0;
    return true;
}

// Brings a prepared pair's target up to date before its draws: cleared when the pair asks
// for a reload, converted from the other use's target when the framebuffer was last drawn
// as the other kind of image, then the rows of RDRAM not yet in it. True when rows of RDRAM
// were drawn into it.
bool WorkloadQueue::reloadTarget(Workload& workload, uint32_t pairIndex, RenderTarget* target, Framebuffer* framebuffer,
                                 bool reload, bool depth) {
    if (target == nullptr || framebuffer == nullptr) {
        return false;
    }
    QueueSharedState& shared = *setup.sharedQueueState;
    RenderWorker* worker = setup.worker;
    const int32_t use = depth ? int32_t(RenderTarget::UsageDepth) : int32_t(RenderTarget::UsageColor);
    // A reload discards the tracked modifications, clears the target and resets rowsUploaded, so
    // all rows are uploaded again below.
    if (reload) {
        framebuffer->modifiedRegion.reset();
        framebuffer->lastUse = 0;
        if (depth) {
            target->clearDepthTarget(worker);
        } else {
            target->clearColorTarget(worker);
        }
        framebuffer->rowsUploaded = 0;
    } else if (framebuffer->lastUse != 0 && framebuffer->lastUse != use) {
        const RenderTargetKey key(framebuffer->addressStart, framebuffer->width, framebuffer->siz,
                                  uint32_t(framebuffer->lastUse));
        auto found = shared.renderTargetManager.targets.find(key);
        if (found != shared.renderTargetManager.targets.end() && !found->second->isEmpty()) {
            const QuarterPixelRect& region = framebuffer->modifiedRegion;
            if (!region.isEmpty()) {
                const int32_t left = std::max(0, region.left(0));
                const int32_t top = std::max(0, region.top(0));
                target->copyFromTargetConverted(worker, found->second.get(), uint32_t(left), uint32_t(top),
                                                uint32_t(std::max(0, region.right(1) - left)),
                                                uint32_t(std::max(0, region.bottom(1) - top)), setup.shaderLibrary);
            }
            framebuffer->modifiedRegion.reset();
            framebuffer->lastUse = 0;
        }
    }
    // The rows of RDRAM not yet in the target, from the workload's copy of them.
    if (framebuffer->rowsUploaded < framebuffer->height) {
        const uint32_t firstRow = framebuffer->rowsUploaded;
        const uint32_t rows = framebuffer->height - firstRow;
        // The depth side always uses format 5; the color side uses the pair's own format.
        const uint8_t fmt = depth ? uint8_t(5) : workload.framebufferPairs[pairIndex].colorImageFmt;
        ScratchTexture* scratch =
            framebuffer->uploadFromSnapshot(worker, workload.ramSnapshot, shared.scratchTexturePool, depth ? 2 : 1,
                                            fmt, pairIndex, firstRow, rows, setup.shaderLibrary);
        if (scratch != nullptr) {
            target->copyFromScratchTexture(worker, scratch, framebuffer->width, rows, firstRow, setup.shaderLibrary);
        }
        // Marked as uploaded even when no scratch texture came back, so those rows are not
        // retried. The return value tells the caller whether any rows were drawn.
        framebuffer->rowsUploaded = framebuffer->height;
        return scratch != nullptr;
    }
    return false;
}

// Records and executes one output frame of the workload with the given blend weights. When
// interpolatedTarget is given, the frame is drawn into it. targetsMutex is held for the whole
// call, so the present thread never reads a target while it is being resized or redrawn.
void WorkloadQueue::processWorkload(uint32_t index, FrameWeights weights, double frameTime,
                                    const RenderTargetKey& displayedKey, int32_t displayedPair,
                                    RenderTarget* interpolatedTarget, uint32_t presentIndex) {
    (void)frameTime;
    QueueSharedState& shared = *setup.sharedQueueState;
    std::lock_guard<std::mutex> targetsLock(shared.targetsMutex);
    rendererCPUTimer.reset();
    rendererCPUTimer.start();
    RenderWorker* worker = setup.worker;
    RenderTargetManager& targets = shared.renderTargetManager;
    FramebufferManager& manager = shared.framebufferManager;
    FramebufferRenderer& renderer = *framebufferRenderer;
    const nerith::RenderMultisampling multisampling = targets.multisampling;
    const uint32_t sampleCount = multisampling.sampleCount;
    const FrameMatchState& previous = *frameStates[previousState];
    Workload& workload = workloads[index];

    // The upload channels blend the view-projection, world, tile and look-at records with
    // the frame's weights; without matched frames the workload's own uploads stand. They run
    // before the vertex passes bind the draw buffers: an upload creates a buffer the slot did
    // not have yet, or replaces one that became too small.
    channelUploaders.clear();
    if (uploadChannels != nullptr) {
        const UploadContext context{worker,          &workloads,       frameStates[currentState].get(), &previous,
                                    weights.current, weights.previous, frameSettings.horizontalStretch};
        uploadChannels->runForFrame(context, tilesChanged, lookAtsMatched, channelUploaders);
    }
    manager.resetFrameCounters();
    // A single-sampled frame draws the displayed framebuffer straight into the interpolation
    // target by overriding its key. With multisampling, the displayed target is instead copied
    // into it after its draws.
    const bool overridden = interpolatedTarget != nullptr && sampleCount < 2;
    if (overridden) {
        targets.setOverride(displayedKey, interpolatedTarget);
    }

    workload.resetVertexOutputs();
    rspProcessor->prepare(RSPPrepareParams::of(workload, weights.previous, weights.current));
    // The world pass runs only when the previous frame state was matched.
    const bool worldPass = previous.matched != 0;
    if (worldPass) {
        workload.resetWorldOutputs();
        rspWorld->prepare(RSPPrepareParams::of(workload, weights.previous, weights.current));
    }

    const int32_t viewedPair = workload.debuggerView.viewFramebufferIndex;
    // For the debugger view, viewFramebufferIndex 2 with 5 pairs limits the frame to pairs 0 to 2.
    const uint32_t pairLimit =
        viewedPair >= 0 ? std::min(uint32_t(viewedPair) + 1, workload.pairCount) : workload.pairCount;
    resizedTargets.clear();
    targetPairs.clear();
    preparedPairs.resize(std::max<size_t>(preparedPairs.size(), pairLimit));
    for (uint32_t i = 0; i < pairLimit; i++) {
        PreparedPair& prepared = preparedPairs[i];
        prepared.prepared = prepareFramebufferPair(workload, i, prepared.key, prepared.color, prepared.depth,
                                                   prepared.width, prepared.height, interpolatedTarget, presentIndex);
        const FramebufferPair& pair = workload.framebufferPairs[i];
        // Each framebuffer's uploader starts the frame fresh.
        for (const RenderTarget* target : {prepared.color, prepared.depth}) {
            if (target == nullptr) {
                continue;
            }
            const uint32_t address =
                target == prepared.color ? prepared.key.colorKey.address : prepared.key.depthKey.address;
            if (Framebuffer* framebuffer = manager.find(address)) {
                framebuffer->uploader.resetFrame();
            }
        }
        // The start and end operations of every pair, drawn or not (the state's full sync puts
        // pending ones into a pair that draws nothing): tile-copy and reinterpretation
        // textures made and sized before any recording.
        manager.prepareOperations(worker, pair.startOperations, frameSettings.resolutionScale, targets,
                                  &resizedTargets);
        manager.prepareOperations(worker, pair.endOperations, frameSettings.resolutionScale, targets,
                                  &resizedTargets);
        if (!prepared.prepared) {
            continue;
        }
        // A resized color target loses its contents, so its framebuffer is uploaded again from row
        // 0.
        if (prepared.color != nullptr && prepared.color->resize(worker, prepared.width, prepared.height)) {
            resizedTargets.insert(prepared.color);
            if (Framebuffer* framebuffer = manager.find(pair.colorImageAddress)) {
                framebuffer->rowsUploaded = 0;
            }
        }
        // Pairs without their own depth share one depthTarget. It is created at address 0 the
        // first time it is needed and can only grow after that.
        if (prepared.depth == nullptr) {
            if (depthTarget == nullptr) {
                depthTarget =
                    std::make_unique<RenderTarget>(0, RenderTarget::UsageDepth, multisampling, targets.usesHDR);
                depthTarget->setupDepth(worker, prepared.width, prepared.height);
            } else if (depthTarget->resize(worker, prepared.width, prepared.height)) {
                resizedTargets.insert(depthTarget.get());
            }
            targetPairs.emplace_back(prepared.color, depthTarget.get());
        } else {
            targetPairs.emplace_back(prepared.color, prepared.depth);
            if (prepared.depth->resize(worker, prepared.width, prepared.height)) {
                resizedTargets.insert(prepared.depth);
                if (Framebuffer* framebuffer = manager.find(prepared.key.depthKey.address)) {
                    framebuffer->rowsUploaded = 0;
                }
            }
        }
    }
    // Every depth target is brought to its color target's size. The shared depth target may
    // therefore grow to the largest color target of the frame.
    for (const auto& [color, depth] : targetPairs) {
        if (color != nullptr && depth->resize(worker, color->width, color->height)) {
            resizedTargets.insert(depth);
        }
    }
    // Resized targets are removed from the framebuffer cache before any entry is fetched for
    // recording.
    for (RenderTarget* target : resizedTargets) {
        shared.framebufferCache->removeTarget(target);
    }

    const int32_t viewedCall = workload.debuggerView.viewDrawCall;
    // The debugger's draw-call limit. Combined with callsSoFar, it gives each pair's budget.
    const uint32_t callLimit = viewedCall >= 0 ? uint32_t(viewedCall) + 1 : workload.drawCallCount;
    waitUploaders.clear();
    TextureServices* textureCache = setup.textureCache;
    // The texture cache stays locked until the GPU work has finished.
    if (textureCache != nullptr) {
        textureCache->incrementLock();
        renderer.copyTextureLists(textureCache);
    }
    // The discards of all pairs run before recording, which is why each pair is prepared again
    // during recording.
    for (uint32_t i = 0; i < pairLimit; i++) {
        manager.discardFramebuffers(workload.framebufferPairs[i].framebufferDiscards);
    }
    shared.scratchTexturePool.resetUsage();
    renderer.resetFramebuffers(worker, ubershadersVisible, workload.ditherNoiseStrength, multisampling);

    uint32_t callsSoFar = 0;
    for (uint32_t i = 0; i < pairLimit; i++) {
        const FramebufferPair& pair = workload.framebufferPairs[i];
        const PreparedPair& prepared = preparedPairs[i];
        if (prepared.prepared) {
            RenderTarget* depth = prepared.depth != nullptr ? prepared.depth : depthTarget.get();
            RenderFramebufferCache::Entry& entry = shared.framebufferCache->get(prepared.key, prepared.color, depth);
            RenderTarget* main = prepared.color != nullptr ? prepared.color : depth;
            FramebufferRenderer::PairParams params;
            params.worker = worker;
            params.entry = &entry;
            params.workload = &workload;
            params.pairIndex = i;
            params.nativeWidth = pair.colorImageWidth;
            params.targetWidth = prepared.width;
            params.targetHeight = prepared.height;
            params.shaderCache = setup.shaderCache;
            params.resolutionScale = {main->resolutionScale[0], main->resolutionScale[1]};
            params.sourceAspect = frameSettings.nativeAspect;
            params.outputAspect = frameSettings.targetAspect;
            params.extension = frameSettings.extendedAspectFraction;
            params.horizontalMisalignment = float(main->horizontalMisalignment);
            params.ubershadersOnly = ubershadersOnly;
            params.postBlendNoise = frameSettings.postBlendNoise != 0;
            params.rectangleDither = frameSettings.postBlendNoise != 0;
            params.singlePassDither = frameSettings.postBlendNoiseNegative == 0;
            // Example: pairs of 10 and 5 calls with viewDrawCall 12 give a limit of 13, so the
            // budgets are 10 and 3.
            params.callBudget = callLimit > callsSoFar ? std::min(pair.drawCallCount, callLimit - callsSoFar) : 0;
            params.rectangleWeight = weights.current;
            renderer.addFramebufferPair(params);
        }
        callsSoFar += pair.drawCallCount;
    }

    DrawData& data = workload.drawData;
    // Tile records are submitted into draw buffer 18 through uploader 2. That uploader is then
    // listed in waitUploaders, which recordSetup receives.
    if (!data.callTiles.empty()) {
        renderer.resolveTileTextures(data.callTiles.data(), uint32_t(data.callTiles.size()), data.gpuTiles,
                                     &manager, textureCache, workload.submissionFrame);
        tileUploads.assign(1, BufferUpload{data.gpuTiles.data(),
                                           0,
                                           data.gpuTiles.size(),
                                           sizeof(GPUTileRecord),
                                           nerith::RenderBufferFlag::STORAGE,
                                           {},
                                           &workload.drawBuffers[18]});
        setup.uploaders[2]->submit(worker, tileUploads);
        waitUploaders.push_back(setup.uploaders[2]);
    }
    if (matchUploads && setup.uploaders[1] != nullptr) {
        waitUploaders.push_back(setup.uploaders[1]);
    }
    waitUploaders.insert(waitUploaders.end(), channelUploaders.begin(), channelUploaders.end());

    {
        // workerMutex keeps the idle thread's dispatches off the command list while the list is
        // recorded and executed.
        std::lock_guard<std::mutex> workerLock(workerMutex);
        nerith::RenderCommandList* list = worker->commandList.get();
        list->begin();
        // Timestamps 0 and 1 bracket the whole frame on the GPU.
        list->resetQueryPool(queryPool.get(), 0, 2);
        list->writeTimestamp(queryPool.get(), 0);
        renderer.uploadBuffers(worker, workload.drawBuffers);
        renderer.updateFrameDescriptorSet(worker, workload.drawBuffers, workload.outputBuffers);
        renderer.recordSetup(worker, waitUploaders, rspProcessor.get(), worldPass ? rspWorld.get() : nullptr,
                             workload.outputBuffers);

        uint32_t drawIndex = 0;
        for (uint32_t i = 0; i < pairLimit; i++) {
            FramebufferPair& pair = workload.framebufferPairs[i];
            PreparedPair& prepared = preparedPairs[i];
            // Prepared again: a discard above may have dropped the pair's records.
            prepared.prepared =
                prepareFramebufferPair(workload, i, prepared.key, prepared.color, prepared.depth, prepared.width,
                                       prepared.height, interpolatedTarget, presentIndex);
            // The pair's start operations before its targets' contents and draws, its end
            // operations after them; both run for a pair that drew nothing too.
            manager.recordOperations(worker, shared.scratchTexturePool, &workload.ramSnapshot, setup.shaderLibrary,
                                     textureCache, pair.startOperations, targets, frameSettings.resolutionScale, i,
                                     workload.submissionFrame);
            if (prepared.prepared) {
                Framebuffer* colorFramebuffer =
                    prepared.color != nullptr ? manager.find(prepared.key.colorKey.address) : nullptr;
                Framebuffer* depthFramebuffer =
                    prepared.depth != nullptr ? manager.find(prepared.key.depthKey.address) : nullptr;
                reloadTarget(workload, i, prepared.color, colorFramebuffer, pair.colorNeedsLoad != 0, false);
                // A depth-only pair, one with no color framebuffer, takes its reload flag from
                // colorNeedsLoad.
                const bool depthReload =
                    colorFramebuffer != nullptr ? pair.depthNeedsLoad != 0 : pair.colorNeedsLoad != 0;
                // lastUse is read before reloadTarget, which may reset it.
                const int32_t depthLastUse = depthFramebuffer != nullptr ? depthFramebuffer->lastUse : 0;
                const bool depthUploaded =
                    reloadTarget(workload, i, prepared.depth, depthFramebuffer, depthReload, true);
                renderer.recordFramebufferPair(worker, drawIndex++);
                nerith::RenderTextureBarrier barriers[2];
                uint32_t barrierCount = 0;
                if (prepared.color != nullptr) {
                    barriers[barrierCount++] = {prepared.color->texture.get(),
                                                nerith::RenderTextureLayout::SHADER_READ};
                }
                if (prepared.depth != nullptr) {
                    barriers[barrierCount++] = {prepared.depth->texture.get(),
                                                nerith::RenderTextureLayout::SHADER_READ};
                }
                // After the pair's draws, both of its targets move to SHADER_READ.
                list->barriers(nerith::RenderBarrierStage::GRAPHICS, nullptr, 0, barriers, barrierCount);
                if (int32_t(i) == displayedPair && sampleCount >= 2 && interpolatedTarget != nullptr &&
                    prepared.color != nullptr) {
                    interpolatedTarget->resize(worker, prepared.color->width, prepared.color->height);
                    interpolatedTarget->copyFromTarget(worker, prepared.color, setup.shaderLibrary);
                }

                // What the pair drew, at the target's resolution.
                const uint64_t generation = manager.nextWriteTimestamp();
                RenderTarget* main = prepared.color != nullptr ? prepared.color : prepared.depth;
                const float sx = main->resolutionScale[0];
                const float sy = main->resolutionScale[1];
                const auto mark = [&](Framebuffer* framebuffer, const QuarterPixelRect& area, int32_t use,
                                      uint8_t fmt) {
                    // An inverted rectangle means nothing was drawn. The region is stored scaled
                    // by the target's resolution.
                    if (framebuffer == nullptr || area.isInverted()) {
                        return;
                    }
                    framebuffer->modifiedRegion.merge(area.scaled(sx, sy));
                    framebuffer->lastUse = use;
                    framebuffer->fmt = fmt;
                    framebuffer->writeTimestamp = generation;
                };
                if (colorFramebuffer != nullptr) {
                    mark(colorFramebuffer, pair.drawColorRect, int32_t(RenderTarget::UsageColor), pair.colorImageFmt);
                    // Depth is marked only when it was uploaded, was last used as color, or is
                    // written by the pair.
                    if (depthUploaded || depthLastUse == int32_t(RenderTarget::UsageColor) || pair.depthWrite != 0) {
                        mark(depthFramebuffer, pair.drawDepthRect, int32_t(RenderTarget::UsageDepth), 5);
                    }
                } else {
                    // A depth-only pair records its area from the color rectangle.
                    mark(depthFramebuffer, pair.drawColorRect, int32_t(RenderTarget::UsageDepth), 5);
                }
            }
            manager.recordOperations(worker, shared.scratchTexturePool, &workload.ramSnapshot, setup.shaderLibrary,
                                     textureCache, pair.endOperations, targets, frameSettings.resolutionScale, i,
                                     workload.submissionFrame);
        }

        list->writeTimestamp(queryPool.get(), 1);
        list->end();
        // The renderer's uploads are waited for before the list executes. The worker's wait keeps
        // targetsMutex held until the GPU work ends.
        renderer.waitForUploads();
        worker->execute();
        worker->wait();
    }
    queryPool->queryResults();
    const uint64_t* timestamps = queryPool->getResults();
    // Skipped when no results are available or they are out of order. Otherwise the difference is
    // logged divided by 1,000,000.
    if (timestamps != nullptr && timestamps[1] >= timestamps[0]) {
        rendererGPUTimer.logValue(double(timestamps[1] - timestamps[0]) / 1000000.0);
    }
    if (textureCache != nullptr) {
        textureCache->decrementLock();
    }
    // The override is removed only after execution, so it covers every recorded draw.
    if (overridden) {
        targets.removeOverride(displayedKey);
    }
    renderer.advanceFrame();
    rendererCPUTimer.end();
    rendererCPUTimer.log();
}

} // namespace Kova
