#include "kova/present_queue.h"

#include <algorithm>

#include "kova/application.h"
#include "kova/render_worker.h"
#include "kova/video_output.h"

namespace Kova {

PresentQueue::PresentQueue() = default;

PresentQueue::~PresentQueue() {
    stop();
    std::lock_guard<std::recursive_mutex> lock(inspectorMutex);
    inspector.reset();
}

void PresentQueue::start(const PresentQueueSetup& newSetup) {
    setup = newSetup;
    videoOutputRenderer = std::make_unique<VideoOutputRenderer>();
    running = true;
    thread = std::thread(&PresentQueue::presentThreadLoop, this);
}

void PresentQueue::stop() {
    {
        std::lock_guard<std::mutex> lock(cursorMutex);
        running = false;
    }
    cursorCondition.notify_all();
    if (thread.joinable()) {
        thread.join();
    }
    { std::lock_guard<std::mutex> lock(presentedMutex); }
    presentedCondition.notify_all();
}

void PresentQueue::submitCurrentPresent() {
    const uint64_t id = presents[writeCursor].presentId;
    {
        std::unique_lock<std::mutex> lock(cursorMutex);
        const uint32_t next = (writeCursor + 1) & (Size - 1);
        // The ring is full while the next slot is the oldest one not yet released: wait for
        // the present thread to release it rather than spinning on the cursor.
        cursorCondition.wait(lock, [&] { return next != releaseCursor || !running; });
        writeCursor = next;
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
        readCursor = lastPresentIndex();
    }
    cursorCondition.notify_all();
}

void PresentQueue::waitForIdle() {
    std::lock_guard<std::mutex> lock(presentMutex);
}

void PresentQueue::waitForPresentId(uint64_t id) {
    std::unique_lock<std::mutex> lock(presentedMutex);
    presentedCondition.wait(lock, [&] { return presentedId >= id || !running; });
}

uint64_t PresentQueue::getPresentedId() {
    std::lock_guard<std::mutex> lock(presentedMutex);
    return presentedId;
}

void PresentQueue::markPresented(uint64_t id) {
    {
        std::lock_guard<std::mutex> lock(presentedMutex);
        presentedId = std::max(presentedId, id);
    }
    presentedCondition.notify_all();
}

int64_t PresentQueue::pacingDeadline(int64_t lastPresentTime, uint32_t targetPresentRate, uint32_t gameFrameRate) {
    if (lastPresentTime == 0 || targetPresentRate == 0 || targetPresentRate <= gameFrameRate) {
        return 0;
    }
    return lastPresentTime + int64_t(1000000000 / targetPresentRate);
}

bool PresentQueue::pace(const Clock& clock, int64_t lastPresentTime, uint32_t targetPresentRate,
                        uint32_t gameFrameRate) {
    const int64_t deadline = pacingDeadline(lastPresentTime, targetPresentRate, gameFrameRate);
    if (deadline == 0) {
        return false;
    }
    preciseSleepUntil(deadline, clock);
    return true;
}

void PresentQueue::refreshRate(bool fromWindow, bool displayTimingSupported, uint32_t& lastSwapChainRate) {
    QueueSharedState* shared = setup.sharedQueueState;
    if (fromWindow && setup.window != nullptr) {
        setup.window->detectRefreshRate();
        if (shared != nullptr) {
            std::lock_guard<std::mutex> lock(shared->mutex);
            shared->displayRefreshRate = std::min(setup.window->getRefreshRate(), lastSwapChainRate);
        }
    }
    if (!displayTimingSupported) {
        return;
    }
    uint32_t rate = setup.swapChain->getRefreshRate();
    if (rate == 0) {
        rate = 0xFFFFFFFFu;
    }
    if (rate != lastSwapChainRate) {
        if (shared != nullptr) {
            const uint32_t windowRate = setup.window != nullptr ? setup.window->getRefreshRate() : 0xFFFFFFFFu;
            std::lock_guard<std::mutex> lock(shared->mutex);
            shared->displayRefreshRate = std::min(rate, windowRate);
        }
        lastSwapChainRate = rate;
    }
}

void PresentQueue::presentThreadLoop() {
    setCurrentThreadName("Kova Present");
    nerith::RenderDevice* device = setup.device;
    nerith::RenderSwapChain* swapChain = setup.swapChain;
    RenderWorker* worker = setup.worker;
    acquireSemaphore = device->createCommandSemaphore();
    while (releaseSemaphores.size() < swapChain->getTextureCount()) {
        releaseSemaphores.push_back(device->createCommandSemaphore());
    }
    presentWaitSupported = device->getCapabilities().presentWait;
    const bool displayTimingSupported = device->getCapabilities().displayTiming;
    bool swapChainValid = !swapChain->needsResize();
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
            morePending = writeCursor != readCursor;
        }

        std::lock_guard<std::mutex> presentLock(presentMutex);
        if (swapChain->needsResize() || !swapChainValid) {
            worker->commandList->begin();
            worker->commandList->end();
            worker->execute();
            worker->wait();
            swapChainValid = swapChain->resize();
            swapChainFramebuffers.clear();
            if (swapChainValid) {
                if (QueueSharedState* shared = setup.sharedQueueState) {
                    std::lock_guard<std::mutex> lock(shared->mutex);
                    if (shared->swapChainWidth != swapChain->getWidth() ||
                        shared->swapChainHeight != swapChain->getHeight()) {
                        shared->swapChainWidth = swapChain->getWidth();
                        shared->swapChainHeight = swapChain->getHeight();
                        shared->swapChainSizeChanged = true;
                    }
                }
                while (releaseSemaphores.size() < swapChain->getTextureCount()) {
                    releaseSemaphores.push_back(device->createCommandSemaphore());
                }
            }
            refreshRate(true, displayTimingSupported, lastSwapChainRate);
        } else if (setup.window != nullptr && setup.window->detectWindowMoved()) {
            refreshRate(true, displayTimingSupported, lastSwapChainRate);
        } else if (displayTimingSupported) {
            refreshRate(false, displayTimingSupported, lastSwapChainRate);
        }

        // Only the newest present is shown; a minimised window shows none, but the ids
        // advance so that nobody waiting on them is blocked.
        const bool skip = morePending || swapChain->isEmpty();
        if (!running) {
            continue;
        }
        Present& p = presents[index];
        if (skip) {
            markPresented(p.presentId);
        } else {
            present(p, swapChainValid);
        }
        if (!p.paused) {
            if (!p.framebufferOperations.empty()) {
                std::lock_guard<std::mutex> lock(scratchMutex);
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
        worker->commandQueue->executeCommandLists(lists, 1, waits, 1, nullptr, 0, worker->commandFence.get());
        worker->commandQueue->waitForCommandFence(worker->commandFence.get());
    }
}

void PresentQueue::present(Present& p, bool& swapChainValid) {
    nerith::RenderSwapChain* swapChain = setup.swapChain;
    RenderWorker* worker = setup.worker;
    nerith::RenderCommandList* list = worker->commandList.get();

    // What to show: the render target of the framebuffer the VI points at needs the
    // workload thread's targets, and the RDRAM copy needs the framebuffer uploads; until
    // those exist, the screen is cleared to black under the UI.
    const nerith::RenderTexture* frameTexture = nullptr;

    if (swapChainFramebuffers.empty()) {
        for (uint32_t i = 0; i < swapChain->getTextureCount(); i++) {
            const nerith::RenderTexture* texture = swapChain->getTexture(i);
            nerith::RenderFramebufferDesc desc;
            desc.colorAttachments = &texture;
            desc.colorAttachmentsCount = 1;
            swapChainFramebuffers.push_back(setup.device->createFramebuffer(desc));
        }
    }

    bool show = swapChainValid;
    uint32_t textureIndex = 0;
    if (show) {
        swapChainValid = swapChain->acquireTexture(acquireSemaphore.get(), &textureIndex);
        if (swapChainValid) {
            nerith::RenderTexture* texture = swapChain->getTexture(textureIndex);
            nerith::RenderFramebuffer* framebuffer = swapChainFramebuffers[textureIndex].get();
            list->begin();
            nerith::RenderTextureBarrier toWrite{texture, nerith::RenderTextureLayout::COLOR_WRITE};
            list->barriers(nerith::RenderBarrierStage::GRAPHICS, nullptr, 0, &toWrite, 1);
            list->setFramebuffer(framebuffer);
            list->clearColor(0, nerith::RenderColor{0.0f, 0.0f, 0.0f, 1.0f});
            if (frameTexture != nullptr) {
                VideoOutputRenderer::OutputParams params;
                params.device = setup.device;
                params.commandList = list;
                params.texture = frameTexture;
                params.swapChain = swapChain;
                params.shaderLibrary = setup.shaderLibrary;
                params.vi = p.vi;
                videoOutputRenderer->render(params);
            }
            if (setup.drawUi) {
                setup.drawUi(list, framebuffer);
            }
            {
                std::lock_guard<std::recursive_mutex> lock(inspectorMutex);
                if (inspector != nullptr) {
                    inspector->draw(list);
                }
            }
            nerith::RenderTextureBarrier toPresent{texture, nerith::RenderTextureLayout::PRESENT};
            list->barriers(nerith::RenderBarrierStage::NONE, nullptr, 0, &toPresent, 1);
            list->end();
            const nerith::RenderCommandList* lists[] = {list};
            nerith::RenderCommandSemaphore* waits[] = {acquireSemaphore.get()};
            nerith::RenderCommandSemaphore* signals[] = {releaseSemaphores[textureIndex].get()};
            worker->commandQueue->executeCommandLists(lists, 1, waits, 1, signals, 1, worker->commandFence.get());
            worker->commandQueue->waitForCommandFence(worker->commandFence.get());
        }
    }

    markPresented(p.presentId);

    if (show && swapChainValid) {
        // The rates come from frame interpolation; without it presents follow the game.
        pace(Clock::steady(), lastPresentTime, 0, 0);
        if (presentWaitSupported) {
            swapChain->wait();
        }
        lastPresentTime = Clock::steady().now();
        nerith::RenderCommandSemaphore* waits[] = {releaseSemaphores[textureIndex].get()};
        swapChainValid = swapChain->present(textureIndex, waits, 1);
        presentTimer.logAndRestart();
    }
}

} // namespace Kova
