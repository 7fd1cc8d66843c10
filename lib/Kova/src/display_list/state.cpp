#include <kova/display_list.h>
#include <kova/state.h>

namespace Kova {

void RSP::reset() {
    for (uint32_t& segment : segments) {
        segment = 0;
    }
}

void RSP::setGBI(const GBI* gbi) {
    NoN = gbi->flags[1] != 0;
}

uint32_t RSP::fromSegmented(uint32_t address) const {
    if ((address & 0x80000000u) != 0 && state->extendedAddressing) {
        return address;
    }
    return (address & 0x00FFFFFFu) + segments[(address >> 24) & 15];
}

uint32_t RSP::fromSegmentedMasked(uint32_t address) const {
    const uint32_t resolved = fromSegmented(address);
    if (state->extendedAddressing && (resolved & 0x80000000u) != 0) {
        return resolved & 0x7FFFFFFFu;
    }
    return resolved & 0x00FFFFF8u;
}

State::State(uint8_t* rdram, uint32_t* interruptRegister, void (*checkInterrupts)())
    : rdram(rdram), interruptRegister(interruptRegister), checkInterrupts(checkInterrupts),
      rsp(std::make_unique<RSP>(this)) {
    rsp->reset();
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
    if (returnStack.size() >= MaxReturnDepth) {
        returnStackOverflow = true;
        return false;
    }
    returnStack.push_back(command);
    return true;
}

const GBICommand* State::popReturnAddress() {
    if (returnStack.empty()) {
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
    if (cursor->bits0(16, 1) == 0 && !state.pushReturnAddress(cursor)) {
        cursor = nullptr;
        return;
    }
    const uint32_t target = state.rsp->fromSegmentedMasked(cursor->word1);
    cursor = reinterpret_cast<const GBICommand*>(state.fromSegmented(target)) - 1;
}

void runEndDisplayList(State& state, const GBICommand*& cursor) {
    cursor = state.popReturnAddress();
}

} // namespace Kova
