#pragma once
// A real reserved memory image for tests, and a helper that calls translated code the
// way a game caller would.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include <vantor/memory.h>
#include <vantor/mips_context.h>

namespace test_support {

// The process-wide image: reserved once, its open part zeroed again on every reset.
uint8_t* shared_memory_image();
void reset_memory_image();

// Where the helper's game stack starts: above the game's 8 MiB, below mod code.
inline constexpr uint32_t kTestStackTop = 0x80F00000;

struct CallArgs {
    std::vector<uint32_t> ints; // a0 to a3, then stack words at sp + 0x10, 0x14, ...
    std::optional<float> f12;
    std::optional<float> f14;
    std::optional<double> d12; // a double argument in the f12 slot
    std::optional<double> d14;
};

struct CallResult {
    uint64_t v0;
    uint64_t v1;
    float f0;
    double d0;
    uint32_t v0_32() const { return static_cast<uint32_t>(v0); }
    int32_t v0_s32() const { return static_cast<int32_t>(v0); }
};

// Sets the argument registers and stack words, calls `func`, and reads the results.
// The stack words live in a 0x40-byte frame below the current sp, as a caller's would.
CallResult call_function(uint8_t* rdram, MipsContext& ctx, MipsFunction* func, const CallArgs& args);

// A zeroed context in the 32-bit float mode with sp at kTestStackTop. The context's
// odd-float view points into the context itself, so a copy still reaches the original:
// set up a context in place with init_context (or call set_float_mode on the copy).
MipsContext make_context();
void init_context(MipsContext& ctx);

// Fixture for tests of translated code: a fresh image and context per test.
class GameMemoryTest : public ::testing::Test {
protected:
    void SetUp() override;

    CallResult call(MipsFunction* func, const CallArgs& args = {}) { return call_function(rdram, ctx, func, args); }
    CallResult call(MipsFunction* func, std::initializer_list<uint32_t> ints) {
        return call_function(rdram, ctx, func, CallArgs{ints, {}, {}, {}, {}});
    }

    uint8_t* rdram = nullptr;
    MipsContext ctx{};
};

} // namespace test_support

// Like EXPECT_EXIT, but the regex also sees what the statement prints to standard
// output (the runtime's fatal messages go there).
#define TAMSEL_EXPECT_EXIT_STDOUT(statement, predicate, regex)                                                         \
    EXPECT_EXIT(                                                                                                       \
        {                                                                                                              \
            ::test_support::redirect_stdout_to_stderr();                                                               \
            statement;                                                                                                 \
        },                                                                                                             \
        predicate, regex)

namespace test_support {
void redirect_stdout_to_stderr();
}
