#pragma once

// The screen update of every VI tick: decides whether a new frame must be presented, takes
// a copy of the displayed RDRAM and fills and publishes the next present of the queue.

#include <cstdint>

#include <kova/timing.h>
#include <kova/vi.h>

namespace Kova {

class PresentQueue;

class ScreenUpdate {
public:
    struct Inputs {
        const uint8_t* rdram = nullptr;
        // Bytes of the memory image; a copy never reads past it.
        uint32_t rdramSize = 0;
        PresentQueue* presentQueue = nullptr;
        // Presentation mode 2: frames are presented as soon as they are drawn.
        bool presentEarly = false;
        // The present queue's debug switch that shows the RDRAM contents.
        bool presentFromRAM = false;
        uint64_t workloadId = 0;
        // The framebuffer the debugger shows instead of the VI's image, when selected.
        uint32_t viewAddress = 0;
        bool viewSelected = false;
    };

    // Returns true when a present was published.
    bool update(const Inputs& inputs, const VI& vi, bool forced);

    VI lastVI;
    uint64_t lastScreenHash = 0;
    uint32_t screenUpdatesSinceChange = 0;
    VIHistory viHistory;
    uint64_t presentId = 0;
    ProfilingTimer updateScreenTimer{120};
    ProfilingTimer updateScreenChangedTimer{120};
};

} // namespace Kova
