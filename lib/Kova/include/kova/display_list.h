#pragma once
// The display-list interpreter: selects the command set of a task's microcode and walks
// the task's display list through it.
#include <cstdint>

#include <kova/gbi.h>

namespace Kova {

class DisplayListInterpreter {
public:
    // A walk stops after this many commands: no frame of a game comes near it, and it
    // keeps a list that never ends from hanging the task.
    static constexpr uint64_t MaxCommandsPerWalk = 4'000'000;
    // What one workload may hold. Real frames stay far below (tens of thousands of
    // vertices, a few thousand draw calls in a few dozen framebuffer pairs), but a short
    // loop within the command limit could otherwise record gigabytes, and every draw call,
    // pair and projection recorded costs the frame's analysis time after it. A walk that
    // takes its workload past one of them ends within a few commands (the sizes are looked
    // at every 16), with one message, and the workload is submitted as it is so that the
    // next frame starts empty.
    struct WorkloadBounds {
        uint32_t vertices = 1u << 20;
        uint32_t triangleIndices = 3u << 20;
        uint32_t drawCalls = 1u << 14;
        // Rectangles, with each RDP triangle counted as half of one.
        uint32_t rectangles = 1u << 18;
        // World and view-projection transforms together; well below the 65,536 that the
        // 16-bit transform indices of the vertices can name.
        uint32_t transforms = 1u << 15;
        uint32_t framebufferPairs = 1u << 10;
        // Projections of all framebuffer pairs together.
        uint32_t projections = 1u << 13;
        // Bytes of the memory image hashed to identify background images (a screen-sized
        // background is about 150 KB). Past this the backgrounds are no longer hashed.
        uint32_t hashedImageBytes = 64u << 20;
        // Bytes the frame's tile loads write into TMEM when they are replayed, byte by byte
        // (4 KB fill it; a real frame loads a few megabytes). Past this further tile loads
        // are dropped.
        uint32_t tmemLoadBytes = 16u << 20;
    };

    DisplayListInterpreter();
    explicit DisplayListInterpreter(const GBIDatabase& database);

    void setState(State* state) { this->state = state; }
    // Selects the command set for a microcode; detection runs again only when an address
    // (8-byte aligned, within 16 MiB) changed.
    void loadUcodeGBI(uint32_t textAddress, uint32_t dataAddress, bool taskStart);
    // Walks the display list at that address (host pointer into the memory image).
    void processDisplayLists(uint32_t address, const uint8_t* pointer);
    // Runs the raw RDP commands in [first, last); a command cut off at the end is kept and
    // completed by the bytes of the next calls.
    void processRDPLists(uint32_t address, const uint64_t* first, const uint64_t* last);

    GBI* getCurrentGBI() const { return currentGBI; }
    GBIManager& getGBIManager() { return gbiManager; }
    uint8_t extendedOpcode = 0;
    GBICommandHandler extendedDispatcher = nullptr;
    // The bounds the walks apply.
    WorkloadBounds workloadBounds;

private:
    void walk(const GBICommand* cursor);

    State* state = nullptr;
    GBIManager gbiManager;
    GBI* currentGBI = nullptr;
    uint32_t lastTextAddress = 0;
    uint32_t lastDataAddress = 0;
};

} // namespace Kova
