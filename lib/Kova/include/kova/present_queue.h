#pragma once

// The ring of four screen updates that the gfx thread fills and the thread "Kova Present"
// shows: it takes the newest, draws the VI's image and the UI into the swap chain, paces
// and presents.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <nerith/rhi.h>

#include <kova/framebuffer_manager.h>
#include <kova/inspector.h>
#include <kova/scratch_texture.h>
#include <kova/timing.h>
#include <kova/vi.h>
#include <kova/workload.h>

namespace Kova {

class ApplicationWindow;
class FrameDelivery;
class RenderTarget;
class RenderWorker;
class ShaderLibrary;
class VideoOutputRenderer;
struct QueueSharedState;

struct Present {
    VI vi;
    std::vector<uint8_t> rdramCopy;
    std::vector<FramebufferOperation> framebufferOperations;
    uint32_t viewAddress = 0;
    bool viewSelected = false;
    bool paused = false;
    uint64_t presentId = 0;
    uint64_t workloadId = 0;
};

// Draws the UI over the frame, with the command list recording into the swap chain's
// framebuffer (bound and in COLOR_WRITE).
using UiDrawHook = std::function<void(nerith::RenderCommandList* commandList, nerith::RenderFramebuffer* framebuffer)>;

struct PresentQueueSetup {
    ApplicationWindow* window = nullptr;
    nerith::RenderDevice* device = nullptr;
    nerith::RenderSwapChain* swapChain = nullptr;
    RenderWorker* worker = nullptr;
    WorkloadQueue* workloadQueue = nullptr;
    QueueSharedState* sharedQueueState = nullptr;
    ShaderLibrary* shaderLibrary = nullptr;
    uint32_t graphicsAPI = 0;
    UiDrawHook drawUi;
};

class PresentQueue {
public:
    static constexpr uint32_t Size = 4;

    PresentQueue();
    // Stops the thread (a producer waiting for room returns) and joins it.
    ~PresentQueue();
    PresentQueue(const PresentQueue&) = delete;
    PresentQueue& operator=(const PresentQueue&) = delete;

    void start(const PresentQueueSetup& setup);
    // Ends the thread; waiters on present ids and producers waiting for room return.
    void stop();

    // Publishes the slot at the write cursor, waiting while the ring is full. A queue
    // that is not running has nobody to show the slot: it counts as shown at once.
    void submitCurrentPresent();
    // Moves the read cursor back to the slot written last, so that it is shown again.
    void repeatLastPresent();
    uint32_t lastPresentIndex() const { return (writeCursor + Size - 1) & (Size - 1); }
    Present& currentPresent() { return presents[writeCursor]; }
    void waitForIdle();
    // Returns once the present with that id was handled, or the queue stopped running, or
    // (when given) the caller's running flag went down.
    void waitForPresentId(uint64_t id, const std::atomic<bool>* callerRunning = nullptr);
    uint64_t getPresentedId();

    // Sleeps until the pacing deadline (presentPacingDeadline), if any; true when it did.
    static bool pace(const Clock& clock, int64_t lastPresentTime, uint32_t targetPresentRate, uint32_t gameFrameRate);
    // The render target to show for the present (null: the cleared screen) and the frames
    // to show; takes targetsMutex through the lock, which it may leave locked.
    RenderTarget* chooseFrameTarget(Present& p, uint32_t& presentCount, std::unique_lock<std::mutex>& targetsLock);

    PresentQueueSetup setup;
    std::array<Present, Size> presents;
    uint32_t readCursor = 0;
    uint32_t writeCursor = 0;
    uint32_t releaseCursor = 0;
    std::mutex cursorMutex;
    std::condition_variable cursorCondition;
    uint64_t presentedId = 0;
    std::mutex presentedMutex;
    std::condition_variable presentedCondition;
    std::thread thread;
    std::mutex presentMutex;
    // The developer tools drawn over each presented frame, while they are open. Their
    // windows are built, their events delivered and their drawing recorded under the mutex.
    std::recursive_mutex inspectorMutex;
    std::unique_ptr<Inspector> inspector;
    std::atomic<bool> running{false};
    std::mutex scratchMutex;
    // The record through which RDRAM copies are shown, and the scratch textures of those
    // copies and of the presents' framebuffer operations.
    Framebuffer ramFramebuffer;
    ScratchTexturePool ramScratchPool;
    ScratchTexturePool operationScratchPool;
    std::atomic<bool> presentFromRAM{false};
    // The present side of the workload thread's delivery records (with a shared queue state).
    std::unique_ptr<FrameDelivery> delivery;
    std::vector<std::unique_ptr<nerith::RenderFramebuffer>> swapChainFramebuffers;
    std::unique_ptr<nerith::RenderCommandSemaphore> acquireSemaphore;
    std::vector<std::unique_ptr<nerith::RenderCommandSemaphore>> releaseSemaphores;
    std::unique_ptr<VideoOutputRenderer> videoOutputRenderer;
    ProfilingTimer presentTimer{120};
    int64_t lastPresentTime = 0;
    VIHistory viHistory;
    bool presentWaitSupported = false;

private:
    void presentThreadLoop();
    void refreshRate(bool fromWindow, bool displayTimingSupported, uint32_t& lastSwapChainRate);
    // The screen update stored the RAM hash of the game's changes to the shown framebuffer
    // and left their write to the present: it reaches the shared targets whether the present
    // is then shown or skipped.
    void writeFramebufferChanges(Present& p);
    void present(Present& p, bool& swapChainValid);

    void markPresented(uint64_t id);
};

} // namespace Kova
