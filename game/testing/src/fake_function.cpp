/*
 * Keeps a pool of 64 slots, each with a call count and a body, and one trampoline per slot
 * generated at compile time. A FakeFunction claims the first free slot and puts that slot's
 * trampoline in the function table at its address. Its destructor frees the slot and puts back the
 * restore function, or removed_fake when there is none.
 */
#include <test_support/fake_function.h>

#include <vantor/sections.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace test_support {

namespace {

constexpr int kSlots = 64;

struct Slot {
    bool used = false;
    int calls = 0;
    FakeFunction::Body body;
};

std::array<Slot, kSlots>& slots() {
    static std::array<Slot, kSlots> all;
    return all;
}

// The call is counted before the body runs, so calls() also counts calls to a fake that has no
// body.
template <int N> void trampoline(uint8_t* rdram, MipsContext* ctx) {
    Slot& slot = slots()[N];
    slot.calls++;
    if (slot.body) {
        slot.body(rdram, ctx);
    }
}

template <int... N> constexpr std::array<MipsFunction*, kSlots> make_trampolines(std::integer_sequence<int, N...>) {
    return {&trampoline<N>...};
}
constexpr std::array<MipsFunction*, kSlots> kTrampolines = make_trampolines(std::make_integer_sequence<int, kSlots>());

void removed_fake(uint8_t*, MipsContext*) {
    ADD_FAILURE() << "a game function was called after the fake standing in for it was removed";
    std::fprintf(stderr, "test support: call of a removed fake\n");
    // Aborting right after recording the failure ends the test program at the first such call.
    std::abort();
}

} // namespace

FakeFunction::FakeFunction(uint32_t addr, Body body, MipsFunction* restore)
    : addr_(addr), slot_(-1), restore_(restore) {
    for (int i = 0; i < kSlots; i++) {
        if (!slots()[i].used) {
            slot_ = i;
            break;
        }
    }
    // Running out of slots ends the program rather than leaving the address unfaked.
    if (slot_ < 0) {
        std::fprintf(stderr, "test support: more than %d fakes at once\n", kSlots);
        std::abort();
    }
    Slot& slot = slots()[slot_];
    slot.used = true;
    // A reused slot starts its count again from zero.
    slot.calls = 0;
    slot.body = std::move(body);
    vantor::put_function(addr_, kTrampolines[slot_]);
}

FakeFunction::~FakeFunction() {
    Slot& slot = slots()[slot_];
    slot.used = false;
    slot.body = nullptr;
    vantor::put_function(addr_, restore_ != nullptr ? restore_ : &removed_fake);
}

int FakeFunction::calls() const {
    return slots()[slot_].calls;
}

FakeFunction fake_endless_stop() {
    return FakeFunction(0x80017860, [](uint8_t*, MipsContext*) { throw GameStopped(); });
}

} // namespace test_support
