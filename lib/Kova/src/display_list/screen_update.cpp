/*
 * Publishes emulated video output to the present queue. updateScreen decides on each VI update
 * whether the displayed image changed: by VI registers, by a framebuffer upload, or by a hash of
 * its RDRAM bytes. It submits a present only when one of these changed. While the debugger is
 * paused it instead re-submits the last workload and present under fresh ids, so the frozen frame
 * keeps being redrawn. presentEarly looks up framebuffers just drawn by a workload in the VI
 * history and forces an update for the first match; the VI history and the count of updates since
 * the last change are shared by these paths.
 */
#include <cstring>

#include <xxhash.h>

#include "kova/present_queue.h"
#include "kova/state.h"

namespace Kova {

// Waits for both queues to reach the current ids and go idle before their last slots are
// overwritten. Both ids are then bumped, so consumers see new entries that still show the same
// frame.
void State::resendPausedFrame() {
    if (context.userConfig->developerMode) {
        inspect();
    }
    PresentQueue* presentQueue = context.presentQueue;
    // Neither consumer may be inside the slots rewritten here.
    workloadQueue->waitForWorkloadId(workloadId);
    presentQueue->waitForPresentId(presentId);
    workloadQueue->waitForIdle();
    presentQueue->waitForIdle();

    // The repeated workload and present refer to each other through the freshly incremented ids.
    Workload& workload = workloadQueue->workloads[workloadQueue->lastWorkloadIndex()];
    workload.workloadId = ++workloadId;
    workload.presentId = presentId;
    copyDebuggerSettings(workload);
    workload.paused = 1;

    Present& present = presentQueue->presents[presentQueue->lastPresentIndex()];
    present.presentId = ++presentId;
    present.workloadId = workloadId;
    present.paused = true;
    present.viewAddress = debugger.viewedFramebufferAddress;
    present.viewSelected = debugger.viewFramebufferIndex >= 0;

    workloadQueue->repeatLastWorkload();
    presentQueue->repeatLastPresent();
}

bool State::updateScreen(const VI& vi, bool forced) {
    PresentQueue* queue = context.presentQueue;
    if (queue == nullptr) {
        return false;
    }
    // Only unforced updates are diverted to the paused-frame path; a forced update while paused
    // still goes through the normal present below.
    if (!forced && debugger.paused) {
        resendPausedFrame();
        return false;
    }
    Present& present = queue->currentPresent();
    present.rdramCopy.clear();
    {
        std::lock_guard<std::mutex> lock(queue->scratchMutex);
        present.framebufferOperations.clear();
    }
    // In present-early mode, an unforced update only records VI history and then returns before
    // any copy. The present comes from presentEarly instead, unless the queue presents from RAM.
    const bool skipPresent =
        context.enhancementConfig->presentationMode == EnhancementConfiguration::PresentationMode::PresentEarly &&
        !queue->presentFromRAM;
    const uint32_t address = vi.fbAddress();
    const VI::Size size = vi.outputSize();
    const uint8_t siz = vi.fbSiz();
    const bool visible = vi.isVisible();

    // Forced updates neither compare against nor replace lastVI, so they leave the VI history
    // untouched.
    bool viChanged = false;
    if (!forced) {
        viChanged = vi.differs(lastVI);
        lastVI = vi;
        if (visible && viChanged) {
            updateScreenChangedTimer.logAndRestart();
            viHistory.push(vi, size.width);
            // The interval counts the updates since the previous change, this one included. For
            // example, two unchanged visible updates followed by a change push 3.
            viHistory.pushInterval(screenUpdatesSinceChange + 1);
            screenUpdatesSinceChange = 0;
        } else if (visible) {
            screenUpdatesSinceChange++;
        }
        if (skipPresent) {
            return false;
        }
    }

    updateScreenTimer.start();
    bool uploaded = false;
    bool ramChanged = false;
    if (visible) {
        // A displayed framebuffer the game changed itself in RDRAM is brought up to date
        // before the copy below; its write of changes goes with the present.
        uploaded = checkDisplayedFramebuffer(vi, queue->operationScratchPool, queue->scratchMutex,
                                             present.framebufferOperations);
        if (siz >= 2 && rdram != nullptr) {
            // The byte length is width*height shifted by siz-1, so siz 2 gives 2 bytes per pixel
            // and siz 3 gives 4; 320x240 at siz 2 is 153600 bytes. The copy is clipped at the end
            // of RDRAM, and an address past the end copies nothing.
            const uint64_t length = (uint64_t(size.width) * size.height) << (siz - 1);
            const uint64_t available = address < rdramSize ? rdramSize - address : 0;
            const uint64_t copied = length < available ? length : available;
            present.rdramCopy.assign(rdram + address, rdram + address + copied);
            const uint64_t hash = XXH3_64bits(present.rdramCopy.data(), present.rdramCopy.size());
            // The hash catches content changes that leave the VI registers unchanged.
            ramChanged = hash != lastScreenHash;
            lastScreenHash = hash;
        }
    }

    bool published = false;
    if (viChanged || uploaded || forced || ramChanged) {
        present.vi = vi;
        present.presentId = ++presentId;
        present.workloadId = workloadId;
        present.paused = false;
        present.viewAddress = debugger.viewedFramebufferAddress;
        present.viewSelected = debugger.viewFramebufferIndex >= 0;
        queue->submitCurrentPresent();
        published = true;
        // A change seen only through RAM contents still closes an interval. It pushes the counter
        // without the +1 used above, because this update was already counted in the visible
        // branch.
        if (ramChanged && !viChanged && !uploaded && !forced) {
            viHistory.pushInterval(screenUpdatesSinceChange);
            screenUpdatesSinceChange = 0;
        }
    }
    updateScreenTimer.end();
    updateScreenTimer.log();
    return published;
}

void State::presentEarly(const Workload& workload) {
    PresentQueue* queue = context.presentQueue;
    if (queue == nullptr || queue->presentFromRAM ||
        context.enhancementConfig->presentationMode != EnhancementConfiguration::PresentationMode::PresentEarly) {
        return;
    }
    // Last drawn first; an address drawn twice gives the same answer both times.
    for (uint32_t i = workload.pairCount; i-- > 0;) {
        const FramebufferPair& pair = workload.framebufferPairs[i];
        if (!pair.isPresentCandidate()) {
            continue;
        }
        // A pair matches a history entry by address, width and pixel size. The forced update skips
        // the present-early return in updateScreen, and returning here means only the most
        // recently drawn matching pair is presented.
        for (const VIHistory::Entry& entry : viHistory.entries) {
            if (entry.vi.fbAddress() == pair.colorImageAddress && entry.width == pair.colorImageWidth &&
                entry.vi.fbSiz() == pair.colorImageSiz) {
                updateScreen(entry.vi, true);
                return;
            }
        }
    }
}

} // namespace Kova
