#pragma once
// Fakes of game functions for tests: a callable registered in the function table at a
// game address, standing in for a neighbour whose translation is not part of the test.
#include <cstdint>
#include <exception>
#include <functional>

#include <vantor/mips_context.h>

namespace test_support {

class FakeFunction {
public:
    using Body = std::function<void(uint8_t* rdram, MipsContext* ctx)>;

    // Registers `body` (or a function that does nothing) at `addr`. On destruction the
    // address gets `restore` back, or a function that fails the test when called.
    explicit FakeFunction(uint32_t addr, Body body = {}, MipsFunction* restore = nullptr);
    ~FakeFunction();
    FakeFunction(const FakeFunction&) = delete;
    FakeFunction& operator=(const FakeFunction&) = delete;

    uint32_t addr() const { return addr_; }
    int calls() const;

private:
    uint32_t addr_;
    int slot_;
    MipsFunction* restore_;
};

// Thrown by the fake of the game's endless stop, which never returns in the game.
struct GameStopped : std::exception {
    const char* what() const noexcept override { return "the game reached its endless stop"; }
};

// A fake of the endless stop at 0x80017860 that throws GameStopped.
FakeFunction fake_endless_stop();

} // namespace test_support
