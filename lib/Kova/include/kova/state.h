#pragma once
// The renderer's hub between display-list interpretation and frame drawing. This holds
// what the interpreter and the shared commands use: the memory image, the interrupt
// register, the return stack, the RSP's segments and the display-list counters.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <kova/gbi.h>
#include <kova/timing.h>

namespace Kova {

class DisplayListInterpreter;
class State;

class RSP {
public:
    explicit RSP(State* state) : state(state) {}
    void reset();
    void setGBI(const GBI* gbi);
    void setSegment(uint32_t index, uint32_t address) { segments[index & 15] = address; }
    uint32_t fromSegmented(uint32_t address) const;
    // As fromSegmented, then 8-byte aligned within 16 MiB (or 31 bits for a direct address).
    uint32_t fromSegmentedMasked(uint32_t address) const;

    uint32_t segments[16] = {};
    bool NoN = false;

private:
    State* state;
};

class State {
public:
    // Deeper nesting of display-list calls than this ends the walk: the console's own
    // microcode allows far fewer, so only a list that calls itself gets there.
    static constexpr uint32_t MaxReturnDepth = 1024;
    static constexpr uint32_t SPInterrupt = 0x01;
    static constexpr uint32_t DPInterrupt = 0x20;

    State(uint8_t* rdram, uint32_t* interruptRegister, void (*checkInterrupts)());
    ~State();
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    void dpInterrupt();
    void spInterrupt();
    // False, and the walk is to end, when the stack is at its depth limit.
    bool pushReturnAddress(const GBICommand* command);
    const GBICommand* popReturnAddress();
    uint8_t* fromSegmented(uint32_t offset) const { return rdram + offset; }
    void setExtendedOpcode(uint8_t opcode);
    void setExtendedAddressing(bool enabled) { extendedAddressing = enabled; }
    void setInterpreter(DisplayListInterpreter* interpreter) { this->interpreter = interpreter; }
    void beginDisplayListTimer() { displayListTimer.start(); }
    double endDisplayListTimer() { return displayListTimer.end(); }
    // Tracking of framebuffers that the game changed in RDRAM joins with the framebuffer
    // manager; until then nothing is pending.
    void checkFramebufferChanges() {}

    uint8_t* rdram;
    uint32_t* interruptRegister;
    void (*checkInterrupts)();
    std::unique_ptr<RSP> rsp;
    std::vector<const GBICommand*> returnStack;
    // Set when a walk hit the depth limit; the interpreter reports and clears it.
    bool returnStackOverflow = false;
    uint32_t displayListAddress = 0;
    uint64_t displayListCount = 0;
    bool extendedAddressing = false;
    bool userConfigurationChanged = false;
    bool debuggerPaused = false;
    uint32_t rdpHalf1 = 0;
    uint32_t rdpHalf2 = 0;
    uint64_t workloadId = 0;
    uint64_t presentId = 0;
    ProfilingTimer displayListTimer{120};
    ProfilingTimer updateScreenTimer{120};
    ProfilingTimer updateScreenChangedTimer{120};

private:
    DisplayListInterpreter* interpreter = nullptr;
};

} // namespace Kova
