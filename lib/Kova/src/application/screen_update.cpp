/*
 * Decides, once per screen update, whether to publish a new present. It copies the visible
 * framebuffer out of RDRAM and hashes it. It submits the queue's current present when the VI
 * registers changed, the picture bytes changed or the caller forced it. Non-forced calls also
 * track in viHistory how many updates pass between VI changes.
 */
#include "kova/screen_update.h"

#include <cstring>

#include <xxhash.h>

#include "kova/present_queue.h"

namespace Kova {

bool ScreenUpdate::update(const Inputs& inputs, const VI& vi, bool forced) {
    PresentQueue& queue = *inputs.presentQueue;
    Present& present = queue.currentPresent();
    present.rdramCopy.clear();
    {
        std::lock_guard<std::mutex> lock(queue.scratchMutex);
        present.framebufferOperations.clear();
    }
    // With early presenting and no presenting from RAM, the update only feeds the VI history and
    // publishes nothing; forced calls skip this check.
    const bool skipPresent = inputs.presentEarly && !inputs.presentFromRAM;
    const uint32_t address = vi.fbAddress();
    const VI::Size size = vi.outputSize();
    const uint8_t siz = vi.fbSiz();
    const bool visible = vi.isVisible();

    bool viChanged = false;
    if (!forced) {
        viChanged = vi.differs(lastVI);
        lastVI = vi;
        if (visible && viChanged) {
            updateScreenChangedTimer.logAndRestart();
            viHistory.push(vi, size.width);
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
    bool ramChanged = false;
    if (visible) {
        if (siz >= 2 && inputs.rdram != nullptr) {
            // The shift gives siz 2 two bytes per pixel and siz 3 four: 320 x 240 at siz 2 is
            // 76800 << 1 = 153600 bytes.
            const uint64_t length = (uint64_t(size.width) * size.height) << (siz - 1);
            // Clamped to the end of RDRAM, so an address past it copies nothing.
            const uint64_t available = address < inputs.rdramSize ? inputs.rdramSize - address : 0;
            const uint64_t copied = length < available ? length : available;
            present.rdramCopy.assign(inputs.rdram + address, inputs.rdram + address + copied);
            const uint64_t hash = XXH3_64bits(present.rdramCopy.data(), present.rdramCopy.size());
            ramChanged = hash != lastScreenHash;
            lastScreenHash = hash;
        }
    }

    bool published = false;
    if (viChanged || forced || ramChanged) {
        present.vi = vi;
        present.presentId = ++presentId;
        present.workloadId = inputs.workloadId;
        present.paused = false;
        present.viewAddress = inputs.viewAddress;
        present.viewSelected = inputs.viewSelected;
        queue.submitCurrentPresent();
        published = true;
        if (ramChanged && !viChanged && !forced) {
            // No +1 here, because the increment above already counted this update.
            viHistory.pushInterval(screenUpdatesSinceChange);
            screenUpdatesSinceChange = 0;
        }
    }
    updateScreenTimer.end();
    updateScreenTimer.log();
    return published;
}

} // namespace Kova
