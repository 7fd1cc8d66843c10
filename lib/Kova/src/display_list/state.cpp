/*
 * Builds the emulation State with its RSP, RDP, its own workload queue and its own configurations,
 * and raises DP and SP interrupts through the host callback. It also runs display-list calls and
 * returns over a bounded return stack: runDisplayListCall pushes the calling command unless the
 * call is a plain branch, then jumps, and runEndDisplayList pops back to it.
 */
#include <kova/display_list.h>
#include <kova/state.h>

namespace Kova {

State::State(uint8_t* rdram, uint32_t* interruptRegister, void (*checkInterrupts)())
    : rdram(rdram), interruptRegister(interruptRegister), checkInterrupts(checkInterrupts),
      rsp(std::make_unique<RSP>(this)), rdp(std::make_unique<RDP>(this)),
      ownWorkloadQueue(std::make_unique<WorkloadQueue>()) {
    rdp->reset();
    rsp->reset();
    // By default the queue and config pointers refer to objects State owns, so they stay valid for
    // State's whole lifetime.
    workloadQueue = ownWorkloadQueue.get();
    drawCall = DrawCall{};
    context.userConfig = &ownUserConfig;
    context.emulatorConfig = &ownEmulatorConfig;
    context.enhancementConfig = &ownEnhancementConfig;
}

State::~State() = default;

void State::dpInterrupt() {
    *interruptRegister |= DPInterrupt;
    checkInterrupts();
}

void State::spInterrupt() {
    *interruptRegister |= SPInterrupt;
    checkInterrupts();
}

bool State::pushReturnAddress(const GBICommand* command) {
    // Past MaxReturnDepth the overflow flag is latched and false is returned; runDisplayListCall
    // then stops the list.
    if (returnStack.size() >= MaxReturnDepth) {
        returnStackOverflow = true;
        return false;
    }
    returnStack.push_back(command);
    return true;
}

const GBICommand* State::popReturnAddress() {
    if (returnStack.empty()) {
        // An empty stack yields nullptr, which ends execution when runEndDisplayList stores it in
        // the cursor.
        return nullptr;
    }
    const GBICommand* command = returnStack.back();
    returnStack.pop_back();
    return command;
}

void State::setExtendedOpcode(uint8_t opcode) {
    if (interpreter != nullptr) {
        interpreter->extendedOpcode = opcode;
    }
}

void runDisplayListCall(State& state, const GBICommand*& cursor) {
    // Bit 16 of word 0 set to zero means a call that will return, so the current command is
    // pushed; non-zero is a branch with no push. A full stack nulls the cursor to stop.
    if (cursor->bits0(16, 1) == 0 && !state.pushReturnAddress(cursor)) {
        cursor = nullptr;
        return;
    }
    const uint32_t target = state.rsp->fromSegmentedMasked(cursor->word1);
    // The cursor is placed one command before the target so the following advance lands on it.
    // Likewise, a popped return address is the call itself, and advancing moves past it.
    cursor = state.commandAt(target) - 1;
}

void runEndDisplayList(State& state, const GBICommand*& cursor) {
    cursor = state.popReturnAddress();
}

} // namespace Kova
