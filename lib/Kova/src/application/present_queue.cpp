/*
 * Runs a dedicated thread that shows game presents on the swap chain. Callers fill the presents
 * ring at writeCursor and submit; the thread takes entries at readCursor, waits for the workload
 * that drew them, records pending framebuffer operations, picks the render target to show and
 * draws it, with any interpolated frames, through VideoOutputRenderer. It then advances
 * releaseCursor to free the slot. presentedId with presentedCondition reports progress to waiters,
 * while a FrameDelivery on the shared queue state paces interpolated frames against the workload
 * thread; start must come before submissions, and stop joins the thread.
 */
#include "kova/present_queue.h"

#include <algorithm>

#include "kova/application.h"
#include "kova/frame_interpolation.h"
#include "kova/queue_shared_state.h"
#include "kova/render_target.h"
#include "kova/render_worker.h"
#include "kova/video_output.h"

namespace Kova {

PresentQueue::PresentQueue() = default;

// Stops and joins the present thread first, so the inspector is no longer drawn, then drops it
// under inspectorMutex.
PresentQueue::~PresentQueue() {
    stop();
    std::lock_guard<std::recursive_mutex> lock(inspectorMutex);
    inspector.reset();
}

// setup is copied before the thread starts, and the thread reads it without locks. Without shared
// queue state no FrameDelivery exists and interpolated frames are not coordinated.
void PresentQueue::start(const PresentQueueSetup& newSetup) {
    setup = newSetup;
    videoOutputRenderer = std::make_unique<VideoOutputRenderer>();
    if (setup.sharedQueueState != nullptr) {
        delivery = std::make_unique<FrameDelivery>(*setup.sharedQueueState);
    }
    running = true;
    thread = std::thread(&PresentQueue::presentThreadLoop, this);
}

void PresentQueue::stop() {
    {
        std::lock_guard<std::mutex> lock(cursorMutex);
        // running changes under cursorMutex, so a thread between checking a cursor predicate and
        // waiting cannot miss the wake-up.
        running = false;
    }
    cursorCondition.notify_all();
    // The thread may wait for an interpolated frame.
    if (delivery != nullptr) {
        // Stopped before the join; otherwise a thread blocked for an interpolated frame would
        // never return.
        delivery->stop();
    }
    if (thread.joinable()) {
        thread.join();
    }
    // The records belong to the shared queue state, which may go before this queue.
    delivery.reset();
    { std::lock_guard<std::mutex> lock(presentedMutex); }
    // The empty lock just before this notify does the same for waitForPresentId: a waiter that
    // checked running before the change is already waiting when notified.
    presentedCondition.notify_all();
}

void PresentQueue::submitCurrentPresent() {
    // The id is read before the cursor moves, while the slot still belongs to this caller.
    const uint64_t id = presents[writeCursor].presentId;
    {
        std::unique_lock<std::mutex> lock(cursorMutex);
        // Size is a power of two so the mask wraps: with Size 4, cursor 3 moves to 0.
        const uint32_t next = (writeCursor + 1) & (Size - 1);
        // The ring is full while the next slot is the oldest one not yet released: wait for
        // the present thread to release it rather than spinning on the cursor.
        cursorCondition.wait(lock, [&] { return next != releaseCursor || !running; });
        writeCursor = next;
        // After stop nothing reads the ring, so the read and release cursors follow the write
        // cursor and the present is reported as done at once; later submissions and waiters do not
        // block.
        if (!running) {
            releaseCursor = (releaseCursor + 1) & (Size - 1);
            readCursor = writeCursor;
        }
    }
    cursorCondition.notify_all();
    if (!running) {
        markPresented(id);
    }
}

void PresentQueue::repeatLastPresent() {
    {
        std::lock_guard<std::mutex> lock(cursorMutex);
        // Moves the read cursor back so the thread shows the entry at lastPresentIndex again.
        readCursor = lastPresentIndex();
    }
    cursorCondition.notify_all();
}

// The present thread holds presentMutex through each present, so this returns once the present in
// progress finishes; queued presents are not waited for.
void PresentQueue::waitForIdle() {
    std::lock_guard<std::mutex> lock(presentMutex);
}

void PresentQueue::waitForPresentId(uint64_t id, const std::atomic<bool>* callerRunning) {
    std::unique_lock<std::mutex> lock(presentedMutex);
    // Also returns when the queue stops or the caller's own running flag drops, so a shutdown does
    // not leave the caller blocked.
    presentedCondition.wait(
        lock, [&] { return presentedId >= id || !running || (callerRunning != nullptr && !*callerRunning); });
}

uint64_t PresentQueue::getPresentedId() {
    std::lock_guard<std::mutex> lock(presentedMutex);
    return presentedId;
}

void PresentQueue::markPresented(uint64_t id) {
    {
        std::lock_guard<std::mutex> lock(presentedMutex);
        // max keeps the id from moving back when an older id is marked after a newer one.
        presentedId = std::max(presentedId, id);
    }
    presentedCondition.notify_all();
}

bool PresentQueue::pace(const Clock& clock, int64_t lastPresentTime, uint32_t targetPresentRate,
                        uint32_t gameFrameRate) {
    const int64_t deadline = presentPacingDeadline(lastPresentTime, targetPresentRate, gameFrameRate);
    if (deadline == 0) {
        return false;
    }
    // Sleeping happens only with a deadline; the return value says whether it slept.
    preciseSleepUntil(deadline, clock);
    return true;
}

void PresentQueue::refreshRate(bool fromWindow, bool displayTimingSupported, uint32_t& lastSwapChainRate) {
    QueueSharedState* shared = setup.sharedQueueState;
    if (fromWindow && setup.window != nullptr) {
        // The window rate is re-read here, and displayRefreshRate becomes the lower of the window
        // and swap chain rates.
        setup.window->detectRefreshRate();
        if (shared != nullptr) {
            std::lock_guard<std::mutex> lock(shared->mutex);
            shared->windowRefreshRate = setup.window->getRefreshRate();
            shared->displayRefreshRate = std::min(shared->windowRefreshRate, lastSwapChainRate);
        }
    }
    if (!displayTimingSupported) {
        return;
    }
    // The swap chain is asked on this thread only, which also resizes it; the others read
    // the rate from the shared state.
    const uint32_t reported = setup.swapChain->getRefreshRate();
    // A swap chain reporting 0 counts as the largest rate so min picks the window's: window 60 and
    // swap chain 0 give 60, while swapChainRefreshRate stores the raw 0.
    const uint32_t rate = reported != 0 ? reported : 0xFFFFFFFFu;
    if (rate != lastSwapChainRate) {
        if (shared != nullptr) {
            // The window rate is read before shared->mutex is taken.
            const uint32_t windowRate = setup.window != nullptr ? setup.window->getRefreshRate() : 0xFFFFFFFFu;
            std::lock_guard<std::mutex> lock(shared->mutex);
            shared->displayRefreshRate = std::min(rate, windowRate);
            shared->swapChainRefreshRate = reported;
        }
        lastSwapChainRate = rate;
    }
}

void PresentQueue::presentThreadLoop() {
    setCurrentThreadName("Kova Present");
    nerith::RenderDevice* device = setup.device;
    nerith::RenderSwapChain* swapChain = setup.swapChain;
    RenderWorker* worker = setup.worker;
    // One acquire semaphore serves every present; there is one release semaphore per swap chain
    // texture, indexed by the acquired texture.
    acquireSemaphore = device->createCommandSemaphore();
    while (releaseSemaphores.size() < swapChain->getTextureCount()) {
        releaseSemaphores.push_back(device->createCommandSemaphore());
    }
    presentWaitSupported = device->getCapabilities().presentWait;
    const bool displayTimingSupported = device->getCapabilities().displayTiming;
    bool swapChainValid = !swapChain->needsResize();
    // Starting at the largest value, a first report of 0 publishes nothing, while any other report
    // publishes its rate.
    uint32_t lastSwapChainRate = 0xFFFFFFFFu;

    while (running) {
        uint32_t index = 0;
        bool morePending = false;
        {
            std::unique_lock<std::mutex> lock(cursorMutex);
            cursorCondition.wait(lock, [&] { return readCursor != writeCursor || !running; });
            if (!running) {
                break;
            }
            index = readCursor;
            readCursor = (readCursor + 1) & (Size - 1);
            // morePending means a newer present is already queued behind this one.
            morePending = writeCursor != readCursor;
        }

        // Held for the whole present so waitForIdle can wait on it.
        std::lock_guard<std::mutex> presentLock(presentMutex);
        if (swapChain->needsResize() || !swapChainValid) {
            // An empty submission, waited to completion on the worker's queue, leaves no earlier
            // work of that queue pending before the resize.
            worker->commandList->begin();
            worker->commandList->end();
            worker->execute();
            worker->wait();
            swapChainValid = swapChain->resize();
            // These framebuffers wrap the old textures; present rebuilds them for the new ones.
            swapChainFramebuffers.clear();
            if (swapChainValid) {
                if (QueueSharedState* shared = setup.sharedQueueState) {
                    std::lock_guard<std::mutex> lock(shared->mutex);
                    // Only a real size change raises swapChainSizeChanged for the other threads.
                    if (shared->swapChainWidth != swapChain->getWidth() ||
                        shared->swapChainHeight != swapChain->getHeight()) {
                        shared->swapChainWidth = swapChain->getWidth();
                        shared->swapChainHeight = swapChain->getHeight();
                        shared->swapChainSizeChanged = true;
                    }
                }
                // A resize can raise the texture count, which then needs more release semaphores.
                while (releaseSemaphores.size() < swapChain->getTextureCount()) {
                    releaseSemaphores.push_back(device->createCommandSemaphore());
                }
            }
            // A resize or a window move re-reads the window rate too; otherwise only the swap
            // chain is asked, and only when display timing is supported.
            refreshRate(true, displayTimingSupported, lastSwapChainRate);
        } else if (setup.window != nullptr && setup.window->detectWindowMoved()) {
            refreshRate(true, displayTimingSupported, lastSwapChainRate);
        } else if (displayTimingSupported) {
            refreshRate(false, displayTimingSupported, lastSwapChainRate);
        }

        // Only the newest present is shown; a minimised window shows none, but the ids
        // advance so that nobody waiting on them is blocked.
        const bool skip = morePending || swapChain->isEmpty();
        Present& p = presents[index];
        if (setup.workloadQueue != nullptr) {
            // Waits until the workload that drew this present has finished, so its targets hold
            // the frame.
            setup.workloadQueue->waitForWorkloadId(p.workloadId);
        }
        // stop may come during that wait; continue then leaves the loop.
        if (!running) {
            continue;
        }
        writeFramebufferChanges(p);
        if (skip) {
            if (delivery != nullptr) {
                // A skipped present marks every interpolated frame of the current record
                // presented, so the workload thread does not wait for them.
                delivery->presentAllOfCurrent();
            }
            markPresented(p.presentId);
        } else {
            present(p, swapChainValid);
        }
        // A paused present keeps its framebuffer operations and is not released, so its slot stays
        // held.
        if (!p.paused) {
            if (!p.framebufferOperations.empty()) {
                std::lock_guard<std::mutex> lock(scratchMutex);
                // The scratch pool entry is keyed by the id of the first operation.
                operationScratchPool.release(p.framebufferOperations.front().id);
                p.framebufferOperations.clear();
            }
            {
                std::lock_guard<std::mutex> lock(cursorMutex);
                releaseCursor = (releaseCursor + 1) & (Size - 1);
            }
            cursorCondition.notify_all();
        }
    }

    // Leaves an acquired image in a state the swap chain can be destroyed in.
    uint32_t textureIndex = 0;
    if (!swapChain->isEmpty() && swapChain->acquireTexture(acquireSemaphore.get(), &textureIndex)) {
        nerith::RenderTextureBarrier barrier{swapChain->getTexture(textureIndex),
                                             nerith::RenderTextureLayout::COLOR_WRITE};
        worker->commandList->begin();
        worker->commandList->barriers(nerith::RenderBarrierStage::NONE, nullptr, 0, &barrier, 1);
        worker->commandList->end();
        const nerith::RenderCommandList* lists[] = {worker->commandList.get()};
        nerith::RenderCommandSemaphore* waits[] = {acquireSemaphore.get()};
        // Waits on the acquire semaphore so the barrier runs once the image is ready, then waits
        // on the fence before the thread returns.
        worker->commandQueue->executeCommandLists(lists, 1, waits, 1, nullptr, 0, worker->commandFence.get());
        worker->commandQueue->waitForCommandFence(worker->commandFence.get());
    }
}

void PresentQueue::writeFramebufferChanges(Present& p) {
    QueueSharedState* shared = setup.sharedQueueState;
    // There is nothing to record without shared state, operations or a shader library.
    if (shared == nullptr || p.framebufferOperations.empty() || setup.shaderLibrary == nullptr) {
        return;
    }
    float resolutionScale[2];
    {
        // The scale is copied under shared->mutex, which is released before scratchMutex and then
        // targetsMutex are taken in that order.
        std::lock_guard<std::mutex> lock(shared->mutex);
        resolutionScale[0] = shared->resolutionScale[0];
        resolutionScale[1] = shared->resolutionScale[1];
    }
    RenderWorker* worker = setup.worker;
    std::lock_guard<std::mutex> scratchLock(scratchMutex);
    std::lock_guard<std::mutex> targetsLock(shared->targetsMutex);
    RenderWorkerScope scope(worker);
    shared->framebufferManager.prepareAndRecordOperations(worker, operationScratchPool, nullptr, setup.shaderLibrary,
                                                          nullptr, p.framebufferOperations,
                                                          shared->renderTargetManager, resolutionScale, 0, 0);
}

RenderTarget* PresentQueue::chooseFrameTarget(Present& p, uint32_t& presentCount,
                                              std::unique_lock<std::mutex>& targetsLock) {
    QueueSharedState* shared = setup.sharedQueueState;
    // Returns with presentCount at least 1 and targetsLock held, unless it returned before locking
    // or unlocked for interpolated frames; present unlocks it after the first frame.
    presentCount = 1;
    const VI::Size size = p.vi.outputSize();
    // An invisible or zero-size output returns no target, so the frame shows only black.
    if (shared == nullptr || !p.vi.isVisible() || size.width == 0 || size.height == 0) {
        return nullptr;
    }
    RenderWorker* worker = setup.worker;
    FramebufferManager& manager = shared->framebufferManager;
    RenderTargetManager& targets = shared->renderTargetManager;
    // The workload thread adds framebuffers and targets while it draws: both are looked up
    // under targetsMutex.
    targetsLock.lock();
    // presentFromRAM skips tracked framebuffers and always takes the RAM copy.
    Framebuffer* framebuffer = presentFromRAM ? nullptr : manager.find(p.vi.fbAddress());
    Framebuffer* chosen = framebuffer;
    if (p.viewSelected) {
        // A selected view replaces the chosen framebuffer when its address is tracked.
        if (Framebuffer* viewed = manager.find(p.viewAddress)) {
            chosen = viewed;
        }
    }
    if (framebuffer != nullptr && chosen != nullptr) {
        EnhancementConfiguration::PresentationMode mode;
        {
            std::lock_guard<std::mutex> lock(shared->mutex);
            mode = shared->enhancementConfig.presentationMode;
        }
        {
            std::lock_guard<std::mutex> lock(shared->framebufferListMutex);
            // Each listed framebuffer is unmarked until the loop reaches the chosen one or, in
            // SkipBuffering without a view, the first that matches a VI history entry in address,
            // width, pixel size and geometry, which then becomes chosen. Entries after the match
            // keep their flag.
            for (uint32_t address : shared->presentedFramebuffers) {
                Framebuffer* candidate = manager.find(address);
                if (candidate == nullptr) {
                    continue;
                }
                candidate->presented = 0;
                if (mode == EnhancementConfiguration::PresentationMode::SkipBuffering && !p.viewSelected) {
                    bool shown = false;
                    for (const VIHistory::Entry& entry : viHistory.entries) {
                        shown = shown ||
                                (candidate->addressStart == entry.vi.fbAddress() && candidate->width == entry.width &&
                                 candidate->siz == entry.vi.fbSiz() && entry.vi.sameGeometry(p.vi));
                    }
                    if (shown) {
                        candidate->presented = 1;
                        chosen = candidate;
                        break;
                    }
                }
                if (candidate == chosen) {
                    candidate->presented = 1;
                    break;
                }
            }
        }
        // Only a marked framebuffer shows interpolated frames; their count is the current record's
        // total, at least 1.
        const bool marked = chosen->presented != 0;
        if (marked) {
            std::lock_guard<std::mutex> lock(shared->interpolationMutex);
            presentCount = std::max(1u, shared->interpolation[shared->interpolationIndex].total);
        }
        RenderTarget* target = targets.get(
            RenderTargetKey(chosen->addressStart, chosen->width, chosen->siz, RenderTarget::UsageColor), true);
        // An empty target is treated as none and shows black.
        if (target->isEmpty()) {
            target = nullptr;
        }
        // When the framebuffer was last written with another usage, its modified region is first
        // converted from that target into the color target.
        if (target != nullptr && chosen->lastUse != 0 && chosen->lastUse != int32_t(RenderTarget::UsageColor)) {
            RenderTarget* source = targets.get(
                RenderTargetKey(chosen->addressStart, chosen->width, chosen->siz, uint32_t(chosen->lastUse)), true);
            const QuarterPixelRect& region = chosen->modifiedRegion;
            if (!source->isEmpty() && !region.isEmpty()) {
                const int32_t left = std::max(0, region.left(0));
                const int32_t top = std::max(0, region.top(0));
                RenderWorkerScope scope(worker);
                target->copyFromTargetConverted(worker, source, uint32_t(left), uint32_t(top),
                                                uint32_t(std::max(0, region.right(1) - left)),
                                                uint32_t(std::max(0, region.bottom(1) - top)), setup.shaderLibrary);
            }
        }
        if (!p.paused && p.vi.differs(viHistory.current().vi)) {
            // The VI history grows only for presents that are not paused and whose VI differs,
            // using the width of the VI's own framebuffer.
            viHistory.push(p.vi, framebuffer->width);
        }
        // Interpolated frames of a marked framebuffer come while the workload thread draws
        // the next ones: it needs the targets meanwhile.
        if (marked && presentCount >= 2) {
            targetsLock.unlock();
        }
        return target;
    }

    // No tracked framebuffer: the RDRAM contents the screen update copied.
    ramFramebuffer.addressStart = p.vi.fbAddress();
    ramFramebuffer.width = size.width;
    ramFramebuffer.height = size.height;
    ramFramebuffer.siz = p.vi.fbSiz();
    // The RAM target uses usage 1 and the VI output size.
    RenderTarget* target =
        targets.get(RenderTargetKey(ramFramebuffer.addressStart, size.width, ramFramebuffer.siz, 1), true);
    ramFramebuffer.uploader.resetFrame();
    {
        RenderWorkerScope scope(worker);
        // Each present resizes the target, resets its scale and downsampling and clears it before
        // the rows are uploaded.
        target->resize(worker, size.width, size.height);
        target->resolutionScale[0] = 1.0f;
        target->resolutionScale[1] = 1.0f;
        target->downsampleMultiplier = 1;
        target->clearColorTarget(worker);
        // Pixel sizes below 16 bits are never copied: those show the cleared target.
        if (!p.rdramCopy.empty() && setup.shaderLibrary != nullptr) {
            ScratchTexture* scratch =
                ramFramebuffer.uploadRAMRows(worker, ramScratchPool, 1, ramFramebuffer.fmt, p.rdramCopy.data(),
                                             uint32_t(p.rdramCopy.size()), size.height, setup.shaderLibrary);
            if (scratch != nullptr) {
                target->copyFromScratchTexture(worker, scratch, size.width, size.height, 0, setup.shaderLibrary);
            }
        }
    }
    // Scratch usage is reset once the upload's scope has ended.
    ramScratchPool.resetUsage();
    if (!p.paused && p.vi.differs(viHistory.current().vi)) {
        viHistory.push(p.vi, size.width);
    }
    return target;
}

void PresentQueue::present(Present& p, bool& swapChainValid) {
    nerith::RenderSwapChain* swapChain = setup.swapChain;
    RenderWorker* worker = setup.worker;
    nerith::RenderCommandList* list = worker->commandList.get();
    QueueSharedState* shared = setup.sharedQueueState;

    // These defaults hold without shared state: a single sample, filtering 1, borders removed and
    // no pacing.
    uint32_t sampleCount = 1;
    uint32_t filtering = 1;
    bool removeBlackBorders = true;
    uint32_t gameFrameRate = 0;
    uint32_t targetPresentRate = 0;
    if (shared != nullptr) {
        std::lock_guard<std::mutex> lock(shared->mutex);
        sampleCount = shared->renderTargetManager.multisampling.sampleCount;
        filtering = uint32_t(shared->userConfig.filtering);
        removeBlackBorders = shared->enhancementConfig.removeBlackBorders;
        gameFrameRate = shared->gameFrameRate;
        targetPresentRate = shared->targetPresentRate;
    }
    std::unique_lock<std::mutex> targetsLock;
    if (shared != nullptr) {
        // Deferred, so chooseFrameTarget decides when to lock.
        targetsLock = std::unique_lock<std::mutex>(shared->targetsMutex, std::defer_lock);
    }
    // The record of the workload this present shows, taken before its frame count.
    const uint32_t recordIndex = delivery != nullptr ? delivery->currentIndex() : 0;
    uint32_t presentCount = 1;
    RenderTarget* frameTarget = chooseFrameTarget(p, presentCount, targetsLock);

    if (swapChainFramebuffers.empty()) {
        // Framebuffers are rebuilt lazily after a resize cleared them.
        for (uint32_t i = 0; i < swapChain->getTextureCount(); i++) {
            const nerith::RenderTexture* texture = swapChain->getTexture(i);
            nerith::RenderFramebufferDesc desc;
            desc.colorAttachments = &texture;
            desc.colorAttachmentsCount = 1;
            swapChainFramebuffers.push_back(setup.device->createFramebuffer(desc));
        }
    }

    for (uint32_t i = 0; i < presentCount; i++) {
        // Which frame goes out: frame 0 is the drawn target (or, with multisampling, the first
        // interpolated one); the others come from the workload thread as it draws them.
        PresentFrame frame;
        frame.presentCount = presentCount;
        if (delivery != nullptr) {
            // Gives waitForFrame a way out once the workload queue stops.
            const std::atomic<bool>* drawing = setup.workloadQueue != nullptr ? &setup.workloadQueue->running : nullptr;
            frame = choosePresentFrame(*delivery, recordIndex, i, presentCount, sampleCount, drawing);
            // presentCount can shrink when a frame was never produced, which ends the loop early.
            presentCount = frame.presentCount;
        }
        if (frame.target >= 0) {
            // A target index beyond the list gives no target, so that frame shows black.
            std::lock_guard<std::mutex> lock(shared->interpolationMutex);
            frameTarget = size_t(frame.target) < shared->interpolationTargets.size()
                              ? shared->interpolationTargets[size_t(frame.target)].get()
                              : nullptr;
        }

        // Frames past the count, or with an invalid swap chain, skip drawing, but their presented
        // count and the present id are still reported.
        const bool show = i < presentCount && swapChainValid;
        uint32_t textureIndex = 0;
        if (show) {
            // A failed acquire marks the swap chain invalid; the next present resizes it.
            swapChainValid = swapChain->acquireTexture(acquireSemaphore.get(), &textureIndex);
            if (swapChainValid) {
                nerith::RenderTexture* texture = swapChain->getTexture(textureIndex);
                nerith::RenderFramebuffer* framebuffer = swapChainFramebuffers[textureIndex].get();
                list->begin();
                nerith::RenderTextureBarrier toWrite{texture, nerith::RenderTextureLayout::COLOR_WRITE};
                list->barriers(nerith::RenderBarrierStage::GRAPHICS, nullptr, 0, &toWrite, 1);
                VideoOutputRenderer::OutputParams params;
                const nerith::RenderTexture* shown = nullptr;
                if (frameTarget != nullptr) {
                    params.device = setup.device;
                    params.commandList = list;
                    params.swapChain = swapChain;
                    params.shaderLibrary = setup.shaderLibrary;
                    params.resolutionScale = {frameTarget->resolutionScale[0], frameTarget->resolutionScale[1], 1.0f,
                                              1.0f};
                    params.filtering = filtering;
                    params.vi = p.vi;
                    params.useVIOutputSize = removeBlackBorders;
                    if (frameTarget->downsampleMultiplier >= 2) {
                        frameTarget->downsampleTarget(worker, setup.shaderLibrary);
                        shown = frameTarget->downsampledTexture.get();
                        // Sizes are divided by the multiplier: a target 2560 wide with multiplier
                        // 2 shows as 1280.
                        params.textureWidth = frameTarget->width / frameTarget->downsampleMultiplier;
                        params.textureHeight = frameTarget->height / frameTarget->downsampleMultiplier;
                        params.downsampleMultiplier = frameTarget->downsampleMultiplier;
                    } else {
                        frameTarget->resolveTarget(worker, setup.shaderLibrary);
                        shown = frameTarget->getResolvedTexture();
                        params.textureWidth = frameTarget->width;
                        params.textureHeight = frameTarget->height;
                    }
                    params.texture = shown;
                }
                list->setFramebuffer(framebuffer);
                // Cleared to opaque black every time, so a missing target still yields a frame.
                list->clearColor(0, nerith::RenderColor{0.0f, 0.0f, 0.0f, 1.0f});
                if (shown != nullptr) {
                    nerith::RenderTextureBarrier toRead{const_cast<nerith::RenderTexture*>(shown),
                                                        nerith::RenderTextureLayout::SHADER_READ};
                    list->barriers(nerith::RenderBarrierStage::GRAPHICS, nullptr, 0, &toRead, 1);
                    videoOutputRenderer->render(params);
                }
                if (setup.drawUi) {
                    setup.drawUi(list, framebuffer);
                }
                {
                    // Inspector drawing and submission run under inspectorMutex, so the destructor
                    // cannot drop the inspector mid-frame.
                    std::lock_guard<std::recursive_mutex> lock(inspectorMutex);
                    if (inspector != nullptr) {
                        inspector->draw(list);
                    }
                    nerith::RenderTextureBarrier toPresent{texture, nerith::RenderTextureLayout::PRESENT};
                    list->barriers(nerith::RenderBarrierStage::NONE, nullptr, 0, &toPresent, 1);
                    list->end();
                    const nerith::RenderCommandList* lists[] = {list};
                    nerith::RenderCommandSemaphore* waits[] = {acquireSemaphore.get()};
                    nerith::RenderCommandSemaphore* signals[] = {releaseSemaphores[textureIndex].get()};
                    worker->commandQueue->executeCommandLists(lists, 1, waits, 1, signals, 1,
                                                              worker->commandFence.get());
                    // The fence wait lets the same command list be recorded again for the next
                    // frame.
                    worker->commandQueue->waitForCommandFence(worker->commandFence.get());
                }
            }
        }
        if (targetsLock.owns_lock()) {
            // After the first frame the workload thread may use the targets again.
            targetsLock.unlock();
        }
        if (frame.presented != 0) {
            delivery->setPresented(recordIndex, frame.presented);
        }
        if (i == 0) {
            // The present id is marked after the first frame, before the interpolated frames go
            // out.
            markPresented(p.presentId);
        }
        if (show && swapChainValid) {
            // Pacing comes before the present wait; lastPresentTime is taken just before
            // presenting and seeds the next deadline.
            pace(Clock::steady(), lastPresentTime, targetPresentRate, gameFrameRate);
            if (presentWaitSupported) {
                swapChain->wait();
            }
            lastPresentTime = Clock::steady().now();
            nerith::RenderCommandSemaphore* waits[] = {releaseSemaphores[textureIndex].get()};
            // The present waits on this texture's release semaphore, which the submission
            // signalled.
            swapChainValid = swapChain->present(textureIndex, waits, 1);
            presentTimer.logAndRestart();
        }
    }
}

} // namespace Kova
