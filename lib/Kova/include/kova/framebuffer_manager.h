#pragma once
// The table of the game's framebuffers in RDRAM, keyed by start address: their sizes as
// drawn within a frame, overlap marks, write order, and hashes of their RDRAM bytes that
// tell when the game changed them.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include <kova/rdp_units.h>

namespace Kova {

struct RDRAMSnapshot;

// Bytes of a row of `width` pixels of N64 pixel size `siz` (0 4-bit, 1 8-bit, 2 16-bit,
// 3 32-bit).
uint32_t bytesForWidth(uint8_t siz, uint32_t width);

struct Framebuffer {
    uint32_t addressStart = 0;
    uint32_t addressEnd = 0;
    uint8_t siz = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t maxHeight = 0;
    uint32_t rowsUploaded = 0;
    QuarterPixelRect modifiedRegion = QuarterPixelRect::resetState();
    uint8_t fmt = 0;
    int32_t lastUse = 0;
    uint64_t writeTimestamp = 0;
    int32_t changedBytes = 0;
    uint32_t hashedBytes = 0;
    uint64_t RAMHash = 0;
    uint32_t ditherCounts[4] = {};
    uint8_t widthChanged = 0;
    uint8_t sizChanged = 0;
    uint8_t overlapped = 0;
    uint8_t usedAsDepth = 0;
    uint8_t presented = 0;
    // Set when the GPU wrote the framebuffer back into RDRAM, so that the next pair that
    // draws into it starts from those contents.
    uint8_t readback = 0;

    uint32_t bytesForWidth(uint32_t pixels) const { return Kova::bytesForWidth(siz, pixels); }
};

class FramebufferManager {
public:
    // Finds or creates the record and updates it; within a frame a framebuffer only grows
    // in height while its width and siz stay.
    Framebuffer& get(uint32_t address, uint8_t siz, uint32_t width, uint32_t height);
    Framebuffer* find(uint32_t address);
    // Of the records overlapping [start, end), the one written last.
    Framebuffer* findLatestOverlapping(uint32_t start, uint32_t end);
    void markOverlapping(const Framebuffer& record, uint32_t start, uint32_t end);
    void discardFramebuffers(const std::vector<uint32_t>& addresses);
    void resetFrameCounters();
    uint64_t nextWriteTimestamp() { return ++writeCounter; }
    uint64_t currentGeneration() const { return generation; }
    void resetForWorkload() { generation++; }

    // RDRAM change detection; rdram is the host pointer of the memory image.
    void snapshotRAM(RDRAMSnapshot& snapshot, const uint8_t* rdram, uint32_t pairIndex) const;
    void collectChangedRAM(const uint8_t* rdram, std::vector<Framebuffer*>& changed, bool store);
    void storeRAMHashes(const uint8_t* rdram);

    std::unordered_map<uint32_t, Framebuffer> framebuffers;
    uint64_t generation = 0;
    uint64_t writeCounter = 0;
};

} // namespace Kova
