#pragma once
// What the gfx thread, the workload thread and the present thread share: settings, sizes
// and rates under the main mutex, the GPU-side framebuffer and render-target managers, the
// framebuffers drawn by the last workload, and the delivery records of the frames the
// workload thread produces for each present.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

#include <kova/framebuffer_manager.h>
#include <kova/render_target_manager.h>
#include <kova/scratch_texture.h>
#include <kova/user_configuration.h>

namespace Kova {

// The frames the workload thread produces for one present: `total` planned, `produced`
// drawn so far, `presented` shown by the present thread; `done` once no more will come.
struct InterpolationRecord {
    uint32_t presented = 0;
    uint32_t produced = 0;
    uint32_t total = 0;
    uint8_t done = 0;
};

struct QueueSharedState {
    uint32_t swapChainWidth = 0;
    uint32_t swapChainHeight = 0;
    uint32_t displayRefreshRate = 0;
    // The rates the present thread last read from the window and from the swap chain itself
    // (0: not known): other threads read them here and never ask the swap chain, whose calls
    // the present thread makes alone.
    uint32_t windowRefreshRate = 0;
    uint32_t swapChainRefreshRate = 0;
    // Written by the workload thread for each workload, read by the present thread.
    float resolutionScale[4] = {1.0f, 1.0f, 0.0f, 0.0f};
    // Presents per second the present thread paces to; 0 follows the game.
    uint32_t targetPresentRate = 0;
    UserConfiguration userConfig;
    EnhancementConfiguration enhancementConfig;
    EmulatorConfiguration emulatorConfig;
    bool swapChainSizeChanged = false;
    bool userConfigChanged = true;
    bool discardFramebuffers = true;
    bool userConfigApplied = false;
    std::mutex mutex;

    // The workload thread's framebuffers and targets, which the present thread reads to
    // show one; the framebuffers of each pair are cached on the targets.
    FramebufferManager framebufferManager;
    RenderTargetManager renderTargetManager;
    std::unique_ptr<RenderFramebufferCache> framebufferCache;
    ScratchTexturePool scratchTexturePool;

    std::mutex framebufferListMutex;
    // The game's frame rate of the last workload (0 unknown).
    uint32_t gameFrameRate = 0;
    // Colour images of the last workload that may be on screen, last drawn first.
    std::vector<uint32_t> presentedFramebuffers;
    std::unordered_set<uint32_t> presentedFramebufferSet;
    std::vector<std::unique_ptr<RenderTarget>> interpolationTargets;

    InterpolationRecord interpolation[2];
    uint32_t interpolationIndex = 0;
    std::mutex interpolationMutex;
    std::condition_variable interpolationCondition;
    // Held by the present thread while it reads a target the workload thread may draw, and
    // by the workload thread while it draws.
    std::mutex targetsMutex;
};

} // namespace Kova
